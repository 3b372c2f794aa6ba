#pragma once
// UTF-16 conversions: UTF-8 text to UTF-16 code units and back, and UTF-16LE bytes (low byte
// first), as used by platform paths and stored names.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_base::utf16 {

struct Utf16Error {
    std::size_t index;  // the offending code unit (or byte count, for odd-length data)
    std::string message;
    bool operator==(const Utf16Error&) const = default;
};

// The UTF-16 code units of UTF-8 text; ill-formed UTF-8 becomes U+FFFD as in utf8::decode_lossy.
std::u16string from_utf8(std::string_view text);

// UTF-8 text from code units; an unpaired surrogate fails.
std::expected<std::string, Utf16Error> to_utf8(std::u16string_view units);
// The same with each unpaired surrogate replaced by U+FFFD.
std::string to_utf8_lossy(std::u16string_view units);

// Code units as bytes, low byte first.
std::vector<std::uint8_t> to_le_bytes(std::u16string_view units);
// Code units from bytes, low byte first; an odd number of bytes fails.
std::expected<std::u16string, Utf16Error> from_le_bytes(std::span<const std::uint8_t> bytes);

}  // namespace korvel_base::utf16
