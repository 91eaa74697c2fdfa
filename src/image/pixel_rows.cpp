#include "image/pixel_rows.h"

#include <array>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TARSEL_SSSE3_ROWS 1
#endif

namespace tarsel {

namespace {

uint32_t Load(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void Store(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

// Four pixels as three words: seven loads and stores instead of twelve byte
// moves. The shifts assume little-endian words; elsewhere bytes are moved.
void ConvertPortable(const uint8_t* bgrx, uint8_t* bgr, size_t count) {
    size_t i = 0;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 4 <= count; i += 4, bgrx += 16, bgr += 12) {
        const uint32_t a = Load(bgrx);
        const uint32_t b = Load(bgrx + 4);
        const uint32_t c = Load(bgrx + 8);
        const uint32_t d = Load(bgrx + 12);
        Store(bgr, (a & 0x00FFFFFFu) | (b << 24));
        Store(bgr + 4, ((b >> 8) & 0x0000FFFFu) | (c << 16));
        Store(bgr + 8, ((c >> 16) & 0x000000FFu) | (d << 8));
    }
#endif
    for (; i < count; ++i, bgrx += 4, bgr += 3) {
        bgr[0] = bgrx[0];
        bgr[1] = bgrx[1];
        bgr[2] = bgrx[2];
    }
}

#if defined(TARSEL_SSSE3_ROWS)
// One byte shuffle per four pixels. Each 16-byte store writes 4 bytes past
// its 12, which the next store overwrites, so the loop stops while two blocks
// of room are left and the portable code finishes.
__attribute__((target("ssse3"))) void ConvertSsse3(const uint8_t* bgrx, uint8_t* bgr,
                                                   size_t count) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 8 <= count; i += 4, bgrx += 16, bgr += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), _mm_shuffle_epi8(pixels, order));
    }
    ConvertPortable(bgrx, bgr, count - i);
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// One colour of a packed layout: where its bits are and what each value of
// up to 8 bits becomes (wider colours keep their top 8 bits).
class Channel {
public:
    explicit Channel(uint32_t mask) {
        if (mask == 0) return;
        while ((mask & 1u) == 0) {
            mask >>= 1;
            ++m_shift;
        }
        while ((mask & 1u) != 0) {
            mask >>= 1;
            ++m_bits;
        }
        m_contiguous = mask == 0;
        if (m_bits <= 8) {
            const uint32_t top = (1u << m_bits) - 1u;
            for (uint32_t v = 0; v <= top; ++v)
                m_scale[v] = static_cast<uint8_t>((v * 255u + top / 2u) / top);
        }
    }

    bool Valid() const { return m_bits >= 1 && m_bits <= 16 && m_contiguous; }

    uint8_t Of(uint32_t pixel) const {
        const uint32_t value = (pixel >> m_shift) & ((1u << m_bits) - 1u);
        return m_bits <= 8 ? m_scale[value] : static_cast<uint8_t>(value >> (m_bits - 8));
    }

private:
    int m_shift = 0;
    int m_bits = 0;
    bool m_contiguous = false;
    std::array<uint8_t, 256> m_scale{};
};

}  // namespace

bool PackedPixelLayout::IsReadable() const {
    if (bytesPerPixel != 2 && bytesPerPixel != 4) return false;
    const uint64_t limit = bytesPerPixel == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (redMask > limit || greenMask > limit || blueMask > limit) return false;
    if ((redMask & greenMask) != 0 || (redMask & blueMask) != 0 || (greenMask & blueMask) != 0)
        return false;
    return Channel(redMask).Valid() && Channel(greenMask).Valid() && Channel(blueMask).Valid();
}

bool PackedPixelLayout::IsBgrx() const {
    return bytesPerPixel == 4 && redMask == 0xFF0000u && greenMask == 0x00FF00u &&
           blueMask == 0x0000FFu;
}

bool ConvertPackedToBgrx(const uint8_t* packed, uint8_t* bgrx, size_t count,
                         const PackedPixelLayout& layout) {
    if (!layout.IsReadable()) return false;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (layout.IsBgrx()) {
        std::memcpy(bgrx, packed, count * 4u);
        return true;
    }
#endif
    const Channel red(layout.redMask);
    const Channel green(layout.greenMask);
    const Channel blue(layout.blueMask);
    for (size_t i = 0; i < count; ++i, bgrx += 4) {
        uint32_t pixel;
        if (layout.bytesPerPixel == 2) {
            pixel = uint32_t{packed[0]} | uint32_t{packed[1]} << 8;
            packed += 2;
        } else {
            pixel = uint32_t{packed[0]} | uint32_t{packed[1]} << 8 | uint32_t{packed[2]} << 16 |
                    uint32_t{packed[3]} << 24;
            packed += 4;
        }
        bgrx[0] = blue.Of(pixel);
        bgrx[1] = green.Of(pixel);
        bgrx[2] = red.Of(pixel);
        bgrx[3] = 255;
    }
    return true;
}

void ConvertBgrxToBgr(const uint8_t* bgrx, uint8_t* bgr, size_t count) {
#if defined(TARSEL_SSSE3_ROWS)
    if (HasSsse3()) return ConvertSsse3(bgrx, bgr, count);
#endif
    ConvertPortable(bgrx, bgr, count);
}

}  // namespace tarsel
