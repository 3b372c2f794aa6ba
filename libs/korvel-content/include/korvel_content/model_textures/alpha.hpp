#pragma once
// Whether a model texture is transparent at all and whether its transparency is a hard cut-out
// or a soft blend, with its level-0 alpha plane kept when it is not fully opaque.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_texture/source_textures.hpp"

namespace korvel_content::model_textures::alpha {

struct AlphaSummary {
    // Pays for the kept mask: its bytes plus 256, at Retained.
    reservation::Lease lease;
    // The level-0 alpha plane of the used rectangle, when some alpha there is below 255.
    std::optional<std::vector<std::uint8_t>> mask;
    korvel_texture::Extent extent;  // the use's level-0 rectangle
    std::uint32_t levels = 0;       // the use's number of origins
    std::array<std::uint8_t, 16> material{};
    bool translucent = false;  // some analysed level has an alpha below 255
    bool partial = false;      // level 0 has an alpha strictly between 0 and 255
};

namespace limits {
inline constexpr std::uint64_t summary_bytes = 256;
}  // namespace limits

// Walks the levels the use covers (none for ETC and BC1 sources, which count as opaque),
// admitting each level's plane before it is taken.
ContentResult<AlphaSummary> classify_alpha(const korvel_texture::TextureUse& use,
                                           const preparation_budget::PreparationBudget& budget,
                                           const std::function<bool()>& is_cancelled);

}  // namespace korvel_content::model_textures::alpha
