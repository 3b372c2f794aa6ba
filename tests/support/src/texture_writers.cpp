/*
 * Encodes compressed texture blocks and writes Basis, DDS and Radiance HDR files for tests. The
 * block functions make single 4 × 4 blocks; `uastc_basis` and `dds_blocks` repeat them over every
 * mip level in a file description, which the matching `write` overload turns into bytes. A test
 * can alter the description between these two steps. The writers mostly copy such fields as they
 * stand, so a file may contradict itself on purpose.
 */
#include "korvel_testkit/texture_writers.hpp"

#include <algorithm>
#include <stdexcept>

namespace korvel_testkit::texture {

namespace {

void put_u24(Bytes& out, std::uint32_t v) { put_le(out, v, 3); }

// Places `data` at an absolute offset, growing the buffer with zeros when needed and overwriting
// what is there. Pieces can therefore arrive in any order and leave gaps.
void put_at(Bytes& out, std::size_t at, const Bytes& data) {
    if (out.size() < at + data.size()) out.resize(at + data.size());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_code(Bytes& out, const std::string& code) {
    if (code.size() != 4) throw std::invalid_argument("texture writer: a four-character code has four characters");
    out.insert(out.end(), code.begin(), code.end());
}

// Rounds up to whole 4 × 4 blocks: a side of 5 needs 2 blocks and a side of 1 still needs 1.
std::uint32_t blocks(std::uint32_t side) { return (side + 3) / 4; }

}  // namespace

// Arguments are already in 5, 6 and 5 bits, not 0 to 255, and higher bits are masked off. Full red
// (31, 0, 0) gives 0xF800.
std::uint16_t rgb565(std::uint8_t r5, std::uint8_t g6, std::uint8_t b5) {
    return static_cast<std::uint16_t>((r5 & 0x1F) << 11 | (g6 & 0x3F) << 5 | (b5 & 0x1F));
}

Bytes bc1_block(std::uint16_t colour0, std::uint16_t colour1, std::uint32_t indices) {
    Bytes out;
    put_u16(out, colour0);
    put_u16(out, colour1);
    put_u32(out, indices);
    return out;
}

// The alpha half is two endpoints and sixteen 3-bit indices, 48 bits in 6 bytes; with the 8-byte
// colour half the block has 16 bytes.
Bytes bc3_block(std::uint8_t alpha0, std::uint8_t alpha1, std::uint64_t alpha_indices, std::uint16_t colour0,
                std::uint16_t colour1, std::uint32_t indices) {
    Bytes out{alpha0, alpha1};
    put_le(out, alpha_indices, 6);
    const Bytes colour = bc1_block(colour0, colour1, indices);
    out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// Index 0 selects the first endpoint for all pixels. Equal endpoints put BC1 in its three-colour
// mode, where index 3 would be transparent black, so the zero indices matter.
Bytes bc1_solid(std::uint16_t colour) { return bc1_block(colour, colour, 0); }

Bytes bc3_solid(std::uint16_t colour, std::uint8_t alpha) { return bc3_block(alpha, alpha, 0, colour, colour, 0); }

// In differential mode a channel byte is a 5-bit base and a 3-bit signed delta, so -1 is stored as
// 7. Otherwise it holds two independent 4-bit colours, one for each half of the block.
Bytes etc1_block(const Etc1Block& block) {
    Bytes out(8);
    for (int c = 0; c < 3; ++c)
        out[c] = block.differential ? static_cast<std::uint8_t>((block.first[c] & 0x1F) << 3 | (block.second[c] & 7))
                                    : static_cast<std::uint8_t>((block.first[c] & 0xF) << 4 | (block.second[c] & 0xF));
    out[3] = static_cast<std::uint8_t>((block.table0 & 7) << 5 | (block.table1 & 7) << 2 | block.differential << 1 |
                                       block.flip);
    // Index bits run down the columns: pixel (x, y) is bit x × 4 + y.
    std::uint32_t msb = 0;
    std::uint32_t lsb = 0;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            // `indices` is in row order while the format counts by columns: pixel (1, 2) is read
            // from entry 9 and lands in bit 6. Each 2-bit index is split between two 16-bit
            // planes.
            const unsigned index = block.indices[y * 4 + x] & 3;
            msb |= (index >> 1) << (x * 4 + y);
            lsb |= (index & 1) << (x * 4 + y);
        }
    // Both planes are stored high byte first, the plane of the upper index bits before the other.
    out[4] = static_cast<std::uint8_t>(msb >> 8);
    out[5] = static_cast<std::uint8_t>(msb);
    out[6] = static_cast<std::uint8_t>(lsb >> 8);
    out[7] = static_cast<std::uint8_t>(lsb);
    return out;
}

Bytes etc1_solid(std::uint8_t r4, std::uint8_t g4, std::uint8_t b4) {
    return etc1_block({.first = {r4, g4, b4}, .second = {r4, g4, b4}});
}

// The code and the channels take 37 bits, and the rest of the 16-byte block is zero.
Bytes uastc_solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Bits from bit 0 up: the mode code 0x17 in 5 bits, then the four 8-bit channels.
    const std::uint64_t bits = 0x17u | std::uint64_t{r} << 5 | std::uint64_t{g} << 13 | std::uint64_t{b} << 21 |
                               std::uint64_t{a} << 29;
    Bytes out;
    put_u64(out, bits);
    out.resize(16);
    return out;
}

Bytes uastc_with_mode_code(std::uint8_t mode_code) {
    Bytes out(16);
    out[0] = mode_code & 0x7F;
    return out;
}

// Describes a mip chain whose slices lie back to back after the slice table. With 8 × 8 and two
// levels the table takes 46 bytes, level 0 has 4 blocks or 64 bytes, and level 1 starts 64 bytes
// after it with a single block.
BasisFile uastc_basis(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                      std::array<std::uint8_t, 4> rgba) {
    BasisFile file;
    // 23 is the size of one slice record as `write` lays it out; the two must change together, or
    // the data would overlap the table.
    std::uint32_t offset = file.slice_table_offset + 23 * levels;
    const Bytes block = uastc_solid(rgba[0], rgba[1], rgba[2], rgba[3]);
    for (std::uint32_t i = 0; i < levels; ++i) {
        BasisSlice slice;
        slice.level_index = static_cast<std::uint8_t>(i);
        // The shorter side of a long picture reaches zero first, so it is held at 1: 8 × 2 at
        // level 2 is 2 × 1.
        slice.width = static_cast<std::uint16_t>(std::max(width >> i, 1u));
        slice.height = static_cast<std::uint16_t>(std::max(height >> i, 1u));
        slice.blocks_x = static_cast<std::uint16_t>(blocks(slice.width));
        slice.blocks_y = static_cast<std::uint16_t>(blocks(slice.height));
        slice.file_offset = offset;
        slice.file_size = std::uint32_t{slice.blocks_x} * slice.blocks_y * 16;
        for (std::uint32_t b = 0; b < std::uint32_t{slice.blocks_x} * slice.blocks_y; ++b)
            slice.data.insert(slice.data.end(), block.begin(), block.end());
        offset += slice.file_size;
        file.slices.push_back(std::move(slice));
    }
    return file;
}

// The slice table and data go to the offsets named in the description, not to computed ones. The
// header is written last, since its data size depends on the finished body.
Bytes write(const BasisFile& file) {
    Bytes table;
    for (const BasisSlice& s : file.slices) {
        put_u24(table, s.image_index);
        table.push_back(s.level_index);
        table.push_back(s.flags);
        put_u16(table, s.width);
        put_u16(table, s.height);
        put_u16(table, s.blocks_x);
        put_u16(table, s.blocks_y);
        put_u32(table, s.file_offset);
        put_u32(table, s.file_size);
        put_u16(table, s.crc);
    }
    // 77 is the length of the header built below, reserved here so that the copy at the end fits.
    // A field added to or removed from the header changes this number, also in the data size.
    Bytes body(77);
    put_at(body, file.slice_table_offset, table);
    for (const BasisSlice& s : file.slices) put_at(body, s.file_offset, s.data);
    // Trailing bytes are added before the data size is taken, so the default size includes them.
    body.resize(body.size() + file.trailing_bytes);

    Bytes header;
    put_u16(header, file.signature);
    put_u16(header, file.version);
    put_u16(header, file.header_size);
    put_u16(header, 0);  // header CRC, not checked by readers of this profile
    // An explicit size or slice count in the description wins over the true one, which lets a test
    // declare a wrong value.
    put_u32(header, file.data_size.value_or(static_cast<std::uint32_t>(body.size() - 77)));
    put_u16(header, 0);  // data CRC
    put_u24(header, file.total_slices.value_or(static_cast<std::uint32_t>(file.slices.size())));
    put_u24(header, file.total_images);
    header.push_back(file.texture_format);
    put_u16(header, file.flags);
    header.push_back(file.texture_type);
    put_u24(header, 0);  // microseconds per frame
    put_u32(header, 0);  // reserved
    put_u32(header, 0);  // user data
    put_u32(header, 0);
    put_u16(header, 0);  // endpoint codebook: count, offset, size
    put_u32(header, 0);
    put_u24(header, 0);
    put_u16(header, 0);  // selector codebook: count, offset, size
    put_u32(header, 0);
    put_u24(header, 0);
    put_u32(header, 0);  // tables: offset, size
    put_u32(header, 0);
    put_u32(header, file.slice_table_offset);
    put_u32(header, 0);  // extended data: offset, size
    put_u32(header, 0);
    std::copy(header.begin(), header.end(), body.begin());
    return body;
}

// Any code other than "DXT5" gets 8-byte BC1 blocks. For 8 × 8 with two levels in BC1, level 0 has
// 4 blocks and level 1 has 1, so the data is 40 bytes, while `linear_size` covers only level 0 and
// is 32.
DdsFile dds_blocks(std::uint32_t width, std::uint32_t height, std::uint32_t levels, const std::string& four_cc) {
    const bool bc3 = four_cc == "DXT5";
    DdsFile file{.height = height, .width = width, .mip_count = levels, .four_cc = four_cc};
    const std::uint32_t block_bytes = bc3 ? 16 : 8;
    file.linear_size = blocks(width) * blocks(height) * block_bytes;
    if (levels > 1) file.caps |= 0x400008;  // mip map, complex
    const Bytes block = bc3 ? bc3_solid(rgb565(31, 0, 0), 200) : bc1_solid(rgb565(0, 63, 0));
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t count = blocks(std::max(width >> i, 1u)) * blocks(std::max(height >> i, 1u));
        for (std::uint32_t b = 0; b < count; ++b) file.data.insert(file.data.end(), block.begin(), block.end());
    }
    return file;
}

// The resize calls pad with zeros to fixed offsets counted from the start of the file, magic
// included. The pixel format begins at 76, the caps at 108 and the block data at 128.
Bytes write(const DdsFile& file) {
    Bytes out;
    put_code(out, file.magic);
    put_u32(out, file.header_size);
    put_u32(out, file.flags);
    put_u32(out, file.height);
    put_u32(out, file.width);
    put_u32(out, file.linear_size);
    put_u32(out, file.depth);
    put_u32(out, file.mip_count);
    out.resize(76);  // eleven reserved words
    put_u32(out, file.pixel_format_size);
    put_u32(out, file.pixel_format_flags);
    put_code(out, file.four_cc);
    out.resize(108);  // bit count and the four channel masks
    put_u32(out, file.caps);
    put_u32(out, file.caps2);
    out.resize(128);  // caps3, caps4, reserved
    out.insert(out.end(), file.data.begin(), file.data.end());
    return out;
}

// Run-length packets as Radiance scanlines use them: a byte above 128 repeats the next value that
// many times less 128, and a byte up to 128 announces that many literals. 7 7 7 7 1 2 becomes 132
// 7 2 1 2.
Bytes rle_packets(const std::vector<std::uint8_t>& values) {
    Bytes out;
    std::size_t at = 0;
    std::size_t literal_start = 0;
    const auto flush_literals = [&](std::size_t end) {
        while (literal_start < end) {
            const std::size_t count = std::min<std::size_t>(128, end - literal_start);
            out.push_back(static_cast<std::uint8_t>(count));
            out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(literal_start),
                       values.begin() + static_cast<std::ptrdiff_t>(literal_start + count));
            literal_start += count;
        }
    };
    while (at < values.size()) {
        // The limit of 127 keeps 128 + `run` within a byte. A run of 200 is split into 127 and 73.
        std::size_t run = 1;
        while (at + run < values.size() && run < 127 && values[at + run] == values[at]) ++run;
        // Runs of one or two stay with the pending literals, since a packet of their own would
        // save nothing. Literals must be flushed before the run to keep the order of values.
        if (run >= 3) {
            flush_literals(at);
            out.push_back(static_cast<std::uint8_t>(128 + run));
            out.push_back(values[at]);
            at += run;
            literal_start = at;
        } else {
            at += run;
        }
    }
    flush_literals(values.size());
    return out;
}

Bytes write(const HdrFile& file) {
    std::string text = file.identification + file.line_end;
    for (const std::string& line : file.header) text += line + file.line_end;
    // The empty line ends the header; a reader takes the line after it as the resolution.
    text += file.line_end;
    text += file.resolution.value_or("-Y " + std::to_string(file.height) + " +X " + std::to_string(file.width));
    text += file.line_end;
    Bytes out = ascii(text);
    // Raw scanlines replace the pixel data entirely, so neither `texels` nor its size is looked
    // at.
    if (file.raw_scanlines) {
        out.insert(out.end(), file.raw_scanlines->begin(), file.raw_scanlines->end());
        return out;
    }
    // Without texels the picture is black. `black` is a named vector because the reference below
    // may refer to it for the rest of the function.
    const std::vector<std::uint32_t> black(file.texels.empty() ? std::size_t{file.width} * file.height : 0, 0);
    const std::vector<std::uint32_t>& texels = file.texels.empty() ? black : file.texels;
    if (texels.size() != std::size_t{file.width} * file.height)
        throw std::invalid_argument("hdr writer: texels must be width × height");
    for (std::uint32_t y = 0; y < file.height; ++y) {
        const auto row = texels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * file.width);
        if (file.scanlines == Scanlines::Flat) {
            for (std::uint32_t x = 0; x < file.width; ++x) put_u32(out, row[x]);
            continue;
        }
        // The marker 2, 2 opens a run-length scanline, followed by the width with its high byte
        // first: 300 is written as 1, 44.
        out.insert(out.end(), {2, 2, static_cast<std::uint8_t>(file.width >> 8), static_cast<std::uint8_t>(file.width)});
        // Each component is packed as a separate plane for the whole row, starting with the lowest
        // byte of the texel. Runs therefore never cross a component or a row.
        for (unsigned component = 0; component < 4; ++component) {
            std::vector<std::uint8_t> values;
            for (std::uint32_t x = 0; x < file.width; ++x) values.push_back(static_cast<std::uint8_t>(row[x] >> (8 * component)));
            const Bytes packets = rle_packets(values);
            out.insert(out.end(), packets.begin(), packets.end());
        }
    }
    return out;
}

}  // namespace korvel_testkit::texture
