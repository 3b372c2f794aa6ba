#pragma once
// The texts of the element information cards: an element's title and subtitle from its four
// naming texts, its identity as text, the schedule-row list's entry and position texts, and
// whether the elements of a list all show one text.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "korvel_app/sheet/tables.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::element_info {

using TitlePair = std::pair<std::string, std::string>;

// A card's heading row: `icon`, the title over the subtitle, and a quiet Close button with the id
// `base`/"close"; true when Close was activated.
bool heading_with_close(tk::Ui& ui, tk::Id base, Icon icon, std::string_view title, std::string_view subtitle);

// The four naming texts of an element: its name, its own type, and the values of its properties
// "Type" and "Library Part Name".
struct NamingTexts {
    std::optional<std::string_view> name, own_type, type_value, library_part;
};

// The title and subtitle with `fallback` as the title of an element without a usable name.
TitlePair title_texts(const NamingTexts& texts, std::string_view fallback);
// The same with "Selected element" in the current language.
TitlePair title(const tk::Ui& ui, const NamingTexts& texts);

// 32 lower-case hexadecimal digits in groups of 4, 2, 2, 2 and 6 bytes joined by "-".
std::string identity_text(const std::array<std::uint8_t, 16>& identity);

// The naming texts of a sheet element (none: all empty).
NamingTexts naming_texts(const korvel_app::sheet::DescribedElement* element);

// True at the first element whose values (title and subtitle joined with " · ") differ byte for
// byte from `text`; false when all agree or the list is empty.
bool values_differ(const tk::Ui& ui, std::span<const korvel_app::sheet::Guid> keys,
                   const korvel_app::sheet::SheetTables& tables, std::string_view text);

namespace row_list {

// An entry of the list: the element's title and subtitle; kind 1 puts " · " and the number after
// the title.
TitlePair join_values(const tk::Ui& ui, const korvel_app::sheet::DescribedElement* element, std::uint8_t kind,
                      std::uint64_t number);
// An element's values as one text: the title and subtitle of `join_values` with kind 0, joined
// with " · " (an empty subtitle left out).
std::string joined_text(const TitlePair& pair);
// The title, and the subtitle behind the element's position ("3 of 12 · Door").
TitlePair position_text(const tk::Ui& ui, const NamingTexts& texts, std::uint64_t index, std::uint64_t count);
// The same with the position text given.
TitlePair position_texts(TitlePair title, std::string_view position);

}  // namespace row_list

}  // namespace ui::element_info
