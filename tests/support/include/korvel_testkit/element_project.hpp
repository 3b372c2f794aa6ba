#pragma once
// A generated VUVe project for element work: one raster sheet publishing one layout (entry 0)
// and one model (entry 1) with three storeys and many elements, each with a type, a floor and a
// property block with units, some with links in their values. The element groups are chosen so
// that each filter of a search or a summary picks a known set:
//   - "Door 0" .. "Door 249": type DOOR, 250 elements;
//   - "Slab 250" .. "Slab 1749": type SLAB, each its own "Mark" value, 1,500 elements;
//   - four beams of type BEAM whose "Load" (kN) reads "2,5", "2.5", " 2.5 " and "1,000";
//   - "Étage landing" of type "Étage";
//   - "Linked column" whose "Links" block holds a layout link to the sheet, a web link and a
//     layout link to a layout the project does not publish;
//   - every other element a wall of type "Wal2" with an "Area" in m².
// The elements stop short of what one model's metadata package can list: its member index
// holds at most 8 MiB, about 77,670 element documents.

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::element_project {

inline constexpr std::size_t default_elements = 75'000;
inline constexpr std::size_t doors = 250;
inline constexpr std::size_t slabs = 1'500;
inline constexpr std::size_t first_slab = doors;
inline constexpr std::size_t first_beam = first_slab + slabs;  // four beams
inline constexpr std::size_t etage = first_beam + 4;
inline constexpr std::size_t linked = etage + 1;
inline constexpr std::size_t first_wall = linked + 1;

// The catalog's title, project and author (the author only white space).
inline constexpr std::string_view title = "Harbour Tower";
inline constexpr std::string_view project_name = "Harbour";

struct Element {
    std::string guid;  // lowercase 8-4-4-4-12
    std::string name;
    std::string type;
    std::int32_t floor = 0;
};

struct Project {
    Bytes bytes;
    std::vector<Element> elements;  // in the model's order
    std::string sheet_layout;        // the layout GUID the sheet publishes
    std::string unpublished_layout;  // the one of the column's second layout link
};

// The element numbered `n`'s GUID text.
std::string element_guid(std::size_t n);

Project build(std::size_t elements = default_elements);

// One JSON object a line per element: {"element", "floor", "name", "type"}.
std::string json_lines(const Project& project);

}  // namespace korvel_testkit::element_project
