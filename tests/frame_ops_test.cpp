// Frame operations: bounding, resizing, channel swap, JPEG and base64.
#include <gtest/gtest.h>

#include <stb_image_resize2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "image/frame_ops.h"
#include "image/jpeg_encoders.h"
#include "support/jpeg_decode.h"
#include "support/pixel_layouts.h"

namespace {

using tarsel::CapturedFrame;
using tarsel::PixelOrder;

CapturedFrame Solid(int width, int height, int channels, std::vector<uint8_t> pixel) {
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = channels;
    for (int i = 0; i < width * height; ++i) {
        frame.pixels.insert(frame.pixels.end(), pixel.begin(), pixel.end());
    }
    return frame;
}

TEST(ResizeToFit, SizesTruncateTowardZero) {
    struct Case {
        int width, height, bound, outWidth, outHeight;
        // clang-format off
    } cases[] = {
        {2560, 1440, 1920, 1920, 1080}, {3840, 2160, 1920, 1920, 1080},
        {1080, 2400, 1920, 864, 1920},  {3440, 1440, 1920, 1920, 803},
        {1921, 1080, 1920, 1920, 1079}, {2148, 1208, 1920, 1919, 1079},
        {1920, 1080, 1920, 1920, 1080}, {1366, 768, 1920, 1366, 768},
        {5000, 2, 100, 100, 1},         {640, 480, 0, 1, 1},
        {640, 480, -5, 1, 1},
        // Steps libyuv takes apart (exact quarters and halves): it asserts on
        // a quarter-width step with a height step of 2, 6 or 10.
        {4, 10, 1, 1, 1},               {8, 6, 2, 2, 1},
        {8, 2, 2, 2, 1},                {40, 10, 10, 10, 2},
        {16, 16, 4, 4, 4},              {4, 4, 2, 2, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (int channels : {1, 4}) {
            const CapturedFrame out = tarsel::ResizeToFit(
                Solid(c.width, c.height, channels, std::vector<uint8_t>(channels, 7)), c.bound);
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bound " << c.bound
                                            << ", " << channels << " channels");
            EXPECT_EQ(out.width, c.outWidth);
            EXPECT_EQ(out.height, c.outHeight);
            ASSERT_EQ(out.pixels.size(), static_cast<size_t>(c.outWidth) * c.outHeight * channels);
            // A flat colour stays flat; below a halving, libyuv's bilinear
            // taps may take up to 2 levels off.
            const auto [low, high] = std::minmax_element(out.pixels.begin(), out.pixels.end());
            EXPECT_EQ(*low, *high);
            EXPECT_NEAR(*low, 7, channels == 4 ? 2 : 0);
        }
    }
}

// Natural pictures for the bound resize, in a capture's layout (blue, green,
// red, reserved), made at the size asked for.
using Painter = void (*)(int x, int y, int width, int height, double rgb[3]);

// Slow colour ramps across the screen.
void Gradients(int x, int y, int width, int height, double rgb[3]) {
    const double fx = static_cast<double>(x) / width;
    const double fy = static_cast<double>(y) / height;
    rgb[0] = 255 * fx * fy;
    rgb[1] = 128 + 90 * std::cos(fx * 5 - fy * 4);
    rgb[2] = 128 + 100 * std::sin(fx * 7 + fy * 3);
}

// Like a photograph: shapes of every size (waves from a third of the screen
// down to a few pixels, weaker as they get finer) and a fine grain. Each wave
// is a product of a column and a row term, tabled once per picture size.
void Photograph(int x, int y, int width, int height, double rgb[3]) {
    constexpr int kOctaves = 7;
    struct Tables {
        int width = 0, height = 0;
        std::vector<double> columns, rows;  // [channel][octave][x or y]
    };
    static thread_local Tables t;
    if (t.width != width || t.height != height) {
        t.width = width;
        t.height = height;
        t.columns.assign(3u * kOctaves * width, 0);
        t.rows.assign(3u * kOctaves * height, 0);
        const double unit = 1920.0 / width;  // the same scene at any size
        for (int c = 0; c < 3; ++c) {
            double amplitude = 60;
            for (int o = 0; o < kOctaves; ++o, amplitude *= 0.55) {
                const double f = 0.01 * (1 << o) * (1 + 0.13 * c);
                const size_t k = static_cast<size_t>(c * kOctaves + o);
                for (int i = 0; i < width; ++i)
                    t.columns[k * width + i] = amplitude * std::sin(i * unit * f + 1.7 * o + c);
                for (int i = 0; i < height; ++i)
                    t.rows[k * height + i] = std::cos(i * unit * f * 1.3 + 0.9 * o);
            }
        }
    }
    const uint32_t grain =
        (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
    for (int c = 0; c < 3; ++c) {
        double value = 128 + static_cast<double>((grain >> (8 * c)) & 7) - 3.5;
        for (int o = 0; o < kOctaves; ++o) {
            const size_t k = static_cast<size_t>(c * kOctaves + o);
            value += t.columns[k * width + x] * t.rows[k * height + y];
        }
        rgb[c] = value;
    }
}

// Dark anti-aliased text on a light panel: lines of glyphs about a 14-pixel
// font at 1080p, their strokes covering pixels partly at the edges.
void Text(int x, int y, int width, int, double rgb[3]) {
    const double scale = width / 1920.0;
    struct Stroke {
        double x0, x1, y0, y1;
    };
    // One glyph cell of 10 x 24 (at 1080p): two stems and a bar.
    static const Stroke kGlyph[] = {
        {1.2, 2.8, 4.5, 17.5}, {6.4, 8.0, 4.5, 17.5}, {1.2, 8.0, 10.2, 11.8}};
    const int cellX = static_cast<int>(x / (10 * scale));
    const int cellY = static_cast<int>(y / (24 * scale));
    double cover = 0;
    for (const Stroke& s : kGlyph) {
        if ((cellX + cellY) % 3 == 0 && s.x0 > 5) continue;  // glyphs differ
        const double left = (cellX * 10 + s.x0) * scale, right = (cellX * 10 + s.x1) * scale;
        const double top = (cellY * 24 + s.y0) * scale, bottom = (cellY * 24 + s.y1) * scale;
        const double ox = std::max(0.0, std::min(x + 1.0, right) - std::max<double>(x, left));
        const double oy = std::max(0.0, std::min(y + 1.0, bottom) - std::max<double>(y, top));
        cover += ox * oy;
    }
    cover = std::min(cover, 1.0);
    const double panel[3] = {215, 225, 230};
    for (int c = 0; c < 3; ++c) rgb[c] = panel[c] * (1 - cover) + 30 * cover;
}

CapturedFrame Paint(int width, int height, Painter paint) {
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 4;
    frame.pixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* p = frame.pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            double rgb[3];
            paint(x, y, width, height, rgb);
            for (int c = 0; c < 3; ++c)
                p[2 - c] = static_cast<uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 255.0)));
            p[3] = 0xFF;
        }
    }
    return frame;
}

// Peak signal-to-noise ratio of the colour bytes of a against b, in dB.
double Psnr(const CapturedFrame& a, const CapturedFrame& b) {
    double squares = 0;
    const size_t count = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a.pixels[i * a.channels + c]) -
                             static_cast<double>(b.pixels[i * b.channels + c]);
            squares += d * d;
        }
    }
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(count) / squares);
}

// The bound resize is libyuv's box filter, not stb_image_resize2's default
// (Mitchell) filter: on pictures it must look the same. Gradients and
// photograph-like pictures stay above 40 dB from stb's output. Text is where
// the two filters differ by design: Mitchell sharpens a glyph's edges, a box
// averages them, 30 to 34 dB apart; there the box filter is checked against
// stb's own box filter where both compute the same thing (an exact halving).
TEST(ResizeToFit, LooksLikeTheGeneralFilterOnNaturalPictures) {
    struct Case {
        const char* name;
        Painter paint;
        double leastDbFromStb;
    } cases[] = {
        {"gradients", &Gradients, 40}, {"photograph", &Photograph, 40}, {"text", &Text, 28}};
    for (const auto& [width, height] : {std::pair<int, int>{2560, 1440}, {3840, 2160}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width));
            const CapturedFrame frame = Paint(width, height, c.paint);
            const CapturedFrame bounded = tarsel::ResizeToFit(frame, 1920);
            ASSERT_EQ(bounded.width, 1920);
            ASSERT_EQ(bounded.height, 1080);
            ASSERT_EQ(bounded.channels, 4);
            const CapturedFrame bgr = tarsel_test::WithoutFourthByte(frame);
            const CapturedFrame general = tarsel::ResizeFrame(bgr, 1920, 1080);
            EXPECT_GE(Psnr(bounded, general), c.leastDbFromStb);
            // Frames without the fourth byte (pictures read from files) come
            // out the same.
            const CapturedFrame boundedBgr = tarsel::ResizeToFit(bgr, 1920);
            ASSERT_EQ(boundedBgr.channels, 3);
            EXPECT_EQ(Psnr(boundedBgr, bounded), 99);
            if (width == 3840 && c.paint == &Text) {
                CapturedFrame box;
                box.width = 1920;
                box.height = 1080;
                box.channels = 3;
                box.pixels.resize(1920u * 1080u * 3u);
                stbir_resize(bgr.pixels.data(), width, height, width * 3, box.pixels.data(), 1920,
                             1080, 1920 * 3, STBIR_RGB, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP,
                             STBIR_FILTER_BOX);
                EXPECT_GE(Psnr(bounded, box), 40);
            }
        }
    }
}

TEST(ResizeToFit, AFrameThatFitsIsCopiedAsItIs) {
    CapturedFrame frame = Solid(3, 2, 3, {1, 2, 3});
    frame.pixels[4] = 99;
    const CapturedFrame out = tarsel::ResizeToFit(frame, 3);
    EXPECT_EQ(out.pixels, frame.pixels);
    EXPECT_EQ(out.channels, 3);
    EXPECT_TRUE(tarsel::ResizeToFit(CapturedFrame(), 100).pixels.empty());
}

// The pass bounds into a frame it keeps: each result is the very bytes of a
// fresh ResizeToFit, whatever the frame held before, and a frame refused
// leaves it empty.
TEST(ResizeToFit, IntoAKeptFrameAsIntoAFreshOne) {
    const struct {
        int width, height, channels, bound;
    } steps[] = {{3840, 2160, 4, 1920}, {640, 480, 3, 1920}, {2560, 1440, 4, 1920},
                 {5000, 2, 1, 100},     {8, 6, 4, 2},        {1921, 1080, 3, 1920}};
    CapturedFrame kept;
    uint8_t next = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.width << "x" << step.height << "x" << step.channels
                                        << " bound " << step.bound);
        CapturedFrame frame = Solid(step.width, step.height, step.channels,
                                    std::vector<uint8_t>(static_cast<size_t>(step.channels)));
        for (uint8_t& byte : frame.pixels) byte = next += 37;
        tarsel::ResizeToFitInto(frame.View(), step.bound, kept);
        const CapturedFrame fresh = tarsel::ResizeToFit(frame, step.bound);
        EXPECT_EQ(kept.width, fresh.width);
        EXPECT_EQ(kept.height, fresh.height);
        EXPECT_EQ(kept.channels, fresh.channels);
        EXPECT_TRUE(kept.pixels == fresh.pixels);
    }
    tarsel::ResizeToFitInto(CapturedFrame().View(), 100, kept);
    EXPECT_TRUE(kept.pixels.empty());
    EXPECT_EQ(kept.width, 0);
    EXPECT_FALSE(kept.IsUsable());
}

// The stored frame is bounded and encoded by strips, the bounded frame never
// whole: the text is the very one of bounding the whole frame and encoding
// it, for frames that need bounding at every aspect and odd size and for
// frames that fit, with the kept scratch reused from size to size.
TEST(EncodeBoundedJpegBase64, ByStripsAsWhole) {
    const struct {
        int width, height, channels;
    } sizes[] = {{2560, 1440, 4}, {3840, 2160, 4}, {2561, 1441, 4}, {3841, 2163, 4},
                 {1921, 1081, 4}, {1080, 2401, 4}, {4001, 301, 4},  {7681, 37, 4},
                 {1920, 1080, 4}, {1919, 1079, 4}, {7, 5, 4},       {2561, 1441, 3}};
    std::mt19937 random(7);
    tarsel::CapturedFrame scratch;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message()
                     << size.width << "x" << size.height << "x" << size.channels);
        CapturedFrame frame = Solid(size.width, size.height, size.channels,
                                    std::vector<uint8_t>(static_cast<size_t>(size.channels)));
        for (uint8_t& byte : frame.pixels) byte = static_cast<uint8_t>(random());
        const std::string whole = tarsel::EncodeJpegBase64(tarsel::ResizeToFit(frame, 1920));
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(tarsel::EncodeBoundedJpegBase64(frame.View(), 1920, scratch) == whole);
    }
}

TEST(ResizeFrame, KeepsChannelsAndRefusesOthers) {
    for (int channels : {1, 3, 4}) {
        std::vector<uint8_t> pixel(static_cast<size_t>(channels), 200);
        const CapturedFrame out = tarsel::ResizeFrame(Solid(40, 30, channels, pixel), 10, 7);
        EXPECT_EQ(out.width, 10);
        EXPECT_EQ(out.height, 7);
        EXPECT_EQ(out.channels, channels);
        ASSERT_EQ(out.pixels.size(), 70u * channels);
        EXPECT_EQ(out.pixels[0], 200) << channels;
        EXPECT_EQ(out.pixels.back(), 200) << channels;
    }
    // clang-format off
    const CapturedFrame invalid[] = {
        Solid(4, 4, 2, {1, 2}), CapturedFrame(), Solid(0, 4, 3, {1, 2, 3}),
    };
    // clang-format on
    for (const CapturedFrame& frame : invalid) {
        const CapturedFrame out = tarsel::ResizeFrame(frame, 2, 2);
        EXPECT_TRUE(out.pixels.empty());
        EXPECT_EQ(out.width, 0);
        EXPECT_EQ(out.channels, 0);
    }
    EXPECT_TRUE(tarsel::ResizeFrame(Solid(4, 4, 3, {1, 2, 3}), 0, 2).pixels.empty());
    EXPECT_TRUE(tarsel::ResizeFrame(Solid(4, 4, 3, {1, 2, 3}), 2, -1).pixels.empty());
}

TEST(ConvertBgrToRgb, SwapsOnlyThreeChannelFrames) {
    CapturedFrame bgr = Solid(2, 1, 3, {1, 2, 3});
    tarsel::ConvertBgrToRgb(bgr);
    EXPECT_EQ(bgr.pixels, (std::vector<uint8_t>{3, 2, 1, 3, 2, 1}));
    CapturedFrame bgra = Solid(1, 1, 4, {1, 2, 3, 4});
    tarsel::ConvertBgrToRgb(bgra);
    EXPECT_EQ(bgra.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Base64Encode, PaddingOfShortInputs) {
    const uint8_t bytes[] = {'M', 'a', 'n'};
    EXPECT_EQ(tarsel::Base64Encode(bytes, 0), "");
    EXPECT_EQ(tarsel::Base64Encode(bytes, 1), "TQ==");
    EXPECT_EQ(tarsel::Base64Encode(bytes, 2), "TWE=");
    EXPECT_EQ(tarsel::Base64Encode(bytes, 3), "TWFu");
    const uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(tarsel::Base64Encode(high, 3), "+/+/");
}

TEST(Base64Encode, LongRandomBufferRoundTrips) {
    std::mt19937 random(1234);
    for (size_t size : {size_t{500000}, size_t{500001}, size_t{500002}}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const std::string text = tarsel::Base64Encode(bytes.data(), bytes.size());
        EXPECT_EQ(text.size(), 4 * ((size + 2) / 3));
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(tarsel_test::Base64Decode(text), bytes);
    }
}

// A picture with four coloured quadrants in blue, green, red byte order.
CapturedFrame Quadrants(int width, int height) {
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    frame.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const uint32_t rgb =
                !bottom ? (right ? 0xFF0000 : 0x00FF00) : (right ? 0x0000FF : 0xFFFFFF);
            uint8_t* p = &frame.pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = rgb >> 16;
        }
    }
    return frame;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > 12) return false;
    }
    return true;
}

void ExpectQuadrants(const tarsel_test::DecodedJpeg& image, int width, int height) {
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_TRUE(Near(image.At(width / 4, height / 4), 0x00FF00))
        << std::hex << image.At(width / 4, height / 4);
    EXPECT_TRUE(Near(image.At(3 * width / 4, height / 4), 0xFF0000));
    EXPECT_TRUE(Near(image.At(3 * width / 4, 3 * height / 4), 0x0000FF));
    EXPECT_TRUE(Near(image.At(width / 4, 3 * height / 4), 0xFFFFFF));
}

struct Encoder {
    const char* name;
    std::vector<uint8_t> (*encode)(const uint8_t*, int32_t, int32_t, PixelOrder, int32_t);
};

// clang-format off
const Encoder kEncoders[] = {
    {"stb", &tarsel::EncodeJpegStb},
#if defined(TARSEL_HAVE_LIBJPEG)
    {"libjpeg-turbo", &tarsel::EncodeJpegTurbo},
#endif
};
// clang-format on

class JpegEnvironment : public ::testing::Test {
protected:
    // TurboJPEG's environment switches must not change what we write.
    void SetUp() override {
        for (const char* name : {"TJ_ARITHMETIC", "TJ_PROGRESSIVE", "TJ_OPTIMIZE", "TJ_RESTART"}) {
            setenv(name, "1", 1);
        }
    }
    void TearDown() override {
        for (const char* name : {"TJ_ARITHMETIC", "TJ_PROGRESSIVE", "TJ_OPTIMIZE", "TJ_RESTART"}) {
            unsetenv(name);
        }
    }
};

TEST_F(JpegEnvironment, EveryEncoderWritesTheSameKindOfJpeg) {
    const CapturedFrame bgr = Quadrants(64, 48);
    CapturedFrame rgb = bgr;
    tarsel::ConvertBgrToRgb(rgb);
    for (const Encoder& encoder : kEncoders) {
        SCOPED_TRACE(encoder.name);
        const auto fromRgb = encoder.encode(rgb.pixels.data(), 64, 48, PixelOrder::RGB, 90);
        // Every byte order gives the same file; a fourth byte is ignored.
        EXPECT_EQ(encoder.encode(bgr.pixels.data(), 64, 48, PixelOrder::BGR, 90), fromRgb);
        EXPECT_EQ(encoder.encode(tarsel_test::WithFourthByte(bgr, 7).pixels.data(), 64, 48,
                                 PixelOrder::BGRX, 90),
                  fromRgb);
        const auto fromBgr = encoder.encode(bgr.pixels.data(), 64, 48, PixelOrder::BGR, 90);
        EXPECT_EQ(fromRgb, fromBgr);
        ExpectQuadrants(tarsel_test::DecodeJpeg(fromRgb), 64, 48);
        const tarsel_test::JpegLayout at90 = tarsel_test::ReadJpegLayout(fromRgb);
        EXPECT_TRUE(at90.baseline);
        EXPECT_FALSE(at90.progressive);
        EXPECT_FALSE(at90.arithmetic);
        EXPECT_EQ(at90.lumaSampling, 0x22);
        EXPECT_EQ(at90.firstLumaQuant, 3);  // 16 scaled for quality 90
        const auto at91 = encoder.encode(rgb.pixels.data(), 64, 48, PixelOrder::RGB, 91);
        EXPECT_EQ(tarsel_test::ReadJpegLayout(at91).lumaSampling, 0x11);
    }
}

TEST_F(JpegEnvironment, EncodeJpegBase64LeavesTheFrameAndDecodesToItsColours) {
    const CapturedFrame bgr = Quadrants(33, 17);
    const CapturedFrame before = bgr;
    const std::string text = tarsel::EncodeJpegBase64(bgr);
    EXPECT_EQ(bgr.pixels, before.pixels);
    ExpectQuadrants(tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(text)), 33, 17);

    CapturedFrame rgb = bgr;
    tarsel::ConvertBgrToRgb(rgb);
    EXPECT_EQ(tarsel_test::Base64Decode(text), tarsel::EncodeJpeg(rgb, 90));
    // A captured frame's fourth byte changes nothing.
    EXPECT_EQ(tarsel::EncodeJpegBase64(tarsel_test::WithFourthByte(bgr, 200)), text);
}

#if defined(TARSEL_HAVE_LIBJPEG)
// A picture libjpeg refuses (wider than a JPEG can be) ends its compression
// through our error handler, not the library's exit(): an empty result, and
// the encoder works on.
TEST(EncodeJpeg, LibjpegsRefusalIsAnEmptyResult) {
    const std::vector<uint8_t> wide(65501u * 4u, 0x80);
    EXPECT_TRUE(tarsel::EncodeJpegTurbo(wide.data(), 65501, 1, PixelOrder::BGRX, 90).empty());
    const CapturedFrame bgr = Quadrants(64, 48);
    ExpectQuadrants(tarsel_test::DecodeJpeg(
                        tarsel::EncodeJpegTurbo(bgr.pixels.data(), 64, 48, PixelOrder::BGR, 90)),
                    64, 48);
}
#endif

TEST(EncodeJpeg, InvalidFramesGiveEmptyResults) {
    EXPECT_EQ(tarsel::EncodeJpegBase64(CapturedFrame()), "");
    EXPECT_EQ(tarsel::EncodeJpegBase64(Solid(4, 4, 2, {1, 2})), "");
    CapturedFrame shortBgrx = Solid(4, 4, 4, {1, 2, 3, 4});
    shortBgrx.pixels.resize(63);
    EXPECT_EQ(tarsel::EncodeJpegBase64(shortBgrx), "");
    EXPECT_TRUE(tarsel::EncodeJpeg(Solid(4, 4, 1, {1}), 90).empty());
    CapturedFrame noHeight = Solid(4, 4, 3, {1, 2, 3});
    noHeight.height = 0;
    EXPECT_TRUE(tarsel::EncodeJpeg(noHeight, 90).empty());
    CapturedFrame truncated = Solid(4, 4, 3, {1, 2, 3});
    truncated.pixels.resize(10);
    EXPECT_TRUE(tarsel::EncodeJpeg(truncated, 90).empty());
}

}  // namespace
