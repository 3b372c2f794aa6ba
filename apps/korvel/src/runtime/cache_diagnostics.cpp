/*
 * Writes the memory figures to the trace log at Debug level, limited by a throttle that the caller
 * keeps between calls. A call that passes the throttle emits up to three events: the resource
 * ledger if there is one, the tile cache figures, and the disk status if one is given.
 */
#include "runtime/cache_diagnostics.hpp"

#include <chrono>

#include "korvel_base/trace.hpp"

namespace runtime::cache_diagnostics {

namespace {

namespace trace = korvel_base::trace;
using ui::information::MemoryReport;

// Keeps an unset value apart from zero in the log: 0 becomes "Some(0)" and an empty optional
// "None".
std::string debug_form(const std::optional<std::uint64_t>& v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }

// Not `quoted`: with <iomanip> in view, a call with a std::string would find std::quoted.
std::string quoted_field(std::string_view s) { return trace::format_value(trace::FieldValue{std::string(s)}); }

}  // namespace

// A changed cache state is written at once, while an unchanged one waits three seconds. After a
// write at 10 s, the same state is dropped at 12.9 s and passes at 13 s. A time earlier than the
// last write is dropped too, unless the state changed.
void report(Throttle& throttle, korvel_base::Instant now, const MemoryReport& r, std::optional<std::string_view> disk_status) {
    const auto& tiles = r.tiles;
    if (throttle.written_at && throttle.state == tiles.state &&
        (now < *throttle.written_at || now.saturating_since(*throttle.written_at) < std::chrono::seconds(3)))
        return;
    // Stamped before the level check, so calls made while Debug is off also use up the interval,
    // and the first event after switching it on can come up to three seconds late.
    throttle.written_at = now;
    throttle.state = tiles.state;
    // Leaves before any text or event is built.
    if (!trace::enabled(target, trace::Level::Debug)) return;
    const std::string device = ui::information::device_text(r.device);
    if (const auto& l = r.ledger) {
        trace::Event e{std::string(target), trace::Level::Debug, "Application resource accounting", {}, {}, {}};
        using ui::information::resident_bytes;
        e.fields = {{"committed_cpu_bytes", l->committed_cpu_bytes},
                    {"committed_gpu_bytes", l->committed_gpu_bytes},
                    {"reserved_cpu_bytes", l->reserved_cpu_bytes},
                    {"reserved_gpu_bytes", l->reserved_gpu_bytes},
                    {"resident_cpu_bytes", resident_bytes(l->committed_cpu_bytes, l->reserved_cpu_bytes, l->retiring_cpu_bytes)},
                    {"resident_gpu_bytes", resident_bytes(l->committed_gpu_bytes, l->reserved_gpu_bytes, l->retiring_gpu_bytes)},
                    {"retiring_cpu_bytes", l->retiring_cpu_bytes},
                    {"retiring_gpu_bytes", l->retiring_gpu_bytes}};
        // An unset limit is left out of the event altogether, unlike required_tiles below, which
        // is written as "None".
        if (l->cpu_limit_bytes) e.fields.emplace_back("cpu_limit_bytes", *l->cpu_limit_bytes);
        if (l->gpu_limit_bytes) e.fields.emplace_back("gpu_limit_bytes", *l->gpu_limit_bytes);
        e.fields.emplace_back("device", device);
        trace::emit(std::move(e));
    }
    trace::emit(target, trace::Level::Debug, "memory cache",
                {{"source", quoted_field(tiles.source)},
                 {"state", tiles.state},
                 {"active_tiles", tiles.active_tiles},
                 {"required_tiles", debug_form(tiles.required_tiles)},
                 {"active_gpu_bytes", tiles.active_gpu_bytes},
                 {"total_gpu_bytes", tiles.total_gpu_bytes},
                 {"gpu_budget_bytes", tiles.gpu_budget_bytes},
                 {"ram_cache_bytes", r.ram_cache_bytes()},
                 {"ram_rgb_bytes", tiles.ram_rgb_bytes},
                 {"ram_budget_bytes", tiles.ram_budget_bytes},
                 {"pending_gpu_bytes", tiles.pending_gpu_bytes},
                 {"speculate", tiles.speculate},
                 {"queued", tiles.queued},
                 {"worker_remaining", tiles.worker_remaining},
                 {"deferred_upload", tiles.deferred_upload},
                 {"policy", ui::information::policy_name(tiles.policy)},
                 {"device", device}});
    // Shares the throttle above, so a new disk status alone does not get through early.
    if (disk_status) trace::emit(target, trace::Level::Debug, "memory cache disk reuse", {{"disk", *disk_status}});
}

}  // namespace runtime::cache_diagnostics
