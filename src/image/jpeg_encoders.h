// The JPEG encoders behind EncodeJpeg. libjpeg-turbo where it is available
// (several times faster, and it reads blue, green, red input directly);
// stb_image_write everywhere. Both give baseline JPEGs with the same settings.
#ifndef TARSEL_IMAGE_JPEG_ENCODERS_H
#define TARSEL_IMAGE_JPEG_ENCODERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsel {

// BGRX: four bytes a pixel, the fourth ignored.
enum class PixelOrder { RGB, BGR, BGRX };

// Pixels of the order, rows top to bottom without padding. Empty on failure.
std::vector<uint8_t> EncodeJpegStb(const uint8_t* pixels, int32_t width, int32_t height,
                                   PixelOrder order, int32_t quality);
#if defined(TARSEL_HAVE_LIBJPEG)
std::vector<uint8_t> EncodeJpegTurbo(const uint8_t* pixels, int32_t width, int32_t height,
                                     PixelOrder order, int32_t quality);

// Rows made as the encoder takes them, so that the whole picture never has
// to exist at once: fill writes rows first .. first + count - 1 (count at
// most kRowsPerStrip) and returns the first's address, rows stride bytes
// apart; null when it cannot, which fails the encoding.
struct JpegRowSource {
    static constexpr int32_t kRowsPerStrip = 16;  // a 2x2-subsampled MCU row
    const uint8_t* (*fill)(void* context, int32_t first, int32_t count);
    void* context;
    size_t stride;
};
// The same bytes as EncodeJpegTurbo of the picture the rows make up.
std::vector<uint8_t> EncodeJpegTurboRows(const JpegRowSource& rows, int32_t width, int32_t height,
                                         PixelOrder order, int32_t quality);
#endif

// The encoder this build uses.
std::vector<uint8_t> EncodeJpegPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                      PixelOrder order, int32_t quality);

}  // namespace tarsel

#endif  // TARSEL_IMAGE_JPEG_ENCODERS_H
