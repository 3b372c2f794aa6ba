#pragma once
// Work on the open document that may take longer than a frame: each piece runs as a work item, a
// one-shot thread named after its kind ("sheet-read", "sheet-cutout", "element-query",
// "element-inspection", "element-info", "model-ranking", "walking-collision") with owned inputs, a
// cancel flag and one result. The frame loop never waits for one: the code that needs a result
// asks again on later frames, and the per-frame pump collects finished items into the state.
//
// A slot per kind remembers the request it serves and the document revision it was made for:
// the same request starts no new work, a remembered failure is reported again until the request
// or the document changes, and another request abandons the running item (its cancel flag is
// raised and its thread let go).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/element_search.hpp"
#include "korvel_app/browser/schedule.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_app/model/drawing.hpp"
#include "korvel_app/model/walking.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/cutout.hpp"
#include "korvel_base/thread.hpp"

namespace korvel_app::application {

namespace work {

namespace labels {
inline constexpr std::string_view sheet_read = "sheet-read";
inline constexpr std::string_view sheet_cutout = "sheet-cutout";
inline constexpr std::string_view element_query = "element-query";
inline constexpr std::string_view element_inspection = "element-inspection";
inline constexpr std::string_view element_info = "element-info";
inline constexpr std::string_view model_ranking = "model-ranking";
inline constexpr std::string_view walking_collision = "walking-collision";
}  // namespace labels

namespace texts {
inline constexpr std::string_view sheet_lock_poisoned = "sheet session lock poisoned";
inline constexpr std::string_view element_lock_poisoned = "element session lock poisoned";
inline constexpr std::string_view ranking_failed = "Model ranking worker failed";
inline constexpr std::string_view ranking_not_started = "Cannot start model ranking: ";
}  // namespace texts

namespace limits {
inline constexpr std::size_t sheet_reads_kept = 4;
}  // namespace limits

// ---- Work items ----------------------------------------------------------------------------

// One running thread with its cancel flag and its result cell; finished() never blocks. Dropping
// an item that still runs abandons it.
template <class R>
class WorkItem {
public:
    struct Cell {
        std::atomic<bool> stored{false};
        std::optional<R> value;
    };

    WorkItem(reader::CancelFlag cancel, std::shared_ptr<Cell> cell, korvel_base::JoinHandle<void> thread)
        : cancel_(std::move(cancel)), cell_(std::move(cell)), thread_(std::move(thread)) {}
    WorkItem(WorkItem&&) noexcept = default;
    WorkItem& operator=(WorkItem&& other) noexcept {
        if (this != &other) {
            abandon();
            cancel_ = std::move(other.cancel_);
            cell_ = std::move(other.cell_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~WorkItem() { abandon(); }

    // The result is stored, or the body ended without one (a fault).
    bool finished() const { return (cell_ && cell_->stored.load(std::memory_order_acquire)) || thread_.is_finished(); }
    // The body's result, or the fault that ended it; only once finished() said so. The thread has
    // nothing left to do but end, so joining it does not wait for long.
    std::expected<R, korvel_base::ThreadFault> collect() {
        auto joined = thread_.join();
        if (cell_ && cell_->stored.load(std::memory_order_acquire)) return std::move(*cell_->value);
        if (!joined) return std::unexpected(std::move(joined.error()));
        return std::unexpected(korvel_base::ThreadFault{"work item ended without a result"});
    }
    // Raises the cancel flag and lets the thread go; its result is dropped.
    void abandon() {
        if (cancel_) cancel_->store(true);
        thread_.detach();
    }
    const reader::CancelFlag& cancel() const { return cancel_; }

private:
    reader::CancelFlag cancel_;
    std::shared_ptr<Cell> cell_;
    korvel_base::JoinHandle<void> thread_;
};

// Starts `body(cancel)` on a thread named `label`. The thread stores the body's result in the
// item's cell and only then calls the wake hook, so that the turn the hook asks for finds the
// item finished. A thread the system refuses is viewer.failed with the system's text.
template <class Body>
auto start(korvel_base::Spawner& spawner, std::string_view label, WakeHook wake, Body body)
    -> std::expected<WorkItem<std::invoke_result_t<Body&, reader::CancelFlag>>, failure::Failure> {
    using R = std::invoke_result_t<Body&, reader::CancelFlag>;
    reader::CancelFlag cancel = reader::fresh_cancel_flag();
    auto cell = std::make_shared<typename WorkItem<R>::Cell>();
    auto thread = korvel_base::spawn(spawner, std::string(label),
                                     [body = std::move(body), cancel, cell, wake = std::move(wake)]() mutable {
                                         cell->value.emplace(body(std::move(cancel)));
                                         cell->stored.store(true, std::memory_order_release);
                                         if (wake && *wake) (*wake)();
                                     });
    if (!thread)
        return std::unexpected(failure::Failure::with_detail(failure::UserFailure::ViewerFailed, thread.error().text()));
    return WorkItem<R>(std::move(cancel), std::move(cell), std::move(*thread));
}

// What a request function answers: still running, ready, or failed.
struct Pending {
    bool operator==(const Pending&) const = default;
};
template <class T>
using WorkOutcome = std::variant<Pending, T, failure::Failure>;

// ---- The steps the bodies run --------------------------------------------------------------

using CancelProbe = std::function<bool()>;

// The element, search, collision and cut-out steps of the other subsystems, with the sheet
// steps; the defaults are the program's own (answering Unsupported where a subsystem is not
// built). Tests script them.
//
// The pick's view of a request: the scene's room volumes shown or not, and the elements whose
// element group the request's visibility list hides.
element_links::PickVisibility pick_visibility(const reader::ResidentModel& model, const PickRequest& request);
// The default pick: the element under the request's point of the model's scene (nothing for a
// model without one).
element_links::InspectionHit pick_in_scene(const reader::ResidentModel& model, const PickRequest& request,
                                           const std::function<bool()>& is_cancelled);

struct WorkSteps {
    reader::SheetSteps sheet = reader::default_sheet_steps();
    std::function<std::expected<element_links::ElementReply, failure::Failure>(
        const reader::DocumentSession&, std::uint64_t, const sheet::Guid&, std::optional<element_links::HitDetails>,
        const CancelProbe&)>
        session_run = element_links::session_run;
    std::function<element_links::InspectionHit(const reader::ResidentModel&, const PickRequest&, const CancelProbe&)>
        inspect;
    std::function<std::expected<element_search::SearchResult, failure::Failure>(
        const reader::DocumentSession&, const element_search::ElementSearch&, const CancelProbe&)>
        search = element_search::run;
    // The model's element metadata flags by element identifier.
    std::function<korvel_content::ContentResult<std::map<sheet::Guid, bool>>(const reader::Document&, std::uint64_t,
                                                                             const CancelProbe&)>
        element_flags;
    std::function<std::expected<std::shared_ptr<const model::walking::CollisionGeometry>, failure::Failure>(
        const reader::ResidentModel&, const std::function<bool(const sheet::Guid&)>&, const CancelProbe&)>
        collision = model::walking::collision_geometry;
    std::function<std::expected<std::shared_ptr<const sheet::cutout::Cutout>, failure::Failure>(
        const reader::DocumentSession&, std::uint64_t, const sheet::SheetImage&, const sheet::cutout::Geometry&,
        const std::optional<sheet::cutout::Overlay>&, const CancelProbe&)>
        cutout = sheet::cutout::run_cutout;
    model::drawing::DrawingReads drawings = model::drawing::default_drawing_reads();

    WorkSteps();
};

// ---- The job records and their thread bodies -------------------------------------------------
// Each body takes its job by value, runs its steps, releases what the job holds and returns the
// result; the job's cancel flag is released last. The work item stores the result and then
// rings the wake hook.

// A read sheet: the three shared parts the state holds for a sheet on view.
struct ReadSheet {
    std::shared_ptr<const sheet::SheetImage> image;
    std::shared_ptr<const sheet::SheetLinks> links;
    std::shared_ptr<const sheet::SheetTables> tables;
};
using SheetReadResult = std::expected<ReadSheet, failure::Failure>;
struct SheetReadJob {
    reader::DocumentSession session;
    std::uint64_t entry = 0;
    reader::SheetSteps steps;
    reader::CancelFlag cancel;
};
SheetReadResult sheet_read_thread(SheetReadJob job);

using ElementInfoResult = std::expected<element_links::ElementReply, failure::Failure>;
struct ElementInfoJob {
    reader::DocumentSession session;
    std::uint64_t model = 0;
    sheet::Guid guid{};
    WorkSteps steps;
    reader::CancelFlag cancel;
};
ElementInfoResult element_info_thread(ElementInfoJob job);

// What an inspection found: the element's reply, or nothing under the point (no element).
struct InspectionResult {
    element_links::ElementReply reply = element_links::reply::Nothing{};
    std::optional<sheet::Guid> element;
    bool nothing() const { return !element; }
};
using InspectionOutcome = std::expected<InspectionResult, failure::Failure>;
struct InspectionJob {
    reader::DocumentSession session;
    std::shared_ptr<const reader::ResidentModel> model;
    PickRequest request;  // without a point: the known element of `request.highlight`
    WorkSteps steps;
    reader::CancelFlag cancel;
};
InspectionOutcome element_inspection_thread(InspectionJob job);

using QueryResult = std::expected<element_search::SearchResult, failure::Failure>;
struct QueryJob {
    reader::DocumentSession session;
    element_search::ElementSearch request;
    WorkSteps steps;
    reader::CancelFlag cancel;
};
QueryResult element_query_thread(QueryJob job);

using RankingResult = std::expected<model::drawing::ModelRanking, std::string>;
struct RankingJob {
    reader::DocumentSession session;
    std::uint64_t sheet = 0;
    std::uint64_t drawing = 0;
    std::vector<std::uint64_t> candidates;
    std::optional<std::uint64_t> preferred;
    WorkSteps steps;
    reader::CancelFlag cancel;
};
RankingResult model_ranking_thread(RankingJob job);

using CollisionResult = std::expected<std::shared_ptr<const model::walking::CollisionGeometry>, failure::Failure>;
struct CollisionJob {
    std::shared_ptr<const reader::ResidentModel> model;
    reader::DocumentSession session;  // none: no element is left out
    WorkSteps steps;
    reader::CancelFlag cancel;
};
CollisionResult walking_collision_thread(CollisionJob job);

using CutoutResult = std::expected<std::shared_ptr<const sheet::cutout::Cutout>, failure::Failure>;
struct CutoutJob {
    reader::DocumentSession session;
    std::uint64_t entry = 0;
    sheet::SheetImage image;
    sheet::cutout::Geometry geometry;
    std::optional<sheet::cutout::Overlay> overlay;
    WorkSteps steps;
    reader::CancelFlag cancel;
};
CutoutResult sheet_cutout_thread(CutoutJob job);

// Starts `body(job)` as a work item named `label`, the job carrying the item's cancel flag.
template <class Job, class Result>
std::expected<WorkItem<Result>, failure::Failure> start_job(korvel_base::Spawner& spawner, std::string_view label,
                                                            WakeHook wake, Job job, Result (*body)(Job)) {
    return start(spawner, label, std::move(wake), [job = std::move(job), body](reader::CancelFlag cancel) mutable {
        job.cancel = std::move(cancel);
        return body(std::move(job));
    });
}

// ---- The slots -----------------------------------------------------------------------------

struct SheetReadSlot {
    std::optional<std::uint64_t> revision;  // none: not used yet
    std::vector<std::pair<std::uint64_t, ReadSheet>> cache;  // most recently used first
    std::optional<std::pair<std::uint64_t, failure::Failure>> failure;
    std::optional<std::pair<std::uint64_t, WorkItem<SheetReadResult>>> running;
};

struct CutoutKey {
    std::uint64_t revision = 0;
    std::uint64_t sheet = 0;
    sheet::cutout::Geometry geometry;
    std::optional<std::uint64_t> overlay;  // the overlay's identity, when there is one
    bool operator==(const CutoutKey&) const = default;
};
struct CutoutSlot {
    CutoutKey key;
    std::variant<WorkItem<CutoutResult>, std::shared_ptr<const sheet::cutout::Cutout>, failure::Failure> state;
};

struct QuerySlot {
    element_search::ElementSearch request;
    std::uint64_t revision = 0;
    std::variant<WorkItem<QueryResult>, element_search::SearchResult, failure::Failure> state;
};

struct RankingKey {
    std::uint64_t revision = 0;
    std::uint64_t sheet = 0;
    std::uint64_t link = 0;
    sheet::DrawingRef drawing;
    bool operator==(const RankingKey&) const = default;
};
struct RankingRunning {};
struct RankingSlot {
    RankingKey key;
    std::variant<RankingRunning, std::shared_ptr<const model::drawing::ModelRanking>, std::string> state;
};
struct RankingItem {
    std::uint64_t revision = 0, sheet = 0, link = 0;
    WorkItem<RankingResult> item;
};

// Built once per collision source: the shown model's publication record, or the model itself.
struct WalkingSlot {
    std::weak_ptr<const void> source;
    struct Empty {};
    struct Failed {
        std::optional<failure::Failure> failure;  // none when the item could not start or ended abnormally
    };
    std::variant<Empty, WorkItem<CollisionResult>, std::shared_ptr<const model::walking::CollisionGeometry>, Failed>
        state = Empty{};
    bool empty() const { return std::holds_alternative<Empty>(state); }
};

struct Slots {
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    WorkSteps steps;
    SheetReadSlot sheet_read;
    std::optional<CutoutSlot> cutout;
    std::optional<QuerySlot> query;
    std::optional<WorkItem<InspectionOutcome>> pick;
    std::optional<WorkItem<ElementInfoResult>> element_info;
    std::optional<RankingSlot> ranking;
    std::optional<RankingItem> ranking_item;
    WalkingSlot walking;
};

// ---- The request functions and the pump ------------------------------------------------------

// The three parts of sheet `sheet`: at once for the sheet on view, from the four most recent
// reads, or from a "sheet-read" item; a failure is reported again until another document opens.
WorkOutcome<ReadSheet> sheet_read(Application& app, std::uint64_t sheet);
// A cut-out of a read sheet.
WorkOutcome<std::shared_ptr<const sheet::cutout::Cutout>> sheet_cutout(Application& app,
                                                                       const sheet::cutout::Request& request);
// An element search of the open document.
WorkOutcome<element_search::SearchResult> element_query(Application& app, const element_search::ElementSearch& request);

// The ranking of the models for the link's drawing (the handler of RankModels).
void model_ranking(Application& app, std::uint64_t sheet, std::uint64_t link);
// The collision world of the shown model for walking: starts its item when none serves the
// shown model; the world once it is built.
std::shared_ptr<const model::walking::CollisionGeometry> walking_world(Application& app);

// Once per frame (or headless turn), before the UI pass. True when new content was taken (or,
// for a host that takes activations, waits to be taken).
bool poll(Application& app);

// The work-item calls of the core's services, with the others handed to `others` when given.
class WorkServices final : public Services {
public:
    explicit WorkServices(std::shared_ptr<Services> others = nullptr) : others_(std::move(others)) {}
    std::expected<void, failure::Failure> start_element_info(Application& app, std::uint64_t model,
                                                             const sheet::Guid& guid) override;
    void abandon_element_info(Application& app) override;
    void cancel_pick(Application& app) override;
    bool pick_running(const Application& app) const override;
    void rank_models(Application& app, std::uint64_t sheet, std::uint64_t link) override;
    void walk_step(Application& app, const ExploreMovement& movement) override;

private:
    std::shared_ptr<Services> others_;
};

}  // namespace work

// The entry's first image: an admission of 25,165,824 bytes of the sheet category, the session
// lock (poisoned: internal), the image prepared by the content layer, then the admission reduced
// to the picture's size and retained with it.
std::expected<korvel_app::browser::schedule::InitialImage, failure::Failure> load_initial_image(
    const reader::DocumentSession& session, const korvel_content::preparation_budget::PreparationBudget& budget,
    std::uint64_t entry, const std::atomic<bool>& cancel);

}  // namespace korvel_app::application
