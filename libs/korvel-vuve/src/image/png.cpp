// PNG pictures. Our own walk over the chunks before the image data settles the picture's size,
// profile and palette before libpng sees the bytes, so that those checks come in a fixed order
// with our texts; libpng then decodes the rows with no transformation, and the conversion to RGB
// is ours.

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "korvel_base/result.hpp"
#include "korvel_texture/codecs.hpp"
#include "image/decoders.hpp"

namespace korvel_vuve::image {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t header_bytes = 8 + 8 + 13 + 4;  // signature, IHDR's length and type, data, CRC
constexpr std::uint32_t max_chunk_length = 0x7FFF'FFFF;

// Reads a big-endian 32-bit number, so 00 00 00 0D gives 13. There is no bounds check: the caller
// must know that four bytes are present from `at` on.
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Widened before the shift: a byte is promoted to signed int, and 0x80 or more moved up 24
    // bits would reach its sign bit.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

bool is_type(std::span<const std::uint8_t> bytes, std::size_t at, const char (&type)[5]) {
    return std::memcmp(bytes.data() + at, type, 4) == 0;
}

// Samples per pixel of a colour type; 0 for a type PNG does not define.
std::uint32_t samples_of(std::uint8_t colour_type) {
    switch (colour_type) {
    case colour::grey: return 1;
    case colour::rgb: return 3;
    case colour::indexed: return 1;
    case colour::grey_alpha: return 2;
    case colour::rgba: return 4;
    default: return 0;
    }
}

// Row bytes × height of the unfiltered frame, or nothing when it does not fit 64 bits. A colour
// type PNG does not define counts as four samples: the profile check refuses it later.
std::optional<std::uint64_t> raw_frame_bytes(const PngHeader& header) {
    const std::uint64_t samples = samples_of(header.colour_type) == 0 ? 4 : samples_of(header.colour_type);
    const std::uint64_t bits = std::uint64_t{header.width} * samples * header.bit_depth;
    const std::uint64_t row = bits / 8 + (bits % 8 != 0);
    std::uint64_t frame = 0;
    // Sides reach 2^31 - 1, so an RGBA frame of that size still fits at 8 bits a sample but
    // overflows at 16.
    if (__builtin_mul_overflow(row, std::uint64_t{header.height}, &frame)) return std::nullopt;
    return frame;
}

// Rows are padded to whole bytes: ten 1-bit pixels make (10 + 7) / 8 = 2 bytes. An undefined
// colour type would give 0, so decode_with calls this after the profile check.
std::uint64_t row_length_of(const PngHeader& header) {
    const std::uint64_t bits = std::uint64_t{header.width} * samples_of(header.colour_type) * header.bit_depth;
    return (bits + 7) / 8;
}

VuveResult<void> check_dimensions(const PngHeader& header, const DecodeLimits& limits) {
    std::uint32_t pixels = 0;
    if (header.width > limits.max_side || header.height > limits.max_side ||
        __builtin_mul_overflow(header.width, header.height, &pixels) || pixels > limits.max_pixels)
        return fail(VuveErrorKind::ResourceLimit, "PNG dimensions/pixel limit exceeded");
    return {};
}

// Needs the finished chunk walk, since transparency and animation are known from chunks after the
// header. A 16-bit grey picture and a 4-bit RGB one are both refused.
VuveResult<void> check_profile(const PngChunks& chunks) {
    const PngHeader& h = chunks.header;
    const bool low_depth = h.bit_depth == 1 || h.bit_depth == 2 || h.bit_depth == 4 || h.bit_depth == 8;
    bool accepted = false;
    switch (h.colour_type) {
    case colour::grey:
    case colour::indexed: accepted = low_depth; break;
    case colour::rgb:
    case colour::rgba: accepted = h.bit_depth == 8; break;
    default: accepted = false;
    }
    if (!accepted || h.interlace != 0 || chunks.transparency || chunks.animation)
        return fail(VuveErrorKind::Unsupported,
                    "PNG needs noninterlaced 8-bit RGB/opaque RGBA or 1/2/4/8-bit indexed/grayscale; no transparency "
                    "or animation");
    return {};
}

// Gives an empty palette for colour types other than indexed, even when the file carries a PLTE
// chunk. An indexed picture needs one or more whole three-byte entries: 6 bytes are two colours, 7
// are refused.
VuveResult<std::vector<std::uint8_t>> copy_palette(const PngChunks& chunks) {
    if (chunks.header.colour_type != colour::indexed) return std::vector<std::uint8_t>{};
    if (!chunks.palette || chunks.palette->empty() || chunks.palette->size() > limits::palette_bytes ||
        chunks.palette->size() % 3 != 0)
        return fail(VuveErrorKind::Malformed, "invalid PNG palette");
    return std::vector<std::uint8_t>(chunks.palette->begin(), chunks.palette->end());
}

std::unexpected<VuveError> decoder_failure(const korvel_png_reading& reading) {
    return fail(reading.limit_failure ? VuveErrorKind::ResourceLimit : VuveErrorKind::Malformed,
                std::string("PNG: ") + reading.message);
}

// libpng must see the picture our walk saw: the pixel buffer is sized from it.
bool agrees(const korvel_png_reading& reading, const PngHeader& header, std::uint64_t row_length) {
    return reading.width == header.width && reading.height == header.height && reading.bit_depth == header.bit_depth &&
           reading.colour_type == header.colour_type && reading.interlace == header.interlace &&
           reading.row_bytes == row_length;
}

}  // namespace

VuveResult<PngHeader> read_png_header(std::span<const std::uint8_t> bytes) {
    // The fixed offsets below, up to the CRC's last byte at 32, rely on this length check coming
    // first.
    if (bytes.size() < header_bytes) return fail(VuveErrorKind::Malformed, "truncated PNG header");
    if (!std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return fail(VuveErrorKind::Malformed, "PNG signature mismatch");
    if (be32(bytes, 8) != 13 || !is_type(bytes, 12, "IHDR"))
        return fail(VuveErrorKind::Malformed, "PNG does not start with IHDR");
    // The CRC covers the type and the 13 data bytes, offsets 12 to 28, but not the length before
    // them; the stored value follows at 29.
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 4 + 13));
    if (crc != be32(bytes, 29)) return fail(VuveErrorKind::Malformed, "PNG header CRC mismatch");
    PngHeader header{
        .width = be32(bytes, 16),
        .height = be32(bytes, 20),
        .bit_depth = bytes[24],
        .colour_type = bytes[25],
        .compression = bytes[26],
        .filter = bytes[27],
        .interlace = bytes[28],
    };
    if (header.width == 0 || header.height == 0 || header.width > max_chunk_length || header.height > max_chunk_length)
        return fail(VuveErrorKind::Malformed, "PNG header dimensions out of range");
    return header;
}

// Walks from the end of IHDR to the first IDAT, noting palette, transparency and animation on the
// way. CRCs of the chunks in between are not compared here; decode_with leaves those to libpng.
VuveResult<PngChunks> scan_png_chunks(std::span<const std::uint8_t> bytes) {
    PngChunks chunks{.header = TRY(read_png_header(bytes))};
    std::size_t at = header_bytes;
    for (;;) {
        // `at` never passes the end: it starts at header_bytes, which read_png_header has found
        // present, and moves only over chunks found whole. The subtraction therefore cannot wrap.
        if (bytes.size() - at < 8) return fail(VuveErrorKind::Malformed, "PNG ends before its image data");
        const std::uint32_t length = be32(bytes, at);
        if (length > max_chunk_length) return fail(VuveErrorKind::Malformed, "PNG chunk length out of range");
        if (is_type(bytes, at + 4, "IDAT")) {
            // This is the offset of the chunk's length field, not of its data, and
            // read_common_frame starts its own walk there.
            chunks.image_data = at;
            return chunks;
        }
        if (is_type(bytes, at + 4, "IEND")) return fail(VuveErrorKind::Malformed, "PNG has no image data");
        if (bytes.size() - at - 8 < std::uint64_t{length} + 4)
            return fail(VuveErrorKind::Malformed, "truncated PNG chunk");
        const auto data = bytes.subspan(at + 8, length);
        // The first PLTE wins and is kept as a view into `bytes`, so the input must outlive the
        // chunks.
        if (is_type(bytes, at + 4, "PLTE") && !chunks.palette) chunks.palette = data;
        if (is_type(bytes, at + 4, "tRNS")) chunks.transparency = true;
        if (is_type(bytes, at + 4, "acTL")) chunks.animation = true;
        at += 12 + std::size_t{length};
    }
}

VuveResult<std::vector<std::uint8_t>> allocate_zeroed(std::uint64_t size, std::string_view what) {
    auto bytes = korvel_texture::codecs::zeroed_bytes(size);
    if (!bytes) return fail(VuveErrorKind::ResourceLimit, std::string(what) + bytes.error());
    return std::move(*bytes);
}

VuveResult<RgbImage> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    return decode_with(bytes, limits, true);
}

// The order of the checks decides which error a picture with several faults gets: encoded size,
// chunk walk, frame overflow, dimensions, profile, palette, then the decoder. With `common_frames`
// false the rows are read by libpng alone.
VuveResult<RgbImage> decode_with(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, bool common_frames) {
    if (bytes.size() > limits.max_encoded_bytes)
        return fail(VuveErrorKind::ResourceLimit, "PNG encoded input limit exceeded");
    auto chunks = scan_png_chunks(bytes);
    if (!chunks) return fail(VuveErrorKind::Malformed, "PNG: " + chunks.error().message);
    const PngHeader& header = chunks->header;
    const auto frame_bytes = raw_frame_bytes(header);
    if (!frame_bytes) return fail(VuveErrorKind::ResourceLimit, "PNG: image size exceeds the decoder's limits");
    TRY(check_dimensions(header, limits));
    TRY(check_profile(*chunks));
    const auto palette = TRY(copy_palette(*chunks));

    korvel_texture::codecs::PngReading decoder(bytes, limits.decoder_memory_bytes, limits.max_side,
                                               korvel_png_as_stored);
    if (!decoder.open()) return decoder_failure(decoder.state());
    const std::uint64_t row_length = row_length_of(header);
    if (!agrees(decoder.state(), header, row_length))
        return fail(VuveErrorKind::Malformed, "PNG: decoder header disagrees with IHDR");
    if (*frame_bytes > limits.max_decoded_bytes)
        return fail(VuveErrorKind::ResourceLimit, "PNG decoded buffer limit exceeded");
    auto raw = TRY(allocate_zeroed(*frame_bytes, "Cannot allocate PNG pixels: "));
    // libpng has read every chunk before the image data, with its checks; the common frame is
    // taken from there at once, anything else row by row.
    const korvel_png_reading& state = decoder.state();
    // Held at 0 when the decoder has used up its allowance; the unsigned difference would
    // otherwise wrap to a huge room.
    const std::uint64_t room = state.memory_used < limits.decoder_memory_bytes ? limits.decoder_memory_bytes - state.memory_used : 0;
    // A false return can leave earlier rows already written, for instance when a later row has an
    // unknown filter; read_frame then gets the same buffer.
    const bool read_at_once = common_frames && read_common_frame(bytes, chunks->image_data, header, room, raw);
    if (!read_at_once && !decoder.read_frame(raw)) return decoder_failure(decoder.state());
    raw.resize(static_cast<std::size_t>(row_length * header.height));

    switch (header.colour_type) {
    case colour::grey:
    case colour::indexed:
        return expand_to_rgb(raw, row_length, header.width, header.height, header.bit_depth, header.colour_type,
                             palette, limits.max_decoded_bytes);
    case colour::rgba: TRY(strip_alpha(raw)); break;
    default: break;
    }
    return RgbImage{std::move(raw), header.width, header.height};
}

VuveResult<RgbImage> expand_to_rgb(std::span<const std::uint8_t> raw, std::uint64_t row_length, std::uint32_t width,
                                   std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                                   std::span<const std::uint8_t> palette, std::uint64_t max_decoded_bytes) {
    std::uint32_t pixels = 0;
    if (__builtin_mul_overflow(width, height, &pixels))
        return fail(VuveErrorKind::ResourceLimit, "PNG sample count exceeds limit");
    // The limit is compared with four bytes a pixel, more than the three allocated below: 1,000
    // pixels need a limit of 4,000 or more.
    if (max_decoded_bytes < std::uint64_t{pixels} * 4)
        return fail(VuveErrorKind::ResourceLimit, "PNG sample expansion exceeds pixel-buffer limit");
    if (bit_depth == 16) return fail(VuveErrorKind::Unsupported, "16-bit PNG samples are unsupported");
    // Depth 0 must stop here, as the grey factor and the samples per byte divide by values made
    // from it.
    if (bit_depth != 1 && bit_depth != 2 && bit_depth != 4 && bit_depth != 8)
        return fail(VuveErrorKind::Unsupported, "PNG sample depth is outside the raster profile");
    if (row_length * 8 < std::uint64_t{width} * bit_depth)
        return fail(VuveErrorKind::Malformed, "PNG rows are shorter than their samples");
    auto out = TRY(allocate_zeroed(std::uint64_t{pixels} * 3, "Cannot allocate RGB pixels: "));

    const bool indexed = colour_type == colour::indexed;
    const std::size_t entries = palette.size() / 3;
    // Spreads grey over 0 to 255 without remainder: the factor is 255, 85, 17 or 1 for 1, 2, 4 or
    // 8 bits, so a 2-bit sample of 2 becomes 170.
    const unsigned grey_factor = 255u / ((1u << bit_depth) - 1u);
    const unsigned per_byte = 8u / bit_depth;
    const unsigned mask = (1u << bit_depth) - 1u;
    // Only whole rows present in `raw` are converted; missing ones stay black from the zeroed
    // allocation. The test for 0 guards the division.
    const std::uint64_t rows = row_length == 0 ? 0 : std::min<std::uint64_t>(height, raw.size() / row_length);
    // Each possible sample value's colour, and whether the palette holds it.
    std::array<std::uint8_t, 256 * 3> colours{};
    std::array<bool, 256> valid{};
    for (unsigned v = 0; v <= mask; ++v) {
        // A palette shorter than the sample range is no fault by itself: with 10 entries at 4
        // bits, 10 to 15 are marked invalid and refused only when a pixel uses one.
        valid[v] = !indexed || v < entries;
        if (indexed && valid[v]) std::memcpy(&colours[3 * v], palette.data() + 3 * v, 3);
        if (!indexed) colours[3 * v] = colours[3 * v + 1] = colours[3 * v + 2] = static_cast<std::uint8_t>(v * grey_factor);
    }
    std::uint8_t* to = out.data();
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = raw.data() + y * row_length;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Samples are packed from the high bits down. At 2 bits, x = 5 reads byte 1 shifted
            // right by 8 - 2 × 2 = 4, which leaves its bits 5 and 4 after the mask.
            const unsigned v = bit_depth == 8 ? row[x] : (row[x / per_byte] >> (8u - bit_depth * (x % per_byte + 1u))) & mask;
            if (!valid[v]) return fail(VuveErrorKind::Malformed, "PNG palette index out of range");
            std::memcpy(to, &colours[3 * v], 3);
            to += 3;
        }
    }
    return RgbImage{std::move(out), width, height};
}

// Packs four-byte pixels to three within one buffer, front to back. On a failure the buffer is
// left partly packed, so the caller must drop it.
VuveResult<void> strip_alpha(std::vector<std::uint8_t>& pixels) {
    const std::size_t count = pixels.size() / 4;
    std::uint8_t* data = pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (data[4 * i + 3] != 255)
            return fail(VuveErrorKind::Unsupported, "PNG transparency is outside the opaque raster profile");
        // The order red, green, blue matters: pixel 1 writes bytes 3 to 5 from 4 to 6, so each
        // byte is read before the next write covers it.
        data[3 * i] = data[4 * i];
        data[3 * i + 1] = data[4 * i + 1];
        data[3 * i + 2] = data[4 * i + 2];
    }
    pixels.resize(count * 3);
    return {};
}

}  // namespace korvel_vuve::image
