#pragma once
// Choices that agents name by text: the model background and the export file format.

#include <array>
#include <cstdint>
#include <string_view>

#include "korvel_base/json_decode.hpp"

namespace korvel_control::choices {

enum class Background : std::uint8_t {
    White = 0,
    Black = 1,
    Gray = 2,
    Gradient = 3,
    Sky = 4,
    Environment = 5,  // the model's own environment image
};
inline constexpr std::string_view background_type_name = "Background";
inline constexpr std::array<std::string_view, 6> background_names = {
    "white", "black", "gray", "gradient", "sky", "environment"};

enum class ExportFormat : std::uint8_t {
    Pdf = 0,  // one or more sheets in one PDF
    Png = 1,  // one sheet
};
inline constexpr std::string_view export_format_type_name = "ExportFormat";
inline constexpr std::array<std::string_view, 2> export_format_names = {"pdf", "png"};

constexpr std::string_view name(Background value) {
    return background_names[static_cast<std::size_t>(value)];
}
constexpr std::string_view name(ExportFormat value) {
    return export_format_names[static_cast<std::size_t>(value)];
}

// The choice a name gives, compared whole and case-sensitively; another name is refused with
// "unknown variant `{name}`, expected ..." listing the names in declaration order.
korvel_base::json::JsonResult<Background> match_background(std::string_view name);
korvel_base::json::JsonResult<ExportFormat> match_export_format(std::string_view name);

// Reads a choice value: a string naming the choice, or an object with one member whose key names
// it and whose value is null or an empty object. A choice is never given by its position.
korvel_base::json::JsonResult<Background> read_background(korvel_base::json::Input in);
korvel_base::json::JsonResult<ExportFormat> read_export_format(korvel_base::json::Input in);

}  // namespace korvel_control::choices
