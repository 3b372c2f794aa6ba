#pragma once
// Offsets.bin of a legacy model: its header, its section directory, and the profile check that
// ties it to the head of Export.bin.
//
//   0   "OFS", version 1
//   4   u32 directory entry count, 32
//   8   u32 directory entry size, 8
//   12  32 entries of {u32 tag, u32 offset of the section}; an all-zero entry is unused
//   268 sections
//
// Tags are the four bytes of a little-endian u32 as they lie in the file: the tag "ELM " is the
// u32 0x454C4D20, stored as 20 4D 4C 45. A section itself begins with the tag's three letters and
// the version byte 1 ("ELM" 01).

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "korvel_zres/error.hpp"

namespace korvel_zres::offsets {

namespace limits {
inline constexpr std::size_t header_bytes = 12;
inline constexpr std::size_t directory_entries = 32;
inline constexpr std::size_t entry_bytes = 8;
inline constexpr std::size_t directory_end = header_bytes + directory_entries * entry_bytes;  // 268
}  // namespace limits

// A section tag as its four file bytes.
using Tag = std::array<std::uint8_t, 4>;
// The tag of the section whose letters are `letters` ("ELM", "MAT", "TEX") followed by a space.
constexpr Tag tag_of(const char (&letters)[4]) {
    return Tag{' ', static_cast<std::uint8_t>(letters[2]), static_cast<std::uint8_t>(letters[1]),
               static_cast<std::uint8_t>(letters[0])};
}
inline constexpr Tag elm_tag = tag_of("ELM");
inline constexpr Tag mat_tag = tag_of("MAT");
inline constexpr Tag tex_tag = tag_of("TEX");

// Tag → section offset, visited in the tags' byte order.
using OffsetDirectory = std::map<Tag, std::uint32_t>;

// The Export.bin profile: 0 elements keyed by ordinal (profile byte 228), 1 and 2 by GUID text
// (229, 231).
using Profile = std::uint8_t;

Result<OffsetDirectory> parse_directory(std::span<const std::uint8_t> offsets);
// The directory, every tag one of ELM, MAT and TEX.
Result<OffsetDirectory> load_directory(std::span<const std::uint8_t> offsets);
// `head` is the first five bytes of Export.bin ("VBE", profile byte, 0), or all of it when shorter.
Result<Profile> check_profile(std::span<const std::uint8_t> offsets, std::span<const std::uint8_t> head);

}  // namespace korvel_zres::offsets
