// The keyboard and mouse shortcuts view: five groups, one shown at a time under a choice control.
#include <array>

#include "korvel_ui/dialog.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/store.hpp"
#include "ui/dialogs/information/information.hpp"

namespace ui::information {

namespace {

using localization::UiMessage;

// The key text is shown exactly as written, for key names that need no translation. The flag set
// here is what shortcut_list() tests.
constexpr ShortcutRow lit(std::string_view action, std::string_view key) { return {action, true, key}; }
// The key is itself a message name and is looked up like the action, for keys and gestures
// described in words.
constexpr ShortcutRow msg(std::string_view action, std::string_view key) { return {action, false, key}; }

// Row order is display order. An action may fill two rows, as going back and forward does here,
// once with literal keys and once with a translated gesture.
constexpr std::array general{
    lit("ui-open-local-project", "Ctrl+O"),
    lit("ui-go-back-forward", "Alt+Left / Alt+Right"),
    msg("ui-go-back-forward", "ui-mouse-back-forward-buttons"),
    msg("ui-move-focus", "ui-tab-shift-tab"),
    msg("ui-activate-focused-control", "ui-enter-space"),
    msg("ui-browse-folders", "ui-up-down-left-right"),
    lit("ui-fullscreen", "F11"),
    lit("ui-show-shortcuts", "F1"),
    msg("ui-dismiss-dialog-cancel", "ui-esc"),
};

// The zoom row spells its minus as the UTF-8 bytes of the mathematical minus sign, U+2212, not as
// an ASCII hyphen.
constexpr std::array drawings{
    msg("ui-pan-with-pointer", "ui-left-drag"),
    msg("ui-pan-with-keys", "ui-arrows-shift-arrows"),
    msg("ui-zoom-at-pointer", "ui-wheel"),
    lit("ui-pixel-zoom-preset-at-center", "+ / = / \xE2\x88\x92"),
    msg("ui-zoom-in", "ui-double-click"),
    msg("ui-previous-next-sheet", "ui-page-up-page-down"),
    lit("ui-fit-drawing", "F"),
    lit("ui-physical-source-pixels", "1"),
    lit("ui-toggle-zone-marks", "Z"),
    lit("ui-toggle-label-marks", "L"),
    msg("ui-move-between-sheet-links", "ui-tab-shift-tab"),
    msg("ui-open-the-focused-link", "ui-enter-space"),
    msg("ui-close-the-link-preview", "ui-esc"),
};

// Several rows share a key, such as Delete or Esc, because its effect depends on what is selected
// or under way; each effect gets its own row.
constexpr std::array measurement{
    lit("ui-toggle-measure", "M"),
    msg("ui-place-point", "ui-click-space-enter"),
    msg("ui-finish-measurement", "ui-double-click-esc"),
    msg("ui-remove-last-point", "ui-backspace"),
    msg("ui-end-measuring", "ui-esc-again"),
    msg("ui-snap-and-close", "ui-click-near-a-point"),
    msg("ui-constrain-measurement", "ui-shift"),
    msg("ui-place-without-snapping", "ui-ctrl-click"),
    msg("ui-nudge-aim", "ui-arrows-shift-arrows"),
    msg("ui-slow-aim", "ui-hold-alt"),
    lit("ui-switch-magnifier", "L"),
    msg("ui-select-measurement", "ui-click-line-or-point"),
    msg("ui-delete-measurement", "ui-delete-key"),
    msg("ui-remove-measurement-point", "ui-delete-key"),
    msg("ui-move-measurement-point", "ui-drag-a-point"),
    msg("ui-insert-measurement-point", "ui-drag-a-midpoint"),
    msg("ui-restore-dragged-point", "ui-esc-while-dragging"),
    msg("ui-clear-measurement-selection", "ui-esc"),
    msg("ui-pan-and-zoom", "ui-drag-wheel"),
};

constexpr std::array model{
    msg("ui-orbit", "ui-left-drag-arrows"),
    msg("ui-pan-with-pointer", "ui-shift-left-middle-drag"),
    msg("ui-pan-with-keys", "ui-shift-arrows"),
    msg("ui-pan-with-trackpad", "ui-shift-scroll"),
    msg("ui-zoom", "ui-wheel-pinch"),
    lit("ui-fit-keeping-angle", "F"),
    lit("ui-reset-view", "R"),
    lit("ui-enter-explore", "E"),
    msg("ui-inspect-at-view-center", "ui-enter"),
};

constexpr std::array explore{
    msg("ui-move", "ui-w-a-s-d"),
    lit("ui-toggle-gravity", "G"),
    msg("ui-up-down-jump-crouch-walking", "ui-space-c"),
    msg("ui-look-turn", "ui-mouse-arrows"),
    msg("ui-move-faster-4", "ui-shift"),
    msg("ui-adjust-speed", "ui-wheel"),
    msg("ui-release-mouse", "ui-esc-e"),
    lit("ui-help", "H / ?"),
    msg("ui-release-and-fit-reset", "ui-f-r"),
};

// The position in this array is the group's number: InformationState stores it and shortcut_list()
// takes it. The third member is the message shown as a note below the table.
const std::array<ShortcutGroup, 5> groups{{
    {"ui-general", general, "ui-arrows-act-in-the-focused-region-esc-dismisses-dialogs-before-cancel"},
    {"ui-2d-drawings", drawings, "ui-drawing-shortcuts-note"},
    {"ui-measurement", measurement, "ui-measurement-shortcuts-note"},
    {"ui-3d-model", model, "ui-click-the-model-to-focus-keyboard-controls-enter-inspects-the-center"},
    {"ui-explore", explore, "ui-wasd-uses-physical-key-positions-gravity-walks-on-floors"},
}};

// Each value must be the index of the same group in the array above. Moving a group in one array
// alone would put the wrong table under a choice.
constexpr std::array<form_controls::ChoiceOption, 5> group_options{{
    {"ui-general", 0}, {"ui-2d-drawings", 1}, {"ui-measurement", 2}, {"ui-3d-model", 3}, {"ui-explore", 4},
}};

}  // namespace

// The span points at an array that lives as long as the program, so callers may keep it.
std::span<const ShortcutGroup> shortcut_groups() { return groups; }

// Draws the rows of one group without its note; an index past the last group draws nothing.
void shortcut_list(std::uint8_t category, tk::Ui& ui) {
    if (category >= groups.size()) return;
    // The zero vertical spacing is set for this scope, so that the rows join into one table while
    // the surrounding layout keeps its own spacing.
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& table) {
        for (const ShortcutRow& row : groups[category].rows) {
            // Literal keys are copied and the rest are translated, so a message name marked as
            // literal would appear raw on screen.
            const std::string key = row.literal ? std::string(row.key) : text(table, UiMessage::text(row.key));
            value_row(table, text(table, UiMessage::text(row.action)), key);
        }
    });
}

// Draws the heading, the choice, the table and the note from one index read at the start, so the
// table and its note belong to the same group even in the frame where another one is picked.
void show_shortcuts(tk::Ui& ui, InformationState& state) {
    // An index outside the groups falls back to the first one, which also keeps the array access
    // below in range: a stored 7 is treated as 0.
    const std::uint8_t current = state.shortcut_group < groups.size() ? state.shortcut_group : 0;
    ui.label(text(ui, UiMessage::text("ui-linux-shortcuts")));
    add_gap(ui, 12);
    const std::uint8_t chosen = form_controls::choice(ui, current, group_options);
    add_gap(ui, 8);
    const ShortcutGroup& group = groups[current];
    ui.scope([&](tk::Ui& table) { shortcut_list(current, table); });
    add_gap(ui, 16);
    ui.label(text(ui, UiMessage::text(group.note)));
    // A new choice shows its table from the next frame on.
    state.shortcut_group = chosen;
}

}  // namespace ui::information
