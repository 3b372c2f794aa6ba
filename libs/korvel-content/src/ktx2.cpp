#include "ktx2.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"

namespace korvel_content::ktx2 {

namespace {

using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

// Whether [offset, offset + length) lies inside a file of `size` bytes, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

std::optional<Container> parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_bytes) return std::nullopt;
    if (!std::equal(identifier.begin(), identifier.end(), bytes.begin())) return std::nullopt;

    Container c;
    c.header = Header{
        .vk_format = le32(bytes, 12),
        .type_size = le32(bytes, 16),
        .pixel_width = le32(bytes, 20),
        .pixel_height = le32(bytes, 24),
        .pixel_depth = le32(bytes, 28),
        .layer_count = le32(bytes, 32),
        .face_count = le32(bytes, 36),
        .level_count = le32(bytes, 40),
        .supercompression_scheme = le32(bytes, 44),
    };
    c.data_format_descriptor = {le32(bytes, 48), le32(bytes, 52)};
    c.key_value_data = {le32(bytes, 56), le32(bytes, 60)};
    c.supercompression_global_data = {le64(bytes, 64), le64(bytes, 72)};

    const std::uint64_t size = bytes.size();
    for (const Region& r : {c.data_format_descriptor, c.key_value_data, c.supercompression_global_data})
        if (!inside(r.offset, r.length, size)) return std::nullopt;

    // The index is checked against the file before anything is allocated for it, so a huge level
    // count in a short file costs nothing.
    const std::uint64_t entries = std::max<std::uint32_t>(c.header.level_count, 1);
    if (!inside(header_bytes, entries * level_entry_bytes, size)) return std::nullopt;
    c.levels.reserve(static_cast<std::size_t>(entries));
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t at = header_bytes + static_cast<std::size_t>(i) * level_entry_bytes;
        Level level{le64(bytes, at), le64(bytes, at + 8), le64(bytes, at + 16)};
        if (!inside(level.byte_offset, level.byte_length, size)) return std::nullopt;
        c.levels.push_back(level);
    }
    return c;
}

}  // namespace korvel_content::ktx2
