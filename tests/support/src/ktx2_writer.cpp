/*
 * Builds KTX2 texture files in memory from a description, and makes simple block data to put in
 * them. write lays out the descriptor, key/value data, global data and levels behind a zeroed
 * header and index, noting each position as it goes. Only then does it assemble the real header
 * and copy it over the zeroes. Optional fields in the description replace the computed level
 * count, offsets and lengths in the header without changing the level data that is written.
 */
#include "korvel_testkit/ktx2_writer.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>

namespace korvel_testkit::ktx2 {

namespace {

// «KTX 20»\r\n\x1A\n
constexpr std::array<std::uint8_t, 12> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

// Alignment is counted from the start of the vector passed in, which equals file alignment only if
// that vector begins at a suitable file offset. An aligned vector is left as it is.
void pad_to_multiple(Bytes& out, std::size_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
}

// One sample entry of the descriptor. Lengths are stored minus one, so a full 128-bit block is 127
// and fits a byte; offsets count bits from the start of the block.
struct Sample {
    std::uint16_t bit_offset;
    std::uint8_t bit_length;  // minus one
    std::uint8_t channel;     // channel id with its qualifier bits
};

// Colour models, transfer functions and channels of the Khronos data format.
constexpr std::uint8_t model_unspecified = 0, model_bc7 = 134, model_etc2 = 161, model_astc = 162;
constexpr std::uint8_t primaries_bt709 = 1;
constexpr std::uint8_t transfer_linear = 1, transfer_srgb = 2;
constexpr std::uint8_t channel_etc2_color = 2, channel_etc2_alpha = 15, qualifier_linear = 0x10;

Bytes key_value_data(const File& file) {
    Bytes out;
    for (const auto& [key, value] : file.key_values) {
        // The length covers the key, its terminating zero and the value, but not itself or the
        // padding. A 3-byte key with a 5-byte value stores 9, fills 4 + 9 = 13 bytes and is padded
        // to 16.
        put_u32(out, static_cast<std::uint32_t>(key.size() + 1 + value.size()));
        out.insert(out.end(), key.begin(), key.end());
        out.push_back(0);
        out.insert(out.end(), value.begin(), value.end());
        pad_to_multiple(out, 4);
    }
    return out;
}

}  // namespace

Bytes data_format_descriptor(std::uint32_t vk_format) {
    std::uint8_t model = model_unspecified;
    std::uint8_t transfer = transfer_srgb;
    std::vector<Sample> samples;
    switch (vk_format) {
        // Differs from 146 only in the transfer function, so it shares the model and sample by
        // falling through.
        case 145: transfer = transfer_linear; [[fallthrough]];
        case 146: model = model_bc7; samples = {{0, 127, 0}}; break;
        case 152:
            model = model_etc2;
            // The alpha block comes first; in an sRGB format alpha is still stored linearly.
            samples = {{0, 63, channel_etc2_alpha | qualifier_linear}, {64, 63, channel_etc2_color}};
            break;
        case 158: model = model_astc; samples = {{0, 127, 0}}; break;
        // An unlisted format still gets a well-formed descriptor, with an unspecified model and no
        // samples.
        default: transfer = transfer_linear; break;
    }
    // 24 fixed bytes and 16 for each sample: 40 for one sample, 56 for the two of ETC2. The total
    // size written first adds 4 because it counts its own field.
    const auto block_size = static_cast<std::uint16_t>(24 + 16 * samples.size());
    Bytes out;
    put_u32(out, 4u + block_size);
    put_u32(out, 0);  // vendor Khronos (17 bits), descriptor type basic (15 bits)
    put_u16(out, 2);  // version 2 of the data format
    put_u16(out, block_size);
    put_u8(out, model);
    put_u8(out, primaries_bt709);
    put_u8(out, transfer);
    put_u8(out, 0);  // straight alpha
    for (std::uint8_t d : {3, 3, 0, 0}) put_u8(out, d);  // 4 × 4 texel blocks, each size minus one
    // Bytes in the first plane: the listed formats have 16-byte blocks, and an unspecified model
    // reports 0. The loop below clears the other seven planes.
    put_u8(out, model == model_unspecified ? 0 : 16);
    for (int i = 0; i < 7; ++i) put_u8(out, 0);
    for (const Sample& s : samples) {
        put_u16(out, s.bit_offset);
        put_u8(out, s.bit_length);
        put_u8(out, s.channel);
        put_u32(out, 0);           // sample position
        put_u32(out, 0);           // lower
        put_u32(out, 0xFFFFFFFF);  // upper
    }
    return out;
}

Bytes write(const File& file) {
    const Bytes dfd = file.data_format_descriptor ? data_format_descriptor(file.vk_format) : Bytes{};
    const Bytes kvd = key_value_data(file);

    // Everything before the level data, with the index filled in once the layout is known.
    const std::size_t index_end = 80 + 24 * file.levels.size();
    // The header takes 80 bytes and each level 24 more, so with two levels the next section starts
    // at byte 128.
    Bytes out(index_end, 0);
    // A section that is absent is recorded with offset 0 and length 0, not with the position it
    // would have had.
    const std::size_t dfd_at = dfd.empty() ? 0 : out.size();
    out.insert(out.end(), dfd.begin(), dfd.end());
    const std::size_t kvd_at = kvd.empty() ? 0 : out.size();
    out.insert(out.end(), kvd.begin(), kvd.end());
    std::size_t sgd_at = 0;
    if (!file.supercompression_global_data.empty()) {
        // The global data starts on a multiple of eight. The padding is added only when such data
        // exists, so it never shifts the levels of other files.
        pad_to_multiple(out, 8);
        sgd_at = out.size();
        out.insert(out.end(), file.supercompression_global_data.begin(), file.supercompression_global_data.end());
    }

    // The level data: smallest level first, each level aligned to the 16-byte block size unless
    // the array is placed to end the file.
    auto level_array = [&](std::size_t start, bool align) {
        // Walks the levels from last to first but stores each offset under the level's own number.
        // With start 200, a 16-byte level 1 and a 64-byte level 0, eight zeroes come first, then
        // level 1 lands at 208 and level 0 at 224.
        Bytes array;
        std::vector<std::size_t> offsets(file.levels.size());
        for (std::size_t i = file.levels.size(); i-- > 0;) {
            while (align && (start + array.size()) % 16 != 0) array.push_back(0);
            offsets[i] = start + array.size();
            array.insert(array.end(), file.levels[i].data.begin(), file.levels[i].data.end());
        }
        return std::pair{std::move(array), std::move(offsets)};
    };
    auto [array, offsets] = level_array(out.size(), true);
    if (file.pad_to != 0 && file.padding == Padding::BeforeLevels) {
        // Counts the level bytes without alignment gaps, since the array is rebuilt below with
        // alignment off.
        std::size_t unaligned = 0;
        for (const Level& level : file.levels) unaligned += level.data.size();
        // Keeps the subtraction below from wrapping and the resize from cutting off sections
        // already written.
        if (out.size() + unaligned > file.pad_to) throw std::invalid_argument("KTX2 fixture is longer than pad_to");
        // Moves the zeroes in front of the levels. With 200 bytes so far, 80 bytes of levels and
        // pad_to 1000, out grows to 920 and the levels end exactly at 1000.
        out.resize(file.pad_to - unaligned, 0);
        std::tie(array, offsets) = level_array(out.size(), false);
    }
    if (file.pad_to != 0 && out.size() + array.size() > file.pad_to)
        throw std::invalid_argument("KTX2 fixture is longer than pad_to");
    out.insert(out.end(), array.begin(), array.end());
    // Fills up behind the levels. After padding before the levels the size already matches and
    // this changes nothing.
    if (file.pad_to != 0) out.resize(file.pad_to, 0);

    Bytes head(identifier.begin(), identifier.end());
    // The order of these values is the file format. An overridden level count changes only this
    // field; the index keeps one entry for each level in the description.
    for (std::uint32_t v : {file.vk_format, file.type_size, file.pixel_width, file.pixel_height, file.pixel_depth,
                            file.layer_count, file.face_count,
                            file.level_count.value_or(static_cast<std::uint32_t>(file.levels.size())),
                            file.supercompression_scheme})
        put_u32(head, v);
    put_u32(head, static_cast<std::uint32_t>(dfd_at));
    put_u32(head, static_cast<std::uint32_t>(dfd.size()));
    put_u32(head, static_cast<std::uint32_t>(kvd_at));
    put_u32(head, static_cast<std::uint32_t>(kvd.size()));
    put_u64(head, sgd_at);
    put_u64(head, file.supercompression_global_data.size());
    for (std::size_t i = 0; i < file.levels.size(); ++i) {
        const Level& level = file.levels[i];
        // An overridden length also becomes the uncompressed length unless that has its own
        // override.
        const std::uint64_t length = level.byte_length.value_or(level.data.size());
        put_u64(head, level.byte_offset.value_or(offsets[i]));
        put_u64(head, length);
        put_u64(head, level.uncompressed_byte_length.value_or(length));
    }
    // head is now 12 + 36 + 16 + 16 = 80 bytes plus 24 per level, exactly the zeroed space at the
    // front, so nothing behind it is overwritten.
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

Bytes blocks(std::uint32_t width, std::uint32_t height, std::uint8_t first) {
    // Sizes round up to whole 4 × 4 blocks of 16 bytes: 5 × 4 texels need two blocks, 32 bytes. A
    // zero width or height gives no bytes.
    const std::size_t n = 16 * ((static_cast<std::size_t>(width) + 3) / 4) * ((static_cast<std::size_t>(height) + 3) / 4);
    Bytes out(n);
    // Values count up from first and wrap after 255, so starting at 250 the seventh byte is 0.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

File tile(std::uint32_t vk_format, std::uint32_t width, std::uint32_t height) {
    File file;
    file.vk_format = vk_format;
    file.pixel_width = width;
    file.pixel_height = height;
    // A single level that holds uncompressed-size block data; fields not set here keep the
    // defaults of File.
    file.levels = {Level{.data = blocks(width, height)}};
    return file;
}

}  // namespace korvel_testkit::ktx2
