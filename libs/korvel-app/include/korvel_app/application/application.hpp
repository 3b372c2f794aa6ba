#pragma once
// The application state: the one record that holds everything the viewer shows and remembers
// between frames, and `Application::execute`, the one dispatcher that changes it. Panels, host
// services, loaders, the launcher and the agent executor build commands and read the outcome
// from the state afterwards (the notice slot, the status line, the changed members).

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/application/command.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/application/walking.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/element_links/reply.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/history/places.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/persistence/service.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_app/sheet/items.hpp"
#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_content/preparation_budget.hpp"

namespace korvel_app::application {

class Application;
namespace work {
struct Slots;
struct RankingSlot;
}

// A shared callable that asks the UI for a repaint; any thread may call it any number of times.
using WakeHook = std::shared_ptr<const std::function<void()>>;

// A model of one document session: (document revision, catalog index of the model).
struct ModelKey {
    std::uint64_t revision = 0;
    std::uint64_t identity = 0;
    bool operator==(const ModelKey&) const = default;
};

// What the inspect tool asks the picking to find: the element under a point of the view, or a
// known element (no point).
struct PickRequest {
    std::optional<std::array<float, 2>> point;
    float aspect = 1;
    camera::OrbitView camera;
    std::uint8_t room_volumes = 2;
    // One byte per element group of the model, 1 where the hidden tags hide it (empty: all shown).
    std::vector<std::uint8_t> visible_elements;
    std::uint64_t revision = 0;
    std::shared_ptr<const reader::ResidentModel> model;
    std::optional<reader::ElementKey> highlight;
};

namespace inspection_result {
struct Nothing {};
struct Picked {
    PickRequest request;
    std::optional<reader::ElementKey> highlight;
};
// What the pick found: the element's reply, or nothing under the point (no element).
struct Reply {
    element_links::ElementReply reply;
    std::optional<reader::ElementKey> element;
};
struct Failed {
    failure::Failure failure;
};
}  // namespace inspection_result

struct Inspection {
    std::optional<ModelKey> inspected_model;
    std::shared_ptr<const reader::ResidentModel> inspected;
    std::variant<inspection_result::Nothing, inspection_result::Picked, inspection_result::Reply,
                 inspection_result::Failed>
        result = inspection_result::Nothing{};
    std::optional<reader::ElementKey> highlighted;
    // 0 on without an element, 1 inspecting an element, 2 and above off (255 set by the core).
    std::uint8_t mode = 255;
    std::optional<PickRequest> pick;  // the pick waiting for the work pump
};

// An element to show in 3D once its model has loaded.
struct PendingFocus {
    sheet::Guid element{};
    std::uint64_t load_generation = 0;
    std::uint64_t revision = 0;
    std::uint64_t model = 0;
};

// The element work the work pump starts next: kind 1 is the query of one zone.
struct WorkRequest {
    std::uint8_t kind = 0;
    std::uint64_t sheet = 0;
    std::uint64_t index = 0;
    std::uint64_t revision = 0;
    bool operator==(const WorkRequest&) const = default;
};

// The information of one sheet element.
struct ElementInfo {
    commands::PickSheetElement pick;
    struct Loading {};
    // The reading's reply (filled by the work pump), or the failure of the whole reading.
    std::variant<Loading, element_links::ElementReply, failure::Failure> state = Loading{};
    std::vector<std::uint64_t> models;  // never empty
    std::uint64_t sheet = 0;
    sheet::Guid guid{};
    std::uint64_t revision = 0;
};

// The elements of one schedule row while the user chooses among them.
struct ElementHits {
    std::vector<schedule_rows::RowElement> elements;
    std::uint64_t sheet = 0;
    std::uint64_t row = 0;
    std::uint64_t revision = 0;
};

struct LinkChoice {
    std::vector<std::uint64_t> links;
    std::uint64_t sheet = 0;
};

// The model navigation help: the first byte is 0 while it runs, 1 once the orbit step is done,
// 2 when finished; the second and third mark the zoom and pan steps; the fourth is 0 not shown,
// 1 shown as the automatic guide, 2 opened from its button.
struct NavigationHelpState {
    bool requested = false;
    std::array<std::uint8_t, 4> progress{2, 0, 0, 0};
};

struct ExploreHelpState {
    bool help_shown = false;
    bool help_paused = false;
    std::array<bool, 6> step_done{};
};

struct ExploreStep {
    std::size_t position = 0;  // 1-based among the applicable steps
    std::size_t count = 0;
    std::uint8_t step = 0;
    bool operator==(const ExploreStep&) const = default;
};

struct GravityStatus {
    bool gravity_on = false;
    bool arrows_look_around = true;
    std::uint8_t mode = 2;  // 0 flying, 1 walking, 2 walking not possible
    bool operator==(const GravityStatus&) const = default;
};

// The core's share of walking collision: the cached walker with the camera its last step left
// (both absent while no walker is placed), the "No room to stand here" notice timer, and the
// model record the collision failed for.
struct WalkingState {
    std::optional<walking::Walker> walker;
    std::optional<camera::OrbitView> cached_camera;
    float notice_timer = 0;
    std::weak_ptr<const void> failed_for;

    void clear_walker() {
        walker.reset();
        cached_camera.reset();
    }
};

// The tags hidden in one model, by its publication record (or the model itself when it has
// none), with the visibility lists a published view brought.
struct TagVisibility {
    std::weak_ptr<const void> publication;
    std::set<std::uint64_t> hidden;
    reader::VisibilityOverrides overrides;
};

// The published view last applied from the content browser.
struct ViewEntry {
    camera::OrbitView camera;
    std::weak_ptr<const void> model;
    std::uint64_t view = 0;
};

enum class RecentsStatus : std::uint8_t { ReadFailed = 0, SaveFailed = 1, Ok = 2 };

struct PendingRecent {
    std::uint64_t load_generation = 0;
    korvel_base::Receiver<history::RecentReference> receiver;
};

// The lighting summary that panels and agents read.
struct LightingSummary {
    bool environment_image_set = false;
    std::uint64_t environment_image = 0;
    float sun_azimuth = 0;
    float sun_altitude = 0;
    float illuminance = 0;
    float ambient = 0;
    std::uint8_t background = 0;
    std::uint8_t shadow_quality = 0;
    bool quality_from_settings = false;
    bool enhanced_shading = true;
    bool operator==(const LightingSummary&) const = default;
};

// The subsystems whose work the core hands on: reading elements on work items, model ranking
// and walking collision. Each call stands for
// the handler of one command (or its step named here) and may change the state it is given.
// Without services the handlers do what they can with the state alone, as documented on each
// command in the dispatcher.
class Services {
public:
    virtual ~Services() = default;
    // Starts the "element-info" work item for the element of `model`; the work pump collects it.
    virtual std::expected<void, failure::Failure> start_element_info(Application& app, std::uint64_t model,
                                                                     const sheet::Guid& guid) = 0;
    // Raises the cancel flag of the element-information work item and lets it go.
    virtual void abandon_element_info(Application& app) = 0;
    // Raises the cancel flag of a running pick worker.
    virtual void cancel_pick(Application& app) = 0;
    virtual bool pick_running(const Application& app) const = 0;
    virtual void rank_models(Application& app, std::uint64_t sheet, std::uint64_t link) = 0;
    virtual void walk_step(Application& app, const ExploreMovement& movement) = 0;
};

// The members are public so that panels, agents and the host can read them; besides `execute`
// only the host's start-up (the wake hook), the per-frame work pump, the sunlight frame hook and
// the renderer's report write them.
class Application {
public:
    // The state at start-up, windowed and headless alike, over the given reading state.
    static Application create(std::unique_ptr<reader::Reader> reader,
                              std::optional<korvel_content::preparation_budget::PreparationBudget> budget = std::nullopt,
                              std::shared_ptr<Services> services = nullptr);
    Application(Application&&) noexcept;
    Application& operator=(Application&&) noexcept;
    ~Application();

    // Carries out one command. Nothing is returned: the outcome is in the notice slot, the
    // status line and the members the command changes.
    void execute(Command command);

    void set_wake_hook(WakeHook hook) { wake_hook = std::move(hook); }

    // ---- Read-only accessors (nothing unless their conditions hold) ----
    const reader::ReadingState& reading() const { return reader->state(); }
    const std::optional<Notice>& notice() const { return reader->state().notice; }
    const StatusLine& status() const { return reader->state().status; }
    bool sheet_on_view() const;
    bool model_on_view() const;
    // The viewer shows an open document with nothing on view and nothing loading (a failed
    // opening or activation): nothing more will be presented until the user acts.
    bool ready_override() const;
    std::vector<const sheet::LinkEntry*> link_choice_entries() const;
    const ElementInfo* sheet_part_a() const;
    const ElementHits* sheet_part_b() const;
    // The model ranking of link `link` of sheet `sheet` (running, failed or ranked), while it
    // belongs to the open document's current revision.
    const work::RankingSlot* sheet_part_c(std::uint64_t sheet, std::uint64_t link) const;
    std::vector<reader::ElementKey> model_part_a() const;
    std::vector<std::string> model_part_b() const;
    // What the model panels read: the shown model's scene (none without one) and its tag table
    // (names and the untagged tag), nothing when no model is shown.
    std::vector<std::shared_ptr<const model::scene::Scene>> model_scenes() const;
    struct TagRecord {
        std::vector<std::string> names;
        std::optional<std::uint64_t> untagged;
        bool operator==(const TagRecord&) const = default;
    };
    std::optional<TagRecord> model_tag_record() const;
    // The bearing of the camera's view from the model's north in degrees, [0, 360).
    std::optional<double> compass_heading() const;
    LightingSummary model_summary() const;
    std::vector<schedule_rows::RowElement> sheet_row_query(std::uint64_t row) const;
    const std::vector<sheet::SheetElement>* sheet_elements() const;
    const std::vector<sheet::Zone>* zones() const;
    const sheet::Zone* zone_at(std::uint64_t index) const;
    const std::vector<sheet::LabelMark>* label_marks() const;
    std::shared_ptr<const reader::PreviewImage> sheet_entry_a(std::uint64_t entry) const;
    std::optional<failure::Failure> sheet_entry_b(std::uint64_t entry) const;
    std::optional<reader::SheetMetadata> sheet_entry_c(std::uint64_t entry) const;
    // Explore help and gravity.
    bool walking_available() const;
    std::optional<ExploreStep> next_explore_step() const;
    GravityStatus gravity_status() const;

    // ---- The state ----
    std::unique_ptr<reader::Reader> reader;

    bool home_shown = true;
    bool model_shown = false;

    Inspection inspection;
    std::optional<PendingFocus> pending_focus;
    WorkRequest work_request;
    history::NavigationHistory history;
    camera::OrbitView camera = camera::default_view();

    std::optional<ModelKey> lighting_for_model;
    Lighting lighting;

    sheet::view::SheetView sheet_view;
    std::map<std::uint64_t, sheet::view::SheetView> saved_sheet_views;
    SheetViewRequest sheet_view_request;
    std::optional<LinkChoice> link_choice;

    std::optional<ElementInfo> element_info;
    std::optional<ElementHits> element_hits;

    // The measurements of every measured sheet and measure mode (`measurement.active`), changed
    // only by MeasureEdit and by navigation; the refusal text of the last measure edit.
    sheet::measure::MeasureState measurement;
    std::optional<std::string> measure_message;

    settings::Settings settings;
    // The automatic 3D quality tier the device calls for (0: none; no device preset is matched here).
    std::uint8_t automatic_quality_tier = 0;
    std::optional<settings::Settings> settings_to_save;
    std::optional<failure::Failure> settings_failure;

    history::RecentList recents;
    RecentsStatus recents_status = RecentsStatus::Ok;
    std::optional<failure::Failure> recents_failure;
    std::optional<history::RecentReference> selected_recent;
    std::vector<history::RecentOp> recents_outbox;
    std::optional<PendingRecent> pending_recent;

    bool browser_shown = true;
    bool model_views_collapsed = false;
    std::optional<failure::Failure> entry_failure;
    std::shared_ptr<const reader::PreviewImage> selected_preview;
    std::optional<ViewEntry> view_entry;
    // Set by ShowHome, cleared by SheetLoaded: while set no remembered file becomes the home
    // page's preview candidate.
    bool preview_hold = false;

    bool unlit = false;
    std::uint8_t room_volumes = 2;  // 0 hidden, 1 shown, 2 as the model publishes
    std::optional<TagVisibility> tag_visibility;
    NavigationHelpState navigation_help;
    ExploreHelpState explore_help;
    WalkingState walking;
    SunlightState sunlight;

    std::uint64_t open_count = 0;
    // Set by a host that finishes activations itself: the work pump then leaves parked sheet
    // content for the host's activation step and a parked model for the model renderer's report.
    bool host_takes_activations = false;
    WakeHook wake_hook;
    std::optional<korvel_content::preparation_budget::PreparationBudget> preparation_budget;
    std::shared_ptr<Services> services;
    // The work items' slots, keyed by request and document revision.
    std::unique_ptr<work::Slots> work_slots;

private:
    Application() = default;
};

// Records the completion receiver of an opening that the caller is about to issue, so that the
// opened source enters the recent files once its first content has loaded.
namespace history_record {
void record(Application& app, korvel_base::Receiver<history::RecentReference> receiver);
}

// The model load's result, carried out as ModelLoaded only while its load generation is current.
void queue_command_if_current(Application& app, std::uint64_t load_generation, std::optional<failure::Failure> result);

// The persistence service's view of the application: each call is one command.
class PersistencePort final : public persistence::ApplicationPort {
public:
    explicit PersistencePort(Application& app) : app_(app) {}
    persistence::PendingSaves take_pending_saves() override;
    bool preview_hold() const override { return app_.preview_hold; }
    const Application* application() const override { return &app_; }
    void recent_files_loaded(history::RecentList list) override;
    void settings_loaded(settings::Settings record) override;
    void settings_persistence_outcome(std::optional<failure::Failure> outcome) override;
    void recent_files_load_failed(std::optional<failure::Failure> failure) override;
    void recent_files_save_outcome(std::optional<failure::Failure> outcome) override;

private:
    Application& app_;
};

// Queries of the sheet on view for the shell and agents.
namespace status {
bool has_rows(const Application& app);
bool has_links(const Application& app);
bool has_zones(const Application& app);
bool has_labels(const Application& app);
struct ZoneHint {
    WorkRequest request;
    const sheet::Zone* zone = nullptr;
};
std::optional<ZoneHint> hint(const Application& app);
}  // namespace status

namespace sheet_view {
bool has_zones(const Application& app);
bool has_label_targets(const Application& app);
// Whether a sheet exists before (direction 1) or after (0) the sheet on view in publishing
// order; with no sheet on view, whether any exists. False while no project is open.
bool can_step(const Application& app, std::uint8_t direction);
}  // namespace sheet_view

namespace sheet_parts {
struct Parts {
    std::shared_ptr<const sheet::SheetImage> image;
    std::shared_ptr<const sheet::SheetLinks> links;
    std::shared_ptr<const sheet::SheetTables> tables;
};
// The parts of sheet `sheet` while it is on view.
std::optional<Parts> sheet_parts(const Application& app, std::uint64_t sheet);
}  // namespace sheet_parts

namespace browser {
// The id of the published view last applied from the browser, while the camera still shows it.
std::optional<std::uint64_t> selected_entry(const Application& app);
// The browser panel's per-frame preview scheduling over the first `n` of the entries it shows
// (after the selection), each wanted once; while `paused` (or a load is pending) no new picture
// is started. Tells whether a finished preview was taken.
bool schedule_thumbnails(Application& app, const std::vector<std::uint64_t>& candidates, std::size_t n, bool paused);
// Whether preview work is still under way for the open document.
bool schedule_previews(const Application& app);
}  // namespace browser

}  // namespace korvel_app::application
