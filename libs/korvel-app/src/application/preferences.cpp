// Recent files and settings: the lists and records in memory, and what they queue for the
// state-saving service, which writes them on its own threads.

#include <algorithm>

#include "application/handlers.hpp"

namespace korvel_app::application {

namespace recents {

void loaded(Application& app, history::RecentList paths) {
    app.recents = std::move(paths);
    app.recents_status = RecentsStatus::Ok;
    app.recents_failure.reset();
}

// An absent failure sets Ok and erases the previous failure; otherwise the caller's `failed`
// status is stored together with it.
void store_result(Application& app, std::optional<failure::Failure> failure, RecentsStatus failed) {
    app.recents_status = failure ? failed : RecentsStatus::Ok;
    app.recents_failure = std::move(failure);
}

// The outbox takes its copy before path is moved into the list; the other way round, a moved-from
// reference would be queued.
void add(Application& app, history::RecentReference path) {
    app.recents_outbox.push_back(history::Remember{path});
    history::remember(app.recents, std::move(path));
}

void select(Application& app, std::uint64_t index) {
    if (index < app.recents.size()) app.selected_recent = app.recents[index];
}

// A selection that is missing or no longer listed counts as the first entry. Whether the removed
// entry was the selected one must be settled before the erase, since `effective` can refer into
// the list itself.
void remove(Application& app, std::uint64_t index) {
    auto& list = app.recents;
    if (index >= list.size()) return;
    const bool selection_listed =
        app.selected_recent && std::find(list.begin(), list.end(), *app.selected_recent) != list.end();
    const history::RecentReference& effective = selection_listed ? *app.selected_recent : list.front();
    const bool was_selected = list[index] == effective;
    app.recents_outbox.push_back(history::Forget{list[index]});
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    if (!was_selected) return;
    // The entry that slid into the gap becomes selected, or the new last one: removing index 2 of
    // three leaves two, and min(2, 1) selects index 1.
    if (list.empty())
        app.selected_recent.reset();
    else
        app.selected_recent = list[std::min<std::size_t>(index, list.size() - 1)];
}

// Clear is queued behind the operations already waiting, so the outbox has to be applied in order
// to end with the same list.
void clear(Application& app) {
    app.recents_outbox.emplace_back(std::in_place_type<history::Clear>);
    app.recents.clear();
    app.selected_recent.reset();
}

// Uses up the pending record whatever the outcome, so an empty try_recv is not repeated. The
// generation check keeps a path that belongs to an earlier load from being added after a newer one
// has begun.
void consume_pending(Application& app) {
    auto pending = std::move(app.pending_recent);
    app.pending_recent.reset();
    if (!pending || pending->load_generation != app.reading().load_generation) return;
    if (auto path = pending->receiver.try_recv()) app.execute(commands::AddRecentFile{std::move(*path)});
}

}  // namespace recents

namespace history_record {

void record(Application& app, korvel_base::Receiver<history::RecentReference> receiver) {
    app.pending_recent = PendingRecent{app.reading().load_generation, std::move(receiver)};
}

}  // namespace history_record

void settings_loaded(Application& app, const settings::Settings& record) { app.settings = record.normalized(); }

// Unlike settings_loaded(), this also queues the normalized record for saving and drops the last
// settings failure.
void apply_settings(Application& app, const settings::Settings& record) {
    app.settings = record.normalized();
    app.settings_to_save = app.settings;
    app.settings_failure.reset();
}

void dispatch_with_state(Application& app, const settings::Settings& changed) {
    if (changed.same_as(app.settings)) return;
    app.execute(commands::ApplySettings{changed});
}

// Changes the settings in memory at once, but runs ApplySettings only with save_now. Transparency
// is capped, so 130 becomes 100; fill[0] is an on/off flag and the other three values pass through
// unchanged.
void set_section_fill(Application& app, const commands::SetSectionFill& command) {
    app.settings.drawing_transparency = std::min<std::uint8_t>(command.transparency, 100);
    app.settings.section_fill = settings::SectionFill{command.fill[0] != 0, {command.fill[1], command.fill[2], command.fill[3]}};
    if (command.save_now) app.execute(commands::ApplySettings{app.settings});
}

// ---- The state-saving service's port ----

persistence::PendingSaves PersistencePort::take_pending_saves() {
    // Both sources are emptied explicitly after the move. A moved-from optional still counts as
    // holding a value, so without the reset the next call would hand over a settings record again.
    persistence::PendingSaves saves;
    saves.recent_ops = std::move(app_.recents_outbox);
    app_.recents_outbox.clear();
    saves.settings = std::move(app_.settings_to_save);
    app_.settings_to_save.reset();
    return saves;
}

// Service results enter the application as commands here; the port does not write the lists or
// settings fields itself.
void PersistencePort::recent_files_loaded(history::RecentList list) {
    app_.execute(commands::RecentFilesLoaded{std::move(list)});
}

void PersistencePort::settings_loaded(settings::Settings record) {
    app_.execute(commands::SettingsLoaded{std::move(record)});
}

void PersistencePort::settings_persistence_outcome(std::optional<failure::Failure> outcome) {
    app_.execute(commands::SettingsStoreResult{std::move(outcome)});
}

void PersistencePort::recent_files_load_failed(std::optional<failure::Failure> failure) {
    app_.execute(commands::RecentFilesReadResult{std::move(failure)});
}

void PersistencePort::recent_files_save_outcome(std::optional<failure::Failure> outcome) {
    app_.execute(commands::RecentFilesSaveResult{std::move(outcome)});
}

}  // namespace korvel_app::application
