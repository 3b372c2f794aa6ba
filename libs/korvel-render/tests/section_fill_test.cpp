// The section fill: its uniform's bytes, its values (the fill colour made linear, the rainbow
// ramp along the longest side), the debug switch from the environment, and the fill entity and
// material made once and then only written where a value or the count image differs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "korvel_render/model/section/fill.hpp"
#include "korvel_render/model/upload.hpp"

namespace section_fill_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace fill = korvel_render::model::section::fill;
namespace count = korvel_render::model::section::count;
using korvel_content::reservation::ResourceLedger;

// The test's own sRGB-to-linear conversion, so the expected colours do not come from the code
// under test. Channels up to 0.04045 take the straight segment and larger ones the power curve:
// 128/255 is about 0.502 and becomes about 0.216.
float srgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

TEST(SectionFill, UniformBytesAreTheFourVectorsInOrder) {
    // These values have exact float encodings, so the bytes can be compared without tolerance: −2
    // is 0xC0000000, stored low byte first as 00 00 00 C0. Four vectors of 16 bytes fill the 64
    // with no padding between them.
    fill::Fill f{{1, 0, 0, -2}, {0.5f, 0, 0, 1}, {0, 0.25f, 0, 0.5f}, {1, 0, 0, 0}};
    const auto b = fill::uniform_bytes(f);
    const std::array<std::uint8_t, 64> expected{
        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xC0,     // plane
        0x00, 0x00, 0x00, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F,     // color
        0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3E, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F,     // ramp
        0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // mode
    };
    EXPECT_EQ(b, expected);
}

TEST(SectionFill, ValuesFromTheFillStyleAndTheBounds) {
    const std::array<float, 4> plane{0, 1, 0, -1};
    // sRGB to linear, alpha from the rainbow bit.
    const auto solid = fill::fill_values(plane, {0, 255, 128, 10}, {{0, 0, 0}, {4, 1, 1}}, false);
    EXPECT_EQ(solid.plane, plane);
    EXPECT_FLOAT_EQ(solid.color[0], 1.0f);
    // The green channel goes through the power curve, hence a tolerance instead of exact equality.
    EXPECT_NEAR(solid.color[1], srgb(128.0f / 255), 1e-6);
    // 10/255 is about 0.0392, below the 0.04045 threshold, so the expected value is the plain
    // division by 12.92. The style's bytes are therefore read as a flag byte followed by red,
    // green and blue.
    EXPECT_NEAR(solid.color[2], 10.0f / 255 / 12.92f, 1e-7);
    EXPECT_EQ(solid.color[3], 0.0f);
    EXPECT_EQ(solid.mode, (std::array<float, 4>{0, 0, 0, 0}));
    // A non-zero first style byte turns the colour's fourth component to 1, and the last argument
    // is what reaches the first component of the mode.
    const auto rainbow = fill::fill_values(plane, {0x03, 0, 0, 0}, {{0, 0, 0}, {4, 1, 1}}, true);
    EXPECT_EQ(rainbow.color[3], 1.0f);
    EXPECT_EQ(rainbow.mode, (std::array<float, 4>{1, 0, 0, 0}));

    // The ramp along each longest side (model z up: the renderer's y; model y: the renderer's −z).
    struct Case {
        korvel_app::model::Bounds bounds;
        // The first three components hold the signed inverse of the longest extent on its renderer
        // axis, and the fourth stays 0.5 wherever the box lies. For an extent of 4, a coordinate
        // measured from the middle runs from −2 · 0.25 + 0.5 = 0 to 2 · 0.25 + 0.5 = 1.
        std::array<float, 4> ramp;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {4, 2, 2}}, {0.25f, 0, 0, 0.5f}},
        {{{-1, -1, -1}, {1, 1, 1}}, {0.5f, 0, 0, 0.5f}},     // ties go to x
        {{{0, 0, 0}, {1, 2, 8}}, {0, 0.125f, 0, 0.5f}},
        {{{0, 0, 0}, {1, 8, 2}}, {0, 0, -0.125f, 0.5f}},
        {{{0, 0, 0}, {1, 8, 8}}, {0, 0, -0.125f, 0.5f}},     // y and z equal: y's axis
        {{{3, 3, 3}, {3, 3, 3}}, {1.0f / 0.000001f, 0, 0, 0.5f}},  // no extent: e = 0.000001
    };
    // Exact comparison works because 1/2, 1/4 and 1/8 have exact floats and the no-extent row
    // repeats the same division. The empty style shows that the ramp does not depend on the
    // colour.
    for (const auto& c : cases) EXPECT_EQ(fill::fill_values(plane, {}, c.bounds, false).ramp, c.ramp);

    const auto mesh = fill::fill_mesh();
    // One oversized triangle covers the whole square from −1 to 1: its long edge is x + y = 2,
    // which just touches the corner (1, 1). The three vertices are used in order, so there are no
    // indices.
    EXPECT_EQ(mesh.data.positions, (std::vector<float>{-1, -1, 0, 3, -1, 0, -1, 3, 0}));
    EXPECT_TRUE(mesh.data.indices.empty());
}

// The environment belongs to the whole process, so the variable is cleared first, in case the
// caller had set it, and cleared again before the end so that later tests do not inherit it.
TEST(SectionFill, TheDebugSwitchIsOnWhenTheVariableExistsEvenEmpty) {
    ::unsetenv("KORVEL_DEBUG_CUT_COUNT");
    EXPECT_FALSE(fill::debug_requested());
    ::setenv("KORVEL_DEBUG_CUT_COUNT", "", 1);
    EXPECT_TRUE(fill::debug_requested());
    engine::App app;
    // Installation has to happen while the variable is still set, because the stored flag is
    // checked after it is removed.
    fill::install(app);
    ::unsetenv("KORVEL_DEBUG_CUT_COUNT");
    EXPECT_TRUE(app.get<fill::FillDraw>().debug) << "read once, at installation";
    EXPECT_FALSE(fill::debug_requested());
}

// Holds everything the sync reads and writes without a full App. The draw member keeps the entity
// and material handles from one run to the next, which is what lets later runs reuse them.
struct Rig {
    engine::World world;
    model::bridge::ModelBridge bridge{ResourceLedger::unbounded()};
    count::CutCount cut;
    fill::FillDraw draw;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<fill::FillMaterial> materials;
    void run() {
        fill::sync({world, bridge, cut, draw, meshes, materials});
        // Commands queued on the world are applied before returning, so the checks see the
        // finished state of the frame.
        world.apply_commands();
    }
    // Valid only after a run with a plane has filled the draw's entity; the optional is
    // dereferenced unchecked, as is the material's below.
    bool visible() const { return world.get<engine::Visibility>(*draw.entity)->visible; }
    const fill::FillMaterial& material() const { return *materials.get(*draw.material); }
};

std::shared_ptr<model::bridge::Scene> plane_scene(std::array<float, 4> plane) {
    auto s = std::make_shared<model::bridge::Scene>();
    s->section = korvel_app::model::scene::ActiveSection{plane};
    s->bounds = {{0, 0, 0}, {2, 1, 1}};
    return s;
}

TEST(SectionFill, TheEntityIsMadeOnceAndHiddenWithoutPlaneOrImage) {
    Rig rig;
    rig.run();
    EXPECT_FALSE(rig.draw.material) << "nothing is made before a plane exists";
    EXPECT_EQ(rig.world.size(), 0u);

    rig.bridge.scene = plane_scene({0, 1, 0, -1});
    rig.run();
    // Asserted rather than expected, since the following lines dereference both handles.
    ASSERT_TRUE(rig.draw.material && rig.draw.entity);
    const engine::Entity e = *rig.draw.entity;
    auto& w = rig.world;
    EXPECT_EQ(w.get<model::upload::Name>(e)->value, "Section fill");
    // The mask has the value 4: layer 2 and no other.
    EXPECT_EQ(w.get<engine::RenderLayers>(e)->mask, 1u << 2);
    EXPECT_TRUE(w.has<engine::NoFrustumCulling>(e) && w.has<engine::NoAutomaticBatching>(e) &&
                w.has<model::upload::NotShadowCaster>(e));
    EXPECT_EQ(w.get<fill::FillMaterialOf>(e)->material, *rig.draw.material);
    EXPECT_EQ(rig.meshes.get(w.get<engine::Mesh3d>(e)->mesh)->data.positions.size(), 9u);
    EXPECT_FALSE(rig.visible()) << "no count image yet";
    EXPECT_FALSE(rig.material().count_texture);
    EXPECT_EQ(rig.material().fill.plane, (std::array<float, 4>{0, 1, 0, -1}));
    // The scene's longest side is 2 along x, so the ramp's slope is 1/2.
    EXPECT_EQ(rig.material().fill.ramp, (std::array<float, 4>{0.5f, 0, 0, 0.5f}));

    // The count image arrives: the material names it and the entity shows.
    rig.cut.image = engine::Handle<engine::Image>::uuid({5});
    (void)rig.materials.take_events();
    rig.run();
    EXPECT_EQ(rig.material().count_texture, rig.cut.image);
    EXPECT_TRUE(rig.visible());
    // Earlier events were drained just before this run, so the one counted is the write that names
    // the image.
    EXPECT_EQ(rig.materials.take_events().size(), 1u);
    // An unchanged frame writes nothing.
    rig.run();
    // The sync must compare before it writes, as any write to the material would show up here as
    // an event.
    EXPECT_TRUE(rig.materials.take_events().empty());
    // A new fill colour is written.
    rig.bridge.fill_style = {0, 255, 0, 0};
    rig.run();
    EXPECT_EQ(rig.materials.take_events().size(), 1u);
    EXPECT_FLOAT_EQ(rig.material().fill.color[0], 1.0f);

    // Without a plane the entity hides; the material keeps its last values.
    rig.bridge.scene = std::make_shared<model::bridge::Scene>();
    rig.run();
    EXPECT_FALSE(rig.visible());
    EXPECT_TRUE(rig.materials.take_events().empty());
    EXPECT_EQ(rig.world.size(), 1u) << "made once";
    EXPECT_EQ(rig.meshes.size(), 1u);
    EXPECT_EQ(rig.materials.size(), 1u);
}

}  // namespace
}  // namespace section_fill_test

namespace section_fill_test {
namespace {

// Stands in for the renderer's prepared images: an image counts as prepared once the test puts its
// identity in the set.
struct FakeImages final : korvel_render::gpu::PreparedImages {
    std::set<korvel_render::gpu::AssetId> images;
    bool prepared(const korvel_render::gpu::AssetId& id) const override { return images.contains(id); }
};

TEST(SectionFill, TheBindGroupWaitsForTheCountImage) {
    engine::App main, render;
    main.insert(engine::Assets<fill::FillMaterial>{});
    render.insert(fill::render::Extracted{});
    fill::render::Prepared prepared;
    FakeImages images;
    auto& store = main.get<engine::Assets<fill::FillMaterial>>();
    const auto image = engine::Handle<engine::Image>::uuid({3});
    const fill::Fill values{{0, 1, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, {0, 0, 0, 0}};
    const auto material = store.add(fill::FillMaterial{values, image});
    auto& extracted = render.get<fill::render::Extracted>();
    fill::render::extract(main, render);
    fill::render::prepare(extracted, prepared, images);
    EXPECT_FALSE(prepared.bind_groups.contains(material)) << "the image is not prepared yet";
    EXPECT_TRUE(prepared.waiting.contains(material));
    // No extraction runs between these calls and the material has not changed, so a later attempt
    // depends on the waiting entry being kept.
    fill::render::prepare(extracted, prepared, images);
    EXPECT_FALSE(prepared.bind_groups.contains(material));
    images.images.insert(image.identity());
    fill::render::prepare(extracted, prepared, images);
    ASSERT_TRUE(prepared.bind_groups.contains(material)) << "tried again every frame";
    EXPECT_EQ(prepared.bind_groups.at(material), (fill::render::BindGroup{fill::uniform_bytes(values), image.identity()}));
    EXPECT_TRUE(prepared.waiting.empty());
    // Without an image the fallback texture is bound at once; a removed material goes.
    store.get_mut(material)->count_texture.reset();
    fill::render::extract(main, render);
    // This temporary knows no images at all, yet the group is built: a material without a count
    // texture has nothing to wait for.
    fill::render::prepare(extracted, prepared, FakeImages{});
    EXPECT_EQ(prepared.bind_groups.at(material).count_texture, std::nullopt);
    store.remove(material);
    fill::render::extract(main, render);
    // A removal reaches the bind groups in two steps: extraction carries it across, then
    // preparation drops the entry.
    fill::render::prepare(extracted, prepared, images);
    EXPECT_TRUE(prepared.bind_groups.empty());
}

}  // namespace
}  // namespace section_fill_test
