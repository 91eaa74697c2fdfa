/* The C API test on Linux: its own Xvfb, a window drawn with XCB and given
 * the input focus, and the substitute configuration server on loopback with
 * the library's production URL pointed at it through its proxy. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "c_api_platform.h"

int c_api_test_main(void);

enum { WIDTH = 320, HEIGHT = 240 };

static pid_t g_xvfb = -1;
static pid_t g_server = -1;
static FILE* g_xvfb_out;
static FILE* g_server_out;
static xcb_connection_t* g_connection;
static xcb_window_t g_window;
static int g_served;
static char g_folder[] = "/tmp/tarsel-c-api-XXXXXX";

/* Starts argv with its standard output on a pipe and reads its first line
 * (empty when it wrote none). The pipe stays open for the child's sake. */
static pid_t start_reading_line(char* const argv[], char* line, size_t size, FILE** stream) {
    int out[2];
    pid_t pid;
    line[0] = '\0';
    if (pipe(out) != 0) return -1;
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv);
        _exit(127);
    }
    close(out[1]);
    *stream = fdopen(out[0], "r");
    if (*stream == NULL) {
        close(out[0]);
    } else if (fgets(line, (int)size, *stream) == NULL) {
        line[0] = '\0';
    }
    return pid;
}

static void stop(pid_t* pid) {
    if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, NULL, 0);
    }
    *pid = -1;
}

static int start_xvfb(void) {
    char number[32] = "";
    char display[40];
    char* argv[] = {TARSEL_XVFB_PATH, "-displayfd", "1",   "-screen", "0",
                    "640x480x24",     "-nolisten",  "tcp", NULL};
    g_xvfb = start_reading_line(argv, number, sizeof number, &g_xvfb_out);
    if (number[0] == '\0') return -1;
    number[strcspn(number, "\n")] = '\0';
    snprintf(display, sizeof display, ":%s", number);
    return setenv("DISPLAY", display, 1);
}

static int start_config_server(void) {
    char answer[96], ca[96], line[128];
    int https = 0, http = 0, proxy = 0;
    char proxy_url[64];
    FILE* file;
    /* Its certificate names the production server, which the library verifies. */
    char* argv[] = {TARSEL_PYTHON, TARSEL_CONFIG_SERVER_TOOL,
                    "--answer",    answer,
                    "--ca-out",    ca,
                    "--lifetime",  "600",
                    "--name",      TARSEL_CONFIG_HOST_PRODUCTION,
                    NULL};
    snprintf(answer, sizeof answer, "%s/answer.json", g_folder);
    snprintf(ca, sizeof ca, "%s/ca.pem", g_folder);
    file = fopen(answer, "w");
    if (file == NULL) return -1;
    fputs(
        "{\"body\": \"{\\\"result\\\":{\\\"error_code\\\":0},\\\"interval\\\":1,"
        "\\\"forward_windows\\\":3,\\\"backward_windows\\\":2}\"}",
        file);
    fclose(file);
    g_server = start_reading_line(argv, line, sizeof line, &g_server_out);
    if (sscanf(line, "READY https=%d http=%d proxy=%d", &https, &http, &proxy) != 3) {
        return -1;
    }
    snprintf(proxy_url, sizeof proxy_url, "http://127.0.0.1:%d", proxy);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("https_proxy", proxy_url, 1);
    setenv("TARSEL_CA_FILE", ca, 1);
    return 0;
}

static void sync_display(void) {
    free(xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), NULL));
}

int platform_open(void) {
    uint32_t values[2];
    const xcb_setup_t* setup;
    xcb_screen_t* screen;
    if (mkdtemp(g_folder) == NULL || start_xvfb() != 0) return -1;
    g_served = start_config_server() == 0;
    g_connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(g_connection)) return -1;
    setup = xcb_get_setup(g_connection);
    screen = xcb_setup_roots_iterator(setup).data;
    g_window = xcb_generate_id(g_connection);
    /* A window no manager moves: the test's own game window. */
    values[0] = 0x2040C0;
    values[1] = 1;
    xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, g_window, screen->root, 40, 30, WIDTH,
                      HEIGHT, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(g_connection, g_window);
    xcb_set_input_focus(g_connection, XCB_INPUT_FOCUS_PARENT, g_window, XCB_CURRENT_TIME);
    sync_display();
    return 0;
}

void platform_close(void) {
    char command[128];
    if (g_connection != NULL) xcb_disconnect(g_connection);
    g_connection = NULL;
    stop(&g_server);
    stop(&g_xvfb);
    if (g_server_out != NULL) fclose(g_server_out);
    if (g_xvfb_out != NULL) fclose(g_xvfb_out);
    snprintf(command, sizeof command, "rm -rf '%s'", g_folder);
    if (system(command) != 0) platform_say("c-api-test: the temporary folder stays\n");
}

uint64_t platform_window(void) {
    return g_window;
}

int32_t platform_window_width(void) {
    return WIDTH;
}

int32_t platform_window_height(void) {
    return HEIGHT;
}

void platform_paint(uint32_t rgb) {
    /* A 24-bit TrueColor screen: the pixel value is the colour. */
    xcb_change_window_attributes(g_connection, g_window, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(g_connection, 0, g_window, 0, 0, 0, 0);
    sync_display();
}

void platform_wait_ms(int32_t ms) {
    struct timespec rest = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

void platform_say(const char* text) {
    size_t size = strlen(text);
    while (size > 0) {
        ssize_t written = write(1, text, size);
        if (written <= 0) return;
        text += written;
        size -= (size_t)written;
    }
}

const char* platform_model_path(void) {
    return TARSEL_MODEL_DIR "/colour.onnx";
}

int platform_config_served(void) {
    return g_served;
}

int main(void) {
    return c_api_test_main();
}
