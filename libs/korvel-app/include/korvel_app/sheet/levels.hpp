#pragma once
// Which two levels of a sheet's raster pyramid to draw at a view scale, and how far to blend from
// the finer to the coarser one. Tile demand and presentation choose levels by the same rule.

#include <cstdint>

namespace korvel_app::sheet {

struct LevelPair {
    std::uint64_t lower = 0;  // the finer level drawn
    std::uint64_t upper = 0;  // the next coarser level, or `lower` itself at the last level
    float fraction = 0;       // how far towards `upper`; 0 at the last level
    bool operator==(const LevelPair&) const = default;
};

// Level 0 is full resolution and each further level halves it, so the level follows the base-2
// logarithm of the scale: t = max(0, -0.35 - log2(scale)) in single precision; the lower level is
// the whole part of t (at most the last level) and the fraction what remains. A scale that is not
// a positive finite number draws level 0.
LevelPair level_pair(float scale, std::uint64_t level_count);

}  // namespace korvel_app::sheet
