#pragma once
// The reader behind the application core: it knows what is open and what is being loaded (the
// open project with its catalog rows and document session, the sheet or model on show, the one
// pending load request, a finished outcome parked until the core takes it, the progress, the
// running load's cancel flag) and turns the core's intents into load requests. It lives on the
// frame loop; its loads run on "korvel-reader" threads that the pump starts and collects.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/reader.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/reservation.hpp"

namespace korvel_app::reader {

// The thread that reads one document; a reading no longer wanted is let go while it runs.
inline constexpr std::string_view loader_thread = "korvel-reader";

class ProjectReader final : public Reader {
public:
    struct Options {
        std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
        SheetSteps steps = default_sheet_steps();
        ModelSteps model_steps = default_model_steps();
        // The ledger the reading session accounts its loads in; none gives the default limited one.
        std::optional<korvel_content::reservation::ResourceLedger> ledger;
    };

    ProjectReader() : ProjectReader(Options{}) {}
    explicit ProjectReader(Options options);
    // Cancels the running load; its thread finishes on its own with what it shares.
    ~ProjectReader() override;
    ProjectReader(const ProjectReader&) = delete;
    ProjectReader& operator=(const ProjectReader&) = delete;

    // Called once when every load ends (the UI's repaint request).
    void set_notify(std::shared_ptr<const std::function<void()>> notify) { notify_ = std::move(notify); }

    // ---- The core's operations ----
    void open_document(OpenJob job, std::string path, std::optional<ContentChoice> first) override;
    void release_content() override;
    void release_model() override;
    void cancel_loading() override;
    bool home_retained_sheet() override;
    void navigate(std::uint8_t direction) override;
    bool open_helper(std::optional<failure::Failure> verdict) override;
    void open_link_in_model(const sheet::LinkTarget& target, bool model_given, std::uint64_t model,
                            bool lighting_for_model, std::optional<std::uint64_t> model_identity) override;
    void place_drawing(std::uint64_t drawing, std::uint8_t placement, std::uint8_t request_kind) override;
    void select_entry(std::uint64_t entry) override;
    void move_selection(std::uint8_t direction) override;
    void activate_selected() override;
    void select_first_in_group() override;
    void set_expanded(std::uint64_t entry, bool expanded) override;
    void report_failure(failure::Failure failure) override;
    void report_notice(application::Notice notice) override;
    bool schedule_thumbnails(const std::vector<std::uint64_t>& wanted, bool start_next,
                             const korvel_content::preparation_budget::PreparationBudget* budget) override;
    bool thumbnails_in_flight() const override;
    Parked pump() override;
    std::shared_ptr<const OverviewPicture> parked_overview() const override;
    DocumentSession session() const override { return project_ ? project_->session : nullptr; }

    // ---- Navigation and its helpers ----
    // Posts a FirstReadableSheet request from the sheet on show in that direction, or notice
    // sheet.none_readable; nothing without a project or while a load is under way.
    void navigate_sheets(bool backwards);
    // Posts a Sheet request for the sheet on show; false when none is shown.
    bool reload_sheet();
    // Stops the running load and forgets everything pending.
    void cancel_load();
    // Whether an available sheet lies before (previous) or after the current sheet position.
    bool has_adjacent_sheet(bool previous) const;
    // The entries not hidden inside a collapsed group, in catalog order.
    std::vector<std::uint64_t> visible_occurrences() const;
    // What is being loaded: an entry's title, "model", "sheet", "drawing" or a name.
    std::optional<std::string> loading_label() const;
    std::optional<LoadTarget> loading_target() const override { return target_; }
    std::optional<std::string> project_name() const override;
    std::optional<OpeningProgressFeed> opening_progress() const override {
        return OpeningProgressFeed{published_, progress_restarts_};
    }

    const std::optional<loading::OpenProject>& open_project() const { return project_; }
    const loading::ProgressState& progress_state() const { return progress_; }
    const loading::TimingSlot& timing() const { return timing_; }
    // The running request's time so far, and the time its loading task reported when it ended
    // (cleared when the next request starts).
    std::optional<korvel_base::Duration> request_elapsed() const override;
    std::optional<korvel_base::Duration> combined_decode_prepare() const override;
    const korvel_content::reservation::ResourceLedger& ledger() const { return ledger_; }
    const std::shared_ptr<const model::scene::Scene>& model_on_show() const { return shown_scene_; }
    // The GPU's part in model and drawing loads: the block format code its drawings are encoded
    // in (0 ASTC, 1 ETC2, 2 BC7; 0xFF none), from which the model option of every model load
    // follows, and its largest drawing texture side.
    void set_drawing_support(std::uint8_t encodings, std::uint32_t texture_limit) {
        drawing_encodings_ = encodings;
        texture_limit_ = texture_limit;
    }
    std::pair<std::uint8_t, std::uint32_t> drawing_support() const { return {drawing_encodings_, texture_limit_}; }
    // The model option of every model load in place of the drawing format's (0: the drawing
    // format's); a host that draws no model asks with an option of no compression for plain
    // pixels, whatever its drawings are encoded in.
    void set_model_option(std::uint16_t option) { model_option_ = option; }
    // Whether every sheet read also makes the sheet's first image, which a host that draws it
    // shows under the tiles while they arrive (off: the headless session draws none).
    void set_sheet_overviews(bool on) { sheet_overviews_ = on; }
    bool loading_thread_running() const { return running_.has_value(); }

private:
    struct Running {
        korvel_base::JoinHandle<loading::LoadOutcome> thread;
        std::uint64_t generation = 0;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };

    // Makes the request the pending one with its status and target.
    void begin_load(loading::LoadRequest request, application::OpeningStatus status, LoadTarget target,
                    Opening opening);
    // Applies a finished outcome; true when the content on view changed.
    bool apply_outcome(loading::LoadOutcome outcome);
    bool settle_parked_outcome(std::optional<failure::Failure> verdict);
    void start_pending();
    // Sets a finished outcome aside until the core takes it.
    void park(loading::LoadOutcome outcome);
    void choose_model(std::uint64_t destination_sheet, std::uint64_t destination_drawing, bool direct,
                      std::uint64_t direct_index, bool preferred, std::uint64_t preferred_index);
    void open_sheet(std::uint64_t entry);
    void open_model(std::uint64_t entry);
    // Posts an Overlay request for the model on show; false when none is shown.
    bool show_drawing(std::uint64_t drawing, std::uint8_t mode, std::optional<model::drawing::DrawingView> view,
                      ViewChoice choice);
    void install(loading::OpenProject project);
    // The schedule's slots as the entries' preview states.
    void take_previews();
    // The reading failure the catalog recorded for the entry, as the user sees it.
    std::optional<failure::Failure> recorded_failure(std::uint64_t entry) const;
    void set_status(application::Status status, std::uint64_t position = 0);
    // The core's busy markers and opening from what is pending, running and parked.
    void sync_busy();
    bool project_open() const { return project_.has_value(); }
    std::string row_title(std::uint64_t entry) const;

    std::shared_ptr<korvel_base::Spawner> spawner_;
    SheetSteps steps_;
    ModelSteps model_steps_;
    std::shared_ptr<const std::function<void()>> notify_;

    std::optional<loading::OpenProject> project_;
    std::optional<loading::LoadRequest> pending_;
    std::optional<loading::LoadOutcome> parked_;
    std::optional<Running> running_;
    std::optional<LoadTarget> target_;
    std::optional<Opening> opening_;
    bool model_load_ = false;  // the pending or running load is a model's
    bool refocus_ = false;
    // The model on show, and how the camera follows the overlay load under way.
    std::shared_ptr<const model::scene::Scene> shown_scene_;
    ViewChoice overlay_view_;

    loading::ProgressState progress_ = loading::make_progress_state();
    std::shared_ptr<application::progress::ProgressCell> published_;
    std::uint64_t progress_restarts_ = 0;  // counts the restarts made on the frame loop
    loading::TimingSlot timing_ = std::make_shared<korvel_base::PoisonMutex<std::optional<std::chrono::nanoseconds>>>();
    CancelFlag cancel_ = fresh_cancel_flag();
    korvel_content::reservation::ResourceLedger ledger_;  // from the options, else the default limited one
    std::uint16_t model_option_ = 0;
    std::uint8_t drawing_encodings_ = 0xFF;
    std::uint32_t texture_limit_ = 0;
    bool sheet_overviews_ = false;
};

// The reader the program runs with.
std::unique_ptr<ProjectReader> project_reading(ProjectReader::Options options = {});

}  // namespace korvel_app::reader
