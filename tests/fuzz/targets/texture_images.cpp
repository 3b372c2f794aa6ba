// The PNG and JPEG texture decoders on the input at the size its own header gives (PNG: IHDR;
// JPEG: the first frame header), under a 64 MiB budget. The first byte picks the decoder.
//
// Invariants: a decoded picture is exactly width × height RGBA pixels within the budget; a
// failure has a text.

#include "fuzz_check.hpp"
#include "korvel_texture/texture/encoded.hpp"

using namespace korvel_texture;

namespace {

constexpr std::uint64_t budget = 64ull << 20;

std::uint32_t be(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

Extent png_extent(std::span<const std::uint8_t> b) {
    if (b.size() < 24) return {1, 1};
    return {be(b, 16, 4), be(b, 20, 4)};
}

// The first SOFn segment's size; markers are walked by their lengths.
Extent jpeg_extent(std::span<const std::uint8_t> b) {
    std::size_t at = 2;
    while (at + 9 <= b.size() && b[at] == 0xFF) {
        const std::uint8_t marker = b[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {be(b, at + 7, 2), be(b, at + 5, 2)};
        at += 2 + be(b, at + 2, 2);
    }
    return {1, 1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    const std::span<const std::uint8_t> bytes(input.data, input.size);
    const Extent extent = input.choice == 0 ? png_extent(bytes) : jpeg_extent(bytes);
    const auto decoded = input.choice == 0 ? texture::encoded::decode_png(bytes, extent, budget)
                                           : texture::encoded::decode_jpeg(bytes, extent, budget);
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().empty());
        return 0;
    }
    FUZZ_CHECK(decoded->size() == std::uint64_t{extent.width} * extent.height * 4);
    FUZZ_CHECK(decoded->size() <= budget);
    return 0;
}
