/*
 * Works out the memory a scene needs, first as an upper bound from the source model and later as a
 * count of the finished scene. The bound is reserved before meshes exist and the count then
 * replaces it, so a record whose size changes has to be updated on both sides. The bound follows
 * from how definitions split into pieces, while the count looks at vector capacities and at meshes
 * shared between batches. Byte totals use checked arithmetic, because a wrapped total would look
 * small and be admitted.
 */
#include "korvel_app/model/scene_memory.hpp"

#include <algorithm>
#include <unordered_set>

#include "korvel_app/model/scene_zones.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::model::scene_memory {

namespace {

using korvel_vuve::model::ModelDefinition;
using korvel_vuve::model::ResidentModel;

// Sizes of this program's own records, counted once each.
constexpr std::uint64_t scene_record_bytes = 624;
// Added once per distinct mesh, on top of its vertex and index bytes.
constexpr std::uint64_t shared_mesh_bytes = 112;
constexpr std::uint64_t batch_record_bytes = 128;
constexpr std::uint64_t bounds_entry_bytes = 48;
constexpr std::uint64_t appearance_record_bytes = 88;
constexpr std::uint64_t plan_record_bytes = 80;
constexpr std::uint64_t plan_entry_bytes = 40;

std::unexpected<std::string> overflow() { return std::unexpected(std::string(overflow_text)); }

std::expected<std::uint64_t, std::string> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return overflow();
    return out;
}

std::expected<std::uint64_t, std::string> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return overflow();
    return out;
}

std::uint64_t pieces_of(std::uint64_t triangles) {
    // Rounds up: no triangles need no piece, exactly the limit needs one, and one more needs two.
    return (triangles + scene::limits::mesh_triangles - 1) / scene::limits::mesh_triangles;
}

}  // namespace

// Ranges must be ascending, disjoint and inside the definition. Triangles between or after them
// form pieces too. For 100 triangles with ranges 10 to 29 and 50 to 99, and a mesh limit above
// 100, the two gaps and two ranges give 4 pieces and the empty tail none.
std::expected<std::uint64_t, std::string> piece_count(const ModelDefinition& definition) {
    const std::uint64_t total = definition.triangles.size();
    std::uint64_t end = 0, pieces = 0;
    for (const auto& range : definition.material_ranges) {
        std::uint64_t range_end = 0;
        if (__builtin_add_overflow(range.first_triangle, range.triangle_count, &range_end) || range_end > total ||
            range.first_triangle < end)
            return std::unexpected(std::string(normals::invalid_range_text));
        // The test above guarantees that first_triangle is not below end, so the subtraction
        // cannot wrap.
        pieces += pieces_of(range.first_triangle - end) + pieces_of(range.triangle_count);
        end = range_end;
    }
    return pieces + pieces_of(total - end);
}

std::expected<std::uint64_t, std::string> appearance_bytes(const korvel_vuve::model::ModelAppearance& appearance) {
    std::uint64_t bytes = appearance_record_bytes;
    bytes = TRY(add(bytes, TRY(mul(88, appearance.materials.capacity()))));
    bytes = TRY(add(bytes, TRY(mul(56, appearance.texture_images.capacity()))));
    // The resident texture plan made beside the images: its record, and per image a slot and the
    // index of the texture it names.
    if (!appearance.texture_images.empty())
        bytes = TRY(add(bytes, TRY(add(plan_record_bytes, TRY(mul(plan_entry_bytes, appearance.texture_images.capacity()))))));
    bytes = TRY(add(bytes, TRY(mul(24, appearance.notes.capacity()))));
    // A note's record is counted above; this adds the text it holds.
    for (const auto& note : appearance.notes) bytes = TRY(add(bytes, note.capacity()));
    return bytes;
}

std::expected<std::uint64_t, std::string> estimate(const ResidentModel& model) {
    std::uint64_t geometry = 0, pieces = 0, largest = 0;
    std::vector<std::uint64_t> per_definition;
    per_definition.reserve(model.definitions.size());
    for (const auto& definition : model.definitions) {
        const std::uint64_t p = TRY(piece_count(definition));
        const std::uint64_t triangles = definition.triangles.size();
        const std::uint64_t corners = TRY(mul(3, triangles));
        // Without source normals each corner may become its own vertex. With them, a position
        // appears at most once per piece: 2 pieces, 100 positions and 150 triangles give the
        // smaller of 450 and 200.
        const std::uint64_t vertices =
            definition.normals.empty() ? corners : std::min(corners, TRY(mul(p, definition.positions.size())));
        std::uint64_t bytes = TRY(mul(64, vertices));
        bytes = TRY(add(bytes, TRY(mul(128, p))));
        bytes = TRY(add(bytes, TRY(mul(12, triangles))));
        geometry = TRY(add(geometry, bytes));
        pieces = TRY(add(pieces, p));
        // The biggest single piece is tracked separately and charged once below, not per
        // definition.
        largest = std::max(largest, std::min(triangles, scene::limits::mesh_triangles));
        per_definition.push_back(p);
    }
    const bool mirrored = std::any_of(model.instances.begin(), model.instances.end(),
                                      [](const auto& instance) { return instance.mirrored != 0; });
    // One mirrored placement doubles the geometry of all definitions, which keeps the result an
    // upper bound without tracking which ones are mirrored.
    const std::uint64_t h = mirrored ? 2 : 1;
    std::uint64_t batches = 0;
    if (model.instances.empty()) {
        if (pieces > scene::limits::batches) return std::unexpected(std::string(normals::batch_budget_text));
        batches = pieces;
    } else {
        for (const auto& instance : model.instances) {
            if (instance.definition >= per_definition.size())
                return std::unexpected(std::string(missing_definition_text));
            batches += per_definition[instance.definition];
            // Testing inside the loop stops a long placement list as soon as the limit is passed.
            if (batches > scene::limits::batches) return std::unexpected(std::string(normals::batch_budget_text));
        }
    }
    // One definition of 10 triangles in one piece, without normals or mirroring, has 1920 + 128 +
    // 120 = 2168 bytes of geometry. Adding 5120, 560, 640, 512 and 4096 gives 13096 before the
    // appearance.
    std::uint64_t bytes = TRY(mul(h, geometry));
    bytes = TRY(add(bytes, TRY(mul(512, largest))));
    bytes = TRY(add(bytes, TRY(mul(560, batches))));
    bytes = TRY(add(bytes, TRY(mul(TRY(mul(640, h)), pieces))));
    bytes = TRY(add(bytes, TRY(mul(512, model.definitions.size()))));
    bytes = TRY(add(bytes, 4096));
    return add(bytes, TRY(appearance_bytes(model.appearance)));
}

std::expected<std::uint64_t, std::string> measure(const scene::Scene& scene) {
    std::uint64_t bytes = scene_record_bytes;
    if (scene.zones) bytes = TRY(add(bytes, TRY(scene_zones::memory_bytes(*scene.zones))));
    if (scene.element_classes) bytes = TRY(add(bytes, TRY(mul(64, scene.element_classes->size()))));
    if (scene.instances) {
        bytes = TRY(add(bytes, TRY(mul(batch_record_bytes, scene.instances->capacity()))));
        std::unordered_set<const scene::SceneMesh*> counted;
        for (const auto& batch : *scene.instances) {
            // Placements share meshes, so a mesh is charged when first met and skipped for later
            // batches.
            if (!batch.mesh || !counted.insert(batch.mesh.get()).second) continue;
            bytes = TRY(add(bytes, TRY(add(scene::mesh_bytes(*batch.mesh), shared_mesh_bytes))));
        }
    }
    if (scene.instance_bounds)
        bytes = TRY(add(bytes, TRY(add(TRY(mul(bounds_entry_bytes, scene.instance_bounds->capacity())), 64))));
    if (scene.appearance) bytes = TRY(add(bytes, TRY(appearance_bytes(*scene.appearance))));
    if (scene.home_note) bytes = TRY(add(bytes, scene.home_note->capacity()));
    return bytes;
}

}  // namespace korvel_app::model::scene_memory
