// Scene assembly: a resident model becomes the renderer's scene. Its memory is admitted from an
// upper bound before any mesh is made; each definition is cut into welded meshes once and every
// placement reuses them (a mirrored placement a mirrored copy made once), placements are checked
// to be rigid motions with scale, and every value that reaches the renderer is range-checked.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "korvel_app/model/normals.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/model/scene_memory.hpp"
#include "korvel_app/model/scene_zones.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace korvel_app::model::scene {

namespace {

using korvel_vuve::model::ModelDefinition;
using korvel_vuve::model::ModelInstance;
using korvel_vuve::model::ResidentModel;

constexpr std::string_view bounds_text = "Model bounds must be finite and ordered";
constexpr std::string_view missing_batches_text = "Missing shared batches";
constexpr std::string_view singular_text = "Invalid singular instance transform";
constexpr std::string_view sheared_text = "Sheared instance transform is unsupported";
constexpr std::string_view parity_text = "Invalid instance reflection parity";
constexpr std::string_view translucent_note =
    "Translucent source surfaces blend but do not cast shadows; proportional/colored shadow transmission unsupported";
constexpr std::string_view home_pose_note = "Published Home pose exceeds supported viewer coordinates";
constexpr std::string_view projection_missing_note = "Published projection missing; viewer 60° vertical FOV";
constexpr std::string_view projection_unsupported_note = "Published projection unsupported; viewer 60° vertical FOV";
constexpr double renderer_limit = 1e12;
// Compared with the cosine between two unit columns, so axes may be off square by about a
// millionth of a radian.
constexpr double shear_limit = 1e-6;

std::unexpected<std::string> failed(std::string_view text) { return std::unexpected(std::string(text)); }

// A definition prepared once, as modelled or mirrored, with the centre its meshes are relative to.
struct Prepared {
    // Copying a batch copies its shared mesh pointer, not the geometry. Identity and transform are
    // filled in later for each placement.
    std::vector<SceneBatch> batches;
    // renderer_transform must be given this same centre, or the meshes would land shifted.
    Point centre{};
};

// A definition has at most two entries, one as modelled and one mirrored.
struct CacheKey {
    std::uint64_t definition = 0;
    bool mirrored = false;
    bool operator==(const CacheKey&) const = default;
};
struct CacheHash {
    std::size_t operator()(const CacheKey& key) const {
        // The two forms of a definition hash apart: definition 3 gives 6 and 7. A wrapped product
        // could only cause a collision, which the equality test settles.
        return std::hash<std::uint64_t>{}(key.definition * 2 + (key.mirrored ? 1 : 0));
    }
};
using PreparationCache = std::unordered_map<CacheKey, Prepared, CacheHash>;

// The centre becomes the renderer's origin, and the radius serves both as the scene's scale and in
// converting the home pose.
struct Frame {
    Point centre{};
    float radius = limits::least_radius;
};

// Step 1: the scene centre and the radius.
std::expected<Frame, std::string> frame_of(const korvel_vuve::model::Bounds& bounds) {
    // Equal bounds pass, so a flat model or a single point is accepted.
    for (std::size_t i = 0; i < 3; ++i)
        if (!std::isfinite(bounds.min[i]) || !std::isfinite(bounds.max[i]) || !(bounds.max[i] >= bounds.min[i]))
            return failed(bounds_text);
    Frame frame;
    frame.centre = centre(Bounds{bounds.min, bounds.max});
    // Nested hypot avoids overflow from squaring large extents. Extents of 3, 4 and 12 give 5,
    // then 13, so the half diagonal is 6.5.
    const double half_diagonal = 0.5 * std::hypot(std::hypot(bounds.max[0] - bounds.min[0], bounds.max[1] - bounds.min[1]),
                                                  bounds.max[2] - bounds.min[2]);
    // A single point has a zero diagonal, and this floor keeps the radius from falling below the
    // least one.
    const double radius = std::max(half_diagonal, double{limits::least_radius});
    // Finite bounds can still be so far apart that their difference is infinite, so the result is
    // tested again.
    if (!std::isfinite(radius) || radius > renderer_limit) return failed(renderer_range_text);
    frame.radius = static_cast<float>(radius);
    return frame;
}

// Step 2: one note for the first translucent material, kept even beyond the notes' limit.
void note_translucency(korvel_vuve::model::ModelAppearance& appearance) {
    const bool translucent = std::any_of(appearance.materials.begin(), appearance.materials.end(),
                                         [](const auto& material) { return material.opacity < 1.0f; });
    if (translucent) appearance.notes.emplace_back(translucent_note);
}

// Step 3a.5: a rigid motion with scale and the parity its mirrored flag states.
std::expected<void, std::string> check_transform(const ModelInstance& placement) {
    const auto& t = placement.transform;
    std::array<std::array<double, 3>, 3> columns{};
    for (std::size_t j = 0; j < 3; ++j) {
        // The length of column j is the scale along model axis j. Dividing it out leaves
        // directions alone, so different scales per axis are allowed: a diagonal of 2, 2, 5
        // passes. Adding a tenth of y to x tilts the second column to about 0.0995 against the
        // first, which the shear test refuses.
        const double length = std::hypot(std::hypot(t[0][j], t[1][j]), t[2][j]);
        if (length == 0 || !std::isfinite(length)) return failed(singular_text);
        for (std::size_t i = 0; i < 3; ++i) columns[j][i] = t[i][j] / length;
    }
    const auto dot = [&](std::size_t a, std::size_t b) {
        return columns[a][0] * columns[b][0] + columns[a][1] * columns[b][1] + columns[a][2] * columns[b][2];
    };
    if (std::fabs(dot(0, 1)) > shear_limit || std::fabs(dot(0, 2)) > shear_limit || std::fabs(dot(1, 2)) > shear_limit)
        return failed(sheared_text);
    const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
                       t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                       t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
    // A negative determinant means reflection, and it must agree with the flag because the flag
    // chooses which winding is used. A diagonal of 1, 1, -1 gives -1 and needs the flag set. Zero
    // is tested again because the product can underflow: three columns of length 1e-110 are each
    // nonzero, yet their determinant rounds to 0.
    if (det == 0 || !std::isfinite(det) || std::signbit(det) != (placement.mirrored != 0)) return failed(parity_text);
    return {};
}

// Step 3a.6: the placement in renderer axes, relative to the scene centre, of meshes relative to
// their definition's centre.
std::expected<std::array<float, 12>, std::string> renderer_transform(const ModelInstance& placement, const Point& local,
                                                                     const Point& scene_centre) {
    const auto& m = placement.transform;
    Point t{};
    // Mesh vertices are stored without the definition's centre, so its placed position is folded
    // into the translation. With no rotation, a local centre of 5, a translation of 100 and a
    // scene centre of 90 give 15. This happens in doubles, before large values cancel out in
    // float.
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = m[i][0] * local[0] + m[i][1] * local[1] + m[i][2] * local[2] + m[i][3] - scene_centre[i];
    // Both sides of the matrix change axes: rows are taken in the order x, z, -y, and so are the
    // columns, which is why the y row and the y column are negated and their shared entry m[1][1]
    // is not. The axis change is a pure rotation, so it does not alter the reflection parity
    // checked earlier.
    const std::array<double, 12> rows{m[0][0],  m[0][2],  -m[0][1], t[0],  m[2][0], m[2][2],
                                      -m[2][1], t[2],     -m[1][0], -m[1][2], m[1][1], -t[1]};
    std::array<float, 12> out{};
    // The limit applies to the scale and rotation entries as well as the translation.
    for (std::size_t i = 0; i < 12; ++i) out[i] = TRY(renderer_coordinate(rows[i]));
    return out;
}

// Step 3a.3: the mirrored copy of a prepared definition: every mesh copied once with each
// triangle's winding reversed, its bytes held to the budget.
std::expected<Prepared, std::string> mirrored_copy(const Prepared& modelled, std::uint64_t budget,
                                                   std::uint64_t& geometry_total) {
    // This first copy still shares its meshes with the original; each pointer is replaced below,
    // so the modelled form stays untouched.
    Prepared copy = modelled;
    for (SceneBatch& batch : copy.batches) {
        std::uint64_t total = 0;
        // The bytes are charged before the mesh is allocated, against the same running total that
        // is handed to prepare_definition.
        if (__builtin_add_overflow(geometry_total, mesh_bytes(*batch.mesh), &total) || total > budget)
            return std::unexpected(normals::geometry_budget_text(budget));
        geometry_total = total;
        auto mesh = std::make_shared<SceneMesh>(*batch.mesh);
        // Swapping two corners turns 4, 5, 6 into 4, 6, 5. The reflecting transform reverses the
        // winding once more, so front faces stay front faces.
        for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) std::swap(mesh->indices[i + 1], mesh->indices[i + 2]);
        batch.mesh = std::move(mesh);
    }
    return copy;
}

// With placements the two lists run in step, entry i of both describing the same batch. Without
// placements the second stays empty.
struct Placed {
    std::vector<SceneBatch> instances;
    std::vector<std::uint32_t> element_indices;
};

// Step 3a: every placement's batches, in placement order.
std::expected<Placed, std::string> place_definitions(const ResidentModel& model, const Point& scene_centre,
                                                     std::uint64_t budget, const std::function<bool()>& is_cancelled) {
    Placed placed;
    PreparationCache cache;
    std::uint64_t geometry_total = 0;
    for (const ModelInstance& placement : model.instances) {
        if (is_cancelled()) return failed(normals::canceled_text);
        const std::uint64_t d = placement.definition;
        // The modelled form is prepared even if the first placement met is mirrored, because the
        // mirrored copy is made from it.
        if (!cache.contains({d, false})) {
            // An index already in the cache passed this test when it was added.
            if (d >= model.definitions.size()) return failed(scene_memory::missing_definition_text);
            const ModelDefinition& definition = model.definitions[d];
            Prepared prepared;
            prepared.centre = TRY(definition_centre(definition.positions));
            TRY(normals::prepare_definition({definition, prepared.centre, is_cancelled, budget, geometry_total},
                                            prepared.batches));
            cache.emplace(CacheKey{d, false}, std::move(prepared));
        }
        if (placement.mirrored != 0 && !cache.contains({d, true}))
            cache.emplace(CacheKey{d, true}, TRY(mirrored_copy(cache.at({d, false}), budget, geometry_total)));
        const auto entry = cache.find({d, placement.mirrored != 0});
        if (entry == cache.end()) return failed(missing_batches_text);
        // Checked per placement rather than per definition, since placements sharing meshes have
        // their own matrices and flags.
        TRY(check_transform(placement));
        const auto transform = TRY(renderer_transform(placement, entry->second.centre, scene_centre));
        for (const SceneBatch& prepared : entry->second.batches) {
            // Testing before the append keeps the list from growing past the limit.
            if (placed.instances.size() >= limits::batches) return failed(normals::batch_budget_text);
            // The record is copied and the mesh shared: 1000 placements of a definition with 3
            // batches make 3000 records over 3 meshes, or 6 if some are mirrored.
            SceneBatch batch = prepared;
            batch.element_identity = placement.identity;
            batch.transform = transform;
            placed.instances.push_back(std::move(batch));
            placed.element_indices.push_back(placement.element_index);
        }
    }
    return placed;
}

// Step 5: the home camera and its note.
void home_view(const ResidentModel& model, const Frame& frame, Scene& scene) {
    using korvel_vuve::metadata::HomeCamera;
    std::optional<camera::OrbitView> converted;
    std::uint8_t kind = 0;
    if (model.home_view) {
        const HomeCamera& home = *model.home_view;
        // 0 stands for a stated field of view, 1 for an absent one and 2 for any other state. The
        // same code later selects the note.
        kind = home.field_of_view_state == HomeCamera::FieldOfView::Present  ? 0
               : home.field_of_view_state == HomeCamera::FieldOfView::Absent ? 1
                                                                              : 2;
        const camera::PublishedPose pose{kind, home.field_of_view, home.position, home.direction};
        converted = camera::view_from_pose(pose, model.bounds.min, model.bounds.max, frame.radius);
    }
    // The default view covers both a model without a home view and a pose that could not be
    // converted.
    scene.home_camera = converted.value_or(camera::default_view());
    // The order sets the precedence. The model's own note wins, then a pose that failed to
    // convert, and last a missing or unsupported projection. A pose that converts with an absent
    // field of view has kind 1 and gets the missing projection note.
    if (model.home_view_note)
        scene.home_note = *model.home_view_note;
    else if (model.home_view && !converted)
        scene.home_note = std::string(home_pose_note);
    else if (!model.home_view || kind == 0)
        scene.home_note.reset();
    else
        scene.home_note = std::string(kind == 1 ? projection_missing_note : projection_unsupported_note);
}

}  // namespace

// Consumes the model. The returned scene has an empty zones record and no element classes,
// instance bounds or lease yet; build adds those afterwards.
std::expected<Scene, std::string> build_batches(ResidentModel model, std::uint64_t budget,
                                                const std::function<bool()>& is_cancelled) {
    const Frame frame = TRY(frame_of(model.bounds));
    // Has to run before the appearance is moved into the scene, where it is held as const.
    note_translucency(model.appearance);
    Placed placed;
    if (!model.instances.empty()) {
        placed = TRY(place_definitions(model, frame.centre, budget, is_cancelled));
    } else {
        // Without placements the definitions' positions count as model coordinates, so meshes are
        // made relative to the scene centre and go straight into the final list with no cache.
        std::uint64_t geometry_total = 0;
        for (const ModelDefinition& definition : model.definitions)
            TRY(normals::prepare_definition({definition, frame.centre, is_cancelled, budget, geometry_total},
                                            placed.instances));
    }
    // A list of nothing but zeros is dropped, so an empty list also stands for index 0 throughout.
    if (std::all_of(placed.element_indices.begin(), placed.element_indices.end(), [](std::uint32_t i) { return i == 0; }))
        placed.element_indices.clear();

    Scene scene;
    home_view(model, frame, scene);
    scene.environment = std::move(model.environment);
    scene.zones = std::make_shared<const SceneZones>();
    auto attributes = std::make_shared<BatchAttributes>();
    attributes->element_indices = std::move(placed.element_indices);
    scene.batch_attributes = std::move(attributes);
    scene.appearance = std::make_shared<const korvel_vuve::model::ModelAppearance>(std::move(model.appearance));
    // Read from the scene's copy, because the model's appearance has just been moved away.
    scene.resident_textures = korvel_content::resident::resident_plan(scene.appearance->texture_images);
    scene.instances = std::make_shared<const std::vector<SceneBatch>>(std::move(placed.instances));
    scene.occurrence_index = model.occurrence_index;
    scene.bounds = Bounds{model.bounds.min, model.bounds.max};
    scene.scale = frame.radius;
    return scene;
}

std::expected<Scene, std::string> build(const ResidentGeometry& resident, const std::function<bool()>& is_cancelled) {
    if (!resident.geometry) return failed(missing_model_text);
    // The model is taken over: whatever happens below, it and its lease are gone at the end.
    ResidentModel model = std::move(*resident.geometry);
    // Taken out before the model is handed to build_batches; otherwise the lease would leave with
    // it and could not be released at a chosen point below.
    korvel_vuve::model::ModelLease model_lease = std::move(model.lease);
    const auto* held = korvel_content::resident::ledger_lease(model_lease);
    // Without a ledger there is nothing to charge the scene's memory to, so the model is refused.
    auto ledger = held ? held->ledger() : std::nullopt;
    if (!ledger) return failed(unaccounted_model_text);
    const korvel_content::preparation_budget::PreparationBudget budget(std::move(*ledger));

    // Both estimates read rooms, edges and geometry, so they must run before those parts are moved
    // out or cleared.
    const std::uint64_t estimate = TRY(scene_memory::estimate(model));
    const std::uint64_t zone_estimate = TRY(scene_zones::estimate(model));
    std::uint64_t classes = 0;
    if (__builtin_mul_overflow(std::uint64_t{64}, std::uint64_t{model.element_classes.size()}, &classes))
        classes = UINT64_MAX;
    std::uint64_t request = 0;
    if (__builtin_add_overflow(estimate, zone_estimate, &request) || __builtin_add_overflow(request, classes, &request))
        return failed(scene_memory::overflow_text);

    // The whole upper bound is reserved before outlines or meshes are allocated, and is cut to the
    // measured size at the end.
    auto admitted = budget.reserve(korvel_content::reservation::ResourceCategory::ModelScene, request, 0);
    if (!admitted) return std::unexpected(std::move(admitted.error().message));
    korvel_content::reservation::Lease lease = std::move(*admitted);

    SceneZones zones;
    // Building outlines looks up zones in model.rooms, so this must come before the move on the
    // next line.
    if (!model.rooms.empty()) zones.outlines = TRY(scene_zones::build_outlines(model, is_cancelled));
    zones.identities = std::move(model.rooms);
    auto classes_map = std::make_shared<const ElementClasses>(std::move(model.element_classes));
    // The listed edges have served their purpose once outlines exist, and dropping them frees
    // memory before meshes are made.
    model.room_edges.clear();

    // The geometry budget is the scene estimate alone, so meshes cannot use the share reserved for
    // zones and classes.
    Scene scene = TRY(build_batches(std::move(model), estimate, is_cancelled));
    // Which zones are present is known only from the finished batches.
    scene_zones::retain_present(zones, *scene.instances);
    scene.zones = std::make_shared<const SceneZones>(std::move(zones));
    scene.element_classes = std::move(classes_map);
    scene.instance_bounds =
        std::make_shared<const std::vector<InstanceBounds>>(TRY(instance_bounds(*scene.instances, is_cancelled)));
    // Held until build_batches has consumed the model, so the source stays accounted for while the
    // scene is made from it.
    model_lease.release();

    // Zones, classes and bounds must already be attached, or they would be missing from the count.
    const std::uint64_t measured = TRY(scene_memory::measure(scene));
    if (auto reduced = lease.reduce(measured, 0); !reduced) return std::unexpected(std::move(reduced.error().message));
    if (auto advanced = lease.advance(korvel_content::reservation::ResourceLifetime::Retained); !advanced)
        return std::unexpected(std::move(advanced.error().message));
    // The scene shares ownership of the lease, so copies of the scene keep the reservation alive.
    scene.lease = std::make_shared<const korvel_content::reservation::Lease>(std::move(lease));
    return scene;
}

}  // namespace korvel_app::model::scene
