// The window capturer and the window-manager queries against a real X server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "image/pixel_rows.h"
#include "capture/screen_capturer.h"
#include "service/tarsel_service.h"
#include "support/display_environment.h"
#include "support/log_capture.h"
#include "support/test_window.h"
#include "log/texts.h"

namespace {

using tarsel::CapturedFrame;
using tarsel::ScreenCapturer;
using tarsel_test::LogCapture;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;

constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kSample = 0x123456;

// The B, G, R bytes of a pixel of a captured frame.
uint32_t RgbAt(const CapturedFrame& frame, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * frame.width + x) * frame.channels;
    return (uint32_t{frame.pixels[i + 2]} << 16) | (uint32_t{frame.pixels[i + 1]} << 8) |
           frame.pixels[i];
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.Ok()); }
    ScreenCapturer Bind(const TestWindow& window) {
        ScreenCapturer capturer;
        capturer.SetWindowHandle(window.Handle());
        return capturer;
    }
    TestDisplay m_display;
};

TEST_F(CaptureTest, ForegroundFollowsTheFocus) {
    TestWindow game(m_display, 10, 10, 100, 80, kBlue);
    TestWindow other(m_display, 300, 10, 100, 80, kRed);
    ScreenCapturer capturer = Bind(game);
    ASSERT_TRUE(capturer.IsWindowValid());

    game.Focus();
    EXPECT_TRUE(capturer.IsWindowForeground());
    other.Focus();
    EXPECT_FALSE(capturer.IsWindowForeground());
    m_display.FocusNone();
    EXPECT_FALSE(capturer.IsWindowForeground());
    m_display.FocusPointerRoot();
    EXPECT_FALSE(capturer.IsWindowForeground());

    // Focus on a child resolves to its top-level window.
    TestWindow child(m_display, 5, 5, 20, 20, kGreen, game.Id());
    child.Focus();
    EXPECT_TRUE(capturer.IsWindowForeground());

    // A window manager's _NET_ACTIVE_WINDOW wins over the input focus.
    m_display.SetActiveWindowProperty(other.Id());
    EXPECT_FALSE(capturer.IsWindowForeground());
    m_display.SetActiveWindowProperty(game.Id());
    other.Focus();
    EXPECT_TRUE(capturer.IsWindowForeground());
    m_display.SetActiveWindowProperty(0);

    game.Focus();
    game.Destroy();
    EXPECT_FALSE(capturer.IsWindowValid());
    EXPECT_FALSE(capturer.IsWindowForeground());
}

TEST_F(CaptureTest, FocusResolvesToTheWindowCarryingWmState) {
    // A window manager's frame around the game's client window.
    TestWindow frame(m_display, 20, 20, 200, 160, kRed);
    TestWindow client(m_display, 0, 20, 200, 140, kBlue, frame.Id());
    client.SetWmState();
    TestWindow button(m_display, 4, 4, 10, 10, kGreen, client.Id());
    ScreenCapturer capturer = Bind(client);
    button.Focus();
    EXPECT_TRUE(capturer.IsWindowForeground());
}

TEST_F(CaptureTest, CapturesTheClientAreaAsBlueGreenRedReserved) {
    TestWindow game(m_display, 40, 30, 64, 48, kSample);
    ScreenCapturer capturer = Bind(game);
    const CapturedFrame frame = capturer.CaptureWindow();
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);
    ASSERT_EQ(frame.channels, 4);
    ASSERT_EQ(frame.pixels.size(), 64u * 48u * 4u);
    EXPECT_EQ(frame.pixels[0], 0x56);  // blue first
    EXPECT_EQ(frame.pixels[1], 0x34);
    EXPECT_EQ(frame.pixels[2], 0x12);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x)
            ASSERT_EQ(RgbAt(frame, x, y), kSample) << x << "," << y;
    }
}

TEST_F(CaptureTest, ACoveringWindowIsPartOfThePicture) {
    TestWindow game(m_display, 100, 100, 200, 150, kBlue);
    TestWindow cover(m_display, 150, 120, 50, 40, kRed);
    const CapturedFrame frame = Bind(game).CaptureWindow();
    ASSERT_EQ(frame.width, 200);
    EXPECT_EQ(RgbAt(frame, 0, 0), kBlue);
    EXPECT_EQ(RgbAt(frame, 50, 20), kRed);
    EXPECT_EQ(RgbAt(frame, 99, 59), kRed);
    EXPECT_EQ(RgbAt(frame, 100, 60), kBlue);
}

TEST_F(CaptureTest, ThePartOffTheScreenIsBlack) {
    // The screen is 1280 x 800.
    TestWindow left(m_display, -30, 700, 80, 60, kGreen);
    const CapturedFrame a = Bind(left).CaptureWindow();
    ASSERT_EQ(a.width, 80);
    ASSERT_EQ(a.height, 60);
    EXPECT_EQ(RgbAt(a, 29, 10), 0u);
    EXPECT_EQ(RgbAt(a, 30, 10), kGreen);
    TestWindow corner(m_display, 1250, 780, 60, 50, kGreen);
    const CapturedFrame b = Bind(corner).CaptureWindow();
    ASSERT_EQ(b.width, 60);
    EXPECT_EQ(RgbAt(b, 29, 19), kGreen);
    EXPECT_EQ(RgbAt(b, 30, 19), 0u);
    EXPECT_EQ(RgbAt(b, 29, 20), 0u);
    TestWindow gone(m_display, 2000, 2000, 10, 10, kGreen);
    const CapturedFrame c = Bind(gone).CaptureWindow();
    ASSERT_EQ(c.width, 10);
    EXPECT_EQ(RgbAt(c, 5, 5), 0u);
}

// The colour of a pixel of a held capture.
uint32_t RgbAt(const tarsel::FrameView& view, int x, int y) {
    const uint8_t* p = view.pixels + (static_cast<size_t>(y) * view.width + x) * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The worker reads its capture where the server wrote it, and holds the grab
// until it is done: a screenshot meanwhile must not write over it.
TEST_F(CaptureTest, AHeldCaptureLiesInTheGrabUntilReleased) {
    TestWindow game(m_display, 100, 100, 64, 48, kRed);
    ScreenCapturer capturer = Bind(game);
    CapturedFrame spare;
    tarsel::HeldFrame held;
    ASSERT_TRUE(capturer.CaptureWindowHeld(held, spare));
    const tarsel::FrameView first = held.View();
    ASSERT_EQ(first.width, 64);
    ASSERT_EQ(first.height, 48);
    ASSERT_EQ(first.channels, 4);
    EXPECT_TRUE(spare.pixels.empty());  // nothing copied
    EXPECT_EQ(RgbAt(first, 63, 47), kRed);

    game.Fill(kBlue);
    const CapturedFrame other = capturer.CaptureWindow();  // with a grab of its own
    EXPECT_EQ(RgbAt(other, 0, 0), kBlue);
    EXPECT_EQ(RgbAt(first, 0, 0), kRed);
    held.Release();
    EXPECT_EQ(held.View().pixels, nullptr);

    // Released, the grab serves the next capture.
    ASSERT_TRUE(capturer.CaptureWindowHeld(held, spare));
    EXPECT_EQ(RgbAt(held.View(), 10, 10), kBlue);

    // Part off the screen: copied into the spare frame, the rest black.
    TestWindow edge(m_display, -16, 300, 64, 48, kGreen);
    ScreenCapturer edgeCapturer = Bind(edge);
    tarsel::HeldFrame copied;
    ASSERT_TRUE(edgeCapturer.CaptureWindowHeld(copied, spare));
    EXPECT_EQ(copied.View().pixels, spare.pixels.data());
    EXPECT_EQ(RgbAt(copied.View(), 15, 5), 0u);
    EXPECT_EQ(RgbAt(copied.View(), 16, 5), kGreen);

    edge.Destroy();
    EXPECT_FALSE(edgeCapturer.CaptureWindowHeld(copied, spare));
    EXPECT_EQ(copied.View().pixels, nullptr);
}

// A capture that comes while a pass holds its frame waits for the pass's grab
// rather than make a second one (a second copy of the window's pixels in
// shared memory); a grab held on and on does not keep it waiting.
TEST_F(CaptureTest, ACaptureWaitsForTheHeldGrabBrieflyRatherThanMakeASecond) {
    TestWindow game(m_display, 100, 100, 64, 48, kRed);
    ScreenCapturer capturer = Bind(game);
    CapturedFrame spare;
    tarsel::HeldFrame held;
    ASSERT_TRUE(capturer.CaptureWindowHeld(held, spare));
    const uint8_t* segment = held.View().pixels;
    held.Release();
    ASSERT_TRUE(capturer.CaptureWindowHeld(held, spare));
    if (held.View().pixels != segment) GTEST_SKIP() << "no MIT-SHM segment: each copy is a reply";
    held.Release();

    // A pass holding its frame for a moment: the capture meanwhile gets the
    // same grab once it is back.
    tarsel::HeldFrame passFrame;
    ASSERT_TRUE(capturer.CaptureWindowHeld(passFrame, spare));
    std::thread pass([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        passFrame.Release();
    });
    game.Fill(kBlue);
    CapturedFrame shotSpare;
    ASSERT_TRUE(capturer.CaptureWindowHeld(held, shotSpare));
    pass.join();
    EXPECT_EQ(held.View().pixels, segment);
    EXPECT_EQ(RgbAt(held.View(), 10, 10), kBlue);

    // Held on: the capture makes its own grab after a while.
    std::thread other([&] {
        tarsel::HeldFrame second;
        CapturedFrame otherSpare;
        ASSERT_TRUE(capturer.CaptureWindowHeld(second, otherSpare));
        EXPECT_NE(second.View().pixels, segment);
        EXPECT_EQ(RgbAt(second.View(), 10, 10), kBlue);
    });
    other.join();
    held.Release();
}

// One capturer, one frame: the grab and the frame's buffer are reused from
// capture to capture while the window moves off the edge and grows.
TEST_F(CaptureTest, ReusedBuffersFollowTheWindowAcrossSizesAndTheScreenEdge) {
    TestWindow game(m_display, 100, 100, 200, 150, kBlue);
    ScreenCapturer capturer = Bind(game);
    const auto place = [&](int x, int y, int width, int height) {
        const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                   static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_configure_window(m_display.Get(), game.Id(),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        m_display.Sync();
    };
    CapturedFrame frame;
    ASSERT_TRUE(capturer.CaptureWindowInto(frame));
    ASSERT_EQ(frame.width, 200);
    EXPECT_EQ(RgbAt(frame, 0, 0), kBlue);

    place(-50, 100, 200, 150);  // the first 50 columns off the screen
    ASSERT_TRUE(capturer.CaptureWindowInto(frame));
    ASSERT_EQ(frame.width, 200);
    EXPECT_EQ(RgbAt(frame, 49, 75), 0u);
    EXPECT_EQ(RgbAt(frame, 50, 75), kBlue);

    place(100, 100, 400, 300);
    game.Fill(kRed);
    ASSERT_TRUE(capturer.CaptureWindowInto(frame));
    ASSERT_EQ(frame.width, 400);
    ASSERT_EQ(frame.pixels.size(), 400u * 300u * 4u);
    for (const auto& point : {std::pair<int, int>{0, 0}, {399, 299}, {25, 75}}) {
        EXPECT_EQ(RgbAt(frame, point.first, point.second), kRed);
    }

    place(100, 100, 64, 48);
    game.Fill(kSample);
    ASSERT_TRUE(capturer.CaptureWindowInto(frame));
    ASSERT_EQ(frame.pixels.size(), 64u * 48u * 4u);
    EXPECT_EQ(RgbAt(frame, 63, 47), kSample);

    game.Destroy();
    EXPECT_FALSE(capturer.CaptureWindowInto(frame));
    EXPECT_TRUE(frame.pixels.empty());
    EXPECT_EQ(frame.width, 0);
}

TEST_F(CaptureTest, OneByOneClientArea) {
    TestWindow tiny(m_display, 5, 5, 1, 1, kRed);
    const CapturedFrame frame = Bind(tiny).CaptureWindow();
    ASSERT_EQ(frame.pixels.size(), 4u);
    EXPECT_EQ(RgbAt(frame, 0, 0), kRed);
}

TEST_F(CaptureTest, InvalidHandlesGiveTheEmptyFrameAndAnErrorLine) {
    LogCapture capture;
    ScreenCapturer none;
    none.SetWindowHandle(nullptr);
    TestWindow game(m_display, 5, 5, 20, 20, kRed);
    ScreenCapturer destroyed = Bind(game);
    game.Destroy();
    ScreenCapturer foreign;
    foreign.SetWindowHandle(reinterpret_cast<HWND>(uintptr_t{0x7FFFFFF1}));
    for (const ScreenCapturer* capturer : {&none, &destroyed, &foreign}) {
        capture.Clear();
        const CapturedFrame frame = capturer->CaptureWindow();
        EXPECT_TRUE(frame.pixels.empty());
        EXPECT_EQ(frame.width, 0);
        EXPECT_EQ(frame.channels, 0);
        const std::vector<tarsel_test::LogLine> expected = {
            {3, tarsel::texts::kCaptureInvalidHandle}};
        EXPECT_EQ(capture.Lines(), expected);
    }
}

TEST_F(CaptureTest, SetWindowHandleLogsWhetherItIsAWindow) {
    TestWindow game(m_display, 5, 5, 20, 20, kRed);
    LogCapture capture;
    ScreenCapturer capturer;
    capturer.SetWindowHandle(game.Handle());
    capturer.SetWindowHandle(nullptr);
    char id[32];
    std::snprintf(id, sizeof id, "%016X", game.Id());
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{tarsel::texts::BoundWindow(id, true),
                                        tarsel::texts::BoundWindow("0000000000000000", false)}));
}

// Runs last in this file: it takes the display server down and brings up a new one.
TEST(CaptureServerLoss, LosingTheServerNeverTakesTheHostDown) {
    std::unique_ptr<TestDisplay> display = std::make_unique<TestDisplay>();
    ASSERT_TRUE(display->Ok());
    auto game = std::make_unique<TestWindow>(*display, 10, 10, 50, 40, kBlue);
    game->Focus();
    const HWND handle = game->Handle();
    tarsel::TarselService service(tarsel::DefaultServiceOptions());
    ASSERT_TRUE(service.Init(handle));
    ASSERT_TRUE(service.IsWindowForeground());

    tarsel_test::DisplayServer().Kill();
    LogCapture capture;
    EXPECT_FALSE(service.IsWindowValid());
    EXPECT_FALSE(service.IsWindowForeground());
    ScreenCapturer capturer;
    capturer.SetWindowHandle(handle);
    EXPECT_TRUE(capturer.CaptureWindow().pixels.empty());
    EXPECT_TRUE(capture.Contains(tarsel::texts::kCaptureInvalidHandle));
    game.reset();
    display.reset();

    // A new server on a display: the old binding stays dead even if the same id
    // exists there; a new Init on a new window works.
    ASSERT_TRUE(tarsel_test::RestartDisplayServer());
    TestDisplay fresh;
    ASSERT_TRUE(fresh.Ok());
    TestWindow again(fresh, 10, 10, 50, 40, kGreen);
    again.Focus();
    EXPECT_FALSE(service.IsWindowValid());
    service.Shutdown();
    ASSERT_TRUE(service.Init(again.Handle()));
    EXPECT_TRUE(service.IsWindowValid());
    EXPECT_TRUE(service.IsWindowForeground());
}

}  // namespace

TEST(ConvertBgrxToBgr, MatchesAByteLoopForEveryLengthAndTail) {
    for (size_t count = 0; count <= 41; ++count) {
        std::vector<uint8_t> bgrx(count * 4);
        for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>(i * 37 + count);
        // Guard bytes past the output: a wide store must not reach them.
        std::vector<uint8_t> bgr(count * 3 + 4, 0xEE);
        tarsel::ConvertBgrxToBgr(bgrx.data(), bgr.data(), count);
        for (size_t i = 0; i < count; ++i) {
            for (size_t c = 0; c < 3; ++c)
                ASSERT_EQ(bgr[i * 3 + c], bgrx[i * 4 + c]) << count << ":" << i;
        }
        for (size_t g = count * 3; g < bgr.size(); ++g) EXPECT_EQ(bgr[g], 0xEE) << count;
    }
}

// The packed formats X servers use, each colour scaled to 8 bits with full
// intensity at 255: one pixel per row of the table, little-endian bytes. The
// fourth byte is the server's own where the layout is already BGRX.
TEST(ConvertPackedToBgrx, ThePackedFormatsOfXServers) {
    using tarsel::PackedPixelLayout;
    const PackedPixelLayout rgb565{2, 0xF800, 0x07E0, 0x001F};
    const PackedPixelLayout rgb555{2, 0x7C00, 0x03E0, 0x001F};
    const PackedPixelLayout rgb101010{4, 0x3FF00000, 0x000FFC00, 0x000003FF};
    const PackedPixelLayout bgr888{4, 0x0000FF, 0x00FF00, 0xFF0000};
    struct Case {
        PackedPixelLayout layout;
        uint32_t pixel;
        uint8_t b, g, r, x;
        // clang-format off
    } cases[] = {
        {rgb565, 0xF800, 0, 0, 255, 255},       {rgb565, 0x07E0, 0, 255, 0, 255},
        {rgb565, 0x001F, 255, 0, 0, 255},       {rgb565, 0x8410, 132, 130, 132, 255},  // 16/31, 32/63: mid grey
        {rgb555, 0x7FFF, 255, 255, 255, 255},   {rgb555, 0x0421, 8, 8, 8, 255},
        {rgb101010, 0x3FF00000, 0, 0, 255, 255}, {rgb101010, 0x000FFC00, 0, 255, 0, 255},
        {rgb101010, 0x000003FF, 255, 0, 0, 255}, {rgb101010, 0x20080200, 128, 128, 128, 255},
        {bgr888, 0x123456, 0x12, 0x34, 0x56, 255}, {PackedPixelLayout{}, 0xAB123456, 0x56, 0x34, 0x12, 0xAB},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        uint8_t packed[4];
        for (int i = 0; i < 4; ++i) packed[i] = static_cast<uint8_t>(c.pixel >> (8 * i));
        uint8_t bgrx[4] = {};
        ASSERT_TRUE(tarsel::ConvertPackedToBgrx(packed, bgrx, 1, c.layout));
        EXPECT_EQ(bgrx[0], c.b);
        EXPECT_EQ(bgrx[1], c.g);
        EXPECT_EQ(bgrx[2], c.r);
        EXPECT_EQ(bgrx[3], c.x);
    }
    // Nothing is read from layouts that are not TrueColor bit fields.
    for (const PackedPixelLayout& refused :
         {PackedPixelLayout{3, 0xFF0000, 0xFF00, 0xFF},
          PackedPixelLayout{2, 0xFF0000, 0xFF00, 0xFF}, PackedPixelLayout{4, 0xF0F000, 0xF00, 0xF},
          PackedPixelLayout{4, 0xFF00, 0xFF00, 0xFF}, PackedPixelLayout{4, 0, 0xFF00, 0xFF}}) {
        uint8_t packed[4] = {1, 2, 3, 4};
        uint8_t bgrx[4] = {9, 9, 9, 9};
        EXPECT_FALSE(tarsel::ConvertPackedToBgrx(packed, bgrx, 1, refused));
        EXPECT_EQ(bgrx[0], 9);
    }
}

TEST(ConvertBgraToBgr, DropsTheFourthByteAndRefusesOtherFrames) {
    CapturedFrame bgra;
    bgra.width = 2;
    bgra.height = 1;
    bgra.channels = 4;
    bgra.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const CapturedFrame bgr = tarsel::ConvertBgraToBgr(bgra);
    EXPECT_EQ(bgr.pixels, (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(bgr.width, 2);
    EXPECT_EQ(bgr.height, 1);
    EXPECT_EQ(bgr.channels, 3);

    CapturedFrame three = bgra;
    three.channels = 3;
    CapturedFrame noWidth = bgra;
    noWidth.width = 0;
    CapturedFrame empty;
    CapturedFrame shortPixels = bgra;
    shortPixels.pixels.resize(7);
    for (const CapturedFrame* bad : {&three, &noWidth, &empty, &shortPixels}) {
        const CapturedFrame out = tarsel::ConvertBgraToBgr(*bad);
        EXPECT_TRUE(out.pixels.empty());
        EXPECT_EQ(out.width, 0);
        EXPECT_EQ(out.height, 0);
        EXPECT_EQ(out.channels, 0);
    }
}
