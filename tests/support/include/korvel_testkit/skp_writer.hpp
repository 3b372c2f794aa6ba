#pragma once
// Fixture writer for the head of .skp files: the two marked UTF-16 strings and what follows.
//
//     FF FE FF 0E "SketchUp Model"  FF FE FF 0A "{21.0.391}"  ["VFF" [gap] ZIP archive]

#include <array>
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

// The records of a model that publishes views: one triangle (0, 0, 0), (10, 0, 0), (10, 10, 0)
// in inches, the layer "Walls" (id 2) hidden at the start beside "Layer0", two saved views
// "North" (eye (5, -100, 50), hiding "Walls") and "South" (eye (5, 110, 50), hiding no layer)
// looking at (5, 5, 0), and a
// ShadowInfo dictionary placing it at 47.37 N, 8.54 E, UTC+1, NorthAngle 70 (north 20°).
Bytes viewed_model_records();
// The same records as a packaged file, with the layer materials that list its layers.
Bytes viewed_model();

// The records of a model of two boxes and no saved views: a red one (material "Red", 230 20 20,
// on both sides) from (0, 0, 0) to (40, 40, 40) inches, the geometry of the component "Red box"
// placed once on the layer "Walls" (id 2), and a grey one (material "Grey", 150 150 150) from
// (60, 0, 0) to (100, 40, 40) loose and untagged, and the same ShadowInfo dictionary as the
// viewed model's (north 20°).
Bytes tagged_model_records();
// The same records as a packaged file, with the material documents of both colours and the
// layer materials of "Walls" and "Layer0".
Bytes tagged_model();

// The viewed model's records with an environment "Studio" (id 5, the model's default) and a third
// saved view "Studio view" (eye (5, -100, 50)) that shows it; as a packaged file with the
// environment's description and its Radiance picture: 4 × 2 texels of the colour `rgbe`
// (red, green and blue mantissa bytes and the exponent byte). `settings` is written into the
// description's element beside the picture's name, for example
// `ibl_enabled="1" skybox_enabled="0" rotation_angle="90" skybox_gain="1" reflection_gain="2"`.
Bytes environment_model(std::array<std::uint8_t, 4> rgbe, std::string_view settings = {});

}  // namespace korvel_testkit::skp
