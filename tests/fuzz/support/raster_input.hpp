#pragma once
// The input of the raster sheet target: a sheet package spelled out as the text of its
// tileset.xml, a NUL, then members, each a name, a NUL, a little-endian u16 length and that many
// bytes (the last one cut short by the end of the input). The package becomes the only sheet of a
// BXPK project with a one-page layout of 6 × 4 inches.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_fuzz {

struct RasterInput {
    std::string tileset;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> members;
};

inline RasterInput parse_raster_input(const std::uint8_t* data, std::size_t size) {
    RasterInput input;
    std::size_t at = 0;
    while (at < size && data[at] != 0) input.tileset.push_back(static_cast<char>(data[at++]));
    ++at;
    while (at < size) {
        std::string name;
        while (at < size && data[at] != 0 && name.size() < 64) name.push_back(static_cast<char>(data[at++]));
        ++at;
        if (at + 2 > size) break;
        const std::size_t length = data[at] | std::size_t{data[at + 1]} << 8;
        at += 2;
        const std::size_t end = std::min(size, at + length);
        input.members.emplace_back(std::move(name), std::vector<std::uint8_t>(data + at, data + end));
        at = end;
    }
    return input;
}

inline std::vector<std::uint8_t> encode_raster_input(const RasterInput& input) {
    std::vector<std::uint8_t> out(input.tileset.begin(), input.tileset.end());
    out.push_back(0);
    for (const auto& [name, bytes] : input.members) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(bytes.size()));
        out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The project: the sheet's layout and package; members with an empty or repeated name are left
// out, as a package cannot hold them.
inline std::vector<std::uint8_t> raster_project(const RasterInput& input) {
    korvel_testkit::vuve::ProjectBuilder project;
    const std::string id = project.add_sheet({.layout = false, .package = false, .preview = false});
    korvel_testkit::vuve::LayoutXml layout;
    layout.id = id;
    layout.width = "0.1524";
    layout.height = "0.1016";
    project.members().add(id + ".xml", layout.text());
    korvel_testkit::bxpk::BxpkBuilder package;
    package.add("tileset.xml", input.tileset);
    std::set<std::string> names = {"tileset.xml"};
    for (const auto& [name, bytes] : input.members)
        if (!name.empty() && names.insert(name).second) package.add(name, bytes);
    project.members().add(id + ".bxp", package.build());
    return project.build();
}

}  // namespace korvel_fuzz
