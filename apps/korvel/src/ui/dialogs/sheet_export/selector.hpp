#pragma once
// The sheet export dialog: the modal window in which the user chooses the sheets of the open
// project to export, the format and the options, starts the export and follows it to its result.
// The dialog never writes a file nor starts a thread: it leaves one request in the shell's request
// slot, which the host carries out after the UI pass through the export job, and it draws the
// job's phase.
//
//     ui::sheet_export::selector::open(dialog, app);          // the menu's "Export…"
//     ui::sheet_export::selector::dialog(dialog, env, ctx);   // once per frame, after the panels
#include <cstdint>
#include <optional>
#include <string>

#include "korvel_ui/dialog.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/sheet_export/feedback.hpp"
#include "ui/dialogs/sheet_export/state.hpp"

namespace ui::sheet_export {

// What is known of the one sheet a one-sheet export writes, before it is written.
struct SheetFacts {
    enum class Kind : std::uint8_t { Pending, Unavailable, Paper, NoPaper };
    Kind kind = Kind::Pending;
    std::uint64_t sheet = 0;
    std::optional<korvel_app::failure::Failure> failure;  // Unavailable, NoPaper
    double width_mm = 0, height_mm = 0;                   // Paper
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;  // Paper, NoPaper
};

namespace selector {

namespace limits {
inline constexpr float wide_screen = 1300;
inline constexpr float wide_width = 784, narrow_width = 712, feedback_width = 432;
inline constexpr float two_columns = 520;  // the body's least width for options beside the preview
inline constexpr float row_height = 30;
inline constexpr float list_height = 226;
}  // namespace limits

// The window of a phase: its title message, id and wanted width on a screen that wide.
struct WindowSpec {
    std::string title_id;
    std::string id;
    float width = 0;
    bool operator==(const WindowSpec&) const = default;
};
WindowSpec window_spec(const ExportPhase& phase, float screen_width);

// Opens the dialog with a new draft of the open project; false (nothing opens) when none can be
// made.
bool open(SheetExportDialog& dialog, const korvel_app::application::Application& app);
bool is_open(const SheetExportDialog& dialog);

// The phase the dialog shows now.
ExportPhase current_phase(const DialogEnv& env);

// One frame of the dialog; true when it closed in this frame.
bool dialog(SheetExportDialog& dialog, DialogEnv& env, tk::Context& ctx);

// The facts of the one sheet `sheet`, from the cache or its worker.
SheetFacts sheet_facts(SheetExportDialog& dialog, const korvel_app::application::Application& app, std::uint64_t sheet,
                       std::uint64_t generation);

// The action button's label and whether it is enabled, with `facts` those of the draft's one
// sheet (when it exports one).
std::string action_label(const tk::Ui& ui, const ExportDraft& draft);
bool action_enabled(const ExportDraft& draft, const std::optional<SheetFacts>& facts);

// Builds the request of the draft and leaves the save request for the host; a request that
// cannot be built, or label fonts that cannot be read, turn the phase into Failed.
void start_export(SheetExportDialog& dialog, DialogEnv& env, tk::Ui& ui, const ExportDraft& draft);

}  // namespace selector

}  // namespace ui::sheet_export

namespace ui::panel_pieces {

// The export dialog's options heading: the message in the semibold 16-point font on one line,
// cut when it does not fit, in an area at least 32 high.
void export_options_heading(tk::Ui& ui, std::string_view message_id);

}  // namespace ui::panel_pieces
