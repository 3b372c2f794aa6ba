#pragma once
// The sheet toolbar shown with the plan canvas: previous and next sheet, fit, pixel 1:1, zoom out,
// the zoom readout, zoom in, measuring, the zone and label toggles and, in compact windows, the
// "More" menu. Every control is one command; the toolbar keeps no state.
#include <functional>
#include <string>

#include "korvel_app/application/command.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/sheet/plan_canvas.hpp"

namespace localization {
class Localization;
}

namespace ui::plan_surround {

// What the toolbar reads each frame.
struct ToolbarContext {
    const plan_canvas::SheetPicture* picture = nullptr;
    tk::Rect canvas;
    bool compact = false;
    korvel_app::sheet::view::SheetView sheet_view;
    bool measure_usable = false;  // `application::measure::require_drawing` succeeds
    bool measuring = false;
    bool show_zones = true, show_labels = true;
    bool has_zones = false, has_labels = false;
    bool can_step_previous = false, can_step_next = false;
    std::function<void(korvel_app::application::Command)> issue;
    // Raised after the measuring button so that the viewer gives the canvas keyboard focus.
    bool* focus_canvas = nullptr;
};

// Compact when the window's UI area is at most 1200 points wide or the canvas narrower than 720.
bool is_compact(float ui_width, float canvas_width);

// The percentage with one decimal, a trailing ".0" dropped, then "% px": 12.5% px, 100% px.
std::string zoom_percent_text(float percent);
// The readout of the effective zoom in the regional number format (the plain text when that
// fails).
std::string zoom_readout(const localization::Localization* localization, float percent);
// 100 × the effective zoom: the fit scale × pixels per point while fitted, else the zoom.
float zoom_percent(const korvel_app::sheet::view::SheetView& view, tk::Vec2 sheet_size, tk::Rect canvas,
                   float pixels_per_point);

void toolbar(ToolbarContext& context, tk::Ui& ui);
void toolbar_sheet_step(ToolbarContext& context, tk::Ui& ui, bool previous, bool as_menu_items);
void toolbar_pixel(ToolbarContext& context, tk::Ui& ui, bool as_menu_item);
void toolbar_zoom(ToolbarContext& context, tk::Ui& ui, bool inwards);
void toolbar_measure(ToolbarContext& context, tk::Ui& ui);
void toolbar_zones(ToolbarContext& context, tk::Ui& ui);

}  // namespace ui::plan_surround
