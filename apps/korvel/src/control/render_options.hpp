#pragma once
// The render-options object: the four model optimisation preferences of the settings beside
// what the renderer's latest report says it applies.

#include <array>
#include <cstdint>

#include "korvel_base/json_value.hpp"
#include "korvel_control/render_options.hpp"

namespace korvel_app::application {
class Application;
}
namespace korvel_app::settings {
struct ModelOptimizations;
}

namespace control::render_options {

// The four preferences packed one per byte, instancing in the lowest, then frustum culling,
// occlusion culling and mipmaps; a non-zero byte is on.
std::uint32_t pack(const korvel_app::settings::ModelOptimizations& preferences);
// {frustum_culling, instancing, mipmaps, occlusion_culling} of the packed preferences.
korvel_base::json::Value requested_object(std::uint32_t packed);

// {effective, occlusion_culling, requested}: the first two copied from the members
// "optimizations" and "occlusion_culling" of the renderer's report (null when the report or the
// member is absent), the last from the settings.
korvel_base::json::Value report(const korvel_app::application::Application& app,
                                const korvel_base::json::Value& model_rendering);

// The four arguments of `render_options` as tri-state bytes in preference order (instancing,
// frustum culling, occlusion culling, mipmaps): 0 false, 1 true, 2 omitted.
using TriStates = std::array<std::uint8_t, 4>;
TriStates tri_states(const korvel_control::render_options::RenderOptions& options);
inline constexpr std::uint8_t omitted = 2;

// Applies and persists the settings with the given preferences merged over the current ones
// (an omitted one keeps its value) and every other setting copied, even when nothing differs.
void update(const TriStates& requested, korvel_app::application::Application& app);

}  // namespace control::render_options
