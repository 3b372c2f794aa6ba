#pragma once
// A drawing of a sheet shown inside a 3D model: which model should show it (ranking the
// candidates by how much of the drawing's extent their bounds hold), whether the drawing can be
// placed in the chosen model, the plane and corners in the renderer's frame, and the orbit view
// that faces the drawing.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/lib/fwd.hpp"
#include "korvel_vuve/metadata/drawing_geometry.hpp"

namespace korvel_app::model::drawing {

namespace limits {
inline constexpr std::size_t ranked_candidates = 256;
}  // namespace limits

namespace texts {
inline constexpr std::string_view no_sheet = "Destination sheet unavailable";
inline constexpr std::string_view not_a_sheet = "Destination is not a sheet";
inline constexpr std::string_view multipage = "Drawings on multipage sheets cannot be shown in 3D";
inline constexpr std::string_view not_found = "Destination drawing not found on its sheet";
inline constexpr std::string_view section_plane = "Section cut requires a finite nonzero plane";
inline constexpr std::string_view canceled = "Canceled";
inline constexpr std::string_view unnamed_model = "3D model";
}  // namespace texts

// The view that faces a drawing: the camera distance and the orbit.
struct DrawingView {
    float distance = 1;
    camera::OrbitView orbit;
    bool operator==(const DrawingView&) const = default;
};

// One drawing of a sheet as the sheet's metadata gives it: its identifier (its number among the
// layout's drawings), and either the inputs of its geometry (with the story it stands on, when
// it names one, and the sheet's page size) or why it cannot be read.
struct SheetDrawingData {
    std::optional<std::int32_t> story;
    korvel_vuve::metadata::DrawingGeometry geometry;
    double page_width = 0, page_height = 0;
};
struct SheetDrawing {
    std::uint64_t id = 0;
    std::expected<SheetDrawingData, std::string> data;
    std::string name;  // the drawing's own name on its sheet
};

// What the drawing work reads of the document besides its catalog. The defaults read the
// document's sheet and model metadata; tests script them.
struct DrawingReads {
    // The drawings of a sheet entry.
    std::function<korvel_content::ContentResult<std::vector<SheetDrawing>>(
        const korvel_content::lib::Source&, std::uint64_t sheet, const std::function<bool()>&)>
        sheet_drawings;
    // A model entry's bounds.
    std::function<korvel_content::ContentResult<Bounds>(const korvel_content::lib::Source&, std::uint64_t model)>
        model_bounds;
    // The level of a story in a model.
    std::function<korvel_content::ContentResult<double>(const korvel_content::lib::Source&, std::uint64_t model,
                                                        std::int32_t story)>
        story_level;
    // Whether the drawing's geometry can be placed at the level (none when no story is named):
    // nothing, or the reason.
    std::function<std::optional<std::string>(const SheetDrawingData&, std::optional<double> level)> geometry_check;
    // Where the drawing lies in the model at the level, or why it cannot be placed (the text the
    // geometry check gives).
    std::function<std::expected<korvel_vuve::metadata::DrawingModelPlacement, std::string>(
        const SheetDrawingData&, std::optional<double> level)>
        place;
    // The drawing's 3D extent, or why it is not known.
    std::function<std::expected<Bounds, std::string>(const SheetDrawingData&)> extent;
};
DrawingReads default_drawing_reads();

// The ranking of candidate models for a drawing.
enum class ExtentState : std::uint8_t { Known = 0, Unknown = 1, Failed = 2 };
struct RankedModel {
    std::string name;
    std::variant<double, std::string> score;  // the overlap volume, or why its bounds were not read
    std::uint64_t entry = 0;
};
struct ModelRanking {
    ExtentState state = ExtentState::Known;
    std::string text;                 // the reason (Unknown) or the failure (Failed)
    Bounds extent;                    // Known only
    std::optional<std::size_t> chosen;  // position in `candidates`
    std::vector<RankedModel> candidates;
};

// Ranks at most the first 256 candidates by the overlap of their bounds with the drawing's
// extent; `preferred` keeps ties and is chosen when nothing scores.
ModelRanking rank_models(const korvel_content::lib::Source& document, const DrawingReads& reads,
                         std::uint64_t sheet, std::uint64_t drawing, const std::vector<std::uint64_t>& candidates,
                         std::optional<std::uint64_t> preferred, const std::function<bool()>& is_cancelled);
// The drawing's record on its sheet, or why it cannot be shown.
std::expected<SheetDrawingData, std::string> find_destination(const korvel_content::lib::Source& document,
                                                              const DrawingReads& reads, std::uint64_t sheet,
                                                              std::uint64_t drawing,
                                                              const std::function<bool()>& is_cancelled);
// Nothing when the drawing can be placed in the model, else why not.
std::optional<std::string> check_destination(const korvel_content::lib::Source& document, const DrawingReads& reads,
                                             std::uint64_t sheet, std::uint64_t drawing, std::uint64_t model,
                                             const std::function<bool()>& is_cancelled);

// Nothing when the plane is finite with a normal of length at least 1e-12, else why not.
std::optional<std::string> check_section_plane(const RendererPlane& plane);
// The plane relative to `centre` in renderer axes: the normal (x, y, z) becomes (x, z, −y) and
// the offset offset + normal · centre; each must be finite and at most 1e12 in magnitude.
std::expected<RendererPlane, std::string> plane_in_renderer_frame(const Plane& plane, const Point& centre);
// The orbit view that faces a drawing with these view corners and plane normal in a scene with
// these bounds and scale; none when any check fails.
std::optional<DrawingView> orbit_view_for_placement(const std::array<Point, 4>& corners, const Point& normal,
                                                    const Bounds& bounds, float scale);
// The view of drawing `index` of the scene; none for an index past the list or an unavailable
// drawing.
std::optional<DrawingView> view_for_drawing(const scene::Scene& scene, std::uint64_t index);
// The drawing's label, ": ", the failure's text.
std::string overlay_helper(const PlaceableDrawing& drawing, std::string_view failure_text);

}  // namespace korvel_app::model::drawing
