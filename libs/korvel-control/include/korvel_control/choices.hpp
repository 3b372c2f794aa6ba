#pragma once
// Choices that agents name by text: the model background and the export file format.

#include <array>
#include <cstdint>
#include <string_view>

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

}  // namespace korvel_control::choices
