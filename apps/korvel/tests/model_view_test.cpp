// The model view in the host: the renderer's installation over the host's device, one frame fence
// per frame shared with the sheet images, and the target image registered as a UI texture.
#include <gtest/gtest.h>

#include "host/gpu.hpp"
#include "host/model_renderer.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"
#include "host/record.hpp"
#include "render/model/register.hpp"
#include "shell_frames.hpp"
#include "ui_frames.hpp"

namespace model_view_test {
namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
using render::model::ImageHandle;
using render::model::NativeTexture;
using ::ui::tk::TextureId;

// Keeps registrations in memory, so a test can read the current textures and the released ids. Ids
// count up from 100 and a removal gives none back: after add, remove, add, the second id is 101.
struct Registry final : render::model::UserTextures {
    std::uint64_t next = 100;
    std::map<TextureId, std::optional<NativeTexture>> live;
    std::vector<TextureId> removed;
    TextureId add(std::optional<NativeTexture> texture) override {
        const TextureId id{next++};
        live[id] = texture;
        return id;
    }
    void update(TextureId id, std::optional<NativeTexture> texture) override { live[id] = texture; }
    void remove(TextureId id) override {
        live.erase(id);
        removed.push_back(id);
    }
};

// One report, viewport and registry go through all the steps, and each call starts from what the
// one before left. The steps cannot be reordered: the resize and the change of image both need the
// id of the first registration.
TEST(ModelViewRegistration, FollowsTheReportsImage) {
    Registry registry;
    render::model::ModelViewport viewport;
    bridge::ModelReport report;
    const NativeTexture first{7, 800, 600};
    report.pause = "Model viewport paused: waiting for fixed GPU resources to retire";
    render::model::register_view(report, viewport, registry, std::nullopt);
    EXPECT_FALSE(viewport.texture);
    EXPECT_EQ(viewport.shown->text, report.pause) << "without a texture the pause is shown";

    report.pause.reset();
    report.image = ImageHandle::strong({0, 0});
    render::model::register_view(report, viewport, registry, first);
    ASSERT_TRUE(viewport.texture);
    const TextureId id = *viewport.texture;
    EXPECT_EQ(registry.live.at(id), first);
    EXPECT_EQ(viewport.shown->texture, id);
    EXPECT_EQ(viewport.shown->size, (std::pair{800u, 600u}));

    // The handle is the same and the native texture differs. The entry must be replaced under its
    // id, so that an id already handed to the UI keeps pointing at this view.
    const NativeTexture resized{9, 1024, 768};
    render::model::register_view(report, viewport, registry, resized);
    EXPECT_EQ(viewport.texture, id) << "the same image keeps its id";
    EXPECT_EQ(registry.live.at(id), resized);

    // The native texture stays the one of the step before and the handle alone changes, so nothing
    // but the handle can cause the new id.
    report.image = ImageHandle::uuid({1});
    render::model::register_view(report, viewport, registry, resized);
    ASSERT_TRUE(viewport.texture);
    EXPECT_NE(*viewport.texture, id) << "another image gets a new id; the old one is never reused";
    EXPECT_EQ(registry.removed, std::vector<TextureId>{id});

    // A native texture is still passed in, yet the view must lose its registration: the report's
    // image decides. With both messages set, the text shows which one wins.
    report.image.reset();
    report.pipeline_failure = "Shader pipeline failed: OpenGL 4.5 is needed for the model view; the driver offers 3.3; previous view retained";
    report.pause = "paused";
    render::model::register_view(report, viewport, registry, resized);
    EXPECT_FALSE(viewport.texture);
    EXPECT_TRUE(registry.live.empty());
    EXPECT_EQ(viewport.shown->text, report.pipeline_failure) << "the pipeline failure before the pause";
}

// A frame that made the target anew (a resized view) deletes the texture the UI was given: before
// the UI draws, the registration follows the target's new texture; without a registration
// nothing is given.
TEST(ModelViewRegistration, FollowsTheTargetMadeAnewBeforeTheUiDraws) {
    Registry registry;
    render::model::ModelViewport viewport;
    render::model::follow_target(viewport, registry, NativeTexture{5, 640, 480});
    // Registry::update would create an entry for an id that was never added, so an empty map rules
    // out a stray update as well as an add.
    EXPECT_TRUE(registry.live.empty());

    bridge::ModelReport report;
    report.image = ImageHandle::strong({0, 0});
    render::model::register_view(report, viewport, registry, NativeTexture{7, 800, 600});
    ASSERT_TRUE(viewport.texture);
    // No new report comes between the two calls. The id stays, and both places that hold the
    // native texture must change: the registry's entry and viewport.native.
    const NativeTexture remade{8, 920, 696};
    render::model::follow_target(viewport, registry, remade);
    EXPECT_EQ(registry.live.at(*viewport.texture), remade);
    EXPECT_EQ(viewport.native, remade);
}

TEST(ModelViewBody, TheTargetAtItsSizeOrTheText) {
    ui_test::Frames f;
    host::HostUi host;
    auto shown = std::make_shared<render::model::Shown>();
    shown->texture = TextureId{host::gpu::user_texture_base};
    shown->size = {640, 480};
    f.run([&](::ui::tk::Ui& ui) {
        ui.child(::ui::tk::Rect{{20, 30}, {700, 560}}, ::ui::tk::Direction::TopDown,
                 [&](::ui::tk::Ui& inner) { render::model::model_view_body(shown, inner, host); });
    });
    std::optional<::ui::tk::Shape> image;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == ::ui::tk::Shape::Image && s.texture == *shown->texture) image = s;
    ASSERT_TRUE(image);
    // The child is 680 by 530 points and the target 640 by 480. It is drawn from the corner at its
    // own size, to 20 + 640 = 660 and 30 + 480 = 510, which leaves a margin.
    EXPECT_EQ(image->rect, (::ui::tk::Rect{{20, 30}, {660, 510}}));

    // The body gets the same Shown object again, changed in place. Its size is still 640 by 480,
    // so the missing texture alone must switch the view to the text.
    shown->texture.reset();
    shown->text = "Model viewport paused: waiting for fixed GPU resources to retire";
    f.run([&](::ui::tk::Ui& ui) { render::model::model_view_body(shown, ui, host); });
    EXPECT_TRUE(f.shows(*shown->text));
}

// A target rendered below the view's resolution (the 50 % setting) is stretched back over the view,
// from its corner.
TEST(ModelViewBody, ATargetBelowTheViewsResolutionIsStretchedOverTheView) {
    shell_test::ShellFrames f;
    f.app().settings.render_scale = korvel_app::settings::RenderScale::Percent50;
    auto shown = std::make_shared<render::model::Shown>();
    shown->texture = TextureId{host::gpu::user_texture_base};
    // The child measures 680 by 530 points, and half of that is 340 by 265, the size the view asks
    // for at 50 %. The image must then end at the child's far corner, twice its size in both
    // directions.
    shown->size = {340, 265};
    f.run({}, [&](::ui::tk::Ui& ui) {
        ui.child(::ui::tk::Rect{{20, 30}, {700, 560}}, ::ui::tk::Direction::TopDown,
                 [&](::ui::tk::Ui& inner) { render::model::model_view_body(shown, inner, f.host); });
    });
    EXPECT_EQ(f.host.shell.render_target_size, (std::pair<std::uint32_t, std::uint32_t>{340, 265}));
    std::optional<::ui::tk::Shape> image;
    for (const auto& s : f.ctx().shapes())
        if (s.kind == ::ui::tk::Shape::Image && s.texture == *shown->texture) image = s;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rect, (::ui::tk::Rect{{20, 30}, {700, 560}}));
}

// A host device that hands out the fake model device and counts fences.
class Device final : public host::gpu::Device {
public:
    std::shared_ptr<engine::device::FakeDevice> model = std::make_shared<engine::device::FakeDevice>();
    bool offer_model = true;
    std::uint64_t fences = 0;
    std::map<TextureId, std::optional<NativeTexture>> user;
    host::gpu::AdapterInfo adapter() const override { return {}; }
    host::gpu::Limits limits() const override { return {}; }
    host::gpu::Features features() const override { return {}; }
    host::services::SampleFlags sample_flags(host::services::SampleFormat) const override { return {}; }
    void set_callbacks(std::function<void(std::string)>, std::function<void(host::graphics::LostReason, std::string)>) override {}
    bool render(const ::ui::tk::FullOutput&, std::uint32_t, std::uint32_t) override { return true; }
    host::gpu::BlockCompressionSupport block_compression() const override { return {false, true, false}; }
    const std::set<TextureId>& prepared_textures() const override { return prepared_; }
    // Holds one frame number. A second fence before a poll overwrites the first and the poll
    // reports the later frame, while the counter still goes up by two.
    void fence_frame(std::uint64_t frame) override {
        ++fences;
        fenced_ = frame;
    }
    // The first poll reports the fenced frame and empties the slot, so a frame completes once:
    // after fence_frame(3) the polls give 3 and then nothing.
    std::optional<std::uint64_t> poll_completed() override { return std::exchange(fenced_, std::nullopt); }
    std::expected<std::shared_ptr<engine::device::Device>, std::string> model_device() override {
        if (!offer_model) return std::unexpected(std::string("no context"));
        return model;
    }
    void set_user_texture(TextureId id, std::optional<NativeTexture> texture) override { user[id] = texture; }

private:
    std::set<TextureId> prepared_;
    std::optional<std::uint64_t> fenced_;
};

TEST(ModelRendererInHost, InstalledOverTheHostsDeviceWithOneFencePerFrame) {
    Device device;
    host::sheet_images::DeviceQueue::Pending pending;
    engine::App app;
    korvel_render::completion::GpuCompletion clock;
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    ASSERT_TRUE(host::install_model_renderer(app, device, pending, {ledger, clock, nullptr}));
    ASSERT_TRUE(app.render_app());
    const auto post = app.all_system_names(engine::Schedule::PostUpdate);
    // The distance from the start is the system's place in the schedule; a name that is not there
    // gives post.size().
    const auto at = [&](std::string_view n) { return std::find(post.begin(), post.end(), n) - post.begin(); };
    EXPECT_EQ(at("korvel::render::model::register"), at("korvel_render::model::instance_memory::publish") + 1)
        << "the registration follows the presentation";
    app.run_schedule(engine::Schedule::Startup);
    EXPECT_TRUE(app.get<bridge::ModelBridge>().bc_compression) << "the device's facts reach the bridge";
    // One pass is one frame: main world, render world, its finish, end of frame. The model
    // renderer and the sheet images share the fence, so three passes must count 3 and not 6.
    for (int i = 0; i < 3; ++i) {
        app.run_schedule(engine::Schedule::PostUpdate);
        app.run_render_world();
        app.finish_render_world();
        app.end_frame();
    }
    EXPECT_EQ(device.fences, 3u);
    EXPECT_EQ(clock.submitted->load(), 3u);
    EXPECT_EQ(clock.completed->load(), 3u) << "this device finishes each frame at once";

    // A second installation into the same application is refused.
    auto again = host::install_model_renderer(app, device, pending, {ledger, clock, nullptr});
    // This has to stop the test on failure: calling error() on an expected that holds a value is
    // undefined.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Model renderer is already installed");
}

TEST(ModelRendererInHost, WithoutAModelDeviceTheViewSaysWhy) {
    Device device;
    device.offer_model = false;
    host::sheet_images::DeviceQueue::Pending pending;
    engine::App app;
    korvel_content::reservation::ResourceLedger ledger{1'000, 1'000, false};
    // A host without a model device is no installation error. The call succeeds, the application
    // goes on with neither render app nor bridge, and the device's message is kept for the view.
    // Code that reads the bridge must therefore check first that it exists.
    ASSERT_TRUE(host::install_model_renderer(app, device, pending, {ledger, {}, nullptr}));
    EXPECT_FALSE(app.render_app());
    EXPECT_EQ(app.get<host::ModelViewUnavailable>().reason, "no context");
    EXPECT_FALSE(app.contains<bridge::ModelBridge>());
}

}  // namespace
}  // namespace model_view_test
