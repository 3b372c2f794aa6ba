// The memory texts: one summary line and one detail text built from the frame's memory report,
// and the three-second window that keeps them readable while the figures change every frame.
#include <chrono>
#include <limits>

#include "ui/dialogs/information/information.hpp"

namespace ui::information {

namespace {

// add() stops at this value, so an overflowing total reads as huge instead of wrapping round to a
// small one.
constexpr std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
// The least time between two changes of the shown texts once the first pair is stored.
constexpr korvel_base::Duration hold = std::chrono::seconds(3);

// The test subtracts first because a + b may already have wrapped: with b = 10, an a above
// max_bytes - 10 gives max_bytes.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > max_bytes - b ? max_bytes : a + b; }
// Stops at zero, since an unsigned difference would wrap to a huge figure: sub(3, 5) is 0.
std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a < b ? 0 : a - b; }

}  // namespace

// Conservative leaves the switch and shares the final return, which also gives a name to a value
// outside the enumerators.
std::string_view policy_name(MemoryPolicy policy) {
    switch (policy) {
    case MemoryPolicy::Adaptive: return "Adaptive";
    case MemoryPolicy::Pressure: return "Pressure";
    case MemoryPolicy::Conservative: break;
    }
    return "Conservative";
}

// Counts the GPU bytes twice, live and pending together, for the two host copies per texture that
// detail_text() mentions. With 10 MiB of RGB data, 20 MiB live and 5 MiB pending, the result is 10
// + 25 + 25 = 60 MiB.
std::uint64_t MemoryReport::ram_cache_bytes() const {
    const std::uint64_t gpu = add(tiles.total_gpu_bytes, tiles.pending_gpu_bytes);
    return add(tiles.ram_rgb_bytes, add(gpu, gpu));
}

// Takes the reserved and retiring parts out of the committed total: 100 committed, 30 reserved and
// 20 retiring leave 50. Each step stops at zero, so parts that exceed the total show as 0 MiB.
std::uint64_t resident_bytes(std::uint64_t committed, std::uint64_t reserved, std::uint64_t retiring) {
    return sub(sub(committed, reserved), retiring);
}

// Rounds without adding to the byte count first, which could overflow near the top of the range.
// 1572864 bytes are 1.5 MiB: the shift gives 1, bit 19 is set, and the text says 2 MiB.
std::string mib_text(std::uint64_t bytes) {
    // Half up: bit 19 is the half of a mebibyte.
    const std::uint64_t m = (bytes >> 20) + ((bytes >> 19) & 1);
    return std::to_string(m) + " MiB";
}

// An absent limit drops the slash part, while a limit of zero is still printed.
std::string mib_with_limit(std::uint64_t bytes, std::optional<std::uint64_t> limit) {
    std::string out = mib_text(bytes);
    if (limit) out += " / " + mib_text(*limit);
    return out;
}

// No text here ends in a full stop, because the cache form of detail_text() puts one straight
// after it.
std::string device_text(const DriverMemoryReading& r) {
    using Kind = DriverMemoryReading::Kind;
    switch (r.kind) {
    case Kind::Unavailable: break;
    case Kind::SharedAllowance: return "Shared host/GPU memory allowance; process driver usage unavailable";
    case Kind::SharedWithRecommendation:
        return "Shared host/GPU allowance; driver recommended GPU working set " + mib_text(r.recommended) +
               "; process driver usage unavailable";
    case Kind::DeviceWide:
        return "Selected device-wide usage " + mib_text(r.usage) + " / total " + mib_text(r.total) + " / available " +
               mib_text(r.available) + "; process budget unavailable";
    case Kind::ProcessBudget: return "Driver process usage " + mib_text(r.usage) + " / recommended budget " + mib_text(r.budget);
    }
    return "Driver memory: unavailable";
}

// The order of the tests is the priority: with the rings off, neither the state nor the pressure
// is looked at.
std::string residency_text(const TileCaches& tiles) {
    if (!tiles.rings_enabled) return "Speculation disabled (zero rings)";
    // This compares display text, so a change to the wording of the state must be made here too,
    // or a full cache falls through to the lines below.
    if (tiles.state == "Fully cached") return "No further preparation needed";
    if (tiles.speculate) return "Visible detail first";
    return "Paused for pressure";
}

std::string summary_text(const MemoryReport& report) {
    if (const auto& l = report.ledger)
        return "GPU " + mib_with_limit(l->committed_gpu_bytes, l->gpu_limit_bytes) + " \xC2\xB7 RAM " +
               mib_with_limit(l->committed_cpu_bytes, l->cpu_limit_bytes);
    const TileCaches& t = report.tiles;
    return "GPU " + mib_text(t.total_gpu_bytes) + " / " + mib_text(t.gpu_budget_bytes) + " \xC2\xB7 RAM " +
           mib_text(report.ram_cache_bytes()) + " / " + mib_text(t.ram_budget_bytes);
}

// Makes the same choice between ledger and caches as summary_text(), so that the line and the
// detail describe the same figures; change both together.
std::string detail_text(const MemoryReport& report) {
    if (const auto& l = report.ledger) {
        return "Accounted application resources (binary units). A limit is shown when one applies. Includes source data, live 2D "
               "caches, 3D geometry and images, renderer targets, uploads and retirement. Unused 2D cache quotas are excluded from "
               "the compact counters.\nGPU allocated/acknowledged: " +
               mib_text(resident_bytes(l->committed_gpu_bytes, l->reserved_gpu_bytes, l->retiring_gpu_bytes)) +
               "; reserved: " + mib_text(l->reserved_gpu_bytes) + "; awaiting release: " + mib_text(l->retiring_gpu_bytes) +
               ".\nRAM allocated/acknowledged: " +
               mib_text(resident_bytes(l->committed_cpu_bytes, l->reserved_cpu_bytes, l->retiring_cpu_bytes)) +
               "; reserved: " + mib_text(l->reserved_cpu_bytes) + "; awaiting release: " + mib_text(l->retiring_cpu_bytes) +
               ".\nReserved in-flight commitments are reported separately from acknowledged allocations. Unused cache quotas are "
               "excluded. Distinct CPU and GPU copies are counted separately. These counters do not measure driver VRAM usage or "
               "physical residency.\n" +
               device_text(report.device);
    }
    const TileCaches& t = report.tiles;
    const std::string estimate = t.complete_sheet_gpu_bytes ? mib_text(*t.complete_sheet_gpu_bytes) : std::string("unavailable");
    return "GPU cache and CPU cache allocation bytes / effective cache ceilings (binary units).\n" + t.state + " \xC2\xB7 " +
           residency_text(t) + "\nComplete-sheet GPU estimate: " + estimate + "\nGPU pending release: " +
           mib_text(t.pending_gpu_bytes) + "\n" + device_text(report.device) + ". Host telemetry " +
           std::string(policy_name(t.policy)) +
           ".\nCPU includes decoded/prepared pixels and two retained host copies per GPU texture across live sessions; GPU "
           "staging, working allocations and other application resources require separate headroom. Shared copies consume one "
           "physical allowance. Allocations do not establish physical residency.";
}

// Returns how long to wait before a held change may be shown, or nothing when no change is
// waiting. With texts stored at second 10, a change at second 11 returns 2 s, and a call at second
// 13 stores whatever is current by then. Equal texts do not restart the window, so a change after
// a long quiet spell shows at once.
std::optional<korvel_base::Duration> update_memory_texts(MemoryTexts& texts, MemoryReport report, korvel_base::Instant now) {
    std::string summary = summary_text(report);
    std::string detail = detail_text(report);
    // The report is replaced on each call, even while the older texts stay on show. Both texts are
    // built above because this line moves the report away.
    texts.report = std::move(report);
    auto store = [&] {
        texts.summary = std::move(summary);
        texts.detail = std::move(detail);
        texts.stored_at = now;
    };
    if (!texts.summary) {
        store();
        return std::nullopt;
    }
    if (*texts.summary == summary && texts.detail == detail) return std::nullopt;
    // A time before the last store gives no usable elapsed time, so the full window is asked for.
    if (now < texts.stored_at) return hold;
    const korvel_base::Duration passed = now.saturating_since(texts.stored_at);
    if (passed < hold) return hold - passed;
    store();
    return std::nullopt;
}

std::string shown_summary(const MemoryTexts& texts) {
    if (texts.summary) return *texts.summary;
    return texts.report ? summary_text(*texts.report) : std::string();
}

// Tests the summary, not the detail, because update_memory_texts() stores both together and the
// summary is the one that can be absent.
std::string shown_detail(const MemoryTexts& texts) {
    if (texts.summary) return texts.detail;
    return texts.report ? detail_text(*texts.report) : std::string();
}

// Shortens the shown line for a narrow row: 12 MiB / 64 MiB becomes 12M / 64M. Other bytes are
// copied one by one, which leaves the two-byte middle dot intact.
std::string memory_row_value(const MemoryTexts& texts) {
    std::string s = shown_summary(texts);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Near the end of the string compare() looks at fewer than four characters, so it finds no
        // match and does not read past the end.
        if (s.compare(i, 4, " MiB") == 0) {
            out += 'M';
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

}  // namespace ui::information
