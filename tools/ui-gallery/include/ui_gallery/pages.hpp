#pragma once
// The gallery's pages: each draws the program's own controls in every state worth seeing. A
// frame holds the page twice, in a light left half and a dark right half.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui_gallery {

inline constexpr float frame_width = 1600;
inline constexpr float frame_height = 1000;

// Points worth checking in a picture of the frame, by what they show ("light/accent-idle", …).
using Probes = std::vector<std::pair<std::string, ui::tk::Vec2>>;

std::span<const std::string_view> page_names();
bool has_page(std::string_view name);

// Stores the built-in catalogs with English chosen (regional format en-US) in the context.
bool install_english(ui::tk::Context& ctx);

// Draws one frame of page `name` into the context's root area; false for an unknown page.
bool draw_frame(ui::tk::Context& ctx, std::string_view name, Probes& probes);

}  // namespace ui_gallery
