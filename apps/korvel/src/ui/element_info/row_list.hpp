#pragma once
// The schedule-row list card: a heading with the row's element count and what the elements share,
// then one selectable line per element that opens the element's card.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/element_info/title.hpp"

namespace ui::element_info::row_list {

struct ListContent {
    // For one frame: scroll until the line at `reveal_index` is visible.
    bool reveal = false;
    std::size_t reveal_index = 0;
    std::string heading_title, heading_subtitle;
    std::vector<TitlePair> entries;  // in list order
};

struct ListAction {
    enum class Kind : std::uint8_t { None, Close, Open } kind = Kind::None;
    std::size_t index = 0;  // Open: the entry
    bool focused = false;   // Open: the line held the keyboard focus
    bool operator==(const ListAction&) const = default;
};

// The line height and the gap between lines.
inline constexpr float line_height = 44;
inline constexpr float line_gap = 6;
// The list's most height in a card allowed `card_height`: max(H − 80, 44).
float list_max_height(float card_height);
// The scroll offset that shows line `index` in a list area `shown` high scrolled by `offset`.
float reveal_offset(std::size_t index, float offset, float shown);

// The title every element of schedule row `row` shows (kind 0), when they all show the same one.
std::optional<std::string> shared_title(const korvel_app::application::Application& app, const tk::Ui& ui, std::uint64_t row);

// The list card's body over the available height `height`.
ListAction rows(tk::Ui& ui, tk::Id base, const ListContent& content, float height);
// The lines: none, or Open with the entry activated.
ListAction entries(tk::Ui& ui, const ListContent& content, tk::Id base);
// A line's widget id.
tk::Id entry_id(tk::Id base, std::size_t index);

}  // namespace ui::element_info::row_list
