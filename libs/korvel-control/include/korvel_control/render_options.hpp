#pragma once
// The model optimisation preferences of "render_options". An absent preference keeps its current
// value; with all four absent the operation only reads them.

#include <optional>
#include <string_view>

#include "korvel_base/json_decode.hpp"

namespace korvel_control::render_options {

struct RenderOptions {
    static constexpr std::string_view type_name = "RenderOptions";

    std::optional<bool> instancing;
    std::optional<bool> frustum_culling;
    std::optional<bool> occlusion_culling;
    std::optional<bool> mipmaps;

    bool any_given() const {
        return instancing || frustum_culling || occlusion_culling || mipmaps;
    }
    bool operator==(const RenderOptions&) const = default;
};

// Takes the members named `instancing`, `frustum_culling`, `occlusion_culling` and `mipmaps` out
// of the operation object's kept members (document order), leaving every other member for the
// caller. A name taken twice is "duplicate field `{name}`"; a value other than true, false or
// null is "invalid type: D, expected a boolean"; null leaves the preference absent.
korvel_base::json::JsonResult<RenderOptions> take_render_options(korvel_base::json::Object& members);

}  // namespace korvel_control::render_options
