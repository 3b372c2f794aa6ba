#pragma once
// Two read-only looks into any sheet of the open document, neither showing it: the zones (rooms)
// the sheet publishes, and a PNG of any rectangle of it made from its finest source pixels, with
// its finished measurements drawn in on request. While the sheet is read or the picture made,
// both answer {"status": "loading"} and the agent repeats the request.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "korvel_app/reader/export/measurements.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace korvel_app::application {
class Application;
}

namespace control {
struct ControlState;
}

namespace control::cutout {

namespace limits {
inline constexpr std::size_t zones_per_reply = 100;
inline constexpr std::uint32_t tile = 28;         // pixels per side of a vision model's tile
inline constexpr std::uint32_t tiles = 1568;      // tiles a default picture may take
inline constexpr std::uint64_t enlargement = 32;  // output pixels per source pixel at most
inline constexpr std::size_t png_bytes = 16'777'216;
}  // namespace limits

namespace texts {
inline constexpr std::string_view mapping =
    "source_x = left + (image_x + 0.5) \u00D7 source_px_per_image_px[0], and likewise y; measurement points are "
    "whole source pixels";
inline constexpr std::string_view png_too_large = "cut-out PNG exceeds 16 MiB; ask for a smaller size";
}  // namespace texts

// The output size of a cut-out of `width` × `height` source pixels when the agent names none: the
// largest picture of the rectangle's aspect that fits in 1568 tiles of 28 × 28 pixels (and 56
// tiles a side) without enlarging a source pixel more than 32 times.
std::array<std::uint32_t, 2> default_size(std::uint32_t width, std::uint32_t height);

// A zone as the agent reads it: area, category, index, name, number, properties, stamp, zone.
korvel_base::json::Value zone_json(const korvel_app::sheet::Zone& zone, std::uint64_t index);

// The label fonts of measurements drawn into cut-outs: loaded on first use and then kept in the
// control state; a failure keeps nothing, so the next request tries again.
std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> control_font(
    ControlState& control);

// The arms: a result value, or the failure's message.
std::expected<korvel_base::json::Value, std::string> sheet_zones(korvel_app::application::Application& app,
                                                                 const korvel_control::Command::SheetZones& op);
std::expected<korvel_base::json::Value, std::string> cutout(ControlState& control,
                                                            korvel_app::application::Application& app,
                                                            const korvel_control::Command::Cutout& op);

}  // namespace control::cutout
