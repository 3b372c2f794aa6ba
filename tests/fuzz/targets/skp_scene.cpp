// The scene build over a whole .skp file (the input), read from memory with budgets small
// enough for a fuzzing run, then the scene prepared for display and made a resident model.
//
// Invariants: one scene or one failure with a text; a scene's placements name its meshes and
// groups, its triangles name vertices of their mesh, normals and texture coordinates are one
// per vertex or none, every material has its texture entry, and the bounds are finite; no fault
// of the reader escapes; nothing reads outside the input (the sanitizers watch). The prepared
// scene gives a resident model whose instances name its definitions, whose material ranges name
// its materials (sorted by identity) and whose texture bindings name its images; at most 32
// warnings; nothing stays in the ledger once it is dropped.

#include <cmath>
#include <cstring>

#include "fuzz_check.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_skp/geometry/scene_build.hpp"

namespace {

class MemorySource final : public korvel_skp::SkpSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t length() const override { return size_; }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override { return {}; }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (offset > size_ || size_ - offset < into.size())
            return std::unexpected(korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::Io, "read past the end"});
        if (!into.empty()) std::memcpy(into.data(), data_ + offset, into.size());
        return {};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvel_skp::SkpBudgets budgets;
    budgets.decoded_bytes = 1 << 24;
    budgets.placements = 100'000;
    budgets.placement_nodes = 100'000;
    budgets.vertices = 1 << 20;
    const MemorySource source(data, size);
    const auto scene = korvel_skp::geometry::build_scene(source, budgets, {});
    if (!scene) {
        FUZZ_CHECK(!scene.error().message.empty());
        FUZZ_CHECK(static_cast<int>(scene.error().kind) <= 7);
        return 0;
    }
    FUZZ_CHECK(scene->material_textures.size() == scene->materials.size());
    for (const auto& texture : scene->material_textures) FUZZ_CHECK(!texture || *texture < scene->textures.size());
    for (const auto& mesh : scene->meshes) {
        FUZZ_CHECK(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size());
        FUZZ_CHECK(mesh.uvs.empty() || mesh.uvs.size() == mesh.positions.size());
        for (const auto& t : mesh.triangles)
            for (const std::uint32_t i : t) FUZZ_CHECK(i < mesh.positions.size());
        for (const auto& submesh : mesh.submeshes) FUZZ_CHECK(submesh.material < scene->materials.size());
    }
    FUZZ_CHECK(scene->placements.size() <= budgets.placements);
    for (const auto& placement : scene->placements) {
        FUZZ_CHECK(placement.mesh < scene->meshes.size());
        FUZZ_CHECK(placement.group < scene->visibility.groups.size());
    }
    for (std::size_t i = 0; i < 3; ++i) FUZZ_CHECK(std::isfinite(scene->bounds.min[i]) && std::isfinite(scene->bounds.max[i]));
    FUZZ_CHECK(!scene->visibility.layers.empty());

    namespace content = korvel_content;
    const content::reservation::ResourceLedger ledger(std::uint64_t{1} << 30, 0, false);
    {
        const content::preparation_budget::PreparationBudget budget(ledger);
        auto working = budget.reserve_host(content::sketchup::working_admission(size));
        FUZZ_CHECK(working.has_value());
        const content::sketchup_prepared::SketchupPrepared holder("21.0.391", true);
        auto prepared = content::sketchup::prepare_scene(std::move(*scene), std::move(*working), {}, holder, budget, {});
        if (!prepared) {
            FUZZ_CHECK(!prepared.error().message.empty());
            FUZZ_CHECK(!holder.prepared());
        } else {
            FUZZ_CHECK(prepared->warnings.size() <= 32);
            const auto made = content::sketchup::resident_model(std::move(*prepared));
            const auto& resident = *made.model;
            const auto& materials = resident.appearance.materials;
            for (std::size_t i = 1; i < materials.size(); ++i) FUZZ_CHECK(!(materials[i].identity < materials[i - 1].identity));
            for (const auto& material : materials)
                FUZZ_CHECK(!material.texture_binding || *material.texture_binding < resident.appearance.texture_images.size());
            for (const auto& instance : resident.instances) FUZZ_CHECK(instance.definition < resident.definitions.size());
            for (const auto& definition : resident.definitions)
                for (const auto& range : definition.material_ranges) FUZZ_CHECK(range.material < materials.size());
            FUZZ_CHECK(resident.appearance.notes.size() <= 32);
            const auto elements = holder.element_identities(0);
            FUZZ_CHECK(elements.has_value());
        }
    }
    FUZZ_CHECK(ledger.snapshot(false)->host_used == 0);
    return 0;
}
