#pragma once
// The regional highlight: the source meshes of one element drawn again one by one over the merged
// regional draws, so the element highlight can tint them.
#include <array>
#include <cstdint>

namespace korvel_render::model::upload::regional_highlight {

// Component of a highlight entity: the element key of the request it was spawned for.
struct RegionalHighlight {
    std::array<std::uint8_t, 16> key{};
};

}  // namespace korvel_render::model::upload::regional_highlight
