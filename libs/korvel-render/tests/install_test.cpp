// The model renderer's installation and the order of its systems, on the fake device: the
// executed-system record of whole frames, with the rows that gate the presentation.
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/resource_memory.hpp"

namespace install_test {
namespace {

namespace engine = korvel_render::engine;
namespace host = korvel_render::host;
namespace model = korvel_render::model;
using korvel_content::reservation::ResourceLedger;
using korvel_render::completion::GpuCompletion;
using Names = std::vector<std::string>;

// Installs the host plugin on an app with a fake device and queue, runs its schedules and compares
// the names of the systems that ran with lists put together here. A presentation is first_two
// followed by primary_chain, and whole_frame adds the systems that run whether or not there was
// one. Tests open and close the presentation through the completion clock, which the Rig shares
// with the installed systems, and through the serial in ModelPublication. The order is install,
// then startup, then frame.
struct Rig {
    ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    GpuCompletion clock;
    std::shared_ptr<engine::device::FakeDevice> device = std::make_shared<engine::device::FakeDevice>();
    std::shared_ptr<korvel_render::fakes::FakeQueue> queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    int wakes = 0;
    // The callback holds this Rig's address, so a Rig has to stay where it was built and must not
    // be copied or moved.
    host::Wake wake = std::make_shared<const std::function<void()>>([this] { ++wakes; });
    engine::App app;

    // Leaving out the asset stores or the render world produces the incomplete apps that the
    // installation has to refuse.
    explicit Rig(bool assets = true, bool render = true) {
        if (assets) engine::add_asset_plugins(app);
        if (render) engine::add_render_plugins(app, device);
    }
    // A copied GpuCompletion keeps the same cells. That is why tests can store into rig.clock
    // after the installation and have the systems see it.
    host::HostPlugin plugin() const { return host::HostPlugin{ledger, clock, wake}; }
    engine::Result install() {
        auto r = host::plugin_build(app, plugin());
        // The queue goes into the render world, so it is added only when the installation
        // succeeded and that world exists. A refused installation therefore leaves no queue
        // behind.
        if (r && app.render_app()) app.render_app()->insert(host::RenderQueue{queue});
        return r;
    }
    void startup() {
        app.run_schedule(engine::Schedule::Startup);
        app.end_frame();
    }
    // One frame as the host runs it.
    Names frame() {
        app.run_frame();
        // run_frame closes the frame, so its record is read from last_executed(). After a bare
        // run_schedule the names are still in executed(), where the start-up tests read them
        // before end_frame.
        return app.last_executed();
    }
};

// configure_device is listed because the test that uses this list inserts DeviceFacts first.
// Without them that system does not run.
const Names startup_systems{
    "korvel_render::host::configure_device",
    "korvel_render::model::target::setup",
    "korvel_render::model::section::count::setup",
    "korvel_render::model::effects::configure",
};

// These two run even when the rest of the presentation is held back, but not while the GPU is
// behind the last presentation.
const Names first_two{
    "korvel_render::model::target::reset_redraw",
    "korvel_render::model::reflection::priority::prepare",
};

// The twenty-entry chain; `drawing` says whether the drawing is ready.
Names primary_chain(bool drawing) {
    Names n{"korvel_render::model::drawing::prepare::prepare",
            "korvel_render::model::target::reset_status",
            "korvel_render::model::upload::sync",
            "korvel_render::model::optimization_controls::sync",
            "korvel_render::model::upload::regional_highlight::sync"};
    // The highlight runs directly after regional_highlight::sync, so the regional entities spawned
    // there can get their variants in the same frame.
    if (drawing) {
        n.push_back("korvel_render::model::highlight::sync");
    }
    for (const char* s : {"korvel_render::model::drawing::sync", "korvel_render::model::target::fixed_memory::sync",
                          "korvel_render::model::environment::sync", "korvel_render::model::target::camera::sync",
                          "korvel_render::model::atmosphere::sync", "korvel_render::model::authored_light::sync",
                          "korvel_render::model::sky::sync", "korvel_render::model::sky::sync_disk",
                          "korvel_render::model::effects::sync", "korvel_render::model::temporal_aa::sync",
                          "korvel_render::model::reflection::sync", "korvel_render::model::section::count::sync"})
        n.push_back(s);
    // The section upload follows the highlight because it takes the refresh the highlight raises.
    // In the other order, a tint would reach the drawn material a frame late.
    if (drawing) {
        n.push_back("korvel_render::model::section::upload::sync");
        n.push_back("korvel_render::model::section::sky::sync");
    }
    for (const char* s : {"korvel_render::model::section::fill::sync", "korvel_render::model::target::resident::sync",
                          "korvel_render::model::target::record_status", "korvel_render::model::instance_memory::publish"})
        n.push_back(s);
    // instance_memory::publish ends the list in both forms. Several tests rely on this and take
    // its name as the sign that a presentation ran.
    return n;
}

// A whole frame's record around the presentation systems that ran.
Names whole_frame(const Names& presentation) {
    // An empty presentation is allowed: the engine's steps and the whole render world still run,
    // and the record consists of the fixed names alone.
    Names n = presentation;
    for (const char* s : {"korvel_render::engine::propagate_transforms", "korvel_render::model::gpu_culling::sync",
                          "korvel_render::model::gpu_culling::sync_camera", "korvel_render::engine::check_visibility",
                          "korvel_render::resource_memory_publication::release",
                          // Render world.
                          "korvel_render::model::section::sky::render::prepare", "korvel_render::engine::prepare_assets",
                          "korvel_render::model::drawing::render::prepare_assets", "korvel_render::engine::allocate_meshes",
                          "korvel_render::resource_memory::reconcile", "korvel_render::engine::queue_phases", "korvel_render::model::drawing::render::queue",
                          "korvel_render::model::section::count::copy_jitter", "korvel_render::engine::prepare_view_uniforms",
                          "korvel_render::engine::process_pipelines", "korvel_render::model::section::fill::render::prepare",
                          "korvel_render::model::sky::render::prepare",
                          "korvel_render::completion::trace_render", "korvel_render::engine::render",
                          "korvel_render::model::target::mark_ready", "korvel_render::model::drawing::prepare::mark_ready",
                          "korvel_render::upload_receipt::acknowledge", "korvel_render::host::redraw_pipelines",
                          "korvel_render::engine::clear_phases", "korvel_render::model::effects::release_bloom_textures",
                          "korvel_render::host::complete_submissions"})
        n.push_back(s);
    return n;
}

Names concat(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SystemOrder, StartUpRunsOnceWithTheDeviceStep) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    // The facts have to be in the app before Startup runs, since configure_device copies them into
    // the bridge during that schedule.
    rig.app.insert(host::DeviceFacts{korvel_render::gpu::features::texture_compression_bc, 16'384, false});
    // The schedule is run directly and not through startup(), because startup() also ends the
    // frame and the check below reads the record of the frame still open.
    rig.app.run_schedule(engine::Schedule::Startup);
    EXPECT_EQ(rig.app.executed(), startup_systems);
    rig.app.end_frame();
    EXPECT_TRUE(rig.app.get<model::bridge::ModelBridge>().bc_compression);
    EXPECT_EQ(rig.app.get<model::bridge::ModelBridge>().max_texture_side, 16'384u);
    EXPECT_TRUE(rig.app.contains<model::target::ModelTarget>());
    EXPECT_EQ(rig.app.world().with<model::target::ModelCamera>().size(), 1u);
    EXPECT_EQ(rig.app.world().with<model::environment::ModelSun>().size(), 1u);
    EXPECT_EQ(rig.app.get<engine::PointLightShadowMap>().size, 1u);
}

// A scene copy with an 8 × 8 BC7 drawing laid into it, as the reader makes one.
std::shared_ptr<const model::bridge::Scene> scene_with_drawing(const ResourceLedger& ledger) {
    auto lease = korvel_render::resource_memory::staging_lease(ledger, 64);
    // BC7 stores each 4 × 4 block in 16 bytes, so 8 × 8 pixels are 2 × 2 blocks or 64 bytes. That
    // is the size of the pixel buffer and of the staging lease, which moves into the picture and
    // lives as long as it does.
    auto picture = std::make_shared<korvel_content::overlay_image::OverlayImage>(korvel_content::overlay_image::OverlayImage{
        std::vector<std::uint8_t>(64, 0), {8, 8, 8, 8, 1, 64}, 2, {}, std::move(*lease)});
    auto scene = std::make_shared<model::bridge::Scene>();
    scene->overlay = korvel_app::model::drawing::DrawingOverlay{picture, 0, {0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1}, {0, 1, 0, 0}, 0};
    return scene;
}

TEST(SystemOrder, TheExecutedRecordOfAFrameWithItsGatingRows) {
    // `required` becomes the serial the last presentation waits for and `completed` the GPU's
    // progress. The two flags set up the other conditions, and `presentation` lists the systems
    // expected to run ahead of the fixed part of the frame.
    struct Case {
        const char* name;
        std::uint64_t required, completed;
        bool reflection_pending, drawing_ready;
        Names presentation;
    };
    // The GPU gate comes first and is inclusive: with 7 required, 6 completed stops all
    // presentation systems and 7 completed lets them run. Behind it, a pending reflection leaves
    // only first_two, even with the drawing ready. A drawing that is not ready removes just the
    // highlight and the section pair.
    const Case cases[] = {
        {"everything ready", 0, 0, false, true, concat(first_two, primary_chain(true))},
        {"drawing not ready drops the highlight and the section pair", 0, 0, false, false,
         concat(first_two, primary_chain(false))},
        {"primary held back: only the redraw reset and the reflection priority", 0, 0, true, true, first_two},
        {"GPU behind the last presentation: no presentation system", 7, 6, false, true, {}},
        {"GPU caught up: the presentation runs", 7, 7, false, true, concat(first_two, primary_chain(true))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.install());
        rig.startup();
        // Written after startup and before the frame, so the gate sees these numbers without an
        // earlier presentation having produced them.
        rig.app.get<model::instance_memory::ModelPublication>().serial = c.required;
        rig.clock.completed->store(c.completed);
        if (c.reflection_pending) {
            // A given-up capture whose memory the GPU has not returned yet.
            auto& reflection = rig.app.get<model::reflection::Reflection>();
            auto lease = korvel_content::preparation_budget::PreparationBudget(rig.ledger)
                             .reserve(korvel_content::reservation::ResourceCategory::RenderTargets, 0, 28);
            ASSERT_TRUE(lease);
            // The memory is tied to serial 1000 while completed is 0 in this row, so it cannot be
            // returned during the frame and the primary chain stays held back.
            reflection.retiring.emplace_back(1000, std::move(*lease));
            // The signature is taken from the bridge as it stands, so that the stored one and the
            // current one agree when the frame runs.
            reflection.signature = model::reflection::signature_of(rig.app.get<model::bridge::ModelBridge>());
            reflection.pending = true;
        }
        // A drawing whose image is not on the GPU yet holds the drawing's readiness back.
        if (!c.drawing_ready) rig.app.get<model::bridge::ModelBridge>().scene = scene_with_drawing(rig.ledger);
        EXPECT_EQ(rig.frame(), whole_frame(c.presentation));
        // A frame that skips its presentation has to ask to be woken. Without a wake target of at
        // least the required serial, nothing would start another frame once the GPU catches up.
        if (c.completed < c.required) {
            EXPECT_GE(rig.clock.wake_at->load(), c.required) << "the completion of serial 7 wakes the loop";
        }
    }
}

TEST(SystemOrder, EachPresentationWaitsForTheSubmissionThatCarriedTheLastOne) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    rig.startup();
    // publish is the last system of the chain, so finding it exactly once means that the chain ran
    // to its end.
    const auto presented = [](const Names& executed) {
        return std::count(executed.begin(), executed.end(), "korvel_render::model::instance_memory::publish") == 1;
    };
    // Submitted and completed are equal, so no work is outstanding and the first frame may
    // present.
    rig.clock.submitted->store(4);
    rig.clock.completed->store(4);
    EXPECT_TRUE(presented(rig.frame()));
    const std::uint64_t awaited = rig.app.get<model::instance_memory::ModelPublication>().serial;
    EXPECT_GT(awaited, 4u) << "the submission after the presentation";
    // One below the awaited serial keeps the gate shut and the serial itself opens it. Since
    // `awaited` is greater than 4, work completed before the presentation cannot open the gate
    // again.
    rig.clock.completed->store(awaited - 1);
    EXPECT_FALSE(presented(rig.frame()));
    EXPECT_GE(rig.clock.wake_at->load(), awaited);
    rig.clock.completed->store(awaited);
    EXPECT_TRUE(presented(rig.frame()));
}

TEST(SystemOrder, WorkTheGpuFinishedSinceTheLastPollOpensThePresentation) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    rig.startup();
    const auto presented = [](const Names& executed) {
        return std::count(executed.begin(), executed.end(), "korvel_render::model::instance_memory::publish") == 1;
    };
    EXPECT_TRUE(presented(rig.frame()));
    // The fake queue finishes nothing by itself, so the submission of the first frame is still
    // open when the second one starts.
    EXPECT_FALSE(presented(rig.frame())) << "the GPU has not finished the submission that carried the presentation";
    // Finished after the frame's own poll: its callback has not run yet.
    rig.queue->finish_through(rig.queue->registered());
    // Confirms the starting point of the test: finish_through marks the work as done but runs no
    // callbacks, so the completed count is still below the awaited serial. If the next frame
    // trusted that count without polling, it would not present.
    EXPECT_LT(rig.clock.completed->load(), rig.app.get<model::instance_memory::ModelPublication>().serial);
    EXPECT_TRUE(presented(rig.frame())) << "the frame looks at the GPU's progress before it decides to wait";
}

TEST(SystemOrder, AWakeTargetAboveTheAwaitedSerialStays) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    rig.startup();
    rig.app.get<model::instance_memory::ModelPublication>().serial = 7;
    rig.clock.completed->store(6);
    // The awaited serial 7 is above the completed 6, so the frame has to wait and ask for a wake.
    // The target may only be raised: the larger of 9 and 7 is 9, and writing 7 would lose the
    // later wake someone already asked for.
    rig.clock.wake_at->store(9);
    rig.frame();
    EXPECT_EQ(rig.clock.wake_at->load(), 9u);
}

TEST(SystemOrder, ThePresentationPrecedesTheEnginesOwnSteps) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    // Reads the order from the registered systems, so neither startup nor a frame is needed.
    const Names post = rig.app.all_system_names(engine::Schedule::PostUpdate);
    const auto at = [&](std::string_view name) { return std::find(post.begin(), post.end(), name) - post.begin(); };
    EXPECT_LT(at("korvel_render::model::target::fixed_memory::sync"), at("korvel_render::model::target::camera::sync"));
    // Stricter than coming earlier: publish must be the direct neighbour before
    // propagate_transforms, with no system in between.
    EXPECT_EQ(post[static_cast<std::size_t>(at("korvel_render::engine::propagate_transforms")) - 1],
              "korvel_render::model::instance_memory::publish")
        << "publish closes the presentation, which comes before the engine's own steps";
}

TEST(Installation, ChecksInOrderAndTheirTexts) {
    struct Case {
        const char* name;
        bool assets, render, pipelined;
        int clock;  // 0 none before, 1 the same cells, 2 fresh cells in the main world, 3 in the render world
        bool twice;
        std::string_view failure;  // empty: succeeds
    };
    // The first row also lacks asset stores and a render world, so getting the pipelined text
    // proves that this check comes first. A clock already in the app is accepted when it shares
    // the plugin's cells and refused when it has its own, in either world; with two clocks,
    // completions counted on one would not be seen on the other.
    const Case cases[] = {
        {"pipelined rendering, before any other check", false, false, true, 0, false, host::texts::pipelined},
        {"no render world", true, false, false, 0, false, host::texts::no_render_world},
        {"no asset stores", false, true, false, 0, false, host::texts::no_assets},
        {"the sheet images' clock, shared", true, true, false, 1, false, {}},
        {"a fresh clock beside the sheet images' one", true, true, false, 2, false, host::texts::other_clock},
        {"a fresh clock in the render world", true, true, false, 3, false, host::texts::other_clock},
        {"a second installation", true, true, false, 0, true, host::texts::installed},
        {"a first installation", true, true, false, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.assets, c.render);
        if (c.pipelined) rig.app.add_plugin(std::string(engine::pipelined_rendering));
        if (c.clock == 1) rig.app.insert(rig.clock);
        if (c.clock == 2) rig.app.insert(GpuCompletion{});
        if (c.clock == 3) rig.app.render_app()->insert(GpuCompletion{});
        // Taken before any installation. `placed`, taken further down, differs from it only in the
        // row that installs twice.
        const auto before = rig.app.all_system_names(engine::Schedule::PostUpdate);
        if (c.twice) {
            ASSERT_TRUE(rig.install());
        }
        const auto placed = rig.app.all_system_names(engine::Schedule::PostUpdate);
        auto r = rig.install();
        if (c.failure.empty()) {
            EXPECT_TRUE(r) << r.error();
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.failure);
        // A refused second installation is compared with the list after the first one, whose
        // systems must stay; the other refusals are compared with the untouched app.
        EXPECT_EQ(rig.app.all_system_names(engine::Schedule::PostUpdate), c.twice ? placed : before)
            << "a refused installation changes nothing";
        if (c.twice) {
            rig.startup();
            // An unchanged list of names does not show that the systems still work, so a complete
            // frame is run after the refusal and its record compared.
            EXPECT_EQ(rig.frame(), whole_frame(concat(first_two, primary_chain(true))))
                << "the first installation keeps working";
        }
    }
    // The rows above compare each error with the same constant it is made from, so they would not
    // notice a changed text. The fixed lengths catch an edit that makes one longer or shorter.
    EXPECT_EQ(host::texts::pipelined.size(), 63u);
    EXPECT_EQ(host::texts::no_render_world.size(), 60u);
    EXPECT_EQ(host::texts::no_assets.size(), 60u);
}

TEST(Installation, WithoutARenderDeviceTheBridgeKeepsItsDefaults) {
    // No DeviceFacts are inserted, so configure_device is skipped and the bridge keeps a side
    // limit of 8192 and no BC compression, where the test with facts gets 16384 and BC.
    Rig rig;
    ASSERT_TRUE(rig.install());
    rig.app.run_schedule(engine::Schedule::Startup);
    EXPECT_EQ(std::count(rig.app.executed().begin(), rig.app.executed().end(), "korvel_render::host::configure_device"), 0);
    EXPECT_EQ(rig.app.get<model::bridge::ModelBridge>().max_texture_side, 8'192u);
    EXPECT_FALSE(rig.app.get<model::bridge::ModelBridge>().bc_compression);
}

TEST(Installation, BothWorldsShareTheClockAndEveryFrameSubmitsOnce) {
    Rig rig;
    ASSERT_TRUE(rig.install());
    rig.startup();
    // Compares the cells and not their values: two separate clocks could both read 0 and still
    // drift apart later.
    EXPECT_TRUE(rig.app.render_app()->get<GpuCompletion>().same_cells(rig.clock));
    rig.frame();
    rig.frame();
    // Startup submits nothing, so two frames make two submissions. The queue holds one registered
    // callback for each of them, and the completed count depends on those callbacks.
    EXPECT_EQ(rig.clock.submitted->load(), 2u);
    EXPECT_EQ(rig.queue->registered(), 2u);
}

}  // namespace
}  // namespace install_test
