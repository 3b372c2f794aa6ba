// The content browser: its layout, selection, expanded groups, the selected entry's preview and
// the scheduling of entry previews.

#include <algorithm>

#include "application/handlers.hpp"

namespace korvel_app::application::browser {

namespace {

namespace limits {
// Bounds the climb through the parents in set_layout, so that it ends even where parent links form
// a loop.
inline constexpr std::size_t parent_steps = 32;
}

// False without a selection and for an index past the catalog, so a caller that gets true may
// dereference browser_selection.
bool selected_is_group(const Application& app) {
    const auto& state = app.reading();
    return state.browser_selection && *state.browser_selection < state.catalog.size() &&
           state.catalog[*state.browser_selection].group;
}

}  // namespace

// Keeps the preview and the failure in step with the selection: both are replaced together, and
// without a selection both are emptied.
void take_selected_preview(Application& app) {
    const auto& selection = app.reading().browser_selection;
    if (!selection) {
        app.selected_preview.reset();
        app.entry_failure.reset();
        return;
    }
    app.selected_preview = app.sheet_entry_a(*selection);
    app.entry_failure = app.sheet_entry_b(*selection);
}

void select_entry(Application& app, std::uint64_t entry) {
    app.reader->select_entry(entry);
    // The selection is read back from the reader, so the preview stays as it was unless the reader
    // now has this entry selected.
    if (app.reading().browser_selection == entry) take_selected_preview(app);
}

void move_selection(Application& app, std::uint8_t direction) {
    app.reader->move_selection(direction);
    take_selected_preview(app);
}

// Mode 0 is the list, any other the thumbnails. Leaving for thumbnails moves the selection from a
// group to an entry in it; going to the list opens the groups above the selection.
void set_layout(Application& app, const commands::SetBrowserLayout& command) {
    const auto& state = app.reading();
    if (command.mode != 0) {
        if (selected_is_group(app)) {
            app.reader->select_first_in_group();
            take_selected_preview(app);
        }
    } else if (state.document_open() && state.browser_selection) {
        std::uint64_t at = *state.browser_selection;
        // For an entry 9 in group 4, itself in group 1, this expands 4, then 1, and stops there
        // because 1 has no parent.
        for (std::size_t step = 0; step < limits::parent_steps && at < state.catalog.size(); ++step) {
            const auto parent = state.catalog[at].parent;
            if (!parent || *parent >= state.catalog.size()) break;
            app.reader->set_expanded(*parent, true);
            at = *parent;
        }
    }
    // A width of 100 becomes 240 and one of 900 becomes 600.
    app.settings.browser_width = std::clamp<std::uint16_t>(command.width, 240, 600);
    app.settings.browser_mode = command.mode == 0 ? settings::BrowserMode::List : settings::BrowserMode::Thumbnails;
    // This runs a whole nested command, settling included; without save_now the change stays in
    // app.settings only.
    if (command.save_now) app.execute(commands::ApplySettings{app.settings});
}

void expand_entry(Application& app, bool expanded) {
    const auto& state = app.reading();
    if (!state.document_open() || !selected_is_group(app)) return;
    app.reader->set_expanded(*state.browser_selection, expanded);
}

// Gives the view entry last recorded only while the same publication is resident and the camera
// equals the recorded one exactly; any camera move ends the match.
std::optional<std::uint64_t> selected_entry(const Application& app) {
    if (!app.view_entry || !app.model_on_view()) return std::nullopt;
    const auto pointed = app.view_entry->model.lock();
    if (!pointed || pointed.get() != publication_of(*app.reading().resident_model)) return std::nullopt;
    if (!(app.camera == app.view_entry->camera)) return std::nullopt;
    return app.view_entry->view;
}

bool schedule_thumbnails(Application& app, const std::vector<std::uint64_t>& candidates, std::size_t n, bool paused) {
    const auto& state = app.reading();
    // Every entry on show is wanted, its picture made or not: a made picture that is wanted is
    // kept before the others. Only an entry whose picture failed is left out.
    std::vector<std::uint64_t> wanted;
    const auto want = [&](std::uint64_t entry) {
        const auto found = state.entry_details.find(entry);
        if (found != state.entry_details.end() && std::holds_alternative<reader::preview::Failed>(found->second.preview))
            return;
        // The selected entry often is a candidate too; it keeps its first place and is listed
        // once.
        if (std::find(wanted.begin(), wanted.end(), entry) != wanted.end()) return;
        wanted.push_back(entry);
    };
    if (state.browser_selection) want(*state.browser_selection);
    for (std::size_t i = 0; i < std::min(n, candidates.size()); ++i) want(candidates[i]);
    const auto* budget = app.preparation_budget ? &*app.preparation_budget : nullptr;
    // While paused or loading, the wanted list is still handed over; only the flag changes.
    const bool took = app.reader->schedule_thumbnails(wanted, !paused && !state.load_pending(), budget);
    if (took && state.browser_selection) take_selected_preview(app);
    return took;
}

bool schedule_previews(const Application& app) { return app.reading().document_open() && app.reader->thumbnails_in_flight(); }

}  // namespace korvel_app::application::browser
