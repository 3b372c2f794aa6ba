/*
 * Runs commands against a Session and checks the application state around a model on view. Most
 * tests start from model_on_view, which opens a catalog with one sheet and one model and finishes
 * the model's load. Commands then change the camera, lighting, inspection or help, and the checks
 * read the result from the application. Where a condition has no command of its own, a test writes
 * it straight into the reader or the application before the command under test. The model is entry
 * 1 throughout, which the model keys and camera commands rely on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "application_support.hpp"

namespace application_model_test {
using namespace korvel_app;
using namespace korvel_app::testing;

namespace {

// Builds a new model on each call, so a test can change its copy before loading it. The published
// yaw, sun and background are the numbers that later checks look for, and the room volume's key is
// the one highlighted in the room volume test.
std::shared_ptr<reader::ResidentModel> tower() {
    auto model = std::make_shared<reader::ResidentModel>();
    model->navigation_data = true;
    model->geometry = true;
    // Starts from the default view and changes only the yaw, so a reset to the published camera
    // can be recognised by yaw 2.
    model->published_camera = camera::default_view();
    model->published_camera->yaw = 2;
    model->lighting.sun = std::array<float, 2>{120, 45};
    model->lighting.background = 4;
    model->room_volumes = {reader::ElementKey{{5}, 0}};
    return model;
}

// A document whose model (entry 1) is on view.
void model_on_view(Session& s, std::shared_ptr<reader::ResidentModel> model = tower()) {
    // The single sheet takes index 0, which puts the model at index 1.
    auto catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    s.open(catalog);
    s.show_model(1, std::move(model));
}

}  // namespace

TEST(ModelView, ALoadedModelTakesItsPublishedCameraAndLighting) {
    Session s;
    model_on_view(s);
    EXPECT_TRUE(s.app.model_shown);
    EXPECT_FALSE(s.app.home_shown);
    EXPECT_EQ(s.app.camera.yaw, 2);
    EXPECT_EQ(s.app.lighting.sun_azimuth, 120);
    EXPECT_EQ(s.app.lighting.background, 4);
    // The lighting is tied to a document revision and an entry, so it can be told which model it
    // was taken for.
    EXPECT_EQ(s.app.lighting_for_model, (ModelKey{s.app.reading().document_revision, 1}));
    // The navigation help starts by itself for a model with navigation data.
    EXPECT_TRUE(s.app.navigation_help.requested);
    EXPECT_EQ(s.app.navigation_help.progress[0], 0);
}

TEST(ModelView, ModelLoadedOutsideAModelLoadDoesNothing) {
    Session s;
    s.open(sheets(1));
    // No model load is under way here, only a sheet on view, so the command must not switch to the
    // model view.
    s.run(cmd::ModelLoaded{});
    EXPECT_FALSE(s.app.model_shown);
}

TEST(ModelView, AFailedModelLoadStaysOnTheSheet) {
    Session s;
    auto catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    s.open(catalog);
    s.run(cmd::SelectEntry{1});
    s.run(cmd::ActivateEntry{});
    // Ends the load on the reader's side first. The failure itself travels in the ModelLoaded
    // command that follows.
    s.reader->finish_model();
    s.run(cmd::ModelLoaded{failure::Failure(failure::UserFailure::ContentDamaged)});
    EXPECT_FALSE(s.app.model_shown);
    EXPECT_EQ(status::text_of(s.app.status()), "content.damaged");
}

TEST(ModelView, LightingIsCheckedBeforeItIsTaken) {
    struct Case {
        std::string_view name;
        std::function<void(Lighting&)> change;
        bool accepted;
    };
    // Each case changes the default lighting only in what its name says. The value 100000.1f is
    // distinct from the limit, as floats of this size are 1/128 apart. NaN needs its own case
    // because a plain test for less than zero is false for it. Background 5 is accepted only
    // together with an environment image.
    const Case cases[] = {
        {"illuminance at its limit", [](Lighting& l) { l.illuminance = 100000; }, true},
        {"illuminance past it", [](Lighting& l) { l.illuminance = 100000.1f; }, false},
        {"environment without image", [](Lighting& l) { l.background = 5; }, false},
        {"environment with image", [](Lighting& l) { l.background = 5; l.environment_image_set = true; }, true},
        {"azimuth 360", [](Lighting& l) { l.sun_azimuth = 360; }, true},
        {"altitude below -90", [](Lighting& l) { l.sun_altitude = -91; }, false},
        {"negative ambient", [](Lighting& l) { l.ambient = -1; }, false},
        {"ambient NaN", [](Lighting& l) { l.ambient = NAN; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.app.sunlight.following = true;
        Lighting lighting;
        c.change(lighting);
        s.run(cmd::SetLighting{lighting});
        EXPECT_EQ(s.app.lighting == lighting, c.accepted);
        // A refusal is reported by a notice, and accepted lighting raises none.
        EXPECT_EQ(s.notice_key().has_value(), !c.accepted);
    }
    Session s;
    s.app.sunlight.following = true;
    Lighting moved;
    // Placing the sun by hand has to end the mode in which it follows by itself.
    moved.sun_azimuth = 10;
    s.run(cmd::SetLighting{moved});
    EXPECT_FALSE(s.app.sunlight.following);
}

TEST(ModelView, ResetLightingWithoutAPublishedSun) {
    Session s;
    auto model = tower();
    // With no published lighting to return to, the reset must arrive at the defaults.
    model->lighting = {};
    model_on_view(s, model);
    s.run(cmd::SetLighting{Lighting{false, 0, 10, 10, 10, 10, false, false, 2, 0}});
    s.run(cmd::ResetLighting{});
    EXPECT_EQ(s.app.lighting, Lighting{});
}

TEST(ModelView, AFlightStepTurnsThenTravelsItsMetres) {
    Session s;
    auto model = tower();
    model->scale = 2;  // metres per model unit
    model_on_view(s, model);
    const camera::OrbitView before = s.app.camera;
    // Reads the eye position out of a view, so that travel can be measured in model units.
    const auto eye = [](const camera::OrbitView& view) { return camera::projection_extent(view, 1, 1).eye; };
    // One metre forward after turning a quarter: the eye moves half a model unit.
    s.run(cmd::WalkStep{ExploreMovement{0.25f, 0, 0, 0, 1, 10, 0.1f, 1}});
    EXPECT_NE(s.app.camera.yaw, before.yaw);
    const auto from = eye(before), to = eye(s.app.camera);
    // One metre at 2 metres per unit is 0.5 units. The distance holds only if the turn leaves the
    // eye in place, as turning about the target would shift it too.
    EXPECT_NEAR(std::hypot(to[0] - from[0], to[1] - from[1], to[2] - from[2]), 0.5f, 1e-4);
}

TEST(ModelView, ASheetShownInPlaceOfTheModelLeavesTheModelView) {
    Session s;
    model_on_view(s);
    s.show_sheet(0);
    EXPECT_FALSE(s.app.model_shown);
    EXPECT_TRUE(s.app.sheet_on_view());
    // Leaving for a sheet also drops the model's camera, so the published yaw of 2 does not
    // linger.
    EXPECT_EQ(s.app.camera, camera::default_view());
}

TEST(ModelView, CameraMovesAdvanceTheNavigationHelp) {
    Session s;
    model_on_view(s);
    s.run(cmd::NavigationHelp{3});  // shown as the guide
    ASSERT_EQ(s.app.navigation_help.progress[3], 1);
    // At the pitch limit a further tilt is cut off and the camera stays as it was. Progress counts
    // real changes only, so this move earns none.
    s.app.camera.pitch = camera::limits::pitch;
    s.run(cmd::MoveCamera{1, camera::Orbit{0, 1}});  // already at the limit: no change
    EXPECT_EQ(s.app.navigation_help.progress[0], 0);
    s.run(cmd::MoveCamera{1, camera::Orbit{0.2f, 0}});
    EXPECT_EQ(s.app.navigation_help.progress[0], 1);
    s.run(cmd::MoveCamera{1, camera::Zoom{2}});
    EXPECT_EQ(s.app.navigation_help.progress[1], 1);
    s.run(cmd::MoveCamera{1, camera::Reset{}});  // back to the published camera
    EXPECT_EQ(s.app.camera.yaw, 2);
    // Raises the first step from 1 to 2, although no further orbit was made.
    s.run(cmd::NavigationHelp{4});
    EXPECT_EQ(s.app.navigation_help.progress[0], 2);
}

TEST(ModelView, ResetViewWithAPlacedDrawingAsksTheReader) {
    Session s;
    auto model = tower();
    model->drawing = {3, 1};
    model_on_view(s, model);
    s.run(cmd::MoveCamera{1, camera::Reset{}});
    // With a placed drawing the reset goes to the reader as exactly one request.
    ASSERT_EQ(s.reader->drawing_requests.size(), 1u);
    EXPECT_EQ(s.reader->drawing_requests[0].kind, 5);
}

// Mode 255 is the tool switched off, 0 is switched on with nothing picked, and 1 follows a pick.
// Clearing an inspection returns to 0 and keeps the tool on, while closing the project goes to 255
// and forgets the model.
TEST(Inspect, TheToolFollowsTheModelView) {
    Session s;
    s.run(cmd::SetInspectTool{0});
    EXPECT_EQ(s.app.inspection.mode, 255);  // home: the tool stays off
    model_on_view(s);
    s.run(cmd::SetInspectTool{0});
    EXPECT_EQ(s.app.inspection.mode, 0);
    EXPECT_EQ(s.app.inspection.inspected_model, (ModelKey{s.app.reading().document_revision, 1}));
    s.run(cmd::InspectAtPoint{1.5f, {0.5f, 0.5f}});
    EXPECT_EQ(s.app.inspection.mode, 1);
    ASSERT_TRUE(s.app.inspection.pick);
    EXPECT_EQ(s.app.inspection.pick->point, (std::array<float, 2>{0.5f, 0.5f}));
    s.run(cmd::ClearInspection{});
    EXPECT_EQ(s.app.inspection.mode, 0);
    EXPECT_FALSE(s.app.inspection.pick);
    s.run(cmd::CloseProject{});
    EXPECT_EQ(s.app.inspection.mode, 255);
    EXPECT_FALSE(s.app.inspection.inspected_model);
}

TEST(Inspect, NothingWhileALoadIsPending) {
    Session s;
    model_on_view(s);
    s.run(cmd::SetInspectTool{0});
    // Makes the reader look as if a load were waiting. The tool is already on, so the missing pick
    // can only come from that.
    s.reader->edit().queued_request = true;
    s.run(cmd::InspectAtPoint{1, {0.1f, 0.1f}});
    EXPECT_FALSE(s.app.inspection.pick);
}

TEST(Inspect, HidingRoomVolumesEndsTheInspectionOfOne) {
    Session s;
    model_on_view(s);
    s.app.inspection.highlighted = reader::ElementKey{{5}, 0};
    s.run(cmd::ShowRoomVolumes{false});  // the model's default already hides them
    // The value 2 leaves the choice to the model, 1 shows room volumes and 0 hides them. A request
    // that matches the default keeps 2.
    EXPECT_EQ(s.app.room_volumes, 2);
    s.run(cmd::ShowRoomVolumes{true});
    EXPECT_EQ(s.app.room_volumes, 1);
    // Highlights the model's room volume again, just before the hide that has to clear it.
    s.app.inspection.highlighted = reader::ElementKey{{5}, 0};
    s.run(cmd::ShowRoomVolumes{false});
    EXPECT_EQ(s.app.room_volumes, 0);
    EXPECT_FALSE(s.app.inspection.highlighted);
}

TEST(Explore, HelpStepsAndGravity) {
    Session s;
    model_on_view(s);
    s.run(cmd::ExploreHelp{4});
    // The fields are the position shown, the number of steps and the step itself, so this is the
    // first of six, step 0.
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{1, 6, 0}));
    s.run(cmd::ExploreHelp{2});  // not the next step
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{1, 6, 0}));
    for (std::uint8_t step = 0; step < 4; ++step) s.run(cmd::ExploreHelp{step});
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{5, 6, 4}));
    // Filled in so that the check below can see SetGravity discard it.
    s.app.walking.cached_camera = camera::default_view();
    s.run(cmd::SetGravity{true});
    EXPECT_TRUE(s.app.settings.explore_gravity);
    EXPECT_FALSE(s.app.walking.cached_camera);
    EXPECT_EQ(s.app.gravity_status(), (GravityStatus{true, true, 1}));
    // Turning gravity on completes step 4 by itself and moves the help to the last step.
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{6, 6, 5}));
    // Emptied so that the save found below comes from finishing the help and not from the gravity
    // setting.
    s.app.settings_to_save.reset();
    s.run(cmd::ExploreHelp{5});
    EXPECT_TRUE(s.app.settings.explore_coached);
    EXPECT_TRUE(s.app.settings_to_save);
    EXPECT_FALSE(s.app.explore_help.help_shown);
}

TEST(Explore, WithoutWalkingTheGravityStepIsLeftOut) {
    Session s;
    auto model = tower();
    model_on_view(s, model);
    // Marks walking as failed for this very model, identified by its publication or, without one,
    // by the model object. The gravity step then drops out and the total falls from six to five.
    s.app.walking.failed_for = model->publication ? model->publication : std::shared_ptr<const void>(model);
    s.run(cmd::ExploreHelp{4});
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{1, 5, 0}));
    EXPECT_EQ(s.app.gravity_status(), (GravityStatus{false, true, 2}));
    s.run(cmd::ExploreHelp{0});
    s.run(cmd::ExploreHelp{1});
    s.run(cmd::ExploreHelp{2});
    s.run(cmd::ExploreHelp{5});  // step 3 still open: hidden, not completed
    EXPECT_FALSE(s.app.settings.explore_coached);
    s.run(cmd::ExploreHelp{4});
    // Reopening continues where the help was left: steps 0 to 2 stay done, so step 3 is shown as
    // the fourth of five.
    EXPECT_EQ(s.app.next_explore_step(), (ExploreStep{4, 5, 3}));
}
}  // namespace application_model_test
