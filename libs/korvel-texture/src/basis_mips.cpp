// Basis Universal files of a single 2D UASTC LDR image. Nothing is decoded here: the header and
// the slice table become the layout of the image's levels inside the file, once they describe
// exactly the texture the model announces.

#include "korvel_texture/basis_mips.hpp"

#include <algorithm>

#include "cancel.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_texture/mip_stream.hpp"

namespace korvel_texture::basis_mips {

namespace {

// A bare std::unexpected converts to whichever TextureResult the calling function returns, so one
// helper serves functions with different value types.
std::unexpected<TextureError> malformed(std::string text) {
    return texture_failure(TextureErrorKind::Malformed, std::move(text));
}

std::unexpected<TextureError> canceled() {
    return texture_failure(TextureErrorKind::Cancelled, "Model mip loading canceled");
}

// Header fields; the header is known to be whole where these are read.
namespace header {
constexpr std::size_t signature = 0;
constexpr std::size_t version = 2;
constexpr std::size_t header_size = 4;
constexpr std::size_t data_size = 8;
constexpr std::size_t total_slices = 14;
constexpr std::size_t total_images = 17;
constexpr std::size_t texture_format = 20;
constexpr std::size_t texture_type = 23;
constexpr std::size_t slice_table_offset = 65;

constexpr std::uint16_t expected_signature = 0x4273;  // "sB"
constexpr std::uint16_t expected_version = 0x13;
constexpr std::uint8_t uastc_4x4_ldr = 1;
constexpr std::uint8_t texture_2d = 0;
}  // namespace header

// Fields of one slice description, from its first byte.
namespace slice {
constexpr std::uint64_t image_and_level = 0;
// Byte 4, after the four bytes of image_and_level, is not read, nor are the last two of the 23
// bytes, after file_size; whatever they hold does not affect the result.
constexpr std::uint64_t width = 5;
constexpr std::uint64_t height = 7;
constexpr std::uint64_t blocks_x = 9;
constexpr std::uint64_t blocks_y = 11;
constexpr std::uint64_t file_offset = 13;
constexpr std::uint64_t file_size = 17;
}  // namespace slice

// Has no failure result, so the caller must know that three bytes exist at `at`; the header length
// check in read_basis_mips ensures this for both of its uses.
std::uint32_t u24(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(korvel_base::bytes::le_uint(bytes.subspan(at, 3)));
}

// The shared field reader fails with a bare text; here that becomes a Malformed error.
TextureResult<std::uint32_t> field_u32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    auto value = texture::read_u32_field(bytes, at);
    if (!value) return malformed(std::move(value.error()));
    return *value;
}

}  // namespace

TextureResult<std::uint16_t> read_slice_u16(std::span<const std::uint8_t> table, std::uint64_t at) {
    // Testing `at` first keeps the unsigned subtraction from wrapping. In a 23-byte table a field
    // at 21 is the last that fits; at 22 only one byte is left and the read fails.
    if (at > table.size() || table.size() - at < 2) return malformed("Truncated Basis slice field");
    return korvel_base::bytes::le16(table, static_cast<std::size_t>(at));
}

TextureResult<std::vector<std::uint8_t>> copy_slice_table(std::span<const std::uint8_t> file, std::uint64_t offset,
                                                          std::uint32_t slices, const CancelQuery& cancel) {
    if (is_cancelled(cancel)) return canceled();
    const std::uint64_t length = std::uint64_t{slices} * limits::slice_bytes;
    // Compares against the bytes remaining after `offset` instead of adding to it, so a huge
    // offset cannot wrap past the test.
    if (offset > file.size() || file.size() - offset < length) return malformed("Basis metadata outside source extent");
    const auto table = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    return std::vector<std::uint8_t>(table.begin(), table.end());
}

// `index` serves as a shift count and must stay below 32; the slice limit in read_basis_mips keeps
// it at 11 or less. Stored dimensions are only compared with those derived from `expected`, never
// used to compute the range.
TextureResult<MipLevel> check_slice(std::span<const std::uint8_t> table, std::uint32_t index, Extent expected,
                                    std::uint64_t min_start, std::uint64_t file_length) {
    const std::uint64_t at = std::uint64_t{index} * limits::slice_bytes;
    // A side stops shrinking at 1: an 8×2 texture has a level 2 of 2×1, since 2 >> 2 is 0.
    const std::uint32_t width = std::max(expected.width >> index, 1u);
    const std::uint32_t height = std::max(expected.height >> index, 1u);
    const std::uint32_t image_and_level = TRY(field_u32(table, at + slice::image_and_level));
    const std::uint16_t slice_width = TRY(read_slice_u16(table, at + slice::width));
    const std::uint16_t slice_height = TRY(read_slice_u16(table, at + slice::height));
    // Block counts round up to cover partial blocks: a width of 10 needs (10 + 3) / 4 = 3 blocks.
    const std::uint16_t blocks_x = TRY(read_slice_u16(table, at + slice::blocks_x));
    const std::uint16_t blocks_y = TRY(read_slice_u16(table, at + slice::blocks_y));
    // Image index 0 in the low three bytes, the level index in the fourth.
    if (image_and_level != index << 24 || slice_width != width || slice_height != height ||
        blocks_x != (width + 3) / 4 || blocks_y != (height + 3) / 4)
        return malformed("Invalid Basis image/mip/block dimensions");
    // The size follows from the expected dimensions: 10×6 pixels take 3×2 blocks of 16 bytes, 96
    // in all. The stored size must equal it.
    const std::uint64_t size = *mip_stream::level_byte_size(SourceFormat::Uastc, width, height);
    const std::uint64_t offset = TRY(field_u32(table, at + slice::file_offset));
    const std::uint64_t stored_size = TRY(field_u32(table, at + slice::file_size));
    std::uint64_t end = 0;
    // A slice may leave a gap after the previous one but may not overlap it, and may end exactly
    // at the end of the file.
    if (__builtin_add_overflow(offset, size, &end) || stored_size != size || offset < min_start || end > file_length)
        return malformed("Invalid UASTC slice range");
    return MipLevel{offset, end, width, height};
}

// Checks run from the header outwards, each relying on the ones before. A file of another profile
// is Unsupported; contradictory sizes or ranges are Malformed.
TextureResult<MipLayout> read_basis_mips(std::span<const std::uint8_t> file, Extent expected,
                                         const CancelQuery& cancel) {
    using korvel_base::bytes::le16;
    if (is_cancelled(cancel)) return canceled();
    // Must come first: the header reads below index fixed offsets without checking the length
    // themselves.
    if (file.size() < limits::header_bytes) return malformed("Basis metadata outside source extent");
    if (le16(file, header::signature) != header::expected_signature ||
        le16(file, header::version) != header::expected_version ||
        le16(file, header::header_size) != limits::header_bytes || u24(file, header::total_images) != 1 ||
        file[header::texture_format] != header::uastc_4x4_ldr || file[header::texture_type] != header::texture_2d)
        return texture_failure(TextureErrorKind::Unsupported,
                               "Unsupported Basis profile (requires single 2D UASTC LDR image)");
    const std::uint64_t data_size = TRY(field_u32(file, header::data_size));
    // The file must be exactly header plus data, so trailing bytes are refused too. The largest
    // accepted data size, 8,388,531, plus 77 gives 8,388,608 bytes.
    if (data_size >= limits::data_size_bound || file.size() != limits::header_bytes + data_size)
        return malformed("Basis extent differs from source descriptor");
    const std::uint32_t slices = u24(file, header::total_slices);
    if (slices < 1 || slices > limits::max_slices) return malformed("Invalid Basis mip count");
    // Only success matters here and in the next check; the computed sizes are dropped. Together
    // they establish sides of 1 to 8192 and a level count that suits them before any slice is
    // compared.
    if (auto size = texture::rgba_size(expected.width, expected.height); !size) return malformed(std::move(size.error()));
    if (auto size = texture::decoded_chain_size(expected, slices); !size) return malformed(std::move(size.error()));
    const std::uint64_t table_offset = TRY(field_u32(file, header::slice_table_offset));
    // Summed in 64 bits, so a 32-bit offset plus at most 12 × 23 = 276 bytes cannot wrap.
    const std::uint64_t table_end = table_offset + std::uint64_t{slices} * limits::slice_bytes;
    if (table_offset < limits::header_bytes || table_end > file.size()) return malformed("Invalid Basis slice table range");

    const auto table = TRY(copy_slice_table(file, table_offset, slices, cancel));
    MipLayout layout{.format = SourceFormat::Uastc};
    layout.levels.reserve(slices);
    // Starting at the table's end keeps level data clear of header and table. With two slices at
    // offset 77 the table ends at 123; an 8×8 level 0 stored there takes 64 bytes, so level 1 may
    // start no earlier than 187.
    std::uint64_t min_start = table_end;
    for (std::uint32_t i = 0; i < slices; ++i) {
        const MipLevel level = TRY(check_slice(table, i, expected, min_start, file.size()));
        layout.levels.push_back(level);
        min_start = level.end;
    }
    return layout;
}

}  // namespace korvel_texture::basis_mips
