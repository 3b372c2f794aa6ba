// The host's model report step, the model view's render scale, the sheet's settling and
// activation, and the viewer readiness agents wait for, over the real core and the scripted
// reader with scripted reports, tiles and home workers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "host/services.hpp"
#include "korvel_app/application/work.hpp"
#include "host/state/viewer_ready.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/json_write.hpp"
#include "shell_frames.hpp"

namespace model_report_test {
namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace services = host::services;
namespace bridge = korvel_render::model::bridge;
using korvel_app::camera::OrbitView;
using korvel_app::failure::UserFailure;

// A host whose record takes activations, with a model of the catalog parked for the renderer.
struct ModelHost : ShellFrames {
    // The renderer's side of the conversation: tests put pipeline failures in here and the report
    // step takes them out. The host keeps a handle onto the same cells, not a snapshot.
    korvel_render::completion::GpuCompletion clock;

    // With this flag set the work pump leaves finished content parked, and the host's own steps
    // put it on view.
    ModelHost() { app().host_takes_activations = true; }

    // The catalog's model 0 opens and its reading finishes: it waits for the renderer.
    void park_model() {
        std::vector<korvel_app::reader::CatalogEntry> catalog{korvel_app::testing::model_entry("Tower")};
        app().execute(cmd::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        reader->finish_open(catalog);
        reader->finish_model();
        // The reading is over but the model still counts as loading. It becomes the shown model
        // only when a presentation of the same generation is reported.
        reader->edit().loading_model = std::make_shared<korvel_app::reader::ResidentModel>();
    }
    std::uint64_t generation() { return app().reading().load_generation; }
    // The pending outcome is one of three: nothing, a failure with its text and generation, or a
    // presentation with its generation. The other fields have defaults, so tests about outcomes
    // need not name them.
    void report(bridge::HandOver pending, services::ReportFields fields = {}) {
        services::apply_model_report(*host.app, std::move(fields), std::move(pending), {}, clock);
    }
    std::optional<korvel_app::failure::Failure> failure() { return app().reading().last_failure; }
};

TEST(ModelReport, OutcomesOfTheOpeningModel) {
    struct Case {
        const char* name;
        std::optional<std::string> pipeline_text;
        int pending;  // 0 none, 1 failure, 2 presentation
        int generation_offset;
        bool shown;
        std::optional<std::string> detail;  // of viewer.failed
    };
    const Case cases[] = {
        {"a presentation of the opening shows the model", std::nullopt, 2, 0, true, std::nullopt},
        {"a renderer failure fails it with the text", std::nullopt, 1, 0, false, "Upload failed"},
        {"a pipeline failure wins and the outcome is dropped", "Shader pipeline failed", 2, 0, false, "Shader pipeline failed"},
        {"another generation's presentation is dropped", std::nullopt, 2, 1, false, std::nullopt},
        {"another generation's failure is dropped", std::nullopt, 1, 1, false, std::nullopt},
        {"nothing pending leaves it opening", std::nullopt, 0, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHost f;
        f.park_model();
        // The failure text must be in the clock's cell before the report, because the report step
        // looks there and prefers it to the pending outcome.
        if (c.pipeline_text) f.clock.set_pipelines(false, *c.pipeline_text);
        // An offset of 1 names a generation that is not the one being opened, so the outcome must
        // be ignored whether it is good or bad.
        const std::uint64_t g = f.generation() + static_cast<std::uint64_t>(c.generation_offset);
        bridge::HandOver pending;
        if (c.pending == 1) pending = bridge::ReportedFailure{"Upload failed", g};
        if (c.pending == 2) pending = bridge::ReportedPresentation{g};
        f.report(pending);
        EXPECT_EQ(f.app().model_shown, c.shown);
        // Three ends are possible: failed with a text, shown, or still opening. Only the failure
        // ends the loading without a model on view.
        if (c.detail) {
            ASSERT_TRUE(f.failure());
            EXPECT_EQ(f.failure()->code, UserFailure::ViewerFailed);
            EXPECT_EQ(f.failure()->detail, c.detail);
            EXPECT_FALSE(f.app().reading().model_loading());
        } else if (!c.shown) {
            EXPECT_FALSE(f.failure());
            EXPECT_TRUE(f.app().reading().model_loading()) << "still waiting for the renderer";
        }
        if (c.pipeline_text) EXPECT_FALSE(f.clock.pipeline_failure()) << "the text was taken";
        // The settling values used throughout these tests: 0 waits for a sheet, 1 waits for a
        // model, and 2 means there is nothing left to wait for.
        EXPECT_EQ(f.host.app->settling, c.shown ? 1 : 2);
    }
}

// The text is taken only when there is an opening to fail with it. Here none exists, so it stays
// in the cell and no failure is recorded for the reader.
TEST(ModelReport, APipelineFailureWithNothingOpeningStaysInItsCell) {
    ModelHost f;
    f.clock.set_pipelines(false, "Shader pipeline failed");
    f.report(std::monostate{});
    EXPECT_EQ(f.clock.pipeline_failure(), "Shader pipeline failed");
    EXPECT_FALSE(f.failure());
}

TEST(ModelReport, FieldsAreCopiedWholeWithFreshClockHandles) {
    using korvel_base::json::Value;
    korvel_base::json::Object object;
    object.insert_or_assign("state", "ready");
    // One status of each JSON shape: null, string, array, object and number. They are compared as
    // text below, so nested content counts as well.
    for (const Value& status : {Value(), Value(std::string("paused")), Value(korvel_base::json::Array{Value(1u), Value(2u)}),
                                Value(std::move(object)), Value(7u)}) {
        ModelHost f;
        auto scene = std::make_shared<int>(3);
        f.report(std::monostate{}, services::ReportFields{status, 5, 42, scene});
        const auto& kept = f.host.app->model_view;
        EXPECT_EQ(korvel_base::json::to_text(kept.report.status), korvel_base::json::to_text(status));
        EXPECT_EQ(kept.report.flags, 5);
        EXPECT_EQ(kept.report.value, 42u);
        // Compares the pointers, so the host must keep the very object it was handed and not an
        // equal one.
        EXPECT_EQ(kept.report.object, scene);
        ASSERT_TRUE(kept.clock);
        EXPECT_TRUE(kept.clock->same_cells(f.clock));
    }
    // The report's own members map onto the fields.
    bridge::ModelReport report;
    report.drawing_ready = true;
    report.whole_model_presented = false;
    report.upload_counter = 9;
    const auto fields = services::report_fields(report);
    // whole_model_presented is false and adds no flag. resident_allowed is not set in this test,
    // so it comes from the report's own default.
    EXPECT_EQ(fields.flags, services::report_flags::drawing_ready | services::report_flags::resident_allowed);
    EXPECT_EQ(fields.value, 9u);
}

// Three things are needed together: no waiting pick, a report of the current generation, and a
// ready state of 1. The first three calls each break one of them and must leave 1 in place, and
// the last call meets them all.
TEST(ModelReport, TheModelSettlesOnceTheCurrentGenerationIsPresentedAndNoPickWaits) {
    ModelHost f;
    f.park_model();
    const std::uint64_t g = f.generation();
    f.report(bridge::ReportedPresentation{g});
    ASSERT_EQ(f.host.app->settling, 1);
    EXPECT_EQ(services::report_state(f.host.app->model_view, f.app()).state, 1);
    f.app().inspection.pick.emplace();
    services::settle_activation(f.host, f.ctx(), 1, g);
    EXPECT_EQ(f.host.app->settling, 1) << "an inspection request waits";
    // The pick is cleared before the next calls, so that the generation and then the state are the
    // only reason left to wait.
    f.app().inspection.pick.reset();
    services::settle_activation(f.host, f.ctx(), 1, g + 1);
    EXPECT_EQ(f.host.app->settling, 1) << "another generation's report";
    services::settle_activation(f.host, f.ctx(), 0, g);
    EXPECT_EQ(f.host.app->settling, 1) << "not reported ready";
    services::settle_activation(f.host, f.ctx(), 1, g);
    EXPECT_EQ(f.host.app->settling, 2);
}

// No tolerance is applied: a yaw moved by one representable step counts as motion. An optional
// zoom or field of view present on one side only is a difference too.
TEST(RenderScale, CameraMotionComparesEveryMemberExactly) {
    const OrbitView base = korvel_app::camera::default_view();
    // Works on a copy, so base stays the same for the cases that follow.
    auto with = [&](auto change) {
        OrbitView v = base;
        change(v);
        return v;
    };
    OrbitView zoomed = with([](OrbitView& v) { v.zoom = 2.0f; });
    struct Case {
        const char* name;
        std::optional<OrbitView> previous;
        OrbitView next;
        bool moved;
    };
    const Case cases[] = {
        {"no previous camera", std::nullopt, base, true},
        {"unchanged", base, base, false},
        {"yaw by one step of rounding", base, with([](OrbitView& v) { v.yaw = std::nextafter(v.yaw, 10.0f); }), true},
        {"target", base, with([](OrbitView& v) { v.target[2] += 1; }), true},
        {"distance", base, with([](OrbitView& v) { v.distance *= 2; }), true},
        {"a zoom on one side only", base, zoomed, true},
        {"the zoom gone", zoomed, base, true},
        {"the same zoom on both", zoomed, zoomed, false},
        {"another zoom", zoomed, with([](OrbitView& v) { v.zoom = 3.0f; }), true},
        {"a field of view on one side only", base, with([](OrbitView& v) { v.diagonal_fov = 1.0f; }), true},
        {"a NaN never equals itself", with([](OrbitView& v) { v.pitch = NAN; }), with([](OrbitView& v) { v.pitch = NAN; }), true},
    };
    // NaN compares unequal to itself, so a camera holding one counts as moving even when nothing
    // has changed.
    for (const Case& c : cases) EXPECT_EQ(services::camera_moved(c.previous, c.next), c.moved) << c.name;
}

TEST(RenderScale, StartsAtTheClassScaleAndComesBackToFullAtRest) {
    // The time is moved by hand, so the test can step exactly to the moment the scale asks for
    // without sleeping.
    korvel_base::FakeClock clock;
    auto scale = services::RenderScale::start(4, clock.now());
    EXPECT_EQ(scale.current, 1.0f);
    EXPECT_EQ(scale.adapter_class, 4);
    const OrbitView camera = korvel_app::camera::default_view();
    // The first step counts as a move: the software adapter's level, half the resolution.
    EXPECT_FALSE(services::update_render_scale(scale, camera, clock.now()));
    // There was no earlier camera to compare with, and that counts as motion, so the scale drops
    // from 1.0 to 0.5 on the first step.
    EXPECT_EQ(scale.current, 0.5f);
    // At rest the adaptive state asks for the frame that brings full resolution back.
    clock.advance(16ms);
    // The camera is the same but only 16 ms have passed, so the scale holds at 0.5 and the call
    // returns how long to wait before the next frame.
    const auto delay = services::update_render_scale(scale, camera, clock.now());
    ASSERT_TRUE(delay);
    EXPECT_EQ(scale.current, 0.5f);
    // Waiting exactly the returned time must be enough: the next step restores 1.0 and asks for no
    // further frame.
    clock.advance(*delay);
    EXPECT_FALSE(services::update_render_scale(scale, camera, clock.now()));
    EXPECT_EQ(scale.current, 1.0f);
    // The starting level depends on the adapter class given at start: class 2 begins at level 0
    // and class 3 at level 2.
    EXPECT_EQ(services::RenderScale::start(2, clock.now()).adaptive.level(), 0u);
    EXPECT_EQ(services::RenderScale::start(3, clock.now()).adaptive.level(), 2u);
}

// Tiles whose work and trimming the test scripts.
struct ScriptedTiles final : ui::shell::SheetTiles {
    bool busy = false;
    int trims = 0, resets = 0;
    // Runs inside trim, which lets a test change the application's state in the middle of a
    // settling check.
    std::function<void()> on_trim;
    void reset(bool) override { ++resets; }
    void trim() override {
        ++trims;
        // The hook is empty in most tests, and calling an empty std::function throws.
        if (on_trim) on_trim();
    }
    void set_pause(bool) override {}
    void set_ring_count(std::uint8_t) override {}
    bool work_pending() const override { return busy; }
    std::size_t resident_count() const override { return 0; }
    std::optional<ui::status::SheetStatus> status() const override { return std::nullopt; }
    bool warning() const override { return false; }
};

struct SheetHost : ShellFrames {
    std::shared_ptr<ScriptedTiles> tiles = std::make_shared<ScriptedTiles>();
    SheetHost() {
        // The fixture and the host share one object, so what a test sets on tiles is what the host
        // sees, and the counters record the host's calls.
        host.tiles = tiles;
        app().host_takes_activations = true;
    }
    // Sheet 1 of the catalog shown through the host's activation step, which starts its settling.
    void show_sheet() {
        // The order matters: the entry is selected before it is activated, the reader finishes it,
        // the pump then leaves it parked because of the flag, and the host's step at the end takes
        // it.
        open_catalog();
        app().execute(cmd::SelectEntry{1});
        app().execute(cmd::ActivateEntry{});
        reader->finish_sheet();
        (void)korvel_app::application::work::poll(app());
        services::finish_sheet_activation(host, ctx());
    }
};

TEST(SheetSettling, TilesAndTheGpuDecide) {
    struct Case {
        const char* name;
        bool busy;
        int clock;  // 0 none, 1 all work complete, 2 a submission outstanding
        bool settled;
    };
    const Case cases[] = {
        {"busy tiles", true, 1, false},
        {"all GPU work complete", false, 1, true},
        {"a submission the GPU has not finished", false, 2, false},
        {"no clock", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetHost f;
        f.tiles->busy = c.busy;
        // Case 0 leaves the host without a clock. With no GPU work to ask about, the tiles alone
        // decide.
        if (c.clock) {
            korvel_render::completion::GpuCompletion clock;
            // Submission 5 with 4 completed leaves one outstanding. With 4 and 4 the GPU has
            // caught up.
            clock.submitted->store(c.clock == 2 ? 5 : 4);
            clock.completed->store(4);
            f.host.app->model_view.clock = clock;
        }
        EXPECT_EQ(services::sheet_settled(f.host, f.ctx()), c.settled);
        // The question itself trims the tiles, once per call, so asking whether the sheet has
        // settled is not free of side effects.
        EXPECT_EQ(f.tiles->trims, 1);
        f.show_sheet();
        ASSERT_TRUE(f.app().sheet_on_view());
        ASSERT_EQ(f.host.app->settling, 0);
        services::settle_activation(f.host, f.ctx(), 1, 0);
        // The same answer through the activation step: a settled sheet goes from 0 to 2, an
        // unsettled one stays at 0 to be asked again.
        EXPECT_EQ(f.host.app->settling, c.settled ? 2 : 0);
    }
}

// An answer worked out for one generation must not be applied to the next. The hook cancels the
// loading during the check, which changes the generation, and the step must then leave the state
// as it was.
TEST(SheetSettling, AGenerationChangedDuringTheCallKeepsItUnsettled) {
    SheetHost f;
    f.show_sheet();
    f.tiles->on_trim = [&] { f.app().execute(cmd::CancelLoading{}); };
    const auto before = f.app().reading().load_generation;
    ASSERT_EQ(f.host.app->settling, 0);
    services::settle_activation(f.host, f.ctx(), 1, 0);
    EXPECT_NE(f.app().reading().load_generation, before);
    EXPECT_EQ(f.host.app->settling, 0);
    // With the hook gone the generation holds still during the call, and the same sheet settles at
    // once.
    f.tiles->on_trim = nullptr;
    services::settle_activation(f.host, f.ctx(), 1, 0);
    EXPECT_EQ(f.host.app->settling, 2);
}

TEST(SheetSettling, ContentNoLongerOnViewHasNothingToWaitFor) {
    SheetHost f;
    // Busy tiles would keep a sheet on view unsettled, so the 2 below can only come from the sheet
    // having left the view.
    f.tiles->busy = true;
    f.show_sheet();
    f.app().home_shown = true;
    services::settle_activation(f.host, f.ctx(), 0, 0);
    EXPECT_EQ(f.host.app->settling, 2) << "the home page is on view";
    ModelHost m;
    m.park_model();
    m.report(bridge::ReportedPresentation{m.generation()});
    ASSERT_EQ(m.host.app->settling, 1);
    m.app().execute(cmd::ShowHome{});
    // State 0 and generation 0 would not settle a model still on view. Only its leaving ends the
    // wait.
    services::settle_activation(m.host, m.ctx(), 0, 0);
    EXPECT_EQ(m.host.app->settling, 2) << "the model left the view";
}

TEST(SheetActivation, TheHostTakesParkedContentResetsTheTilesAndStartsSettling) {
    SheetHost f;
    f.open_catalog();
    f.app().execute(cmd::SelectEntry{1});
    f.app().execute(cmd::ActivateEntry{});
    f.reader->finish_sheet();
    // The work pump leaves the content for the host, which takes it in the same frame.
    f.run();
    EXPECT_TRUE(f.app().sheet_on_view());
    EXPECT_EQ(f.app().reading().content_index, 1u);
    // A sheet waits at 0 and ends at 2, and the frame just run may have done either. A 1 would
    // mean that the host was waiting for a model.
    EXPECT_NE(f.host.app->settling, 1);
    // Without the host's flag the pump takes content itself and the host's step does nothing.
    SheetHost g;
    // The same steps with the flag off, so that the two hosts differ only in who takes the
    // content.
    g.app().host_takes_activations = false;
    g.open_catalog();
    g.app().execute(cmd::SelectEntry{1});
    g.app().execute(cmd::ActivateEntry{});
    g.reader->finish_sheet();
    g.run();
    EXPECT_TRUE(g.app().sheet_on_view());
    // The counts are compared between the hosts because resets made elsewhere on the way happen in
    // both. The one extra belongs to the host's activation step.
    EXPECT_EQ(f.tiles->resets, g.tiles->resets + 1) << "the activation step resets the tiles once";
}

TEST(SheetActivation, ContentWithAnOverviewUploadsItAndARefusedUploadFailsTheViewer) {
    SheetHost f;
    // Takes an entry through the whole path with the given picture, or with none for null. The
    // picture is handed to the reader before it finishes, so that it arrives as part of the
    // content.
    auto activate = [&](std::uint64_t entry, std::shared_ptr<const korvel_app::reader::OverviewPicture> picture) {
        f.app().execute(cmd::SelectEntry{entry});
        f.app().execute(cmd::ActivateEntry{});
        f.reader->overview = std::move(picture);
        f.reader->finish_sheet();
        (void)korvel_app::application::work::poll(f.app());
        services::finish_sheet_activation(f.host, f.ctx());
    };
    // The pixels are RGB with one byte per channel, so a picture of 4 by 3 needs 4 times 3 times
    // 3, or 36 bytes. The case with 35 is a single byte short.
    auto picture = [](std::uint32_t w, std::uint32_t h, std::size_t bytes) {
        return std::make_shared<const korvel_app::reader::OverviewPicture>(
            korvel_app::reader::OverviewPicture{w, h, std::vector<std::uint8_t>(bytes, 0x80)});
    };
    f.open_catalog();
    // Opening the catalog may already have reset the tiles, so later counts are measured from
    // here.
    const auto resets = f.tiles->resets;
    activate(1, picture(4, 3, 36));
    ASSERT_TRUE(f.app().sheet_on_view());
    ASSERT_TRUE(f.host.app->overview);
    EXPECT_EQ(f.host.app->overview->size, std::make_pair(4u, 3u));
    EXPECT_FALSE(f.app().reading().last_failure);
    EXPECT_EQ(f.tiles->resets, resets + 1) << "the tiles of the sheet shown before go";
    EXPECT_EQ(f.host.app->settling, 0);
    EXPECT_EQ(services::sheet_overview(*f.host.app), f.host.app->overview.get()) << "it stands for the sheet on view";
    // Pixels that do not fill the picture: the activation fails with the upload's text.
    activate(2, picture(4, 3, 35));
    const auto failed = f.app().reading().last_failure;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, UserFailure::ViewerFailed);
    EXPECT_EQ(failed->detail.value_or(""), "Invalid overview RGB pixels");
    // A refused upload must change nothing on view: the content index, the overview and the tiles
    // all stay with sheet 1.
    EXPECT_EQ(f.app().reading().content_index, 1u) << "the sheet shown before stays, with its overview";
    EXPECT_TRUE(services::sheet_overview(*f.host.app));
    // Content without one: taken as it is, the previous overview gone, the tiles reset.
    activate(0, nullptr);
    EXPECT_TRUE(f.app().sheet_on_view());
    EXPECT_FALSE(f.host.app->overview);
    EXPECT_FALSE(services::sheet_overview(*f.host.app));
    // Two resets in total, one for sheet 1 and one for entry 0. The refused activation between
    // them added none.
    EXPECT_EQ(f.tiles->resets, resets + 2);
    // An overview is never drawn for another sheet than its own, nor with the home page on view.
    activate(1, picture(4, 3, 36));
    ASSERT_TRUE(services::sheet_overview(*f.host.app));
    f.host.app->overview_sheet.second = 2;
    EXPECT_FALSE(services::sheet_overview(*f.host.app));
    // The right sheet number is put back first, so that the home page is the only reason left for
    // the overview to be withheld.
    f.host.app->overview_sheet.second = 1;
    f.app().home_shown = true;
    EXPECT_FALSE(services::sheet_overview(*f.host.app));
}

// Inputs that a case does not name keep their defaults. Element work holds back both the override
// and a ready model, while the home page needs idle loads and a complete page together.
TEST(ViewerReady, ByBranch) {
    using host::state::ReadyInputs;
    struct Case {
        const char* name;
        ReadyInputs in;
        bool ready;
    };
    const Case cases[] = {
        {"nothing on view", {}, false},
        {"the override", {.ready_override = true}, true},
        {"the override with element work", {.ready_override = true, .element_work = true}, false},
        {"a ready model", {.model_on_view = true, .model_ready = true}, true},
        {"a model not yet presented", {.model_on_view = true}, false},
        {"a ready model with a pick", {.model_on_view = true, .model_ready = true, .element_work = true}, false},
        {"a sheet with its visible tiles", {.sheet_on_view = true, .visible_resident = true}, true},
        {"a sheet still drawing", {.sheet_on_view = true}, false},
        {"home, loads idle and complete", {.home_shown = true, .home_loads_idle = true, .home_complete = true}, true},
        {"home, a load running", {.home_shown = true, .home_complete = true}, false},
        {"home, incomplete", {.home_shown = true, .home_loads_idle = true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(host::state::viewer_ready(c.in), c.ready) << c.name;
}

TEST(ViewerReady, TheHomePageIsReadyOnceItHasShownWhatItsWorkersFound) {
    ShellFrames f;
    f.app().recents = {"/projects/missing-a.vuve", "/projects/missing-b.vuve"};
    auto& home = *f.host.home;
    // Starts the home page afresh, so that nothing left by the fixture's own setup can make it
    // look complete.
    home = ui::home::HomeState{};
    auto ready = [&] { return host::state::viewer_ready(host::state::ready_inputs(f.host)); };
    // The real workers find both files missing; the page then draws them.
    for (int frame = 0; frame < 400 && !ready(); ++frame) {
        f.run();
        // Gives the workers time between frames, because their results are picked up only when a
        // frame runs. The loop stops after 400 rounds, at least two seconds, and the assertion
        // below then reports the failure.
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ready());
    EXPECT_TRUE(home.ui.page_complete);
    // Cleared by hand with no frame drawn afterwards, since another frame could set it again.
    home.ui.page_complete = false;
    EXPECT_FALSE(ready()) << "the lists are complete but no page has shown them";
}

TEST(ViewerReady, AnOpenDocumentWithNothingToPresentOverridesTheWait) {
    SheetHost f;
    auto ready = [&] { return host::state::viewer_ready(host::state::ready_inputs(f.host)); };
    f.app().execute(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
    // With the home page on view its lists would decide, and the override could not be seen.
    f.app().home_shown = false;
    EXPECT_FALSE(f.app().ready_override()) << "the project is still opening";
    EXPECT_FALSE(ready());
    f.reader->finish_open(korvel_app::testing::sheets(3));
    // Nothing is loading and nothing is chosen, so no picture will ever come. Without the override
    // a waiting agent would wait for good.
    EXPECT_TRUE(f.app().ready_override()) << "the catalog is open and nothing is chosen";
    EXPECT_TRUE(ready());
    f.app().execute(cmd::SelectEntry{1});
    f.app().execute(cmd::ActivateEntry{});
    // Activating an entry withdraws the override at once, before the reader has delivered
    // anything, so readiness cannot be reported for the empty view in between.
    EXPECT_FALSE(f.app().ready_override()) << "a sheet loads";
    EXPECT_FALSE(ready());
    f.reader->finish_sheet();
    (void)korvel_app::application::work::poll(f.app());
    services::finish_sheet_activation(f.host, f.ctx());
    ASSERT_TRUE(f.app().sheet_on_view());
    EXPECT_FALSE(f.app().ready_override()) << "the sheet on view decides by its tiles";
    f.app().home_shown = true;
    EXPECT_FALSE(f.app().ready_override()) << "the home page decides by its lists";
}

// The state of the home page is written by hand and no frame is run between the checks, so each
// step changes one condition and shows its effect on readiness.
TEST(ViewerReady, TheHomeWorkersTellIdleAndComplete) {
    ShellFrames f;
    const std::string a = "/projects/a.vuve", b = "/projects/b.vuve";
    f.app().recents = {a, b};
    auto& home = *f.host.home;
    home = ui::home::HomeState{};
    auto ready = [&] { return host::state::viewer_ready(host::state::ready_inputs(f.host)); };
    EXPECT_FALSE(ready()) << "no metadata pass yet";
    // The list records which recent files the pass was made for. It must equal the current
    // recents, or the results below do not count.
    home.metadata.list = std::vector<std::string>{a, b};
    home.metadata.metadata[a] = {};
    EXPECT_FALSE(ready()) << "b has neither metadata nor a status";
    // A status counts as an answer just as metadata does, so a missing file does not hold the page
    // back.
    home.metadata.status[b] = platform::recent_metadata::SourceStatus{platform::recent_metadata::SourceStatus::Kind::Missing};
    EXPECT_FALSE(ready()) << "no page has shown the complete lists yet";
    home.ui.page_complete = true;  // as a drawn page leaves it
    EXPECT_TRUE(ready());
    auto [tx, rx] = korvel_base::Channel<platform::recent_metadata::HomeMetadataWorker::Message>::one_slot();
    // The presence of a worker is what marks a pass as running. The sending end stays alive in
    // this scope and sends nothing, so the pass neither finishes nor breaks off.
    home.metadata.worker.emplace(std::move(rx));
    EXPECT_FALSE(ready()) << "a metadata pass runs";
    home.metadata.worker.reset();
    home.previews.selected = a;
    EXPECT_FALSE(ready()) << "the selected file's preview is missing";
    // A failure is an answer too: a selected file whose preview cannot be made must not keep the
    // page waiting.
    home.previews.previews.insert_or_assign(a, korvel_app::failure::Failure(UserFailure::ContentDamaged));
    EXPECT_TRUE(ready());
    home.previews.validate = a;
    EXPECT_FALSE(ready()) << "the kept preview waits to be checked";
    home.previews.validate.reset();
    // The same two files in another order already make another list, so the finished pass no
    // longer applies.
    f.app().recents = {b, a};
    EXPECT_FALSE(ready()) << "the pass was for another list";
}

}  // namespace
}  // namespace model_report_test
