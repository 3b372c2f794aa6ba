#pragma once
// The lowest layer of the older file format, a serialised object archive: a cursor over the
// archive bytes with bounded reads of little-endian numbers, marked UTF-16 strings, object tags,
// bitmap blocks and camera bodies. No read goes past the end of the bytes; a short read fails
// with a `DecodeError` and leaves the position where the failing step stopped, so a caller that
// probes ahead works on a copy of the cursor.

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/error.hpp"

namespace korvel_skp::decode::legacy {

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

namespace texts {
inline constexpr std::string_view exceeds_buffer = "binary read exceeds buffer";
inline constexpr std::string_view truncated = "legacy archive truncated";
inline constexpr std::string_view expected_string = "expected legacy string record";
inline constexpr std::string_view implausible_dib = "implausible dib length";
}  // namespace texts

// An object tag: no object, a new class record, an object of a registered class, or an object
// read before.
struct ArchiveTag {
    enum class Kind : std::uint8_t { Null, NewClass, ClassReference, BackReference };
    Kind kind = Kind::Null;
    std::uint32_t slot = 0;  // the class's or the object's slot number
    bool operator==(const ArchiveTag&) const = default;
};

struct LegacyCursor {
    std::span<const std::uint8_t> data;
    std::uint64_t position = 0;

    LegacyCursor() = default;
    explicit LegacyCursor(std::span<const std::uint8_t> bytes, std::uint64_t at = 0) : data(bytes), position(at) {}

    std::uint64_t length() const { return data.size(); }
    std::uint64_t remaining() const { return position < data.size() ? data.size() - position : 0; }
    // True when at least three bytes remain and they are the string marker FF FE FF.
    bool at_unicode_marker() const;

    // The short reads are made here, where their callers see them, so that a number read
    // comes back in registers rather than through memory; always inlined, since a reader's
    // function is often too large for the compiler to inline them on its own.
    [[gnu::always_inline]] DecodeResult<std::uint8_t> read_u8() {
        if (remaining() < 1) [[unlikely]]
            return std::unexpected(short_read(texts::truncated));
        return data[position++];
    }
    [[gnu::always_inline]] DecodeResult<std::uint16_t> read_u16() {
        if (remaining() < 2) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        const auto value = korvel_base::bytes::le16(data, static_cast<std::size_t>(position));
        position += 2;
        return value;
    }
    [[gnu::always_inline]] DecodeResult<std::uint32_t> read_u32() {
        if (remaining() < 4) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        const auto value = korvel_base::bytes::le32(data, static_cast<std::size_t>(position));
        position += 4;
        return value;
    }
    // The raw word; callers that expect a real take it as a double's bits.
    [[gnu::always_inline]] DecodeResult<std::uint64_t> read_u64() {
        if (remaining() < 8) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        const auto value = korvel_base::bytes::le64(data, static_cast<std::size_t>(position));
        position += 8;
        return value;
    }
    DecodeResult<double> read_f64();
    [[gnu::always_inline]] DecodeResult<std::array<std::uint64_t, 3>> read_triple() {
        if (remaining() < 24) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        std::array<std::uint64_t, 3> words{};
        for (auto& word : words) {
            word = korvel_base::bytes::le64(data, static_cast<std::size_t>(position));
            position += 8;
        }
        return words;
    }
    DecodeResult<std::vector<double>> read_f64_array(std::uint64_t count);
    // `read_f64_array(N)` into place, failing as it does.
    template <std::size_t N>
    DecodeResult<std::array<double, N>> read_f64s() {
        if (N > remaining() / 8) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        std::array<double, N> values;
        for (double& value : values) {
            value = std::bit_cast<double>(korvel_base::bytes::le64(data, static_cast<std::size_t>(position)));
            position += 8;
        }
        return values;
    }
    DecodeResult<std::span<const std::uint8_t>> take(std::uint64_t count);
    [[gnu::always_inline]] DecodeResult<void> skip(std::uint64_t count) {
        if (count > remaining()) [[unlikely]]
            return std::unexpected(short_read(texts::truncated));
        position += count;
        return {};
    }
    DecodeResult<std::string> read_string();
    // A bitmap block: four bytes not interpreted, a u32 length and that many bytes (borrowed).
    DecodeResult<std::span<const std::uint8_t>> read_dib();
    // Inlined like the short reads: a tag handed back through memory, its kind and slot
    // written apart and read back as one word, stalls the load that reads it.
    [[gnu::always_inline]] DecodeResult<ArchiveTag> read_tag() {
        if (remaining() < 2) [[unlikely]]
            return std::unexpected(short_read(texts::exceeds_buffer));
        const std::uint16_t tag = korvel_base::bytes::le16(data, static_cast<std::size_t>(position));
        position += 2;
        if (tag == 0) return ArchiveTag{};
        if (tag == 0x7FFF) {
            if (remaining() < 4) [[unlikely]]
                return std::unexpected(short_read(texts::exceeds_buffer));
            const std::uint32_t wide = korvel_base::bytes::le32(data, static_cast<std::size_t>(position));
            position += 4;
            const auto kind = (wide & 0x8000'0000u) ? ArchiveTag::Kind::ClassReference : ArchiveTag::Kind::BackReference;
            return ArchiveTag{kind, wide & 0x7FFF'FFFFu};
        }
        if (tag == 0xFFFF) return ArchiveTag{ArchiveTag::Kind::NewClass, 0};
        if (tag & 0x8000) return ArchiveTag{ArchiveTag::Kind::ClassReference, std::uint32_t(tag & 0x7FFF)};
        return ArchiveTag{ArchiveTag::Kind::BackReference, tag};
    }
    // Passes over a camera body: 137 bytes, 2 bytes, a string, then 10 bytes before major
    // version 6 and 33 from it.
    DecodeResult<void> skip_camera(std::uint32_t major);

private:
    // The failure of a read past the end (out of range, with `text`).
    [[gnu::cold]] static DecodeError short_read(std::string_view text);
};

// The value of three raw words as a point.
inline std::array<double, 3> as_point(const std::array<std::uint64_t, 3>& words) {
    return {std::bit_cast<double>(words[0]), std::bit_cast<double>(words[1]), std::bit_cast<double>(words[2])};
}

}  // namespace korvel_skp::decode::legacy
