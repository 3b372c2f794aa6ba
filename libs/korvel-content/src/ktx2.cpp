#include "ktx2.hpp"

#include <algorithm>

namespace korvel_content::ktx2 {

namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(bytes, at)) | static_cast<std::uint64_t>(u32_at(bytes, at + 4)) << 32;
}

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
        .vk_format = u32_at(bytes, 12),
        .type_size = u32_at(bytes, 16),
        .pixel_width = u32_at(bytes, 20),
        .pixel_height = u32_at(bytes, 24),
        .pixel_depth = u32_at(bytes, 28),
        .layer_count = u32_at(bytes, 32),
        .face_count = u32_at(bytes, 36),
        .level_count = u32_at(bytes, 40),
        .supercompression_scheme = u32_at(bytes, 44),
    };
    c.data_format_descriptor = {u32_at(bytes, 48), u32_at(bytes, 52)};
    c.key_value_data = {u32_at(bytes, 56), u32_at(bytes, 60)};
    c.supercompression_global_data = {u64_at(bytes, 64), u64_at(bytes, 72)};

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
        Level level{u64_at(bytes, at), u64_at(bytes, at + 8), u64_at(bytes, at + 16)};
        if (!inside(level.byte_offset, level.byte_length, size)) return std::nullopt;
        c.levels.push_back(level);
    }
    return c;
}

}  // namespace korvel_content::ktx2
