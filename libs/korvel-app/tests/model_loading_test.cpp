// Models and drawings on the loading thread with scripted model steps: ranking candidate models,
// the destination texts, the overlay on a scene copy, the orbit view that faces a drawing, the
// model load's lock and unchanged check, and a model shown and a drawing placed through the real
// reader and application core.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "korvel_app/model/drawing.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_content/sketchup_prepared.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "work_support.hpp"

namespace model_loading_test {
namespace {

using namespace korvel_app;
using namespace work_support;
using failure::Failure;
using failure::UserFailure;
using model::Bounds;
using model::drawing::DrawingReads;
using model::drawing::ExtentState;
using model::drawing::SheetDrawing;
namespace drawing = model::drawing;
namespace loading = reader::loading;
namespace writer = korvel_testkit::raster_sheet;

// The only identifier the scripted reads report, so asking for any other, such as 6, has to end in
// "not found".
constexpr std::uint64_t wanted_drawing = 5;

// Takes the lowest corner first and then the highest.
Bounds box(double x0, double y0, double z0, double x1, double y1, double z1) { return {{x0, y0, z0}, {x1, y1, z1}}; }

// Reads with one drawing (identifier 5) on every sheet, whose extent is `extent`, and models whose
// bounds are looked up by entry (an entry without bounds cannot be read).
DrawingReads scripted_reads(std::optional<Bounds> extent, std::map<std::uint64_t, Bounds> bounds) {
    // Starting from the default reads keeps every step callable; the four assigned below no longer
    // depend on what the generated document contains.
    DrawingReads reads = drawing::default_drawing_reads();
    reads.sheet_drawings = [](const reader::Document&, std::uint64_t, const std::function<bool()>&)
        -> korvel_content::ContentResult<std::vector<SheetDrawing>> {
        return std::vector<SheetDrawing>{{wanted_drawing, drawing::SheetDrawingData{}}};
    };
    // A missing extent is an error of this step, which `rank_models` turns into
    // `ExtentState::Unknown` and not into a failed ranking.
    reads.extent = [extent](const drawing::SheetDrawingData&) -> std::expected<Bounds, std::string> {
        if (!extent) return std::unexpected(std::string("no level for the drawing"));
        return *extent;
    };
    // The map is captured by value, because the returned reads outlive this function's arguments.
    // An entry without bounds gives an error that ranking keeps as that candidate's score.
    reads.model_bounds = [bounds](const reader::Document&, std::uint64_t entry) -> korvel_content::ContentResult<Bounds> {
        if (auto found = bounds.find(entry); found != bounds.end()) return found->second;
        return std::unexpected(korvel_content::ContentError(korvel_content::ContentErrorKind::Malformed, "no bounds"));
    };
    // An empty optional means there is no objection to the geometry.
    reads.geometry_check = [](const drawing::SheetDrawingData&, std::optional<double>) { return std::optional<std::string>(); };
    return reads;
}

// `source` has to be declared before `document`, whose initialiser uses it. The tests keep the
// shared source to change the file under an open document. Several of them move `document` into a
// session, which is possible once per test since every test gets a new fixture.
struct Documents : ::testing::Test {
    // Entries: 0 a one-page sheet, 1 and 2 the pages of a two-page sheet, 3 and 4 models.
    std::shared_ptr<korvel_testkit::MemorySource> source = std::make_shared<korvel_testkit::MemorySource>(
        writer::bxpk_project({{.title = "Plan"}, {.title = "Sections", .pages = 2}}, 2));
    reader::Document document = *document_over(source);
};

// Overlap is the volume shared with the drawing's extent. `half` shares x 5 to 10, y 0 to 10 and z
// 0 to 3, so 5 × 10 × 3 = 150; `whole` contains the extent and is cut down to 10 × 10 × 3 = 300,
// its surplus counting for nothing.
TEST_F(Documents, RankingChoosesTheLargestOverlap) {
    const Bounds extent = box(0, 0, 0, 10, 10, 3);
    const Bounds half = box(5, 0, 0, 15, 10, 3);  // overlap 150
    const Bounds whole = box(-1, -1, -1, 11, 11, 4);  // overlap 300
    // A preference only breaks ties or decides when there is no overlap to compare. "First" means
    // first in the candidates' order and not the lowest entry, which is why {4, 3} yields 4. With
    // no overlap the preferred model wins even though its own bounds cannot be read.
    const struct {
        std::string_view name;
        std::optional<Bounds> extent;
        std::map<std::uint64_t, Bounds> bounds;
        std::vector<std::uint64_t> candidates;
        std::optional<std::uint64_t> preferred;
        std::optional<std::uint64_t> chosen;  // the chosen candidate's entry
    } cases[] = {
        {"a preferred model with a smaller overlap loses", extent, {{3, half}, {4, whole}}, {3, 4}, 3, 4},
        {"a preferred model with an equal overlap wins", extent, {{3, whole}, {4, whole}}, {3, 4}, 4, 4},
        {"the earlier of two equal best", extent, {{3, whole}, {4, whole}}, {3, 4}, std::nullopt, 3},
        {"only unreadable bounds choose the first", extent, {}, {4, 3}, std::nullopt, 4},
        {"no overlap at all chooses the preferred", extent, {{3, box(50, 50, 50, 60, 60, 60)}}, {3, 4}, 4, 4},
        {"an unknown extent chooses the preferred", std::nullopt, {{3, whole}}, {3, 4}, 4, 4},
        {"an unknown extent without one chooses the first", std::nullopt, {{4, whole}}, {3, 4}, std::nullopt, 3},
        {"no candidates choose nothing", extent, {}, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ranking = drawing::rank_models(document, scripted_reads(c.extent, c.bounds), 0, wanted_drawing,
                                                  c.candidates, c.preferred, {});
        // The state speaks of the drawing's extent alone: it stays `Known` when there are no
        // candidates or none has readable bounds.
        EXPECT_EQ(ranking.state, c.extent ? ExtentState::Known : ExtentState::Unknown);
        ASSERT_EQ(ranking.chosen.has_value(), c.chosen.has_value());
        // `chosen` is an index into `ranking.candidates`, not an entry, so it has to be looked up
        // there. The assertion above keeps an empty one from being dereferenced.
        if (c.chosen) EXPECT_EQ(ranking.candidates[*ranking.chosen].entry, *c.chosen);
    }

    // The failure texts stay with their candidates, and names come from the catalog.
    const auto unreadable = drawing::rank_models(document, scripted_reads(extent, {}), 0, wanted_drawing, {3, 99}, {}, {});
    // Entry 99 is not in the catalog, yet it keeps its place in the list and gets the general name
    // "3D model".
    ASSERT_EQ(unreadable.candidates.size(), 2u);
    EXPECT_EQ(unreadable.candidates[0].name, "Model 1");
    EXPECT_EQ(unreadable.candidates[1].name, "3D model");
    EXPECT_EQ(std::get<std::string>(unreadable.candidates[0].score), "Malformed: no bounds");
}

// The last of 257 candidates is model 4, whose overlap of 1 would beat model 3's 0.5 × 0.5 × 0.5 =
// 0.125. Model 3 wins only because position 256 is past the limit.
TEST_F(Documents, RankingLooksAtTheFirst256Candidates) {
    std::vector<std::uint64_t> candidates(257, 3);
    candidates[256] = 4;
    const auto ranking = drawing::rank_models(
        document, scripted_reads(box(0, 0, 0, 1, 1, 1), {{3, box(0, 0, 0, 0.5, 0.5, 0.5)}, {4, box(0, 0, 0, 1, 1, 1)}}),
        0, wanted_drawing, candidates, std::nullopt, {});
    // The 256 entries are all model 3, so repeated candidates are neither merged nor dropped.
    EXPECT_EQ(ranking.candidates.size(), 256u);
    EXPECT_EQ(ranking.candidates[*ranking.chosen].entry, 3u);

    // The probe reports a cancel from its first call. That yields the `Failed` state with its own
    // text, to be told apart from an unknown extent, which still chooses a model.
    const auto cancelled = drawing::rank_models(document, scripted_reads(box(0, 0, 0, 1, 1, 1), {}), 0, wanted_drawing,
                                                candidates, std::nullopt, [] { return true; });
    EXPECT_EQ(cancelled.state, ExtentState::Failed);
    EXPECT_EQ(cancelled.text, "Canceled");
}

// The cases fail at successive points: entry 9 does not exist, 3 is a model, 1 is a page of the
// two-page sheet, and sheet 0 is fit but holds drawing 5 and not 6.
TEST_F(Documents, DestinationTexts) {
    const DrawingReads reads = scripted_reads(std::nullopt, {});
    const struct {
        std::uint64_t sheet;
        std::uint64_t drawing;
        std::string text;
    } cases[] = {
        {9, wanted_drawing, "Destination sheet unavailable"},
        {3, wanted_drawing, "Destination is not a sheet"},
        {1, wanted_drawing, "Drawings on multipage sheets cannot be shown in 3D"},
        {0, 6, "Destination drawing not found on its sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(drawing::find_destination(document, reads, c.sheet, c.drawing, {}).error(), c.text);
        // Both functions have to agree on the text; `find_destination` carries it as an error,
        // `check_destination` returns it as its value.
        EXPECT_EQ(drawing::check_destination(document, reads, c.sheet, c.drawing, 3, {}), c.text);
    }
    // The document's own metadata: the generated sheet places no drawing.
    EXPECT_EQ(drawing::find_destination(document, drawing::default_drawing_reads(), 0, 0, {}).error(),
              "Destination drawing not found on its sheet");
}

// A plan drawing lying on the floor of a 20-unit model, 10 × 8 units.
drawing::PlaceableDrawing plan_drawing(model::Point normal) {
    drawing::PlaceableDrawing d;
    // The corners run round the rectangle from its lowest x and y, anticlockwise seen from +z. The
    // first one, (-5,-4,0), is the one the overlay test follows into the renderer frame.
    d.placement = d.view = {model::Point{-5, -4, 0}, {5, -4, 0}, {5, 4, 0}, {-5, 4, 0}};
    d.plane = {normal, 0};
    // The label stands in front of the text when the overlay image cannot be made.
    d.label = "Plan / Ground floor";
    d.sheet = 0;
    d.drawing = wanted_drawing;
    return d;
}

model::scene::Scene scene_with(drawing::PlaceableDrawing d) {
    model::scene::Scene scene;
    scene.entry = 3;
    // The box is centred on the origin, so moving into the renderer frame only swaps axes here: no
    // offset or corner changes by a centre.
    scene.bounds = box(-10, -10, -10, 10, 10, 10);
    scene.drawings = {std::move(d)};
    return scene;
}

// The view aims at the middle of the drawing, measured from the middle of the model, and stands
// back 0.85 times the drawing's diagonal: √(10² + 8²) ≈ 12.81, which gives about 10.89. A drawing
// lying flat is seen at 45 degrees.
TEST(DrawingView, PitchAndLimits) {
    const Bounds bounds = box(-10, -10, -10, 10, 10, 10);
    const auto plan = drawing::orbit_view_for_placement(plan_drawing({0, 0, 1}).view, {0, 0, 1}, bounds, 1);
    ASSERT_TRUE(plan);
    EXPECT_FLOAT_EQ(plan->orbit.pitch, std::numbers::pi_v<float> / 4);
    EXPECT_FLOAT_EQ(plan->distance, std::hypot(10.0f, 8.0f) * 0.85f);
    EXPECT_EQ(plan->orbit.target, (std::array<float, 3>{0, 0, 0}));

    // A section standing upright (normal along y) is seen from slightly above.
    const std::array<model::Point, 4> upright{model::Point{-5, 0, 0}, {5, 0, 0}, {5, 0, 6}, {-5, 0, 6}};
    const auto section = drawing::orbit_view_for_placement(upright, {0, 1, 0}, bounds, 1);
    ASSERT_TRUE(section);
    EXPECT_FLOAT_EQ(section->orbit.pitch, 0.2f);
    // The yaw is brought into one turn, from 0 up to but not including 2π, whichever way the
    // section faces.
    EXPECT_GE(section->orbit.yaw, 0.0f);
    EXPECT_LT(section->orbit.yaw, 6.2831855f);

    // A target more than 100 renderer units from the centre, after scaling, has no view.
    EXPECT_TRUE(drawing::orbit_view_for_placement(plan_drawing({0, 0, 1}).view, {0, 0, 1}, box(200, 200, 200, 220, 220, 220), 1)
                    .has_value() == false);
    // The model's centre is 210 units from the drawing on each axis. The last argument divides
    // that: 210 / 1 is beyond 100, 210 / 10 = 21 is within it.
    EXPECT_TRUE(drawing::orbit_view_for_placement(plan_drawing({0, 0, 1}).view, {0, 0, 1}, box(200, 200, 200, 220, 220, 220), 10)
                    .has_value());
    // Without a direction to look along, or with a zero scale to divide by, there is no view.
    EXPECT_FALSE(drawing::orbit_view_for_placement(plan_drawing({0, 0, 1}).view, {0, 0, 0}, bounds, 1));
    EXPECT_FALSE(drawing::orbit_view_for_placement(plan_drawing({0, 0, 1}).view, {0, 0, 1}, bounds, 0));

    EXPECT_EQ(drawing::check_section_plane({0, 0, 0, 1}), "Section cut requires a finite nonzero plane");
    EXPECT_EQ(drawing::check_section_plane({0, 1, 0, NAN}), "Section cut requires a finite nonzero plane");
    EXPECT_FALSE(drawing::check_section_plane({0, 1, 0, 2}));
    // Source z becomes renderer y, and the offset gains normal · centre: 2 + 1 × 3 = 5.
    EXPECT_EQ(drawing::plane_in_renderer_frame({{0, 0, 1}, 2}, {1, 2, 3}), (model::RendererPlane{0, 1, 0, 5}));
    EXPECT_EQ(drawing::plane_in_renderer_frame({{0, 0, 1}, 2e12}, {0, 0, 0}).error(),
              "Model coordinate/span exceeds the supported renderer range");
}

// Builds the job the tasks take. Its own `Open` request is not what these tests exercise: the
// tasks get their request as a separate argument, and from the job they need the steps, the cancel
// flag and the progress.
loading::LoadJob job_with(reader::ModelSteps steps) {
    auto state = loading::make_progress_state();
    // Restarted before `current_handle` is called below, so the job reports to the progress begun
    // here.
    loading::restart_progress(state, std::pair{0u, loading::Progress{0, 0, 0, 1}});
    loading::LoadJob job{loading::request::Open{}, reader::fresh_cancel_flag(), reader::default_sheet_steps(),
                         loading::current_handle(state), nullptr};
    job.drawing_encodings = 0x01;
    job.model_steps = std::move(steps);
    return job;
}

// Steps that load every model as `scene`; `during_build` runs inside the scene build.
reader::ModelSteps loading_steps(model::scene::Scene scene, std::function<void()> during_build = {},
                                 std::function<bool()> build_fails = {}) {
    // Steps not replaced below keep their default behaviour.
    reader::ModelSteps steps = reader::default_model_steps();
    // The geometry is only a token: the scripted `build_scene` never looks into it.
    steps.prepare_model = [](const reader::Document&, std::uint64_t, reader::ModelOptions, const reader::CancelProbe&,
                             const reader::StageProgress&) -> korvel_content::ContentResult<model::scene::ResidentGeometry> {
        return model::scene::ResidentGeometry{nullptr, std::make_shared<const int>(1)};
    };
    // Everything is captured by value, since the steps are used after this function has returned.
    // `during_build` runs before `build_fails` is asked, so a hook can raise the cancel flag and
    // the same build can then fail. Either may be empty, and calling an empty `std::function`
    // throws, hence the checks.
    steps.build_scene = [=](const model::scene::ResidentGeometry&,
                            const reader::CancelProbe&) -> std::expected<model::scene::Scene, std::string> {
        if (during_build) during_build();
        if (build_fails && build_fails()) return std::unexpected(std::string("scene build stopped"));
        return scene;
    };
    // Fails for every document, so a loaded model has to survive without a project location.
    steps.project_info = [](const reader::Document&) -> std::expected<model::ProjectLocation, std::string> {
        return std::unexpected(std::string("Malformed: index.xml: no project information"));
    };
    steps.drawing_geometry = [drawings = scene.drawings](const reader::Document&, std::uint64_t, const reader::CancelProbe&) {
        return drawings;
    };
    // Makes a new pointer on each call, which lets a test tell a reused image from one read again.
    // It points to an int, so an overlay made with these steps must not be cast to `OverlayImage`.
    steps.choose_resolution = [](const reader::Document&, std::uint64_t, std::uint8_t, std::uint32_t,
                                 const reader::CancelProbe&) -> korvel_content::ContentResult<std::shared_ptr<const void>> {
        return std::shared_ptr<const void>(std::make_shared<const int>(2));
    };
    return steps;
}

TEST_F(Documents, ModelLoadChecksTheFileAndNamesTheModelWhileBuilding) {
    // The session takes the document over, but the fixture still shares its source and can alter
    // the file beneath the session.
    auto session = reader::make_session(std::move(document));
    auto job = job_with(loading_steps(scene_with(plan_drawing({0, 0, 1}))));
    const auto loaded = loading::load_model(session, 3, *job.cancel, job.progress, {}, job.model_steps);
    ASSERT_TRUE(loaded) << loaded.error().fmt();
    EXPECT_EQ((*loaded)->entry, 3u);
    EXPECT_EQ((*loaded)->name, "Model 1");
    // A location that cannot be read is the place's only warning.
    EXPECT_EQ((*loaded)->place.warnings, (std::vector<std::string>{"Malformed: index.xml: no project information"}));
    EXPECT_FALSE((*loaded)->place.coordinates);
    EXPECT_FALSE((*loaded)->section_plane);

    const auto cancel = reader::fresh_cancel_flag();
    // The outcome depends on where the load stops. A build that fails while the cancel flag is set
    // counts as cancelled, not as a viewer failure, and names the model. If the build succeeds and
    // the flag is found afterwards, the text is the bare "cancelled".
    const struct {
        std::string_view name;
        reader::ModelSteps steps;
        std::string failure;
    } cases[] = {
        {"the file changes while the scene is built", loading_steps(scene_with({}), [this] { source->set_changed(true); }),
         "source.changed: SourceChanged: memory source changed"},
        {"a cancel during the build names the model", loading_steps(scene_with({}), [&] { cancel->store(true); }, [] { return true; }),
         "cancelled: Model 1"},
        {"a failed build names the model", loading_steps(scene_with({}), {}, [] { return true; }),
         "viewer.failed: Model 1: scene build stopped"},
        {"a cancel right after the build names nothing", loading_steps(scene_with({}), [&] { cancel->store(true); }),
         "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hooks leave the source changed or the flag set, so both are cleared before each
        // load; otherwise a case would fail for its predecessor's reason.
        source->set_changed(false);
        cancel->store(false);
        const auto failed = loading::load_model(session, 3, *cancel, job.progress, {}, c.steps);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().fmt(), c.failure);
    }
    source->set_changed(false);
    // The last case left the flag set, which would hide the error expected next.
    cancel->store(false);
    // The default steps prepare the model with the content layer: this generated model's SDA
    // member is a placeholder the loader cannot read.
    const auto unreadable = loading::load_model(session, 3, *cancel, job.progress, {}, reader::default_model_steps());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().fmt(),
              "content.damaged: Model 1: Malformed: SDA member range outside source or truncated header");
    // Comes last, because the session then refuses even the steps that loaded the model at the
    // start of this test.
    session->poison();
    EXPECT_EQ(loading::load_model(session, 3, *cancel, job.progress, {}, job.model_steps).error().fmt(),
              "internal: poisoned lock: another task failed inside");
}

// `prepare_overlay` returns a text when it refuses and nothing when it succeeds, so `ASSERT_FALSE`
// below means the overlay was made.
TEST_F(Documents, OverlaysLieOnCopiesThatKeepTheirBase) {
    auto steps = loading_steps(scene_with(plan_drawing({0, 0, 1})));
    auto base = std::make_shared<const model::scene::Scene>(scene_with(plan_drawing({0, 0, 1})));

    // Overlays are written into this copy, so the shared `base` stays without one and can be shown
    // again as it is.
    model::scene::Scene copy = *base;
    EXPECT_EQ(loading::prepare_overlay(copy, document, 0, 1, 0xFF, 4096, {}, steps),
              "Drawing overlays require GPU ASTC, BC7 or ETC2 compression");
    // The scene has one drawing, at index 0, so index 1 is already out of range.
    EXPECT_EQ(loading::prepare_overlay(copy, document, 1, 1, 0x01, 4096, {}, steps), "Drawing choice unavailable");
    EXPECT_EQ(loading::prepare_overlay(copy, document, 0, 1, 0x01, 4096, [] { return true; }, steps),
              "Drawing loading canceled");
    // The default steps make the overlay image of the drawing's sheet, here in ETC2.
    ASSERT_FALSE(loading::prepare_overlay(copy, document, 0, 1, 0x01, 4096, {}, reader::default_model_steps()));
    ASSERT_TRUE(copy.overlay);
    const auto* image = static_cast<const korvel_content::overlay_image::OverlayImage*>(copy.overlay->image.get());
    EXPECT_EQ(image->block_format, 1u);
    // The image holds exactly as many bytes as its shape calls for, with nothing cut off or left
    // over.
    EXPECT_EQ(image->data.size(), image->shape.chain_bytes);
    EXPECT_EQ(loading::prepare_overlay(copy, document, 0, 1, 0x01, 0, {}, reader::default_model_steps()),
              "Plan / Ground floor: ResourceLimit: No published drawing resolution fits the 0-pixel texture limit and "
              "GPU memory budget");
    // Removes the overlay made by the default steps, so that the checks below can only pass on the
    // one made now.
    copy.overlay.reset();
    ASSERT_FALSE(loading::prepare_overlay(copy, document, 0, 1, 0x01, 4096, {}, steps));
    ASSERT_TRUE(copy.overlay);
    // Corners are stored as consecutive x, y, z floats in the renderer frame: the first source
    // corner (-5,-4,0) becomes (-5, 0, 4).
    EXPECT_EQ(copy.overlay->corners[0], -5.0f);  // x
    EXPECT_EQ(copy.overlay->corners[2], 4.0f);   // −y
    EXPECT_EQ(copy.overlay->plane, (model::RendererPlane{0, 1, 0, 0}));

    // Only now can the document be given away: the direct calls above still needed it.
    auto session = reader::make_session(std::move(document));
    // Set before `shown` is copied from it, because the overlay task finds the plain scene through
    // this pointer.
    copy.base = base;
    auto shown = std::make_shared<const model::scene::Scene>(copy);
    // Mode 2 takes the drawing away; modes 0 and 1 keep it and differ in the mode stored with the
    // overlay.
    const struct {
        std::uint8_t mode;
        bool overlay;
    } cases[] = {{2, false}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        loading::request::Overlay request{session, shown, 0x01, 4096, 0, c.mode, std::nullopt};
        const auto outcome = loading::overlay_task(request, job_with(steps));
        const auto* ready = std::get_if<loading::outcome::ModelReady>(&outcome);
        ASSERT_NE(ready, nullptr);
        if (!c.overlay) {
            EXPECT_EQ(ready->model, base);  // mode 2 returns the base itself
            continue;
        }
        // The new scene points to the original base and not to `shown`, so repeated changes do not
        // build a chain of scenes.
        EXPECT_EQ(ready->model->base, base);
        ASSERT_TRUE(ready->model->overlay);
        EXPECT_EQ(ready->model->overlay->mode, c.mode);
        EXPECT_EQ(ready->model->overlay->image, shown->overlay->image);  // reused, not read again
    }
}

TEST_F(Documents, ChooseModelRanksAndChecksTheDestination) {
    auto session = reader::make_session(std::move(document));
    auto steps = reader::default_model_steps();
    // Only model 4 has readable bounds. It is second among the candidates, so choosing it shows
    // that overlap decided and not order.
    steps.drawings = scripted_reads(box(0, 0, 0, 1, 1, 1), {{4, box(0, 0, 0, 1, 1, 1)}});
    // A direct request names its model, and 3 is then taken although ranking would prefer 4. The
    // destination sheet is checked as well: sheet 1 is a page of the two-page sheet and is
    // refused. With no candidates the failure has a code but no detail.
    const struct {
        std::string_view name;
        loading::request::ChooseModel request;
        std::string expected;
    } cases[] = {
        {"ranked", {session, false, 0, false, 0, {3, 4}, 0, wanted_drawing}, "model 4"},
        {"direct", {session, true, 3, false, 0, {3, 4}, 0, wanted_drawing}, "model 3"},
        {"multipage", {session, false, 0, false, 0, {3, 4}, 1, wanted_drawing},
         "show_in_3d.unavailable: Drawings on multipage sheets cannot be shown in 3D"},
        {"no candidates", {session, false, 0, false, 0, {}, 0, wanted_drawing}, "show_in_3d.unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = loading::choose_model_task(c.request, job_with(steps));
        // An outcome that is neither a choice nor a failure makes `std::get` throw, which fails
        // the test too.
        if (const auto* chosen = std::get_if<loading::outcome::ModelChosen>(&outcome))
            EXPECT_EQ("model " + std::to_string(chosen->model), c.expected);
        else
            EXPECT_EQ(std::get<loading::outcome::Failed>(outcome).failure.fmt(), c.expected);
    }
}

// A SketchUp model's environments reach the scene as their files' settings say, in order and with
// their texels shared; one whose description gives no settings is shown and lights the model as
// it is.
TEST(SceneEnvironments, TheFilesSettingsOrTheNeutralReading) {
    using korvel_skp::decode::EnvironmentSettings;
    struct Case {
        std::optional<EnvironmentSettings> settings;
        float rotation;
        std::optional<float> skybox, light;
    };
    // In the settings the first flag switches the light and the second the skybox, while the
    // skybox's strength comes before the light's. A part switched off has no intensity at all; a
    // light that is on at strength 0 keeps the value 0. The rotation is kept either way.
    const Case cases[] = {
        {std::nullopt, 0.0f, 1.0f, 1.0f},
        {EnvironmentSettings{true, true, 90.0f, 2.0f, 0.5f}, 90.0f, 2.0f, 0.5f},
        {EnvironmentSettings{true, false, 270.0f, 2.0f, 0.0f}, 270.0f, std::nullopt, 0.0f},
        {EnvironmentSettings{false, true, 15.0f, 0.25f, 3.0f}, 15.0f, 0.25f, std::nullopt},
        {EnvironmentSettings{false, false, 0.0f, 1.0f, 1.0f}, 0.0f, std::nullopt, std::nullopt},
    };
    korvel_content::sketchup_prepared::ViewData views;
    // Each environment gets its own allocation, so comparing the pointers below shows both that
    // texels are shared and that the order is kept.
    for (const Case& c : cases)
        views.environments.push_back({.texels = std::make_shared<const std::vector<std::uint32_t>>(2, 0x80FF0000u),
                                      .value_count = 2, .width = 2, .height = 1, .usage = 1, .settings = c.settings});
    const auto scene = reader::scene_environments(&views);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& e = (*scene)[i];
        EXPECT_EQ(e.rgbe, views.environments[i].texels);
        EXPECT_EQ(e.width, 2u);
        EXPECT_EQ(e.rotation, cases[i].rotation);
        EXPECT_EQ(e.skybox_intensity, cases[i].skybox);
        EXPECT_EQ(e.light_intensity, cases[i].light);
    }
    // No view data and view data without environments give the same absent result, not an empty
    // list.
    EXPECT_FALSE(reader::scene_environments(nullptr));
    const korvel_content::sketchup_prepared::ViewData none;
    EXPECT_FALSE(reader::scene_environments(&none));
}

// Through the reader and the application core: a model shows, a drawing is placed with its cut
// and the camera faces it, and a pick that hits nothing leaves the inspect tool on.
TEST(ModelOnView, ShowPlaceAndPick) {
    reader::ProjectReader::Options options;
    // What the scene tells of the model: materials, textures, notes, elements, rooms, home camera.
    auto scene = scene_with(plan_drawing({0, 0, 1}));
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    appearance->materials.resize(2);
    appearance->notes = {"A note of loading"};
    scene.appearance = appearance;
    // The two identities differ only in their first byte, which is enough to tell wall and room
    // apart.
    korvel_vuve::Guid wall, room;
    wall.bytes[0] = 1;
    room.bytes[0] = 2;
    // The wall appears in two of the three batches, so the shown model has to list two elements
    // and not three.
    auto batches = std::make_shared<std::vector<model::scene::SceneBatch>>(3);
    (*batches)[0].element_identity = wall;
    (*batches)[1].element_identity = room;
    (*batches)[2].element_identity = wall;
    scene.instances = batches;
    auto zones = std::make_shared<model::scene::SceneZones>();
    // A zone's identity marks the room as a room volume, and it remains in the list of elements as
    // well.
    zones->identities = {room};
    scene.zones = zones;
    scene.home_camera = *camera::validate_orbit_view(1, 0.25f, {0, 0, 0}, 2);
    scene.environment.background = korvel_vuve::metadata::PublishedBackground::Black;
    scene.environment.sun_angles = korvel_vuve::metadata::SunAngles{10, 20};
    // The steps take a copy of the scene, so everything the model should show has to be set before
    // this line.
    options.model_steps = loading_steps(scene);
    // The generated project's model is a placeholder that only the scripted steps load: the project
    // is opened at the model.
    auto opened = open_project(writer::bxpk_project({{.title = "Plan"}}, 1), std::move(options),
                               reader::ContentChoice{reader::ContentKind::Model, 1});
    auto& app = opened.app;
    auto* reader = dynamic_cast<reader::ProjectReader*>(app.reader.get());
    ASSERT_NE(reader, nullptr);
    // Gives the reader the encoding and texture limit that placing a drawing needs, the same
    // values the overlay test uses.
    reader->set_drawing_support(0x01, 4096);
    ASSERT_TRUE(app.model_on_view()) << application::status::text(app.status());
    // The project has one single-page sheet at entry 0, so its model is entry 1.
    EXPECT_EQ(app.reading().resident_model->identity, 1u);
    {
        const auto& shown = *app.reading().resident_model;
        EXPECT_EQ(shown.material_count, 2u);
        EXPECT_EQ(shown.texture_count, 0u);
        EXPECT_EQ(shown.diagnostics, (std::vector<std::string>{"A note of loading"}));
        EXPECT_EQ(shown.elements, (std::vector<reader::ElementKey>{{wall.bytes, 0}, {room.bytes, 0}}));
        EXPECT_EQ(shown.room_volumes, (std::set<reader::ElementKey>{{room.bytes, 0}}));
        EXPECT_EQ(shown.published_camera, scene.home_camera);
        EXPECT_EQ(app.camera, scene.home_camera);
        EXPECT_TRUE(shown.navigation_data);
        // The published background and sun become the view's lighting.
        EXPECT_EQ(shown.lighting.background, 1u);
        EXPECT_EQ(app.lighting.background, 1u);
        EXPECT_EQ(app.lighting.sun_azimuth, 10.0f);
        EXPECT_EQ(app.lighting.sun_altitude, 20.0f);
    }
    // With no drawing placed, the camera still moves: the loaded model has what navigation needs.
    app.execute(application::commands::MoveCamera{1.5f, camera::Orbit{0.15f, 0}});
    // The camera has to have left its home first, or the reset below would prove nothing.
    EXPECT_NE(app.camera, scene.home_camera);
    app.execute(application::commands::MoveCamera{1.5f, camera::Reset{}});
    EXPECT_EQ(app.camera, scene.home_camera);

    // Drawing 0 in mode 1. The placement is done by background work, so the app is turned until
    // idle before the result is read.
    app.execute(application::commands::PlaceDrawing{0, 1});
    ASSERT_TRUE(turn_until_idle(app));
    const auto& resident = app.reading().resident_model;
    ASSERT_TRUE(resident && resident->scene && resident->scene->overlay) << application::status::text(app.status());
    EXPECT_EQ(resident->drawing, (reader::PlacedDrawing{0, 1}));
    // The drawing lies flat, so the camera takes the same 45 degree pitch as in the view test, in
    // place of the home camera's.
    EXPECT_FLOAT_EQ(app.camera.pitch, std::numbers::pi_v<float> / 4);
    EXPECT_GE(app.camera.distance, 0.01f);

    // Hitting nothing is a valid answer and not an error, so it has to arrive as a reply without
    // an element.
    app.work_slots->steps.inspect = [](const reader::ResidentModel&, const application::PickRequest&,
                                       const application::work::CancelProbe&) {
        return element_links::InspectionHit(element_links::hit::Nothing{});
    };
    app.execute(application::commands::SetInspectTool{0});
    app.execute(application::commands::InspectAtPoint{1.5f, {0.5f, 0.5f}});
    // The mode is 1 while the pick is under way and goes back to 0, the value the tool was set to,
    // once the reply is in.
    EXPECT_EQ(app.inspection.mode, 1);
    // The reply comes from background work and is only taken over by `poll`. The loop ends as soon
    // as it is there and gives up after 2000 rounds of at least 1 ms, so a lost reply fails the
    // assertion below and does not hang the test.
    for (int i = 0; i < 2000 && !std::holds_alternative<application::inspection_result::Reply>(app.inspection.result); ++i) {
        application::work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(std::holds_alternative<application::inspection_result::Reply>(app.inspection.result));
    EXPECT_FALSE(std::get<application::inspection_result::Reply>(app.inspection.result).element);
    EXPECT_EQ(app.inspection.mode, 0);
}

}  // namespace
}  // namespace model_loading_test
