#pragma once
// The handlers behind Application::execute, one module per group of commands. Only the
// dispatcher calls them (and, where a handler carries out another command's handler directly,
// that handler).

#include "korvel_app/application/application.hpp"

namespace korvel_app::application {

// Shared conditions.
inline bool document_open(const Application& app) { return app.reading().document_open(); }
inline bool opening_pending(const Application& app) { return app.reading().opening.has_value(); }
inline bool transition_active(const Application& app) { return !app.history.transition.idle(); }
inline bool model_resident(const Application& app) { return app.reading().resident_model != nullptr; }
// The model record that per-model choices refer to: the publication, or the model itself.
const void* publication_of(const reader::ResidentModel& model);
std::weak_ptr<const void> publication_ref(const std::shared_ptr<const reader::ResidentModel>& model);
void post_notice(Application& app, NoticeKind kind);
// Whether the inspected model is still the one shown for the open document.
bool inspected_model_current(const Application& app);

namespace navigation {
void open_document(Application& app, reader::OpenJob job, std::string path, std::optional<reader::ContentChoice> first);
void reset_view(Application& app);
void show_home(Application& app, bool show_page = false);
void close_project(Application& app);
void model_loaded(Application& app, std::optional<failure::Failure> result);
void sheet_loaded(Application& app, std::optional<failure::Failure> result);
void go_to_place(Application& app, const history::Place& place);
void follow_sheet_link(Application& app, std::uint64_t sheet, std::uint64_t link, std::optional<std::uint64_t> chosen);
// Link `link` of sheet `sheet` while that sheet is on view; otherwise the notice that says why
// not (link.not_displayed, link.unknown) and nothing.
const sheet::LinkEntry* link_on_view(Application& app, std::uint64_t sheet, std::uint64_t link);
void open_link_in_model(Application& app, const commands::OpenLinkInModel& command);
void show_sheet_view(Application& app, std::uint64_t sheet, const SheetViewRequest& request);
void apply_sheet_view_request(Application& app, const sheet::view::Viewport& viewport);
void change_sheet_view(Application& app, const SheetViewAction& action);
void history_step(Application& app, std::uint8_t direction);
void push_place(history::NavigationHistory& history, history::Place place);
std::optional<history::Place> current_place(const Application& app);
void settle(Application& app);
}  // namespace navigation

namespace inspect {
void at_point(Application& app, float aspect, std::array<float, 2> point);
void element(Application& app, const reader::ElementKey& key);
void clear(Application& app);
void set_tool(Application& app, std::uint8_t mode);
bool ready(const Application& app);
}  // namespace inspect

namespace model_view {
void move_camera(Application& app, float aspect, const camera::Operation& operation, bool reset);
void navigation_help(Application& app, std::uint8_t action);
void set_lighting(Application& app, const Lighting& lighting);
void reset_lighting(Application& app);
void show_room_volumes(Application& app, bool shown);
// The sunlight lets go of the sun: a running daylight study stops and the lighting no longer
// follows the clock or the site.
void release_sun(Application& app);
void reset_sunlight(Application& app);
Lighting published_lighting(const reader::ResidentModel* model);
}  // namespace model_view

namespace explore {
void help(Application& app, std::uint8_t action);
void set_gravity(Application& app, bool gravity);
}  // namespace explore

namespace element_info {
void pick(Application& app, const commands::PickSheetElement& pick);
void open(Application& app, const commands::PickSheetElement& pick, const sheet::Guid& guid);
void close(Application& app);
void show_in_3d(Application& app, bool model_given, std::uint64_t model);
void end_results(Application& app);
}  // namespace element_info

namespace sheet_commands {
void query_zone(Application& app, std::uint64_t zone);
void offer_links(Application& app, std::vector<std::uint64_t> links);
}  // namespace sheet_commands

namespace recents {
void loaded(Application& app, history::RecentList paths);
void store_result(Application& app, std::optional<failure::Failure> failure, RecentsStatus failed);
void add(Application& app, history::RecentReference path);
void select(Application& app, std::uint64_t index);
void remove(Application& app, std::uint64_t index);
void clear(Application& app);
// After a successful load: the opened source enters the recent files.
void consume_pending(Application& app);
}  // namespace recents

void apply_settings(Application& app, const settings::Settings& record);
void settings_loaded(Application& app, const settings::Settings& record);
// Carries out ApplySettings with `changed` when it differs from the settings in use.
void dispatch_with_state(Application& app, const settings::Settings& changed);
void set_section_fill(Application& app, const commands::SetSectionFill& command);

namespace browser {
void set_layout(Application& app, const commands::SetBrowserLayout& command);
void expand_entry(Application& app, bool expanded);
void select_entry(Application& app, std::uint64_t entry);
void move_selection(Application& app, std::uint8_t direction);
// The selected entry's preview and failure taken from its details.
void take_selected_preview(Application& app);
}  // namespace browser

}  // namespace korvel_app::application
