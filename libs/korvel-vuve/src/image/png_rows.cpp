// The common raster tile's rows at the speed of the inflater: an 8-bit RGB or RGBA picture, not
// interlaced, whose image data is one plainly sound zlib stream over consecutive IDAT chunks.
// The stream is inflated in one call into a buffer of exactly the filtered frame's size, then the
// rows are unfiltered with vector code. Anything this path is not sure of (a CRC that does not
// match, a chunk longer than libpng would take, a window smaller than 32 KiB, a stream that does
// not fill the frame exactly or fails its check, an unknown filter) sends the picture back to
// libpng's row-by-row reading, so the outcome is the one that reading gives.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/decoders.hpp"

namespace korvel_vuve::image {

namespace {

std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// The longest IDAT chunk libpng takes for a picture of this size: the filtered frame with zlib's
// and deflate's overhead (stored blocks of at most 32,566 bytes, five bytes each).
std::uint64_t longest_image_chunk(const PngHeader& header, std::uint64_t channels) {
    constexpr std::uint64_t chunk_ceiling = 0x7FFF'FFFF;
    std::uint64_t row_factor = std::uint64_t{header.width} * channels + 1;
    if (header.height > 0xFFFF'FFFFu / row_factor) return chunk_ceiling;
    std::uint64_t limit = header.height * row_factor;
    row_factor = std::min<std::uint64_t>(row_factor, 32566);
    limit += 6 + 5 * (limit / row_factor + 1);
    return std::min(limit, chunk_ceiling);
}

// What libpng's reading of the rows would allocate besides: its inflater's state and 32 KiB
// window, and two row buffers. A frame is read at once only where libpng's reading would not run
// out of room either.
std::uint64_t row_reading_bytes(std::uint64_t row_length) { return 65'536 + 2 * (row_length + 128); }

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// ---- Unfiltering -----------------------------------------------------------------------------
// `row` holds the filtered bytes of one row, `prior` the unfiltered row above (zeros above the
// first row); `out` receives the unfiltered row. Bpp is 3 or 4.

void unfilter_up(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

#if defined(__SSE2__)

// Pixels are moved four bytes at a time, whatever their size, but for a row's last pixel, which
// moves exactly its own bytes. A three-byte pixel then carries the next pixel's first byte in its
// fourth lane: every operation below works lane by lane, and that byte is written over by the
// next pixel before anyone reads it.
template <std::size_t Bytes>
__m128i load(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <std::size_t Bytes>
void store(std::uint8_t* p, __m128i v) {
    const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bits, Bytes);
}

// Calls step.template operator()<Bytes>(offset) for each pixel of the row, left to right.
template <std::size_t Bpp, class Step>
void each_pixel(std::size_t length, Step&& step) {
    std::size_t i = 0;
    for (; i + Bpp < length; i += Bpp) step.template operator()<4>(i);
    if (i < length) step.template operator()<Bpp>(i);
}

template <std::size_t Bpp>
void unfilter_sub(const std::uint8_t* row, std::uint8_t* out, std::size_t length) {
    __m128i left = _mm_setzero_si128();
    each_pixel<Bpp>(length, [&]<std::size_t Bytes>(std::size_t i) {
        left = _mm_add_epi8(left, load<Bytes>(row + i));
        store<Bytes>(out + i, left);
    });
}

template <std::size_t Bpp>
void unfilter_average(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out, std::size_t length) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    each_pixel<Bpp>(length, [&]<std::size_t Bytes>(std::size_t i) {
        const __m128i above = load<Bytes>(prior + i);
        // (left + above) / 2 rounded down: the rounded-up average less the carry of the odd sum.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
        left = _mm_add_epi8(load<Bytes>(row + i), mean);
        store<Bytes>(out + i, left);
    });
}

template <std::size_t Bpp>
void unfilter_paeth(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out, std::size_t length) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;  // left, in 16-bit lanes
    __m128i c = zero;  // above left
    each_pixel<Bpp>(length, [&]<std::size_t Bytes>(std::size_t i) {
        const __m128i b = _mm_unpacklo_epi8(load<Bytes>(prior + i), zero);
        // p = a + b - c; pa = |p - a| = |b - c|, pb = |p - b| = |a - c|, pc = |p - c| = |a + b - 2c|.
        const __m128i pa_signed = _mm_sub_epi16(b, c);
        const __m128i pb_signed = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_max_epi16(pa_signed, _mm_sub_epi16(zero, pa_signed));
        const __m128i pb = _mm_max_epi16(pb_signed, _mm_sub_epi16(zero, pb_signed));
        const __m128i pc_signed = _mm_add_epi16(pa_signed, pb_signed);
        const __m128i pc = _mm_max_epi16(pc_signed, _mm_sub_epi16(zero, pc_signed));
        // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
        const __m128i take_not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_c, c), _mm_andnot_si128(take_c, b));
        const __m128i predicted = _mm_or_si128(_mm_and_si128(take_not_a, b_or_c), _mm_andnot_si128(take_not_a, a));
        const __m128i value = _mm_add_epi8(load<Bytes>(row + i), _mm_packus_epi16(predicted, zero));
        store<Bytes>(out + i, value);
        a = _mm_unpacklo_epi8(value, zero);
        c = b;
    });
}

#else

template <std::size_t Bpp>
void unfilter_sub(const std::uint8_t* row, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] + (i >= Bpp ? out[i - Bpp] : 0));
}

template <std::size_t Bpp>
void unfilter_average(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned left = i >= Bpp ? out[i - Bpp] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
    }
}

template <std::size_t Bpp>
void unfilter_paeth(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const int a = i >= Bpp ? out[i - Bpp] : 0, b = prior[i], c = i >= Bpp ? prior[i - Bpp] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
}

#endif

template <std::size_t Bpp>
bool unfilter_rows(const std::uint8_t* filtered, std::span<std::uint8_t> raw, std::size_t row_length,
                   std::uint32_t height) {
    const std::vector<std::uint8_t> zeros(row_length, 0);
    const std::uint8_t* prior = zeros.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = filtered + std::size_t{y} * (row_length + 1);
        std::uint8_t* out = raw.data() + std::size_t{y} * row_length;
        switch (row[0]) {
        case 0: std::memcpy(out, row + 1, row_length); break;
        case 1: unfilter_sub<Bpp>(row + 1, out, row_length); break;
        case 2: unfilter_up(row + 1, prior, out, row_length); break;
        case 3: unfilter_average<Bpp>(row + 1, prior, out, row_length); break;
        case 4: unfilter_paeth<Bpp>(row + 1, prior, out, row_length); break;
        default: return false;
        }
        prior = out;
    }
    return true;
}

}  // namespace

bool read_common_frame(std::span<const std::uint8_t> bytes, std::size_t image_data, const PngHeader& header,
                       std::uint64_t working_memory, std::span<std::uint8_t> raw) {
    if (header.bit_depth != 8 || header.interlace != 0 || header.compression != 0 || header.filter != 0) return false;
    std::size_t bpp = 0;
    if (header.colour_type == colour::rgb) bpp = 3;
    if (header.colour_type == colour::rgba) bpp = 4;
    if (bpp == 0) return false;
    const std::uint64_t row_length = std::uint64_t{header.width} * bpp;
    const std::uint64_t filtered_bytes = (row_length + 1) * header.height;
    const std::uint64_t beside = row_reading_bytes(row_length);
    if (raw.size() != row_length * header.height || beside > working_memory ||
        filtered_bytes > working_memory - beside)
        return false;

    // The consecutive IDAT chunks from the first, each whole, within libpng's length and with a
    // matching CRC; walked twice when there are several, to join their data.
    const std::uint64_t longest = longest_image_chunk(header, bpp);
    std::size_t chunks = 0, end = image_data;
    std::uint64_t compressed = 0;
    while (bytes.size() - end >= 8 && std::memcmp(bytes.data() + end + 4, "IDAT", 4) == 0) {
        const std::uint32_t length = be32(bytes, end);
        if (length > longest || bytes.size() - end - 8 < std::uint64_t{length} + 4) return false;
        const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data() + end + 4, std::size_t{length} + 4));
        if (crc != be32(bytes, end + 8 + length)) return false;
        ++chunks;
        compressed += length;
        end += 12 + std::size_t{length};
    }
    if (chunks == 0 || compressed < 2) return false;

    // A stream split over several chunks is put together first; that copy is working memory too.
    std::unique_ptr<std::uint8_t[]> joined;
    std::span<const std::uint8_t> stream = bytes.subspan(image_data + 8, be32(bytes, image_data));
    if (chunks > 1) {
        if (compressed > working_memory - beside - filtered_bytes) return false;
        joined.reset(new (std::nothrow) std::uint8_t[compressed]);
        if (!joined) return false;
        std::size_t to = 0;
        for (std::size_t at = image_data; at < end;) {
            const std::uint32_t length = be32(bytes, at);
            std::memcpy(joined.get() + to, bytes.data() + at + 8, length);
            to += length;
            at += 12 + std::size_t{length};
        }
        stream = {joined.get(), static_cast<std::size_t>(compressed)};
    }
    if (stream.size() < 2) return false;
    // Deflate with the full 32 KiB window: with a smaller one zlib refuses distances this
    // inflater would follow.
    if (stream[0] != 0x78) return false;

    const std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[filtered_bytes]);
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!filtered || !inflater) return false;
    // Without a place for the produced size the call succeeds only when it fills the buffer exactly.
    if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(), filtered.get(),
                                   static_cast<std::size_t>(filtered_bytes), nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    const auto length = static_cast<std::size_t>(row_length);
    return bpp == 3 ? unfilter_rows<3>(filtered.get(), raw, length, header.height)
                    : unfilter_rows<4>(filtered.get(), raw, length, header.height);
}

}  // namespace korvel_vuve::image
