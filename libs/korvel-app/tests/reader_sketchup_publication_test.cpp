// What a SketchUp model's records give the resident model: its layers as the tag table, the
// group of each element, the visibility lists of hidden parents, and its saved views.

#include "korvel_app/reader/sketchup_publication.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_content/sketchup_prepared.hpp"

namespace reader_sketchup_publication_test {
namespace {

namespace sp = korvel_content::sketchup_prepared;
using korvel_app::reader::ResidentModel;

korvel_app::reader::ElementKey element(std::uint8_t n) {
    korvel_app::reader::ElementKey key;
    key.guid[0] = n;
    return key;
}

std::vector<std::uint8_t> list_of(const std::optional<korvel_app::reader::VisibilityOverride>& entry) {
    return entry && *entry ? **entry : std::vector<std::uint8_t>{9};
}

TEST(SketchupPublication, LayersGroupsAndSavedViews) {
    // Layers "Walls" (hidden at the start) and "Layer0"; group 1 lies on Walls under instance 7,
    // which the model hides, and the second view hides instance 7 as well.
    auto tags = std::make_shared<sp::TagRecord>();
    tags->has_layer0 = true;
    tags->layer0_index = 1;
    tags->names = {"Walls", "Layer0"};
    tags->flagged = {0};
    tags->groups = {{}, {{0}, {{1, 7}}}};
    tags->element_groups = {{element(2).guid, 1}};
    tags->hidden = {std::make_shared<const std::set<std::uint64_t>>(), std::make_shared<const std::set<std::uint64_t>>(std::set<std::uint64_t>{7})};
    // The second view hides layer 0 and a position past the table, which is dropped.
    tags->scenes = {{"Front", {}, nullptr, nullptr},
                    {"Back", {3, 9}, nullptr, std::make_shared<const std::set<std::uint64_t>>(std::set<std::uint64_t>{7}), {0, 5}}};
    auto views = std::make_shared<sp::ViewData>();
    views->environments.resize(1);
    views->environments[0].name = "Overcast";
    views->views = {{.name = "Front", .eye = std::array<double, 3>{0, -100, 0}, .target = std::array<double, 3>{0, 0, 0}, .environment = 0},
                    {.name = "Back", .eye = std::array<double, 3>{0, 100, 0}, .target = std::array<double, 3>{0, 0, 0}, .parallel = true},
                    {.name = "No camera"}};
    korvel_app::model::scene::Scene scene;
    scene.sketchup_records = tags;
    scene.sketchup_view = views;

    ResidentModel model;
    model.elements = {element(1), element(2)};
    korvel_app::reader::add_sketchup_publication(model, scene);
    EXPECT_EQ(model.tags, (std::vector<std::string>{"Walls", "Layer0"}));
    EXPECT_EQ(model.tag_table.untagged, 1u);
    EXPECT_EQ(model.tag_table.hidden_at_start, std::vector<std::uint64_t>{0});
    EXPECT_EQ(model.tag_table.group_tags, (std::vector<std::vector<std::uint64_t>>{{}, {0}}));
    EXPECT_EQ(model.element_groups, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(list_of(model.default_overrides[0]), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(list_of(model.default_overrides[1]), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(model.lighting.environment_images, 1u);
    EXPECT_EQ(model.lighting.environment_names, std::vector<std::string>{"Overcast"});

    EXPECT_EQ(model.view_names, (std::vector<std::string>{"Front", "Back", "No camera"}));
    ASSERT_EQ(model.views.size(), 3u);
    const auto& front = model.views[0];
    EXPECT_EQ(front.environment_mode, 2);
    EXPECT_EQ(front.environment_image, 0u);
    ASSERT_TRUE(front.camera);
    EXPECT_EQ(front.camera->projection, 0) << "a perspective view has a field of view";
    EXPECT_NEAR(front.camera->eye[1], -2.54, 1e-12) << "inches become metres";
    EXPECT_NEAR(front.camera->direction[1], 1.0, 1e-12);
    EXPECT_TRUE(front.hidden_tags.empty()) << "its page hides no layer";
    EXPECT_FALSE(front.overrides[0] || front.overrides[1]) << "a view that remembers no hidden parents keeps the model's";
    const auto& back = model.views[1];
    EXPECT_EQ(back.environment_mode, 0);
    ASSERT_TRUE(back.camera);
    EXPECT_EQ(back.camera->projection, 1) << "a parallel view has none";
    EXPECT_NEAR(back.camera->direction[1], -1.0, 1e-12);
    EXPECT_EQ(back.hidden_tags, std::vector<std::uint64_t>{0});
    EXPECT_FALSE(back.overrides[0]);
    EXPECT_EQ(list_of(back.overrides[1]), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_FALSE(model.views[2].camera);
    EXPECT_EQ(model.views[2].hidden_tags, std::vector<std::uint64_t>{0}) << "without its page: the layers hidden at the start";

    // A model whose only layer is "Layer0" records no layers: no tags and no group has one.
    auto plain = std::make_shared<sp::TagRecord>();
    plain->groups = {{}};
    korvel_app::model::scene::Scene plain_scene;
    plain_scene.sketchup_records = plain;
    ResidentModel untagged;
    untagged.elements = {element(1)};
    korvel_app::reader::add_sketchup_publication(untagged, plain_scene);
    EXPECT_TRUE(untagged.tags.empty());
    EXPECT_FALSE(untagged.tag_table.untagged);
    EXPECT_TRUE(untagged.tag_table.group_tags.empty());
    EXPECT_EQ(untagged.element_groups, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(untagged.views.empty());

    // A scene without SketchUp records (a VUVe model) leaves the model as it is.
    ResidentModel vuve;
    vuve.tags = {"kept"};
    korvel_app::reader::add_sketchup_publication(vuve, korvel_app::model::scene::Scene{});
    EXPECT_EQ(vuve.tags, std::vector<std::string>{"kept"});
    EXPECT_TRUE(vuve.views.empty());
}

}  // namespace
}  // namespace reader_sketchup_publication_test
