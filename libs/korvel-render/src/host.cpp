#include "korvel_render/host.hpp"

#include <limits>

#include "korvel_base/trace.hpp"

namespace korvel_render::host {

namespace {

constexpr std::string_view trace_target = "korvel_render::host";

// What the completion callback carries to whichever thread runs it.
struct Submission {
    Wake wake;
    std::uint64_t transition = 0;
    std::uint64_t marker = 0;
    completion::GpuCompletion::Counter completed;
    completion::GpuCompletion::Counter wake_at;
    bool logged = false;
    bool ready = false;

    void finished() const {
        if (logged && korvel_base::trace::enabled(trace_target, korvel_base::trace::Level::Debug))
            korvel_base::trace::debug(trace_target, "Model transition: GPU work completed",
                                      {{"transition", transition}, {"marker", marker}, {"pipelines_ready", ready}});
        completion::raise_to(*completed, marker);
        std::uint64_t target = wake_at->load(std::memory_order_acquire);
        // A larger target that another thread raised meanwhile stays.
        while (target != 0 && target <= marker) {
            if (wake_at->compare_exchange_weak(target, 0, std::memory_order_acq_rel)) {
                if (wake && *wake) (*wake)();
                break;
            }
        }
    }
};

}  // namespace

std::uint8_t preferred_compression(gpu::FeatureBits features) {
    if (features & gpu::features::texture_compression_astc) return format::astc;
    if (features & gpu::features::texture_compression_bc) return format::bc;
    if (features & gpu::features::texture_compression_etc2) return format::etc2;
    return format::none;
}

std::uint32_t compression_support(gpu::FeatureBits features) {
    std::uint32_t bits = 0;
    if (features & gpu::features::texture_compression_bc) bits |= 1u;
    if (features & gpu::features::texture_compression_etc2) bits |= 1u << 8;
    return bits | (std::uint32_t{preferred_compression(features)} << 16);
}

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
    while (seen < largest && !clock.submitted->compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
    }
    const std::uint64_t marker = seen == largest ? largest : seen + 1;
    // 2–3. Whether it is logged: the first submission of a transition, and again whenever the
    // pipelines-ready flag changes within it.
    const std::uint64_t t = clock.transition->load(std::memory_order_acquire);
    const bool r = clock.pipelines_ready->load(std::memory_order_acquire);
    bool logged = false;
    if (t == 0) {
        log = {0, r};
    } else if (t != log.transition) {
        log = {t, r};
        logged = true;
    } else {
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
    clock.set_pipelines(pending == 0, std::move(failure));
    if ((pending > 0 || was_pending) && wake && *wake) (*wake)();
    was_pending = pending > 0;
}

void configure_device(const DeviceFacts& device, model::bridge::ModelBridge& bridge, bool& gpu_culling_supported) {
    bridge.bc_compression = (device.features & gpu::features::texture_compression_bc) != 0;
    bridge.max_texture_side = device.max_texture_side;
    gpu_culling_supported = device.gpu_culling;
    korvel_base::trace::info("korvel_render::model::gpu_culling", "Model GPU frustum culling capability", {{"supported", device.gpu_culling}});
}

}  // namespace korvel_render::host
