#pragma once
// The model optimisation preferences of "render_options". An absent preference keeps its current
// value; with all four absent the operation only reads them.

#include <optional>
#include <string_view>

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

}  // namespace korvel_control::render_options
