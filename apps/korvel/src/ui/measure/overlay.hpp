#pragma once
// The measuring state of the open drawing drawn over the plan canvas: finished measurements, the
// one being drawn with its rubber band to the aim, the selected one with its handles, the outline
// a dragged measurement had before the drag, area shading, labels placed so that they do not
// overlap, and the cues at the aim. It only paints; its one result is the list of label boxes.
// Also the arrow-key nudges of the aim, taken out of a frame's input.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/canvas.hpp"
#include "ui/measure/precision.hpp"

namespace ui::measure {

namespace overlay {

namespace colours {
inline constexpr tk::Colour accent = tk::Colour::rgb(0xC2, 0x41, 0x0C);
inline constexpr tk::Colour white = tk::Colour::rgb(0xFF, 0xFF, 0xFF);
inline constexpr tk::Colour label_text = tk::Colour::rgb(0x1F, 0x29, 0x33);
}  // namespace colours
// An sRGB colour painted at `alpha` (0 to 255) opacity, premultiplied.
tk::Colour with_alpha(tk::Colour colour, std::uint8_t alpha);

namespace limits {
inline constexpr float label_cull = 120;        // points outside the clip where labels are dropped
inline constexpr float side_label = 28;         // shortest side with a length label
inline constexpr float midpoint_handle = 16;    // shortest side of the selected one with a midpoint handle
inline constexpr float cue_offset = 44;         // cues move this far with the magnifier at the pointer
inline constexpr std::size_t shaded_points = 256;
inline constexpr std::size_t centroid_points = 65535;
}  // namespace limits

struct OverlayContext {
    tk::Painter painter;
    bool visible = true;
    tk::Rect image;                 // the drawing on screen
    float width = 0, height = 0;    // its raster, source pixels
    sm::MeasureRaster raster;
    sm::ScaleChoice scale;
    UnitChoice unit = UnitChoice::Auto;  // Regional already resolved
    float cue_offset = 0;
    tk::Vec2 to_screen(sm::MeasurePoint p) const;
};

enum class ShapeRole : std::uint8_t { Finished = 0, InProgress = 1, Selected = 2 };
enum class AimKind : std::uint8_t { Free = 0, Snapped = 1, Closing = 2 };
enum class LabelKind : std::uint8_t { Side = 0, Angle = 1, Total = 2, Area = 3 };
// The placement key of a kind: total 0, area 1, side 2, angle 3.
std::uint8_t kind_key(LabelKind kind);

struct OverlayShape {
    std::optional<std::uint64_t> selected_point;
    std::optional<std::uint64_t> measurement;
    std::vector<sm::MeasurePoint> points;
    std::uint64_t order = 0;
    bool closed = false;
    bool rubber_band = false;
    bool paper_scale = false;
    ShapeRole role = ShapeRole::Finished;
};

struct AimCue {
    std::optional<double> constraint;  // degrees, while Shift keeps 45° steps
    sm::MeasurePoint pixel;
    AimKind kind = AimKind::Free;
};
// The cue a snap result gives.
AimCue aim_cue(const sm::snap::SnapResult& result);

struct Anchor {
    tk::Vec2 point;
    tk::Vec2 direction;  // a unit vector, or zero
};

struct LabelRequest {
    std::optional<std::uint64_t> measurement;
    std::uint64_t order = 0;
    std::uint8_t key = 0;
    Anchor primary;
    std::optional<Anchor> secondary;
    std::string text;
    LabelKind kind = LabelKind::Side;
};

// Paints the measurements and returns the labels painted for finished measurements.
std::vector<LabelRect> draw(const OverlayContext& context, tk::Ui& ui, const sm::DrawingMeasurements& drawing,
                            const std::optional<AimCue>& aim);
void draw_shape(const OverlayContext& context, tk::Ui& ui, const OverlayShape& shape, std::vector<LabelRequest>& labels);
// Keeps a label for placement unless its anchor lies more than 120 points outside the clip. Its
// text is laid out when it is placed: angle labels past the frame's placement tests never are.
void push_label(const OverlayContext& context, tk::Ui& ui, std::vector<LabelRequest>& labels, std::string text, LabelRequest request);
void paint_label(const tk::Painter& painter, tk::Rect box, const tk::Galley& galley, LabelKind style);
// The shading triangles (vertices three by three) of a simple outline of 3 to 256 points; none
// for an outline that crosses itself or has no area.
std::optional<std::vector<tk::Vec2>> fill_polygon(const std::vector<tk::Vec2>& points);
std::optional<tk::Vec2> polygon_centroid(const std::vector<tk::Vec2>& points);

void aim_marker(const OverlayContext& context, tk::Ui& ui, const AimCue& aim, std::optional<sm::MeasurePoint> last);
void drag_cues(const OverlayContext& context, tk::Ui& ui, const AimCue& aim, std::optional<sm::MeasurePoint> last);
void shift_cue(const OverlayContext& context, tk::Ui& ui, tk::Vec2 last, tk::Vec2 aim, double angle);
void key_cue(const OverlayContext& context, tk::Ui& ui, tk::Vec2 aim, bool fine);

}  // namespace overlay

namespace precision {
// Removes every arrow-key press of the frame and appends one step each (in source pixels: down
// (0, 1), left (−1, 0), right (1, 0), up (0, −1)), ten times longer with Shift.
void take_nudges(tk::InputState& input, std::vector<std::array<std::int32_t, 2>>& steps);
}  // namespace precision

}  // namespace ui::measure
