#pragma once
// Regional grouping: small opaque meshes placed by translation alone are merged into one draw per
// 16-unit cell of space and per material. The grouping is shared by the merged draws, the
// regional highlight and the section surfaces, which address the member meshes through it.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korvel_content/reservation.hpp"

namespace korvel_render::model::upload::regions {

// The grouped mesh indices of one scene; immutable once built.
struct RegionalSources {
    std::vector<std::uint64_t> members;                            // scene mesh indices, grouped
    std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;   // [start, end) into `members`, in upload order
    korvel_content::reservation::Lease lease;                      // accounts for the two lists
};

// Component of a merged draw: the members it stands for.
struct Regional {
    std::shared_ptr<const RegionalSources> sources;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

}  // namespace korvel_render::model::upload::regions
