#include "image/frame_ops.h"

#include "image/jpeg_encoders.h"
#include "image/pixel_rows.h"

#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>
#include <stb_image_resize2.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tarsel {

namespace {

bool HasPicture(const FrameView& frame) {
    return frame.pixels != nullptr && frame.bytes > 0 && frame.width > 0 && frame.height > 0;
}

bool HasPicture(const CapturedFrame& frame) {
    return HasPicture(frame.View());
}

uint64_t ByteCount(int32_t width, int32_t height, int32_t channels) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
           static_cast<uint64_t>(channels);
}

// Frames whose pixel array is shorter than their numbers say are refused
// rather than read past their end.
bool IsComplete(const FrameView& frame) {
    return frame.channels > 0 &&
           frame.bytes >= ByteCount(frame.width, frame.height, frame.channels);
}

bool IsComplete(const CapturedFrame& frame) {
    return IsComplete(frame.View());
}

int32_t LongerSide(const FrameView& frame) {
    return frame.width > frame.height ? frame.width : frame.height;
}

// libyuv's SIMD downscale, on the frame's own byte order: a box filter, which
// averages every source pixel once however far the frame shrinks (below a
// halving libyuv filters bilinearly, its taps weighing 127/128 in all, so a
// colour may come out up to 2 levels darker: under a JPEG's own error). 3 and
// 4 channels only (libyuv's 1-channel box filter overflows at large ratios);
// false for what libyuv refuses (sides beyond 32768): the general filter
// takes those.
bool LibyuvTakes(const FrameView& frame, int32_t width, int32_t height) {
    if (frame.width > INT_MAX / 4 || width > INT_MAX / 4) return false;
    // libyuv's quarter-width box step asserts a height step that is a multiple
    // of 4 too (and aborts where asserts are on): a width step of exactly 4
    // with a height step of 2, 6, 10... comes from tiny frames bounded to a
    // side or two. Those are left to the general filter.
    const bool quarterWidth = frame.width == 4 * width;
    const bool evenHeightStep = frame.height % height == 0 && (frame.height / height) % 2 == 0;
    return !(quarterWidth && evenHeightStep && (frame.height / height) % 4 != 0);
}

bool ScaleWithLibyuv(const FrameView& frame, CapturedFrame& out) {
    if (!LibyuvTakes(frame, out.width, out.height)) return false;
    const int srcStride = frame.width * frame.channels;
    const int dstStride = out.width * frame.channels;
    const uint8_t* src = frame.pixels;
    uint8_t* dst = out.pixels.data();
    switch (frame.channels) {
        case 4:
            return libyuv::ARGBScale(src, srcStride, frame.width, frame.height, dst, dstStride,
                                     out.width, out.height, libyuv::kFilterBox) == 0;
        case 3:
            return libyuv::RGBScale(src, srcStride, frame.width, frame.height, dst, dstStride,
                                    out.width, out.height, libyuv::kFilterBox) == 0;
        default: return false;
    }
}

// The JPEG byte order of a 3-channel (blue, green, red) or 4-channel (blue,
// green, red, reserved) frame; false for anything the encoder cannot take.
bool EncodableOrder(const FrameView& frame, PixelOrder& order) {
    if (!HasPicture(frame) || !IsComplete(frame)) return false;
    if (frame.channels == 3) {
        order = PixelOrder::BGR;
        return true;
    }
    if (frame.channels == 4) {
        order = PixelOrder::BGRX;
        return true;
    }
    return false;
}

}  // namespace

void BoundedSize(const FrameView& frame, int32_t maxSize, int32_t& width, int32_t& height) {
    const double scale = static_cast<double>(maxSize) / static_cast<double>(LongerSide(frame));
    width = static_cast<int32_t>(static_cast<double>(frame.width) * scale);
    height = static_cast<int32_t>(static_cast<double>(frame.height) * scale);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
}

namespace {

#if defined(TARSEL_HAVE_LIBJPEG) && !defined(TARSEL_JPEG_STB)
// The bounded frame a strip at a time, as the encoder takes its rows: libyuv
// scales a band of the destination's rows to the very values the whole scale
// gives them (its clip), so the bounded frame never exists whole and the
// source is read once, with no second pass over 8 MB of bounded pixels.
struct BoundedStrips {
    FrameView frame;
    int32_t width;
    int32_t height;
    uint8_t* strip;
};

const uint8_t* FillBoundedStrip(void* context, int32_t first, int32_t count) {
    const auto* s = static_cast<const BoundedStrips*>(context);
    const int stride = s->width * 4;
    // The clip's rows land at destination + first * stride: the destination
    // named is that far above the strip, never written above it.
    uint8_t* destination =
        reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(s->strip) -
                                   static_cast<uintptr_t>(first) * static_cast<uintptr_t>(stride));
    const int result = libyuv::ARGBScaleClip(
        s->frame.pixels, s->frame.width * 4, s->frame.width, s->frame.height, destination, stride,
        s->width, s->height, 0, first, s->width, count, libyuv::kFilterBox);
    return result == 0 ? s->strip : nullptr;
}

// EncodeJpegBase64 of the frame bounded to maxSize, by strips into scratch;
// false when the frame is not one the strips take (the caller bounds it
// whole), with the text left empty.
bool EncodeBoundedByStrips(const FrameView& frame, int32_t maxSize, CapturedFrame& scratch,
                           std::string& base64) {
    if (frame.channels != 4 || !HasPicture(frame) || !IsComplete(frame)) return false;
    BoundedStrips strips{frame, 0, 0, nullptr};
    BoundedSize(frame, maxSize, strips.width, strips.height);
    if (!LibyuvTakes(frame, strips.width, strips.height) || strips.width > 32768) return false;
    const size_t stride = static_cast<size_t>(strips.width) * 4u;
    scratch.pixels.resize(stride * JpegRowSource::kRowsPerStrip);
    scratch.width = strips.width;
    scratch.height = JpegRowSource::kRowsPerStrip;
    scratch.channels = 4;
    strips.strip = scratch.pixels.data();
    const JpegRowSource rows{&FillBoundedStrip, &strips, stride};
    const std::vector<uint8_t> jpeg =
        EncodeJpegTurboRows(rows, strips.width, strips.height, PixelOrder::BGRX, 90);
    if (!jpeg.empty()) base64 = Base64Encode(jpeg.data(), jpeg.size());
    return true;
}
#endif

}  // namespace

bool FitsWithin(const CapturedFrame& frame, int32_t maxSize) {
    return FitsWithin(frame.View(), maxSize);
}

bool FitsWithin(const FrameView& frame, int32_t maxSize) {
    return LongerSide(frame) <= maxSize;
}

CapturedFrame ResizeToFit(const CapturedFrame& frame, int32_t maxSize) {
    if (HasPicture(frame) && FitsWithin(frame, maxSize)) return frame;
    return ResizeToFit(frame.View(), maxSize);
}

CapturedFrame ResizeToFit(const FrameView& frame, int32_t maxSize) {
    CapturedFrame out;
    ResizeToFitInto(frame, maxSize, out);
    return out;
}

void ResizeToFitInto(const FrameView& frame, int32_t maxSize, CapturedFrame& out) {
    // The pixels keep their size until the new one is known (resizing from
    // empty would clear every byte first); refused, the frame is emptied and
    // its buffer kept for the next call.
    out.width = 0;
    out.height = 0;
    out.channels = 0;
    if (!HasPicture(frame)) {
        out.pixels.clear();
        return;
    }
    const int32_t longer = LongerSide(frame);
    if (longer <= maxSize) {
        out.pixels.assign(frame.pixels, frame.pixels + frame.bytes);
        out.width = frame.width;
        out.height = frame.height;
        out.channels = frame.channels;
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    BoundedSize(frame, maxSize, width, height);
    if (!IsComplete(frame)) {
        out.pixels.clear();
        return;
    }
    if (frame.channels == 3 || frame.channels == 4) {
        out.pixels.resize(ByteCount(width, height, frame.channels));
        out.width = width;
        out.height = height;
        out.channels = frame.channels;
        if (ScaleWithLibyuv(frame, out)) return;
    }
    // Beyond what libyuv takes: the general filter, slower but unbounded.
    ResizePixelsInto(frame.pixels, frame.width, frame.height,
                     static_cast<size_t>(frame.width) * static_cast<size_t>(frame.channels),
                     frame.channels, width, height, out);
}

CapturedFrame ResizeFrame(const CapturedFrame& frame, int32_t targetWidth, int32_t targetHeight) {
    if (!HasPicture(frame) || !IsComplete(frame)) return CapturedFrame();
    return ResizePixels(frame.pixels.data(), frame.width, frame.height,
                        static_cast<size_t>(frame.width) * static_cast<size_t>(frame.channels),
                        frame.channels, targetWidth, targetHeight);
}

CapturedFrame ResizePixels(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                           int32_t channels, int32_t targetWidth, int32_t targetHeight) {
    CapturedFrame out;
    ResizePixelsInto(pixels, width, height, stride, channels, targetWidth, targetHeight, out);
    return out;
}

namespace {

// Sizes out for a resize of targetWidth x targetHeight x channels; false, and
// out emptied, for arguments a resize refuses.
bool PrepareResizeOutput(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                         int32_t targetWidth, int32_t targetHeight, CapturedFrame& out) {
    out.width = 0;
    out.height = 0;
    out.channels = 0;
    if (pixels == nullptr || width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0 ||
        channels == 0) {
        out.pixels.clear();
        return false;
    }
    const uint64_t size = ByteCount(targetWidth, targetHeight, channels);
    // A failed resize leaves the output black, which callers accept: so the
    // buffer is cleared first, but only when it is reused (a new one is).
    if (out.pixels.size() == size) {
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0});
    } else {
        out.pixels.assign(size, 0);
    }
    out.width = targetWidth;
    out.height = targetHeight;
    out.channels = channels;
    return true;
}

}  // namespace

void ResizePixelsInto(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                      int32_t channels, int32_t targetWidth, int32_t targetHeight,
                      CapturedFrame& out) {
    stbir_pixel_layout layout = STBIR_RGB;
    switch (channels) {
        case 1: layout = STBIR_1CHANNEL; break;
        case 3: layout = STBIR_RGB; break;
        case 4: layout = STBIR_RGBA; break;
        default: channels = 0; break;
    }
    if (!PrepareResizeOutput(pixels, width, height, channels, targetWidth, targetHeight, out)) {
        return;
    }
    stbir_resize_uint8_linear(pixels, width, height, static_cast<int>(stride), out.pixels.data(),
                              targetWidth, targetHeight, targetWidth * channels, layout);
}

namespace {

// The rows stb asks for, as blue, green, red. It asks for each row once per
// output row whose filter reaches it (four times or more when shrinking a
// 1080p square to 256), so each row is converted once into a small cache of
// the latest rows and handed out from there.
class BgrxRows {
public:
    BgrxRows(const uint8_t* origin, size_t stride, int32_t width)
        : m_origin(origin),
          m_stride(stride),
          m_width(width),
          m_cache(static_cast<size_t>(kRows) * static_cast<size_t>(width) * 3u),
          m_rowInSlot(kRows, -1) {}

    const uint8_t* Row(void* scratch, int count, int x, int y) {
        if (x < 0 || count < 0 || x + count > m_width) {
            ConvertBgrxToBgr(At(x, y), static_cast<uint8_t*>(scratch), static_cast<size_t>(count));
            return static_cast<const uint8_t*>(scratch);
        }
        const size_t slot = static_cast<size_t>(y) % kRows;
        uint8_t* row = m_cache.data() + slot * static_cast<size_t>(m_width) * 3u;
        if (m_rowInSlot[slot] != y) {
            ConvertBgrxToBgr(At(0, y), row, static_cast<size_t>(m_width));
            m_rowInSlot[slot] = y;
        }
        return row + static_cast<size_t>(x) * 3u;
    }

private:
    // More rows than the filter spans when shrinking a square of up to about
    // 4000 rows to 256 (34 at 4K); beyond, a row may be converted again.
    static constexpr int kRows = 64;

    const uint8_t* At(int x, int y) const {
        return m_origin + static_cast<size_t>(y) * m_stride + static_cast<size_t>(x) * 4u;
    }

    const uint8_t* m_origin;
    size_t m_stride;
    int32_t m_width;
    std::vector<uint8_t> m_cache;
    std::vector<int> m_rowInSlot;
};

const void* BgrRowOfBgrx(void* scratch, const void*, int count, int x, int y, void* context) {
    return static_cast<BgrxRows*>(context)->Row(scratch, count, x, y);
}

}  // namespace

void ResizeBgrxToBgrInto(const uint8_t* bgrx, int32_t width, int32_t height, size_t stride,
                         int32_t targetWidth, int32_t targetHeight, CapturedFrame& out) {
    if (!PrepareResizeOutput(bgrx, width, height, 3, targetWidth, targetHeight, out)) return;
    BgrxRows rows(bgrx, stride, width);
    STBIR_RESIZE resize;
    // The same call as ResizePixelsInto's, with the rows read through the
    // callback: input_pixels is never read, only passed to it.
    stbir_resize_init(&resize, bgrx, width, height, static_cast<int>(stride), out.pixels.data(),
                      targetWidth, targetHeight, targetWidth * 3, STBIR_RGB, STBIR_TYPE_UINT8);
    stbir_set_pixel_callbacks(&resize, &BgrRowOfBgrx, nullptr);
    stbir_set_user_data(&resize, &rows);
    stbir_resize_extended(&resize);
}

void ConvertBgrToRgb(CapturedFrame& frame) {
    if (!HasPicture(frame) || frame.channels != 3 || !IsComplete(frame)) return;
    uint8_t* p = frame.pixels.data();
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    for (size_t i = 0; i < count; ++i, p += 3) {
        const uint8_t first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}

std::string EncodeJpegBase64(const CapturedFrame& frame) {
    return EncodeJpegBase64(frame.View());
}

std::string EncodeJpegBase64(const FrameView& frame) {
    PixelOrder order = PixelOrder::BGR;
    if (!EncodableOrder(frame, order)) return std::string();
    // The encoder reads the frame's byte order as it is: no converted copy.
    const std::vector<uint8_t> jpeg =
        EncodeJpegPixels(frame.pixels, frame.width, frame.height, order, 90);
    if (jpeg.empty()) return std::string();
    return Base64Encode(jpeg.data(), jpeg.size());
}

std::string EncodeBoundedJpegBase64(const CapturedFrame& frame, int32_t maxSize) {
    return EncodeBoundedJpegBase64(frame.View(), maxSize);
}

std::string EncodeBoundedJpegBase64(const FrameView& frame, int32_t maxSize) {
    CapturedFrame scratch;
    return EncodeBoundedJpegBase64(frame, maxSize, scratch);
}

std::string EncodeBoundedJpegBase64(const FrameView& frame, int32_t maxSize,
                                    CapturedFrame& scratch) {
    if (HasPicture(frame) && FitsWithin(frame, maxSize)) return EncodeJpegBase64(frame);
#if defined(TARSEL_HAVE_LIBJPEG) && !defined(TARSEL_JPEG_STB)
    std::string base64;
    if (EncodeBoundedByStrips(frame, maxSize, scratch, base64)) return base64;
#endif
    ResizeToFitInto(frame, maxSize, scratch);
    return EncodeJpegBase64(scratch);
}

std::vector<uint8_t> EncodeJpeg(const CapturedFrame& frame, int32_t quality) {
    if (!HasPicture(frame) || frame.channels != 3 || !IsComplete(frame)) {
        return std::vector<uint8_t>();
    }
    return EncodeJpegPixels(frame.pixels.data(), frame.width, frame.height, PixelOrder::RGB,
                            quality);
}

std::vector<uint8_t> EncodeJpegPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                      PixelOrder order, int32_t quality) {
#if defined(TARSEL_HAVE_LIBJPEG) && !defined(TARSEL_JPEG_STB)
    return EncodeJpegTurbo(pixels, width, height, order, quality);
#else
    return EncodeJpegStb(pixels, width, height, order, quality);
#endif
}

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: two lookups for three bytes
// instead of four.
struct Base64Pairs {
    char pairs[4096][2];
    constexpr Base64Pairs() : pairs() {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = kBase64Alphabet[v >> 6];
            pairs[v][1] = kBase64Alphabet[v & 63];
        }
    }
};
constexpr Base64Pairs kBase64Pairs;

}  // namespace

std::string Base64Encode(const uint8_t* bytes, size_t count) {
    std::string out;
    if (count == 0 || bytes == nullptr) return out;
    out.resize(4 * ((count + 2) / 3));
    char* o = &out[0];
    size_t i = 0;
    for (; i + 3 <= count; i += 3, o += 4) {
        const uint32_t v =
            (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        std::memcpy(o, kBase64Pairs.pairs[v >> 12], 2);
        std::memcpy(o + 2, kBase64Pairs.pairs[v & 0xFFF], 2);
    }
    const size_t rest = count - i;
    if (rest > 0) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

}  // namespace tarsel
