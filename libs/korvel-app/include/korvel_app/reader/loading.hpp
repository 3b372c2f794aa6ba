#pragma once
// The reader's loading task: every opening of a document, reading of a sheet and loading of a
// model is one load request that runs as one task on a thread of its own ("korvel-reader"). The
// task reports progress into a shared record, watches a cancel flag and ends with exactly one
// outcome: what it loaded, or a failure.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/browser/schedule.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_app/application/progress.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/lib/fwd.hpp"

namespace korvel_app::reader {

// A sheet as the reader holds it once read: its resolved content (its levels) and the stored
// content the sheet steps read (the same levels, with the paper size or the note why it has none).
using ResolvedContent = korvel_content::lib::SheetDescription;
using EntryContent = korvel_content::lib::SheetDescription;

// What a document's entry is to the reader: 0 and 3 neither sheet nor model, 1 a sheet, 2 a model.
enum class EntryKind : std::uint8_t { Folder = 0, Sheet = 1, Model = 2, Other = 3 };
EntryKind entry_kind(const Document& document, std::uint64_t entry);

// One catalog row per document entry, in entry order: the title the browser shows, whether it
// is a sheet, whether it can be chosen as a model (model mark set, exclusion mark clear), and
// what the browser's rows show of it: the page position
// of a page of a multi-page document, a sheet's number and a model's renovation filter.
struct CatalogRow {
    std::optional<std::uint64_t> parent;
    std::optional<std::string> name;
    std::string title;
    bool group = false;
    bool sheet = false;
    bool model = false;
    bool excluded = false;
    bool failed = false;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> page;
    std::optional<std::string> identifier;
    std::optional<std::string> filter;
    bool operator==(const CatalogRow&) const = default;
};
std::vector<CatalogRow> build_rows(const Document& document);

// The scale a sheet of a VUVe project publishes for its drawings, from its layout's summary: a
// whole denominator is exact, a fractional one approximate, drawings at different scales mixed.
// None for any other source, for a sheet without a layout and for a layout that cannot be read
// (the sheet is then measured on paper or at a custom scale).
SheetScale published_scale(const Document& document, std::uint64_t entry);

// The presentation record of one catalog entry: its row and, when reading recorded a failure
// for the entry, that failure as the user sees it.
struct EntryRecord {
    CatalogRow row;
    std::optional<failure::Failure> failure;
};
std::vector<EntryRecord> entry_records(const Document& document);

// The 16-byte keys whose flag is off, in key order.
std::vector<sheet::Guid> unflagged_keys(const std::map<sheet::Guid, bool>& flags);

// The three sheet steps, each run while its caller holds the session lock.
struct SheetSteps {
    std::function<std::expected<ResolvedContent, failure::Failure>(const Document&, std::uint64_t, const std::atomic<bool>&)>
        resolve;
    std::function<std::expected<sheet::SheetLinks, failure::Failure>(const Document&, std::uint64_t, const EntryContent&,
                                                                     const std::atomic<bool>&)>
        links;
    std::function<std::expected<sheet::SheetTables, failure::Failure>(const Document&, std::uint64_t, const EntryContent&,
                                                                      const std::atomic<bool>&)>
        elements;
};

std::expected<ResolvedContent, failure::Failure> resolve_sheet_content(const Document& document, std::uint64_t entry,
                                                                      const std::atomic<bool>& cancel);
// The sheet's links; a failure other than a cancellation gives an empty list noting its message.
std::expected<sheet::SheetLinks, failure::Failure> read_sheet_links(const Document& document, std::uint64_t entry,
                                                                    const EntryContent& content,
                                                                    const std::atomic<bool>& cancel);
std::expected<sheet::SheetTables, failure::Failure> read_sheet_elements(const Document& document, std::uint64_t entry,
                                                                        const EntryContent& content,
                                                                        const std::atomic<bool>& cancel);
SheetSteps default_sheet_steps();

// The image record of a sheet's stored content: the size of its full-resolution raster and its
// paper size, or why drawings cannot be placed by it.
sheet::SheetImage sheet_image_of(const EntryContent& content);

namespace loading {

// A progress record. Kinds: no_load (all bits set), 0 a stage without numbers, 1 done of total.
struct Progress {
    std::uint32_t kind = 0;
    std::uint32_t total = 0;
    std::uint32_t done = 0;
    std::uint8_t stage = 0;
    bool operator==(const Progress&) const = default;
};
inline constexpr std::uint32_t no_load = 0xFFFF'FFFF;

namespace stage {
inline constexpr std::uint8_t opening = 0;
inline constexpr std::uint8_t scene = 3;
inline constexpr std::uint8_t sheet = 6;
}  // namespace stage

// Labels of a restart: what the opening reads. A sheet's reading is short and shows a thin bar.
namespace progress_label {
inline constexpr std::uint32_t other = 0;
inline constexpr std::uint32_t sheet = 1;
inline constexpr std::uint32_t project = 2;
}  // namespace progress_label

struct ProgressRecord {
    std::uint64_t generation = 0;
    std::uint32_t label = 0;
    Progress current{no_load, 0, 0, 0};
    // Every change of the record is published here too, for the opening-progress view, which
    // reads it without ever waiting for this record's lock.
    std::shared_ptr<application::progress::ProgressCell> published = application::progress::ProgressCell::create();
};
using ProgressState = std::shared_ptr<korvel_base::PoisonMutex<ProgressRecord>>;
ProgressState make_progress_state();

// What a task publishes through: the shared state and the generation it was made at.
struct ProgressHandle {
    ProgressState state;
    std::uint64_t generation = 0;
};
ProgressHandle current_handle(const ProgressState& state);

// A new generation, so that every earlier handle is stale, with the label and record (no_load
// without one). A poisoned lock is left as it is.
void restart_progress(const ProgressState& state, std::optional<std::pair<std::uint32_t, Progress>> start = std::nullopt);
// Publishes a record: kept only for the current generation and while a load is shown, and only
// when it moves on (a later stage, or more done within the stage, or numbers after none).
void progress(const ProgressHandle& handle, const Progress& record);
// The content layer's phase report as a record: stage phase + 1, done clamped to the total.
void report_stage_progress(const ProgressHandle& handle, std::uint8_t phase, std::uint64_t done, std::uint64_t total);

// Opens a document for an Open request; given the cancel flag.
using Opener = std::function<std::expected<Document, failure::Failure>(const std::atomic<bool>&)>;

// The job a command carries to the reader: the opener of the document it names.
class OpenerJob final : public OpenJobBody {
public:
    explicit OpenerJob(Opener opener) : opener(std::move(opener)) {}
    Opener opener;
};
inline OpenJob make_open_job(Opener opener) { return std::make_unique<OpenerJob>(std::move(opener)); }

// What is wanted first from an opened document.
enum class WantedKind : std::uint64_t { Model = 0, Sheet = 1, Automatic = 2 };

namespace request {
struct Open {
    Opener opener;
    std::string name;
    WantedKind wanted_kind = WantedKind::Automatic;
    std::uint64_t wanted_index = 0;
};
struct Sheet {
    std::uint64_t entry = 0;
    DocumentSession session;
};
struct FirstReadableSheet {
    DocumentSession session;
    std::vector<std::uint64_t> candidates;
};
// 0xFE: no drawing wanted.
struct Model {
    std::uint64_t entry = 0;
    DocumentSession session;
    std::uint8_t drawing_encodings = 0xFE;
    std::uint32_t texture_limit = 0;
    std::uint64_t drawing_sheet = 0;
    std::uint64_t drawing = 0;
};
struct ChooseModel {
    DocumentSession session;
    bool direct = false;
    std::uint64_t direct_index = 0;
    bool preferred = false;
    std::uint64_t preferred_index = 0;
    std::vector<std::uint64_t> candidates;
    std::uint64_t destination_sheet = 0;
    std::uint64_t destination_drawing = 0;
};
// Changes the drawing shown in the loaded model: mode 0 without a cut, 1 with a section cut at
// the drawing's plane, 2 no drawing. The view is handed back unchanged.
struct Overlay {
    DocumentSession session;
    std::shared_ptr<const model::scene::Scene> model;
    std::uint8_t drawing_encodings = 0xFF;
    std::uint32_t texture_limit = 0;
    std::uint64_t drawing = 0;
    std::uint8_t mode = 2;
    std::optional<model::drawing::DrawingView> view;
};
}  // namespace request
using LoadRequest = std::variant<request::Open, request::Sheet, request::FirstReadableSheet, request::Model,
                                 request::ChooseModel, request::Overlay>;

// What an Opened outcome installs as the reader's open project.
struct OpenProject {
    std::optional<std::uint64_t> current_sheet;
    std::shared_ptr<browser::schedule::ThumbnailSchedule> thumbnails;
    std::string name;
    std::vector<CatalogRow> rows;
    DocumentSession session;
    std::uint64_t session_id = 0;
    EntryContent shown_content;
    std::shared_ptr<const sheet::SheetLinks> shown_links;
    std::shared_ptr<const sheet::SheetTables> shown_elements;
    bool has_models = false;
    bool vuve = false;
};

namespace outcome {
struct Failed {
    failure::Failure failure;
};
struct ModelReady {
    std::optional<OpenProject> project;
    std::optional<model::drawing::DrawingView> view;
    std::shared_ptr<const model::scene::Scene> model;
};
// What to show first: 0 a model, 1 a sheet, 2 nothing.
struct Opened {
    OpenProject project;
    std::uint64_t initial_kind = 2;
    std::uint64_t initial_index = 0;
};
struct ModelChosen {
    std::uint64_t destination_sheet = 0;
    std::uint64_t destination_drawing = 0;
    std::uint64_t model = 0;
};
struct SheetReady {
    ResolvedContent resolved;
    EntryContent content;
    std::shared_ptr<const sheet::SheetLinks> links;
    std::shared_ptr<const sheet::SheetTables> elements;
    std::uint64_t entry = 0;
    std::uint64_t position = 0;  // how many candidates a FirstReadableSheet passed
    SheetScale scale;            // the scale the sheet publishes for its drawings
    // The sheet's first image, shown under its tiles while they arrive; none when the job asked
    // for none or it could not be made.
    std::shared_ptr<const OverviewPicture> overview;
};
}  // namespace outcome
using LoadOutcome = std::variant<outcome::Failed, outcome::ModelReady, outcome::Opened, outcome::ModelChosen,
                                 outcome::SheetReady>;

// The shared slot of the last task's run time.
using TimingSlot = std::shared_ptr<korvel_base::PoisonMutex<std::optional<std::chrono::nanoseconds>>>;

// Everything the loading thread owns.
struct LoadJob {
    LoadRequest request;
    CancelFlag cancel;
    SheetSteps sheet_steps;
    ProgressHandle progress;
    TimingSlot timing;
    std::shared_ptr<const std::function<void()>> notify;
    std::uint16_t model_option = 0;
    std::uint8_t drawing_encodings = 0xFF;
    ModelSteps model_steps = default_model_steps();
    // Whether a sheet read also makes the sheet's first image (a host that draws it asks).
    bool sheet_overviews = false;
};

// The body of "korvel-reader".
LoadOutcome loading_worker(LoadJob job);
// The task itself: never fails otherwise than through a Failed outcome.
LoadOutcome run_loading_task(LoadJob job);
// The sheet's first image (its thumbnail, else the first tile of its coarsest level) as an
// overview picture, under the caller's session lock; none when it cannot be made, which only
// costs the placeholder. A cancellation is the failure `cancelled`.
std::expected<std::shared_ptr<const OverviewPicture>, failure::Failure> sheet_overview(const Document& document,
                                                                                      std::uint64_t entry,
                                                                                      const std::atomic<bool>& cancel);

// Reads one sheet entry under the caller's session lock; SheetReady or Failed.
LoadOutcome load_sheet(const Document& document, std::uint64_t entry, const std::atomic<bool>& cancel,
                       const SheetSteps& steps, const ProgressHandle& progress, std::uint64_t position);

// Session ids: process-wide, from 1.
std::uint64_t next_session_id();

// The model requests: a model, with a drawing laid into a copy of it when one is wanted; the
// model that should show a drawing; another drawing (or none) in the loaded model.
LoadOutcome model_task(const request::Model& request, const LoadJob& job);
LoadOutcome choose_model_task(const request::ChooseModel& request, const LoadJob& job);
LoadOutcome overlay_task(const request::Overlay& request, const LoadJob& job);

}  // namespace loading
}  // namespace korvel_app::reader
