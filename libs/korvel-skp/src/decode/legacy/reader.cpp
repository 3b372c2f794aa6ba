/*
 * Reads values from an older file's bytes through a cursor, which is a borrowed span plus a
 * position in it. The reads here compare what they need with the bytes remaining before touching
 * them, then move the position past what they took; a shortage comes back as an error value. A
 * failed read of several parts can leave the position partway through, so a caller that wants to
 * try something else must restore it. Text is stored as UTF-16LE behind a marker and a length of
 * varying width, and is returned as UTF-8.
 */
#include "korvel_skp/decode/legacy/reader.hpp"

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_skp::decode::legacy {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

DecodeError out_of_range(std::string_view text) { return DecodeError::fixed(DecodeErrorKind::OutOfRange, text); }
DecodeError runtime(std::string_view text) { return DecodeError::fixed(DecodeErrorKind::Runtime, text); }

constexpr std::uint64_t camera_head_bytes = 137;
// The bytes after the camera's string: 10 before version 5, 8 in version 5, 33 from version 6.
constexpr std::uint64_t camera_tail_before_5 = 10;
constexpr std::uint64_t camera_tail_5 = 8;
constexpr std::uint64_t camera_tail_from_6 = 33;

// UTF-16LE code units to UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_lossy(std::span<const std::uint8_t> bytes) {
    const std::size_t units = bytes.size() / 2;
    // Most texts are ASCII: those are written a byte a unit into their full length at once.
    std::size_t ascii = 0;
    while (ascii < units && le16(bytes, 2 * ascii) < 0x80) ++ascii;
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(bytes[2 * i]);
    if (ascii == units) return out;
    out.reserve(units);
    for (std::size_t i = ascii; i < units; ++i) {
        const char32_t unit = le16(bytes, 2 * i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char32_t next = le16(bytes, 2 * i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The surrogates D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one code
                // point for two units, hence the extra step of `i`.
                korvel_base::utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its partner consumes only itself, so the unit after it is still
        // decoded on its own.
        korvel_base::utf8::append(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
    }
    return out;
}

}  // namespace

bool LegacyCursor::at_unicode_marker() const {
    return remaining() >= 3 && data[position] == 0xFF && data[position + 1] == 0xFE && data[position + 2] == 0xFF;
}

DecodeError LegacyCursor::short_read(std::string_view text) { return out_of_range(text); }

DecodeResult<double> LegacyCursor::read_f64() {
    const auto bits = TRY(read_u64());
    return std::bit_cast<double>(bits);
}

DecodeResult<std::vector<double>> LegacyCursor::read_f64_array(std::uint64_t count) {
    // Dividing keeps a huge count from wrapping, and checking before the vector is made keeps a
    // corrupt count from asking for that much memory. With 20 bytes left, 2 values pass and 3 are
    // refused.
    if (count > remaining() / 8) return std::unexpected(out_of_range(texts::exceeds_buffer));
    std::vector<double> values(static_cast<std::size_t>(count));
    for (auto& value : values) {
        value = std::bit_cast<double>(le64(data, position));
        position += 8;
    }
    return values;
}

DecodeResult<std::span<const std::uint8_t>> LegacyCursor::take(std::uint64_t count) {
    if (count > remaining()) return std::unexpected(out_of_range(texts::truncated));
    // The span points into the cursor's data without copying, so it must not outlive the file's
    // bytes.
    const auto bytes = data.subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
    position += count;
    return bytes;
}

DecodeResult<std::string> LegacyCursor::read_string() {
    if (!at_unicode_marker()) return std::unexpected(runtime(texts::expected_string));
    position += 3;
    if (remaining() < 1) return std::unexpected(out_of_range(texts::truncated));
    // The length widens by escape: one byte up to 254, then 0xFF and a u16, then 0xFFFF and a u32.
    // So 300 units are written FF 2C 01 and followed by 600 bytes of text.
    std::uint64_t units = data[position++];
    if (units == 0xFF) {
        if (remaining() < 2) return std::unexpected(out_of_range(texts::exceeds_buffer));
        units = le16(data, position);
        position += 2;
        if (units == 0xFFFF) units = TRY(read_u32());
    }
    // A u32 count of code units doubles past 32 bits; the 64-bit product cannot wrap.
    const std::uint64_t byte_count = units * 2;
    if (byte_count > remaining()) return std::unexpected(out_of_range(texts::truncated));
    const auto text = data.subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(byte_count));
    position += byte_count;
    return utf16_lossy(text);
}

DecodeResult<std::span<const std::uint8_t>> LegacyCursor::read_dib() {
    if (remaining() < 4) return std::unexpected(out_of_range(texts::exceeds_buffer));
    position += 4;
    if (remaining() < 4) return std::unexpected(out_of_range(texts::exceeds_buffer));
    const std::uint64_t count = le32(data, position);
    position += 4;
    // A count larger than length() is a Runtime error, while a smaller one that still overruns the
    // rest is OutOfRange, so callers can tell a nonsensical size from a cut-off file.
    if (count > length()) return std::unexpected(runtime(texts::implausible_dib));
    if (count > remaining()) return std::unexpected(out_of_range(texts::truncated));
    return take(count);
}

DecodeResult<void> LegacyCursor::skip_camera(std::uint32_t major) {
    if (remaining() < camera_head_bytes) return std::unexpected(out_of_range(texts::truncated));
    position += camera_head_bytes;
    if (remaining() < 2) return std::unexpected(out_of_range(texts::exceeds_buffer));
    position += 2;
    // Read only to get past it: the string's length varies, so the tail cannot be found without
    // decoding it.
    TRY(read_string());
    const std::uint64_t tail = major < 5 ? camera_tail_before_5 : major == 5 ? camera_tail_5 : camera_tail_from_6;
    if (remaining() < tail) return std::unexpected(out_of_range(texts::truncated));
    position += tail;
    return {};
}

}  // namespace korvel_skp::decode::legacy
