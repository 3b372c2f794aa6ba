// UASTC blocks, one at a time and as whole levels. The first byte picks the way: a single block
// (the next 16 bytes; shorter inputs are padded with zeros), or a level chain whose extent is the
// next four bytes (u16 width and height), whose level count is the byte after them (1 to 4) and
// whose blocks are the rest, decoded under a 1 MiB budget.
//
// Invariants: a block fails only as malformed, and always when its mode code is the held-back
// one; a block unpacks alike twice; a solid-colour block has one colour, an RGB mode's texels
// are opaque and a luminance mode's are grey; a level chain either fails with one of the
// decoder's texts or has the decoded chain size, and each of its levels holds the texels its
// blocks unpack to, clipped at the level's edges.

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "fuzz_check.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_texture/texture/uastc.hpp"

using namespace korvel_texture;
namespace uastc = korvel_texture::texture::uastc;

namespace {

constexpr std::uint64_t budget = 1 << 20;
constexpr std::string_view malformed = "Malformed UASTC source block";

using Texels = std::array<std::uint8_t, 64>;

void check_block(std::span<const std::uint8_t, 16> block) {
    Texels texels{}, again{};
    again.fill(0xA5);
    const auto unpacked = uastc::unpack_block(block, texels);
    const auto mode = uastc::block_mode(block);
    if (!mode) FUZZ_CHECK(!unpacked);
    if (!unpacked) {
        FUZZ_CHECK(unpacked.error() == malformed);
        return;
    }
    FUZZ_CHECK(uastc::unpack_block(block, again).has_value() && again == texels);
    for (unsigned t = 0; t < 16; ++t) {
        const std::uint8_t* texel = texels.data() + 4 * t;
        if (*mode == 8) FUZZ_CHECK(std::equal(texel, texel + 4, texels.data()));
        if (*mode <= 7 || *mode == 18) FUZZ_CHECK(texel[3] == 255);
        if (*mode >= 15 && *mode <= 17) FUZZ_CHECK(texel[0] == texel[1] && texel[1] == texel[2]);
    }
}

void check_level_chain(std::span<const std::uint8_t> input) {
    if (input.size() < 5) return;
    const Extent extent{korvel_base::bytes::le16(input, 0), korvel_base::bytes::le16(input, 2)};
    const std::uint32_t levels = 1 + input[4] % 4;
    const auto blocks = input.subspan(5);
    const auto decoded = texture::decode_levels(blocks, extent, SourceFormat::Uastc, levels, budget, {});
    if (!decoded) {
        constexpr std::string_view texts[] = {malformed, "Truncated stored mip", "Decoded texture budget exceeded",
                                              "Texture dimensions exceed the 8192-pixel limit",
                                              "Invalid stored mip count", "Texture mip size overflow"};
        FUZZ_CHECK_MSG(std::find(std::begin(texts), std::end(texts), decoded.error()) != std::end(texts),
                       decoded.error());
        return;
    }
    const auto expected = texture::decoded_chain_size(extent, levels);
    FUZZ_CHECK(expected && decoded->pixels.size() == *expected && decoded->level_count == levels);

    std::uint64_t stored = 0, pixels = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t width = std::max(extent.width >> i, 1u), height = std::max(extent.height >> i, 1u);
        const std::uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
        for (std::uint32_t k = 0; k < across * down; ++k) {
            const std::span<const std::uint8_t, 16> block(blocks.data() + stored + 16 * std::uint64_t{k}, 16);
            check_block(block);
            Texels texels{};
            FUZZ_CHECK(uastc::unpack_block(block, texels).has_value());
            const std::uint32_t x0 = 4 * (k % across), y0 = 4 * (k / across);
            for (std::uint32_t y = y0; y < std::min(y0 + 4, height); ++y)
                for (std::uint32_t x = x0; x < std::min(x0 + 4, width); ++x)
                    FUZZ_CHECK(std::memcmp(decoded->pixels.data() + pixels + (std::uint64_t{y} * width + x) * 4,
                                           texels.data() + ((y - y0) * 4 + x - x0) * 4, 4) == 0);
        }
        stored += std::uint64_t{across} * down * 16;
        pixels += std::uint64_t{width} * height * 4;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    if (input.choice == 0) {
        std::array<std::uint8_t, 16> block{};
        std::memcpy(block.data(), input.data, std::min<std::size_t>(input.size, 16));
        check_block(block);
        if (block[0] % 128 == 0x45) FUZZ_CHECK(!uastc::block_mode(block).has_value());
        return 0;
    }
    check_level_chain(std::span(input.data, input.size));
    return 0;
}
