/*
 * Turns an element's optional naming texts into a title and subtitle, and builds the list,
 * position and comparison texts on top of that pair. The naming texts are views that are trimmed
 * first and copied into strings at the end, so blank values count as missing throughout. Subtitles
 * and joined texts go through one helper that leaves out empty parts. Comparing elements uses the
 * same text as displaying them, so two elements count as equal when they read the same.
 */
#include "ui/element_info/title.hpp"

#include <algorithm>
#include <limits>

#include "korvel_app/sheet/elements.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/widgets.hpp"

namespace ui::element_info {

namespace {

constexpr std::string_view pair_separator = " \u00B7 ";

// Missing, empty and whitespace-only texts all come back as an empty view. Otherwise the result
// points into the caller's text and lives no longer than it.
std::string_view trimmed(std::optional<std::string_view> text) {
    if (!text) return {};
    std::string_view t = *text;
    const auto b = t.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    const auto e = t.find_last_not_of(" \t\r\n\f\v");
    return t.substr(b, e - b + 1);
}

// Skipping empty parts avoids stray separators: an empty part followed by "Door" gives just
// "Door".
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += pair_separator;
        out += part;
    }
    return out;
}

}  // namespace

bool heading_with_close(tk::Ui& ui, tk::Id base, Icon icon, std::string_view title, std::string_view subtitle) {
    bool close = false;
    tk::TwoSidedSpec row;
    row.mode = tk::TwoSidedMode::ShrinkLeft;
    ui.two_sided(
        row,
        [&](tk::Ui& left) {
            const tk::Rect cell = left.allocate({20, 34});
            // An offset of 7 centres the 20-unit icon in the 34-unit cell.
            paint_icon(left.painter(), icon, {cell.min.x, cell.min.y + 7}, theme::palette(left).text, 20);
            pieces::element_title(left, std::max(left.available().width() - 40, 40.0f), title, subtitle);
        },
        [&](tk::Ui& right) { close = pieces::close_button(right, base.with("close")); });
    return close;
}

// A library part name outranks the element's own name, which then moves to the subtitle. Library
// part "Oak", name "D-01" and type "Door" give "Oak" over "Door · D-01"; without the library part
// they give "D-01" over "Door". The type property likewise outranks the element's own type.
TitlePair title_texts(const NamingTexts& texts, std::string_view fallback) {
    const std::string_view name = trimmed(texts.name);
    const std::string_view own_type = trimmed(texts.own_type);
    const std::string_view type_value = trimmed(texts.type_value);
    const std::string_view library_part = trimmed(texts.library_part);
    const bool library_titles = !library_part.empty();
    const std::string_view title = library_titles ? library_part : !name.empty() ? name : fallback;
    const std::string_view kind = !type_value.empty() ? type_value : own_type;
    return {std::string(title), join({kind, library_titles ? name : std::string_view{}})};
}

TitlePair title(const tk::Ui& ui, const NamingTexts& texts) {
    return title_texts(texts, text(ui, localization::UiMessage::text("ui-selected-element")));
}

std::string identity_text(const std::array<std::uint8_t, 16>& identity) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < identity.size(); ++i) {
        // The dashes go in front of bytes 4, 6, 8 and 10; with the 32 digits they fill the 36
        // characters reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // The high half of the byte comes first, so 0xA7 becomes "a7".
        out += digits[identity[i] >> 4];
        out += digits[identity[i] & 0x0F];
    }
    return out;
}

// The result holds views rather than copies, so the strings behind the element must outlive it.
NamingTexts naming_texts(const korvel_app::sheet::DescribedElement* element) {
    if (!element) return {};
    NamingTexts texts;
    texts.name = element->name;
    texts.own_type = element->type_tag;
    if (element->type) texts.type_value = *element->type;
    if (element->library_part_name) texts.library_part = *element->library_part_name;
    return texts;
}

bool values_differ(const tk::Ui& ui, std::span<const korvel_app::sheet::Guid> keys, const korvel_app::sheet::SheetTables& tables,
                   std::string_view text) {
    for (const auto& key : keys) {
        const auto* element = korvel_app::sheet::elements::find_by_guid(tables, key);
        if (row_list::joined_text(row_list::join_values(ui, element, 0, 0)) != text) return true;
    }
    return false;
}

namespace row_list {

TitlePair join_values(const tk::Ui& ui, const korvel_app::sheet::DescribedElement* element, std::uint8_t kind, std::uint64_t number) {
    TitlePair pair = title(ui, naming_texts(element));
    // With kind 1 and number 7, "Door" becomes "Door · 7"; for other kinds the number is ignored.
    if (kind == 1) pair.first += std::string(pair_separator) + std::to_string(number);
    return pair;
}

std::string joined_text(const TitlePair& pair) { return join({pair.first, pair.second}); }

TitlePair position_texts(TitlePair title, std::string_view position) {
    title.second = join({position, title.second});
    return title;
}

TitlePair position_text(const tk::Ui& ui, const NamingTexts& texts, std::uint64_t index, std::uint64_t count) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    // The index counts from zero, so index 2 of 12 reads as 3 of 12. The test for zero catches the
    // largest 64-bit index, whose increment wraps round, and both numbers are capped at the 32-bit
    // maximum before the narrowing cast.
    const auto done = static_cast<std::uint32_t>(std::min(index + 1 == 0 ? most : index + 1, most));
    const auto total = static_cast<std::uint32_t>(std::min(count, most));
    const std::string position = text(ui, localization::message::Progress{"ui-element-position", done, total});
    return position_texts(title(ui, texts), position);
}

}  // namespace row_list

}  // namespace ui::element_info
