#pragma once
// The rows of the content browser and how they are drawn: list rows of groups, entries and saved
// views, and card rows of the thumbnails mode, laid out once and drawn only near the viewport.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui::browser {
struct Env;
}

namespace ui::browser::index {

inline constexpr std::uint64_t entry_row = 0;
inline constexpr std::uint64_t saved_view_row = 1;

struct Row {
    std::uint64_t kind = entry_row;
    std::uint64_t saved_view = 0;       // saved-view rows only
    std::vector<std::uint64_t> entries;  // one, or up to the column count for a card row
    std::uint64_t depth = 0;            // ancestors of the (first) entry, at most 32
    float top = 0;                      // from the scrolled content's top
    float height = 0;
    bool card = false;
    bool operator==(const Row&) const = default;
};

// The body of the browser's scroll area: sets the content's height, lays out and draws the rows
// that meet `shown` (the visible part, in content coordinates) or lie within 228 points of it.
void show_rows(Env& env, tk::Ui& ui, tk::Rect shown);

// The first row that reaches down to `top`, by binary search over the rows.
std::size_t first_row_from(const std::vector<Row>& rows, float top);

// A text in the proportional font at `size`, wrapped at the rectangle's width to at most one (or
// two) rows without breaking words, cut with "…", painted at the rectangle's top-left corner
// within the rectangle and the current clip. Whether it was cut (and the laid-out height).
bool label_single_line(tk::Ui& ui, std::string_view text, tk::Rect rect, float size, tk::Colour colour);
std::pair<bool, float> label_two_lines(tk::Ui& ui, std::string_view text, tk::Rect rect, float size, tk::Colour colour);

// The widget id of an entry's item and of a saved-view row.
tk::Id item_id(std::uint64_t catalog, std::uint64_t entry);
tk::Id saved_view_id(bool document, std::uint64_t catalog, std::uint64_t view);

}  // namespace ui::browser::index
