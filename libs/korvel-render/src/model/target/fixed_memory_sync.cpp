// The per-frame fit of the model view's fixed memory to the bridge's wishes.
#include <algorithm>

#include "korvel_app/application/sunlight.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::target::fixed_memory {

namespace {

using korvel_content::reservation::LedgerSnapshot;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

// Host and device bytes in use beyond the ledger's limits.
bool over_limits(const LedgerSnapshot& s) {
    const std::uint64_t combined_use = completion::saturating_add(s.host_used, s.device_used);
    // With the shared flag, device bytes count against the host budget too: 6 used by the host and
    // 5 by the device exceed a host budget of 10, though neither does alone.
    const std::uint64_t host_use = s.shared_without_host_constraint ? combined_use : s.host_used;
    const bool host_over = host_use > s.effective_host_budget || (s.combined_limit && combined_use > *s.combined_limit);
    return host_over || s.device_used > s.effective_device_budget;
}

// Takes a null pointer for an empty slot, so the caller can walk all slots in one loop. Before the
// ready marker is reached nothing changes.
Result advance_if_ready(FixedSlot* slot, std::uint64_t point) {
    if (!slot || point < slot->ready_marker) return {};
    if (auto moved = slot->lease.advance(ResourceLifetime::Retained); !moved) return std::unexpected(moved.error().message);
    return {};
}

// Holds references for the length of one sync call and must not outlive it.
struct Run {
    FixedMemory& memory;
    const bridge::ModelBridge& bridge;
    const GpuCompletion& clock;
    bool culling;
    const Capabilities& caps;

    TargetConfig requested() const {
        const auto& b = bridge;
        TargetConfig c;
        // A viewport of zero, as before the first layout, becomes one pixel, so the estimate and
        // the image never get an empty side.
        c.width = std::max<std::uint32_t>(1, b.viewport.width);
        c.height = std::max<std::uint32_t>(1, b.viewport.height);
        c.samples = (b.samples == 2 || b.samples == 4 || b.samples == 8) ? b.samples : 1;
        // Tests the real viewport, not the clamped size. The pyramid serves occlusion culling, so
        // it is not charged when the GPU cannot cull or instancing is off.
        c.depth_pyramid = culling && b.occlusion_culling && b.instancing && b.viewport.width >= 64 && b.viewport.height >= 64;
        c.enhanced_shading = b.environment.enhanced_shading && b.lighting == bridge::Lighting::Lit && !b.reduced_effects;
        // Reads c.enhanced_shading, which therefore has to be set first; daylight below depends on
        // it in the same way.
        c.ambient_occlusion = c.enhanced_shading && b.viewport.width >= 16 && b.viewport.height >= 16 &&
                              caps.ambient_occlusion && b.samples < 2;
        c.physical_daylight = c.enhanced_shading && b.environment.background == 3 && caps.atmosphere &&
                              !b.environment.image && !b.sky_preview;
        c.temporal_aa = b.edge_smoothing == 6;
        return c;
    }

    ShadowRequest shadow_request(const bridge::ModelReport& report) const {
        const auto& b = bridge;
        const bool presented = b.scene && report.presented_scene == b.scene;
        // Without the whole model's bounds, shadows wait until the scene has been presented, so
        // the map does not compete for memory with the first picture. memory.whole_model must
        // already be up to date here.
        const bool wanted = b.environment.altitude > 0.0f && b.environment.shadows && (memory.whole_model || presented);
        ShadowRequest r;
        r.cascades = shadow_cascades(b.environment.quality);
        if (wanted && !b.reduced_effects) {
            // Clamped to 5 before the cast, so a larger number from the bridge cannot become an
            // enum value outside that range.
            const auto quality = static_cast<korvel_app::settings::ShadowQuality>(std::min<std::uint8_t>(b.environment.quality, 5));
            r.size = korvel_app::application::sunlight::shadow_map_size(quality, b.max_texture_side);
            r.enabled = true;
        }
        return r;
    }

    // Fit step 7: the best configuration from `candidate` down that fits.
    std::optional<std::string> fit(TargetConfig candidate) {
        for (;;) {
            // Also ends a descent: if the better forms are refused again at a recheck, the search
            // stops at the configuration already held and the image is kept.
            if (memory.target && memory.target->config == candidate) return std::nullopt;
            auto cost = quality::estimate(candidate);
            if (!cost) return cost.error();
            auto lease = korvel_content::preparation_budget::PreparationBudget(bridge.ledger)
                             .reserve(ResourceCategory::RenderTargets, cost->host, cost->device);
            if (lease) {
                TargetSlot slot{FixedSlot{std::move(*lease), completion::saturating_add(clock.submitted->load(), limits::ready_delay)},
                                candidate};
                // The new target is installed before the old lease is retired, so a failure there
                // is reported with the new target already in place.
                std::optional<TargetSlot> previous = std::exchange(memory.target, std::move(slot));
                if (auto retired = retire_slot(memory, std::move(previous), clock); !retired) return retired.error();
                return std::nullopt;
            }
            // With the whole model's bounds known, quality is not lowered: the ledger's refusal
            // becomes the pause text.
            if (memory.whole_model) return lease.error().message;
            auto cheaper = quality::step_down(candidate);
            if (!cheaper) return std::string(texts::minimum_target);
            candidate = *cheaper;
        }
    }
};

}  // namespace

// Does not grow steadily with quality: 0 to 3 give 2, 4, 2, 4, and every larger number gives 4.
std::uint64_t shadow_cascades(std::uint8_t quality) {
    switch (quality) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 2;  // high: fewer cascades than medium, on a larger map
    default: return 4;
    }
}

// Runs the whole fit for one frame and leaves its outcome in report.pause: empty when all went
// through, otherwise the reason. Finished leases are freed first, so their bytes and queue places
// are available to the requests further down. Without a wanted view it gives memory back instead.
void sync(FixedMemory& memory, const bridge::ModelBridge& bridge, bridge::ModelReport& report, const GpuCompletion& clock,
          bool gpu_culling_supported, const Capabilities& capabilities) {
    auto stop = [&](std::optional<std::string> text) { report.pause = std::move(text); };
    // 1.
    retire_completed(memory.retiring, clock);
    // 2.
    const std::uint64_t point = clock.release_limit();
    // Empty slots become null pointers, which advance_if_ready skips.
    for (FixedSlot* slot : {memory.target ? &memory.target->slot : nullptr, memory.shadow ? &memory.shadow->slot : nullptr,
                            memory.preview ? &*memory.preview : nullptr, memory.detail ? &*memory.detail : nullptr}) {
        if (auto moved = advance_if_ready(slot, point); !moved) return stop(moved.error());
    }
    // 3.
    const bool whole = bridge.scene && bridge.scene->instance_bounds;
    // The two modes differ in whether forms may be stepped down, so a switch must not wait for the
    // next recheck. A zero mark lets every comparison with it pass at once.
    if (whole != memory.whole_model) {
        memory.whole_model = whole;
        memory.recheck_after = 0;
    }
    // 4.
    auto snapshot = bridge.ledger.snapshot(false);
    if (!snapshot) return stop(snapshot.error().message);
    memory.over_budget = over_limits(*snapshot);
    // While the ledger is over its limits the fit is tried on each call instead of once per
    // interval.
    if (memory.over_budget) memory.recheck_after = 0;

    Run run{memory, bridge, clock, gpu_culling_supported, capabilities};
    const bool wanted = bridge.scene && (bridge.transition_trace || bridge.view_active);
    if (!wanted) {
        // 5. The release path.
        if (memory.retiring.size() >= limits::retiring_queue) return stop(std::string(texts::waiting));
        // The exchange empties the slot before the lease is retired, so the other parts see no
        // target even if retiring fails. The same holds for the next two slots.
        if (auto r = retire_slot(memory, std::exchange(memory.target, std::nullopt), clock); !r) return stop(r.error());
        if (auto r = retire_slot(memory, std::exchange(memory.preview, std::nullopt), clock); !r) return stop(r.error());
        if (auto r = retire_slot(memory, std::exchange(memory.detail, std::nullopt), clock); !r) return stop(r.error());
        memory.last_request.reset();
        memory.recheck_after = 0;
        // The shadow slot is swapped for the disabled form, not emptied. The zeroed recheck mark
        // above keeps reserve_shadows from returning early.
        auto shadows = reserve_shadows(memory, ShadowRequest::disabled(), bridge.ledger, clock);
        if (shadows) return stop(std::nullopt);
        // If even the small form is refused, an enabled map is given up without a replacement, so
        // its memory is not kept by a view nobody wants. The refusal is still reported.
        if (memory.shadow && memory.shadow->held.enabled) {
            if (auto r = retire_slot(memory, std::exchange(memory.shadow, std::nullopt), clock); !r) return stop(r.error());
        }
        return stop(shadows.error());
    }
    // 6. The fit path.
    if (bridge.viewport.width > bridge.max_texture_side || bridge.viewport.height > bridge.max_texture_side)
        return stop(std::string(texts::texture_limit_head) + std::to_string(bridge.max_texture_side) +
                    std::string(texts::texture_limit_tail));
    const TargetConfig requested = run.requested();
    const ShadowRequest shadows = run.shadow_request(report);
    // Even an unchanged request is tried again once the recheck point is reached, which lets a
    // target that was stepped down grow back when memory has become free.
    const bool unchanged = memory.last_request == requested && memory.target && point < memory.recheck_after;
    if (!unchanged) {
        memory.last_request = requested;
        if (memory.retiring.size() >= limits::retiring_queue) {
            // A full queue does not matter if the target already matches, as nothing would be
            // replaced; the call then goes on to the shadows.
            if (!(memory.target && memory.target->config == requested)) return stop(std::string(texts::waiting));
        } else if (auto failed = run.fit(requested)) {
            return stop(std::move(failed));
        }
    }
    // 8.
    if (auto reserved = reserve_shadows(memory, shadows, bridge.ledger, clock); !reserved) return stop(reserved.error());
    // Moved on only after the shadows, because reserve_shadows reads the same mark and would
    // otherwise miss its recheck. A call that stopped earlier leaves it, so the retry stays due.
    if (point >= memory.recheck_after)
        memory.recheck_after = completion::saturating_add(clock.submitted->load(), limits::recheck_interval);
    stop(std::nullopt);
}

}  // namespace korvel_render::model::target::fixed_memory
