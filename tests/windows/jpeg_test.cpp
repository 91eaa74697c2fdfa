// The DLL's JPEG encoder as MinGW builds it: libjpeg-turbo, whose refusals
// end through our error handler (a longjmp across its frames) without taking
// the process down.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/frame_ops.h"
#include "image/jpeg_encoders.h"

namespace {

using tarsel::PixelOrder;

std::vector<uint8_t> Gradient(int width, int height) {
    std::vector<uint8_t> bgrx(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &bgrx[(static_cast<size_t>(y) * width + x) * 4u];
            pixel[0] = static_cast<uint8_t>(x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height);
            pixel[2] = 0x40;
            pixel[3] = 0xEE;  // ignored
        }
    }
    return bgrx;
}

TEST(Jpeg, TheDllEncodesWithLibjpegTurbo) {
    const std::vector<uint8_t> bgrx = Gradient(160, 90);
    const std::vector<uint8_t> jpeg =
        tarsel::EncodeJpegPixels(bgrx.data(), 160, 90, PixelOrder::BGRX, 90);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg, tarsel::EncodeJpegTurbo(bgrx.data(), 160, 90, PixelOrder::BGRX, 90));
    EXPECT_NE(jpeg, tarsel::EncodeJpegStb(bgrx.data(), 160, 90, PixelOrder::BGRX, 90));
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST(Jpeg, LibjpegsRefusalIsAnEmptyResult) {
    const std::vector<uint8_t> wide(65501u * 4u, 0x80);
    EXPECT_TRUE(tarsel::EncodeJpegTurbo(wide.data(), 65501, 1, PixelOrder::BGRX, 90).empty());
    const std::vector<uint8_t> bgrx = Gradient(32, 32);
    EXPECT_FALSE(tarsel::EncodeJpegTurbo(bgrx.data(), 32, 32, PixelOrder::BGRX, 90).empty());
}

// The pass's bound and encode by strips (the DLL's own libyuv and
// libjpeg-turbo builds): the very text of bounding the frame whole first.
TEST(Jpeg, BoundedByStripsAsWhole) {
    const int sizes[][2] = {{3840, 2160}, {2561, 1441}, {1080, 2401}};
    tarsel::CapturedFrame scratch;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        tarsel::CapturedFrame frame;
        frame.width = size[0];
        frame.height = size[1];
        frame.channels = 4;
        frame.pixels = Gradient(size[0], size[1]);
        const std::string whole = tarsel::EncodeJpegBase64(tarsel::ResizeToFit(frame, 1920));
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(tarsel::EncodeBoundedJpegBase64(frame.View(), 1920, scratch) == whole);
    }
}

}  // namespace
