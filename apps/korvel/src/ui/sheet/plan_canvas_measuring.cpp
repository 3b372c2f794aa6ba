/*
 * Turns canvas input into measuring edits and paints the result, in two halves that meet in the
 * context's state. The input half (keys, point drags, clicks) never alters measurements itself: it
 * passes commands to the context's issue callback. The painting half reads the application's
 * measurements afresh each frame, updates the aim, snaps it to a target and draws everything from
 * that one target. Each half leans on what the other left in the state: the keys act at the last
 * aim the painting pass kept, and the hit test uses the label rectangles it last drew.
 */
#include "ui/sheet/plan_canvas_measuring.hpp"

#include <cmath>

#include "korvel_app/application/measure.hpp"
#include "korvel_ui/store.hpp"
#include "ui/measure/magnifier.hpp"
#include "ui/measure/overlay.hpp"
#include "ui/measure/values.hpp"

namespace ui::plan_canvas {

namespace {

namespace am = korvel_app::application::measure;
namespace cmd = korvel_app::application::commands;
namespace sm = korvel_app::sheet::measure;
using korvel_app::application::Application;
using korvel_app::settings::MeasurementMagnifier;
using measure::AimMode;
using sm::MeasureEdit;

// Both radii are distances on screen; dividing by the image scale turns them into source pixels,
// so the reach feels the same at every zoom. At scale 4 the grab radius covers 8 / 4 = 2 source
// pixels.
constexpr float grab_radius = 8;
constexpr float outline_radius = 6;

bool finite(tk::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void issue_edit(measure::MeasureContext& context, MeasureEdit edit) {
    if (context.issue) context.issue(cmd::MeasureEdit{std::move(edit)});
}

void release(measure::MeasureContext& context) {
    if (context.release_magnifier) context.release_magnifier();
}

// The dragged point while the drag's indices are valid.
std::optional<sm::MeasurePoint> dragged_point(const sm::DrawingMeasurements& drawing) {
    // The drag stores indices rather than a pointer, so the measurement index is checked before
    // the measurement is read, and the point index before the point is.
    if (!drawing.drag || drawing.drag->measurement >= drawing.measurements.size()) return std::nullopt;
    const auto& m = drawing.measurements[drawing.drag->measurement];
    if (drawing.drag->point >= m.points.size()) return std::nullopt;
    return m.points[drawing.drag->point];
}

// A calibration that has both ends and waits for the known length.
bool waits_for_length(const sm::DrawingMeasurements* drawing) {
    // Two points complete the reference line; from then on measure_keys leaves its keys alone,
    // apart from M, and the aim is no longer drawn as part of the draft.
    return drawing && drawing->calibrating && drawing->draft && drawing->draft->points.size() >= 2;
}

}  // namespace

void measuring(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, const tk::Response& response) {
    measure::MeasureCanvasState& state = context.state;
    const Application& app = context.app;
    tk::Context& ctx = ui.ctx();
    // 1. The drag is committed when the button is released, wherever the pointer is.
    if (state.dragging && !response.dragged) {
        // The flag drops even if the application has no drag any more; the edit that ends the drag
        // goes out only when one is still stored.
        state.dragging = false;
        state.aim.mode = AimMode::Pointer;
        if (const auto* drawing = am::current_measurements(app); drawing && drawing->drag) issue_edit(context, MeasureEdit::EndDrag{});
    }
    // 2.
    const MeasurementMagnifier mode = app.settings.measurement_magnifier;
    // This stands before the early returns below, so the magnifier is also released when there is
    // no drawing or no image on view.
    if (mode == MeasurementMagnifier::Off || (!app.measurement.active && !state.dragging)) release(context);
    // 3.
    const auto drawing_record = am::require_drawing(app);
    if (!drawing_record) return;
    const auto image = measure::image_rect(context, ui, canvas);
    if (!image) return;
    // Stands in when nothing is stored yet, so that snapping and drawing can take a reference; the
    // pointer is kept as well because waits_for_length tells the two cases apart.
    static const sm::DrawingMeasurements empty;
    const sm::DrawingMeasurements* stored = am::current_measurements(app);
    const sm::DrawingMeasurements& drawing = stored ? *stored : empty;
    const tk::Modifiers modifiers = ctx.input().modifiers();
    const std::array<std::uint32_t, 2> raster{image->width, image->height};
    const float scale = image->scale();
    const bool at_pointer = mode == MeasurementMagnifier::AtPointer;

    // 4. The aim and its target.
    std::optional<sm::snap::SnapResult> target;
    const auto pointer = ctx.input().pointer();
    const auto current = dragged_point(drawing);
    if (state.dragging && current) {
        if (pointer && finite(*pointer)) {
            // The aim is the pointer shifted by the grab offset, and this shifted position, not
            // the pointer's own, is what last_aim keeps.
            const tk::Vec2 aimed = *pointer + state.grab_offset;
            state.last_aim = aimed;
            const auto source = image->to_source(aimed);
            measure::aim::update(state.aim, aimed, source, scale, modifiers.alt, raster);
            const auto at = measure::aim::point(state.aim, source);
            // When the keys steer the aim, half a source pixel keeps snapping from pulling it off
            // the pixel they chose. Otherwise the usual grab radius applies, converted to source
            // pixels.
            const float radius = state.aim.mode == AimMode::Keys ? 0.5f : grab_radius / scale;
            target = sm::snap::snap_dragged_point(drawing, {image->width, image->height, at[0], at[1], radius, modifiers.shift, modifiers.ctrl});
            // A drag edit is issued only when the snapped pixel differs from the stored point, so
            // a pointer held still issues nothing frame after frame.
            if (target && measure::snapped_pixel(*target) != *current)
                issue_edit(context, MeasureEdit::DragTo{measure::snapped_pixel(*target)});
        }
    } else if (app.measurement.active && response.hovered && !response.dragged && !ctx.popup_open() && pointer && finite(*pointer)) {
        // Hovering without a drag: the raw pointer becomes the last aim, which Space and Enter use
        // later in measure_keys. An open popup or a drag on the canvas leads to the branch that
        // forgets it.
        state.last_aim = *pointer;
        measure::aim::update(state.aim, *pointer, image->to_source(*pointer), scale, modifiers.alt, raster);
        target = measure::snapped_aim(state, app, *image, *pointer, modifiers);
        if (target) ctx.set_cursor_icon(at_pointer && mode != MeasurementMagnifier::Off ? tk::CursorIcon::None : tk::CursorIcon::Crosshair);
    } else {
        // Without a last aim, measure_keys ignores Space and Enter, so no point can be placed at a
        // spot the pointer has left.
        state.last_aim.reset();
        state.aim.mode = AimMode::Pointer;
    }
    measure::canvas_cursor(context, ui, response, *image);
    // Set after canvas_cursor, so that a cursor chosen there does not show through the magnifier
    // that is drawn at the pointer.
    if (state.dragging && at_pointer) ctx.set_cursor_icon(tk::CursorIcon::None);

    // 5. The measurements.
    if (!context.painted) {
        // Labels that are not painted must not be hit: over_measurement would otherwise still
        // claim the rectangles of an earlier frame.
        state.label_rects.clear();
        return;
    }
    const tk::Painter painter = ui.painter().with_clip(canvas.intersect(ui.painter().clip()));
    measure::overlay::OverlayContext overlay{painter,
                                             true,
                                             image->rect,
                                             static_cast<float>(image->width),
                                             static_cast<float>(image->height),
                                             drawing_record->raster,
                                             am::scale_on_view(app),
                                             measure::resolve(ContextLocalization(ctx), measure::unit_choice(app.settings.measurement_unit)),
                                             at_pointer ? measure::overlay::limits::cue_offset : 0.0f};
    std::optional<measure::overlay::AimCue> cue;
    if (target) cue = measure::overlay::aim_cue(*target);
    // The cue is withheld only from the drawing of the measurements; it stays set, because the
    // drag cues, the aim marker and the magnifier below still need it.
    const bool hide_aim = state.dragging || waits_for_length(stored);
    state.label_rects = measure::overlay::draw(overlay, ui, drawing, hide_aim ? std::nullopt : cue);

    // 6. The cues at the aim.
    if (!cue) return;
    if (state.dragging) {
        measure::overlay::drag_cues(overlay, ui, *cue, sm::edit::drag_anchor(drawing));
    } else {
        std::optional<sm::MeasurePoint> last;
        // The draft's latest point goes along with the marker; it stays empty until the first
        // point is placed.
        if (drawing.draft && !drawing.draft->points.empty()) last = drawing.draft->points.back();
        measure::overlay::aim_marker(overlay, ui, *cue, last);
        const tk::Vec2 at = overlay.to_screen(cue->pixel);
        if (state.aim.mode == AimMode::Keys) measure::overlay::key_cue(overlay, ui, at, false);
        else if (state.aim.mode == AimMode::Slow && state.aim.engaged) measure::overlay::key_cue(overlay, ui, at, true);
    }

    // 7. The magnifier.
    if (mode == MeasurementMagnifier::Off || !context.magnifier) return;
    // In pointer mode the magnifier follows the unsnapped aim and so moves smoothly; in the other
    // modes it sits at the snapped pixel, which may be away from the pointer.
    const tk::Vec2 shown_at = state.aim.mode == AimMode::Pointer && state.last_aim ? *state.last_aim : overlay.to_screen(cue->pixel);
    const std::uint32_t radius = at_pointer ? measure::magnifier::limits::at_radius : measure::magnifier::limits::beside_radius;
    // The callback may deliver nothing. At the pointer the magnifier is then still drawn, from an
    // image without a texture centred on the cue; beside the pointer it is skipped.
    const auto delivered = context.magnifier(cue->pixel, radius);
    if (at_pointer) {
        measure::magnifier::at_pointer(ui, canvas, shown_at, delivered.value_or(measure::MagnifierImage{std::nullopt, cue->pixel}), drawing, *cue);
    } else if (delivered && delivered->texture) {
        // The delivered image may be centred on another pixel than the one asked for, so the
        // difference is passed on. The values are widened to signed 64 bits first: column 10
        // against centre 12 gives -2 instead of wrapping round.
        const std::array<std::int64_t, 2> offset{static_cast<std::int64_t>(cue->pixel.column) - delivered->centre.column,
                                                 static_cast<std::int64_t>(cue->pixel.row) - delivered->centre.row};
        measure::magnifier::beside_pointer(ui, canvas, shown_at, delivered->texture, offset);
    }
}

bool measure_keys(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, bool activated) {
    tk::Context& ctx = ui.ctx();
    if (ctx.text_input_focused()) return false;
    tk::InputState& input = ctx.input();
    const Application& app = context.app;
    if (!am::require_drawing(app)) return false;
    // M is tried before the active and calibration checks, since it must be able to switch
    // measuring on as well as off. It ends the step, so no other key is handled in the same call.
    if (input.consume_key({}, tk::Key::M)) {
        issue_edit(context, MeasureEdit::SetActive{!app.measurement.active});
        return true;
    }
    const sm::DrawingMeasurements* drawing = am::current_measurements(app);
    // The keys are left unconsumed here, so they stay available to whatever handles them next.
    if (waits_for_length(drawing)) return false;
    bool handled = false;
    const bool active = app.measurement.active;
    measure::MeasureCanvasState& state = context.state;
    if (active && state.last_aim) {
        if (const auto image = measure::image_rect(context, ui, canvas)) {
            // Alt, Ctrl and Shift steer the aim: Space and Enter count with them held.
            const auto presses = input.take_keys([](const tk::KeyEvent& e) {
                return e.pressed && (e.key == tk::Key::Space || e.key == tk::Key::Enter) && !e.modifiers.mac_cmd;
            });
            // Every press counts, and the activation adds one: two queued presses plus an
            // activation make three rounds. The target is computed anew in each round because the
            // edit before it may have changed the draft. A press without a target still counts as
            // handled.
            for (std::size_t n = presses.size() + (activated ? 1 : 0); n > 0; --n) {
                handled = true;
                const auto target = measure::snapped_aim(state, app, *image, *state.last_aim, input.modifiers());
                if (target) {
                    // Snapping onto the point that closes the shape ends it; any other target,
                    // snapped or not, adds its pixel as a point.
                    const auto* snapped = std::get_if<sm::snap::Snapped>(&*target);
                    if (snapped && snapped->closes)
                        issue_edit(context, MeasureEdit::Close{});
                    else
                        issue_edit(context, MeasureEdit::AddPoint{measure::snapped_pixel(*target)});
                }
                // Each press ends a steered or slowed aim and starts again from the last aim
                // position.
                measure::aim::reset(state.aim, *state.last_aim);
            }
        }
    }
    // Looked up again, because the edits issued above may have changed or replaced what the
    // earlier pointer referred to.
    drawing = am::current_measurements(app);
    // A draft comes before a selection: while one exists, Backspace takes back its last point and
    // does not delete the selected measurement.
    if (drawing && drawing->draft && input.consume_key({}, tk::Key::Backspace)) {
        issue_edit(context, MeasureEdit::UndoPoint{});
        handled = true;
    } else if (drawing && drawing->selection && (input.key_pressed(tk::Key::Delete) || input.key_pressed(tk::Key::Backspace))) {
        if (!input.consume_key({}, tk::Key::Delete)) input.consume_key({}, tk::Key::Backspace);
        handled = true;
        const auto& selection = *drawing->selection;
        // A selection whose index no longer fits uses up the key without an edit. The same holds
        // for a point of a measurement with only two points, which cannot lose one and remain a
        // line.
        if (selection.measurement < drawing->measurements.size()) {
            const auto& m = drawing->measurements[selection.measurement];
            if (!selection.point)
                issue_edit(context, MeasureEdit::Delete{selection.measurement});
            else if (m.points.size() > 2)
                issue_edit(context, MeasureEdit::RemovePoint{selection.measurement, *selection.point});
        }
    }
    if (active && input.consume_key({}, tk::Key::L)) {
        auto settings = app.settings;
        // Steps through the three magnifier settings and wraps: 0 to 1, 1 to 2, and 2 to (2 + 1) %
        // 3 = 0. The change is made on a copy of all settings, which is then applied as a whole.
        const auto next = (static_cast<std::uint8_t>(settings.measurement_magnifier) + 1) % 3;
        settings.measurement_magnifier = static_cast<MeasurementMagnifier>(next);
        if (context.issue) context.issue(cmd::ApplySettings{std::move(settings)});
        handled = true;
    }
    return handled;
}

bool escape_measuring(const Application& app, const std::function<void(korvel_app::application::Command)>& issue) {
    const auto edit = am::cancel_edit(app);
    if (!edit) return false;
    if (issue) issue(cmd::MeasureEdit{*edit});
    return true;
}

bool over_measurement(const measure::MeasureCanvasState& state, const Application& app, const measure::ImageRect& image, tk::Vec2 point) {
    // A running drag owns every position, even one that is not finite, so this comes before the
    // check of the point.
    if (state.dragging) return true;
    if (!finite(point)) return false;
    const auto* drawing = am::current_measurements(app);
    if (!drawing) return false;
    const auto at = image.to_source(point);
    const float scale = image.scale();
    // Handles and outlines are tested in source pixels, labels in screen coordinates as they were
    // last painted. The last argument is true while measuring is switched off.
    if (sm::edit::hit_test(*drawing, at, grab_radius / scale, !app.measurement.active)) return true;
    for (const auto& label : state.label_rects)
        if (label.rect.contains(point)) return true;
    return sm::edit::nearest_measurement(*drawing, at, outline_radius / scale).has_value();
}

namespace {

// Runs one measuring step; an edit it issued or a change of the aim asks for another frame, since
// the canvas was painted before the step.
template <class Step>
auto watched(measure::MeasureContext& context, tk::Ui& ui, Step step) {
    const auto original = context.issue;
    const measure::MeasureAim aim_before = context.state.aim;
    bool changed = false;
    // The wrapper refers to locals of this call, so the original callback has to be put back
    // before returning. While it is in place context.issue is set even if the original was empty;
    // such commands go nowhere but still ask for a frame.
    context.issue = [&](korvel_app::application::Command c) {
        changed = true;
        if (original) original(std::move(c));
    };
    const auto result = step();
    context.issue = original;
    if (changed || context.state.aim != aim_before) ui.ctx().request_repaint();
    return result;
}

}  // namespace

viewer::MeasuringHooks measuring_hooks(measure::MeasureContext& context, const tk::Response& response) {
    viewer::MeasuringHooks hooks;
    // Claims start empty whenever the hooks are built, so build them once a frame, before any of
    // them runs.
    context.state.claims = {};
    hooks.keys_first = [&context, &response](tk::Ui& ui) {
        return context.state.claims.keys = watched(context, ui, [&] { return measure::nudge_aim(context, ui, response.rect); });
    };
    hooks.keys_after = [&context, &response](tk::Ui& ui) {
        watched(context, ui, [&] { return measure_keys(context, ui, response.rect, response.keyboard_activated); });
    };
    hooks.pointer_edits = [&context](tk::Ui& ui, const tk::Response& r, tk::Rect canvas) {
        return context.state.claims.pointer = watched(context, ui, [&] { return measure::drag_point(context, ui, r, canvas); });
    };
    hooks.click = [&context](tk::Ui& ui, const tk::Response& r, tk::Rect canvas) {
        return context.state.claims.click = watched(context, ui, [&] { return measure::sheet_click(context, ui, r, canvas); });
    };
    hooks.active = [&context] { return context.app.measurement.active; };
    return hooks;
}

measure::MeasuringClaims measuring_input(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, const tk::Response& response) {
    viewer::MeasuringHooks hooks = measuring_hooks(context, response);
    const auto focused = ui.ctx().focused();
    if ((!focused || *focused == response.id) && !ui.ctx().modals().top()) {
        // Both key steps run even when the nudge already claimed the keys; what it consumed is
        // gone from the input by then.
        hooks.keys_first(ui);
        hooks.keys_after(ui);
    }
    // A click is considered only when the drag step did not claim the pointer, so one gesture does
    // not do both.
    if (!hooks.pointer_edits(ui, response, canvas)) hooks.click(ui, response, canvas);
    return context.state.claims;
}

}  // namespace ui::plan_canvas
