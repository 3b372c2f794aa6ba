#pragma once
// The plan canvas as the host lends it the open document: the sheet on view, its tiles through
// the session's tile renderer, and the backdrop's grain and embossed surround.
#include <optional>

#include "host/record.hpp"
#include "render/sheets/grain.hpp"
#include "render/sheets/magnifier.hpp"
#include "ui/measure/canvas.hpp"
#include "ui/sheet/plan_canvas.hpp"
#include "ui/sheet/plan_surround.hpp"
#include "korvel_ui/tk.hpp"

namespace host::canvas {

struct Parts {
    std::optional<render::sheets::DrawingGrain> grain;
    ::ui::plan_surround::EmbossTexture emboss;
    ::ui::plan_surround::SharedMaterials materials;
    // The paper the sheet is drawn on until its tiles are ready.
    std::optional<::ui::tk::TextureId> paper;
    // The measuring state of the canvas (aim, drag, last labels) and its magnifier.
    ::ui::measure::MeasureCanvasState measure;
    render::sheets::magnifier::MagnifierState magnifier;
};

// The parts made once: the grain and the surround from the program's own pictures (left out
// when they cannot be decoded; the sheet still shows).
Parts make_parts();

// The shell's plan-canvas body: the sheet on view with its tiles, or the canvas's own text when
// no sheet can be shown.
void plan_canvas_body(::ui::tk::Ui& ui, HostUi& host);

// Measuring over the sheet on view as the viewer's input lends it the canvas's state (none while
// the canvas has not been shown); commands are carried out at once.
std::optional<::ui::measure::MeasureContext> measure_context(HostUi& host);

}  // namespace host::canvas
