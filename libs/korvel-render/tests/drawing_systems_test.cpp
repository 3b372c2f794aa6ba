// The placed drawing through the installed renderer on the fake device: a published scene copy
// with a drawing laid into it becomes a device image read with the drawing's sampler, a blended
// material over it and a quad drawn first among the view's transparent items; the transparency
// reaches the material; a format the device does not sample is refused at admission; taking
// the drawing away gives every byte back once the GPU has passed the retire serials.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/drawing.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/resource_memory.hpp"

namespace drawing_systems_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
namespace model = korvel_render::model;
namespace drawing = korvel_render::model::drawing;
using korvel_content::reservation::ResourceLedger;

struct Rig {
    ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    std::shared_ptr<ed::FakeDevice> device = std::make_shared<ed::FakeDevice>();
    std::shared_ptr<korvel_render::fakes::FakeQueue> queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    engine::App app;
    ResourceLedger pictures = ResourceLedger::unbounded();

    Rig() {
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, device);
        EXPECT_TRUE(korvel_render::host::plugin_build(app, {ledger, clock, nullptr}));
        app.render_app()->insert(korvel_render::host::RenderQueue{queue});
        app.run_schedule(engine::Schedule::Startup);
        app.end_frame();
        auto& bridge = bridge_of();
        bridge.view_active = true;
        bridge.viewport = {64, 48};
    }
    model::bridge::ModelBridge& bridge_of() { return app.get<model::bridge::ModelBridge>(); }
    model::bridge::ModelReport& report() { return app.get<model::bridge::ModelReport>(); }
    // One frame as the window runs it, the GPU finishing its work at once.
    void frame() {
        for (auto s : {engine::Schedule::First, engine::Schedule::PreUpdate, engine::Schedule::PostUpdate, engine::Schedule::Last})
            app.run_schedule(s);
        app.run_render_world();
        app.finish_render_world();
        queue->finish_through(queue->registered());
        queue->run_finished();
        app.end_frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A scene copy with a 16 × 8 BC7 drawing (two levels) laid into it.
    std::shared_ptr<const model::bridge::Scene> scene(std::uint8_t fill) {
        auto lease = korvel_render::resource_memory::staging_lease(pictures, 0);
        std::vector<std::uint8_t> bytes(8 * 16 + 2 * 16, fill);
        auto picture = std::make_shared<korvel_content::overlay_image::OverlayImage>(
            korvel_content::overlay_image::OverlayImage{std::move(bytes), {12, 6, 16, 8, 2, 160}, 2, {}, std::move(*lease)});
        auto s = std::make_shared<model::bridge::Scene>();
        s->overlay = korvel_app::model::drawing::DrawingOverlay{picture, 0, {0, 0, 0, 2, 0, 0, 2, 0, -1, 0, 0, -1}, {0, 1, 0, 0}, 0};
        return s;
    }
    std::pair<std::uint64_t, std::uint64_t> used() const {
        const auto s = *ledger.snapshot(false);
        return {s.host_used, s.device_used};
    }
    // The first transparent item of the last frame's first camera.
    const ed::DrawItem* first_transparent() const {
        for (const auto& camera : device->last_frame())
            for (const auto& item : camera.items)
                if (item.pass == ed::Pass::Transparent) return &item;
        return nullptr;
    }
};

TEST(DrawingSystems, APublishedDrawingIsPlacedDrawnAndGivenBack) {
    Rig rig;
    // A scene without a drawing first: the view's own memory is taken before the count starts.
    rig.bridge_of().scene = std::make_shared<model::bridge::Scene>();
    rig.frames(3);
    const auto before = rig.used();
    const auto images_before = rig.device->images();
    rig.bridge_of().scene = rig.scene(0x5A);
    rig.frame();
    EXPECT_FALSE(rig.report().drawing_ready) << "the image is made in this frame and on the GPU after its render";
    rig.frames(4);
    EXPECT_TRUE(rig.report().drawing_ready);
    EXPECT_EQ(rig.report().failure, std::nullopt);
    const auto& upload = rig.app.get<drawing::DrawingUpload>();
    ASSERT_TRUE(upload.current);
    const auto* name = rig.app.world().get<drawing::Name>(upload.current->entity);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->value, "Published drawing overlay");

    // Drawn first among the transparent items, blended, its image times its opacity.
    const ed::DrawItem* item = rig.first_transparent();
    ASSERT_TRUE(item);
    const ed::MaterialData* material = rig.device->material(item->material);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->alpha_mode, ed::AlphaMode::Blend);
    EXPECT_TRUE(material->double_sided);
    EXPECT_EQ(material->base_colour[3], 1.0f);
    const ed::ImageData* image = rig.device->image(material->base_colour_texture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, korvel_render::resource_memory::TextureFormat::Bc7Srgb);
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 8u);
    ASSERT_EQ(image->levels.size(), 2u);
    EXPECT_EQ(image->levels[0].size(), 128u);
    EXPECT_EQ(image->levels[1].size(), 32u);
    EXPECT_EQ(image->levels[1][0], 0x5A);
    EXPECT_EQ(image->sampler, (ed::ImageSampler{false, 1, 0, 32})) << "clamped, no anisotropy";
    const ed::MeshData* quad = rig.device->mesh(item->mesh);
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->positions.size(), 18u);
    EXPECT_EQ(quad->uvs.size(), 12u);

    // The transparency reaches the material the device draws with.
    rig.bridge_of().transparency = 150;
    rig.frames(2);
    item = rig.first_transparent();
    ASSERT_TRUE(item);
    EXPECT_EQ(rig.device->material(item->material)->base_colour[3], 0.0f) << "150 counts as 100";
    rig.bridge_of().transparency = 50;
    rig.frames(2);
    item = rig.first_transparent();
    ASSERT_TRUE(item);
    EXPECT_EQ(rig.device->material(item->material)->base_colour[3], 0.5f);

    // Another drawing replaces it; the first one's image goes once the new one is placed.
    rig.bridge_of().scene = rig.scene(0x33);
    rig.frames(6);
    item = rig.first_transparent();
    ASSERT_TRUE(item);
    EXPECT_EQ(rig.device->image(rig.device->material(item->material)->base_colour_texture)->levels[0][0], 0x33);
    EXPECT_EQ(rig.device->images(), images_before + 1);

    // Without a drawing everything is given back after the retire serials.
    rig.bridge_of().scene = std::make_shared<model::bridge::Scene>();
    rig.frames(6);
    EXPECT_FALSE(upload.current);
    EXPECT_EQ(rig.first_transparent(), nullptr);
    EXPECT_EQ(rig.device->images(), images_before);
    EXPECT_TRUE(upload.retiring.empty());
    EXPECT_TRUE(upload.retiring_staging.empty());
    // The generated-mesh queue keeps its own lease from its first mesh on.
    rig.app.get<korvel_render::resource_memory_publication::MeshUploads>().queue_lease.reset();
    EXPECT_EQ(rig.used(), before);
}

// A format the device does not sample is refused at admission with the system's text; nothing
// reaches the device and the drawing is never ready.
TEST(DrawingSystems, AFormatTheDeviceDoesNotSampleIsRefusedAtAdmission) {
    Rig rig;
    rig.device->features = korvel_render::gpu::features::texture_compression_astc;
    // A plain background without enhanced shading: the view itself makes no images.
    rig.bridge_of().environment.background = 0;
    rig.bridge_of().environment.enhanced_shading = false;
    rig.frames(2);
    const auto images_before = rig.device->images();
    rig.bridge_of().scene = rig.scene(1);
    rig.frames(3);
    EXPECT_EQ(rig.report().failure, "Unsupported stream texture format");
    EXPECT_FALSE(rig.report().drawing_ready);
    EXPECT_EQ(rig.device->images(), images_before);
    EXPECT_FALSE(rig.app.get<drawing::DrawingUpload>().current);
}

}  // namespace
}  // namespace drawing_systems_test
