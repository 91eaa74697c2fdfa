/* A host written in C: it reaches the library through tarsel_c.h alone and
 * follows a real window through a boss sequence and a speech window, takes
 * screenshots, destroys the service from inside each kind of callback and
 * keeps the texts it was given past the service's end. It uses no C library,
 * so the same file builds freestanding for the MSVC ABI. The exit status is
 * the number of failed checks; each failure is named on standard output. */
#include "tarsel/tarsel_c.h"

#include "c_api_platform.h"

#define LOAD(x) __atomic_load_n(&(x), __ATOMIC_SEQ_CST)
#define STORE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_SEQ_CST)
#define ADD(x, v) __atomic_add_fetch(&(x), (v), __ATOMIC_SEQ_CST)

static int32_t g_failures;

static void say_number(int64_t n) {
    char digits[24];
    int i = (int)sizeof digits - 1;
    int negative = n < 0;
    uint64_t u = negative ? (uint64_t)(-(n + 1)) + 1u : (uint64_t)n;
    digits[i] = '\0';
    do {
        digits[--i] = (char)('0' + (int)(u % 10u));
        u /= 10u;
    } while (u != 0 && i > 1);
    if (negative) digits[--i] = '-';
    platform_say(digits + i);
}

/* Callbacks run on the library's threads too: the count is atomic. */
static void check(int ok, const char* what, int line) {
    if (ok) return;
    ADD(g_failures, 1);
    platform_say("c-api-test: FAILED line ");
    say_number(line);
    platform_say(": ");
    platform_say(what);
    platform_say("\n");
}
#define CHECK(condition) check((condition) ? 1 : 0, #condition, __LINE__)

static size_t text_length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

static int starts_with(const char* text, const char* prefix) {
    if (text == 0) return 0;
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) return 0;
    }
    return 1;
}

static int contains(const char* text, const char* part) {
    if (text == 0) return 0;
    for (; *text != '\0'; ++text) {
        if (starts_with(text, part)) return 1;
    }
    return 0;
}

/* Waits up to timeout_ms for *flag to reach at least value. */
static int wait_for(const int32_t* flag, int32_t value, int32_t timeout_ms) {
    int32_t waited = 0;
    while (__atomic_load_n(flag, __ATOMIC_SEQ_CST) < value && waited < timeout_ms) {
        platform_wait_ms(50);
        waited += 50;
    }
    return __atomic_load_n(flag, __ATOMIC_SEQ_CST) >= value;
}

/* ---- The log: one process-wide callback, armed per case. */

enum { LOG_WATCH, LOG_DESTROY_ON_LINE };

static struct {
    int32_t mode;
    int32_t config_done;  /* the fetch's success line */
    int32_t config_ended; /* its success or failure line */
    int32_t error_lines;
    tarsel_service* victim; /* LOG_DESTROY_ON_LINE: destroyed on the next line */
    int32_t destroyed;
} g_log;

static void on_log(int32_t level, const char* message, void* user) {
    CHECK(user == &g_log);
    CHECK(message != 0 && level >= 1 && level <= 3);
    if (message == 0) return;
    if (contains(message, "远程配置获取成功")) STORE(g_log.config_done, 1);
    if (contains(message, "远程配置获取成功") || contains(message, "配置获取失败")) {
        STORE(g_log.config_ended, 1);
    }
    /* Errors other than a fetch that found no server (where none is run). */
    if (level == 3 && !contains(message, "配置获取失败")) ADD(g_log.error_lines, 1);
    /* The line of the speech start, which only the host thread writes. */
    if (LOAD(g_log.mode) == LOG_DESTROY_ON_LINE && contains(message, "用户开始说话")) {
        tarsel_service* victim =
            __atomic_exchange_n(&g_log.victim, (tarsel_service*)0, __ATOMIC_SEQ_CST);
        if (victim != 0) {
            tarsel_service_destroy(victim);
            ADD(g_log.destroyed, 1);
        }
    }
}

/* ---- Frame batches. */

enum { MAX_BATCHES = 16 };

typedef struct {
    tarsel_service* destroy_in_callback; /* destroyed by the first batch when set */
    int32_t batches;
    int32_t sizes[MAX_BATCHES];
    int32_t classes[MAX_BATCHES];
    int32_t first_class_of_last[MAX_BATCHES]; /* class of the batch's first frame */
    int64_t last_timestamp;
} Batches;

static void on_frames(int32_t class_id, const tarsel_frame* frames, size_t count, void* user) {
    Batches* batches = (Batches*)user;
    int32_t n = LOAD(batches->batches);
    size_t i;
    CHECK(count >= 1 && frames != 0);
    if (count == 0 || frames == 0) return;
    CHECK(frames[count - 1].class_id == class_id);
    for (i = 0; i < count; ++i) {
        /* Oldest first, across batches too. */
        CHECK(frames[i].timestamp >= batches->last_timestamp);
        batches->last_timestamp = frames[i].timestamp;
        CHECK(frames[i].base64 != 0 && frames[i].base64_length == text_length(frames[i].base64));
        CHECK(starts_with(frames[i].base64, "/9j/")); /* a JPEG's first bytes */
    }
    if (n < MAX_BATCHES) {
        batches->sizes[n] = (int32_t)count;
        batches->classes[n] = class_id;
        batches->first_class_of_last[n] = frames[0].class_id;
    }
    if (batches->destroy_in_callback != 0) {
        tarsel_service* service = batches->destroy_in_callback;
        batches->destroy_in_callback = 0;
        tarsel_service_destroy(service);
    }
    STORE(batches->batches, n + 1);
}

/* ---- Screenshots. */

typedef struct {
    int32_t calls;
    int32_t code;
    int32_t width;
    int32_t height;
    size_t length;
    tarsel_service* destroy_in_callback;
} Shot;

static void on_shot(const char* base64, int32_t width, int32_t height, int32_t code,
                    const char* message, void* user) {
    Shot* shot = (Shot*)user;
    ++shot->calls;
    shot->code = code;
    shot->width = width;
    shot->height = height;
    shot->length = base64 != 0 ? text_length(base64) : 0;
    CHECK((code == TARSEL_SCREENSHOT_OK) == (base64 != 0));
    CHECK((code == TARSEL_SCREENSHOT_OK) == (message == 0));
    if (shot->destroy_in_callback != 0) {
        tarsel_service_destroy(shot->destroy_in_callback);
        shot->destroy_in_callback = 0;
    }
}

/* ---- The cases. */

static void test_version_and_null_service(void) {
    Shot shot = {0};
    size_t length = 0;
    char* text;
    CHECK(tarsel_api_version() == TARSEL_API_VERSION);
    /* A null service is answered with each function's failure value. */
    CHECK(tarsel_service_init(0, platform_window()) == 0);
    CHECK(tarsel_service_start_scene_monitor(0, platform_model_path(), 1, 8, 3, 2) == 0);
    CHECK(tarsel_service_get_current_class_id(0) == -1);
    CHECK(tarsel_service_get_frame_count(0) == 0);
    tarsel_service_capture_screen(0, 0, on_shot, &shot);
    CHECK(shot.calls == 1 && shot.code == TARSEL_SCREENSHOT_NOT_INITIALIZED);
    text = tarsel_service_get_pending_frames(0, &length);
    CHECK(text != 0 && length == 3 && starts_with(text, "[]\n"));
    tarsel_free_text(text);
    tarsel_free_text(0);
    tarsel_service_stop_scene_monitor(0);
    tarsel_service_destroy(0);
}

static void test_refusals(void) {
    tarsel_service* service = tarsel_service_create();
    Shot shot = {0};
    CHECK(service != 0);
    if (service == 0) return;
    tarsel_service_capture_screen(service, 0, on_shot, &shot);
    CHECK(shot.calls == 1 && shot.code == TARSEL_SCREENSHOT_NOT_INITIALIZED);
    CHECK(tarsel_service_init(service, 0) == 0);
    CHECK(tarsel_service_init(service, platform_window()) == 1);
    CHECK(tarsel_service_is_window_valid(service) == 1);
    CHECK(tarsel_service_is_window_foreground(service) == 1);
    /* The history bound holds through the C API. */
    CHECK(tarsel_service_start_scene_monitor(service, platform_model_path(), 1,
                                             TARSEL_MAX_HISTORY_SIZE + 1, 3, 2) == 0);
    CHECK(tarsel_service_start_scene_monitor(service, platform_model_path(), 1, 0, 3, 2) == 0);
    CHECK(tarsel_service_start_scene_monitor(service, "no-such-model.onnx", 1, 8, 3, 2) == 0);
    CHECK(tarsel_service_is_scene_monitor_running(service) == 0);
    tarsel_service_destroy(service);
}

static void test_boss_speech_and_screenshots(void) {
    const int served = platform_config_served();
    /* The server's values replace the start's; without the server, the
     * setters give the same ones once the fetch has ended. */
    const int32_t forward = 3;
    const int32_t backward = 2;
    static Batches batches;
    tarsel_service* service;
    char* pending[3] = {0, 0, 0};
    size_t pending_length = 0;
    Shot shot = {0};
    int32_t i, class_zero = 0;

    platform_paint(0x2040C0);
    service = tarsel_service_create();
    CHECK(service != 0);
    if (service == 0) return;
    tarsel_service_set_frame_callback(service, on_frames, &batches);
    CHECK(tarsel_service_init(service, platform_window()) == 1);
    STORE(g_log.config_done, 0);
    STORE(g_log.config_ended, 0);
    CHECK(tarsel_service_start_scene_monitor(service, platform_model_path(), 1, 8, 4, 3) == 1);
    CHECK(tarsel_service_is_scene_monitor_running(service) == 1);
    CHECK(tarsel_service_get_frame_count(service) == 8);
    CHECK(wait_for(&g_log.config_ended, 1, 20000));
    if (served) {
        CHECK(LOAD(g_log.config_done) == 1);
    } else {
        tarsel_service_set_capture_interval(service, 1);
        tarsel_service_set_forward_windows(service, forward);
        tarsel_service_set_backward_windows(service, backward);
    }

    /* The ordinary scene, long enough to fill the forward batch. */
    for (i = 0; i < 200 && class_zero == 0; ++i) {
        class_zero = tarsel_service_get_current_class_id(service) == 0;
        if (!class_zero) platform_wait_ms(50);
    }
    CHECK(class_zero);
    platform_wait_ms(1000 * forward + 500);
    CHECK(LOAD(batches.batches) == 0);

    /* The boss scene: the forward batch, then one frame per kept frame. */
    platform_paint(0xD02020);
    CHECK(wait_for(&batches.batches, 1 + backward, 20000));
    platform_wait_ms(2500);
    CHECK(LOAD(batches.batches) == 1 + backward);
    CHECK(batches.sizes[0] == forward && batches.classes[0] == 1);
    CHECK(batches.first_class_of_last[0] == 0);
    for (i = 1; i <= backward && i < MAX_BATCHES; ++i) {
        CHECK(batches.sizes[i] == 1 && batches.classes[i] == 1);
    }
    CHECK(tarsel_service_get_boss_state(service) == 2);
    CHECK(tarsel_service_get_current_class_id(service) == 1);
    tarsel_service_reset_boss_state(service);
    CHECK(tarsel_service_get_boss_state(service) == 0);

    /* A speech window: the frames around it, pulled as the caller's text. */
    tarsel_service_user_start_speaking(service);
    platform_wait_ms(2200);
    tarsel_service_user_stop_speaking(service, "你好");
    platform_wait_ms(1000 * backward + 1500);
    pending[0] = tarsel_service_get_pending_frames(service, &pending_length);
    CHECK(pending[0] != 0 && starts_with(pending[0], "[{\"base64\":\"/9j/"));
    CHECK(pending[0] != 0 && pending_length == text_length(pending[0]));
    CHECK(contains(pending[0], "\"classId\":1,\"timestamp\":"));
    pending[1] = tarsel_service_get_pending_frames(service, 0);
    pending[2] = tarsel_service_get_pending_frames(service, 0);
    CHECK(pending[1] != pending[0] && pending[2] != pending[1]);

    /* Screenshots: the captured size whatever the bound. */
    tarsel_service_capture_screen(service, 0, on_shot, &shot);
    CHECK(shot.calls == 1 && shot.code == TARSEL_SCREENSHOT_OK);
    CHECK(shot.width == platform_window_width() && shot.height == platform_window_height());
    CHECK(shot.length > 100);
    tarsel_service_capture_screen(service, 64, on_shot, &shot);
    CHECK(shot.calls == 2 && shot.code == TARSEL_SCREENSHOT_OK);
    CHECK(shot.width == platform_window_width());

    tarsel_service_stop_scene_monitor(service);
    CHECK(tarsel_service_is_scene_monitor_running(service) == 0);
    CHECK(tarsel_service_get_frame_count(service) == 0);
    tarsel_service_destroy(service);

    /* The texts are the caller's: whole after the service has gone. */
    CHECK(starts_with(pending[0], "[{\"base64\":\"/9j/"));
    CHECK(pending[0] != 0 && text_length(pending[0]) == pending_length);
    for (i = 0; i < 3; ++i) tarsel_free_text(pending[i]);
}

static void test_destroy_in_frame_callback(void) {
    static Batches batches;
    tarsel_service* service = tarsel_service_create();
    CHECK(service != 0);
    if (service == 0) return;
    /* The boss scene from the first frame: its forward batch comes at once. */
    platform_paint(0xD02020);
    batches.destroy_in_callback = service;
    tarsel_service_set_frame_callback(service, on_frames, &batches);
    CHECK(tarsel_service_init(service, platform_window()) == 1);
    CHECK(tarsel_service_start_scene_monitor(service, platform_model_path(), 1, 4, 2, 2) == 1);
    CHECK(wait_for(&batches.batches, 1, 20000));
    /* No batch after the one that asked for the destruction. */
    platform_wait_ms(2500);
    CHECK(LOAD(batches.batches) == 1);
}

static void test_destroy_in_log_callback(void) {
    tarsel_service* service = tarsel_service_create();
    CHECK(service != 0);
    if (service == 0) return;
    CHECK(tarsel_service_init(service, platform_window()) == 1);
    /* The next line, written inside this operation on this thread. */
    STORE(g_log.destroyed, 0);
    __atomic_store_n(&g_log.victim, service, __ATOMIC_SEQ_CST);
    STORE(g_log.mode, LOG_DESTROY_ON_LINE);
    tarsel_service_user_start_speaking(service);
    STORE(g_log.mode, LOG_WATCH);
    CHECK(LOAD(g_log.destroyed) == 1);
}

static void test_destroy_in_screenshot_callback(void) {
    Shot shot = {0};
    tarsel_service* service = tarsel_service_create();
    CHECK(service != 0);
    if (service == 0) return;
    CHECK(tarsel_service_init(service, platform_window()) == 1);
    shot.destroy_in_callback = service;
    tarsel_service_capture_screen(service, 0, on_shot, &shot);
    CHECK(shot.calls == 1 && shot.code == TARSEL_SCREENSHOT_OK);
}

int c_api_test_main(void) {
    if (platform_open() != 0) {
        platform_say("c-api-test: the window could not be made\n");
        return 1;
    }
    {
        /* The log callback is the process's; any service sets it. */
        tarsel_service* service = tarsel_service_create();
        tarsel_service_set_log_callback(service, on_log, &g_log);
        tarsel_service_destroy(service);
    }
    test_version_and_null_service();
    test_refusals();
    STORE(g_log.error_lines, 0);
    test_boss_speech_and_screenshots();
    CHECK(LOAD(g_log.error_lines) == 0);
    test_destroy_in_frame_callback();
    test_destroy_in_log_callback();
    test_destroy_in_screenshot_callback();
    platform_close();
    if (LOAD(g_failures) == 0) platform_say("c-api-test: ok\n");
    return LOAD(g_failures);
}
