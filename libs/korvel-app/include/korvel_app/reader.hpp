#pragma once
// The reading state as the application core sees it: what the open document is, what is on
// view, what is loading, and the operations through which the core asks for reading to happen.
// The reader does the reading (on its own workers) and keeps these members current; the core
// never reads files itself. It changes the reading state only through the operations below and
// the status line and notice slot, which the two share.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/application/progress.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/settings/values.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_l10n/titles.hpp"

namespace korvel_app::reader {

// Which content is on view; `None` also means that no document is open.
enum class ContentKind : std::uint8_t { Model = 0, Sheet = 1, None = 2 };

// One entry of the open document's catalog, as the browser and navigation need it.
struct CatalogEntry {
    std::optional<std::uint64_t> parent;
    bool failed = false;
    bool group = false;
    bool sheet = false;  // readable as a sheet
    bool model = false;  // readable as a model
    std::string title;   // the display title of status texts
    // What titles are made of: the page position of a page of a multi-page document, the
    // entry's name (its title text and the label of the short form), a suffix and a prefix.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> page;
    std::optional<std::string> name;
    std::optional<std::string> label;
    std::optional<std::string> suffix;
    std::optional<std::string> prefix;
    // The sheet's number as its layout gives it.
    std::optional<std::string> identifier;
    // The entry could not be read, with the failure the catalog recorded for it.
    bool unreadable = false;
    std::optional<failure::Failure> failure;

    localization::TitleFields title_fields() const {
        return {page, name, label, suffix, prefix};
    }
    bool operator==(const CatalogEntry&) const = default;
};

// A catalog entry's preview picture: 8-bit RGB rows from the top, the number that tells one
// picture from another (a new picture of the same entry has a new one) and the lease its memory
// is accounted under for as long as anyone holds the picture.
struct PreviewImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint64_t serial = 0;
    std::optional<korvel_content::reservation::Lease> lease;
    std::uint64_t bytes() const { return rgb.size(); }
};

// A number for a new preview picture, never given out before in this process.
std::uint64_t next_preview_serial();

namespace preview {
struct Failed {
    failure::Failure failure;
};
struct Pending {};
struct Ready {
    std::shared_ptr<const PreviewImage> image;
};
}  // namespace preview
using PreviewState = std::variant<preview::Failed, preview::Pending, preview::Ready>;

// The scale a sheet publishes for its drawings: none, one whole denominator, one that is not
// whole, or drawings at different scales.
namespace sheet_scale {
struct None {
    bool operator==(const None&) const = default;
};
struct Exact {
    std::uint32_t denominator = 1;
    bool operator==(const Exact&) const = default;
};
struct Approximate {
    double denominator = 1;
    bool operator==(const Approximate&) const = default;
};
struct Mixed {
    bool operator==(const Mixed&) const = default;
};
}  // namespace sheet_scale
using SheetScale = std::variant<sheet_scale::None, sheet_scale::Exact, sheet_scale::Approximate, sheet_scale::Mixed>;

// What the reader knows of a sheet entry's page, and of a model entry its filter.
struct SheetMetadata {
    std::optional<std::array<double, 2>> page_size;
    SheetScale scale;
    std::optional<std::string> identifier;
    std::optional<std::string> revision;
    std::optional<std::string> filter;
    bool operator==(const SheetMetadata&) const = default;
};

struct EntryDetails {
    PreviewState preview = preview::Pending{};
    std::optional<SheetMetadata> metadata;
};

// The drawing that a resident model shows placed in it.
struct PlacedDrawing {
    std::uint64_t index = 0;
    std::uint8_t kind = 2;  // 2: no drawing
    bool operator==(const PlacedDrawing&) const = default;
};

// The lighting that a model's publication gives.
struct PublishedLighting {
    std::optional<std::uint64_t> environment_image;
    std::uint64_t environment_images = 0;
    std::vector<std::string> environment_names;  // one per environment image, as the model names it
    std::uint8_t background = 255;                      // 255: none given
    std::optional<std::array<float, 2>> sun;            // azimuth, altitude in degrees
};

// A 16-byte element key with its one-byte kind, as the renderer highlights it.
struct ElementKey {
    sheet::Guid guid{};
    std::uint8_t kind = 0;
    bool operator==(const ElementKey&) const = default;
    auto operator<=>(const ElementKey&) const = default;
};

// A local calendar date and time of day at a model's site, as a publication or a user gives it
// (not checked: the sunlight checks it).
struct LocalDateTime {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const LocalDateTime&) const = default;
};

// One visibility list a publication or a view brings beside its hidden tags: one entry per
// element group of the model, non-zero where the group is hidden. Groups past its end keep
// their visibility.
using VisibilityOverride = std::shared_ptr<const std::vector<std::uint8_t>>;
using VisibilityOverrides = std::array<std::optional<VisibilityOverride>, 2>;

// A viewpoint a model publishes.
struct PublishedView {
    std::string name;
    // 0 keeps the current cut, 1 shows no cut, 2 cuts with `cut_plane` (model axes).
    std::uint8_t section_mode = 0;
    model::Plane cut_plane;
    // 0 keeps the background, 1 shows no environment image, 2 shows image `environment_image`.
    std::uint8_t environment_mode = 0;
    std::uint64_t environment_image = 0;
    std::optional<camera::PublishedPose> camera;
    std::vector<std::uint64_t> hidden_tags;
    VisibilityOverrides overrides;
    std::optional<LocalDateTime> local_time;
};

// What a publication says of the model's site and time: its sun data (location, north, UTC
// offset), the local date and time it was published for, whether that time has summer time in
// force and whether the site's sun at that time is the model's lighting.
struct PublishedSite {
    settings::SunData sun;
    std::optional<LocalDateTime> local_time;
    bool summer_time = false;
    bool sun_at_local_time = false;
};

// Beside the model's tag names (`ResidentModel::tags`, in table order): the index of the tag
// that holds untagged elements when there is one, the tags hidden when the model is first
// shown, and the tags of each element group (a group is hidden when one of its tags is).
struct TagTable {
    std::optional<std::uint64_t> untagged;
    std::vector<std::uint64_t> hidden_at_start;
    std::vector<std::vector<std::uint64_t>> group_tags;
};

// The loaded 3D model, shared and immutable. Its identity is its catalog index; `publication`
// stands for the record that carries its publication data (absent when it has none) and is
// what per-model choices keep a weak reference to.
struct ResidentModel {
    std::uint64_t identity = 0;
    std::shared_ptr<const void> publication;
    PlacedDrawing drawing;
    std::optional<camera::OrbitView> published_camera;
    bool navigation_data = false;
    bool geometry = false;
    PublishedLighting lighting;
    bool room_volumes_shown_by_default = false;
    std::set<ElementKey> room_volumes;  // empty: the model has none
    std::vector<ElementKey> elements;
    std::vector<std::string> tags;
    // The renderer scene the model was loaded as (absent for models made without one).
    std::shared_ptr<const model::scene::Scene> scene;
    // The names of the views its publication offers, in their order.
    std::vector<std::string> view_names;
    // What the launch report states of it: its materials and textures, and the load's warnings.
    std::uint64_t material_count = 0;
    std::uint64_t texture_count = 0;
    std::vector<std::string> diagnostics;

    // ---- What the sun, the tags and the published views read ----
    PublishedSite site;
    std::vector<PublishedView> views;  // in publication order, named as in `view_names`
    TagTable tag_table;
    // The element group of each element position (a position past the end is in group 0).
    std::vector<std::uint64_t> element_groups;
    VisibilityOverrides default_overrides;
    // The source bounds and scale that published cameras and cut planes are placed in.
    model::Bounds bounds;
    float scale = 1;
    // The section cut shown: normal x, y, z and distance in the viewer's axes (y up).
    std::optional<model::RendererPlane> cut;
};

// The content to show first when a document opens.
struct ContentChoice {
    ContentKind kind = ContentKind::Sheet;  // Model or Sheet
    std::uint64_t index = 0;
    bool operator==(const ContentChoice&) const = default;
};

// The job that opens a document, carried from the command that asked for it to the reader,
// which runs it. The core only moves it.
class OpenJobBody {
public:
    virtual ~OpenJobBody() = default;
};
using OpenJob = std::unique_ptr<OpenJobBody>;

// What the reading state is opening.
namespace opening {
struct Entry {
    std::uint64_t index = 0;
};
struct Drawing {};
struct PreviousSheet {};
}  // namespace opening
struct Opening {
    std::variant<opening::Entry, opening::Drawing, opening::PreviousSheet> target;
    bool places_drawing = false;  // the opening places a drawing into the model
};

// How a finished model load wants the camera set.
enum class ViewChoiceKind : std::uint8_t {
    Camera = 0,          // the load's camera, without a distance
    CameraDistance = 1,  // the load's camera, with a distance
    None = 2,
    KeepView = 4,        // a drawing placement that keeps the current view
    OpeningView = 5,     // the return to the opening view
};
struct ViewChoice {
    ViewChoiceKind kind = ViewChoiceKind::None;
    std::optional<camera::OrbitView> camera;
};

// The members of the reading state that the core reads. The reader keeps them current; the
// core writes only `status` and `notice` (the status line and the notice slot).
struct ReadingState {
    std::vector<CatalogEntry> catalog;
    std::optional<std::uint64_t> browser_selection;
    std::set<std::uint64_t> expanded;

    ContentKind content_kind = ContentKind::None;
    std::uint64_t content_index = 0;
    std::uint64_t document_revision = 0;
    std::uint64_t load_generation = 0;

    // The sheet on view (the last one read while a model is shown).
    std::shared_ptr<const void> sheet_content;
    std::shared_ptr<const sheet::SheetImage> sheet_image;
    std::shared_ptr<const sheet::SheetLinks> sheet_links;
    std::shared_ptr<const sheet::SheetTables> sheet_tables;

    std::map<std::uint64_t, EntryDetails> entry_details;

    application::StatusLine status{application::prefix::None{}, application::status::NoProject{}};
    std::optional<application::Notice> notice;
    std::optional<failure::Failure> last_failure;

    std::shared_ptr<const ResidentModel> resident_model;
    std::optional<Opening> opening;

    // Busy markers.
    bool queued_request = false;
    bool running_job = false;
    std::optional<std::uint8_t> model_load_phase;  // phases 0 to 2 read a model
    bool model_closed = false;
    // The drawing the last placement request asked for (none after a removal), and the drawing
    // whose placement failed with its failure, until the next placement request.
    std::optional<std::uint64_t> pending_drawing;
    struct PlacementFailure {
        std::uint64_t drawing = 0;
        failure::Failure failure;
    };
    std::optional<PlacementFailure> placement_failure;
    // The model being loaded and the camera choice its load carries, while one loads.
    std::shared_ptr<const ResidentModel> loading_model;
    ViewChoice load_view;

    bool document_open() const { return content_kind != ContentKind::None; }
    bool model_loading() const { return model_load_phase && *model_load_phase <= 2; }
    bool load_pending() const { return queued_request || running_job || model_load_phase || model_closed; }
};

// What is being loaded, for the status line and agents: a catalog entry, a model, a sheet, a
// drawing, or a named item (the file being opened).
namespace target {
struct Entry {
    std::uint64_t index = 0;
};
struct Model {};
struct Sheet {};
struct Drawing {};
struct Text {
    std::string text;
};
}  // namespace target
using LoadTarget = std::variant<target::Entry, target::Model, target::Sheet, target::Drawing, target::Text>;

// What a finished load waits for the core to take: an opened document or a read sheet (taken
// with SheetLoaded), a model (taken with ModelLoaded), or nothing.
enum class Parked : std::uint8_t { Nothing = 0, Content = 1, Model = 2 };

// A small RGB picture of a sheet (3 bytes a pixel, rows from the top) that sheet content may be
// prepared with, and the part of the sheet it shows from its top-left corner, as fractions of the
// sheet's width and height (1 and 1: the whole sheet).
struct OverviewPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<float, 2> coverage{1, 1};
};

// The reading and navigation session of the open document. Every operation runs on the frame
// loop's thread and returns at once; reading happens on the reader's own workers, and finished
// loads come back to the core as the commands ModelLoaded and SheetLoaded.
class Reader {
public:
    virtual ~Reader() = default;

    const ReadingState& state() const { return state_; }
    // What is being loaded while a load runs; nothing otherwise.
    virtual std::optional<LoadTarget> loading_target() const { return std::nullopt; }
    // The open project's name; nothing without a project.
    virtual std::optional<std::string> project_name() const { return std::nullopt; }
    // The cell into which the reader publishes the progress of the opening under way, and the
    // number of that opening (a new one whenever the progress restarts); none for a reader that
    // publishes no progress.
    struct OpeningProgressFeed {
        std::shared_ptr<application::progress::ProgressCell> cell;
        std::uint64_t generation = 0;
    };
    virtual std::optional<OpeningProgressFeed> opening_progress() const { return std::nullopt; }
    // How long the current reader request has run, and the time the reader reported for decoding
    // and preparing its source together; none while no request runs, and none until reported.
    // A reader that keeps no request clock reports neither.
    virtual std::optional<korvel_base::Duration> request_elapsed() const { return std::nullopt; }
    virtual std::optional<korvel_base::Duration> combined_decode_prepare() const { return std::nullopt; }
    // The status line and notice slot are shared with the core.
    application::StatusLine& status() { return state_.status; }
    std::optional<application::Notice>& notice() { return state_.notice; }

    // Starts reading the document with the job; the status shows the opening.
    virtual void open_document(OpenJob job, std::string path, std::optional<ContentChoice> first) = 0;
    // Closes the open document and releases its content (sheet content, tables, pending
    // results) before another document is opened or the project is closed; afterwards no
    // document is open and the status is empty.
    virtual void release_content() = 0;
    // Releases the resident model.
    virtual void release_model() = 0;
    // Raises the running load's cancel flag, increases the load generation, drops what is
    // pending and sets the canceled status. A model load cancelled before any model is
    // resident marks the model as closed.
    virtual void cancel_loading() = 0;
    // When the content is a sheet: selects it, cancels pending loads, opens it again as the
    // previous sheet and answers true; otherwise changes nothing and answers false.
    virtual bool home_retained_sheet() = 0;
    // Opens the nearest readable sheet after (0) or before (1) the one on view, or reports
    // sheet.none_readable; nothing without a document or while a sheet load is pending.
    virtual void navigate(std::uint8_t direction) = 0;
    // Takes the result of a finished model or sheet load (a failure when the core refuses it)
    // and tells whether the result was taken.
    virtual bool open_helper(std::optional<failure::Failure> verdict) = 0;
    // Shows a sheet link's drawing in a 3D model; model.unavailable when the given model is
    // not among those able to show it.
    virtual void open_link_in_model(const sheet::LinkTarget& target, bool model_given, std::uint64_t model,
                                    bool lighting_for_model, std::optional<std::uint64_t> model_identity) = 0;
    // Places a drawing in the shown model (request kind 4) or restores the opening view and
    // clears the drawing and cut (request kind 5).
    virtual void place_drawing(std::uint64_t drawing, std::uint8_t placement, std::uint8_t request_kind) = 0;
    // Content browser: selection, activation and groups.
    virtual void select_entry(std::uint64_t entry) = 0;
    virtual void move_selection(std::uint8_t direction) = 0;
    // Opens the selected model or sheet (a load starts and the load generation increases),
    // toggles a group, or reports entry.unavailable.
    virtual void activate_selected() = 0;
    virtual void select_first_in_group() = 0;
    virtual void set_expanded(std::uint64_t entry, bool expanded) = 0;
    // Shows a failure (status kind 8) and keeps it as the last failure.
    virtual void report_failure(failure::Failure failure) = 0;
    // Shows a notice (status kind 9) and puts it into the notice slot.
    virtual void report_notice(application::Notice notice) = 0;
    // Preview scheduling of the content browser: hands over the entries wanted now, takes a
    // finished preview (answering whether one was taken) and, when `start_next`, starts the
    // next preview under `budget` (the reader's own when none is given).
    virtual bool schedule_thumbnails(const std::vector<std::uint64_t>& wanted, bool start_next,
                                     const korvel_content::preparation_budget::PreparationBudget* budget) = 0;
    // Whether preview work is still under way: a preview being made, or one waiting to be made.
    virtual bool thumbnails_in_flight() const = 0;
    // Run once per frame by the core's work pump: collects finished loading work, starts the
    // next pending request, and tells what finished load waits to be taken.
    virtual Parked pump() = 0;
    // The overview picture the parked sheet content was prepared with, if any.
    virtual std::shared_ptr<const OverviewPicture> parked_overview() const { return nullptr; }
    // The open document's session, which the core's work items read through; none while no
    // document is open.
    virtual DocumentSession session() const { return nullptr; }
    // Shows the resident model with another section cut: a new model value that shares all of
    // the shown one's data replaces it. A model without a publication record of its own keeps
    // the shown value as its record, so that choices made per model (tags, views, the sun)
    // still belong to it. Nothing without a resident model.
    virtual void set_model_cut(std::optional<model::RendererPlane> cut);

protected:
    ReadingState state_;
};

}  // namespace korvel_app::reader
