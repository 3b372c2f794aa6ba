/*
 * Takes four known boolean settings out of a JSON object and leaves the remaining members, in
 * their order, for the caller to go on with. The first pass reads and the second moves the
 * leftovers out, so a refused value or a duplicate returns before anything has been moved.
 */
#include "korvel_control/render_options.hpp"

#include <array>
#include <vector>

#include "decode_support.hpp"

namespace korvel_control::render_options {

using namespace detail;

JsonResult<RenderOptions> take_render_options(Object& members) {
    static constexpr std::array<std::string_view, 4> names = {"instancing", "frustum_culling",
                                                              "occlusion_culling", "mipmaps"};
    RenderOptions options;
    // Same order as names: the index found there picks the slot that is written here.
    std::array<std::optional<bool>*, 4> slots = {&options.instancing, &options.frustum_culling,
                                                 &options.occlusion_culling, &options.mipmaps};
    std::array<bool, 4> seen{};
    std::vector<bool> taken(members.size());
    const auto all = members.members();
    for (std::size_t at = 0; at < all.size(); ++at) {
        std::size_t field = names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (all[at].key == names[i]) field = i;
        // Unknown keys are not refused here; they stay in members for the caller to judge.
        if (field == names.size()) continue;
        // An earlier null counts as given.
        if (seen[field]) return std::unexpected(refuse::duplicate_field(names[field]));
        seen[field] = true;
        taken[at] = true;
        *slots[field] = TRY(korvel_base::json::read_option(Input(all[at].value),
                                                           korvel_base::json::read_bool));
    }
    // Only a successful pass gives the members back without the four.
    Object rest;
    for (std::size_t at = 0; at < all.size(); ++at)
        if (!taken[at]) rest.push_back(std::move(all[at].key), std::move(all[at].value));
    members = std::move(rest);
    return options;
}

}  // namespace korvel_control::render_options
