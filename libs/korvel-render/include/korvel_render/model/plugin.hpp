#pragma once
// The model renderer inside the application framework: the resources it shares with the
// application and between its worlds, its three run conditions, the set `Presentation`, and
// `model::plugin_build`, which places all of its systems.
//
// Systems whose work belongs to later parts of the renderer are placed with empty bodies, so
// that the order is complete: see `pending_systems`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/drawing.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/instance_memory.hpp"
#include "korvel_render/model/reflection.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model {

// The main world's post-update set of the presentation systems.
inline constexpr std::string_view presentation = "Presentation";


namespace drawing::prepare {
bool ready(const bridge::ModelReport& report);
}  // namespace drawing::prepare

namespace gpu_culling {
struct GpuCulling {
    bool supported = false;  // the device culls on the GPU; none known until configured
    bool host_enabled = true;  // the host's switch; no renderer system changes it
};
}  // namespace gpu_culling

namespace effects {
using Capabilities = target::fixed_memory::Capabilities;
}



// The state `model::target::resident::sync` keeps between frames.
struct ResidentLast {
    std::optional<target::resident::ResidentRequest> last;
};

// Places the model systems, resources and extractions; called by `host::plugin_build` once its
// own resources are in place.
void plugin_build(engine::App& app);

// The placed systems that have no work yet (their parts of the renderer come later).
std::span<const std::string_view> pending_systems();

}  // namespace korvel_render::model
