/*
 * Builds the sunlight panel state with the sky preview on or off, and draws the drop-down that
 * changes the previewed sky. Between the two lies one byte per entry: `value_of` turns the stored
 * choice into that byte, and `panel` turns the picked byte back into a choice.
 */
#include "ui/model/sky.hpp"

#include "korvel_ui/form_controls/row_list.hpp"
#include "korvel_ui/store.hpp"
#include "ui/model/sunlight_options.hpp"

namespace ui::model::sky {

namespace {
// The drop-down's values: the environments by index, Automatic apart from them, and the value no
// entry has (a Disabled choice shows "Unavailable").
constexpr std::uint8_t automatic_value = 255;
constexpr std::uint8_t no_entry = 254;

std::uint8_t value_of(const SkyPreviewChoice& choice) {
    switch (choice.kind) {
    case SkyPreviewChoice::Kind::Automatic: return automatic_value;
    // An index past the list, such as 10, maps to 254 and so selects no entry.
    case SkyPreviewChoice::Kind::Named: return choice.index < builtin_environments.size() ? choice.index : no_entry;
    case SkyPreviewChoice::Kind::Disabled: break;
    }
    return no_entry;
}
}  // namespace

sunlight_options::SunlightPanelState preview_flag(bool sky_preview) {
    sunlight_options::SunlightPanelState state;
    state.sky.kind = sky_preview ? SkyPreviewChoice::Kind::Automatic : SkyPreviewChoice::Kind::Disabled;
    return state;
}

void panel(SkyPreviewChoice& choice, tk::Ui& ui) {
    ui.label(text(ui, localization::UiMessage::text("ui-sky")));
    form_controls::RowList<std::uint8_t> list;
    list.id = tk::Id::from("sky-preview");
    list.width = ui.available().width();
    list.option(text(ui, localization::UiMessage::text("ui-automatic")), automatic_value);
    for (std::size_t i = 0; i < builtin_environments.size(); ++i)
        list.option(std::string(builtin_environments[i]), static_cast<std::uint8_t>(i));
    const std::uint8_t current = value_of(choice);
    const auto picked = form_controls::row_list_returning(std::move(list), ui, current);
    // Picking nothing, or the entry already current, leaves `choice` untouched. Otherwise 255
    // stores Automatic with index 0, and 3 stores Named with index 3, "Autumn Field".
    if (!picked || *picked == current) return;
    choice = *picked == automatic_value ? SkyPreviewChoice{SkyPreviewChoice::Kind::Automatic, 0}
                                        : SkyPreviewChoice{SkyPreviewChoice::Kind::Named, *picked};
}

}  // namespace ui::model::sky
