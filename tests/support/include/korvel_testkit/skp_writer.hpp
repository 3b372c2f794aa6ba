#pragma once
// Fixture writer for the head of .skp files: the two marked UTF-16 strings and what follows.
//
//     FF FE FF 0E "SketchUp Model"  FF FE FF 0A "{21.0.391}"  ["VFF" [gap] ZIP archive]

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::skp {

// The marker FF FE FF, the length byte and the UTF-16LE code units of the UTF-8 text.
Bytes unicode_string(std::string_view text);
// The same with a length byte of one's own and the unit bytes as given.
Bytes unicode_string_raw(std::uint8_t length, const Bytes& unit_bytes);

// The header with a version text such as "{21.0.391}" (braces included, so broken ones can be
// written).
Bytes header(std::string_view version, std::string_view name = "SketchUp Model");
// A packaged file: the header, "VFF", `gap` zero bytes, then the archive.
Bytes packaged(const Bytes& archive, std::string_view version = "{21.0.391}", std::size_t gap = 0);

// A packaged model: "model.dat" holding `records` (deflated) and the further members, in that
// order after it.
struct Member {
    std::string name;
    Bytes bytes;
};
Bytes package(const Bytes& records, const std::vector<Member>& members = {}, std::string_view version = "{21.0.391}");

}  // namespace korvel_testkit::skp
