// The regional highlight: the member meshes of the requested element spawned one by one over the
// merged regional draws, at the pace of the generated mesh queue.
#include "korvel_render/model/upload_highlight.hpp"

#include <string>

#include "korvel_base/trace.hpp"

namespace korvel_render::model::upload::regional_highlight {

namespace {

using korvel_app::model::scene::SceneBatch;

constexpr std::uint32_t layer_model = 1u << 2;

engine::Matrix matrix_of(const std::array<float, 12>& t) {
    // Row-major 3×4 into the engine's column-major 4×4.
    return engine::Matrix{t[0], t[4], t[8], 0, t[1], t[5], t[9], 0, t[2], t[6], t[10], 0, t[3], t[7], t[11], 1};
}

// Owner identity: an expired grouping still differs from none and from every other grouping.
bool same_sources(const std::weak_ptr<const regions::RegionalSources>& held,
                  const std::shared_ptr<const regions::RegionalSources>& target) {
    return !held.owner_before(target) && !target.owner_before(held);
}

// Despawns every highlight entity and retires its mesh; the first failed retirement is kept.
engine::Result clear(engine::World& world, resource_memory_publication::MeshPublisher& publisher, State& state) {
    engine::Result first;
    for (const auto& [entity, mesh] : state.draws) {
        world.despawn(entity);
        if (auto retired = publisher.retire_mesh(mesh); !retired && first) first = std::unexpected(retired.error());
    }
    state.draws.clear();
    return first;
}

// A walk over the members of every group in order that yields the scene meshes of one element.
class Matches {
public:
    Matches(const regions::RegionalSources& sources, const bridge::Scene& scene, const std::array<std::uint8_t, 16>& key)
        : sources_(sources), scene_(scene), key_(key) {}
    // The next match, or none once the walk is through.
    std::optional<std::uint64_t> next() {
        if (!scene_.instances) return std::nullopt;
        const auto& meshes = *scene_.instances;
        for (; group_ < sources_.groups.size(); ++group_, member_ = 0) {
            const auto [start, end] = sources_.groups[group_];
            if (member_ < start) member_ = start;
            while (member_ < end && member_ < sources_.members.size()) {
                const std::uint64_t mesh = sources_.members[static_cast<std::size_t>(member_++)];
                if (mesh < meshes.size() && meshes[static_cast<std::size_t>(mesh)].element_identity.bytes == key_) return mesh;
            }
        }
        return std::nullopt;
    }

private:
    const regions::RegionalSources& sources_;
    const bridge::Scene& scene_;
    const std::array<std::uint8_t, 16>& key_;
    std::size_t group_ = 0;
    std::uint64_t member_ = 0;
};

// The engine mesh of a member: the upload's layout rules over the source geometry.
std::expected<engine::Mesh, std::string> member_mesh(const SceneBatch& batch) {
    if (!batch.mesh) return std::unexpected(std::string(upload::texts::missing_source));
    const auto layout = mesh_layout(*batch.mesh);
    if (!layout) return std::unexpected(std::string("Missing upload mesh layout"));
    return build_mesh(*batch.mesh, *layout);
}

}  // namespace

std::shared_ptr<const regions::RegionalSources> ready_sources(const Upload& upload, const bridge::ModelBridge& bridge) {
    if (!upload.regional || !upload.current) return nullptr;
    if (upload.failed_generation == bridge.generation) return nullptr;
    if (!upload.appearance_ready) return nullptr;
    if (upload.admitted_draws != upload.regional->groups.size()) return nullptr;
    if (!upload.receipts.empty()) return nullptr;
    return upload.regional;
}

engine::Result sync(engine::World& world, const Upload& upload, const bridge::ModelBridge& bridge,
                    const completion::GpuCompletion& clock, instance_memory::InstanceMemory& memory,
                    resource_memory_publication::MeshPublisher& publisher, State& state) {
    // 1. Readiness.
    const auto target = ready_sources(upload, bridge);
    const auto& requested = bridge.regional_highlight;

    // 2. Change test.
    if (!same_sources(state.sources, target) || state.key != requested) {
        auto cleared = clear(world, publisher, state);
        state.sources = target;
        state.key = requested;
        state.progress = 0;
        if (!cleared) return cleared;
        if (!target || !requested) return {};
    } else if (!target || !requested || state.progress < 0) {
        return {};
    }

    // 3. Building, while the queue takes another mesh. The walk skips the matches spawned in
    // earlier frames.
    const bridge::Scene& scene = *upload.current;
    Matches walk(*target, scene, *requested);
    for (std::int64_t skipped = 0; skipped < state.progress; ++skipped)
        if (!walk.next()) break;
    std::uint64_t instances = world.count<engine::Mesh3d>();
    while (publisher.can_queue()) {
        // 3.1. The next member of the element.
        const auto found = walk.next();
        if (!found) {
            state.progress = -1;
            return {};
        }
        const SceneBatch& batch = (*scene.instances)[static_cast<std::size_t>(*found)];
        // 3.2. Its material.
        const auto choice = appearance::material_for(upload.appearance, batch);
        if (!choice) return {};
        // 3.3–3.4. Instance memory and the mesh, queued for upload.
        auto reservation = instance_memory::reserve(memory, instances + 1, bridge.ledger, clock);
        std::expected<engine::Handle<engine::Mesh>, std::string> queued = std::unexpected(std::string());
        if (reservation) {
            auto made = member_mesh(batch);
            queued = made ? publisher.queue_mesh(std::move(*made), bridge.ledger) : std::unexpected(made.error());
        }
        // 3.5. Tried again while uploads are pending; otherwise given up with one warning.
        if (!reservation || !queued) {
            if (!publisher.uploads.uploads.empty()) return {};
            korvel_base::trace::warn(texts::trace_target, texts::undisplayable,
                                     {{"error", reservation ? queued.error() : reservation.error()}});
            state.progress = -1;
            return {};
        }
        // 3.6. The capacity step; on its failure the queued mesh goes again.
        if (auto stepped = instance_memory::capacity_step(memory, std::move(*reservation), clock); !stepped) {
            (void)publisher.retire_mesh(*queued);
            return std::unexpected(stepped.error());
        }
        // 3.7. The highlight entity.
        const engine::Entity entity = world.spawn();
        world.insert(entity, engine::Mesh3d{*queued});
        world.insert(entity, engine::MeshMaterial{choice->material});
        SourceSurface surface;
        surface.base_material = choice->material;
        surface.material = choice->material;
        surface.region = choice->region;
        surface.refresh = surface.region.has_value();
        world.insert(entity, surface);
        world.insert(entity, engine::Transform{matrix_of(batch.transform)});
        world.insert(entity, engine::RenderLayers{layer_model});
        world.insert(entity, NotShadowCaster{});
        world.insert(entity, RegionalHighlight{*requested});
        state.draws.emplace_back(entity, *queued);
        ++instances;
        ++state.progress;
    }
    return {};
}

}  // namespace korvel_render::model::upload::regional_highlight
