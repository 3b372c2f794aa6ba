// Stored mip layouts: chains packed back to back, encoded single-level layouts, and the chains of
// legacy DDS images.

#include "korvel_texture/mip_stream.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "korvel_base/bytes.hpp"

namespace korvel_texture {

namespace {

std::unexpected<std::string> failure(const char* text) { return std::unexpected(std::string(text)); }

bool side_in_range(std::uint32_t side) { return side >= 1 && side <= limits::max_side; }

// The default covers the 8-byte block formats. Rgba8 and encoded images would also get 8 here, so
// level_byte_size handles them before calling.
std::uint64_t block_bytes(SourceFormat format) {
    switch (format) {
    case SourceFormat::Bc3:
    case SourceFormat::Bc3Bgr:
    case SourceFormat::Uastc: return 16;
    default: return 8;
    }
}

}  // namespace

// Lays levels back to back from range_start, with half-open ranges in the source's own positions.
// Bytes left before range_end are accepted.
TextResult<MipLayout> MipLayout::stored(Extent extent, std::uint32_t level_count, SourceFormat format,
                                        std::uint64_t range_start, std::uint64_t range_end) {
    if (!side_in_range(extent.width) || !side_in_range(extent.height))
        return failure("Texture dimensions exceed the 8192-pixel limit");
    // The total itself is not used; the call is made for its refusal, before level_count drives
    // the reservation and the shifts below.
    if (const auto total = texture::decoded_chain_size(extent, level_count); !total)
        return std::unexpected(total.error());
    if (range_end < range_start) return failure("Invalid texture source range");
    MipLayout layout{.format = format};
    try {
        layout.levels.reserve(level_count);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Cannot allocate the mip level list: ") + e.what());
    }
    // Two BC1 levels of 8 × 8 starting at 128 get the ranges 128 to 160 and 160 to 168: four
    // blocks, then one.
    std::uint64_t position = range_start;
    for (std::uint32_t i = 0; i < level_count; ++i) {
        const std::uint32_t width = std::max(extent.width >> i, 1u);
        const std::uint32_t height = std::max(extent.height >> i, 1u);
        const auto size = mip_stream::level_byte_size(format, width, height);
        if (!size) return std::unexpected(size.error());
        std::uint64_t end = 0;
        if (__builtin_add_overflow(position, *size, &end) || end > range_end) return failure("Truncated stored mip");
        // The list was reserved for level_count entries, so this does not allocate outside the try
        // block.
        layout.levels.push_back({position, end, width, height});
        position = end;
    }
    return layout;
}

// The one level takes the whole range, because a compressed file's length does not follow from its
// dimensions. The extent is taken as declared; the decoders compare it with the file's header
// later.
TextResult<MipLayout> MipLayout::encoded(Extent extent, SourceFormat format, std::uint64_t range_start,
                                         std::uint64_t range_end) {
    if (!is_encoded(format)) return failure("Only PNG and JPEG images use an encoded layout");
    if (!side_in_range(extent.width) || !side_in_range(extent.height))
        return failure("Texture dimensions exceed the 8192-pixel limit");
    // Equal ends are refused here, while MipLayout::stored leaves an empty range to fail as
    // truncated.
    if (range_start >= range_end) return failure("Empty encoded image range");
    MipLayout layout{.format = format};
    try {
        layout.levels.push_back({range_start, range_end, extent.width, extent.height});
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Cannot allocate the mip level list: ") + e.what());
    }
    return layout;
}

std::pair<Extent, std::uint32_t> MipLayout::base(const MipLayout& layout) {
    if (layout.levels.empty()) return {Extent{}, 0};
    const std::size_t count = layout.levels.size();
    // A count too large for 32 bits is reported as 0 rather than cut to a misleading smaller
    // number.
    const std::uint32_t reported =
        count > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(count);
    return {Extent{layout.levels.front().width, layout.levels.front().height}, reported};
}

namespace mip_stream {

TextResult<std::uint64_t> level_byte_size(SourceFormat format, std::uint32_t width, std::uint32_t height) {
    if (is_encoded(format)) return failure("Encoded images have no fixed mip size; use MipLayout::encoded");
    if (format == SourceFormat::Rgba8) return texture::rgba_size(width, height);
    // Blocks are counted rounding up, in 64 bits so that adding 3 cannot wrap. A 10 × 6 BC3 level
    // has 3 × 2 blocks of 16 bytes, 96 in all, and a 1 × 1 BC1 level still takes 8.
    return (std::uint64_t{width} + 3) / 4 * ((std::uint64_t{height} + 3) / 4) * block_bytes(format);
}

// Returns the first level's start and the last level's end, which bound the whole chain as long as
// the levels are in order.
std::pair<std::uint64_t, std::uint64_t> last_mip_end(const MipLayout& layout) {
    if (layout.levels.empty()) return {0, 0};
    return {layout.levels.front().start, layout.levels.back().end};
}

namespace {

namespace dds {
// The 4 magic bytes plus the 124-byte header that follows them.
constexpr std::size_t header_bytes = 128;
constexpr std::uint32_t header_size = 124;
constexpr std::uint32_t pixel_format_size = 32;
constexpr std::uint32_t four_cc_only = 4;
// Puts the first character in the lowest byte, to compare with le32: "DDS " becomes 0x20534444.
// The array length of 5 counts the terminator, so a literal must have four characters.
constexpr std::uint32_t four_cc(const char (&code)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(code[0])} | std::uint32_t{static_cast<std::uint8_t>(code[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(code[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(code[3])} << 24;
}
}  // namespace dds

}  // namespace

TextResult<MipLayout> read_mip_slices(std::uint8_t class_code, std::uint8_t level_count, Extent extent,
                                      std::uint64_t available) {
    // Classes 0 to 5 are the stored block and pixel formats, by their values.
    if (class_code > static_cast<std::uint8_t>(SourceFormat::Bc3Bgr))
        return std::unexpected(std::string("Unsupported stored mip format"));
    // The test above keeps the cast within the known formats. Positions start at 0, so `available`
    // serves as both the length and the end of the range.
    return MipLayout::stored(extent, level_count, static_cast<SourceFormat>(class_code), 0, available);
}

// `bytes` starts at the DDS magic, and `offset` is where that magic lies in the larger source. The
// resulting ranges are therefore positions in that source, not in `bytes`.
TextResult<MipLayout> read_legacy_mips(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                       std::uint64_t range_end) {
    using korvel_base::bytes::le32;
    constexpr const char* header_refusal = "Unsupported legacy DDS header; need single 2D BC1/BC3 image";
    // The length test comes first, so the fixed-offset reads here and below stay inside the
    // header.
    if (bytes.size() < dds::header_bytes || le32(bytes, 0) != dds::four_cc("DDS ") ||
        le32(bytes, 4) != dds::header_size || le32(bytes, 76) != dds::pixel_format_size)
        return failure(header_refusal);
    // Requires a four-character code as the sole pixel format flag, a depth of 0 or 1 and an empty
    // second caps word, which rules out volume textures and cube maps.
    if (le32(bytes, 80) != dds::four_cc_only || le32(bytes, 24) > 1 || le32(bytes, 112) != 0)
        return failure(header_refusal);
    SourceFormat format = SourceFormat::Bc1;
    const std::uint32_t code = le32(bytes, 84);
    if (code == dds::four_cc("DXT1"))
        format = SourceFormat::Bc1;
    else if (code == dds::four_cc("DXT5"))
        format = SourceFormat::Bc3;
    else
        return failure("Unsupported legacy DDS encoding; need DXT1/DXT5");
    std::uint64_t data_start = 0;
    if (__builtin_add_overflow(offset, std::uint64_t{dds::header_bytes}, &data_start))
        return failure("DDS source range overflow");
    // The header stores height before width, hence offset 16 before 12. With an offset of 1000 the
    // data starts at 1128, and a single 4 × 4 DXT1 level ends at 1136.
    return MipLayout::stored(Extent{le32(bytes, 16), le32(bytes, 12)}, le32(bytes, 28), format, data_start, range_end);
}

}  // namespace mip_stream

}  // namespace korvel_texture
