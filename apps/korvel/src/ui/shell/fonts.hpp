#pragma once
// The fonts of the window: one variable UI font carried in the program (or the file that
// KORVEL_FONT names), registered at regular and semibold weight, followed in every family by the
// twenty fallback fonts carried in the program for the scripts the UI font lacks.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/reader/export/measurements.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::fonts {

namespace limits {
inline constexpr std::uint64_t font_file_bytes = 4'194'304;
}

struct BuiltinFont {
    std::string_view name;  // "fallback-0" …; the UI font has the name "korvel"
    std::span<const std::uint8_t> bytes;
    std::uint32_t face_index = 0;
};

// The UI font carried in the program.
std::span<const std::uint8_t> builtin_ui_font();
// The twenty fallback fonts, in their fixed order.
std::span<const BuiltinFont> fallback_fonts();

// The UI font: the file KORVEL_FONT names (its bytes owned), else the built-in font, read in
// place from the program's read-only data.
std::expected<tk::FontData, std::string> load_font_data();
// Appends the fallback fonts to `definitions` and to every family it holds now.
void add_fallbacks(tk::FontDefinitions& definitions);
// The program's font definitions, ready to install into a context.
std::expected<tk::FontDefinitions, std::string> install();

// The fonts of measurement labels that exports and cut-outs draw: the UI font, then the twenty
// fallback fonts, each parsed once. Made on first use and kept in `holder`; a read or parse
// failure is returned and nothing is kept, so that the next use tries again.
std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> label_fonts(
    std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>& holder);

}  // namespace ui::fonts
