#pragma once
// The scene pages of an older file: a counted list of CViewPage objects after the model section,
// read with their own cursor and a small class table, and resolved against the walk's archive
// at the end. Any problem fails the whole list (without a message): the pages are then
// recovered from the bytes instead.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_skp/decode/legacy/archive/walk.hpp"
#include "korvel_skp/decode/model.hpp"

namespace korvel_skp::decode::legacy::pages {

namespace limits {
inline constexpr std::uint32_t pages = 10'000;
}  // namespace limits

struct PageClassTable {
    std::map<std::string, std::uint32_t> schemas;  // CCamera 5 and CDib 3 from the start
    std::map<std::string, std::uint32_t> numbers;
};
PageClassTable page_class_table();

// The schema of class `expected` announced by `tag` (a class record's schema and name follow at
// the cursor), or nothing when the tag announces something else.
std::optional<std::uint32_t> expect_page_class(PageClassTable& table, LegacyCursor& cursor, const ArchiveTag& tag,
                                               std::string_view expected);
// A reference list: a count and that many back-reference tags, their numbers.
std::optional<std::vector<std::uint64_t>> read_ref_list(LegacyCursor& cursor);
// The values that are slots of CLayer objects of the archive, in order.
std::vector<std::uint64_t> keep_layer_slots(const std::vector<std::uint64_t>& values, const LegacyArchive& archive);

// The pages, none when the file has no page list, or nothing when the list cannot be read.
std::optional<std::vector<ScenePage>> read_scene_pages(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                       const LegacyWalk& walk);

}  // namespace korvel_skp::decode::legacy::pages

namespace korvel_skp::decode::legacy::reader {
// The rendering options and style of a page, passed over with exact counts.
bool read_rendering_options(LegacyCursor& cursor, pages::PageClassTable& table, std::int32_t major, std::uint32_t schema);
}  // namespace korvel_skp::decode::legacy::reader
