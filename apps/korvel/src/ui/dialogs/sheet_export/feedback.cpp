/*
 * Maps the status of the platform's export job to a dialog phase and draws that phase, returning
 * the code of the button the user pressed. phase_of does the mapping and feedback the drawing,
 * with progress_fraction deciding between a bar and a spinner while the job writes. No state is
 * kept here between frames: what is shown comes from the phase and folder_failed passed in.
 */
#include "ui/dialogs/sheet_export/feedback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "korvel_base/overloaded.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/dialogs/dialog_footer.hpp"
#include "ui/shell/status.hpp"

namespace ui::sheet_export {

namespace {

namespace job = platform::export_job::phase;
using localization::UiMessage;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, UiMessage::text(id)); }

void wrapped(tk::Ui& ui, std::string_view text, std::optional<tk::Colour> colour = std::nullopt) {
    ui.label(ui.label_layout(text, ui.ctx().format_of(tk::TextStyle::Body)), colour);
}

void progress_bar(tk::Ui& ui, float fraction) {
    const tk::Rect rect = ui.allocate({ui.available().width(), 8});
    const theme::Palette& palette = theme::palette(ui);
    const tk::Painter painter = ui.painter();
    painter.rect_filled(rect, 4, palette.surface_alt);
    // The filled part shares the track's left edge: at 200 units wide and a fraction of 0.375 it
    // covers 75. At 0 it has no width and is not painted.
    tk::Rect filled = rect;
    filled.max.x = rect.min.x + rect.width() * std::clamp(fraction, 0.0f, 1.0f);
    if (filled.is_positive()) painter.rect_filled(filled, 4, palette.accent);
    ui.ctx().describe(tk::Id::from("export-progress"), rect,
                      tk::WidgetInfo::of(tk::WidgetKind::ProgressIndicator, true, "export-progress"));
}

}  // namespace

void spinner(tk::Ui& ui) { pieces::spinner(ui, tk::Id::from("export-spinner"), "export-spinner", 24, 2.5f); }

namespace {

std::string file_name_of(const std::filesystem::path& path) {
    // A path that ends in a separator has an empty file name; the whole path is shown then, so the
    // label is not blank.
    const std::filesystem::path name = path.filename();
    return korvel_base::utf8::decode_lossy(name.empty() ? path.native() : name.native());
}

}  // namespace

ExportPhase phase_of(const platform::export_job::ExportStatus& status) {
    // The names are shifted by one step: an idle job means the user is still choosing in the
    // dialog, and a job that is choosing means Picking. With no catch-all handler, a new status
    // alternative fails to compile until it is mapped here.
    return std::visit(korvel_base::Overloaded{
                          [](const job::Idle&) -> ExportPhase { return phase::Choosing{}; },
                          [](const job::Choosing&) -> ExportPhase { return phase::Picking{}; },
                          [](const job::ConfirmReplace& c) -> ExportPhase {
                              // Decoding can replace bytes that are not valid UTF-8, so this text
                              // is for display. Saved below keeps the real path instead.
                              return phase::ConfirmReplacement{korvel_base::utf8::decode_lossy(c.path.native())};
                          },
                          [](const job::Running& r) -> ExportPhase {
                              return phase::Writing{r.done, r.total, r.total_known, r.cancel_requested};
                          },
                          [](const job::Finished& f) -> ExportPhase { return phase::Saved{f.path}; },
                          [](const job::Failed& f) -> ExportPhase { return phase::Failed{f.failure}; },
                      },
                      status);
}

std::optional<float> progress_fraction(const phase::Writing& writing) {
    // Without a total there is nothing to divide by, and feedback shows the spinner.
    if (writing.total == 0) return std::nullopt;
    // Limiting done to total keeps the result at 1 or below, and the casts come before the
    // division because integers would give 0 until the end: 3 of 8 is 0.375, 12 of 10 is 1.
    return static_cast<float>(std::min(writing.done, writing.total)) / static_cast<float>(writing.total);
}

std::uint8_t feedback(DialogBody& body, const ExportPhase& phase, bool folder_failed) {
    tk::Ui& ui = body.area;
    // Each handler spells out its return type because std::visit needs the same one from all of
    // them.
    return std::visit(
        korvel_base::Overloaded{
            [](const phase::Choosing&) -> std::uint8_t { return result::none; },
            [](const phase::Picking&) -> std::uint8_t { return result::none; },
            [&](const phase::ConfirmReplacement& c) -> std::uint8_t {
                wrapped(ui, c.path);
                return dialog_footer::two_buttons(body, message(ui, "ui-pdf-replace"), result::replace,
                                                  message(ui, "ui-cancel"), result::back);
            },
            [&](const phase::Writing& w) -> std::uint8_t {
                // The count and the bar are decided separately: counted controls the text, a total
                // above zero controls the bar.
                if (w.counted)
                    wrapped(ui, ui::text(ui, localization::message::Progress{"ui-export-sheet-progress", w.done, w.total}));
                if (const auto fraction = progress_fraction(w))
                    progress_bar(ui, *fraction);
                else
                    spinner(ui);
                // The job advances without any input from the user, so another frame is requested
                // to show its progress; the request is renewed each time this phase is drawn.
                ui.ctx().request_repaint_after(std::chrono::milliseconds(100));
                return dialog_footer::cancel_only(body, w.cancelling);
            },
            [&](const phase::Saved& s) -> std::uint8_t {
                const tk::Response name = ui.label(file_name_of(s.path));
                // The label shows only the file name, so the tooltip carries the full path.
                tooltip::attach(ui, name, korvel_base::utf8::decode_lossy(s.path.native()));
                // A failure to show the folder leaves the phase at Saved: the message is added and
                // both buttons stay, so the user can try again.
                if (folder_failed) wrapped(ui, message(ui, "ui-export-folder-failed"), theme::palette(ui).error);
                return dialog_footer::two_buttons(body, message(ui, "ui-done"), result::close,
                                                  message(ui, "ui-export-show-folder"), result::show_folder);
            },
            [&](const phase::Failed& f) -> std::uint8_t {
                wrapped(ui, localization::failure_text_in(ContextLocalization(ui.ctx()), status::shown(f.failure)));
                // The detail is optional and is drawn only when the failure carries one.
                if (f.failure.detail) failure_details(ui, *f.failure.detail);
                return dialog_footer::two_buttons(body, message(ui, "ui-export-back"), result::back,
                                                  message(ui, "ui-close"), result::close);
            },
        },
        phase);
}

}  // namespace ui::sheet_export
