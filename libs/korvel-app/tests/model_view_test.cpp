/*
 * Drives an application session through commands and checks how tags, published views and a
 * running load change what is shown. A small model, held in memory and rebuilt for each test that
 * shows one, goes into the session, and the results are read back from the application state, the
 * resident model and the renderer report. Hidden tags, cut, camera, lighting, sun and inspection
 * are state that one command leaves for the next, so the order of the commands within a test
 * matters.
 */
#include <gtest/gtest.h>

#include "application_support.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/tags.hpp"

namespace model_view_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::testing;
using reader::ElementKey;

// The order in which the model lists these keys is what the flag lists follow: wall is element 0,
// door 1 and roof 2.
const ElementKey wall{{1}, 0}, door{{2}, 0}, roof{{3}, 0};

// Three element groups (walls, doors, roof) under the tags "Walls", "Doors" and "Roof"; the roof
// is hidden at the start. Two published views: one from the south with a cut and the doors
// hidden, one that only brings a date.
std::shared_ptr<reader::ResidentModel> house() {
    // Builds a fresh model on each call, so a test may change its copy without touching another
    // one. The publication is a new pointer each time too, which lets a test tell two models apart
    // by it.
    auto model = std::make_shared<reader::ResidentModel>();
    model->navigation_data = true;
    model->geometry = true;
    model->publication = std::make_shared<int>(1);
    model->published_camera = camera::default_view();
    model->bounds = {{-10, -10, 0}, {10, 10, 6}};
    model->scale = 15;
    model->elements = {wall, door, roof};
    // Element i is in group i and group i carries tag i, so one number names an element, its group
    // and its tag. Hiding tag 2 therefore shows up as flag 2 of an element list.
    model->element_groups = {0, 1, 2};
    model->tags = {"Walls", "Doors", "Roof"};
    model->tag_table.hidden_at_start = {2};
    model->tag_table.group_tags = {{0}, {1}, {2}};
    model->site.sun.enabled = true;
    model->site.sun.location = settings::SiteLocation{47.37, 8.54};
    model->site.sun.utc_offset_minutes = 60;
    model->lighting.environment_images = 2;

    reader::PublishedView south;
    south.name = "South";
    south.camera = camera::PublishedPose{0, 1.0, {0, -30, 2}, {0, 1, 0}};
    // This mode goes with a cut plane to bring; the second view has mode 1 and no plane, and
    // applying it removes the cut.
    south.section_mode = 2;
    south.cut_plane = model::Plane{{0, 0, -1}, 3};
    south.environment_mode = 2;
    south.environment_image = 1;
    south.hidden_tags = {1};
    reader::PublishedView evening;
    evening.name = "Evening";
    evening.local_time = reader::LocalDateTime{2024, 6, 21, 20, 0, 0};
    evening.section_mode = 1;
    model->views = {south, evening};
    model->view_names = {"South", "Evening"};
    return model;
}

// The sheet takes entry 0, so House is entry 1 and Shed entry 2, the numbers later given to
// show_model.
void model_on_view(Session& s, std::shared_ptr<reader::ResidentModel> model = house()) {
    auto catalog = sheets(1);
    catalog.push_back(model_entry("House"));
    catalog.push_back(model_entry("Shed"));
    s.open(catalog);
    s.show_model(1, std::move(model));
}

// Reads the set of hidden indexes, not of shown ones; an empty set means that everything is shown.
std::set<std::uint64_t> hidden(const Session& s) { return element_query_for_tags(s.app); }

TEST(Tags, ShowTagChangesTheShownModelsSet) {
    Session s;
    model_on_view(s);
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{2})) << "the default set";
    // Despite the name, a 1 marks an element that is hidden: with tag 2 hidden the list is {0, 0,
    // 1}, the 1 being the roof.
    EXPECT_EQ(model_view::visible_elements(s.app, *s.app.reading().resident_model), (std::vector<std::uint8_t>{0, 0, 1}));
    // The first number is the tag and the second is 1 to show it or 0 to hide it. With three tags
    // the valid indexes are 0 to 2.
    s.run(cmd::ShowTag{3, 0});
    EXPECT_FALSE(s.app.tag_visibility) << "an index equal to the number of tags does nothing";
    s.run(cmd::ShowTag{0, 1});
    EXPECT_FALSE(s.app.tag_visibility) << "showing a shown tag changes nothing";
    s.run(cmd::ShowTag{0, 0});
    // The first real change starts from the default set {2} and adds 0 to it; the default is not
    // thrown away.
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{0, 2}));
    s.run(cmd::ShowTag{2, 1});
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{0}));
    EXPECT_EQ(model_view::visible_elements(s.app, *s.app.reading().resident_model), (std::vector<std::uint8_t>{1, 0, 0}));

    // Another model starts from its own default set.
    auto shed = house();
    // A publication of its own marks this as a different model and not a new value of the first
    // one.
    shed->publication = std::make_shared<int>(2);
    shed->tag_table.hidden_at_start = {1};
    s.show_model(2, shed);
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{1}));
    s.run(cmd::ShowTag{0, 0});
    // The shed's default {1} plus the newly hidden 0. Neither the 0 nor the 2 hidden earlier for
    // the house plays a part.
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{0, 1}));
}

TEST(Tags, HidingTheInspectedElementEndsTheInspection) {
    Session s;
    model_on_view(s);
    s.run(cmd::SetInspectTool{0});
    s.app.inspection.highlighted = door;
    // Tag 0 is on the walls and the highlighted door is in group 1, so the inspection has no
    // reason to end.
    s.run(cmd::ShowTag{0, 0});
    EXPECT_EQ(s.app.inspection.highlighted, door) << "another tag keeps it";
    s.run(cmd::InspectAtPoint{1, {0.5f, 0.5f}});
    ASSERT_TRUE(s.app.inspection.pick);
    EXPECT_EQ(s.app.inspection.pick->visible_elements, (std::vector<std::uint8_t>{1, 0, 1})) << "the pick skips hidden groups";
    // The pick carries the flags {1, 0, 1} from the moment it was started. Showing the walls makes
    // that list out of date, so the pick has to go even though the door itself is not affected.
    s.run(cmd::ShowTag{0, 1});
    EXPECT_FALSE(s.app.inspection.pick) << "a pick in flight is ended by any change";
    s.app.inspection.highlighted = door;
    s.run(cmd::ShowTag{1, 0});
    EXPECT_FALSE(s.app.inspection.highlighted);
}

TEST(Tags, VisibilityListsAndSingleTagModels) {
    Session s;
    auto model = house();
    // The override holds one byte for three elements. It hides element 0, the default set still
    // hides element 2, and the result has its full length: {1, 0, 1}.
    model->default_overrides[0] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    model_on_view(s, model);
    EXPECT_EQ(model_view::visible_elements(s.app, *model), (std::vector<std::uint8_t>{1, 0, 1}));
    auto single = house();
    single->tags = {"Everything"};
    // An empty list stands for no filtering at all, although the table of this model still hides
    // tag 2 at the start.
    EXPECT_TRUE(model_view::visible_elements(s.app, *single).empty()) << "fewer than two tags filter nothing";
}

TEST(Views, AViewBringsCameraCutBackgroundAndTags) {
    Session s;
    model_on_view(s);
    s.run(cmd::SetInspectTool{0});
    s.app.inspection.highlighted = wall;
    // The old model is kept alive here so that its pointer can be compared with the new one: a cut
    // replaces the resident model, while scene and publication stay shared.
    const auto before = s.app.reading().resident_model;
    s.run(cmd::ApplyView{0});
    const auto after = s.app.reading().resident_model;
    ASSERT_NE(after, before) << "a new cut is a new model value";
    EXPECT_EQ(after->scene, before->scene);
    EXPECT_EQ(after->publication, before->publication);
    ASSERT_TRUE(after->cut);
    // The bounds run from height 0 to 6, so a cut at height 3 passes through their centre. For the
    // renderer the normal lies along y instead of z and the distance is 0.
    EXPECT_EQ(*after->cut, (model::RendererPlane{0, -1, 0, 0}));
    EXPECT_FALSE(s.app.inspection.highlighted) << "the cut ended the inspection";
    const auto expected = camera::view_from_pose(*before->views[0].camera, before->bounds.min, before->bounds.max, 15);
    ASSERT_TRUE(expected);
    EXPECT_EQ(s.app.camera, *expected);
    EXPECT_EQ(s.app.lighting.background, 5);
    EXPECT_EQ(s.app.lighting.environment_image, 1u);
    // The view's tags replace the set and are not added to it: the default {2} becomes {1}, so the
    // roof is shown again.
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{1}));
    EXPECT_EQ(application::browser::selected_entry(s.app), std::optional<std::uint64_t>(0));

    s.run(cmd::ApplyView{0});
    EXPECT_EQ(s.app.reading().resident_model, after) << "the same cut again: no new model";
    // There are two views, 0 and 1, so 2 is one past the end.
    s.run(cmd::ApplyView{2});
    EXPECT_EQ(application::browser::selected_entry(s.app), std::optional<std::uint64_t>(0)) << "an unknown view does nothing";
    s.run(cmd::MoveCamera{1, camera::Zoom{2}});
    EXPECT_FALSE(application::browser::selected_entry(s.app)) << "until the camera moves";

    // This view lists no hidden tags, which hides nothing: neither the doors of the view before
    // nor the roof of the default set.
    s.run(cmd::ApplyView{1});
    EXPECT_FALSE(s.app.reading().resident_model->cut);
    EXPECT_EQ(s.app.lighting.background, 5) << "no environment mode: kept";
    EXPECT_TRUE(hidden(s).empty());
    EXPECT_FALSE(s.app.sunlight.issue);
    ASSERT_TRUE(s.app.sunlight.instant_utc);
    // The first number is 12:00 UTC on 21 June 2024. Seven hours later it is 19:00 UTC, which is
    // 20:00 at an offset of 60 minutes.
    EXPECT_EQ(*s.app.sunlight.instant_utc, 1718971200 + 7 * 3600) << "20:00 at UTC+1";
    EXPECT_EQ(application::browser::selected_entry(s.app), std::optional<std::uint64_t>(1));
}

TEST(Views, AnImpossibleDateStillAppliesTheRest) {
    Session s;
    auto model = house();
    // 2024 is a leap year, but its February still ends on the 29th.
    model->views[0].local_time = reader::LocalDateTime{2024, 2, 30, 12, 0, 0};
    model_on_view(s, model);
    s.run(cmd::ApplyView{0});
    ASSERT_TRUE(s.app.sunlight.issue);
    EXPECT_EQ(failure::key(*s.app.sunlight.issue), "sun.date_unusable");
    EXPECT_NE(s.app.camera, camera::default_view());
    EXPECT_EQ(hidden(s), (std::set<std::uint64_t>{1}));
}

TEST(Views, NothingWhileNoModelIsShown) {
    Session s;
    auto catalog = sheets(1);
    s.open(catalog);
    s.run(cmd::ApplyView{0});
    s.run(cmd::ShowTag{0, 0});
    // Both commands leave their state unset, so no choice is waiting for a model that is shown
    // later.
    EXPECT_FALSE(s.app.view_entry);
    EXPECT_FALSE(s.app.tag_visibility);
}

TEST(RendererReport, TheLoadsViewChoiceDecidesCameraAndLighting) {
    Session s;
    model_on_view(s);
    // The session gets yaw 1, azimuth 77 and volumes on, while the loading model brings 2, 10 and
    // off. Each reported value thus tells which side it came from.
    s.app.camera.yaw = 1;
    s.app.lighting.sun_azimuth = 77;
    s.app.room_volumes = 1;
    auto loading = house();
    loading->published_camera->yaw = 2;
    loading->lighting.sun = std::array<float, 2>{10, 20};
    loading->room_volumes_shown_by_default = false;
    auto& reading = s.reader->edit();
    reading.model_load_phase = 1;
    reading.loading_model = loading;

    struct Case {
        reader::ViewChoiceKind kind;
        float yaw, azimuth;
        bool volumes;
    };
    // Keeping the view takes all three values from the session, the opening view takes the camera
    // from the loading model, and no choice takes all three from that model.
    const Case cases[] = {
        {reader::ViewChoiceKind::KeepView, 1, 77, true},
        {reader::ViewChoiceKind::OpeningView, 2, 77, true},
        {reader::ViewChoiceKind::None, 2, 10, false},
    };
    for (const auto& c : cases) {
        reading.load_view.kind = c.kind;
        const ModelViewReport report = poll_renderer_report(s.app);
        EXPECT_EQ(report.model, loading);
        EXPECT_TRUE(report.loading);
        EXPECT_EQ(report.camera.yaw, c.yaw) << int(c.kind);
        EXPECT_EQ(report.lighting.sun_azimuth, c.azimuth) << int(c.kind);
        EXPECT_EQ(report.room_volumes, c.volumes) << int(c.kind);
        EXPECT_FALSE(report.highlighted);
        EXPECT_EQ(report.visible_elements, (std::vector<std::uint8_t>{0, 0, 1}));
    }
    // The loading model is still set, but without a load phase the report goes back to the
    // resident model and the session's camera.
    reading.model_load_phase.reset();
    // With no shadow setting the quality comes from the session's lighting, and the report says
    // so.
    s.app.settings.shadows.reset();
    s.app.lighting.quality = 4;
    const ModelViewReport shown = poll_renderer_report(s.app);
    EXPECT_EQ(shown.model, s.app.reading().resident_model);
    EXPECT_EQ(shown.camera.yaw, 1);
    EXPECT_EQ(shown.shadow_quality, 4);
    EXPECT_FALSE(shown.quality_from_settings);
}

}  // namespace
}  // namespace model_view_test
