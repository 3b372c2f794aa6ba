// The Radiance HDR decoder on the input.
//
// Invariants: a decoded image has width × height texels, each side at least 1, and is at most
// 2,048 texels wide unless it is a single row; a failure has a text.

#include "fuzz_check.hpp"
#include "korvel_content/radiance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = korvel_content::radiance::decode_hdr({data, size});
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().empty());
        return 0;
    }
    FUZZ_CHECK(decoded->width >= 1 && decoded->height >= 1);
    FUZZ_CHECK(decoded->width <= 2048 || decoded->height == 1);
    FUZZ_CHECK(decoded->texels.size() == std::size_t{decoded->width} * decoded->height);
    return 0;
}
