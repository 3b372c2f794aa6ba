#pragma once
// Measuring with the pointer and the keyboard on the plan canvas: where the user aims (following
// the pointer, slowed to 1/8 with Alt, nudged by whole source pixels with the arrow keys), which
// pixel a click or Space/Enter would place, the press that starts a point drag, clicks that place,
// finish, close and select, and the cursor over the canvas. Positions on the drawing are source
// pixels of its finest raster (pixel centres at whole numbers plus 0.5); screen positions are
// points. Every change leaves as a measure action (application command 37).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/command.hpp"
#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/measure/edit.hpp"
#include "korvel_app/sheet/measure/snap.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::measure {

namespace sm = korvel_app::sheet::measure;

enum class AimMode : std::uint8_t { Pointer = 0, Slow = 1, Keys = 2 };

// The aim while it does not follow the pointer, kept between frames.
struct MeasureAim {
    std::array<double, 2> position{0, 0};  // source pixels
    tk::Vec2 anchor;                       // the pointer at the last slow step or nudge
    bool engaged = false;                  // the slow aim has taken hold of the pointer
    AimMode mode = AimMode::Pointer;
    bool operator==(const MeasureAim&) const = default;
};

// A measurement label painted last frame: its screen rectangle and the measurement's index.
struct LabelRect {
    tk::Rect rect;
    std::uint64_t measurement = 0;
    bool operator==(const LabelRect&) const = default;
};

// What measuring took of this frame's input before the viewer's navigation: the arrow keys (and
// the other measuring keys), the pointer drag, and the click.
struct MeasuringClaims {
    bool keys = false;
    bool pointer = false;
    bool click = false;
};

// The measuring state of the plan canvas, one per viewer.
struct MeasureCanvasState {
    bool dragging = false;  // a point drag started on the canvas is running
    tk::Vec2 grab_offset;   // from the pointer to the grabbed point at drag start
    std::optional<tk::Vec2> last_aim;
    MeasureAim aim;
    std::vector<LabelRect> label_rects;
    // Where the primary button went down on the canvas (a drag is recognised only after the
    // pointer moved away from it).
    std::optional<tk::Vec2> press_at;
    MeasuringClaims claims;
};

// The magnified patch the tile renderer delivered: its texture and the source pixel at its centre.
struct MagnifierImage {
    std::optional<tk::TextureId> texture;
    sm::MeasurePoint centre;
};

// What the viewer lends measuring for one frame.
struct MeasureContext {
    const korvel_app::application::Application& app;
    // Carries out a command at once.
    std::function<void(korvel_app::application::Command)> issue;
    MeasureCanvasState& state;
    // The sheet picture's size in source pixels; zero without a picture.
    tk::Vec2 sheet_size;
    // Asks the tile renderer's magnifier for the patch of radius r around a pixel (none while it
    // has nothing to show), and releases it; either may be empty.
    std::function<std::optional<MagnifierImage>(sm::MeasurePoint, std::uint32_t)> magnifier;
    std::function<void()> release_magnifier;
    // Whether the overlay and the cues are painted. A frame that nobody sees and whose canvas no
    // pointer reaches (the headless session's) leaves them out: their label boxes are read only by
    // the pointer.
    bool painted = true;
};

// The drawing's rectangle on screen with its raster size.
struct ImageRect {
    tk::Rect rect;
    std::uint32_t width = 0, height = 0;
    // Points per source pixel along x.
    float scale() const { return rect.width() / static_cast<float>(width); }
    // A screen position in source pixels.
    std::array<float, 2> to_source(tk::Vec2 p) const;
    // A pixel's centre on screen.
    tk::Vec2 to_screen(sm::MeasurePoint p) const;
    tk::Vec2 to_screen(std::array<double, 2> source) const;
};

// The image rectangle of a measurable drawing on `canvas`, or none (no drawing to measure, no
// picture, or an empty rectangle).
std::optional<ImageRect> image_rect(const MeasureContext& context, const tk::Ui& ui, tk::Rect canvas);

namespace aim {
// The pointer position in mode Pointer, otherwise the kept position.
std::array<float, 2> point(const MeasureAim& aim, std::array<float, 2> pointer_source);
void update(MeasureAim& aim, tk::Vec2 pointer_screen, std::array<float, 2> pointer_source, float scale, bool alt,
            std::array<std::uint32_t, 2> raster);
void nudge(MeasureAim& aim, sm::MeasurePoint start, tk::Vec2 screen, std::array<std::int32_t, 2> step,
           std::array<std::uint32_t, 2> raster);
void reset(MeasureAim& aim, tk::Vec2 screen);
}  // namespace aim

// The pixel of a snap result.
sm::MeasurePoint snapped_pixel(const sm::snap::SnapResult& result);

// The draft's snap target at a screen position with the modifiers (Shift: 45° steps, Ctrl: no
// snapping); none without a measurable drawing.
std::optional<sm::snap::SnapResult> snapped_aim(const MeasureCanvasState& state, const korvel_app::application::Application& app,
                                                const ImageRect& image, tk::Vec2 pointer, tk::Modifiers modifiers);

// The screen position of a point or side midpoint, none when the measurement or point is gone.
std::optional<tk::Vec2> point_on_screen(const korvel_app::application::Application& app, const ImageRect& image,
                                        const sm::edit::DragTarget& hit);

// The source pixel under a position: finite, not negative, rounded down and inside the raster.
std::optional<sm::MeasurePoint> pixel_at(std::array<float, 2> source, std::uint32_t width, std::uint32_t height);
// The same with the limit of 4,294,967,295 checked before rounding.
std::optional<sm::MeasurePoint> pixel_in_image(std::array<float, 2> position, std::uint32_t width, std::uint32_t height);

// The press that starts or ends a point drag; true while the pointer belongs to the drag.
bool drag_point(MeasureContext& context, tk::Ui& ui, const tk::Response& response, tk::Rect canvas);
// The arrow keys as nudges of the aim (or of the dragged point); true while measuring owns them.
bool nudge_aim(MeasureContext& context, tk::Ui& ui, tk::Rect canvas);
// Sets the frame's cursor over the canvas where measuring has one.
void canvas_cursor(const MeasureContext& context, tk::Ui& ui, const tk::Response& response, const ImageRect& image);
// A click on the drawing: place, finish or close while measuring, select while not; true when a
// command was issued.
bool sheet_click(MeasureContext& context, tk::Ui& ui, const tk::Response& response, tk::Rect canvas);

// The measuring hit at the pointer of the sheet view: the pointer in mode 2, the stored point
// otherwise; 8 points of tolerance in modes 0 and 2, 0.5 source pixels in the others.
struct HitInput {
    std::uint8_t mode = 0;
    std::array<float, 2> stored{0, 0};  // source pixels
};
std::optional<sm::edit::DragTarget> hit_at_pointer(const HitInput& input, const sm::DrawingMeasurements& drawing,
                                                   const ImageRect& image, tk::Vec2 pointer, bool search_all);

}  // namespace ui::measure
