#pragma once
// A small caption above a drop-down of one-byte values, for narrow menus.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

struct DropDownOption {
    std::uint8_t value;
    std::string label;  // already in the current language
};

// Nothing was picked.
inline constexpr std::uint8_t no_pick = 255;

// Makes the region at least `width` wide, adds the caption (message `caption`, small text) and
// the drop-down showing `shown`, with its identity from `key`; returns the value picked in this
// frame, or `no_pick`.
std::uint8_t labelled_drop_down(tk::Ui& ui, float width, std::string_view caption, std::string_view key,
                                std::span<const DropDownOption> options, std::uint8_t current, std::string shown);

}  // namespace ui::form_controls
