// Row conversions between pixel layouts: what the capture backends read to
// the frame's own, and the frame's to three channels.
#ifndef TARSEL_IMAGE_PIXEL_ROWS_H
#define TARSEL_IMAGE_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>

namespace tarsel {

// count pixels of blue, green, red, reserved to blue, green, red. The ranges
// must not overlap.
void ConvertBgrxToBgr(const uint8_t* bgrx, uint8_t* bgr, size_t count);

// TrueColor pixels packed little-endian in 2 or 4 bytes, each colour a
// contiguous bit mask of 1 to 16 bits: 8-8-8, 5-6-5, 5-5-5 and 10-10-10 alike.
struct PackedPixelLayout {
    int bytesPerPixel = 4;
    uint32_t redMask = 0xFF0000;
    uint32_t greenMask = 0x00FF00;
    uint32_t blueMask = 0x0000FF;

    // The layout can be read by ConvertPackedToBgrx.
    bool IsReadable() const;
    // Blue, green, red, reserved bytes already: the rows are copied as they are.
    bool IsBgrx() const;
};

// count pixels of the layout to blue, green, red, reserved, each colour
// scaled to 8 bits (full intensity stays 255); the reserved byte is the
// server's own for a BGRX layout, 255 otherwise. false, and nothing written,
// for a layout that is not readable. The ranges must not overlap.
bool ConvertPackedToBgrx(const uint8_t* packed, uint8_t* bgrx, size_t count,
                         const PackedPixelLayout& layout);

}  // namespace tarsel

#endif  // TARSEL_IMAGE_PIXEL_ROWS_H
