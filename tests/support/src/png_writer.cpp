/*
 * Builds PNG files from raw samples, with control over filters, interlacing, compression and IDAT
 * splitting. write checks the sample count, then emits the signature and the chunks in order. For
 * the pixels, image_data packs samples into rows and filters them, the result is compressed as
 * stored blocks or by zlib, and the outcome is cut into IDAT chunks. pattern makes a repeatable
 * Picture to feed into write.
 */
#include "korvel_testkit/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace korvel_testkit::png {

namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// CRC-32 as the PNG format defines it (polynomial 0xEDB88320, reflected), computed here rather
// than by zlib so that the reader's check has something independent to meet.
std::uint32_t crc32_of(const Bytes& bytes, std::size_t from) {
    // Built once, on the first call; each entry is the effect of shifting one byte value through
    // the polynomial.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The checksum that closes a zlib stream. The first sum starts at 1, so empty data gives 1; the
// single byte 0x61 makes both sums 98, giving 0x00620062.
std::uint32_t adler32_of(const Bytes& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const auto byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Wraps the data in a zlib stream without compressing it. A stored block holds at most 65535
// bytes, so 70000 bytes become blocks of 65535 and 4465, with only the second flagged as last.
Bytes stored_zlib(const Bytes& data) {
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    // Runs at least once, so empty data still gets the final block that a valid stream needs.
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // The length is followed by its complement, both low byte first, whereas the checksum at
        // the end goes high byte first.
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    put_be32(out, adler32_of(data));
    return out;
}

Bytes zlib_deflate(const Bytes& data) {
    // Passed in as the buffer's capacity and set by compress2 to the length really used, hence the
    // resize below.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("png writer: zlib compress2 failed");
    out.resize(size);
    return out;
}

// Picks whichever of left, up and upper left is nearest to a + b - c. For 50, 60 and 40 the
// estimate is 70, the distances are 20, 10 and 30, and the result is 60. Ties go to a, then b, an
// order a decoder must share.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// One packed row of the pixels (x0 + k·dx, y) for k = 0 .. count − 1.
Bytes pack_row(const Picture& p, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, std::uint32_t count) {
    const std::uint32_t n = channels(p.colour_type);
    Bytes row;
    std::uint32_t bits = 0;
    std::uint32_t accumulated = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t pixel = (std::size_t{y} * p.width + x0 + std::size_t{k} * dx) * n;
        for (std::uint32_t c = 0; c < n; ++c) {
            // at() throws if the position lies outside the samples.
            const std::uint16_t v = p.samples.at(pixel + c);
            if (p.bit_depth == 16) {
                row.push_back(static_cast<std::uint8_t>(v >> 8));
                row.push_back(static_cast<std::uint8_t>(v));
            } else if (p.bit_depth == 8) {
                row.push_back(static_cast<std::uint8_t>(v));
            } else {
                accumulated = accumulated << p.bit_depth | (v & ((1u << p.bit_depth) - 1));
                bits += p.bit_depth;
                // Samples of 1, 2 or 4 bits fill a byte exactly, so testing for equality is
                // enough. The first sample ends up in the highest bits.
                if (bits == 8) {
                    row.push_back(static_cast<std::uint8_t>(accumulated));
                    bits = 0;
                    accumulated = 0;
                }
            }
        }
    }
    // Pads the last byte with zero bits on the right: the 2-bit samples 1, 2, 3 collect to 011011
    // and are stored as 01101100.
    if (bits > 0) row.push_back(static_cast<std::uint8_t>(accumulated << (8 - bits)));
    return row;
}

// Appends the filtered rows of one (sub-)image, each behind its filter type byte.
void append_filtered(const Picture& p, const std::vector<Bytes>& rows, Bytes& out) {
    // The distance to the matching byte of the pixel on the left: 6 for 16-bit RGB. Depths that
    // pack several pixels into a byte would give 0, so they use 1.
    const std::size_t bpp = std::max<std::size_t>(1, channels(p.colour_type) * p.bit_depth / 8);
    // The row above the first counts as zeros. As this is set up per call, each interlace pass
    // starts afresh, as PNG requires.
    Bytes prior(rows.empty() ? 0 : rows.front().size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Bytes& raw = rows[y];
        // With filters on, rows cycle through the five types, so five rows exercise each of them
        // once.
        const std::uint8_t type = p.filters ? static_cast<std::uint8_t>(y % 5) : 0;
        out.push_back(type);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const int left = i >= bpp ? raw[i - bpp] : 0;
            const int up = prior[i];
            const int up_left = i >= bpp ? prior[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            case 3: predicted = (left + up) / 2; break;
            case 4: predicted = paeth(left, up, up_left); break;
            default: predicted = 0;
            }
            // The difference wraps modulo 256: 5 minus a prediction of 10 is stored as 251.
            // Predictions use unfiltered bytes, which is what the decoder has restored by then.
            out.push_back(static_cast<std::uint8_t>(raw[i] - predicted));
        }
        prior = raw;
    }
}

Bytes image_data(const Picture& p) {
    Bytes out;
    if (!p.interlaced) {
        std::vector<Bytes> rows;
        for (std::uint32_t y = 0; y < p.height; ++y) rows.push_back(pack_row(p, y, 0, 1, p.width));
        append_filtered(p, rows, out);
        return out;
    }
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    // The seven Adam7 passes in the order a decoder expects them.
    static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Pass& pass : passes) {
        // Rounds up the pixels a pass takes from a row. At width 5 the second pass gets (5 - 4 +
        // 7) / 8 = 1 column; at width 4 it gets none. The comparison keeps the unsigned
        // subtraction from wrapping.
        const std::uint32_t columns = p.width > pass.x0 ? (p.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        // A pass without columns must leave out its rows entirely, or their filter type bytes
        // would still be written.
        if (columns == 0) continue;
        std::vector<Bytes> rows;
        for (std::uint32_t y = pass.y0; y < p.height; y += pass.dy) rows.push_back(pack_row(p, y, pass.x0, pass.dx, columns));
        append_filtered(p, rows, out);
    }
    return out;
}

}  // namespace

std::uint32_t channels(std::uint8_t colour_type) {
    switch (colour_type) {
    case colour::grey: return 1;
    case colour::rgb: return 3;
    case colour::indexed: return 1;
    case colour::grey_alpha: return 2;
    case colour::rgba: return 4;
    default: throw std::invalid_argument("png writer: unknown colour type");
    }
}

Bytes signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// Length, type, data and checksum. The checksum starts at offset 4 because it covers the type and
// the data but not the length.
Bytes chunk(std::string_view type, const Bytes& data) {
    if (type.size() != 4) throw std::invalid_argument("png writer: chunk types have four letters");
    Bytes out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(out, 4));
    return out;
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
           std::uint8_t interlace) {
    Bytes data;
    put_be32(data, width);
    put_be32(data, height);
    // The two zeros are the compression and filter methods, for which PNG defines only 0.
    data.insert(data.end(), {bit_depth, colour_type, 0, 0, interlace});
    return chunk("IHDR", data);
}

Bytes write(const Picture& p) {
    // Checked first, since pack_row computes positions from the size. An unknown colour type also
    // throws here, through channels().
    if (p.samples.size() != std::size_t{p.width} * p.height * channels(p.colour_type))
        throw std::invalid_argument("png writer: sample count does not match the size");
    Bytes out = signature();
    const auto append = [&](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(ihdr(p.width, p.height, p.bit_depth, p.colour_type, p.interlaced ? 1 : 0));
    // These go directly behind IHDR, unchecked and in the order given. The palette must precede
    // the transparency, and both must come before the image data.
    for (const auto& [type, data] : p.extra_chunks) append(chunk(type, data));
    if (p.palette) append(chunk("PLTE", *p.palette));
    if (p.transparency) append(chunk("tRNS", *p.transparency));
    if (p.animation) {
        Bytes data;
        put_be32(data, p.animation->first);
        put_be32(data, p.animation->second);
        append(chunk("acTL", data));
    }
    const Bytes raw = image_data(p);
    const Bytes compressed = p.deflate == Deflate::Stored ? stored_zlib(raw) : zlib_deflate(raw);
    // Zero means a single IDAT chunk. With 10, 25 compressed bytes are split into 10, 10 and 5.
    const std::size_t step = p.idat_bytes == 0 ? compressed.size() : p.idat_bytes;
    for (std::size_t at = 0; at < compressed.size(); at += step) {
        const auto end = std::min(compressed.size(), at + step);
        append(chunk("IDAT", Bytes(compressed.begin() + static_cast<std::ptrdiff_t>(at),
                                   compressed.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    append(chunk("IEND", {}));
    return out;
}

Picture pattern(std::uint8_t colour_type, std::uint8_t bit_depth, std::uint32_t width, std::uint32_t height) {
    Picture p{.width = width, .height = height, .colour_type = colour_type, .bit_depth = bit_depth};
    const std::uint32_t n = channels(colour_type);
    const std::uint32_t levels = 1u << bit_depth;
    const std::uint32_t entries = std::min<std::uint32_t>(levels, 256);
    const bool has_alpha = colour_type == colour::grey_alpha || colour_type == colour::rgba;
    p.samples.reserve(std::size_t{width} * height * n);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t c = 0; c < n; ++c) {
                const std::uint32_t v = x * 3 + y * 5 + c * 7 + x * y;
                // Alpha is kept at its maximum, so the picture is opaque.
                if (has_alpha && c == n - 1) p.samples.push_back(static_cast<std::uint16_t>(levels - 1));
                else if (colour_type == colour::indexed) p.samples.push_back(static_cast<std::uint16_t>(v % entries));
                else p.samples.push_back(static_cast<std::uint16_t>(v * 2654435761u % levels));
            }
    if (colour_type == colour::indexed) {
        Bytes palette;
        for (std::uint32_t i = 0; i < entries; ++i)
            palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91 + 11),
                                           static_cast<std::uint8_t>(255 - i)});
        p.palette = palette;
    }
    return p;
}

}  // namespace korvel_testkit::png
