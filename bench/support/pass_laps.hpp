#pragma once
// The GPU time of each pass over the frames a model benchmark times, gathered by pass in the order
// the passes first ran, for the tables that say where a frame's time goes.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace korvel_bench {

using PassLaps = std::vector<std::pair<std::string, std::vector<double>>>;

// Adds the passes of the frame the device drew last (it must be timing its passes).
template <class Device>
void add_pass_times(PassLaps& laps, const Device& device) {
    for (const auto& t : device.pass_times()) {
        auto it = std::find_if(laps.begin(), laps.end(), [&](const auto& l) { return l.first == t.pass; });
        if (it == laps.end()) it = laps.insert(laps.end(), {std::string(t.pass), {}});
        it->second.push_back(t.milliseconds);
    }
}

}  // namespace korvel_bench
