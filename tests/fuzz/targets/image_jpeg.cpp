// The embedded-picture decoder on the input's bytes, which the seeds start as JPEG.
//
// Invariants: a decoded picture is at most 1024 pixels a side and exactly width × height RGB
// pixels; a JPEG failure is Malformed, a limit or the scan limit, with a text.

#include "fuzz_check.hpp"
#include "korvel_vuve/image.hpp"

using korvel_vuve::VuveErrorKind;
namespace limits = korvel_vuve::image::limits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = korvel_vuve::image::decode_embedded_image({data, size});
    if (!decoded) {
        const auto kind = decoded.error().kind;
        FUZZ_CHECK(kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported ||
                   kind == VuveErrorKind::ResourceLimit || kind == VuveErrorKind::WorkLimit);
        FUZZ_CHECK(!decoded.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(size <= limits::jpeg_encoded_bytes);
    FUZZ_CHECK(decoded->width >= 1 && decoded->width <= limits::jpeg_max_side);
    FUZZ_CHECK(decoded->height >= 1 && decoded->height <= limits::jpeg_max_side);
    FUZZ_CHECK(decoded->pixels.size() == std::size_t{decoded->width} * decoded->height * 3);
    return 0;
}
