// The library as a host sees it: loaded with dlopen, reached only through the
// two exports and the interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/test_window.h"
#include "tarsel/tarsel.h"
#include "log/texts.h"

#ifndef TARSEL_LIBRARY_PATH
#error "TARSEL_LIBRARY_PATH must name libtarsel.so"
#endif

namespace {

using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;

// Opens the library once with RTLD_NOW, so an unresolved symbol fails the load itself. If dlopen
// fails, `create` and `destroy` stay null, and each test's ASSERT on them stops it before any call
// through a null pointer.
struct Library {
    Library() {
        handle = dlopen(TARSEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreateTarselService"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(handle, "DestroyTarselService"));
    }
    // Never closed: the library is linked nodelete, as a host may not unload it
    // under a thread of its own.
    void* handle = nullptr;
    ITarselService* (*create)() = nullptr;
    void (*destroy)(ITarselService*) = nullptr;
};

// A function-local static, so the library is loaded on first use and shared by every test in the
// process.
Library& Lib() {
    static Library library;
    return library;
}

// Records each log line as a level and text pair; the mutex guards `lines` against calls made from
// more than one thread.
struct LogSink {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
    static void On(int level, const char* message, void* self) {
        auto* sink = static_cast<LogSink*>(self);
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->lines.emplace_back(level, message);
    }
};

// A frame callback with no effect; the pointer passed with it is never read.
void IgnoreFrames(int, const char*, void*) {}

TEST(HostAbi, LoadsAndResolvesTheTwoExports) {
    ASSERT_NE(Lib().handle, nullptr) << dlerror();
    ASSERT_NE(Lib().create, nullptr);
    ASSERT_NE(Lib().destroy, nullptr);
}

TEST(HostAbi, CreateBindSetCallbacksDestroy) {
    ASSERT_NE(Lib().create, nullptr);
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow game(display, 10, 10, 120, 90, 0x0000FF);
    TestWindow other(display, 200, 10, 50, 50, 0xFF0000);
    char id[32];
    // The expected log texts carry the window id as 16 uppercase hex digits, so 0x3A00007 gives
    // "0000000003A00007".
    std::snprintf(id, sizeof id, "%016X", game.Id());

    ITarselService* service = Lib().create();
    ASSERT_NE(service, nullptr);
    // The log callback is process-wide and outlives this service: the sink must too.
    static LogSink sink;
    service->SetLogCallback(&LogSink::On, &sink);
    service->SetFrameCallback(&IgnoreFrames, &sink);
    // No window is bound before Init, so the window is not yet valid.
    EXPECT_FALSE(service->IsWindowValid());
    ASSERT_TRUE(service->Init(game.Handle()));
    EXPECT_TRUE(service->IsWindowValid());
    game.Focus();
    EXPECT_TRUE(service->IsWindowForeground());
    other.Focus();
    EXPECT_FALSE(service->IsWindowForeground());
    service->SetCaptureInterval(7);
    // With no scene monitor started, the class is -1, the boss state 0 and the frame count 0.
    EXPECT_EQ(service->GetCurrentClassId(), -1);
    EXPECT_EQ(service->GetBossState(), 0);
    EXPECT_EQ(service->GetFrameCount(), 0u);
    Lib().destroy(service);

    // The exact lines, in order, from Init through destroy; SetCaptureInterval, the focus checks
    // and the getters add none.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, tarsel::texts::InitWindow(id)},  {1, tarsel::texts::BoundWindow(id, true)},
        {1, tarsel::texts::Initialized(id)}, {1, tarsel::texts::kDestroyCalled},
        {1, tarsel::texts::kShutDown},       {1, tarsel::texts::kDestroyed},
    };
    EXPECT_EQ(sink.lines, expected);
    ITarselService* quiet = Lib().create();
    ASSERT_NE(quiet, nullptr);
    // Clearing the log callback before destroy keeps this second service's lines out of the static
    // sink.
    quiet->SetLogCallback(nullptr, nullptr);
    Lib().destroy(quiet);
}

struct Screenshot {
    int code = 1;
    int width = 0;
    int height = 0;
    size_t length = 0;
    std::string message;
    // A null `base64` gives length 0 and a null `message` an empty string, so a failed shot leaves
    // both fields defined.
    static void On(const char* base64, int width, int height, int code, const char* message,
                   void* self) {
        auto* shot = static_cast<Screenshot*>(self);
        shot->code = code;
        shot->width = width;
        shot->height = height;
        shot->length = base64 != nullptr ? std::string(base64).size() : 0;
        shot->message = message != nullptr ? message : "";
    }
};

TEST(HostAbi, ScreenshotOfARealWindow) {
    ASSERT_NE(Lib().create, nullptr);
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow game(display, 10, 10, 640, 360, 0x00FF00);
    ITarselService* service = Lib().create();
    ASSERT_NE(service, nullptr);
    Screenshot before;
    // The fields are read as soon as the call returns, so the test counts on the callback having
    // run by then.
    service->CaptureScreenAsync(320, &Screenshot::On, &before);
    EXPECT_EQ(before.code, TARSEL_SCREENSHOT_NOT_INITIALIZED);
    EXPECT_EQ(before.message, tarsel::texts::kShotErrorNotInitialized);
    ASSERT_TRUE(service->Init(game.Handle()));
    game.Focus();
    Screenshot shot;
    service->CaptureScreenAsync(320, &Screenshot::On, &shot);
    EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_OK);
    // The reported size is the window's own 640x360, with 320 passed to the call.
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 360);
    EXPECT_GT(shot.length, 100u);
    // Padded base64 always has a length that is a multiple of 4, and more than 100 characters
    // rules out an empty image.
    EXPECT_EQ(shot.length % 4, 0u);
    Lib().destroy(service);
}

}  // namespace
