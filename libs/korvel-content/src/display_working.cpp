/*
 * Turns a tile rectangle, given directly or found from a sheet address and the source's levels,
 * into the working and output bytes it needs.
 */
#include "korvel_content/display_working.hpp"

#include "korvel_vuve/helpers.hpp"

namespace korvel_content::display_working {

WorkingView working_view(const display::TileRect& rect) {
    // Widening comes before the product: 70,000 × 70,000 is 4,900,000,000, more than 32 bits hold.
    const std::uint64_t area = std::uint64_t{rect.width} * rect.height;
    return WorkingView{
        .working_bytes = area * limits::working_bytes_per_pixel + limits::working_fixed_bytes,
        .output_bytes = area * limits::output_bytes_per_pixel,
    };
}

std::optional<WorkingView> working_view(std::span<const korvel_vuve::SourceResolution> levels,
                                        display::NativeSheetAddress address) {
    const auto [width, height] = korvel_vuve::helpers::level_lookup(levels, address.level);
    const auto rect = display::tile_grid(address, {width, height});
    if (!rect) return std::nullopt;
    return working_view(*rect);
}

}  // namespace korvel_content::display_working
