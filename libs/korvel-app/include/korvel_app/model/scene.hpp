#pragma once
// The renderer's scene of a loaded model as the reader hands it on: the model's place and
// drawings, its bounds and scale, the shared heavy records the model builders made, and, on a
// copy, the drawing shown in it together with the scene it was copied from. A shared scene is
// never changed; a drawing is always laid into a copy.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_vuve/metadata/project_info.hpp"

namespace korvel_app::model {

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

inline constexpr std::string_view renderer_range_text = "Model coordinate/span exceeds the supported renderer range";
inline constexpr std::string_view build_unavailable_text = "scene building is unavailable in this build";

// The resident model as the content layer prepared it: the geometry the scene is built from and
// the record the scene keeps beside it.
struct ResidentGeometry {
    std::shared_ptr<const void> geometry;
    std::shared_ptr<const void> record;
};

struct Scene {
    std::uint64_t entry = 0;                 // catalog index of its model entry
    std::optional<std::string> name;         // the model entry's name
    ProjectLocation place;
    std::vector<drawing::PlaceableDrawing> drawings;
    std::shared_ptr<const void> resident;    // the record beside the resident geometry
    std::shared_ptr<const void> sketchup_records;
    std::shared_ptr<const void> sketchup_view;
    std::optional<RendererPlane> section_plane;
    Bounds bounds;
    float scale = 1;                         // model units per renderer unit
    std::optional<drawing::DrawingOverlay> overlay;
    std::shared_ptr<const Scene> base;       // the loaded scene a copy was made from
    std::shared_ptr<const void> sky_visibility;
};

// The value as a renderer coordinate: finite and at most 1e12 in magnitude.
std::expected<float, std::string> renderer_coordinate(double value);
// The centre of the bounds, each coordinate the midpoint computed so that it cannot overflow.
Point centre(const Bounds& bounds);
// A point relative to `centre` in renderer axes (X = x, Y = z, Z = −y), when every coordinate is
// a valid renderer coordinate.
std::optional<std::array<float, 3>> to_renderer_frame(const Point& point, const Point& centre);
// The plane relative to the scene's bounds centre in renderer axes, or none.
std::optional<RendererPlane> plane_in_scene(const Scene& scene, const Plane& plane);

// Builds the renderer scene of a resident model; scene building comes with the model builders,
// so this build answers that it is unavailable.
std::expected<Scene, std::string> build(const ResidentGeometry& resident, const std::function<bool()>& is_cancelled);

}  // namespace scene

namespace sky_visibility {
// The scene's sky visibility: none (the scene has no sky visibility), or a failure text that only
// a cancellation produces. This build computes none.
std::expected<std::shared_ptr<const void>, std::string> compute(const scene::Scene& scene,
                                                                const std::function<bool()>& is_cancelled);
}  // namespace sky_visibility

}  // namespace korvel_app::model
