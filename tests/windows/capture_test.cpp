// tarsel.dll capturing real Win32 windows under Wine: the screenshot with its
// codes and bound, a monitor run with the colour model and the official ONNX
// Runtime DLL delivering the boss sequence, and model paths outside ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoded_frames.h"
#include "msvc_caller.h"
#include "windows_support.h"
#include "log/texts.h"

namespace {

using tarsel_windows_test::DecodeBase64Jpeg;
using tarsel_windows_test::LogSink;
using tarsel_windows_test::ParseFrames;
using tarsel_windows_test::PumpMessages;
using tarsel_windows_test::TarselDll;
using tarsel_windows_test::TestWindow;
using tarsel_windows_test::Utf8;

// Both colours are packed with red in the high byte, the reverse of the COLORREF that RGB()
// builds, so a window filled with RGB(255, 0, 0) is compared against kRed.
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;

// The text in the ANSI code page, or empty when it has no exact spelling there.
std::string Ansi(const std::wstring& text) {
    // With WC_NO_BEST_FIT_CHARS, a character the code page cannot spell exactly sets lossy instead
    // of being swapped for a look-alike. The first call passes no buffer, so it only returns the
    // needed byte count.
    BOOL lossy = FALSE;
    const int length =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    // Empty text also yields a length of 0 and so an empty result, which callers treat as "no ANSI
    // spelling".
    if (length <= 0 || lossy) return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          &out[0], length, nullptr, &lossy);
    // The flag is checked again because the second call sets it afresh.
    return lossy ? std::string() : out;
}

// The model path is built from the test program's own folder, so it does not depend on the current
// directory.
std::wstring ColourModel() {
    return tarsel_windows_test::ProgramFolder() + L"..\\models\\colour.onnx";
}

// Waits up to ten seconds for the condition, handling this thread's window
// messages meanwhile (Wine paints through them).
bool WaitUntil(const std::function<bool()>& condition) {
    // 500 rounds of a 20 ms sleep give about ten seconds. The condition is checked once more after
    // the last round, so a change during the final sleep still counts.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        PumpMessages();
        ::Sleep(20);
    }
    return condition();
}

// The defaults of -1 sizes and code 1 differ from a real result, so a callback that never ran
// shows up. hasText tells a null base64 apart from an empty one.
struct Shot {
    int calls = 0;
    bool hasText = false;
    std::string base64;
    int width = -1;
    int height = -1;
    int code = 1;
    std::string message;
};

// Copies both strings into the Shot and turns null pointers into empty strings. The Shot comes in
// through the user pointer.
void OnShot(const char* base64, int width, int height, int code, const char* message, void* user) {
    auto* shot = static_cast<Shot*>(user);
    ++shot->calls;
    shot->hasText = base64 != nullptr;
    shot->base64 = base64 != nullptr ? base64 : "";
    shot->width = width;
    shot->height = height;
    shot->code = code;
    shot->message = message != nullptr ? message : "";
}

class Deliveries {
public:
    // The frame callback runs on the monitor's worker, so each append happens under the mutex. The
    // int argument is ignored.
    static void On(int, const char* json, void* user) {
        auto* self = static_cast<Deliveries*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_texts.emplace_back(json);
    }
    // Returns a copy taken under the lock, so the test reads a stable snapshot while the worker
    // may still append.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dll.Load());
        m_service = m_dll.create();
        ASSERT_NE(m_service, nullptr);
        m_service->SetLogCallback(&LogSink::Callback, &m_sink);
        m_sink.Clear();
    }
    void TearDown() override {
        if (m_service != nullptr) m_dll.destroy(m_service);
    }
    // The callback has to run before CaptureScreenAsync returns. The Shot lives on this stack
    // frame, and calls is checked right away.
    Shot Screenshot(int maxSize) {
        Shot shot;
        m_service->CaptureScreenAsync(maxSize, &OnShot, &shot);
        EXPECT_EQ(shot.calls, 1);
        return shot;
    }

    TarselDll m_dll;
    ITarselService* m_service = nullptr;
    // LogSink::Sink() is one shared sink. SetUp clears it after hooking the callback, so each test
    // sees only its own lines.
    LogSink& m_sink = LogSink::Sink();
};

TEST_F(CaptureTest, ScreenshotOfTheWindowInFrontWithAndWithoutABound) {
    TestWindow window(320, 200, RGB(255, 0, 0));
    ASSERT_TRUE(m_service->Init(window.Handle()));
    ASSERT_TRUE(m_service->IsWindowForeground());

    const Shot full = Screenshot(0);
    ASSERT_EQ(full.code, TARSEL_SCREENSHOT_OK) << full.message;
    EXPECT_TRUE(full.message.empty());
    EXPECT_EQ(full.width, 320);
    EXPECT_EQ(full.height, 200);
    const auto picture = DecodeBase64Jpeg(full.base64);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    for (const auto& point : {std::pair<int, int>{0, 0}, {160, 100}, {319, 199}}) {
        EXPECT_EQ(picture.SnappedAt(point.first, point.second), kRed);
    }

    window.Fill(RGB(0, 0, 255));
    // A bound of 100 caps the longer side: 320×200 becomes 100 wide and 200·100/320 = 62.5 high,
    // which is truncated to 62.
    const Shot bounded = Screenshot(100);
    ASSERT_EQ(bounded.code, TARSEL_SCREENSHOT_OK) << bounded.message;
    // The captured size is reported; the JPEG is the bounded one.
    EXPECT_EQ(bounded.width, 320);
    EXPECT_EQ(bounded.height, 200);
    const auto small = DecodeBase64Jpeg(bounded.base64);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.width, 100);
    EXPECT_EQ(small.height, 62);
    EXPECT_EQ(small.SnappedAt(50, 31), kBlue);
}

TEST_F(CaptureTest, ScreenshotFailuresCarryTheirCodes) {
    // Before Init there is no window, so the result carries the not-initialized code, zero size
    // and a null base64.
    const Shot early = Screenshot(0);
    EXPECT_EQ(early.code, TARSEL_SCREENSHOT_NOT_INITIALIZED);
    EXPECT_EQ(early.message, tarsel::texts::kShotErrorNotInitialized);
    EXPECT_FALSE(early.hasText);
    EXPECT_EQ(early.width, 0);

    TestWindow game(200, 150, RGB(0, 255, 0));
    ASSERT_TRUE(m_service->Init(game.Handle()));
    {
        // Creating a second window takes the foreground from the game window. The inner scope
        // destroys it before the destroyed-window case runs.
        TestWindow other(120, 90, RGB(255, 0, 0));
        ASSERT_FALSE(m_service->IsWindowForeground());
        const Shot behind = Screenshot(0);
        EXPECT_EQ(behind.code, TARSEL_SCREENSHOT_NOT_FOREGROUND);
        EXPECT_EQ(behind.message, tarsel::texts::kShotErrorNotForeground);
        EXPECT_TRUE(m_sink.Contains(2, tarsel::texts::kShotNotForeground));
    }
    // Once the window is destroyed, its handle is no longer valid, which gives the window-invalid
    // code rather than the foreground code.
    game.Destroy();
    const Shot gone = Screenshot(0);
    EXPECT_EQ(gone.code, TARSEL_SCREENSHOT_WINDOW_INVALID);
    EXPECT_EQ(gone.message, tarsel::texts::kShotErrorWindowInvalid);
    EXPECT_FALSE(gone.hasText);
}

TEST_F(CaptureTest, PaintingTheWindowRedDeliversTheBossSequence) {
    TestWindow game(320, 240, RGB(0, 0, 255));
    ASSERT_TRUE(m_service->Init(game.Handle()));
    Deliveries deliveries;
    m_service->SetFrameCallback(&Deliveries::On, &deliveries);
    ASSERT_TRUE(m_service->StartSceneMonitor(Utf8(ColourModel()).c_str(), 1, 15, 3, 2));
    // The model-loaded line, carrying the same UTF-8 path, must already be logged when
    // StartSceneMonitor returns.
    ASSERT_TRUE(m_sink.Contains(1, tarsel::texts::ModelLoaded(Utf8(ColourModel()))));
    // Class 0 is the blue scene. It must be recognised before the fill, so the frames leading up
    // to the switch are all blue.
    ASSERT_TRUE(WaitUntil([&] { return m_service->GetCurrentClassId() == 0; }));
    ::Sleep(1100);  // most likely a second blue frame in the ring
    game.Fill(RGB(255, 0, 0));
    // The monitor is stopped before the class id is read, so the id cannot change under the check.
    ASSERT_TRUE(WaitUntil([&] { return m_service->GetBossState() == 2; }));
    m_service->StopSceneMonitor();
    EXPECT_EQ(m_service->GetCurrentClassId(), 1);

    const auto texts = deliveries.Texts();
    // Three deliveries are expected. The first holds the blue frames plus the red frame that
    // switched the class; each later one holds a single red frame.
    ASSERT_EQ(texts.size(), 3u);
    const auto forward = ParseFrames(texts[0]);
    ASSERT_GE(forward.size(), 2u);
    ASSERT_LE(forward.size(), 3u);
    // Every frame except the last must be class 0 and blue, with strictly rising timestamps.
    for (size_t i = 0; i + 1 < forward.size(); ++i) {
        EXPECT_EQ(forward[i].classId, 0u);
        EXPECT_EQ(DecodeBase64Jpeg(forward[i].base64).SnappedAt(160, 120), kBlue);
        EXPECT_LT(forward[i].timestamp, forward[i + 1].timestamp);
    }
    EXPECT_EQ(forward.back().classId, 1u);
    const auto switching = DecodeBase64Jpeg(forward.back().base64);
    ASSERT_TRUE(switching.ok);
    EXPECT_EQ(switching.width, 320);
    EXPECT_EQ(switching.SnappedAt(160, 120), kRed);
    for (size_t i = 1; i < texts.size(); ++i) {
        const auto single = ParseFrames(texts[i]);
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(single[0].classId, 1u);
        EXPECT_EQ(DecodeBase64Jpeg(single[0].base64).SnappedAt(10, 10), kRed);
    }
}

// A Visual C++ host deletes the service through slot 0 from inside its frame
// callback, on the worker: the object goes once the pass has unwound, and
// nothing calls the host after that.
TEST_F(CaptureTest, DeleteThroughSlotZeroFromInsideTheFrameCallback) {
    TestWindow game(160, 120, RGB(255, 0, 0));
    ASSERT_TRUE(m_service->Init(game.Handle()));
    MsvcDeleteOnFrame host{m_service, 0, 0};
    ArmDeleteOnFrame(&host);
    ASSERT_TRUE(m_service->StartSceneMonitor(Utf8(ColourModel()).c_str(), 0, 5, 2, 3));
    // The host deletes the service inside its callback, so the pointer is dropped here to keep
    // TearDown from destroying it a second time.
    m_service = nullptr;  // the host gives it up inside the callback
    ASSERT_TRUE(
        WaitUntil([&] { return host.calls > 0 && m_sink.Contains(1, tarsel::texts::kShutDown); }));
    ::Sleep(300);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.callsAfterDelete, 0);
    const auto lines = m_sink.Lines();
    EXPECT_EQ(lines.back(), (std::pair<int, std::string>{1, tarsel::texts::kShutDown}));

    // A new service works.
    m_service = m_dll.create();
    ASSERT_NE(m_service, nullptr);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    EXPECT_EQ(Screenshot(0).code, TARSEL_SCREENSHOT_OK);
}

// The model copied into a folder whose name is outside ASCII, passed as the
// bytes a host would pass.
class ModelPathTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        m_window = std::make_unique<TestWindow>(64, 64, RGB(0, 0, 255));
        ASSERT_TRUE(m_service->Init(m_window->Handle()));
    }
    // The service is destroyed first. RemoveDirectoryW only removes an empty folder, so each model
    // copy is deleted before its folder.
    void TearDown() override {
        CaptureTest::TearDown();
        for (const std::wstring& folder : m_folders) {
            ::DeleteFileW((folder + L"\\colour.onnx").c_str());
            ::RemoveDirectoryW(folder.c_str());
        }
    }
    // The model's full path inside a new folder of that name under %TEMP%.
    std::wstring PlaceModel(const std::wstring& folderName) {
        // GetTempPathW returns a path ending in a backslash, so the folder name is appended
        // directly. The folder is recorded even if CreateDirectoryW fails, and TearDown still
        // tries to remove it.
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        const std::wstring folder = std::wstring(temp) + folderName;
        ::CreateDirectoryW(folder.c_str(), nullptr);
        m_folders.push_back(folder);
        const std::wstring model = folder + L"\\colour.onnx";
        EXPECT_TRUE(::CopyFileW(ColourModel().c_str(), model.c_str(), FALSE)) << ::GetLastError();
        return model;
    }
    // Stops at once. It succeeds only if the start returned true and the model-loaded line echoes
    // exactly the bytes that were passed.
    bool Starts(const std::string& bytes) {
        const bool started = m_service->StartSceneMonitor(bytes.c_str(), 5, 15, 5, 5);
        m_service->StopSceneMonitor();
        return started && m_sink.Contains(1, tarsel::texts::ModelLoaded(bytes));
    }

    std::unique_ptr<TestWindow> m_window;
    std::vector<std::wstring> m_folders;
};

TEST_F(ModelPathTest, Utf8BytesLoad) {
    EXPECT_TRUE(Starts(Utf8(PlaceModel(L"tarsel-\u6a21\u578b"))));  // 模型
}

TEST_F(ModelPathTest, AnsiBytesLoad) {
    const std::wstring model = PlaceModel(L"tarsel-caf\u00e9");
    const std::string bytes = Ansi(model);
    // The test skips when the ANSI code page cannot spell the name, or when that page is UTF-8,
    // since this would then repeat the UTF-8 test.
    if (bytes.empty() || bytes == Utf8(model)) GTEST_SKIP() << "no ANSI spelling apart from UTF-8";
    EXPECT_TRUE(Starts(bytes));
}

TEST_F(ModelPathTest, BytesValidInBothReadAsTheFileThatExists) {
    // In code page 1252 "Ã©" is spelt C3 A9, which is also UTF-8 for "é".
    const std::wstring model = PlaceModel(L"tarsel-\u00c3\u00a9");
    const std::string bytes = Ansi(model);
    if (bytes.empty() || bytes == Utf8(model)) GTEST_SKIP() << "no ANSI spelling apart from UTF-8";
    EXPECT_TRUE(Starts(bytes));
}

}  // namespace
