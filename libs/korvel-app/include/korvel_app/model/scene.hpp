#pragma once
// The renderer's scene of a loaded model as the reader hands it on: the model's place and
// drawings, its bounds and scale, the shared heavy records the model builders made, and, on a
// copy, the drawing shown in it together with the scene it was copied from. A shared scene is
// never changed; a drawing is always laid into a copy.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/model/normals.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_vuve/metadata/project_info.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_content::model_textures {
struct ResidentTexturePlan;
}  // namespace korvel_content::model_textures

namespace korvel_app::model {

namespace sky_visibility {
struct SkyVisibilityVolume;
}  // namespace sky_visibility

using Point = std::array<double, 3>;

// Minimum x, y, z and maximum x, y, z in model coordinates.
struct Bounds {
    Point min{0, 0, 0};
    Point max{0, 0, 0};
    bool operator==(const Bounds&) const = default;
};

// Normal x, y, z and offset in model coordinates.
struct Plane {
    Point normal{0, 0, 0};
    double offset = 0;
    bool operator==(const Plane&) const = default;
};

// A plane in the renderer's frame: normal X, Y, Z and offset.
using RendererPlane = std::array<float, 4>;

// Where the project lies, as the scene keeps it. When the project information cannot be read,
// every field is absent and the reason is the only warning.
using ProjectLocation = korvel_vuve::metadata::ProjectLocation;

namespace drawing {

// One drawing of the document's single-page sheets that can be laid into this model.
struct PlaceableDrawing {
    bool available = true;
    std::string reason;                   // why it is unavailable
    std::array<Point, 4> placement{};     // where its picture lies
    std::array<Point, 4> view{};          // the region the camera frames
    Plane plane;
    std::string label;                    // sheet name (or "Sheet"), " / ", drawing name
    std::uint64_t sheet = 0;              // the drawing key: sheet entry and drawing identifier
    std::uint64_t drawing = 0;
};

// The drawing shown in a scene copy. Mode 0 shows it without a cut, 1 cuts the model at its
// plane.
struct DrawingOverlay {
    std::shared_ptr<const void> image;    // the chosen published resolution of its picture
    std::uint64_t drawing = 0;            // position in the scene's drawing list
    std::array<float, 12> corners{};      // placement corners in the renderer frame
    RendererPlane plane{};
    std::uint8_t mode = 0;
};

}  // namespace drawing

namespace scene {

using ModelGuid = korvel_vuve::model::ModelGuid;
using PartIdentity = std::array<std::uint8_t, 16>;

inline constexpr std::string_view renderer_range_text = "Model coordinate/span exceeds the supported renderer range";
inline constexpr std::string_view missing_model_text = "Missing resident model geometry";
inline constexpr std::string_view nonfinite_position_text = "Nonfinite source position";
inline constexpr std::string_view preparation_canceled_text = "Model preparation canceled";
inline constexpr std::string_view unaccounted_model_text = "Resident model memory is not held in a ledger";

namespace limits {
inline constexpr std::size_t batches = 65'536;
inline constexpr std::uint64_t mesh_triangles = 43'690;
inline constexpr float least_radius = 0.01f;
}  // namespace limits

// The resident model as the content layer prepared it: the model the scene is built from (taken
// over by the build, its lease with it) and the record the scene keeps beside it.
struct ResidentGeometry {
    std::shared_ptr<korvel_vuve::model::ResidentModel> geometry;
    std::shared_ptr<const void> record;
};

// Triangles in renderer coordinates (single precision, +Y up) relative to the centre batch
// building chose for their definition. Texture coordinates are empty or one per position;
// normals one per position; three indices per triangle in source order (when there are none the
// positions are read three at a time). Never changed once a batch refers to it.
struct SceneMesh : normals::MeshBuffers {
    std::vector<std::uint32_t> indices;
};

// One mesh placed once.
struct SceneBatch {
    std::uint64_t material_flag = 0;  // 1: the triangles come from a material range
    std::uint64_t material = 0;       // with flag 1, the index into the appearance's materials
    std::shared_ptr<const SceneMesh> mesh;
    ModelGuid definition_identity;
    ModelGuid element_identity;  // the placement's, or the definition's element without placements
    PartIdentity part_identity{};
    std::uint64_t first_source_triangle = 0;
    // Row-major 3×4 affine map from the mesh's coordinates to renderer coordinates relative to
    // the scene centre.
    std::array<float, 12> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// A zone outline's key: the definition identity and part identity of the meshes it belongs to.
using ZoneOutlineKey = std::pair<ModelGuid, PartIdentity>;
using OutlinePoints = std::vector<std::array<float, 3>>;

// The zones of a scene: the element identities of its zone volumes (the rooms), their outline
// segments (consecutive point pairs in the coordinates of the definition's meshes) and whether
// every batch is a zone.
struct SceneZones {
    std::set<ModelGuid> identities;
    std::map<ZoneOutlineKey, OutlinePoints> outlines;
    bool all_zones = false;
};

// Minimum x, y, z and maximum x, y, z of one batch's placed positions in renderer coordinates.
using InstanceBounds = std::array<double, 6>;

// Per-batch values beside the instance list: the element index of each batch (empty when all
// are 0).
struct BatchAttributes {
    std::vector<std::uint32_t> element_indices;
};

// An active section of the model, in renderer coordinates.
struct ActiveSection {
    RendererPlane plane{};
};

using ElementClasses = std::map<ModelGuid, std::uint8_t>;

// A value made from a scene's instances the first time it is needed (the picking hierarchy) and
// kept for every copy of the scene, which shares the slot: made once, under the slot's lock, by
// the first caller, and made again only for other instances than it was made for.
class InstanceDerived {
public:
    // The value made for `instances`, made by `make` now when there is none; a `make` that
    // answers none (cancelled) leaves nothing kept.
    std::shared_ptr<const void> get(const std::shared_ptr<const void>& instances,
                                    const std::function<std::shared_ptr<const void>()>& make) {
        const std::lock_guard lock(mutex_);
        if (value_ && made_for_.lock() == instances) return value_;
        auto made = make();
        if (made) {
            made_for_ = instances;
            value_ = made;
        }
        return made;
    }

private:
    std::mutex mutex_;
    std::weak_ptr<const void> made_for_;
    std::shared_ptr<const void> value_;
};

// One of the model's own environment pictures as the renderer shows it: RGBE words (red, green and
// blue mantissa bytes, then the shared exponent, lowest byte first; row by row from the top),
// shared with the document's prepared record, its rotation in degrees, and whether it shows as
// the skybox and lights the model, each with its intensity.
struct SceneEnvironment {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> rgbe;
    float rotation = 0;
    std::optional<float> skybox_intensity;
    std::optional<float> light_intensity;
};

struct Scene {
    std::uint64_t entry = 0;                 // catalog index of its model entry
    std::optional<std::string> name;         // the model entry's name
    ProjectLocation place;
    std::vector<drawing::PlaceableDrawing> drawings;
    std::shared_ptr<const void> resident;    // the record beside the resident geometry
    std::shared_ptr<const void> sketchup_records;
    std::shared_ptr<const void> sketchup_view;
    std::optional<RendererPlane> section_plane;  // the default section plane
    Bounds bounds;
    float scale = 1;                         // the model's radius: model units per camera unit
    korvel_vuve::metadata::PublishedEnvironment environment;
    std::optional<std::string> home_note;    // why the published Home view was not used as it is
    camera::OrbitView home_camera = camera::default_view();
    std::optional<ActiveSection> section;
    std::shared_ptr<const SceneZones> zones;
    std::shared_ptr<const ElementClasses> element_classes;
    std::shared_ptr<const BatchAttributes> batch_attributes;
    std::shared_ptr<const korvel_vuve::model::ModelAppearance> appearance;
    // The appearance's resident texture plan, made with it (a scene that shares the appearance
    // shares the plan); none: its textures are uploaded as images of their own.
    std::shared_ptr<const korvel_content::model_textures::ResidentTexturePlan> resident_textures;
    std::shared_ptr<const std::vector<SceneBatch>> instances;  // at most 65,536
    std::shared_ptr<const korvel_content::reservation::Lease> lease;  // the scene's measured bytes
    std::shared_ptr<const std::vector<InstanceBounds>> instance_bounds;  // one per batch
    std::uint64_t occurrence_index = 0;
    std::optional<drawing::DrawingOverlay> overlay;
    std::shared_ptr<const Scene> base;       // the loaded scene a copy was made from
    std::shared_ptr<const sky_visibility::SkyVisibilityVolume> sky_visibility;  // none: the full sky
    std::shared_ptr<InstanceDerived> pick_hierarchy = std::make_shared<InstanceDerived>();
    // The model's own environment pictures, which the environment background's index counts in
    // (shared by the copies of the scene); none or empty: it has none.
    std::shared_ptr<const std::vector<SceneEnvironment>> environments;
};

// The value as a renderer coordinate: finite and at most 1e12 in magnitude.
std::expected<float, std::string> renderer_coordinate(double value);
// The centre of the bounds, each coordinate the midpoint computed so that it cannot overflow.
Point centre(const Bounds& bounds);
// The point `a` relative to `b` in renderer axes (a.x − b.x, a.z − b.z, b.y − a.y), each
// component checked against the renderer range in that order.
std::expected<std::array<float, 3>, std::string> renderer_offset(const Point& a, const Point& b);
// The same as an optional, for callers that give their own text.
std::optional<std::array<float, 3>> to_renderer_frame(const Point& point, const Point& centre);
// The plane relative to the scene's bounds centre in renderer axes, or none.
std::optional<RendererPlane> plane_in_scene(const Scene& scene, const Plane& plane);
inline std::optional<RendererPlane> renderer_plane(const Scene& scene, const Plane& plane) {
    return plane_in_scene(scene, plane);
}
// The active section's plane, else the default section plane.
std::optional<RendererPlane> plane_or_default(const Scene& scene);
// Whether the identity is in the set.
bool instance_lookup(const std::set<ModelGuid>& identities, const ModelGuid& identity);

// The vertex indices of triangle n of the batch, not checked against the positions.
std::optional<std::array<std::uint64_t, 3>> triangle_indices(const SceneBatch& batch, std::uint64_t n);
// Triangle n of the batch placed by its transform, in renderer coordinates.
std::optional<std::array<std::array<float, 3>, 3>> world_triangle(const SceneBatch& batch, std::uint64_t n);
// The number of triangles of the batch.
std::uint64_t triangle_count(const SceneBatch& batch);

// The bytes a mesh holds, by capacities.
std::uint64_t mesh_bytes(const SceneMesh& mesh);

// The midpoint of a definition's position bounds, or "Nonfinite source position" (also for a
// definition without positions).
std::expected<Point, std::string> definition_centre(const std::vector<std::array<double, 3>>& positions);

// The scene's meshes and placed batches, home view and record from the resident model (its
// lease, rooms, element classes and room edges are the caller's); the geometry budget bounds
// the bytes of all meshes made.
std::expected<Scene, std::string> build_batches(korvel_vuve::model::ResidentModel model, std::uint64_t budget,
                                                const std::function<bool()>& is_cancelled);

// One box per batch, in order, or "Model preparation canceled".
std::expected<std::vector<InstanceBounds>, std::string> instance_bounds(const std::vector<SceneBatch>& batches,
                                                                        const std::function<bool()>& is_cancelled);

// The outline points stored under the key, or none.
const OutlinePoints* zone_outline(const SceneZones& zones, const ModelGuid& definition, const PartIdentity& part);

// Builds the renderer scene of a resident model, taking the model over: memory admitted before
// any mesh is made and shrunk to the measured bytes afterwards. On failure the model and every
// lease taken are released.
std::expected<Scene, std::string> build(const ResidentGeometry& resident, const std::function<bool()>& is_cancelled);

}  // namespace scene

}  // namespace korvel_app::model
