#pragma once
// Measuring on the plan canvas: once a frame after the sheet overlay, the pipeline commits and
// follows point drags, computes the aim and its target, sets the cursor and paints the
// measurements, the aim cues and the magnifier. Beside it, what the viewer calls: the measuring
// keys, the measuring Escape, and the hit test that keeps the sheet overlay from taking a press
// on a measurement. Measuring's input comes before the viewer's own navigation input.
#include <functional>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/command.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/canvas.hpp"
#include "ui/sheet/viewer.hpp"

namespace ui::plan_canvas {

// The per-frame pipeline, while the sheet on view has prepared content.
void measuring(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, const tk::Response& response);

// M, Space, Enter, Backspace, Delete and L; a handled key is consumed. True when one was handled.
// Nothing is handled while a text field has the keyboard. The focused canvas takes one Space or
// Enter as its keyboard activation: `activated` counts it as that key.
bool measure_keys(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, bool activated = false);

// Issues the edit Escape means while measuring; whether one was issued.
bool escape_measuring(const korvel_app::application::Application& app,
                      const std::function<void(korvel_app::application::Command)>& issue);

// Whether a screen point lies on a measurement (a running drag, a handle, a label or an outline).
bool over_measurement(const measure::MeasureCanvasState& state, const korvel_app::application::Application& app,
                      const measure::ImageRect& image, tk::Vec2 point);

// Measuring's share of the frame's input as the viewer's navigation input takes it first: the
// arrow-key nudges, the measuring keys, the point drags and the clicks. The hooks borrow
// `context` and the canvas response for the frame; each records its claim in the state's
// `claims`, and an edit or a moved aim asks for the frame that shows it.
viewer::MeasuringHooks measuring_hooks(measure::MeasureContext& context, const tk::Response& response);

// The same four steps in the viewer's order, for a canvas whose keyboard is its own while it or
// nothing has the focus and no modal is open.
measure::MeasuringClaims measuring_input(measure::MeasureContext& context, tk::Ui& ui, tk::Rect canvas, const tk::Response& response);

}  // namespace ui::plan_canvas
