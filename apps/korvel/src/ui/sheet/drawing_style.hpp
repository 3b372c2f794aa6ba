#pragma once
// The drawing style of drawings placed in the model: their transparency and the section cuts'
// fill (one solid colour or rainbow colours). The full controls live in the model's
// "Drawing & section" panel, the compact transparency buttons in the strip over the model while a
// drawing is placed. Both change the style only through the section-fill command.
#include <array>
#include <cstdint>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::drawing_style {

namespace limits {
inline constexpr std::uint8_t transparency_reset = 45;
inline constexpr std::uint8_t transparency_step = 5;
}  // namespace limits

// The two fields of the view settings the controls edit.
struct Style {
    std::uint8_t transparency = limits::transparency_reset;
    korvel_app::settings::SectionFill fill;
    bool same_as(const Style& other) const { return transparency == other.transparency && fill == other.fill; }
};
Style of(const korvel_app::settings::Settings& settings);
// The section-fill command's four bytes: the mode (1 rainbow) and the solid colour.
std::array<std::uint8_t, 4> fill_bytes(const korvel_app::settings::SectionFill& fill);

// The transparency stepper with its reset, the section fill choice and, for a solid fill, the
// colour. A changed style is issued unsaved and the unsaved flag set.
void show(korvel_app::application::Application& app, std::uint8_t& unsaved, tk::Ui& ui);

// The section fill's solid colour: the colour picker (a swatch with the red, green and blue
// fields), the colour as "#" and two uppercase hexadecimal digits per channel, and the "Fill
// color" reset row that restores `default_colour`.
void fill_color_row(tk::Ui& ui, korvel_app::settings::Rgb& colour, korvel_app::settings::Rgb default_colour);

// Decrease and increase transparency by 5 with the value between them; a change is issued and
// written to the settings at once.
void transparency_steps(korvel_app::application::Application& app, std::uint8_t& unsaved, tk::Ui& ui);

}  // namespace ui::drawing_style
