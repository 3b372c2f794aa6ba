#include "korvel_content/ktx2.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"

namespace korvel_content::ktx2 {

namespace {

using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

void store_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    out.resize(out.size() + static_cast<std::size_t>(width));
    store_le(out, out.size() - static_cast<std::size_t>(width), value, width);
}

// The Khronos data format's words for the three block formats.
namespace dfd {
constexpr std::uint8_t model_bc7 = 134, model_etc2 = 161, model_astc = 162;
constexpr std::uint8_t primaries_bt709 = 1;
constexpr std::uint8_t transfer_srgb = 2;
constexpr std::uint8_t channel_data = 0, channel_etc2_colour = 2, channel_etc2_alpha = 15;
// Alpha in an sRGB format is still stored linearly.
constexpr std::uint8_t qualifier_linear = 0x10;
constexpr std::uint16_t version = 2;
constexpr std::size_t block_head_bytes = 24, sample_bytes = 16;
}  // namespace dfd

struct Sample {
    std::uint16_t bit_offset;
    std::uint8_t bit_length_minus_one;
    std::uint8_t channel;
};

// Level data starts on a multiple of the block size (16), which is also a multiple of 4.
constexpr std::size_t level_alignment = 16;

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

std::optional<std::vector<std::uint8_t>> basic_descriptor(std::uint32_t vk_format) {
    std::uint8_t model = 0;
    std::vector<Sample> samples;
    switch (vk_format) {
        case 146: model = dfd::model_bc7; samples = {{0, 127, dfd::channel_data}}; break;
        case 152:
            // The EAC alpha half comes first in each block.
            model = dfd::model_etc2;
            samples = {{0, 63, dfd::channel_etc2_alpha | dfd::qualifier_linear}, {64, 63, dfd::channel_etc2_colour}};
            break;
        case 158: model = dfd::model_astc; samples = {{0, 127, dfd::channel_data}}; break;
        default: return std::nullopt;
    }
    const std::size_t block_size = dfd::block_head_bytes + dfd::sample_bytes * samples.size();
    std::vector<std::uint8_t> out;
    append_le(out, 4 + block_size, 4);  // total size
    append_le(out, 0, 4);               // vendor Khronos, descriptor type basic
    append_le(out, dfd::version, 2);
    append_le(out, block_size, 2);
    for (std::uint8_t b : {model, dfd::primaries_bt709, dfd::transfer_srgb, std::uint8_t{0}}) out.push_back(b);  // straight alpha
    for (std::uint8_t b : {3, 3, 0, 0}) out.push_back(b);  // a block of 4 × 4 × 1 × 1 texels, each less one
    out.push_back(16);                                     // bytes of a block in plane 0
    out.resize(out.size() + 7, 0);                         // planes 1 to 7
    for (const Sample& s : samples) {
        append_le(out, s.bit_offset, 2);
        out.push_back(s.bit_length_minus_one);
        out.push_back(s.channel);
        append_le(out, 0, 4);           // sample position
        append_le(out, 0, 4);           // lower
        append_le(out, 0xFFFFFFFF, 4);  // upper
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> write_single_level(std::uint32_t vk_format, std::uint32_t width,
                                                            std::uint32_t height, std::span<const std::uint8_t> level) {
    const auto descriptor = basic_descriptor(vk_format);
    if (!descriptor) return std::nullopt;
    const std::size_t descriptor_at = header_bytes + level_entry_bytes;
    const std::size_t level_at =
        (descriptor_at + descriptor->size() + level_alignment - 1) / level_alignment * level_alignment;

    std::vector<std::uint8_t> out(level_at + level.size(), 0);
    std::copy(identifier.begin(), identifier.end(), out.begin());
    const std::uint32_t fields[] = {
        vk_format,
        1,  // typeSize of a block-compressed format
        width,
        height,
        0,  // pixelDepth: a 2D texture
        0,  // layerCount: not an array
        1,  // faceCount
        1,  // levelCount
        0,  // supercompressionScheme: none
        static_cast<std::uint32_t>(descriptor_at),
        static_cast<std::uint32_t>(descriptor->size()),
        0,  // no key/value data
        0,
    };
    std::size_t at = identifier.size();
    for (std::uint32_t f : fields) {
        store_le(out, at, f, 4);
        at += 4;
    }
    store_le(out, at, 0, 8);  // no supercompression global data
    store_le(out, at + 8, 0, 8);
    store_le(out, header_bytes, level_at, 8);
    store_le(out, header_bytes + 8, level.size(), 8);
    store_le(out, header_bytes + 16, level.size(), 8);  // uncompressed: stored as it is
    std::copy(descriptor->begin(), descriptor->end(), out.begin() + static_cast<std::ptrdiff_t>(descriptor_at));
    std::copy(level.begin(), level.end(), out.begin() + static_cast<std::ptrdiff_t>(level_at));
    return out;
}

}  // namespace korvel_content::ktx2
