/*
 * Builds semibold label text and adds it to the layout, either as a looked-up message or as a
 * title with a gap below.
 */
#include "korvel_ui/form_controls/headings.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_ui/store.hpp"

namespace ui::form_controls {

namespace {
constexpr float heading_size = 16;
constexpr float title_gap = 8;

void add_label(tk::Ui& ui, const StyledText& styled) { ui.label(ui.label_layout(styled.text, styled.format)); }
}  // namespace

StyledText semibold(std::string text, float size) {
    return StyledText{std::move(text), tk::TextFormat{size, tk::FontFamily::named(std::string(semibold_family))}};
}

void strong_label(tk::Ui& ui, std::string_view message) { add_label(ui, semibold(text(ui, localization::UiMessage::text(message)), heading_size)); }

void section_title(tk::Ui& ui, std::string_view text) {
    add_label(ui, semibold(std::string(text), heading_size));
    // The style's item spacing counts towards the 8 points: a spacing of 3 adds 5 more, and a
    // spacing of 10 adds none.
    const float gap = std::max(title_gap - ui.style().item_spacing.y, 0.0f);
    ui.add_space(std::round(gap * 32) / 32);
}

}  // namespace ui::form_controls
