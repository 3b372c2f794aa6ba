/*
 * Runs the export dialog frame by frame: it reads the job's phase, draws either the choosing body
 * or a feedback body, and turns the footer's result into a request for the host. The draft in the
 * dialog state doubles as the open flag; each frame selector::dialog moves it out, lets the body
 * edit it and puts it back unless the dialog closes. Facts about a single sheet come from a worker
 * through sheet_facts and decide which note is shown and whether the action button is enabled.
 * start_export only builds the request and leaves it in env.requests; failures on the way go into
 * the job, where the next frame finds them as its phase.
 */
#include "ui/dialogs/sheet_export/selector.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/export.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/selection_frame.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/dialogs/dialog_footer.hpp"
#include "ui/dialogs/sheet_export/measurements.hpp"
#include "ui/measure/values.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace ui::sheet_export {

namespace {

using korvel_app::application::Application;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using localization::UiMessage;
namespace export_ = korvel_app::reader::export_;
namespace job_phase = platform::export_job::phase;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, UiMessage::text(id)); }

// The failure first passes through status::shown, and the text is made from what that returns.
std::string failure_message(const tk::Ui& ui, const Failure& failure) {
    return localization::failure_text_in(ContextLocalization(ui.ctx()), status::shown(failure));
}

// Prefers the localization in the environment and falls back to the interface's own. start_export
// uses it for the sheet titles that go into the request.
std::string title_of(const DialogEnv& env, const tk::Context& ctx, const korvel_app::reader::CatalogEntry& entry) {
    if (env.localization) return localization::occurrence_title(*env.localization, entry.title_fields());
    return localization::occurrence_title_text(ContextLocalization(ctx), entry.title_fields());
}

// Removes the four Unicode isolate characters wherever they occur, so a name wrapped as U+2068,
// Plan, U+2069 becomes Plan. Each round erases one mark and searches again from the start, which
// ends because the text gets shorter every time.
std::string without_direction_marks(std::string text) {
    for (std::string_view mark : {"\u2066", "\u2067", "\u2068", "\u2069"})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// Puts the failure straight into the job, so that current_phase reports it in the next frame.
// Without a job nothing is recorded.
void set_failed(DialogEnv& env, Failure failure) {
    if (env.job) env.job->current = job_phase::Failed{std::move(failure)};
}

// The facts of the sheet a one-sheet export writes: the current sheet in mode Current, the one
// position in mode Custom.
std::optional<std::uint64_t> facts_sheet(const ExportDraft& draft) {
    // Mode All has no facts sheet even for a document of one sheet, so its action button does not
    // wait for facts.
    if (draft.mode == ExportMode::All) return std::nullopt;
    return draft::single_sheet(draft);
}

// ---- Facts over the project reader ----

class ProjectFacts final : public FactsTargets {
public:
    explicit ProjectFacts(const korvel_app::reader::ProjectReader& reader) : reader_(reader) {}
    // Gives either a finished failure, when no request can be made for the sheet, or a task that
    // does the slow part later. The task owns its request and its own handle to the pixel store
    // and does not capture this object.
    std::variant<shell::SheetMetadataResult, shell::SheetMetadataTask> export_target(shell::SheetKey sheet) override {
        auto request = export_::request_for_sheet(reader_, sheet.first, 0);
        if (!request) return shell::SheetMetadataResult(std::unexpected(std::move(request.error())));
        return shell::SheetMetadataTask([request = std::move(*request), pixels = pixels_, sheet]() -> shell::SheetMetadataResult {
            // The pixel size is stored before the metadata is asked for. When the metadata then
            // fails, sheet_facts can still find the size and offer a PNG.
            if (auto raster = request.raster_source(sheet.first))
                if (auto grid = export_::sheet_raster::tile_grid(*raster)) pixels->store(sheet, {grid->width, grid->height});
            return request.sheet_metadata();
        });
    }

private:
    // Held by reference, so the reader has to outlive this object.
    const korvel_app::reader::ProjectReader& reader_;
};

// ---- The choosing body's parts ----

void format_choice(ExportFormat& format, tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
        for (const auto& [label, value] : {std::pair{"PDF", ExportFormat::Pdf}, std::pair{"PNG", ExportFormat::Png}}) {
            Button button;
            button.label = label;
            button.min_width = 64;
            button.variant = ButtonVariant::Outline;
            button.selected = format == value;
            // Pressing the format that is already selected changes nothing and asks for no
            // repaint.
            if (button.show(row).activated() && format != value) {
                format = value;
                row.ctx().request_repaint();
            }
        }
    });
}

// Shows one of four things for the sheet: an empty note, a spinner, a failure, or its size. The
// size is in pixels for PNG and in millimetres of paper for PDF.
void facts_line(tk::Ui& ui, const ExportDraft& draft, const std::optional<SheetFacts>& facts) {
    if (!facts) {
        note_line(ui, std::nullopt, false);
        return;
    }
    if (facts->kind == SheetFacts::Kind::Pending) {
        spinner(ui);
        return;
    }
    const bool png = draft.format == ExportFormat::Png;
    // A sheet without a paper size is an error for PDF only. With PNG chosen and the pixels known,
    // it skips this branch and shows its pixel size below. The failure can be dereferenced because
    // sheet_facts sets it for both of these kinds.
    if (facts->kind == SheetFacts::Kind::Unavailable || (facts->kind == SheetFacts::Kind::NoPaper && (!png || !facts->pixels))) {
        note_line(ui, failure_message(ui, *facts->failure), true);
    } else if (png && facts->pixels) {
        note_line(ui, ui::text(ui, localization::message::Size{"ui-export-pixels", facts->pixels->first, facts->pixels->second}), false);
    } else {
        note_line(ui, ui::text(ui, localization::message::PaperSize{facts->width_mm, facts->height_mm}), false);
    }
}

void range_field(ExportDraft& draft, tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
        form_controls::strong_label(row, "ui-export-range");
        const float width = std::max(40.0f, row.available().width());
        const tk::Response field = text_field_frame(
            row, TextField{message(row, "ui-export-range-example"), draft.range_text, tk::Id::from("export-sheet-range"),
                           limits::range_characters, draft.range_invalid},
            width);
        if (field.changed) {
            // The text is applied on every edit, so the ticks in the list and the error note
            // follow the typing.
            draft::apply_range_text(draft);
            row.ctx().request_repaint();
        }
    });
    // The error note names the number of sheets in the draft. The note line is also called without
    // a text when the range is valid.
    std::optional<std::string> note;
    if (draft.range_invalid)
        note = ui::text(ui, localization::message::Count{"ui-export-range-invalid", draft.sheets.size()});
    note_line(ui, note, true);
}

// The values travel as plain bytes from sheet_row through pieces::export_rows and are cast back in
// sheet_list, so both ends must use this enum.
enum class RowAction : std::uint8_t { Preview = 1, Tick = 2, Untick = 3 };

// Draws one row and returns what was done to it. A position indexes the draft's sheets and is what
// the selection holds; the entry found there indexes the catalog. Position 0 is shown as 1.
std::optional<std::uint8_t> sheet_row(const DialogEnv& env, tk::Ui& ui, const ExportDraft& draft, std::uint64_t position) {
    const auto& catalog = env.app.reading().catalog;
    // The space is taken before the catalog check, so a position whose entry is missing still
    // fills its row and the rows after it keep their places.
    const tk::Rect rect = ui.allocate({ui.available().width(), selector::limits::row_height});
    const tk::Id id = tk::Id::from("export-sheet-row").with(position);
    const std::uint64_t entry = draft.sheets[position];
    if (entry >= catalog.size()) return std::nullopt;
    const tk::Response row = ui.interact(rect, id, tk::Sense::clickable(), tk::Role::Button);
    const bool previewed = entry == draft.preview_sheet;
    if (previewed || row.hovered) selection_frame(ui, rect, selection_flags(ui, row, previewed));
    std::optional<std::uint8_t> action;
    ui.child(rect.shrink(0).intersect({{rect.min.x + 6, rect.min.y}, {rect.max.x - 6, rect.max.y}}), tk::Direction::LeftToRight,
             [&](tk::Ui& line) {
                 line.label(std::to_string(position + 1));
                 if (draft.mode == ExportMode::Custom) {
                     bool ticked = draft.selection.contains(position);
                     // After a change, ticked holds the new state, which picks between Tick and
                     // Untick.
                     if (focus_ring(line, ticked, "").changed)
                         action = static_cast<std::uint8_t>(ticked ? RowAction::Tick : RowAction::Untick);
                 }
                 const auto& record = catalog[entry];
                 if (record.label) line.label(*record.label, tk::TextStyle::Body, theme::palette(line).text_secondary);
                 const std::string title = localization::occurrence_title_text(ContextLocalization(line.ctx()), record.title_fields());
                 // The tooltip uses the short title when a label is drawn beside it, and the full
                 // title otherwise.
                 const std::string shorter = record.label
                                                 ? localization::occurrence_title_short(ContextLocalization(line.ctx()), record.title_fields())
                                                 : title;
                 const tk::Galley galley = line.layout(title, line.ctx().format_of(tk::TextStyle::Body),
                                                       tk::TextWrap::elide(std::max(1.0f, line.available().width())));
                 tooltip::attach(line, line.label(galley), shorter);
             },
             tk::Align::Centre);
    // A click that changed the tick does not also switch the preview; the tick wins.
    if (!action && row.activated()) action = static_cast<std::uint8_t>(RowAction::Preview);
    return action;
}

// Draws only the rows in view, with empty space in place of the others, so a long document costs
// no more per frame than a short one. The rows see the draft as const, and the one chosen action
// is applied after drawing, so every row of a frame shows the same state.
void sheet_list(SheetExportDialog&, DialogEnv& env, tk::Ui& ui, ExportDraft& draft) {
    const bool dark = ui.style().dark_mode;
    const tk::Colour border = dark ? tk::Colour::rgb(0x49, 0x51, 0x59) : tk::Colour::rgb(0xCE, 0xD5, 0xDF);
    const tk::Painter painter = ui.painter();
    // Begun before the rows and finished after them, because the border's height is known only
    // once the list has been laid out.
    tk::Underlay underlay = painter.begin_underlay();
    const tk::Rect outer = ui.available();
    std::optional<std::pair<std::uint64_t, RowAction>> chosen;
    tk::Rect used;
    const float spacing = ui.style().item_spacing.y;
    const float pitch = selector::limits::row_height + spacing;
    const std::uint64_t count = draft.sheets.size();
    // There is no spacing after the last row: with a pitch of 40 and a spacing of 4, ten rows need
    // 396. An empty list is handled apart, as the formula would give a negative height.
    const float content = count == 0 ? 0 : static_cast<float>(count) * pitch - spacing;
    const float height = std::min(selector::limits::list_height, content);
    const tk::Rect inner_rect{{outer.min.x + 4, outer.min.y + 4}, {outer.max.x - 4, outer.min.y + 4 + height}};
    used = ui.child(inner_rect, tk::Direction::TopDown, [&](tk::Ui& inner) {
        // The generation is part of the id, so the scroll offset belongs to one document and
        // another one starts at the top.
        const tk::Id id = tk::Id::from("export-sheets").with(draft.document_generation);
        const tk::Id offset_key = id.with("offset");
        const float offset = inner.ctx().get_temp<float>(offset_key).value_or(0);
        const tk::ScrollState state = inner.scroll_area(tk::FixedScrollSpec{id, height, offset}, [&](tk::Ui& rows, tk::Rect shown) {
            // With a pitch of 40 and a visible span from 400 to 700, first is 10 and end is 18 + 1
            // = 19. The extra row covers the lower edge, and end never exceeds the count.
            const auto first = static_cast<std::uint64_t>(std::max(0.0f, std::floor(shown.min.y / pitch)));
            const auto end = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(std::max(0.0f, std::ceil(shown.max.y / pitch))) + 1);
            // One spacing is left out because the layout adds it before the first drawn row: 10
            // rows of pitch 40 give a space of 396, and the row then begins at 400.
            if (first > 0) rows.add_space(static_cast<float>(first) * pitch - spacing);
            // The inner min keeps the range from running backwards when the scroll offset lies
            // past the last row.
            pieces::export_rows(rows, std::min(first, end), end, [&](tk::Ui& r, std::uint64_t position) {
                auto action = sheet_row(env, r, draft, position);
                if (action) chosen = std::pair{position, static_cast<RowAction>(*action)};
                return action;
            });
            if (end < count) rows.add_space(static_cast<float>(count - end) * pitch);
        });
        // Kept for the next frame, which passes it back in as the starting offset.
        inner.ctx().insert_temp(offset_key, state.offset);
    });
    const tk::Rect frame{outer.min, {outer.max.x, used.max.y + 4}};
    ui.advance_past(frame);
    painter.end_underlay(std::move(underlay), [&](const tk::Painter& p) { p.rect_stroke(frame.shrink(0.5f), 6, tk::Stroke{1, border}); });
    if (!chosen) return;
    const auto [position, action] = *chosen;
    if (action == RowAction::Preview)
        draft.preview_sheet = draft.sheets[position];
    else
        draft::toggle_position(draft, position, action == RowAction::Tick);
    ui.ctx().request_repaint();
}

void options(SheetExportDialog& dialog, DialogEnv& env, tk::Ui& ui, ExportDraft& draft, const std::optional<SheetFacts>& facts) {
    // A minimum height keeps the column from shrinking when a mode with less content is chosen.
    ui.set_min_height(3 * ui.style().item_spacing.y + 318);
    // The stored value is the negative one, links off, while the checkbox below shows links
    // included; both the read and the write turn it round. It is read before the checkbox, so the
    // heading and note in mode All follow a change one frame later, hence the repaint.
    const bool links_off = remembered_on(dialog.links_off, draft.document_generation);
    switch (draft.mode) {
    case ExportMode::Current:
        form_controls::strong_label(ui, "ui-export-format");
        format_choice(draft.format, ui);
        facts_line(ui, draft, facts);
        break;
    case ExportMode::Custom: range_field(draft, ui); break;
    case ExportMode::All: {
        const tk::Rect heading = ui.allocate({ui.available().width(), 32});
        ui.child(heading, tk::Direction::LeftToRight, [&](tk::Ui& row) {
            const auto styled = form_controls::semibold(message(row, links_off ? "ui-export-bookmarked-pdf" : "ui-export-linked-pdf"), 16);
            row.label(row.layout(styled.text, styled.format));
        }, tk::Align::Centre);
        note_line(ui, message(ui, links_off ? "ui-export-bookmarks" : "ui-export-bookmarks-links"), false);
        break;
    }
    }
    if (draft.mode != ExportMode::Current) sheet_list(dialog, env, ui, draft);
    if (draft::every_sheet_chosen(draft)) {
        bool included = !links_off;
        if (focus_ring(ui, included, message(ui, "ui-export-links")).changed) {
            dialog.links_off = Remembered{!included, draft.document_generation};
            ui.ctx().request_repaint();
        }
    }
    measurements::option(dialog, env.app, ui, draft);
}

// Draws the mode choice, the options, the preview and the footer, and returns the footer's result.
// A new mode is handed back through chosen_mode and not written to the draft, so the whole frame,
// including an export pressed in it, works with one mode.
std::uint8_t choosing_body(SheetExportDialog& dialog, DialogEnv& env, DialogBody& body, ExportDraft& draft,
                           std::optional<ExportMode>& chosen_mode) {
    tk::Ui& ui = body.area;
    const form_controls::ChoiceOption choices[] = {
        {"ui-export-current", static_cast<std::uint8_t>(ExportMode::Current), draft.has_current},
        {"ui-export-custom", static_cast<std::uint8_t>(ExportMode::Custom), true},
        {"ui-export-all", static_cast<std::uint8_t>(ExportMode::All), true},
    };
    const std::uint8_t picked = form_controls::choice(ui, static_cast<std::uint8_t>(draft.mode), choices);
    // A pick of 0 counts only when the draft has a current sheet.
    if (picked != static_cast<std::uint8_t>(draft.mode) && (picked != 0 || draft.has_current))
        chosen_mode = static_cast<ExportMode>(picked);
    add_gap(ui, 16);

    std::optional<SheetFacts> facts;
    // Fetched once per frame, before the layout, so that the facts line, the footer note and the
    // button judge the same answer. While the worker is busy, the timed repaint makes the dialog
    // ask again.
    if (const auto sheet = facts_sheet(draft)) {
        facts = selector::sheet_facts(dialog, env.app, *sheet, draft.document_generation);
        if (facts->kind == SheetFacts::Kind::Pending) ui.ctx().request_repaint_after(std::chrono::milliseconds(33));
    }

    const float width = ui.available().width();
    if (width >= selector::limits::two_columns) {
        // The columns share the width less a gap of 20: a width of 820 would give 368 and 432.
        const float left = (width - 20) * 0.46f, right = (width - 20) * 0.54f;
        const tk::Vec2 at = ui.next_rect({0, 0}).min;
        const float tall = std::max(1.0f, body.remaining());
        const tk::Rect left_used = ui.child(tk::Rect::from_min_size(at, {left, tall}), tk::Direction::TopDown,
                                            [&](tk::Ui& column) { options(dialog, env, column, draft, facts); });
        const tk::Rect right_used = ui.child(tk::Rect::from_min_size({at.x + left + 20, at.y}, {right, tall}), tk::Direction::TopDown,
                                             [&](tk::Ui& column) { measurements::preview(dialog, env, column, draft); });
        // Moves on past the taller column; the children were placed at fixed rectangles, so the
        // footer needs this to land below both.
        ui.advance_past(tk::Rect{at, {at.x + width, std::max(left_used.max.y, right_used.max.y)}});
    } else {
        ui.vertical([&](tk::Ui& column) { options(dialog, env, column, draft, facts); });
        ui.vertical([&](tk::Ui& column) { measurements::preview(dialog, env, column, draft); });
    }

    // Mode Custom draws no facts line, so the failure of its single sheet appears in the footer
    // instead.
    std::optional<std::string> note;
    if (draft.mode == ExportMode::Custom && facts &&
        (facts->kind == SheetFacts::Kind::Unavailable || facts->kind == SheetFacts::Kind::NoPaper))
        note = failure_message(ui, *facts->failure);
    return dialog_footer::primary(body, selector::action_label(ui, draft), selector::action_enabled(draft, facts), note);
}

// Drops the draft, which is what makes the dialog count as closed, and asks the host to close its
// pickers. The cached facts, fonts and remembered options stay in the dialog state.
void close(SheetExportDialog& dialog, DialogEnv& env, tk::Context& ctx) {
    env.requests = host::request::ClosePickers{};
    dialog.draft.reset();
    // Cleared only while it still names this dialog, so another dialog that has taken the slot is
    // left alone.
    if (env.open_dialog && *env.open_dialog == shell::dialog::sheet_export) *env.open_dialog = shell::dialog::none;
    // The window's layer goes at once, so that the menu button takes the focus in the next frame.
    for (std::string_view id : {"sheet-export-selector", "sheet-export-feedback"}) ctx.modals().close(tk::Id::from(id));
    ctx.request_focus(tk::Id::from("main-menu"));
    ctx.request_repaint();
}

}  // namespace

namespace selector {

// Gives the title, layer id and width of the window for a phase. The feedback phases share one id,
// so the window stays the same layer from the question through writing to the outcome. A new id
// must also be added to the list in close, or its layer would not be closed there.
WindowSpec window_spec(const ExportPhase& phase, float screen_width) {
    return std::visit(
        korvel_base::Overloaded{
            [&](const phase::Choosing&) {
                return WindowSpec{"ui-export-dialog", "sheet-export-selector",
                                  screen_width >= limits::wide_screen ? limits::wide_width : limits::narrow_width};
            },
            [](const phase::Picking&) { return WindowSpec{"", "", limits::feedback_width}; },
            [](const phase::ConfirmReplacement&) {
                return WindowSpec{"ui-pdf-confirm-replacement", "sheet-export-feedback", limits::feedback_width};
            },
            [](const phase::Writing& w) {
                return WindowSpec{w.cancelling ? "ui-pdf-cancelling" : "ui-pdf-writing", "sheet-export-feedback", limits::feedback_width};
            },
            [](const phase::Saved&) { return WindowSpec{"ui-pdf-saved", "sheet-export-feedback", limits::feedback_width}; },
            [](const phase::Failed&) { return WindowSpec{"ui-pdf-failed", "sheet-export-feedback", limits::feedback_width}; },
        },
        phase);
}

bool open(SheetExportDialog& dialog, const Application& app) {
    // Replaces any earlier draft; when none can be made from the application, the dialog stays
    // closed and the result is false.
    dialog.draft = draft::from_application(app);
    return dialog.draft.has_value();
}

// False as well while the dialog function is running, because the draft is moved out for that
// time.
bool is_open(const SheetExportDialog& dialog) { return dialog.draft.has_value(); }

ExportPhase current_phase(const DialogEnv& env) {
    // Without a job there is nothing to report, and the dialog stays at choosing.
    return env.job ? phase_of(platform::export_job::status(*env.job)) : ExportPhase(phase::Choosing{});
}

// Asks the worker for one sheet's metadata and sorts the answer into a kind. It is called again
// each frame while the answer is outstanding. The dialog's spawner must be set before the first
// call that has targets, as it is dereferenced unchecked.
SheetFacts sheet_facts(SheetExportDialog& dialog, const Application& app, std::uint64_t sheet, std::uint64_t generation) {
    SheetFacts facts;
    facts.sheet = sheet;
    // Made on first use and kept. When none can be made, each call tries again and reports the
    // sheet as unavailable.
    if (!dialog.targets) dialog.targets = project_facts_targets(app);
    if (!dialog.targets) {
        facts.kind = SheetFacts::Kind::Unavailable;
        facts.failure = Failure(UserFailure::ExportNothing);
        return facts;
    }
    // The generation is part of the key, so an answer for the same sheet number in another
    // document does not match.
    const shell::SheetKey key{sheet, generation};
    const auto result = shell::sheet_metadata_worker(dialog.facts, *dialog.targets, key, *dialog.spawner);
    // No answer yet: the facts go back with only the sheet filled in.
    if (!result) return facts;
    if (*result) {
        facts.kind = SheetFacts::Kind::Paper;
        facts.width_mm = (*result)->geometry.width_mm;
        facts.height_mm = (*result)->geometry.height_mm;
        facts.pixels = std::pair{(*result)->geometry.width, (*result)->geometry.height};
        return facts;
    }
    facts.failure = result->error();
    // Looked up only after a failure; the task stored the size before it asked for the metadata.
    facts.pixels = dialog.targets->pixels(key);
    const UserFailure code = facts.failure->code;
    const bool page_failure = code == UserFailure::ExportNothing || code == UserFailure::ExportNoPaperSize || code == UserFailure::LimitTooLarge;
    // NoPaper needs both one of the three codes above and a known pixel size. ExportNoPaperSize
    // with 4000 × 3000 pixels stored gives NoPaper, which a PNG of the current sheet can still
    // use; the same code without a size gives Unavailable.
    facts.kind = page_failure && facts.pixels ? SheetFacts::Kind::NoPaper : SheetFacts::Kind::Unavailable;
    return facts;
}

std::string action_label(const tk::Ui& ui, const ExportDraft& draft) {
    const std::uint64_t n = draft::selected_sheets(draft).size();
    // Also covers an empty selection, where action_enabled keeps the button disabled.
    if (n <= 1) return message(ui, draft.mode == ExportMode::Current && draft.format == ExportFormat::Png ? "ui-export-png" : "ui-export-pdf");
    // With four sheets, four ticked in mode Custom read the same as mode All, while two ticked get
    // the subset text with the number 2.
    const bool every = draft.mode == ExportMode::All || draft::every_position_selected(draft);
    return ui::text(ui, localization::message::Count{every ? "ui-export-set-action" : "ui-export-subset-action", n});
}

// Decides whether the action button can be pressed. Several sheets need only a valid selection; a
// single one outside mode All also waits for its facts.
bool action_enabled(const ExportDraft& draft, const std::optional<SheetFacts>& facts) {
    const std::uint64_t n = draft::selected_sheets(draft).size();
    // An invalid range blocks the export even if the draft still has selected sheets.
    if (n == 0 || (draft.mode == ExportMode::Custom && draft.range_invalid)) return false;
    const auto one = facts_sheet(draft);
    if (!one) return true;  // every sheet, or several of them
    // Facts for a different sheet say nothing about this one, so they count as not there yet.
    if (!facts || facts->sheet != *one) return false;
    if (facts->kind == SheetFacts::Kind::Paper) return true;
    // What remains is a sheet without paper facts: it can go out only as a PNG of the current
    // sheet, with its pixel size known.
    return draft.mode == ExportMode::Current && draft.format == ExportFormat::Png && facts->kind == SheetFacts::Kind::NoPaper &&
           facts->pixels.has_value();
}

// Builds the request, localizes its titles, adds the measurements and hands it to the host with
// the texts for the save dialog. If building the request or loading the fonts fails, the job gets
// the failure and no host request is made.
void start_export(SheetExportDialog& dialog, DialogEnv& env, tk::Ui& ui, const ExportDraft& draft) {
    const Application& app = env.app;
    const bool links = !remembered_on(dialog.links_off, draft.document_generation);
    auto built = draft::request(draft, app, links, dialog.build_request);
    if (!built) {
        set_failed(env, std::move(built.error()));
        return;
    }
    export_::ExportRequest request = host::export_::localize_titles(
        std::move(*built), app.reading().catalog,
        [&](const korvel_app::reader::CatalogEntry& entry) { return title_of(env, ui.ctx(), entry); });

    const std::vector<std::uint64_t> measured = measurements::with_measurements(app, draft::selected_sheets(draft));
    // Measurements are added only when the option is on and a selected sheet has some; the fonts
    // are not touched otherwise.
    if (remembered_on(dialog.include_measurements, draft.document_generation) && !measured.empty()) {
        auto fonts = measurements::label_font(dialog);
        if (!fonts) {
            set_failed(env, Failure::with_detail(UserFailure::ExportNotSaved, fonts.error()));
            return;
        }
        const ui::measure::TextFormatter format(
            ContextLocalization(ui.ctx()),
            ui::measure::resolve(ContextLocalization(ui.ctx()), ui::measure::unit_choice(app.settings.measurement_unit)));
        request = std::move(request).with_measurements(*fonts, korvel_app::application::measure::export_rows(app, measured, format));
    }
    // A request without a sheet count is for one sheet. This and the name must be read before the
    // request is moved into the host request below.
    const bool single = !request.sheet_count().has_value();
    // The marks that keep a value's direction in a message have no place in a file name.
    const std::string suggested = without_direction_marks(
        single ? request.name() : ui::text(ui, UiMessage::text_value("ui-export-set-name", request.name())));
    const std::string title = message(ui, single && request.png() ? "ui-export-png" : "ui-export-pdf");
    env.requests = host::request::ExportDialog{std::move(request), {title, suggested, message(ui, "ui-pdf-filename")}};
}

// Draws one frame of the dialog and returns true only when it closed in this frame. The draft is
// moved into a local first; each path that keeps the dialog open has to move it back, or the
// dialog would vanish.
bool dialog(SheetExportDialog& dialog, DialogEnv& env, tk::Context& ctx) {
    if (!dialog.draft) return false;
    ExportDraft draft = std::move(*dialog.draft);
    dialog.draft.reset();
    const auto& reading = env.app.reading();
    // 1. The project closed or another one opened.
    if (!reading.document_open() || reading.document_revision != draft.document_generation) {
        close(dialog, env, ctx);
        return true;
    }
    // Read once, so the window and its body agree for the whole frame. A failure set by
    // start_export shows from the next frame on.
    const ExportPhase phase = current_phase(env);
    // 2. The save dialog is showing.
    if (std::holds_alternative<phase::Picking>(phase)) {
        dialog.draft = std::move(draft);
        return false;
    }
    // 5. Escape, before the body can take it.
    const bool escape = !ctx.popup_open() && ctx.input().consume_plain_key(tk::Key::Escape);
    // 3-4.
    const WindowSpec spec = window_spec(phase, ctx.screen_rect().width());
    DialogWindow window = DialogWindow::make(spec.id);
    window.title = ui::text(ctx, UiMessage::text(spec.title_id));
    window.width = spec.width;
    std::optional<ExportMode> chosen_mode;
    const bool folder_failed = env.job && platform::export_job::folder_failed(*env.job);
    const auto shown = dialog_window(window, ctx, [&](DialogBody& body) -> std::uint8_t {
        if (std::holds_alternative<phase::Choosing>(phase)) {
            const std::uint8_t r = choosing_body(dialog, env, body, draft, chosen_mode);
            // Escape in the same frame wins over the export button, so no request is built that
            // the closing would replace at once.
            if (r == result::export_ && !escape) start_export(dialog, env, body.area, draft);
            return r;
        }
        return feedback(body, phase, folder_failed);
    });
    const std::uint8_t footer = shown.content;
    // Escape closes the dialog while choosing and after the outcome. During the replacement
    // question or the writing it acts as back: the host closes its pickers, but the draft stays
    // and the dialog remains open.
    const bool closes_on_escape =
        !std::holds_alternative<phase::ConfirmReplacement>(phase) && !std::holds_alternative<phase::Writing>(phase);
    const std::uint8_t applied = escape ? (closes_on_escape ? result::close : result::back) : footer;
    // 6.
    switch (applied) {
    case result::close: close(dialog, env, ctx); return true;
    case result::back: env.requests = host::request::ClosePickers{}; break;
    case result::replace: env.requests = host::request::StartExport{}; break;
    case result::show_folder: env.requests = host::request::OpenFolder{}; break;
    // An export result ends up here because start_export has already run inside the body;
    // env.requests must not be overwritten.
    default: break;
    }
    if (applied != result::none) ctx.request_repaint();
    // A new mode is taken only when no footer button and no Escape was used in the same frame.
    if (applied == result::none && chosen_mode) {
        draft.mode = *chosen_mode;
        ctx.request_repaint();
    }
    // 7.
    dialog.draft = std::move(draft);
    return false;
}

}  // namespace selector

std::shared_ptr<FactsTargets> project_facts_targets(const Application& app) {
    // Gives null both for an empty reader and for one of another type; sheet_facts then reports
    // the sheet as unavailable.
    const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
    if (!reader) return nullptr;
    return std::make_shared<ProjectFacts>(*reader);
}

}  // namespace ui::sheet_export

namespace ui::panel_pieces {

// Draws a heading in a row at least 32 high and cuts it with an ellipsis when it is wider than the
// row; the width passed on is at least 1, even in a row with no space left.
void export_options_heading(tk::Ui& ui, std::string_view message_id) {
    ui.horizontal([&](tk::Ui& row) {
        row.set_min_height(32);
        const form_controls::StyledText styled = form_controls::semibold(text(row, localization::UiMessage::text(message_id)), 16);
        row.label(row.label_layout(styled.text, styled.format, tk::TextWrap::elide(std::max(row.available().width(), 1.0f))));
    });
}

}  // namespace ui::panel_pieces
