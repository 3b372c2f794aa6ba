// What agents read of the application: the state and diagnostics snapshots over the real core
// (and over a generated project opened through the real reader), the view record, the
// environment and render-option records, and the revision upkeep.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "control/control.hpp"
#include "control/environment.hpp"
#include "control/json.hpp"
#include "control/render_options.hpp"
#include "control/snapshot.hpp"
#include "control/view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/agent_facts.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_render/resource_memory.hpp"
#include "korvel_control/schema.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "schema_validator.hpp"
#include "scripted_reader.hpp"

namespace control {
namespace control_snapshot_test {
namespace {

using korvel_app::application::Application;
using korvel_base::json::Value;

// Only the scale matters to a snapshot, so it is the one thing a test can set; the requests are
// dropped.
class FakeUi final : public UiPort {
public:
    float scale = 1;
    float pixels_per_point() const override { return scale; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// Looks a key up without failing on a wrong shape. A missing key, or a value that is no object,
// gives a text value, so an `is_null` check fails for an absent member and a null member stays
// distinct from it. The result may refer into `object`, so that must outlive every use of it.
const Value& member(const Value& object, std::string_view key) {
    static const Value missing("(missing)");
    const Value* found = object.if_object() ? object.if_object()->find(key) : nullptr;
    return found ? *found : missing;
}

std::string text(const Value& v) { return korvel_base::json::to_text(v); }

struct Harness {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    ControlState control;
    Application app;
    FakeUi ui;
    HostRecord host{1280, 720};

    // The real project reader is the default. A test with a scripted reader passes it in and keeps
    // a plain pointer to it, which must not be used after this harness is gone.
    explicit Harness(std::unique_ptr<korvel_app::reader::Reader> reader = korvel_app::reader::project_reading())
        : control(session_state(korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second,
                                EndpointKind::StandardStreams, "7-1", clock)),
          app(Application::create(std::move(reader))) {}

    // Builds a whole value tree on each call. The other two run the upkeep, which stores its
    // result in `control` and counts revisions.
    Value state() { return snapshot::state(control, app, host, ui.scale); }
    void update() { snapshot::update(control, app, ui, host); }
    void between_frames() { snapshot::update_between_frames(control, app, ui, host); }
};

TEST(ControlRecords, EnvironmentAndRenderOptions) {
    korvel_app::application::LightingSummary summary;
    summary.background = 3;
    summary.shadow_quality = 4;  // ultra: 4 cascades, 8192 requested
    summary.quality_from_settings = true;
    summary.sun_azimuth = 90;
    summary.sun_altitude = 0;
    // The quality asks for 8192 but the limit passed in is 4096, so the smaller one is used and
    // the record says so.
    const Value sky = environment::record(summary, 4096);
    EXPECT_EQ(member(sky, "background"), Value("sky"));
    EXPECT_EQ(member(sky, "shadow_quality"), Value("ultra"));
    EXPECT_EQ(member(sky, "shadow_cascades"), Value(4));
    EXPECT_EQ(member(sky, "shadow_map_requested_size"), Value(8192));
    EXPECT_EQ(member(sky, "shadow_map_size"), Value(4096));
    EXPECT_EQ(member(sky, "shadow_map_limited"), Value(true));
    EXPECT_EQ(member(sky, "shadows"), Value(true));
    // Azimuth 90° points along −z in render axes, computed in single precision.
    const auto& direction = *member(sky, "sun_direction_render").if_array();
    // The cosine of 90° in single precision is a tiny nonzero number, so the expected values
    // repeat the float arithmetic; a literal zero for x would not compare equal.
    const float a = 90 * 0.017453292f;
    EXPECT_EQ(direction[0], Value(std::cos(0.0f) * std::cos(a)));
    EXPECT_EQ(direction[1], Value(0.0f));
    EXPECT_EQ(direction[2], Value(-std::sin(90 * 0.017453292f)));

    summary.background = 4;
    summary.shadow_quality = 0;
    summary.quality_from_settings = false;
    // A NaN azimuth spoils only what depends on it: x and z of the direction become null, while
    // the altitude and the y component stay 0.0.
    summary.sun_azimuth = std::numeric_limits<float>::quiet_NaN();
    // A limit of 0 still gives a size of 1, and it counts as limited even with shadows off.
    const Value gradient = environment::record(summary, 0);
    EXPECT_EQ(member(gradient, "background"), Value("gradient"));
    EXPECT_EQ(member(gradient, "shadow_map_size"), Value(1));
    EXPECT_EQ(member(gradient, "shadow_map_limited"), Value(true));
    EXPECT_EQ(member(gradient, "shadows"), Value(false));
    EXPECT_EQ(text(member(gradient, "sun_degrees")), "[null,0.0]");
    EXPECT_EQ(text(member(gradient, "sun_direction_render")), "[null,0.0,null]");

    Harness h;
    h.app.settings.model_optimizations.occlusion_culling = false;
    // With no renderer report the two reported members are null, but the requested options are
    // still written from the settings.
    EXPECT_EQ(text(render_options::report(h.app, Value())),
              R"({"effective":null,"occlusion_culling":null,"requested":{"frustum_culling":true,"instancing":true,)"
              R"("mipmaps":true,"occlusion_culling":false}})");
    // The report's `optimizations` appear under `effective` as they are, here a plain array, so
    // the report's own shape is passed through.
    auto report = korvel_base::json::parse(R"({"occlusion_culling":{"state":"on"},"optimizations":[1,2]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(text(render_options::report(h.app, *report)),
              R"({"effective":[1,2],"occlusion_culling":{"state":"on"},"requested":{"frustum_culling":true,)"
              R"("instancing":true,"mipmaps":true,"occlusion_culling":false}})");
    EXPECT_EQ(text(render_options::requested_object(0x01000001)),
              R"({"frustum_culling":false,"instancing":true,"mipmaps":true,"occlusion_culling":false})");
}

TEST(ControlRecords, ElementIdentityAndViewportSides) {
    std::array<std::uint8_t, 16> id{};
    // Multiplying by 17 gives bytes with two equal hex digits, such as 10 × 17 = 170 = aa, so a
    // swapped or lost byte shows at once in the grouped text.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(json::element_identity(id), "00112233-4455-6677-8899-aabbccddeeff");

    struct Case {
        float min, max, scale;
        std::uint32_t side;
    };
    // Size times scale is rounded and then held between 0 and 16384: 100.5 × 2 = 201, 99.5 rounds
    // up to 100, 0.49 down to 0, and 20000 is cut to 16384. Reversed edges and NaN give 0, and
    // infinity gives the maximum.
    const Case cases[] = {
        {0, 100.5f, 2, 201}, {0, 99.5f, 1, 100}, {0, 20000, 1, 16384}, {10, 5, 1, 0},
        {0, std::numeric_limits<float>::quiet_NaN(), 1, 0}, {0, std::numeric_limits<float>::infinity(), 1, 16384},
        {0, 0.49f, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(view::physical_side(c.min, c.max, c.scale), c.side) << c.max << " × " << c.scale;
}

TEST(ControlSnapshot, NoDocument) {
    Harness h;
    // Scale 2 turns the 100.5 by 50 area into 201 by 100 physical pixels, while the window size
    // comes from the host and is not scaled.
    h.host.view_area = {0, 0, 100.5f, 50};
    h.ui.scale = 2;
    const Value state = h.state();
    for (std::string_view key : {"session", "view", "model_source_mapping", "loading", "selected"})
        EXPECT_TRUE(member(state, key).is_null()) << key;
    EXPECT_TRUE(member(state, "status").is_string());
    EXPECT_EQ(text(member(state, "viewport_rect_physical")), "[0.0,0.0,201.0,100.0]");
    EXPECT_EQ(text(member(state, "window_physical")), "[1280,720]");
    EXPECT_EQ(text(member(member(state, "selection"), "hint")),
              R"("Read one with the element operation (get_element), using a model it names.")");
    const Value& sunlight = member(state, "sunlight");
    // The exact member counts here and below make an added or dropped member fail even where no
    // other line names it.
    EXPECT_EQ(sunlight.if_object()->size(), 14u);
    const Value& diagnostics = member(state, "diagnostics");
    EXPECT_EQ(diagnostics.if_object()->size(), 29u);
    EXPECT_EQ(text(member(diagnostics, "resource_memory_bytes")),
              R"({"cpu_accounted":0,"gpu_accounted":0,"gpu_pending_release":0})");
    for (std::string_view key : {"drawing_overlay", "model_meshes", "materials", "textures", "fallbacks",
                                 "environment_fallbacks", "camera_fallback"})
        EXPECT_TRUE(member(diagnostics, key).is_null()) << key;
    EXPECT_EQ(state.if_object()->size(), 20u);
}

TEST(ControlSnapshot, RevisionFollowsTheSnapshotWithoutDiagnostics) {
    Harness h;
    EXPECT_EQ(h.control.revision, 0u);
    h.update();
    EXPECT_EQ(h.control.revision, 1u);
    // Diagnostics alone (time, frame rate, memory) leave it.
    h.clock->advance(std::chrono::seconds(3));
    h.host.viewer_fps = 59.5;
    h.host.sheet_cache.cpu_accounted = 4096;
    h.update();
    EXPECT_EQ(h.control.revision, 1u);
    // The current snapshot carries the new diagnostics although the revision stood still, so a
    // reader of it still gets fresh figures.
    EXPECT_EQ(member(member(snapshot::tree(h.control.current_snapshot), "diagnostics"), "host_elapsed_ms"), Value(3000));
    h.app.unlit = true;
    h.update();
    EXPECT_EQ(h.control.revision, 2u);
    const Value last = snapshot::tree(h.control.last_snapshot);
    EXPECT_EQ(member(last, "lighting"), Value("unlit"));
    // The kept copy used for comparison has no diagnostics, which is what keeps running clocks out
    // of the revision.
    EXPECT_FALSE(last.if_object()->contains("diagnostics"));
    // 1 and 1.0 differ: a scale written as a real is a change even at the same number.
    h.ui.scale = 2;
    h.update();
    EXPECT_EQ(h.control.revision, 3u);
    h.update();
    EXPECT_EQ(h.control.revision, 3u);
}

TEST(ControlSnapshot, LoadingTextOfACatalogueEntry) {
    struct Case {
        std::uint64_t entry;
        std::string_view text;
    };
    // The entry's display title with its prefix, or its index past the catalogue's five entries.
    for (const Case& c : {Case{7, "entry 7"}, Case{2, "A / Sheet 2 (B)"}}) {
        auto scripted = std::make_unique<korvel_app::testing::ScriptedReader>();
        // Taken before the move below: the harness then owns the reader and this pointer only
        // borrows it.
        auto* reader = scripted.get();
        Harness h(std::move(scripted));
        reader->open_document(nullptr, "/projects/Tower.vuve",
                              korvel_app::reader::ContentChoice{korvel_app::reader::ContentKind::Sheet, c.entry});
        // Before the catalogue has arrived there is no title to show, so the file name stands in.
        EXPECT_EQ(member(h.state(), "loading"), Value("Tower.vuve"));
        std::vector<korvel_app::reader::CatalogEntry> five(5);
        // `emplace` returns the string it has just stored, so one text fills both the name and the
        // title.
        for (std::size_t i = 0; i < five.size(); ++i) five[i].title = five[i].name.emplace("Sheet " + std::to_string(i));
        // Prefix A, title Sheet 2 and suffix B join to the text expected for entry 2.
        five[2].prefix = "A";
        five[2].suffix = "B";
        // Delivers the catalogue only; the chosen entry is still loading, hence no view and a busy
        // reader.
        reader->finish_open(five);
        const Value state = h.state();
        EXPECT_EQ(member(state, "loading"), Value(c.text)) << c.entry;
        EXPECT_TRUE(member(state, "view").is_null());
        EXPECT_EQ(member(member(state, "diagnostics"), "reader_busy"), Value(true));
    }
}

// A generated two-sheet project opened through the real reader.
struct SnapshotProject : ::testing::Test {
    std::shared_ptr<korvel_testkit::MemorySource> source = std::make_shared<korvel_testkit::MemorySource>(
        korvel_testkit::raster_sheet::bxpk_project({{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
                                                    {.title = "Roof", .paper_width = 3, .paper_height = 1.2, .levels = {{100}}}}));
    Harness h;

    // Starts the open and returns with the load still pending. The job holds its own reference to
    // the source, and the tests bring its result in through the polling in `settle`.
    void open() {
        h.app.execute(korvel_app::application::commands::OpenDocument{
            korvel_app::reader::loading::make_open_job(
                [source = source](const std::atomic<bool>&)
                    -> std::expected<korvel_app::reader::Document, korvel_app::failure::Failure> {
                    auto document = korvel_app::reader::Document::open(source, 25'165'824);
                    if (!document) return std::unexpected(korvel_app::failure::Failure::from_content_error(document.error()));
                    return std::move(*document);
                }),
            "/projects/Tower.vuve"});
    }
    void settle() {
        // A bounded wait in real time, as the fake clock does not drive the load. Running out of
        // turns is silent, so a test has to check for the shown sheet afterwards.
        for (int turn = 0; turn < 5000 && h.app.reading().load_pending(); ++turn) {
            korvel_app::application::work::poll(h.app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(SnapshotProject, LoadingThenShownSheetView) {
    // The area starts at y = 30 and is 20000 points high. At scale 2 the rectangle is written as
    // left 0, top 60, width 201 and height 40000, without a limit, while the view's own viewport
    // stops at 16384.
    h.host.view_area = {0, 30, 100.5f, 20030};
    h.ui.scale = 2;
    open();
    const Value loading = h.state();
    EXPECT_TRUE(member(loading, "loading").is_string());
    EXPECT_TRUE(member(loading, "view").is_null());
    settle();
    ASSERT_TRUE(h.app.sheet_on_view());
    h.control.source_fingerprint = "abc";
    const Value shown = h.state();
    EXPECT_TRUE(member(shown, "loading").is_null());
    EXPECT_EQ(member(shown, "session"), Value(h.app.reading().document_revision));
    const Value& view = member(shown, "view");
    EXPECT_EQ(text(member(view, "viewport")), "[201,16384]");
    EXPECT_EQ(member(view, "fingerprint"), Value("abc"));
    EXPECT_EQ(member(view, "occurrence"), Value(h.app.reading().content_index));
    EXPECT_EQ(member(member(view, "value"), "kind"), Value("sheet"));
    EXPECT_EQ(text(member(shown, "viewport_rect_physical")), "[0.0,60.0,201.0,40000.0]");
    EXPECT_EQ(member(member(shown, "diagnostics"), "reader_busy"), Value(false));

    // The view validates against the schema's own definition of a view.
    const Value full = korvel_control::schema::document();
    // A small schema that points at the View definition alone. All definitions come along, because
    // one definition may refer to others and those references must resolve inside this document.
    korvel_base::json::Object only_view;
    only_view.insert_or_assign("$schema", member(full, "$schema"));
    only_view.insert_or_assign("$defs", member(full, "$defs"));
    only_view.insert_or_assign("$ref", "#/$defs/View");
    const Value document(std::move(only_view));
    const std::vector<std::string> instances{text(view)};
    // Two outcomes are kept apart: a validator that cannot run skips the rest of the test, the
    // home check included, and one that reports a failure fails it. One instance goes in, so its
    // verdict is at index 0.
    auto verdicts = korvel_control::testing::validate_with_python(document, instances);
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    EXPECT_TRUE(verdicts.valid[0]) << verdicts.reasons[0];

    // The home page over the open document has no restorable view.
    h.app.home_shown = true;
    EXPECT_TRUE(member(h.state(), "view").is_null());
}

// The upkeep keeps its snapshots as text, and between two frames writes again only the parts
// whose sources moved; every revision and every kept snapshot must be what building the value
// trees anew and comparing them gives, step after step. A step that changes the application runs
// the frame's upkeep; one that changes only what the host, the clocks or the control state feed
// runs the upkeep between frames. After every step a second upkeep between frames, with nothing
// changed, must keep it all.
TEST_F(SnapshotProject, RevisionsAndSnapshotsEqualAFullRebuild) {
    enum Road { Frame, Between };
    struct Step {
        std::string_view name;
        Road road;
        std::function<void(SnapshotProject&)> change;
    };
    // The steps run in order on one fixture and build on each other: the sheet can be shown only
    // after the opening step, and the home rows act on that open document. Moving or removing a
    // row changes what the later rows test.
    const Step steps[] = {
        {"first upkeep", Frame, [](SnapshotProject&) {}},
        {"nothing", Between, [](SnapshotProject&) {}},
        {"clock only", Between, [](SnapshotProject& t) { t.h.clock->advance(std::chrono::milliseconds(1500)); }},
        {"diagnostics only",
         Between,
         [](SnapshotProject& t) {
             // Changes that reach only the diagnostics leave the reference revision as it is, but
             // must still show in the current text.
             t.h.host.viewer_fps = 30.25;
             t.h.host.resource_memory.cpu_accounted = 99;
             t.h.host.sheet_cache.gpu_pending_release = 7;
             t.h.host.resident_native_images = {1, 2, 3};
             t.h.host.admitted_model_meshes = 4;
             t.h.host.backend = "Other backend";
         }},
        {"tile status", Between, [](SnapshotProject& t) { t.h.host.tile_status = "2 tiles waiting"; }},
        {"renderer report and engine",
         Between,
         [](SnapshotProject& t) {
             korvel_base::json::Object report;
             report.insert_or_assign("state", "ready");
             t.h.host.model_rendering = Value(std::move(report));
             t.h.host.pdf_engine = Value("stand-in");
         }},
        {"a report's zero written as -0.0", Between,
         [](SnapshotProject& t) { t.h.host.model_rendering = Value(korvel_base::json::Array{Value(-0.0)}); }},
        {"the same report with 0.0", Between,
         [](SnapshotProject& t) { t.h.host.model_rendering = Value(korvel_base::json::Array{Value(0.0)}); }},
        {"lighting", Frame, [](SnapshotProject& t) { t.h.app.unlit = true; }},
        {"scale", Between, [](SnapshotProject& t) { t.h.ui.scale = 1.5f; }},
        {"window and view area",
         Between,
         [](SnapshotProject& t) {
             t.h.host.width = 1000;
             t.h.host.view_area = {0, 30, 1000.25f, 690};
         }},
        {"a zero written as -0.0 is the same number", Between, [](SnapshotProject& t) { t.h.host.view_area[0] = -0.0f; }},
        {"render target and render scale",
         Between,
         [](SnapshotProject& t) {
             t.h.host.render_target = {1500, 990};
             t.h.host.adaptive_render_scale = 0.5f;
         }},
        {"shadow map limit", Between, [](SnapshotProject& t) { t.h.host.shadow_map_limit = 2048; }},
        {"flight",
         Between,
         [](SnapshotProject& t) {
             t.h.host.flight_state = 3;
             t.h.host.flight_speed_mps = 2.5f;
             t.h.host.flight_boosted = true;
             t.h.host.capture_issue = "capture.denied";
         }},
        {"model picture", Between,
         [](SnapshotProject& t) {
             t.h.host.texture_attached = true;
             t.h.host.attached_model = 3;
         }},
        {"viewer readiness and frames",
         Between,
         [](SnapshotProject& t) {
             t.h.host.viewer_ready = true;
             t.h.host.completion = HostRecord::Completion{4, 3, 4, true};
         }},
        {"sunlight", Frame, [](SnapshotProject& t) { t.h.app.sunlight.summer_time = !t.h.app.sunlight.summer_time; }},
        {"opening", Frame, [](SnapshotProject& t) { t.open(); }},
        {"opening, later", Between, [](SnapshotProject&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }},
        {"shown", Frame, [](SnapshotProject& t) { t.settle(); }},
        {"fingerprint", Between, [](SnapshotProject& t) { t.h.control.source_fingerprint = "b3"; }},
        {"home", Frame, [](SnapshotProject& t) { t.h.app.home_shown = true; }},
        {"back from home", Frame, [](SnapshotProject& t) { t.h.app.home_shown = false; }},
        {"a new retained operation", Frame, [](SnapshotProject& t) { t.h.control.last_snapshot = Value(nullptr); }},
        {"reset between frames", Between, [](SnapshotProject& t) { t.h.control.last_snapshot = Value(nullptr); }},
        {"nothing again", Frame, [](SnapshotProject&) {}},
    };
    // The reference starts null, so the first check counts revision 1, as the first upkeep must.
    Value reference_last;
    std::uint64_t reference_revision = 0;
    // A second, plain form of the revision rule: build everything, drop the diagnostics from a
    // copy, and count one up when the rest differs from the last kept tree or none is kept.
    // `whole` keeps its diagnostics, because the current snapshot is compared with them and the
    // last one without.
    const auto check = [&](std::string_view name) {
        Value whole = h.state();
        Value observed = whole;
        observed.if_object()->erase("diagnostics");
        if (reference_last.is_null() || !(reference_last == observed)) {
            reference_last = std::move(observed);
            ++reference_revision;
        }
        EXPECT_EQ(h.control.revision, reference_revision) << name;
        EXPECT_EQ(text(h.control.current_snapshot), text(whole)) << name;
        EXPECT_EQ(snapshot::tree(h.control.last_snapshot), reference_last) << name;
    };
    for (const Step& step : steps) {
        step.change(*this);
        // A reset step clears the kept snapshot, which forces a new revision even with equal
        // content. The reference has to be cleared too, before the upkeep fills the snapshot
        // again, or its count would fall one behind.
        if (h.control.last_snapshot.is_null()) reference_last = Value(nullptr);
        if (step.road == Frame) h.update();
        else h.between_frames();
        check(step.name);
        std::string written;
        // Diagnostics can be written straight to text or by way of a tree; a member changed in one
        // of the two alone would show here.
        snapshot::write_diagnostics(written, h.control, h.app, h.host);
        EXPECT_EQ(written, text(snapshot::diagnostics(h.control, h.app, h.host))) << step.name;
        // Nothing moved: the kept text itself is what the next reply carries.
        const auto* kept = h.control.current_snapshot.if_written();
        h.between_frames();
        check(std::string(step.name) + ", then nothing between frames");
        ASSERT_TRUE(kept && h.control.current_snapshot.if_written());
        EXPECT_EQ(kept->text, h.control.current_snapshot.if_written()->text) << step.name;
    }
    // Guards the rows after the opening: had the load not finished, they would have compared
    // snapshots without a sheet.
    EXPECT_TRUE(h.app.sheet_on_view() || h.app.home_shown);
}

// A shown model with a placed drawing: the drawing's prepared picture and the scene's
// environment notes are reported, in the tree and in the written text alike.
TEST(ControlSnapshot, PlacedDrawingAndEnvironmentNotesOfTheOpenModel) {
    auto scripted = std::make_unique<korvel_app::testing::ScriptedReader>();
    auto* reader = scripted.get();
    Harness h(std::move(scripted));
    // Edits the reader's state in place, so a model can be resident with no load having run.
    auto& state = reader->edit();
    state.content_kind = korvel_app::reader::ContentKind::Model;
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    scene->environment.notes = {"Missing published Background", "Ambiguous published Sun"};
    const korvel_content::reservation::ResourceLedger ledger{1'000'000, 1'000'000, false};
    // The picture takes over a lease of the same 160 bytes as its pixel data. Getting the lease
    // can fail, so it is checked before it is moved in.
    auto lease = korvel_render::resource_memory::staging_lease(ledger, 160);
    ASSERT_TRUE(lease);
    auto picture = std::make_shared<korvel_content::overlay_image::OverlayImage>(korvel_content::overlay_image::OverlayImage{
        std::vector<std::uint8_t>(160, 0), {12, 6, 16, 8, 2, 160}, 2, {}, std::move(*lease)});
    scene->overlay = korvel_app::model::drawing::DrawingOverlay{picture, 0, {}, {0, 1, 0, 0}, 0};
    model->scene = scene;
    state.resident_model = model;
    // The flags are set by hand, since no command has led the application from home to the model.
    h.app.home_shown = false;
    h.app.model_shown = true;
    h.host.render_target = {1280, 690};
    const Value snapshot = h.state();
    EXPECT_EQ(text(member(snapshot, "render_target_physical")), "[1280,690]");
    const Value& diagnostics = member(snapshot, "diagnostics");
    EXPECT_EQ(text(member(diagnostics, "environment_fallbacks")),
              R"(["Missing published Background","Ambiguous published Sun"])");
    const Value& overlay = member(diagnostics, "drawing_overlay");
    EXPECT_EQ(member(overlay, "texture_bytes"), Value(160));
    EXPECT_EQ(member(overlay, "mip_levels"), Value(2));
    // Of the picture's two sizes the 12 by 6 one is reported, not 16 by 8.
    EXPECT_EQ(text(member(overlay, "raster_size")), "[12,6]");
    std::string written;
    // The text writer must match the tree byte for byte, so a new member has to go into both.
    snapshot::write_state(written, h.control, h.app, h.host, h.ui.scale);
    EXPECT_EQ(written, text(snapshot));
    // A drawing whose picture is not prepared yet has none of its figures.
    scene->overlay->image.reset();
    // The overlay stays placed and only its picture is gone, so the record remains with null
    // figures and does not vanish as a whole.
    const Value unprepared = h.state();
    const Value& bare = member(member(unprepared, "diagnostics"), "drawing_overlay");
    for (std::string_view key : {"texture_bytes", "mip_levels", "raster_size"}) EXPECT_TRUE(member(bare, key).is_null()) << key;
}

TEST(ControlView, ModelCameraIsCopiedUnchanged) {
    auto scripted = std::make_unique<korvel_app::testing::ScriptedReader>();
    auto* reader = scripted.get();
    Harness h(std::move(scripted));
    auto& state = reader->edit();
    state.content_kind = korvel_app::reader::ContentKind::Model;
    state.document_revision = 4;
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    // Written as the view's `occurrence`, while the document revision 4 becomes its `session`.
    model->identity = 3;
    model->bounds = {{-1, -2, 0}, {1, 2, 3}};
    model->scale = 2.5f;
    state.resident_model = model;
    h.app.home_shown = false;
    h.app.model_shown = true;
    // The expected text below carries these values as they are: 0.1 held as a float is written
    // 0.10000000149011612, and the camera's `distance` appears under the key `zoom`.
    h.app.camera.yaw = 0.5f;
    h.app.camera.pitch = -0.25f;
    h.app.camera.target = {0.1f, 0, 1};
    h.app.camera.distance = 2;
    h.host.view_area = {0, 0, 640, 360};
    auto view = view::current(h.control, h.app, h.host, 1);
    ASSERT_TRUE(view);
    EXPECT_EQ(text(korvel_control::view::to_json(*view)),
              R"({"fingerprint":"","occurrence":3,"scale":1.0,"schema":1,"session":4,"value":{"angles":[0.5,-0.25],)"
              R"("kind":"model","target":[0.10000000149011612,0.0,1.0],"zoom":2.0},"viewport":[640,360]})");
    // Both fields are optional: while unset, they were absent from the text above. Mind the names:
    // the camera's `zoom` is written under the key `distance`.
    h.app.camera.zoom = 1.5f;
    h.app.camera.diagonal_fov = 1.0f;
    const Value with = korvel_control::view::to_json(*view::current(h.control, h.app, h.host, 1));
    EXPECT_EQ(member(member(with, "value"), "distance"), Value(1.5f));
    EXPECT_EQ(member(member(with, "value"), "diagonal_fov"), Value(1.0f));
    const Value snapshot = h.state();
    EXPECT_EQ(text(member(snapshot, "model_source_mapping")),
              R"({"centering":"source bounds midpoint; render (x,y,z)=(source x,source z,-source y) minus mapped midpoint",)"
              R"("render_y_up_radius_m":2.5,"source_z_up_bounds_m":{"max":[1.0,2.0,3.0],"min":[-1.0,-2.0,0.0]}})");
    // With a resident model these figures are 0 and an empty list, where a state without any
    // document gives null.
    EXPECT_EQ(member(member(snapshot, "diagnostics"), "model_meshes"), Value(0));
    EXPECT_EQ(text(member(member(snapshot, "diagnostics"), "environment_fallbacks")), "[]");
    // A placed drawing that does not cut: no fill, and its cut still read from the drawing list.
    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    korvel_app::model::drawing::PlaceableDrawing drawing;
    // Normal and offset become the four numbers of the reported cut, with -2.5 last.
    drawing.plane = {{0, 0, 1}, -2.5};
    scene->drawings = {drawing};
    scene->overlay = korvel_app::model::drawing::DrawingOverlay{};
    // Twelve numbers, three to a corner: the last three, 0, 1 and 0.5, come back as the fourth
    // point.
    scene->overlay->corners = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f};
    model->scene = scene;
    // Held as a copy, because the tree from `state` is gone at the end of this statement and a
    // reference into it would dangle.
    const Value overlay = member(member(h.state(), "diagnostics"), "drawing_overlay");
    EXPECT_EQ(member(overlay, "cut"), Value(false));
    EXPECT_TRUE(member(overlay, "cut_fill").is_null());
    EXPECT_EQ(text(member(overlay, "source_z_up_cut")), "[0.0,0.0,1.0,-2.5]");
    EXPECT_EQ(text(member(overlay, "corners_render_m")), "[[0.0,0.0,0.0],[1.0,0.0,0.0],[1.0,1.0,0.0],[0.0,1.0,0.5]]");
    // The same drawing with its mode set now has a fill, so the fill depends on the mode and not
    // on the drawing's plane.
    scene->overlay->mode = 1;
    EXPECT_EQ(text(member(member(member(h.state(), "diagnostics"), "drawing_overlay"), "cut_fill")),
              R"({"color_srgb_u8":[255,97,20],"rainbow":false,"renderer":"gpu"})");
    // Without a resident model the model view has no view.
    state.resident_model.reset();
    // The local pointer still holds the model; the reader's state decides, and the shown flag
    // alone does not make a view.
    EXPECT_FALSE(view::current(h.control, h.app, h.host, 1));
}

}  // namespace
}  // namespace control_snapshot_test
}  // namespace control
