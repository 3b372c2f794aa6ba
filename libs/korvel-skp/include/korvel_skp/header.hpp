#pragma once
// The head of every .skp file: two length-prefixed UTF-16 strings, "SketchUp Model" and the
// braced version text, optionally followed by the bytes "VFF" that announce a ZIP package.
//
//     FF FE FF 0E "SketchUp Model" (UTF-16LE)  FF FE FF 0A "{21.0.391}" (UTF-16LE)  ["VFF"]

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "korvel_skp/error.hpp"
#include "korvel_skp/source.hpp"

namespace korvel_skp {

struct SkpHeader {
    std::string version;  // the text between the braces, "21.0.391"
    std::uint32_t major = 0;
    bool is_vff = false;  // major 21 or more, or "VFF" right after the version text
    bool vff_marker = false;  // "VFF" right after the version text: the file is a ZIP package
    std::span<const std::uint8_t> data;  // the whole input, borrowed
    std::uint64_t length = 0;
    std::uint64_t header_length = 0;  // up to and including the version text
};

namespace header {

namespace limits {
inline constexpr std::size_t string_units = 64;
inline constexpr std::size_t probe_bytes = 256;
}  // namespace limits

// A header failure: one of the fixed texts below. Callers put it after "not a SketchUp model: ".
using HeaderError = std::string_view;

// One string: the text as UTF-8 and the bytes after it.
std::expected<std::pair<std::string, std::span<const std::uint8_t>>, HeaderError> read_unicode_string(
    std::span<const std::uint8_t> bytes);
// An optional "+" and one or more ASCII digits that fit in 32 bits, nothing else.
std::expected<std::uint32_t, HeaderError> parse_major_version(std::string_view text);
std::expected<SkpHeader, HeaderError> read_header(std::span<const std::uint8_t> bytes);

// Reads at most the first 256 bytes of the source and parses the header from them. The bytes are
// released before it returns, so the header's `data` is empty.
std::expected<SkpHeader, SkpFailure> probe_file_header(const SkpSource& source);

}  // namespace header
}  // namespace korvel_skp
