#pragma once
// The regional highlight: the source meshes of one element drawn again one by one over the merged
// regional draws, so the element highlight can tint them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_render/completion.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/instance_memory.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace korvel_render::model::upload::regional_highlight {

// Component of a highlight entity: the element key of the request it was spawned for.
struct RegionalHighlight {
    std::array<std::uint8_t, 16> key{};
};

namespace texts {
inline constexpr std::string_view trace_target = "korvel_render::model::upload::regional_highlight";
inline constexpr std::string_view undisplayable = "Could not display regional model highlight";
}  // namespace texts

// What the system keeps between frames.
struct State {
    std::vector<std::pair<engine::Entity, engine::Handle<engine::Mesh>>> draws;  // spawned so far
    // The grouping the highlight was built for; empty while no regional upload is ready.
    std::weak_ptr<const regions::RegionalSources> sources;
    // Highlight meshes spawned for the current request; −1 once it is complete or given up.
    std::int64_t progress = 0;
    std::optional<std::array<std::uint8_t, 16>> key;
};

// The grouping of a regional upload that is complete, current and released by the GPU, or none.
std::shared_ptr<const regions::RegionalSources> ready_sources(const Upload& upload, const bridge::ModelBridge& bridge);

// One frame: a change of the ready grouping or of the requested key despawns what was spawned
// (retiring its meshes); then, while the generated mesh queue has room, the next member meshes of
// the requested element are spawned as highlight entities over the merged draws. A failure of a
// mesh retirement or of the instance capacity step is the system's error; a failure to reserve
// instance memory or to build a mesh waits while uploads are pending, else it is traced once as a
// warning and the request given up.
engine::Result sync(engine::World& world, const Upload& upload, const bridge::ModelBridge& bridge,
                    const completion::GpuCompletion& clock, instance_memory::InstanceMemory& memory,
                    resource_memory_publication::MeshPublisher& publisher, State& state);

}  // namespace korvel_render::model::upload::regional_highlight
