// The PNG decoder on the input's bytes, under the embedded-picture limits or a source tile's, or
// a source tile's with every chunk's CRC made right first, so that changed image data reaches the
// inflaters rather than their checksum checks; the first byte picks which.
//
// Invariants: a decoded picture keeps the limits it was decoded under and is exactly width ×
// height RGB pixels; a failure is one of the three kinds the decoder reports, with a text; a
// picture libpng reads row by row decodes to the same pixels when the common frame is inflated
// whole.

#include <zlib.h>

#include <vector>

#include "fuzz_check.hpp"
#include "image/decoders.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster.hpp"

using korvel_vuve::VuveErrorKind;

namespace {

// The bytes with the CRC of every whole chunk after the signature set to what its type and data give.
std::vector<std::uint8_t> with_sound_crcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(data, data + size);
    for (std::size_t at = 8; at <= out.size() && out.size() - at >= 12;) {
        const std::uint32_t length = std::uint32_t{out[at]} << 24 | std::uint32_t{out[at + 1]} << 16 |
                                     std::uint32_t{out[at + 2]} << 8 | out[at + 3];
        if (out.size() - at - 12 < length) break;
        const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + at + 4, length + 4));
        for (int k = 0; k < 4; ++k) out[at + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        at += 12 + std::size_t{length};
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = korvel_fuzz::select(data, size, 3);
    const korvel_vuve::image::DecodeLimits& limits =
        input.choice == 0 ? korvel_vuve::image::limits::embedded : korvel_vuve::raster::limits::tile_image;
    std::vector<std::uint8_t> mended;
    if (input.choice == 2 && input.size >= 8) {
        mended = with_sound_crcs(input.data, input.size);
        input.data = mended.data();
    }
    const auto decoded = korvel_vuve::image::decode({input.data, input.size}, limits);
    const auto row_by_row = korvel_vuve::image::decode_with({input.data, input.size}, limits, false);
    if (row_by_row) FUZZ_CHECK(decoded && *decoded == *row_by_row);
    if (!decoded) {
        const auto kind = decoded.error().kind;
        FUZZ_CHECK(kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported ||
                   kind == VuveErrorKind::ResourceLimit);
        FUZZ_CHECK(!decoded.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(input.size <= limits.max_encoded_bytes);
    FUZZ_CHECK(decoded->width >= 1 && decoded->width <= limits.max_side);
    FUZZ_CHECK(decoded->height >= 1 && decoded->height <= limits.max_side);
    FUZZ_CHECK(std::uint64_t{decoded->width} * decoded->height <= limits.max_pixels);
    FUZZ_CHECK(decoded->pixels.size() == std::size_t{decoded->width} * decoded->height * 3);
    return 0;
}
