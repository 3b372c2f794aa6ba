/*
 * Each step works out a host and a device target, then moves the lease list towards it: cut the
 * newest leases, drop the emptied ones, and ask the budget for one more lease if a side is still
 * short. The returned totals are what the leases hold afterwards, which may miss the target. Only
 * the leases carry over, so the next step starts again from their real sizes.
 */
#include "host/reservations.hpp"

#include <algorithm>
#include <limits>

namespace host::reservations {

namespace {

using korvel_content::reservation::BytePair;
using korvel_content::reservation::Lease;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? u64_max : sum;
}
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t times(std::uint64_t a, std::uint64_t k) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, k, &out) ? u64_max : out;
}
// floor(x × 8 / 100) without overflow, then down to a multiple of 4.
std::uint64_t eight_percent(std::uint64_t x) { return (x / 100 * 8 + x % 100 * 8 / 100) & ~std::uint64_t{3}; }

std::uint64_t sum(const std::array<std::uint64_t, 3>& parts) { return add(add(parts[0], parts[1]), parts[2]); }

BytePair held(const Leases& leases) {
    BytePair total;
    for (const Lease& lease : leases) {
        total.host = add(total.host, lease.host_bytes());
        total.device = add(total.device, lease.device_bytes());
    }
    return total;
}

// Works from the back of the list: with leases of 40 and 30 host bytes and a target of 50, the
// last drops to 10 and the first is untouched. A side already under its target is left alone.
void shrink(Leases& leases, BytePair target) {
    const BytePair total = held(leases);
    std::uint64_t excess_host = sub(total.host, target.host);
    std::uint64_t excess_device = sub(total.device, target.device);
    for (auto it = leases.rbegin(); it != leases.rend() && (excess_host != 0 || excess_device != 0); ++it) {
        const std::uint64_t cut_host = std::min(it->host_bytes(), excess_host);
        const std::uint64_t cut_device = std::min(it->device_bytes(), excess_device);
        if (cut_host == 0 && cut_device == 0) continue;
        // A refused reduction leaves the excess as it was, so older leases are asked for it
        // instead.
        if (!it->reduce(it->host_bytes() - cut_host, it->device_bytes() - cut_device)) continue;
        excess_host -= cut_host;
        excess_device -= cut_device;
    }
}

// Empty leases still count towards `limits::leases`, so they must go before `grow` checks it.
void compact(Leases& leases) {
    std::erase_if(leases, [](const Lease& lease) { return lease.host_bytes() == 0 && lease.device_bytes() == 0; });
}

// Asks for the whole shortfall and halves both sides after each refusal: 100 bytes are tried as
// 100, 50, 25, 12, 6, 3 and 1, then given up.
void grow(Leases& leases, BytePair target, const korvel_content::preparation_budget::PreparationBudget& budget) {
    const BytePair total = held(leases);
    if (total.host >= target.host && total.device >= target.device) return;
    if (leases.size() >= limits::leases) return;
    std::uint64_t host = sub(target.host, total.host);
    std::uint64_t device = sub(target.device, total.device);
    while (host != 0 || device != 0) {
        if (auto lease = budget.reserve(limits::work_kind, host, device)) {
            leases.push_back(std::move(*lease));
            return;
        }
        host /= 2;
        device /= 2;
    }
}

}  // namespace

BytePair targets(const Inputs& in, BytePair own) {
    const TileMemoryNeed& n = in.need;
    const BytePair need{sum(n.host), sum(n.device)};
    if (!in.snapshot) return need;
    const auto& s = *in.snapshot;

    // Outside steady viewing the cap equals the need, so the target comes out as exactly the need,
    // whatever is free.
    BytePair cap = need;
    if (in.steady) {
        cap.device = add(n.device_base, n.device_headroom);
        cap.host = add(n.host_base, times(cap.device, 2));
        if (in.extra) {
            cap.host = std::max(cap.host, add(n.host_base, in.extra->host));
            cap.device = std::max(cap.device, add(n.device_base, in.extra->device));
        }
    }

    // The leases' own bytes are taken out of the used figures, or their present size would count
    // against them.
    const std::uint64_t device_elsewhere = sub(s.device_used, own.device);
    std::uint64_t host_free = sub(sub(s.host_limit, sub(s.host_used, own.host)), in.sheet_textures.host);
    if (in.steady) host_free = sub(host_free, n.host_reserve);
    std::uint64_t device_free = std::min(sub(sub(s.device_limit, device_elsewhere), in.sheet_textures.device), cap.device);

    if (s.pressure) {
        // Under pressure device memory is paid from the host's free memory. With bases of 100 host
        // and 50 device the floor is 250: 300 shared bytes allow the device 300 - 200 = 100 and
        // leave the host 200, while under 250 the device gets only 8 percent of what exceeds the
        // margin.
        const std::uint64_t shared = sub(host_free, device_elsewhere);
        const std::uint64_t host_base = in.steady ? n.host_base : 0;
        const std::uint64_t device_base = in.steady ? n.device_base : 0;
        const std::uint64_t floor = add(host_base, times(device_base, 3));
        const std::uint64_t allowance = floor > shared ? eight_percent(sub(shared, limits::pressure_margin))
                                                       : sub(shared, add(host_base, times(device_base, 2)));
        device_free = std::min(device_free, allowance);
        host_free = sub(shared, device_free);
    }

    // The need wins even over what is free; caps and free memory only limit what is added to it.
    return {std::max(need.host, std::min(cap.host, host_free)), std::max(need.device, device_free)};
}

Totals step(Leases& leases, const Inputs& in, const korvel_content::preparation_budget::PreparationBudget* budget) {
    const BytePair target = targets(in, held(leases));
    shrink(leases, target);
    compact(leases);
    if (budget) grow(leases, target, *budget);
    const BytePair total = held(leases);
    Totals out{total.host, total.device, in.steady, std::nullopt};
    if (in.extra) out.tag = in.extra->tag;
    return out;
}

}  // namespace host::reservations
