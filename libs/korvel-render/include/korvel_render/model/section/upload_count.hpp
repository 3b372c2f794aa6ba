#pragma once
// What the section upload hands to the winding-count draws: the count list of one batch (none,
// the whole batch mesh, or the member meshes of its merged group whose elements the plane cuts)
// and the narrow seam through which the upload asks the count side for the batch's current
// draws and brings them in line. The count side implements `CountDraws`; the upload only calls
// it while the winding count holds a count material.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace korvel_render::model::section {

// A member scene mesh is named by its index in the scene's mesh list.
using MemberIndex = std::uint64_t;

// The count list of a batch. Two lists are equal when both are none, both are the whole mesh, or
// both are member lists with the same members in the same order.
struct CountList {
    enum class Kind : std::uint8_t { None, WholeMesh, Members };
    Kind kind = Kind::None;
    std::vector<MemberIndex> members;  // with `Members`: in the order of the batch's member range

    static CountList none() { return {}; }
    static CountList whole_mesh() { return {Kind::WholeMesh, {}}; }
    static CountList of(std::vector<MemberIndex> members) { return {Kind::Members, std::move(members)}; }
    bool is_none() const { return kind == Kind::None; }
    bool operator==(const CountList& other) const {
        if (kind != other.kind) return false;
        return kind != Kind::Members || members == other.members;
    }
};

// One batch as the upload hands it over.
struct CountBatch {
    engine::Entity entity;
    std::optional<engine::Handle<engine::Mesh>> mesh;     // the batch's own mesh
    const model::upload::regions::Regional* regional = nullptr;  // the batch's merged group, when it draws one
};

// The count side of the section upload.
class CountDraws {
public:
    virtual ~CountDraws() = default;
    // The winding count holds a count material this frame; without one no count draws are made
    // or refreshed.
    virtual bool has_material() const = 0;
    // What the batch's count draws draw now; none when the batch has no count draws (`CountDraw`).
    virtual std::optional<CountList> counted(const engine::World& world, engine::Entity batch) const = 0;
    // Brings the batch's count draws in line with `list` through the world's deferred commands.
    virtual void sync(engine::World& world, const CountBatch& batch, const CountList& list) = 0;
    // Removes every packed count mesh from the mesh store and gives back its memory (scene change,
    // or no plane at the end of a run).
    virtual void clear_caches(engine::Assets<engine::Mesh>& meshes) = 0;
};

}  // namespace korvel_render::model::section
