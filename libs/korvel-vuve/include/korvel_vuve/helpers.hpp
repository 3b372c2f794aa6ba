#pragma once
// The size rule of a sheet's resolution levels and the search of a level by its index, the one
// place the content layer, the core and the renderer take them from.

#include <cstdint>
#include <span>
#include <utility>

#include "korvel_vuve/raster.hpp"

namespace korvel_vuve::helpers {

inline constexpr std::uint32_t max_level = 32;

// The pixel size of `level` of a level list (first entry level 0, highest DPI first): level 0
// is the first entry's size; each further level, at most 32 times, halves the DPI and the size
// (rounding the size up) and takes the listed size of the first entry whose DPI equals the
// halved one within a relative 2^-52. An empty list gives 0 × 0.
std::pair<std::uint32_t, std::uint32_t> level_lookup(std::span<const SourceResolution> levels, std::uint32_t level);

// The first entry whose resolution index is `key`, or nothing.
const SourceResolution* find_by_key(std::span<const SourceResolution> levels, std::uint64_t key);

}  // namespace korvel_vuve::helpers
