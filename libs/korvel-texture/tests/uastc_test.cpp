// UASTC blocks against the Basis Universal reference transcoder: the Basis files of
// uastc_reference/ (real picture crops and made-up pictures from the reference encoder, and
// blocks of every mode with random fields) decode to the RGBA the reference wrote beside them,
// level by level and block by block, and the blocks it refuses are malformed here too.
// uastc_reference/regenerate.cjs remakes the files.

#include "korvel_texture/texture/uastc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/mip_stream.hpp"
#include "printers.hpp"

namespace uastc_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace uastc = korvel_texture::texture::uastc;

const std::filesystem::path reference_folder = KORVEL_UASTC_REFERENCE;

struct Case {
    std::string name;
    Extent extent;
    std::uint32_t levels = 0;
    Bytes basis;
    Bytes rgba;  // every level, level 0 first
};

// Fields are split at whitespace, so a name can't contain a space; it is also the stem of the
// case's two files. A manifest that can't be opened gives an empty list and no error, which the
// count check in the first test below turns into a failure.
std::vector<Case> cases() {
    std::vector<Case> out;
    std::ifstream manifest(reference_folder / "manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        Case c;
        fields >> c.name >> c.extent.width >> c.extent.height >> c.levels;
        c.basis = korvel_testkit::read_file(reference_folder / (c.name + ".basis"));
        c.rgba = korvel_testkit::read_file(reference_folder / (c.name + ".rgba"));
        out.push_back(std::move(c));
    }
    return out;
}

// A view into the vector, without a copy or bounds check: the caller must keep the vector alive
// and have 16 bytes available from the offset.
std::span<const std::uint8_t, 16> block_at(const Bytes& bytes, std::uint64_t at) {
    return std::span<const std::uint8_t, 16>(bytes.data() + at, 16);
}

TEST(UastcReference, LevelsDecodeAsTheReferenceTranscoderDecodesThem) {
    const auto all = cases();
    ASSERT_GE(all.size(), 19u) << "no fixtures in " << reference_folder;
    for (const Case& c : all) {
        const auto layout = basis_mips::read_basis_mips(c.basis, c.extent, {});
        ASSERT_TRUE(layout.has_value()) << c.name << ": " << layout.error().message;
        ASSERT_EQ(layout->levels.size(), c.levels) << c.name;
        const auto [first, last] = mip_stream::last_mip_end(*layout);
        // Cuts the stored levels out of the Basis file, from level 0's start to the last level's
        // end, so the decoder sees block data without the bytes before it.
        const auto decoded = texture::decode_levels(std::span(c.basis).subspan(first, last - first), c.extent,
                                                    SourceFormat::Uastc, c.levels, c.rgba.size(), {});
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
        // std::mismatch below walks the reference for as many bytes as were decoded, so without
        // this stop a shorter reference would be read past its end.
        ASSERT_EQ(decoded->pixels.size(), c.rgba.size()) << c.name;
        const auto differs = std::mismatch(decoded->pixels.begin(), decoded->pixels.end(), c.rgba.begin());
        // The message dereferences both iterators, which is valid because gtest evaluates it just
        // on failure, when neither is at its end.
        EXPECT_TRUE(differs.first == decoded->pixels.end())
            << c.name << ": byte " << (differs.first - decoded->pixels.begin()) << " is " << int(*differs.first)
            << ", the reference's " << int(*differs.second);
    }
}

TEST(UastcReference, EveryModeMatchesBlockByBlock) {
    // Per mode: the blocks compared and those whose texels differ from the reference's.
    std::array<int, 19> compared{}, differing{};
    std::array<std::string, 19> first_difference;
    for (const Case& c : cases()) {
        const auto layout = basis_mips::read_basis_mips(c.basis, c.extent, {});
        ASSERT_TRUE(layout.has_value()) << c.name;
        // Where the current level starts in c.rgba, whose levels lie one after the other without
        // padding.
        std::uint64_t level_rgba = 0;
        for (const MipLevel& level : layout->levels) {
            const std::uint32_t across = (level.width + 3) / 4;
            for (std::uint64_t at = level.start; at < level.end; at += 16) {
                const std::uint64_t k = (at - level.start) / 16;
                const auto mode = uastc::block_mode(block_at(c.basis, at));
                ASSERT_TRUE(mode.has_value()) << c.name << " block " << k;
                std::array<std::uint8_t, 64> texels{};
                const auto unpacked = uastc::unpack_block(block_at(c.basis, at), texels);
                ASSERT_TRUE(unpacked.has_value()) << c.name << " block " << k << ": " << unpacked.error();
                // Blocks run row by row: with 3 across, block 5 is in column 2 of row 1, so its
                // first texel is at x 8, y 4.
                const std::uint32_t x0 = 4 * (k % across), y0 = 4 * (k / across);
                bool same = true;
                // Clipped to the level: a width of 5 is stored as two blocks, but the second has
                // just one column that the reference pixels contain.
                for (std::uint32_t y = y0; y < std::min(y0 + 4, level.height); ++y)
                    for (std::uint32_t x = x0; x < std::min(x0 + 4, level.width); ++x)
                        same &= std::equal(texels.begin() + ((y - y0) * 4 + (x - x0)) * 4,
                                           texels.begin() + ((y - y0) * 4 + (x - x0)) * 4 + 4,
                                           c.rgba.begin() + level_rgba + (std::uint64_t{y} * level.width + x) * 4);
                ++compared[*mode];
                // The old count is tested, so the increment counts each differing block while the
                // text is kept for a mode's first one.
                if (!same && differing[*mode]++ == 0)
                    first_difference[*mode] = c.name + " block " + std::to_string(k) + " " +
                                              korvel_testkit::to_hex(Bytes(c.basis.begin() + at, c.basis.begin() + at + 16));
            }
            level_rgba += std::uint64_t{level.width} * level.height * 4;
        }
    }
    // A mode with no compared block would show no differences either, so coverage is required
    // separately.
    for (unsigned mode = 0; mode < 19; ++mode) {
        EXPECT_GT(compared[mode], 0) << "no fixture block of mode " << mode;
        EXPECT_EQ(differing[mode], 0) << "mode " << mode << ": " << differing[mode] << " of " << compared[mode]
                                      << " blocks differ, first " << first_difference[mode];
    }
}

TEST(UastcReference, BlocksTheReferenceRefusesAreMalformed) {
    const Bytes refused = korvel_testkit::read_file(reference_folder / "malformed.blocks");
    // An empty file would let the loop below pass without testing anything.
    ASSERT_FALSE(refused.empty());
    ASSERT_EQ(refused.size() % 16, 0u);
    const Bytes solid = korvel_testkit::texture::uastc_solid(1, 2, 3, 4);
    for (std::size_t at = 0; at < refused.size(); at += 16) {
        const Bytes block(refused.begin() + at, refused.begin() + at + 16);
        std::array<std::uint8_t, 64> texels{};
        EXPECT_EQ(uastc::unpack_block(block_at(refused, at), texels).error(), "Malformed UASTC source block")
            << korvel_testkit::to_hex(block);
        // One such block fails its whole level.
        Bytes level = solid;
        // The good block goes first, so the 8 × 4 level fails on its second block; decoding one
        // good block must not be enough.
        level.insert(level.end(), block.begin(), block.end());
        EXPECT_EQ(texture::decode_levels(level, {8, 4}, SourceFormat::Uastc, 1, 1 << 10, {}).error(),
                  "Malformed UASTC source block");
    }
}

}  // namespace
}  // namespace uastc_test
