/*
 * Watches system memory from a background thread and turns what it finds into limits for memory
 * use. Each cycle takes the caller's latest report, reads /proc and the cgroup files, asks the
 * policy for a decision, publishes a snapshot and, when something of note changed, runs the wake
 * callback. The handle and the thread share two locked cells, the report going in and the snapshot
 * coming out, and a one-slot channel that starts a cycle early or ends the thread. When the
 * snapshot is too old, for instance because no thread could be started, the handle works out a
 * decision itself from the last known pressure.
 */
#include "platform/memory_probe.hpp"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/trace.hpp"

namespace platform::memory_probe {

using korvel_content::preparation_budget::DeviceDedicated;
using korvel_content::preparation_budget::DeviceDedicatedDevice;
using korvel_content::preparation_budget::DeviceShared;
using korvel_content::preparation_budget::DeviceSharedBudget;
using korvel_content::preparation_budget::DeviceUnknown;
using korvel_content::preparation_budget::PreparationBudget;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Sticks at the largest value instead of wrapping, so a huge amount can never turn into a small
// one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? u64_max : sum;
}
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
Bytes saturating_add(Bytes a, Bytes b) { return {saturating_add(a.cpu, b.cpu), saturating_add(a.gpu, b.gpu)}; }

// Gives nothing on overflow, where the saturating form would hide it. MemoryPolicy::decide treats
// that as a reason for the Pressure state.
std::optional<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t ab, abc;
    if (__builtin_add_overflow(a, b, &ab) || __builtin_add_overflow(ab, c, &abc)) return std::nullopt;
    return abc;
}

// Each axis is taken on its own, so the result may equal neither input: {5, 9} and {7, 3} give {5,
// 3}.
Bytes min_per_axis(Bytes a, Bytes b) { return {std::min(a.cpu, b.cpu), std::min(a.gpu, b.gpu)}; }

Duration since_start(const korvel_base::Clock& clock, korvel_base::Instant start) {
    return clock.now().saturating_since(start);
}

// ---- Linux readings ----

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::nullopt;
    // Asking for one byte beyond the bound shows whether the file is longer than allowed. Such a
    // file is refused whole, since a cut-off text could end in the middle of a number.
    auto bytes = korvel_base::read_at_most(fd.get(), limits::system_file_bytes + 1);
    if (!bytes || bytes->size() > limits::system_file_bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but white space ends here, so the backward search below is sure to find a
    // character.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    text = trim(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text has to be one number that fits. "12 kB", "max", "-1", an empty text
    // and a value beyond 64 bits all give nothing.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_u64(const std::filesystem::path& path) {
    auto text = read_small_file(path);
    if (!text) return std::nullopt;
    return parse_u64(*text);
}

// The value of `key` in a file of "key value" lines (memory.stat) or "Key: value kB" lines
// (/proc/meminfo); the unit, when present, must be kB and is applied.
std::optional<std::uint64_t> keyed_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto eol = text.find('\n');
        // On a last line without a line break, eol is npos and substr takes all that is left. The
        // text is then emptied, which ends the loop.
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.starts_with(key)) continue;
        std::string_view rest = line.substr(key.size());
        // The key must end where the name in the line ends. Without this check a search for "anon"
        // would also accept a line for "anon_thp".
        if (rest.starts_with(':')) rest.remove_prefix(1);
        else if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) continue;
        rest = trim(rest);
        std::uint64_t scale = 1;
        // For "MemTotal:   2048 kB" the trimmed rest is "2048 kB". The unit is cut off, 2048 is
        // parsed, and the result is 2048 * 1024 = 2097152 bytes.
        if (rest.ends_with(" kB")) {
            scale = 1024;
            rest.remove_suffix(3);
        }
        auto value = parse_u64(rest);
        // The first line with the key decides. If its number cannot be read, the search ends
        // without looking at later lines.
        if (!value) return std::nullopt;
        std::uint64_t scaled;
        if (__builtin_mul_overflow(*value, scale, &scaled)) return u64_max;
        return scaled;
    }
    return std::nullopt;
}

std::optional<HostMemory> read_meminfo(const SystemPaths& paths) {
    auto text = read_small_file(paths.proc / "meminfo");
    if (!text) return std::nullopt;
    auto total = keyed_value(*text, "MemTotal");
    auto available = keyed_value(*text, "MemAvailable");
    // Both values are needed. A total of 0 is treated as no reading at all, as pressure_of would
    // otherwise call it Critical.
    if (!total || !available || *total == 0) return std::nullopt;
    // Available is capped at the total, so the share worked out from the two never exceeds the
    // whole.
    return HostMemory{*total, std::min(*available, *total)};
}

// The process's cgroup below the hierarchy's root, as path components, from the unified ("0::")
// line of /proc/self/cgroup. Nothing when there is no such line or the path leaves the root (a
// cgroup outside this namespace shows as "/../…").
std::optional<std::vector<std::string>> own_cgroup(const SystemPaths& paths) {
    auto text = read_small_file(paths.proc / "self" / "cgroup");
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (!line.starts_with("0::")) continue;
        std::string_view path = line.substr(3);
        if (!path.starts_with('/')) return std::nullopt;
        std::vector<std::string> components;
        // Each pass starts with a slash at the front: the check above ensures the first one, and
        // the cut below leaves the next one in place. "/a.slice/b.scope" gives two components, and
        // "/" gives none, which stands for the root itself.
        while (!path.empty()) {
            path.remove_prefix(1);
            const auto slash = path.find('/');
            std::string_view part = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
            if (part.empty() || part == ".") continue;
            if (part == "..") return std::nullopt;
            components.emplace_back(part);
        }
        // A path that is too deep is refused, not shortened, because dropping levels could miss
        // the tightest limit. It also bounds how many folders are read in each cycle.
        if (components.size() > limits::cgroup_depth) return std::nullopt;
        return components;
    }
    return std::nullopt;
}

// The tightest memory limit on the way from the process's cgroup up to the root. Remaining bytes
// leave out the inactive file cache, which the kernel reclaims before it refuses memory.
std::optional<HostConstraint> read_cgroup_constraint(const SystemPaths& paths) {
    // This file marks the root of a unified (version 2) hierarchy. Without it the memory.* names
    // used below do not apply.
    if (!std::filesystem::exists(paths.cgroup / "cgroup.controllers")) return std::nullopt;
    auto components = own_cgroup(paths);
    if (!components) return std::nullopt;
    std::optional<HostConstraint> tightest;
    // A level whose usage could not be read is ranked by its full limit.
    auto room = [](const HostConstraint& c) { return c.remaining.value_or(c.limit); };
    // Goes from the process's own cgroup up to the root, both included. The counter is unsigned,
    // so the loop has to stop at 0 from inside, before the decrement would wrap it.
    for (std::size_t depth = components->size();; --depth) {
        std::filesystem::path dir = paths.cgroup;
        for (std::size_t i = 0; i < depth; ++i) dir /= (*components)[i];
        auto max_text = read_small_file(dir / "memory.max");
        // The word "max" means that this level sets no limit. A level without the file is passed
        // over in the same way.
        if (max_text && trim(*max_text) != "max") {
            if (auto limit = parse_u64(*max_text)) {
                HostConstraint here{*limit, std::nullopt};
                if (auto current = read_u64(dir / "memory.current")) {
                    std::uint64_t inactive = 0;
                    if (auto stat = read_small_file(dir / "memory.stat"))
                        inactive = keyed_value(*stat, "inactive_file").value_or(0);
                    // With a limit of 1000, 900 in use and 300 of that inactive cache, 600 count
                    // as used and 400 remain. The files are read one after another and may
                    // disagree, so both subtractions stop at 0.
                    here.remaining = saturating_sub(*limit, saturating_sub(*current, inactive));
                }
                // The strict comparison keeps the level found first on a tie, which is the one
                // nearest to the process.
                if (!tightest || room(here) < room(*tightest)) tightest = here;
            }
        }
        if (depth == 0) break;
    }
    return tightest;
}

// Pressure from the share of memory still available.
MemoryPressure pressure_of(std::uint64_t available, std::uint64_t total) {
    // A cgroup limit of 0 bytes ends up here. It leaves no room at all, and the division below
    // needs a total above 0.
    if (total == 0) return MemoryPressure::Critical;
    // The product is formed in 128 bits because a large byte count times 1000 may not fit in 64.
    // The division rounds down: 1 GiB free of 8 GiB gives 125.
    const auto per_mille = static_cast<std::uint64_t>(static_cast<unsigned __int128>(available) * 1000 / total);
    if (per_mille < limits::critical_per_mille) return MemoryPressure::Critical;
    if (per_mille < limits::warning_per_mille) return MemoryPressure::Warning;
    return MemoryPressure::Normal;
}

// ---- Text for log lines ----

std::string bytes_text(Bytes b) {
    return "{cpu: " + std::to_string(b.cpu) + ", gpu: " + std::to_string(b.gpu) + "}";
}

// Treats the count as nanoseconds and pads the fraction to nine digits, without which 1500000
// would read as 0.1500000s. It gives "0.001500000s".
std::string duration_text(Duration d) {
    const auto count = d.count();
    std::string fraction = std::to_string(count % 1'000'000'000);
    fraction.insert(0, 9 - fraction.size(), '0');
    return std::to_string(count / 1'000'000'000) + "." + fraction + "s";
}

std::string device_text(const DeviceMemory& device) {
    struct Visitor {
        std::string operator()(const DeviceUnknown&) const { return "Unknown"; }
        std::string operator()(const DeviceShared&) const { return "Shared"; }
        std::string operator()(const DeviceSharedBudget& d) const {
            return "SharedBudget {recommended: " + std::to_string(d.recommended) + "}";
        }
        std::string operator()(const DeviceDedicatedDevice& d) const {
            return "DedicatedDevice {total: " + std::to_string(d.total) + ", used: " + std::to_string(d.used) +
                   ", available: " + std::to_string(d.available) + "}";
        }
        std::string operator()(const DeviceDedicated& d) const {
            return "Dedicated {budget: " + std::to_string(d.budget) + ", usage: " + std::to_string(d.usage) + "}";
        }
    };
    // Every kind of device needs its own overload in the visitor, so a new alternative without one
    // fails to compile here.
    return std::visit(Visitor{}, device);
}

// ---- The thread ----

struct ThreadInputs {
    // True asks for another cycle at once and false ends the thread.
    korvel_base::Receiver<bool> wake_rx;
    std::shared_ptr<const korvel_base::Clock> clock;
    korvel_base::Instant start;
    // The decision of the cycle before, against which run_thread judges whether a change is worth
    // a wake.
    Decision previous;
    std::shared_ptr<SnapshotCell> snapshot;
    std::shared_ptr<ReportCell> report;
    WakeCallback wake;
    std::optional<ResourceLedger> ledger;
    SystemPaths paths;
};

// Stores the fresh snapshot in any case, but reports a change only for a first observation, a new
// wake count or a different pressure. The sample time differs in nearly every cycle and is left
// out on purpose of the comparison. If the lock cannot be had, nothing is stored and no change is
// reported.
bool publish(SnapshotCell& cell, const ProbeSnapshot& fresh) {
    auto guard = cell.lock();
    if (!guard) return false;
    ProbeSnapshot& old = **guard;
    const bool changed = old.observed != fresh.observed ||
                         (old.observed && fresh.observed && old.wake_count != fresh.wake_count) ||
                         old.observation.pressure != fresh.observation.pressure;
    old = fresh;
    return changed;
}

// True when either axis fell by more than the threshold; a fall of exactly the threshold does not
// count. Adding to the new value avoids subtracting from an old one that may be smaller than the
// threshold.
bool limit_dropped(Bytes now, Bytes before) {
    return saturating_add(now.cpu, limits::drop_threshold) < before.cpu ||
           saturating_add(now.gpu, limits::drop_threshold) < before.gpu;
}

void run_thread(ThreadInputs in) {
    // Lives as long as the thread, because settling and holding depend on the times of earlier
    // decisions.
    MemoryPolicy policy;
    for (;;) {
        Cycle cycle = observe(*in.clock, in.start, *in.report, policy, in.ledger, in.paths);
        const bool changed = publish(*in.snapshot, cycle.snapshot);
        const Decision& decision = cycle.snapshot.decision;
        if (decision.state != in.previous.state) {
            korvel_base::trace::info(trace_target, "Memory policy state changed",
                                     {{"from", state_name(in.previous.state)},
                                      {"to", state_name(decision.state)},
                                      {"pressure", pressure_name(cycle.snapshot.observation.pressure)},
                                      {"host_known", cycle.snapshot.observation.host.has_value()}});
        }
        // While work is under way, any change of the limits wakes the caller, rises included.
        // Otherwise only a large fall does, measured against the cycle just before and not against
        // the last wake.
        const bool wake = changed || decision.state != in.previous.state ||
                          decision.speculate != in.previous.speculate ||
                          limit_dropped(decision.limits, in.previous.limits) ||
                          (cycle.busy && decision.limits != in.previous.limits);
        // Runs on this thread, after the snapshot is published and its lock released, so the
        // callback can already read the new state through the handle.
        if (wake && in.wake) in.wake();
        in.previous = decision;

        // Waits for a message or for the cycle period to pass, and a timeout simply leads to the
        // next regular cycle. Any other error ends the thread, as no further message can be
        // received.
        auto message = in.wake_rx.recv_timeout(limits::cycle_period, *in.clock);
        if (message) {
            if (!*message) return;
        } else if (message.error() != korvel_base::RecvError::TimedOut) {
            return;
        }
    }
}

}  // namespace

std::string_view state_name(MemoryPolicyState state) {
    switch (state) {
    case MemoryPolicyState::Conservative: return "Conservative";
    case MemoryPolicyState::Adaptive: return "Adaptive";
    case MemoryPolicyState::Pressure: return "Pressure";
    }
    return "Conservative";
}

std::string_view pressure_name(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::Unknown: return "Unknown";
    case MemoryPressure::Normal: return "Normal";
    case MemoryPressure::Warning: return "Warning";
    case MemoryPressure::Critical: return "Critical";
    }
    return "Unknown";
}

MemoryPolicy::MemoryPolicy()
    : current_{Bytes{limits::conservative_cpu, limits::conservative_gpu}, MemoryPolicyState::Conservative, false} {}

// First works out a candidate from the present facts, then decides whether the last decision is
// recent enough to stand, and finally whether limits may rise or only fall. Falls take effect at
// once, while rises may be held back, which keeps the limits from swinging up and down.
Decision MemoryPolicy::decide(Duration now, const Observation& observation, const Ownership& ownership,
                              bool demand) {
    // Without host facts (and with them: the adaptive branches are not part of this build) the
    // candidate is the conservative one, lowered by work in progress.
    Decision candidate;
    // The sums serve only to detect overflow. Figures that cannot be added up are met with the
    // strictest answer.
    const auto cpu = checked_sum(ownership.retained.cpu, ownership.working.cpu, ownership.pending_release.cpu);
    const auto gpu = checked_sum(ownership.retained.gpu, ownership.working.gpu, ownership.pending_release.gpu);
    if (!cpu || !gpu || observation.pressure == MemoryPressure::Critical) {
        candidate = {Bytes{0, 0}, MemoryPolicyState::Pressure, false};
    } else {
        // Only working bytes lower the limits. With a conservative limit of 100 and 30 in work the
        // candidate is 70, and with 120 in work it is 0.
        candidate = {Bytes{saturating_sub(limits::conservative_cpu, ownership.working.cpu),
                           saturating_sub(limits::conservative_gpu, ownership.working.gpu)},
                     MemoryPolicyState::Conservative, false};
    }

    bool backwards = false;
    bool quiet = false;
    Duration since{0};
    if (last_change_) {
        backwards = now < *last_change_;
        if (!backwards) {
            since = now - *last_change_;
            quiet = since > limits::quiet_after;
        }
    }

    // True when the candidate is at least as high as the current limits on both axes. A fall on
    // either axis makes it false and so skips the settling time below.
    const bool not_rising_faster = candidate.limits.cpu >= current_.limits.cpu &&
                                   candidate.limits.gpu >= current_.limits.gpu;
    // Within the settling time an equal or higher candidate in the same state changes nothing, and
    // last_change_ is not moved, so repeated calls cannot extend the wait. Demand from the caller
    // gets past this.
    if (!backwards && last_change_ && not_rising_faster && !demand && candidate.state == current_.state &&
        since < limits::settle)
        return current_;

    last_change_ = now;
    // Starts the hold anew after a long quiet spell, a clock that went back, or Pressure. Repeated
    // Pressure keeps moving the start, so the hold runs from the last such decision.
    if (quiet || backwards || candidate.state == MemoryPolicyState::Pressure) hold_start_ = now;

    bool only_fall = candidate.state == MemoryPolicyState::Pressure || backwards;
    if (!only_fall && hold_start_) only_fall = now < *hold_start_ || now - *hold_start_ < limits::hold;
    // After Pressure set the limits to {0, 0}, a later Conservative candidate still yields {0, 0}
    // until the hold has passed, although the state already reads Conservative. Then the candidate
    // is taken in full.
    const Bytes limits = only_fall ? min_per_axis(candidate.limits, current_.limits) : candidate.limits;

    current_ = {limits, candidate.state, false};
    return current_;
}

// A new policy has no earlier change and no hold, so the answer depends on the arguments alone and
// a Conservative candidate is used unreduced.
Decision local_decision(Duration now, const Observation& observation, const Ownership& ownership) {
    MemoryPolicy fresh;
    return fresh.decide(now, observation, ownership, false);
}

SystemMemory read_system_memory(const SystemPaths& paths) {
    SystemMemory out;
    out.host = read_meminfo(paths);
    out.constraint = read_cgroup_constraint(paths);
    std::optional<MemoryPressure> pressure;
    // Keeps the more severe of the readings, so a nearly full cgroup counts even on a host with
    // plenty free. Taking the maximum relies on the pressure values being declared in rising order
    // of severity.
    auto worst = [&](MemoryPressure p) { pressure = pressure ? std::max(*pressure, p) : p; };
    if (out.host) worst(pressure_of(out.host->available, out.host->total));
    if (out.constraint && out.constraint->remaining)
        worst(pressure_of(*out.constraint->remaining, out.constraint->limit));
    out.pressure = pressure.value_or(MemoryPressure::Unknown);
    return out;
}

Cycle observe(const korvel_base::Clock& clock, korvel_base::Instant start, ReportCell& report, MemoryPolicy& policy,
              const std::optional<ResourceLedger>& ledger, const SystemPaths& paths) {
    ProbeReport taken;
    if (auto guard = report.lock()) {
        ProbeReport& cell = **guard;
        // Copies the report and clears the rejection under one lock, so each rejected write
        // influences a single cycle and none arriving in between is lost. The lock is released
        // before the slower file reads begin.
        taken = cell;
        cell.cache_rejected = false;
    }

    const SystemMemory system = read_system_memory(paths);
    Observation observation;
    observation.sampled_at = since_start(clock, start);
    observation.host = system.host;
    observation.device = DeviceUnknown{};
    observation.pressure = system.pressure;

    if (ledger) {
        const PreparationBudget budget(*ledger);
        const auto sample = budget.working_sample();
        budget.apply_observation(sample, observation, system.constraint);
    }

    // A rejected cache write is a sign of pressure to the policy only; the ledger and the
    // published observation keep what the system said.
    Observation seen = observation;
    // Raises the pressure to at least Warning and leaves Critical as it is.
    if (taken.cache_rejected) seen.pressure = std::max(seen.pressure, MemoryPressure::Warning);
    const Decision decision = policy.decide(since_start(clock, start), seen, taken.ownership, taken.busy);

    // Checked first so that the texts are not built in every cycle when nobody logs them.
    if (korvel_base::trace::enabled(trace_target, korvel_base::trace::Level::Debug)) {
        korvel_base::trace::debug(trace_target, "Memory admission observation",
                                  {{"observation", describe(observation)},
                                   {"owned", describe(taken.ownership)},
                                   {"constraint", describe(system.constraint)},
                                   {"cache_rejected", taken.cache_rejected},
                                   {"decision", describe(decision)}});
    }

    Cycle cycle;
    // Carries the wake count from the report into the snapshot, which is how publish notices that
    // MemoryProbe::wake was called.
    cycle.snapshot = ProbeSnapshot{true, taken.wake_count, observation, decision};
    cycle.constraint = system.constraint;
    cycle.busy = taken.busy;
    return cycle;
}

// ---- The handle ----

struct MemoryProbe::Shared {
    korvel_base::Sender<bool> wake_tx;
    korvel_base::Instant start;
    std::shared_ptr<const korvel_base::Clock> clock;
    std::shared_ptr<SnapshotCell> snapshot;
    std::shared_ptr<ReportCell> report;
    // Empty when the thread could not be started. The handle still answers then, through the
    // fallback in snapshot().
    std::optional<korvel_base::JoinHandle<void>> thread;

    // A request for a cycle that never waits: it is lost when one is already pending.
    void offer() { (void)wake_tx.try_send(true); }
};

MemoryProbe::MemoryProbe(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
MemoryProbe::MemoryProbe(MemoryProbe&&) noexcept = default;

MemoryProbe& MemoryProbe::operator=(MemoryProbe&& other) noexcept {
    if (this != &other) {
        // Takes the old state out before the new one moves in. At the end of this block its
        // destructor stops and joins the old thread, which plain assignment of the pointer would
        // not do.
        MemoryProbe dropped(std::move(*this));
        shared_ = std::move(other.shared_);
    }
    return *this;
}

// Blocks until the running cycle has ended, the wake callback included, so that callback must not
// wait for the thread destroying the probe. A moved-from handle has nothing to stop.
MemoryProbe::~MemoryProbe() {
    if (!shared_ || !shared_->thread) return;
    // Waits for room: a pending request is taken first, and a thread that has already ended
    // leaves no receiver, so the send then fails at once.
    (void)shared_->wake_tx.send(false);
    (void)shared_->thread->join();
}

void MemoryProbe::report(const Ownership& ownership, bool busy, bool cache_rejected) {
    if (!shared_) return;
    bool busy_began = false;
    {
        auto guard = shared_->report->lock();
        if (guard) {
            ProbeReport& cell = **guard;
            // Only the step from idle to busy asks for an early cycle. Reports that stay busy, or
            // that change just the ownership, wait for the next one.
            busy_began = busy && !cell.busy;
            cell.ownership = ownership;
            cell.busy = busy;
            // A rejection stays set until a cycle takes it, so a later report without one cannot
            // erase it.
            cell.cache_rejected = cell.cache_rejected || cache_rejected;
        }
    }
    // The report is written before the request is made. If a request is already pending it has not
    // been taken yet, so its cycle will see this report too.
    if (cache_rejected || busy_began) shared_->offer();
}

void MemoryProbe::wake() {
    if (!shared_) return;
    {
        auto guard = shared_->report->lock();
        // Raised before the request, so that the cycle finds a new count and the callback runs
        // even if nothing else changed. Several calls ahead of one cycle lead to a single
        // callback.
        if (guard) (*guard)->wake_count = saturating_add((*guard)->wake_count, 1);
    }
    shared_->offer();
}

ProbeSnapshot MemoryProbe::snapshot() const {
    if (!shared_) return {};
    const Duration now = since_start(*shared_->clock, shared_->start);
    std::optional<ProbeSnapshot> copy;
    {
        auto guard = shared_->snapshot->lock();
        if (guard) copy = **guard;
    }
    // A sample later than now is possible, because the thread may publish between the clock
    // reading above and the lock. It counts as fresh.
    if (copy && (copy->observation.sampled_at > now || now - copy->observation.sampled_at <= limits::snapshot_fresh))
        return *copy;

    Ownership ownership;
    {
        auto guard = shared_->report->lock();
        if (guard) ownership = (*guard)->ownership;
    }
    // Keeps the last known pressure and wake count but no host figures, since those are out of
    // date. If the last pressure was Critical, the decision below still gives limits of 0.
    ProbeSnapshot fallback;
    fallback.wake_count = copy ? copy->wake_count : 0;
    fallback.observation.sampled_at = now;
    fallback.observation.pressure = copy ? copy->observation.pressure : MemoryPressure::Unknown;
    fallback.decision = local_decision(now, fallback.observation, ownership);
    return fallback;
}

bool MemoryProbe::has_thread() const { return shared_ && shared_->thread.has_value(); }

MemoryProbe start(WakeCallback wake, std::optional<ResourceLedger> ledger, ProbeOptions options) {
    auto clock = options.clock ? options.clock : korvel_base::system_clock();
    auto spawner = options.spawner ? options.spawner : korvel_base::system_spawner();
    const korvel_base::Instant start_instant = clock->now();
    // Serves both as the snapshot offered before the first cycle and as the thread's previous
    // decision, so the first cycle reports a state change only if it really departs from it.
    const Decision start_decision = local_decision(Duration{0}, Observation{}, Ownership{});

    ProbeSnapshot initial;
    initial.decision = start_decision;
    auto snapshot = std::make_shared<SnapshotCell>(initial);
    auto report = std::make_shared<ReportCell>();
    auto [wake_tx, wake_rx] = korvel_base::Channel<bool>::one_slot();

    // The cells are shared, not copied, so the thread and the handle see the same report and
    // snapshot. The receiver moves in, so it goes away with the thread and a later send fails
    // instead of waiting.
    ThreadInputs inputs{std::move(wake_rx), clock, start_instant, start_decision, snapshot, report,
                        std::move(wake), std::move(ledger), std::move(options.paths)};
    auto thread = korvel_base::spawn(*spawner, std::string(thread_name),
                                     [inputs = std::move(inputs)]() mutable { run_thread(std::move(inputs)); });

    auto shared = std::unique_ptr<MemoryProbe::Shared>(new MemoryProbe::Shared{std::move(wake_tx), start_instant, clock, snapshot, report,
                                                     std::nullopt});
    // A failed start is not passed on as an error; it shows only in has_thread().
    if (thread) shared->thread.emplace(std::move(*thread));
    return MemoryProbe(std::move(shared));
}

// Adds the ledger's host and device bytes to the tiles' cpu and gpu bytes. Working bytes are not
// filled in, so neither the ledger's nor the tiles' working amount reaches the result.
Ownership host_ownership(const korvel_content::reservation::LedgerSnapshot& ledger, const Ownership& tiles) {
    const auto& retained = ledger.lifetime(ResourceLifetime::Retained);
    const auto& pending = ledger.lifetime(ResourceLifetime::PendingRelease);
    Ownership out;
    out.retained = saturating_add(Bytes{retained.host, retained.device}, tiles.retained);
    out.pending_release = saturating_add(Bytes{pending.host, pending.device}, tiles.pending_release);
    return out;
}

std::string describe(const Observation& observation) {
    std::string out = "{sampled_at: " + duration_text(observation.sampled_at) + ", host: ";
    if (observation.host)
        out += "{total: " + std::to_string(observation.host->total) +
               ", available: " + std::to_string(observation.host->available) + "}";
    else
        out += "none";
    out += ", device: " + device_text(observation.device);
    out += ", pressure: ";
    out += pressure_name(observation.pressure);
    out += "}";
    return out;
}

std::string describe(const Ownership& ownership) {
    return "{retained: " + bytes_text(ownership.retained) + ", working: " + bytes_text(ownership.working) +
           ", pending_release: " + bytes_text(ownership.pending_release) + "}";
}

// "none" means that no limit was found, while a remaining of "unknown" means that there is a limit
// but its usage could not be read.
std::string describe(const std::optional<HostConstraint>& constraint) {
    if (!constraint) return "none";
    return "{limit: " + std::to_string(constraint->limit) + ", remaining: " +
           (constraint->remaining ? std::to_string(*constraint->remaining) : std::string("unknown")) + "}";
}

std::string describe(const Decision& decision) {
    std::string out = "{limits: " + bytes_text(decision.limits) + ", state: ";
    out += state_name(decision.state);
    out += ", speculate: ";
    out += decision.speculate ? "true" : "false";
    out += "}";
    return out;
}

}  // namespace platform::memory_probe
