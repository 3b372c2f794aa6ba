// The Basis Universal and legacy DDS readers on the input, then the decoding of the layout they
// give to RGBA under a 64 MiB budget. The first byte picks the reader; for Basis files the next
// four bytes are the expected level-0 width and height (u16 each), the extent a model announces.
//
// Invariants: a layout has 1 to 14 levels of the extents the size rules give, in order, without
// overlap and inside the input (a DDS chain contiguous after its 128-byte header); its decoding
// either fails with a text or gives the decoded chain size; a Basis failure has a kind and a text.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/mip_stream.hpp"

using namespace korvel_texture;

namespace {

constexpr std::uint64_t budget = 64ull << 20;

void check_layout(const MipLayout& layout, std::uint64_t size) {
    FUZZ_CHECK(!layout.levels.empty() && layout.levels.size() <= 14);
    const MipLevel& base = layout.levels.front();
    for (std::size_t i = 0; i < layout.levels.size(); ++i) {
        const MipLevel& level = layout.levels[i];
        FUZZ_CHECK(level.width == std::max(base.width >> i, 1u) && level.height == std::max(base.height >> i, 1u));
        FUZZ_CHECK(level.start <= level.end && level.end <= size);
        FUZZ_CHECK(level.end - level.start == *mip_stream::level_byte_size(layout.format, level.width, level.height));
        if (i > 0) FUZZ_CHECK(level.start >= layout.levels[i - 1].end);
    }
}

void check_decoding(const MipLayout& layout, std::span<const std::uint8_t> bytes) {
    const auto [first, last] = mip_stream::last_mip_end(layout);
    const auto [extent, count] = MipLayout::base(layout);
    // Levels with gaps between them (Basis slices may have them) decode one at a time.
    const bool contiguous = std::adjacent_find(layout.levels.begin(), layout.levels.end(), [](const auto& a, const auto& b) {
                                return a.end != b.start;
                            }) == layout.levels.end();
    const auto decoded = contiguous ? texture::decode_levels(bytes.subspan(first, last - first), extent, layout.format,
                                                             count, budget, {})
                                    : texture::decode_levels(bytes.subspan(first, layout.levels[0].end - first), extent,
                                                             layout.format, 1, budget, {});
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().empty());
        return;
    }
    const auto expected = texture::decoded_chain_size(extent, contiguous ? count : 1);
    FUZZ_CHECK(expected && decoded->pixels.size() == *expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    std::span<const std::uint8_t> bytes(input.data, input.size);
    if (input.choice == 0) {
        if (bytes.size() < 4) return 0;
        const Extent expected{korvel_base::bytes::le16(bytes, 0), korvel_base::bytes::le16(bytes, 2)};
        bytes = bytes.subspan(4);
        const auto layout = basis_mips::read_basis_mips(bytes, expected, {});
        if (!layout) {
            FUZZ_CHECK(!layout.error().message.empty());
            FUZZ_CHECK(layout.error().kind == TextureErrorKind::Malformed ||
                       layout.error().kind == TextureErrorKind::Unsupported);
            return 0;
        }
        FUZZ_CHECK(layout->format == SourceFormat::Uastc && layout->levels.size() <= 12);
        FUZZ_CHECK(MipLayout::base(*layout).first == expected);
        check_layout(*layout, bytes.size());
        check_decoding(*layout, bytes);
        return 0;
    }
    const auto layout = mip_stream::read_legacy_mips(bytes, 0, bytes.size());
    if (!layout) {
        FUZZ_CHECK(!layout.error().empty());
        return 0;
    }
    FUZZ_CHECK(layout->format == SourceFormat::Bc1 || layout->format == SourceFormat::Bc3);
    FUZZ_CHECK(layout->levels.front().start == 128);
    check_layout(*layout, bytes.size());
    for (std::size_t i = 1; i < layout->levels.size(); ++i) FUZZ_CHECK(layout->levels[i].start == layout->levels[i - 1].end);
    check_decoding(*layout, bytes);
    return 0;
}
