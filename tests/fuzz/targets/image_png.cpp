// The PNG decoder on the input's bytes, under the embedded-picture limits or a source tile's; the
// first byte picks which.
//
// Invariants: a decoded picture keeps the limits it was decoded under and is exactly width ×
// height RGB pixels; a failure is one of the three kinds the decoder reports, with a text; a
// picture libpng reads row by row decodes to the same pixels when the common frame is inflated
// whole.

#include "fuzz_check.hpp"
#include "image/decoders.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster.hpp"

using korvel_vuve::VuveErrorKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    const korvel_vuve::image::DecodeLimits& limits =
        input.choice == 0 ? korvel_vuve::image::limits::embedded : korvel_vuve::raster::limits::tile_image;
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
