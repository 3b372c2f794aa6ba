/*
 * Installs the model renderer into the main and render worlds and follows the GPU's progress for
 * it. plugin_build checks its preconditions, puts one completion clock in both worlds and
 * registers the systems. A submission takes a marker from that clock and leaves a callback with
 * the queue; when the callback runs, it raises the completed count and may wake the host. Pipeline
 * readiness goes into the same clock through redraw_pipelines, and complete_submissions reads it
 * back for its traces.
 */
#include "korvel_render/host.hpp"

#include <limits>

#include "korvel_base/trace.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"

namespace korvel_render::host {

namespace {

constexpr std::string_view trace_target = "korvel_render::host";

// What the completion callback carries to whichever thread runs it.
struct Submission {
    // Held by value like the rest, since the callback may run after complete_submissions has
    // returned.
    Wake wake;
    std::uint64_t transition = 0;
    std::uint64_t marker = 0;
    completion::GpuCompletion::Counter completed;
    completion::GpuCompletion::Counter wake_at;
    // Decided at submission, so a completed trace belongs to a submission that was due a submitted
    // one.
    bool logged = false;
    bool ready = false;

    // The completed count rises before wake_at is read, so a woken host finds this marker already
    // counted. A target of 0 means that no wake is wanted. With marker 5, a target of 4 is cleared
    // and the wake called, while a target of 6 stays for a later submission.
    void finished() const {
        if (logged && korvel_base::trace::enabled(trace_target, korvel_base::trace::Level::Debug))
            korvel_base::trace::debug(trace_target, "Model transition: GPU work completed",
                                      {{"transition", transition}, {"marker", marker}, {"pipelines_ready", ready}});
        completion::raise_to(*completed, marker);
        std::uint64_t target = wake_at->load(std::memory_order_acquire);
        // A larger target that another thread raised meanwhile stays.
        while (target != 0 && target <= marker) {
            // Clearing the target by exchange lets one callback win when several finish together,
            // so one target gives one wake. A failed exchange reloads target, and the loop tests
            // it again.
            if (wake_at->compare_exchange_weak(target, 0, std::memory_order_acq_rel)) {
                if (wake && *wake) (*wake)();
                break;
            }
        }
    }
};

}  // namespace

// ASTC goes before BC and BC before ETC2: a device with both BC and ETC2 gets format::bc.
std::uint8_t preferred_compression(gpu::FeatureBits features) {
    if (features & gpu::features::texture_compression_astc) return format::astc;
    if (features & gpu::features::texture_compression_bc) return format::bc;
    if (features & gpu::features::texture_compression_etc2) return format::etc2;
    return format::none;
}

// Bit 0 stands for BC, bit 8 for ETC2, and the preferred format starts at bit 16. With BC and ETC2
// but no ASTC the result is 0x0101 | (format::bc << 16).
std::uint32_t compression_support(gpu::FeatureBits features) {
    std::uint32_t bits = 0;
    if (features & gpu::features::texture_compression_bc) bits |= 1u;
    if (features & gpu::features::texture_compression_etc2) bits |= 1u << 8;
    return bits | (std::uint32_t{preferred_compression(features)} << 16);
}

// The same three values that compression_support packs into one word, here as separate bytes.
RenderFlags render_flag(gpu::FeatureBits features) {
    return RenderFlags{static_cast<std::uint8_t>((features & gpu::features::texture_compression_bc) ? 1 : 0),
                       static_cast<std::uint8_t>((features & gpu::features::texture_compression_etc2) ? 1 : 0),
                       preferred_compression(features)};
}

void complete_submissions(const completion::GpuCompletion& clock, gpu::Queue& queue, const Wake& wake,
                          SubmissionLog& log) {
    // 1. The marker of this submission.
    std::uint64_t seen = clock.submitted->load(std::memory_order_acquire);
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // Adds one without wrapping: a count of 4 gives marker 5, while the largest value stays and
    // serves as the marker itself. A failed exchange reloads seen, so below that limit two threads
    // cannot take the same marker.
    while (seen < largest && !clock.submitted->compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
    }
    const std::uint64_t marker = seen == largest ? largest : seen + 1;
    // 2–3. Whether it is logged: the first submission of a transition, and again whenever the
    // pipelines-ready flag changes within it.
    const std::uint64_t t = clock.transition->load(std::memory_order_acquire);
    const bool r = clock.pipelines_ready->load(std::memory_order_acquire);
    bool logged = false;
    if (t == 0) {
        // Outside a transition nothing is logged, and the stored 0 makes the next non-zero
        // transition count as new.
        log = {0, r};
    } else if (t != log.transition) {
        log = {t, r};
        logged = true;
    } else {
        // Three submissions of transition 7 with the flag false, false, true log the first and the
        // third.
        logged = r != log.ready;
        log.ready = r;
    }
    // 4.
    if (logged && korvel_base::trace::enabled(trace_target, korvel_base::trace::Level::Debug))
        korvel_base::trace::debug(trace_target, "Model transition: GPU work submitted",
                                  {{"transition", t}, {"marker", marker}, {"pipelines_ready", r}});
    // 5. The one-shot callback.
    Submission submission{wake, t, marker, clock.completed, clock.wake_at, logged, r};
    queue.on_submitted_work_done([submission = std::move(submission)] { submission.finished(); });
    // 6.
    queue.poll();
}

void redraw_pipelines(const gpu::PipelineCache& cache, const Wake& wake, bool& was_pending,
                      const completion::GpuCompletion& clock) {
    const std::uint64_t pending = cache.waiting();
    std::optional<std::string> failure;
    if (auto text = cache.first_failure()) failure = "Shader pipeline failed: " + *text + "; previous view retained";
    // Readiness follows the pending count alone; a failure is reported beside it and does not hold
    // it back.
    clock.set_pipelines(pending == 0, std::move(failure));
    // was_pending gives one more wake after the last pipeline is done, so the host hears of that
    // too. Pending counts of 2, 0, 0 wake, wake and stay quiet.
    if ((pending > 0 || was_pending) && wake && *wake) (*wake)();
    was_pending = pending > 0;
}

void configure_device(const DeviceFacts& device, model::bridge::ModelBridge& bridge, bool& gpu_culling_supported) {
    bridge.bc_compression = (device.features & gpu::features::texture_compression_bc) != 0;
    bridge.max_texture_side = device.max_texture_side;
    gpu_culling_supported = device.gpu_culling;
    korvel_base::trace::info("korvel_render::model::gpu_culling", "Model GPU frustum culling capability", {{"supported", device.gpu_culling}});
}

// The model renderer's installation into the application framework.

namespace {

// ---- The installation ----

using engine::App;
using engine::Phase;
using engine::Result;

// The run condition set in plugin_build ensures that DeviceFacts is there to get.
Result configure(App& app) {
    bool supported = false;
    configure_device(app.get<DeviceFacts>(), app.get<model::bridge::ModelBridge>(), supported);
    app.get<model::gpu_culling::GpuCulling>().supported = supported;
    return {};
}

Result submit(App& render) {
    auto* queue = render.find<RenderQueue>();
    // Returns before a marker is taken, so the submitted count does not move without a queue.
    if (!queue || !queue->queue) return std::unexpected(std::string("The render world has no queue to submit to"));
    complete_submissions(render.get<completion::GpuCompletion>(), *queue->queue, render.get<Wake>(),
                         render.get<SubmissionState>().log);
    return {};
}

Result watch_pipelines(App& render) {
    redraw_pipelines(render.get<engine::PipelineCache>(), render.get<Wake>(), render.get<SubmissionState>().pipelines_pending,
                     render.get<completion::GpuCompletion>());
    return {};
}

// The last transition the render world has traced.
struct TracedTransition {
    std::uint64_t last = 0;
};

Result trace_render(App& render) {
    completion::trace_render(render.get<completion::GpuCompletion>(), render.get<TracedTransition>().last);
    return {};
}

}  // namespace

// The refusals come before the first insert, so a failed call leaves both worlds as they were.
Result plugin_build(App& app, HostPlugin plugin) {
    // 1.
    if (app.has_plugin(engine::pipelined_rendering)) return std::unexpected(std::string(texts::pipelined));
    // 2.
    App* render = app.render_app();
    if (!render) return std::unexpected(std::string(texts::no_render_world));
    // 3.
    if (!app.contains<engine::Assets<engine::Shader>>() || !app.contains<engine::Assets<engine::Mesh>>() ||
        !app.contains<engine::Assets<engine::Image>>() || !app.contains<engine::Assets<engine::StandardMaterial>>() ||
        !render->contains<engine::AssetServer>())
        return std::unexpected(std::string(texts::no_assets));
    // 4.
    for (App* world : {&app, render})
        if (const auto* existing = world->find<completion::GpuCompletion>(); existing && !existing->same_cells(plugin.clock))
            return std::unexpected(std::string(texts::other_clock));
    // 5.
    if (app.contains<model::bridge::ModelBridge>()) return std::unexpected(std::string(texts::installed));
    // 6.
    app.insert(plugin.clock);
    // Its presence is also what step 5 tests, so a second installation is refused.
    app.insert(model::bridge::ModelBridge(plugin.ledger));
    app.insert(model::bridge::ModelReport{});
    // 7. Only with a render device: the host puts the device's facts in the main world.
    app.add(engine::Schedule::Startup,
            engine::gated("", "render device exists", [](App& a) { return a.contains<DeviceFacts>(); },
                          {engine::system("korvel_render::host::configure_device", configure)}));
    // 8.
    model::plugin_build(app);
    // 9. The device gives back released memory once the clock says the GPU is done with it.
    if (auto* device = render->find<engine::RenderDevice>(); device && device->device) device->device->retire_with(plugin.clock);
    // The render world's systems must count in the cells that the main world reads, which is why
    // step 4 refuses a different clock in either world.
    render->insert(plugin.clock);
    render->insert(plugin.wake);
    render->insert(SubmissionState{});
    // 10.
    render->insert(TracedTransition{});
    render->add_before(Phase::Render, engine::steps::render, engine::system("korvel_render::completion::trace_render", trace_render));
    render->add(Phase::Render, engine::system("korvel_render::host::redraw_pipelines", watch_pipelines));
    render->add(Phase::Cleanup, engine::system("korvel_render::host::complete_submissions", submit));
    return {};
}

}  // namespace korvel_render::host
