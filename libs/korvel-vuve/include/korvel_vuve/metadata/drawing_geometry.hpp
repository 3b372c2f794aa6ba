#pragma once
// The geometry record of a published drawing (a plan, section or elevation) ties its frame on
// the sheet's paper to the 3D model. These checks validate the record and place the drawing in
// the model: its axes, the model positions of its page and frame corners with its plane, and
// the bounds of its volume. All failures are Unsupported.

#include <array>
#include <optional>
#include <string>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve::metadata {

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vec3&) const = default;
};

struct DrawingInsets {
    double left = 0;  // fractions of the frame's width or height
    double bottom = 0;
    double right = 0;
    double top = 0;
    bool operator==(const DrawingInsets&) const = default;
};

struct DrawingGeometry {
    std::optional<double> cut_plane;  // along the depth axis, for plans the source story's
    std::string kind;                 // "Elevation", "Section" or "Story"
    std::array<double, 16> matrix{};  // row order; the last row must be (0, 0, 0, 1)
    // The frame on the paper: minimum x, minimum y, maximum x, maximum y.
    std::array<double, 4> frame{};
    DrawingInsets insets;
    double scale = 0;  // paper units per model unit
    bool operator==(const DrawingGeometry&) const = default;
};

// The columns of the matrix's upper 3 × 3 part: A and B span the inset frame, C is the depth.
struct DrawingAxes {
    Vec3 a, b, c;
    bool operator==(const DrawingAxes&) const = default;
};

struct DrawingModelPlacement {
    // The page corners (0, 0), (width, 0), (width, height), (0, height), then the frame corners
    // (min x, min y), (max x, min y), (max x, max y), (min x, max y), in the model.
    std::array<Vec3, 4> page_corners{};
    std::array<Vec3, 4> frame_corners{};
    // The drawing plane: points p with normal · p + offset = 0.
    Vec3 normal;
    double offset = 0;
    bool operator==(const DrawingModelPlacement&) const = default;
};

struct DrawingWorldBounds {
    Vec3 min, max;
    bool operator==(const DrawingWorldBounds&) const = default;
};

// The elevation of the drawing's story in the model, as the model's story lookup found it.
struct StoryElevation {
    enum class State : std::uint8_t { Found, Missing, Ambiguous };
    State state = State::Missing;
    double elevation = 0;
    static StoryElevation found(double elevation) { return {State::Found, elevation}; }
};

// The axes of a record with a known kind, bounded values, an affine last row, axes of at least
// 1e-9 and perpendicular within 1e-6.
VuveResult<DrawingAxes> drawing_axes(const DrawingGeometry& record);

// Checks the record on a page of `page_width` × `page_height` and places it in the model.
VuveResult<DrawingModelPlacement> check_drawing_geometry(const DrawingGeometry& record, double page_width,
                                                         double page_height, const StoryElevation& story);

// The model-space bounds of the drawing's volume, after the check with a story found at 0.
VuveResult<DrawingWorldBounds> drawing_world_bounds(const DrawingGeometry& record, double page_width,
                                                    double page_height);

}  // namespace korvel_vuve::metadata
