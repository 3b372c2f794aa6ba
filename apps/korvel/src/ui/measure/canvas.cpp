/*
 * Turns pointer and key input on the drawing into edits of its measurements. Input positions are
 * mapped through an ImageRect from screen points to source pixels, optionally replaced by a slowed
 * or nudged aim, and then snapped or tested against existing points, labels and outlines. The
 * measurements are only read here; changes go out as edits through the context's `issue` callback.
 * The canvas state carries the aim, the press position, the drag flag and the label rectangles
 * from one frame to the next.
 */
#include "ui/measure/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_app/application/measure.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "ui/measure/edit.hpp"
#include "ui/measure/overlay.hpp"
#include "ui/sheet/plan_canvas.hpp"

namespace ui::measure {

namespace {

namespace am = korvel_app::application::measure;
namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;
using sm::MeasureEdit;

constexpr float grab_radius = 8;     // points
constexpr float outline_radius = 6;  // points
constexpr float follow_distance = 3; // points the pointer moves before a nudged aim follows it again

bool finite(tk::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double clamp_axis(double c, std::uint32_t n) {
    return std::min(std::max(static_cast<double>(n) - 0.5, 0.0), std::max(0.0, c));
}

const sm::DrawingMeasurements& drawing_or_empty(const Application& app) {
    // Static, so that the returned reference stays valid when there is no current drawing.
    static const sm::DrawingMeasurements empty;
    const auto* drawing = am::current_measurements(app);
    return drawing ? *drawing : empty;
}

// Without a callback the edit is dropped silently.
void issue_edit(MeasureContext& context, MeasureEdit edit) {
    if (context.issue) context.issue(cmd::MeasureEdit{std::move(edit)});
}

// A position that isn't finite counts as no pointer, which keeps it out of the mapping and the hit
// tests below.
std::optional<tk::Vec2> pointer_of(const tk::Ui& ui) {
    auto p = ui.ctx().input().pointer();
    if (p && !finite(*p)) return std::nullopt;
    return p;
}

// Whether the dragged point's indices are still valid.
const sm::Measurement* dragged_measurement(const sm::DrawingMeasurements& drawing) {
    if (!drawing.drag || drawing.drag->measurement >= drawing.measurements.size()) return nullptr;
    const auto& m = drawing.measurements[drawing.drag->measurement];
    return drawing.drag->point < m.points.size() ? &m : nullptr;
}

}  // namespace

// Scales linearly and doesn't clamp: with the image drawn from x = 100 to 300 and 400 pixels wide,
// 150 gives 50 / 200 * 400 = 100, while 90 gives -20. The rectangle must have an area, which
// image_rect makes sure of.
std::array<float, 2> ImageRect::to_source(tk::Vec2 p) const {
    return {(p.x - rect.min.x) / rect.width() * static_cast<float>(width), (p.y - rect.min.y) / rect.height() * static_cast<float>(height)};
}

tk::Vec2 ImageRect::to_screen(std::array<double, 2> source) const {
    return {rect.min.x + static_cast<float>(source[0] / width * rect.width()),
            rect.min.y + static_cast<float>(source[1] / height * rect.height())};
}

// A pixel is shown at its centre, hence the half: column 3 lies at 3.5.
tk::Vec2 ImageRect::to_screen(sm::MeasurePoint p) const { return to_screen(std::array<double, 2>{p.column + 0.5, p.row + 0.5}); }

// Gives the drawing's place on screen together with its raster size, or nothing when there is no
// drawing or either has no extent. Callers may therefore divide by the width, height and scale
// without checks of their own.
std::optional<ImageRect> image_rect(const MeasureContext& context, const tk::Ui& ui, tk::Rect canvas) {
    const auto drawing = am::require_drawing(context.app);
    // Written as negated comparisons so that a NaN size is refused as well.
    if (!drawing || !(context.sheet_size.x > 0) || !(context.sheet_size.y > 0)) return std::nullopt;
    const auto placed = plan_canvas::placement(context.app.sheet_view, context.sheet_size, canvas, ui.ctx().pixels_per_point());
    const tk::Rect rect{{placed.min[0], placed.min[1]}, {placed.max[0], placed.max[1]}};
    if (!(rect.min.x < rect.max.x) || !(rect.min.y < rect.max.y) || drawing->raster.width == 0 || drawing->raster.height == 0)
        return std::nullopt;
    return ImageRect{rect, drawing->raster.width, drawing->raster.height};
}

namespace aim {

// In Pointer mode the stored position is ignored, so whatever an earlier nudge or slow move left
// there has no effect.
std::array<float, 2> point(const MeasureAim& aim, std::array<float, 2> pointer_source) {
    if (aim.mode == AimMode::Pointer) return pointer_source;
    return {static_cast<float>(aim.position[0]), static_cast<float>(aim.position[1])};
}

// Moves the aim between three modes. Pointer follows the pointer; holding alt switches to Slow;
// nudge switches to Keys. `engaged` tells whether alt is steering, and `anchor` is the pointer
// position from which the next movement is measured. Input that isn't finite, or a scale that
// isn't positive, falls back to Pointer.
void update(MeasureAim& aim, tk::Vec2 pointer_screen, std::array<float, 2> pointer_source, float scale, bool alt,
            std::array<std::uint32_t, 2> raster) {
    if (!finite(pointer_screen) || !std::isfinite(pointer_source[0]) || !std::isfinite(pointer_source[1]) || !std::isfinite(scale) ||
        !(scale > 0)) {
        aim.mode = AimMode::Pointer;
        return;
    }
    if (aim.mode == AimMode::Pointer) {
        if (!alt) return;
        // The first frame with alt only fixes the aim where the pointer is; movement counts from
        // the next frame on.
        aim.position = {clamp_axis(pointer_source[0], raster[0]), clamp_axis(pointer_source[1], raster[1])};
        aim.anchor = pointer_screen;
        aim.engaged = true;
        aim.mode = AimMode::Slow;
        return;
    }
    if (alt) {
        // After a nudge without alt this is false on alt's first frame, so the pointer's way since
        // the nudge only resets the anchor and doesn't shift the aim.
        if (aim.engaged) {
            // An eighth of the pointer's speed, in source pixels: at scale 2 a move of 16 points
            // shifts the aim by 16 * 0.125 / 2 = 1 pixel, where the plain pointer would cover 8.
            const double k = 0.125 / scale;
            aim.position = {clamp_axis(aim.position[0] + k * (pointer_screen.x - aim.anchor.x), raster[0]),
                            clamp_axis(aim.position[1] + k * (pointer_screen.y - aim.anchor.y), raster[1])};
        }
        aim.anchor = pointer_screen;
        aim.engaged = true;
        return;
    }
    // Alt was let go: the aim returns to the pointer at once, even if keys had moved it meanwhile.
    if (aim.engaged) {
        aim.mode = AimMode::Pointer;
        return;
    }
    // Reached by an aim nudged without alt. It holds its place while the pointer stays within the
    // follow distance, so that a trembling hand doesn't undo the keys.
    const tk::Vec2 d = pointer_screen - aim.anchor;
    if (std::hypot(d.x, d.y) > follow_distance) aim.mode = AimMode::Pointer;
}

// Moves the aim by whole pixels. The first nudge starts from the centre of `start`, later ones
// from the aim itself: from column 10 two steps to the right give 11.5 and then 12.5, held inside
// the raster.
void nudge(MeasureAim& aim, sm::MeasurePoint start, tk::Vec2 screen, std::array<std::int32_t, 2> step,
           std::array<std::uint32_t, 2> raster) {
    if (!finite(screen)) return;
    const std::array<double, 2> from =
        aim.mode == AimMode::Pointer ? std::array<double, 2>{start.column + 0.5, start.row + 0.5} : aim.position;
    aim.position = {clamp_axis(from[0] + step[0], raster[0]), clamp_axis(from[1] + step[1], raster[1])};
    aim.anchor = screen;
    // Must read the mode before the next line overwrites it. reset leaves `engaged` set in Pointer
    // mode too; carried over from there, it would make the next update without alt drop the nudge
    // at once.
    aim.engaged = aim.engaged && aim.mode != AimMode::Pointer;
    aim.mode = AimMode::Keys;
}

// Called after a click has been used. While alt is steering, the aim keeps its position and goes
// on in Slow mode; otherwise it follows the pointer again.
void reset(MeasureAim& aim, tk::Vec2 screen) {
    if (aim.mode != AimMode::Pointer && aim.engaged) {
        aim.mode = AimMode::Slow;
    } else {
        aim.position = {0, 0};
        aim.anchor = screen;
        aim.mode = AimMode::Pointer;
    }
    aim.engaged = true;
}

}  // namespace aim

sm::MeasurePoint snapped_pixel(const sm::snap::SnapResult& result) {
    return std::visit([](const auto& r) { return r.point; }, result);
}

// Gives the place where a new point would land, starting from the aim and not from the bare
// pointer. nudge_aim and sheet_click both ask here, so keys start from the same target that a
// click would take.
std::optional<sm::snap::SnapResult> snapped_aim(const MeasureCanvasState& state, const Application& app, const ImageRect& image,
                                                tk::Vec2 pointer, tk::Modifiers modifiers) {
    if (!am::require_drawing(app)) return std::nullopt;
    const auto at = aim::point(state.aim, image.to_source(pointer));
    // After a nudge the reach is half a source pixel, since the usual reach could pull the aim
    // back over the step just made. Otherwise it is 8 points on screen, which at scale 2 are 4
    // source pixels.
    const float radius = state.aim.mode == AimMode::Keys ? 0.5f : grab_radius / image.scale();
    sm::snap::SnapRequest request{image.width, image.height, at[0], at[1], radius, modifiers.shift, modifiers.ctrl};
    return sm::snap::snap_draft_point(drawing_or_empty(app), request);
}

// Checks the indices of the hit again and returns nothing if they no longer fit. For a midpoint,
// `hit.point` is the number of the side.
std::optional<tk::Vec2> point_on_screen(const Application& app, const ImageRect& image, const sm::edit::DragTarget& hit) {
    const auto* drawing = am::current_measurements(app);
    if (!drawing || hit.measurement >= drawing->measurements.size()) return std::nullopt;
    const auto& m = drawing->measurements[hit.measurement];
    if (hit.kind == sm::edit::HandleKind::Point) {
        if (hit.point >= m.points.size()) return std::nullopt;
        return image.to_screen(m.points[hit.point]);
    }
    if (hit.kind == sm::edit::HandleKind::Midpoint) {
        const auto mid = sm::edit::side_midpoint(m, hit.point);
        if (!mid) return std::nullopt;
        return image.to_screen(*mid);
    }
    return std::nullopt;
}

// Rounds down to the pixel that contains the position: with a width of 100, 99.9 gives column 99,
// while 100 and anything negative give nothing. The comparison with the size comes before the
// casts, so they stay within range.
std::optional<sm::MeasurePoint> pixel_at(std::array<float, 2> source, std::uint32_t width, std::uint32_t height) {
    for (float c : source)
        if (!std::isfinite(c) || c < 0) return std::nullopt;
    const double column = std::min(std::floor(static_cast<double>(source[0])), 4294967295.0);
    const double row = std::min(std::floor(static_cast<double>(source[1])), 4294967295.0);
    if (!(column < width) || !(row < height)) return std::nullopt;
    return sm::MeasurePoint{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
}

std::optional<sm::MeasurePoint> pixel_in_image(std::array<float, 2> position, std::uint32_t width, std::uint32_t height) {
    for (float c : position)
        if (!std::isfinite(c) || c < 0 || !(static_cast<double>(c) < 4294967295.0)) return std::nullopt;
    return pixel_at(position, width, height);
}

// Returns true when the frame belongs to a drag, the frame of the release included. It starts a
// drag and ends it, but doesn't move the point in between.
bool drag_point(MeasureContext& context, tk::Ui& ui, const tk::Response& response, tk::Rect canvas) {
    MeasureCanvasState& state = context.state;
    const tk::InputState& input = ui.ctx().input();
    // The press position of this frame, for the drag that may start from it later.
    for (const auto& event : input.raw_events())
        if (const auto* b = std::get_if<tk::PointerButtonEvent>(&event);
            b && b->pressed && b->button == tk::PointerButton::Primary && response.rect.contains(b->pos))
            state.press_at = b->pos;
    if (state.dragging) {
        if (response.dragged) return true;
        state.dragging = false;
        state.aim.mode = AimMode::Pointer;
        // A drag may have begun here without a BeginDrag edit, so EndDrag is sent only if the
        // drawing really holds one.
        if (const auto* drawing = am::current_measurements(context.app); drawing && drawing->drag) issue_edit(context, MeasureEdit::EndDrag{});
        return true;
    }
    if (!(response.drag_started && response.dragged)) return false;
    const auto image = image_rect(context, ui, canvas);
    const auto pointer = pointer_of(ui);
    if (!image || !pointer) return false;
    // By the time a drag is recognised the pointer may have moved away from the handle, so the
    // press position decides what was grabbed.
    const tk::Vec2 at = state.press_at.value_or(*pointer);
    const auto* drawing = am::current_measurements(context.app);
    if (!drawing) return false;
    const auto hit = sm::edit::hit_test(*drawing, image->to_source(at), grab_radius / image->scale(), !context.app.measurement.active);
    if (!hit) return false;
    const auto screen = point_on_screen(context.app, *image, *hit);
    if (!screen) return false;
    state.dragging = true;
    // Where the handle lies relative to the pointer: a point at x = 100 grabbed at 103 gives -3.
    state.grab_offset = *screen - *pointer;
    state.aim.mode = AimMode::Pointer;
    ui.ctx().request_focus(response.id);
    // Empty when the handle lies outside the raster; the drag flag is set already, but no edit is
    // issued then.
    const auto pixel = pixel_at(image->to_source(*screen), image->width, image->height);
    std::optional<edit::RasterPoint> position;
    if (pixel) position = edit::RasterPoint{static_cast<std::int32_t>(pixel->column), static_cast<std::int32_t>(pixel->row)};
    // A midpoint whose pixel is an end of its side would give a side of no length.
    if (pixel && (hit->kind != sm::edit::HandleKind::Midpoint || edit::accept_drag_point(position, drawing, *hit)))
        issue_edit(context, MeasureEdit::BeginDrag{hit->kind == sm::edit::HandleKind::Midpoint, hit->measurement, hit->point, *pixel});
    return true;
}

// Returns false, leaving the keys alone, when there is neither a drag nor an active tool.
// Otherwise the nudges are collected even if no image can be placed, and the answer is true.
bool nudge_aim(MeasureContext& context, tk::Ui& ui, tk::Rect canvas) {
    const auto* drawing = am::current_measurements(context.app);
    const bool dragging = drawing && drawing->drag;
    if (!dragging && !context.app.measurement.active) return false;
    std::vector<std::array<std::int32_t, 2>> steps;
    precision::take_nudges(ui.ctx().input(), steps);
    const auto image = image_rect(context, ui, canvas);
    if (!image) return true;
    MeasureCanvasState& state = context.state;
    const tk::Modifiers modifiers = ui.ctx().input().modifiers();
    for (const auto& step : steps) {
        // Nudges need a screen position to anchor to; without a last aim there is none.
        if (!state.last_aim) break;
        std::optional<sm::MeasurePoint> start;
        if (dragging) {
            // Looked up anew for each step, so that no pointer from before the loop is relied on.
            drawing = am::current_measurements(context.app);
            if (const auto* m = drawing ? dragged_measurement(*drawing) : nullptr) start = m->points[drawing->drag->point];
        } else if (auto target = snapped_aim(state, context.app, *image, *state.last_aim, modifiers)) {
            start = snapped_pixel(*target);
        }
        if (!start) continue;
        aim::nudge(state.aim, *start, *state.last_aim, step, {image->width, image->height});
    }
    return true;
}

// Tests in the same order as sheet_click: points first, then, with the tool off, labels and
// outlines. A running drag overrides them all, even when the pointer has left the canvas.
void canvas_cursor(const MeasureContext& context, tk::Ui& ui, const tk::Response& response, const ImageRect& image) {
    tk::Context& ctx = ui.ctx();
    if (context.state.dragging) {
        ctx.set_cursor_icon(tk::CursorIcon::Grabbing);
        return;
    }
    const auto pointer = pointer_of(ui);
    if (!response.hovered || !pointer || response.dragged || ctx.popup_open()) return;
    const auto* drawing = am::current_measurements(context.app);
    if (!drawing) return;
    const bool active = context.app.measurement.active;
    const auto at = image.to_source(*pointer);
    if (sm::edit::hit_test(*drawing, at, grab_radius / image.scale(), !active)) {
        ctx.set_cursor_icon(tk::CursorIcon::Grab);
        return;
    }
    if (active) return;
    for (const auto& label : context.state.label_rects)
        if (label.rect.contains(*pointer)) {
            ctx.set_cursor_icon(tk::CursorIcon::PointingHand);
            return;
        }
    if (sm::edit::nearest_measurement(*drawing, at, outline_radius / image.scale())) ctx.set_cursor_icon(tk::CursorIcon::PointingHand);
}

// Returns true when the click was used. With the tool active this holds for a click anywhere on
// the image, even if it finds no target, so it can't also select something.
bool sheet_click(MeasureContext& context, tk::Ui& ui, const tk::Response& response, tk::Rect canvas) {
    if (!response.clicked) return false;
    const auto image = image_rect(context, ui, canvas);
    const auto pointer = pointer_of(ui);
    if (!image || !pointer || !image->rect.contains(*pointer)) return false;
    const Application& app = context.app;
    MeasureCanvasState& state = context.state;
    if (app.measurement.active) {
        // Tested before any point is placed, so the second click of a double click finishes the
        // measurement and adds no further point.
        if (response.double_clicked) {
            issue_edit(context, MeasureEdit::Finish{});
            return true;
        }
        if (const auto target = snapped_aim(state, app, *image, *pointer, ui.ctx().input().modifiers())) {
            const auto* snapped = std::get_if<sm::snap::Snapped>(&*target);
            if (snapped && snapped->closes)
                issue_edit(context, MeasureEdit::Close{});
            else
                issue_edit(context, MeasureEdit::AddPoint{snapped_pixel(*target)});
            aim::reset(state.aim, *pointer);
        }
        return true;
    }
    const auto* drawing = am::current_measurements(app);
    if (!drawing || drawing->measurements.empty()) return false;
    const auto at = image->to_source(*pointer);
    const float scale = image->scale();
    // Points are picked with the tool off only: the selected measurement's and every other's.
    if (const auto hit = sm::edit::hit_test(*drawing, at, grab_radius / scale, true); hit && hit->kind == sm::edit::HandleKind::Point) {
        issue_edit(context, MeasureEdit::SelectPoint{hit->measurement, hit->point});
        return true;
    }
    for (const auto& label : state.label_rects)
        if (label.rect.contains(*pointer) && label.measurement < drawing->measurements.size()) {
            issue_edit(context, MeasureEdit::Select{label.measurement});
            return true;
        }
    if (const auto nearest = sm::edit::nearest_measurement(*drawing, at, outline_radius / scale)) {
        issue_edit(context, MeasureEdit::Select{*nearest});
        return true;
    }
    // A click on empty ground clears the selection; with nothing selected it counts as unused.
    if (drawing->selection) {
        issue_edit(context, MeasureEdit::Select{std::nullopt});
        return true;
    }
    return false;
}

// Mode 2 tests the live pointer, the other modes the stored position. Modes 0 and 2 reach 8 points
// on screen, which at scale 4 are 2 source pixels; the remaining modes reach half a source pixel
// at any zoom.
std::optional<sm::edit::DragTarget> hit_at_pointer(const HitInput& input, const sm::DrawingMeasurements& drawing, const ImageRect& image,
                                                   tk::Vec2 pointer, bool search_all) {
    const std::array<float, 2> mapped = image.to_source(pointer);
    const std::array<float, 2> tested = input.mode == 2 ? mapped : input.stored;
    const float tolerance = input.mode != 0 && input.mode != 2 ? 0.5f : grab_radius / image.scale();
    return sm::edit::hit_test(drawing, tested, tolerance, search_all);
}

}  // namespace ui::measure
