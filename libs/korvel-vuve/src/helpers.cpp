#include "korvel_vuve/helpers.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_vuve::helpers {

std::pair<std::uint32_t, std::uint32_t> level_lookup(std::span<const SourceResolution> levels, std::uint32_t level) {
    if (levels.empty()) return {0, 0};
    std::uint32_t width = levels.front().width;
    std::uint32_t height = levels.front().height;
    double dpi = levels.front().dpi;
    constexpr double tolerance = 0x1p-52;
    for (std::uint32_t n = 0; n < std::min(level, max_level); ++n) {
        dpi /= 2;
        width -= width / 2;
        height -= height / 2;
        const auto listed = std::find_if(levels.begin(), levels.end(), [&](const SourceResolution& entry) {
            return std::abs(entry.dpi - dpi) <= std::abs(dpi) * tolerance;
        });
        if (listed != levels.end()) {
            width = listed->width;
            height = listed->height;
        }
    }
    return {width, height};
}

const SourceResolution* find_by_key(std::span<const SourceResolution> levels, std::uint64_t key) {
    const auto found = std::find_if(levels.begin(), levels.end(),
                                    [&](const SourceResolution& entry) { return entry.index == key; });
    return found == levels.end() ? nullptr : &*found;
}

}  // namespace korvel_vuve::helpers
