// The agents switch turned on in one frame: `apply_switch` with one "on" event, which stores the
// switch in agent-access.json (locked, read back, checked and written through a temporary) and
// reconciles the endpoint, against writing the same document by hand through an O_EXCL
// temporary, fsync and rename, taken in turn within one run so that both see the same disk. One
// run of 40 rounds each. Counters: switch_us and write_us (medians), ratio (switch_us / write_us).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "control/endpoint_availability.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 40;
constexpr std::string_view stored = R"({"data":{"enabled":true,"folders":[]},"schema_version":1,"store":"agent_access"})";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool write_by_hand(const fs::path& target, int round) {
    const fs::path temporary = target.parent_path() / (".by-hand-" + std::to_string(round));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = ::write(fd, stored.data(), stored.size()) == static_cast<ssize_t>(stored.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return written && std::rename(temporary.c_str(), target.c_str()) == 0;
}

void switch_on_against_write(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const fs::path store = dir / "agent-access.json";
    const fs::path by_hand = dir / "by-hand.json";
    control::AgentAccessState access = control::endpoint_availability(store, std::nullopt, false);
    control::LiveEndpointSlot slot;
    const control::WakeHandle wake = std::make_shared<const std::function<void()>>([] {});
    control::endpoint_availability_twin(access, slot, wake);
    const std::uint8_t on[] = {control::switch_events::on};

    std::vector<double> switched, written;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            access.enabled = false;
            const auto a = Clock::now();
            const auto view = control::agent_access::apply_switch(access, on, slot, wake);
            const auto b = Clock::now();
            benchmark::DoNotOptimize(view);
            if (!write_by_hand(by_hand, i)) {
                state.SkipWithError("the document could not be written by hand");
                return;
            }
            const auto c = Clock::now();
            switched.push_back(std::chrono::duration<double, std::micro>(b - a).count());
            written.push_back(std::chrono::duration<double, std::micro>(c - b).count());
        }
        state.SetIterationTime(std::accumulate(switched.begin(), switched.end(), 0.0) / 1e6);
    }
    if (access.status.kind == control::AgentAccessStatus::Kind::NotSaved || korvel_testkit::read_file(store).size() != stored.size()) {
        state.SkipWithError("the switch was not stored");
        return;
    }
    const double s = median(switched), w = median(written);
    state.counters["switch_us"] = s;
    state.counters["write_us"] = w;
    state.counters["ratio"] = w > 0 ? s / w : 0;
}
BENCHMARK(switch_on_against_write)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
