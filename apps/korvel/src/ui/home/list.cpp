// The recent files list of the home page: the header with "Clear history", the rows (select,
// open, remove, move the selection by keyboard), the clear-history question, the failure
// banners, and the per-frame preparation that feeds the workers and uploads their previews.
#include <algorithm>

#include "korvel_base/utf8.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/selection_frame.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/dialogs/buttons.hpp"
#include "ui/home/home.hpp"
#include "ui/shell/status.hpp"

namespace ui::home {

namespace {

namespace commands = korvel_app::application::commands;

// Rows repeat every 60 units. The reveal arithmetic counts on the rows being drawn with exactly
// this height and gap.
inline constexpr float row_height = 56;
inline constexpr float row_gap = 4;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

struct RowOutcome {
    tk::Response row;
    tk::Response remove;
};

// What the rows asked for, gathered while they are drawn and acted on by `recent_list` afterwards.
// `rows` holds one response per entry in snapshot order, so an index into the snapshot is also an
// index into it.
struct ListOutcome {
    std::optional<std::size_t> remove;
    std::optional<std::size_t> select;
    std::optional<rm::Entry> open;
    std::vector<tk::Response> rows;
};

// The first line is the metadata's title, else its project, else the file stem, so a row has a
// usable text before its metadata has loaded. The second line is the file name.
void row_texts(HomeView& view, tk::Ui& ui, const rm::Entry& entry, tk::Rect row) {
    const theme::Palette& p = theme::palette(ui);
    const std::filesystem::path path = korvel_app::history::path_of(entry);
    const auto metadata = view.metadata.metadata.find(entry);
    std::string first = file_stem_text(path);
    if (metadata != view.metadata.metadata.end()) {
        if (metadata->second.title)
            first = *metadata->second.title;
        else if (metadata->second.project)
            first = *metadata->second.project;
    }
    const std::string second = file_name_text(path);
    const float x0 = row.min.x, y0 = row.min.y, x1 = row.max.x;
    // Text runs from 52 after the left edge to 64 before the right one: a row 400 wide leaves 284
    // for it.
    float second_width = (x1 - 64) - (x0 + 52);
    const auto status = view.metadata.status.find(entry);
    const tk::Painter painter = ui.painter().with_clip(row);
    if (status != view.metadata.status.end()) {
        tk::TextFormat small;
        small.size = 12;
        const bool missing = status->second.kind == rm::SourceStatus::Kind::Missing;
        const tk::Galley label = ui.layout(message(ui, missing ? "ui-file-missing" : "ui-file-unreadable"), small);
        painter.text({x1 - 64 - label.size.x, y0 + 31}, label, p.warning);
        // The status label shares the second line, right-aligned, so only that line gives up room:
        // 284 becomes 180. The first line keeps its full width.
        second_width -= 104;
    }
    const float first_width = std::max((x1 - 64) - (x0 + 52), 1.0f);
    tk::TextFormat large;
    large.size = 16;
    tk::TextFormat small;
    small.size = 12;
    if (!first.empty()) painter.text({x0 + 52, y0 + 8}, ui.layout(first, large, tk::TextWrap::elide(first_width)), p.text);
    if (!second.empty())
        painter.text({x0 + 52, y0 + 31}, ui.layout(second, small, tk::TextWrap::elide(std::max(second_width, 1.0f))), p.text_secondary);
}

// A square of 32 centred 32 before the right edge; a row from 0 to 400 has it from 352 to 384. The
// row's pointer test and the control itself both use this rectangle, so they agree on who gets a
// press.
tk::Rect remove_rect(tk::Rect row) {
    const tk::Vec2 c{row.max.x - 32, row.center().y};
    return {{c.x - 16, c.y - 16}, {c.x + 16, c.y + 16}};
}

tk::Response row_remove(tk::Ui& ui, tk::Id scope, tk::Rect row, const tk::Response& row_response) {
    const tk::Rect rect = remove_rect(row);
    const tk::Vec2 c = rect.center();
    const std::string label = message(ui, "ui-remove-from-recent-files");
    const tk::Response r = ui.interact(rect, scope.with("remove"), tk::Sense::clickable(), tk::Role::Button, label);
    // The control takes part in input on each frame but is painted only while the row or the
    // control has the pointer or the focus, so the keyboard can reach it before it is visible.
    if (row_response.contains_pointer || row_response.has_focus || r.has_focus || r.hovered) {
        const tk::WidgetVisuals& visuals = ui.visuals_for(r);
        ui.painter().rect(rect, tk::CornerRadius::same(6), visuals.optional_fill, visuals.outline, tk::StrokeKind::Inside);
        paint_icon(ui.painter(), Icon::Close, {c.x - 10, c.y - 10}, visuals.foreground.colour, 20);
    }
    tooltip::attach(ui, r, label);
    return r;
}

RowOutcome recent_row(HomeView& view, tk::Ui& ui, const rm::Entry& entry, bool selected) {
    const tk::Id scope = ui.id();
    const tk::Rect rect = ui.allocate({ui.available().width(), row_height});
    // A path need not be valid UTF-8, so it is decoded with replacements before serving as the
    // accessible label and the tooltip.
    const std::string shown = korvel_base::utf8::decode_lossy(korvel_app::history::path_of(entry).native());
    // Over the remove control the row lets the control take the press.
    const auto pointer = ui.ctx().input().pointer();
    const bool over_remove = pointer && remove_rect(rect).contains(*pointer);
    const tk::Sense sense = over_remove ? tk::Sense{false, false, true} : tk::Sense::clickable();
    const tk::Response row = ui.interact(rect, scope.with("row"), sense, tk::Role::Button, shown);
    selection_frame(ui, rect, selection_flags(ui, row, selected));
    const theme::Palette& p = theme::palette(ui);
    paint_icon(ui.painter(), Icon::File, {rect.min.x + 16, rect.center().y - 10},
               view.metadata.status.contains(entry) ? p.warning : p.text_secondary, 20);
    row_texts(view, ui, entry, rect);
    // This comes after the row's own interaction, because the row's response decides whether the
    // control is painted.
    const tk::Response remove = row_remove(ui, scope, rect, row);
    tooltip::attach(ui, row, shown);
    return {row, remove};
}

ListOutcome recent_list_rows(HomeView& view, tk::Ui& ui, const std::vector<rm::Entry>& snapshot,
                             const std::optional<rm::Entry>& selection, float width) {
    ListOutcome out;
    tk::Context& ctx = ui.ctx();
    // The empty case is handled apart because size() - 1 would wrap round.
    const std::size_t last = snapshot.empty() ? 0 : snapshot.size() - 1;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = row_gap; }, [&](tk::Ui& rows) {
        rows.set_width(width);
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            const rm::Entry& entry = snapshot[i];
            RowOutcome r;
            // The scope is keyed by the entry and not by its index, so a row keeps its id, and
            // with it the focus, when entries before it go away.
            rows.scope_with_id(rows.id().with("recent").with(std::string_view(entry)), [&](tk::Ui& scope) {
                r = recent_row(view, scope, entry, selection && *selection == entry);
            });
            if (r.remove.activated()) {
                out.remove = i;
                // The response is recorded even for a row being removed; leaving it out would
                // shift the later rows against the snapshot.
                out.rows.push_back(r.row);
                continue;
            }
            if (r.row.activated()) {
                // Noted before the focus request, so that the focus this row gains from it is not
                // taken for a keyboard move below.
                view.state.last_clicked = r.row.id.value;
                view.app.execute(commands::SelectRecentFile{i});
                view.previews.retry(entry);
                ctx.request_focus(r.row.id);
            }
            // A single activation only selects; opening takes a double click.
            if (r.row.clicked && r.row.double_clicked) out.open = entry;
            // Focus that did not come from activating this row selects it as well and asks for it
            // to be scrolled into view in the next frame.
            if (r.row.gained_focus && (view.state.last_clicked == 0 || view.state.last_clicked != r.row.id.value)) {
                view.app.execute(commands::SelectRecentFile{i});
                view.state.reveal = i;
            }
            if (r.row.has_focus) {
                // The key is consumed so that no later row answers the same press. Movement stops
                // at the ends: with three rows, Down on index 2 stays at 2 and Up on index 0 stays
                // at 0.
                if (ctx.input().consume_key({}, tk::Key::ArrowDown))
                    out.select = std::min(i + 1, last);
                else if (ctx.input().consume_key({}, tk::Key::ArrowUp))
                    out.select = i == 0 ? 0 : i - 1;
            }
            out.rows.push_back(r.row);
        }
        rows.add_space(16);
    });
    return out;
}

// The least scrolling that shows the row, from the list's position in the last frame.
std::optional<float> reveal_offset(const HomeUiState& state) {
    if (!state.reveal) return std::nullopt;
    // Row 10 spans 600 to 656: with 400 visible from offset 0 the result is 256, and from offset
    // 650 it is 600. A row in full view gives no offset. While the viewport height is still zero,
    // only the upward case applies.
    const float top = static_cast<float>(*state.reveal) * (row_height + row_gap);
    const float bottom = top + row_height;
    const float offset = state.list_scroll.offset, height = state.list_scroll.viewport_height;
    if (top < offset) return top;
    if (height > 0 && bottom > offset + height) return bottom - height;
    return std::nullopt;
}

}  // namespace

void recent_store_status(HomeView& view, tk::Ui& ui) {
    const auto& app = view.app;
    // The two banners are independent and can appear together. The status only picks the wording
    // here: anything but a failed read is worded as a failed save.
    if (app.recents_failure) {
        const bool read = app.recents_status == korvel_app::application::RecentsStatus::ReadFailed;
        store_status_frame(ui, message(ui, read ? "ui-recent-files-couldn-t-be-read" : "ui-recent-files-couldn-t-be-saved"),
                           message(ui, "ui-open-a-project-to-continue-your-source-files-are-unchanged"),
                           failure_details_text(ui, *app.recents_failure), false);
    }
    if (const auto& failure = app.reading().last_failure) {
        store_status_frame(ui, message(ui, "ui-couldn-t-open-project"),
                           message(ui, "ui-the-file-could-not-be-read-choose-another-file-or-try-opening-it-aga"),
                           failure_details_text(ui, *failure), true);
    }
}

void recent_header(HomeView& view, tk::Ui& ui) {
    const tk::Rect row = ui.allocate({ui.available().width(), ui.style().interact_height});
    ui.child(row, tk::Direction::LeftToRight, [&](tk::Ui& left) { left.label(message(left, "ui-recent-files"), tk::TextStyle::Semibold); },
             tk::Align::Centre);
    // Both children are laid over the same rectangle, one from the left and one from the right, so
    // they share a single row.
    ui.child(row, tk::Direction::RightToLeft, [&](tk::Ui& right) {
        const tk::Response clear = buttons::home_clear_history(right);
        if (clear.activated()) {
            // Only the request is recorded here; `clear_history_dialog` draws the question. The
            // button's id is kept as the place for the focus to return to.
            view.state.clear.open = true;
            view.state.clear.focus_cancel = true;
            view.state.clear.return_focus = clear.id;
        }
    }, tk::Align::Centre);
}

void recent_list(HomeView& view, tk::Ui& ui) {
    tk::Context& ctx = ui.ctx();
    // After Tab, focus arriving on the row clicked last must count as a keyboard move again, so
    // the remembered click is forgotten.
    if (ctx.input().key_pressed(tk::Key::Tab)) view.state.last_clicked = 0;
    // A copy, because commands run while the rows are being drawn and act on the application that
    // owns the list. The loop and the indices stay tied to this snapshot.
    const std::vector<rm::Entry> snapshot = view.app.recents;
    const std::optional<rm::Entry> selection = effective_selection(view.app);
    const float width = std::max(ui.available().width() - 16, 1.0f);
    tk::ScrollSpec spec;
    spec.id = ui.id().with("recent-files");
    spec.min_height = ui.available().height();
    spec.max_height = ui.available().height();
    spec.offset = reveal_offset(view.state);
    // Cleared after the offset is computed but before the rows are drawn: a row may set a new
    // reveal for the next frame, and clearing later would lose it.
    view.state.reveal.reset();
    ListOutcome out;
    view.state.list_scroll = ui.scroll_area(spec, [&](tk::Ui& area) { out = recent_list_rows(view, area, snapshot, selection, width); });
    if (out.remove) {
        view.app.execute(commands::RemoveRecentFile{*out.remove});
        view.state.last_clicked = 0;
        // The focus follows the selection that remains after the removal. Its row is looked up in
        // the snapshot because the responses match that and not the shortened list: with A, B, C,
        // removing A and then selecting B focuses response 1.
        if (const auto next = effective_selection(view.app)) {
            const auto at = std::find(snapshot.begin(), snapshot.end(), *next);
            const auto index = static_cast<std::size_t>(at - snapshot.begin());
            if (at != snapshot.end() && index < out.rows.size()) ctx.request_focus(out.rows[index].id);
        }
        // A removal ends the frame's work; a selection move or an opening gathered in the same
        // frame is dropped.
        return;
    }
    if (out.select) {
        view.app.execute(commands::SelectRecentFile{*out.select});
        // With no click remembered, the focus requested below counts as a keyboard move when the
        // row gains it.
        view.state.last_clicked = 0;
        if (*out.select < out.rows.size()) {
            ctx.request_focus(out.rows[*out.select].id);
            view.state.reveal = *out.select;
        }
    }
    if (out.open) view.open_request = shell::OpenRecent{korvel_app::history::path_of(*out.open)};
}

void clear_history_dialog(HomeView& view, tk::Context& ctx) {
    if (!view.state.clear.open) return;
    // The question is closed, not just hidden, so it does not reappear by itself once the opening
    // ends or the page returns.
    if (!view.app.home_shown || view.app.reading().opening) {
        view.state.clear.open = false;
        return;
    }
    dialog_contents::clear_history_dialog(ctx, view.state.clear, view.app);
}

bool prefetch_previews(const std::optional<host::services::MemoryBudget>& budget) {
    return !budget || budget->state != platform::memory_probe::MemoryPolicyState::Pressure;
}

// The order matters: the workers are updated first, then textures that no longer match are
// dropped, then missing ones are uploaded. Dropping has to precede uploading, since an entry that
// still has a texture is skipped there.
void prepare(HomeView& view, tk::Context& ctx, const std::optional<std::filesystem::path>& cache_root) {
    const bool enabled = view.app.home_shown && !view.app.reading().opening;
    const tk::RepaintHandle repaint = ctx.repaint_handle();
    // The callback holds its own copy of the repaint handle, so it does not depend on this
    // function's locals.
    auto wake = [repaint] { repaint.request(); };
    view.metadata.update(enabled ? std::optional(view.app.recents) : std::nullopt, cache_root, wake);
    view.previews.prefetch = view.prefetch;
    // Without a budget in the view, the one set earlier stays in force.
    if (view.budget) view.previews.budget = view.budget;
    view.previews.update(enabled ? effective_selection(view.app) : std::nullopt, cache_root, view.app.recents, wake);

    auto& textures = view.state.textures;
    // A texture goes when its entry has no outcome any more, when the outcome is not a loaded
    // preview, or when the preview is no longer the one the texture was made from.
    std::erase_if(textures, [&](const auto& item) {
        const auto found = view.previews.previews.find(item.first);
        if (found == view.previews.previews.end()) return true;
        const auto* loaded = std::get_if<rm::SharedPreview>(&found->second);
        return !loaded || *loaded != item.second.preview;
    });
    for (auto& [entry, outcome] : view.previews.previews) {
        const auto* loaded = std::get_if<rm::SharedPreview>(&outcome);
        // A preview loaded without an image gets no texture.
        if (!loaded || !(*loaded)->image || textures.contains(entry)) continue;
        const rm::PreviewImage& image = *(*loaded)->image;
        auto uploaded = render::sheets::overview::upload(ctx, view.max_texture_side, {image.width, image.height, image.pixels});
        if (uploaded) {
            textures.emplace(entry, PreviewTexture{std::move(*uploaded), *loaded});
        } else {
            // Overwriting the outcome shows the failure for this entry and also stops the upload
            // from being tried again each frame, since the entry no longer holds a loaded preview.
            outcome = korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, uploaded.error());
        }
    }
}

}  // namespace ui::home
