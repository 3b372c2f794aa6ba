/*
 * Charges the model view's render targets, shadow maps, preview and detail textures to the
 * resource ledger and hands the charge back when the GPU is done with them. A new lease is taken
 * first, then exchanged into its slot, and the old one goes to the retiring queue with a marker
 * from the completion clock. retire_completed frees the queue from its front and middle alike as
 * the clock advances, and a full queue makes new requests wait. The quality functions price a
 * target configuration and name the next cheaper one, while shadow requests step down within
 * reserve_shadows.
 */
#include "korvel_render/model/target/fixed_memory.hpp"

#include <algorithm>
#include <limits>

#include "korvel_content/preparation_budget.hpp"

namespace korvel_render::model::target::fixed_memory {

namespace {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

constexpr std::uint64_t mib = 1'048'576;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// a · b + c, or none on overflow.
std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// Turns the ledger's refusal into plain text; the callers decide whether to try something smaller.
std::expected<Lease, std::string> request(const ResourceLedger& ledger, std::uint64_t host, std::uint64_t device) {
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(ResourceCategory::RenderTargets,
                                                                                       host, device);
    if (!lease) return std::unexpected(lease.error().message);
    return std::move(*lease);
}

FixedSlot granted(Lease lease, const GpuCompletion& clock) {
    // The marker lies ready_delay past the last submitted frame. The sum saturates, as a wrapped
    // one would be small and make the slot look ready at once.
    return FixedSlot{std::move(lease), completion::saturating_add(clock.submitted->load(), limits::ready_delay)};
}

}  // namespace

void retire_completed(RetiringQueue& queue, const GpuCompletion& clock) {
    const std::uint64_t point = clock.release_limit();
    std::erase_if(queue, [&](RetiringLease& entry) {
        // The marker itself counts as reached: with a release limit of 12, a lease marked 12 goes
        // and one marked 13 stays.
        if (entry.retire_marker > point) return false;
        entry.lease.release();
        return true;
    });
}

Result FixedMemory::retire(Lease lease, const GpuCompletion& clock) {
    // From here the lease is no longer resident but still charged, until retire_completed releases
    // it.
    if (auto moved = lease.advance(ResourceLifetime::PendingRelease); !moved) {
        lease.release();
        return std::unexpected(moved.error().message);
    }
    const std::uint64_t marker = completion::saturating_add(clock.submitted->load(), limits::retire_delay);
    // The host draws again once the GPU has finished with the allocation.
    clock.raise_wake(marker);
    retiring.push_back(RetiringLease{marker, std::move(lease)});
    return {};
}

Result FixedMemory::admit(std::optional<FixedSlot>& slot, const ResourceLedger& ledger, const GpuCompletion& clock,
                          std::uint64_t host, std::uint64_t device) {
    // Tested before the ledger is asked, because success may push the previous lease onto the
    // queue. On failure the slot keeps what it had.
    if (retiring.size() >= limits::retiring_queue) return fail(texts::waiting);
    auto lease = request(ledger, host, device);
    if (!lease) return std::unexpected(std::move(lease).error());
    // For a while both leases are charged, so the ledger must have room for old and new together.
    // An error from retiring the old lease is returned although the new one is already in the
    // slot.
    std::optional<FixedSlot> previous = std::exchange(slot, granted(std::move(*lease), clock));
    return retire_slot(*this, std::move(previous), clock);
}

// An empty slot is a success, so callers can pass the result of an exchange without looking at it.
Result retire_slot(FixedMemory& memory, std::optional<FixedSlot> slot, const GpuCompletion& clock) {
    if (!slot) return {};
    return memory.retire(std::move(slot->lease), clock);
}
Result retire_slot(FixedMemory& memory, std::optional<TargetSlot> slot, const GpuCompletion& clock) {
    if (!slot) return {};
    return memory.retire(std::move(slot->slot.lease), clock);
}
Result retire_slot(FixedMemory& memory, std::optional<ShadowSlot> slot, const GpuCompletion& clock) {
    if (!slot) return {};
    return memory.retire(std::move(slot->slot.lease), clock);
}

namespace quality {

// Prices a configuration in host and device bytes without reserving anything. At 1920 by 1080 with
// one sample and only enhanced shading there are 2,073,600 pixels at 8 + 10 + 20 = 38 bytes, plus
// 1,048,648: 79,845,448 device bytes. The host side is 24,883,200 + 8,294,400 + 1,048,576 =
// 34,226,176.
std::expected<TargetEstimate, std::string> estimate(const TargetConfig& config) {
    const std::uint64_t s = config.samples;
    const std::uint64_t pixels = std::uint64_t{config.width} * config.height;
    const std::uint64_t colour = s <= 1 ? 8 : 4 * s + 8;
    const std::uint32_t base = s <= 1 ? static_cast<std::uint32_t>(2 * s + 3) : static_cast<std::uint32_t>(3 * s + 3);
    // The switches multiply as 0 or 1, so a feature that is off adds nothing. Four samples with
    // enhanced shading alone give 24 + 4 * 15 = 84 bytes per pixel.
    const std::uint64_t per_pixel = colour * config.enhanced_shading + 24 * config.temporal_aa + 10 * (s == 1) +
                                    4 * std::uint64_t{base} + 24 * config.ambient_occlusion;
    std::uint64_t pyramid = 0;
    if (config.depth_pyramid) {
        auto bytes = mul(8, pixels);
        if (!bytes) return fail(texts::pyramid_overflow);
        pyramid = *bytes;
    }
    const std::uint64_t strip_rows = config.height < 8 ? 0 : std::min<std::uint64_t>(config.height, 256);
    const std::uint64_t strip = config.physical_daylight ? 6 * std::uint64_t{config.width} * strip_rows : 0;
    const std::uint64_t daylight = config.physical_daylight ? 16 * mib : 0;

    auto device = mul(pixels, per_pixel);
    // Once a sum has overflowed, device stays empty and the remaining parts are skipped, so one
    // test after the loop is enough.
    for (std::uint64_t part : {pyramid, strip, daylight, std::uint64_t{1'048'648}})
        if (device) device = add(*device, part);
    if (!device) return fail(texts::storage_overflow);

    // Rounds each row up to a multiple of 256 bytes: a width of 100 needs 400 bytes and is charged
    // 512, while 1920 needs 7680 and stays there.
    const std::uint64_t row = (4 * std::uint64_t{config.width} + 255) / 256 * 256;
    auto upload = mul(row, config.height);
    if (!upload) return fail(texts::upload_overflow);
    auto host = mul(12, pixels);
    if (host) host = add(*host, *upload);
    if (host) host = add(*host, daylight);
    if (host) host = add(*host, mib);
    if (!host) return fail(texts::host_overflow);
    return TargetEstimate{*host, *device};
}

// Gives up one thing per call, in a fixed order, and touches the size only when every feature is
// off and one sample is left. Eight samples take three calls: 4, 2, 1.
std::optional<TargetConfig> step_down(const TargetConfig& config) {
    TargetConfig next = config;
    if (config.ambient_occlusion) {
        next.ambient_occlusion = false;
    } else if (config.physical_daylight) {
        next.physical_daylight = false;
    } else if (config.depth_pyramid) {
        next.depth_pyramid = false;
    } else if (config.temporal_aa) {
        next.temporal_aa = false;
    } else if (config.samples > 1) {
        next.samples = config.samples / 2;
    } else if (config.enhanced_shading) {
        next.enhanced_shading = false;
    } else if (config.width <= 64 && config.height <= 64) {
        return std::nullopt;
    } else {
        next = TargetConfig{};
        // Subtracting the half rounds odd sizes up: 125 becomes 63. Halving goes on while either
        // side is above 64, so 1000 by 50 ends at 63 by 4.
        next.width = std::max<std::uint32_t>(1, config.width - config.width / 2);
        next.height = std::max<std::uint32_t>(1, config.height - config.height / 2);
    }
    return next;
}

}  // namespace quality

// Tries the wanted form and then cheaper ones until one is held. For 2048 with 4 cascades the
// order is 2048 with 4, 2048 with 2, 1024 with 4, 1024 with 2, 512 with 4, 512 with 2, then
// disabled. With the whole model's bounds known, a refused lease ends the search with its error.
Result reserve_shadows(FixedMemory& memory, const ShadowRequest& wanted, const ResourceLedger& ledger,
                       const GpuCompletion& clock) {
    // 1. An unchanged request waits for the next recheck.
    if (memory.shadow_request && *memory.shadow_request == wanted && memory.shadow &&
        clock.release_limit() < memory.recheck_after)
        return {};
    // 2.
    memory.shadow_request = wanted;
    // 3–7 for one form: a finished result, or none to try the next form.
    auto attempt = [&](ShadowRequest form) -> std::optional<Result> {
        // After a recheck the larger forms may be refused again; the descent then meets the form
        // already held and ends without a new lease.
        if (memory.shadow && memory.shadow->held == form) return Result{};
        if (memory.retiring.size() >= limits::retiring_queue) return fail(texts::waiting);
        const std::uint64_t layers = form.enabled ? form.cascades : 1;
        const std::uint64_t side = form.size;
        // Four bytes per texel and layer: 2048 with 4 cascades is 67,108,864 bytes. If the product
        // with the layers overflows, the largest value stands in, so the request cannot look
        // small.
        const std::uint64_t bytes = mul(side * side * 4, layers).value_or(std::numeric_limits<std::uint64_t>::max());
        auto snapshot = ledger.snapshot(false);
        if (!snapshot) return fail(snapshot.error().message);
        // Without the whole model's bounds a map larger than a quarter of the device budget is
        // never asked for.
        if (!memory.whole_model && bytes > snapshot->effective_device_budget / 4) return std::nullopt;
        auto lease = request(ledger, 0, bytes);
        if (!lease) {
            if (memory.whole_model) return std::unexpected(std::move(lease).error());
            return std::nullopt;
        }
        // 11. Install.
        std::optional<ShadowSlot> previous = std::exchange(memory.shadow, ShadowSlot{granted(std::move(*lease), clock), form});
        return retire_slot(memory, std::move(previous), clock);
    };
    ShadowRequest form = wanted;
    for (;;) {
        if (auto done = attempt(form)) return *done;
        // 8.
        if (form.cascades >= 3) {
            if (auto done = attempt(ShadowRequest{2, form.size, form.enabled})) return *done;
        }
        // 9–10.
        if (form.size > 512) {
            form.size /= 2;
            // The two-cascade attempt used a copy, and each smaller size starts again from the
            // wanted number of cascades.
            form.cascades = wanted.cascades;
        } else if (form.enabled) {
            form = ShadowRequest::disabled();
        } else {
            return fail(texts::shadows_paused);
        }
    }
}

Result reserve_initial_shadows(FixedMemory& memory, const ResourceLedger& ledger) {
    // No frame has been submitted at setup, so a default clock serves for the markers.
    const GpuCompletion fresh;
    return reserve_shadows(memory, ShadowRequest::disabled(), ledger, fresh);
}

// Shares the replacement rules of admit; a refused preview leaves the earlier one in place.
Result reserve_preview(FixedMemory& memory, const ResourceLedger& ledger, const GpuCompletion& clock,
                       std::uint64_t host, std::uint64_t device) {
    return memory.admit(memory.preview, ledger, clock, host, device);
}

// The lease still in the detail slot retires like every other: the GPU may still sample the old
// detail textures, so they stay charged until it has passed them.
Result reserve_detail(FixedMemory& memory, const ResourceLedger& ledger, const GpuCompletion& clock,
                      std::uint64_t host, std::uint64_t device) {
    return memory.admit(memory.detail, ledger, clock, host, device);
}

}  // namespace korvel_render::model::target::fixed_memory
