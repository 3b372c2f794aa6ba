#pragma once
// What one native tile costs before it is asked for: the working bytes its preparation holds and
// the bytes of its finished pixels, from the tile's rectangle on its level.

#include <cstdint>
#include <optional>
#include <span>

#include "korvel_content/display.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_content::display_working {

namespace limits {
// A tile's working memory: so much per pixel of its rectangle, and a fixed 5.75 MiB.
inline constexpr std::uint64_t working_bytes_per_pixel = 38;
inline constexpr std::uint64_t working_fixed_bytes = 6'029'312;
inline constexpr std::uint64_t output_bytes_per_pixel = 4;
}  // namespace limits

struct WorkingView {
    std::uint64_t working_bytes = 0;
    std::uint64_t output_bytes = 0;
    bool operator==(const WorkingView&) const = default;
};

// The figures of a tile whose rectangle on its level is `rect`.
WorkingView working_view(const display::TileRect& rect);

// The figures of the tile at `address` of the sheet whose resolutions are `levels` (highest DPI
// first); none when the address is outside its level's grid.
std::optional<WorkingView> working_view(std::span<const korvel_vuve::SourceResolution> levels,
                                        display::NativeSheetAddress address);

}  // namespace korvel_content::display_working
