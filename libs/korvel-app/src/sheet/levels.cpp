#include "korvel_app/sheet/levels.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_app::sheet {

LevelPair level_pair(float scale, std::uint64_t level_count) {
    const std::uint64_t last = level_count == 0 ? 0 : level_count - 1;
    float t = 0;
    if (std::isfinite(scale) && scale > 0) t = std::max(0.0f, -0.35f - std::log2(scale));
    std::uint64_t lower = 0;
    if (level_count >= 2) {
        while (t >= 1 && lower < last) {
            ++lower;
            t -= 1;
        }
    }
    return LevelPair{lower, std::min(lower + 1, last), lower == last ? 0.0f : t};
}

}  // namespace korvel_app::sheet
