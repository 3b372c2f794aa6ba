// The shell's routing of the canvas's input to the sheet viewer: only while nothing lies over the
// viewer (no dialog, no pop-up, no chooser, no floating panel under the pointer).
#include <algorithm>

#include "host/canvas.hpp"
#include "host/record.hpp"
#include "ui/sheet/plan_canvas_measuring.hpp"
#include "ui/sheet/viewer.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/viewer.hpp"

namespace ui::shell {

namespace {

bool pointer_over(const tk::Context& ctx, const std::vector<tk::Rect>& rects) {
    const auto pointer = ctx.input().pointer();
    return pointer && std::ranges::any_of(rects, [&](const tk::Rect& r) { return r.contains(*pointer); });
}

}  // namespace

SheetPanelContext sheet_panel_context(host::HostUi& host) {
    return SheetPanelContext{host.shell.sheet_panel, host.app->app, {}, {}, &host.shell.popup_focus_requested,
                             &host.shell.schedule_row_focus};
}

void viewer_input(host::HostUi& host, tk::Ui& ui, const tk::Response& response) {
    ShellState& shell = host.shell;
    auto& app = host.app->app;
    tk::Context& ctx = ui.ctx();
    const bool opening = app.reading().opening.has_value() && !app.sheet_on_view() && !app.model_on_view();
    if (shell.dialog_was_open || shell.open_dialog != dialog::none || opening || shell.picker_open || ctx.popup_open()) return;
    if (app.model_on_view()) {
        // Pointer input over a floating control does not reach the model; its keys still do.
        tk::Response viewport = response;
        if (pointer_over(ctx, shell.floating_rects)) {
            viewport.hovered = viewport.contains_pointer = viewport.clicked = viewport.dragged = false;
            viewport.drag_delta = {};
        }
        model::ShellContext context = model_context(host);
        model::resolution::viewport_input(context, ui, viewport);
        return;
    }
    if (pointer_over(ctx, shell.floating_rects)) return;
    if (!app.sheet_on_view()) return;
    if (response.clicked) ctx.request_focus(response.id);
    SheetPanelContext panel = sheet_panel_context(host);
    viewer::ItemHooks items;
    items.keys = [&](tk::Ui& region) { sheet_item_keys(panel, region, response.rect, response); };
    items.click = [&](tk::Ui&, const tk::Response& r, bool used) { sheet_item_click(panel, r, used); };
    // Measuring takes its keys, drags and clicks before the viewer's navigation.
    auto measure = host::canvas::measure_context(host);
    viewer::MeasuringHooks measuring;
    if (measure) measuring = plan_canvas::measuring_hooks(*measure, response);
    viewer::CanvasView view{app, {}, std::move(measuring), std::move(items)};
    if (ctx.focused() == response.id) viewer::keyboard_navigation(view, ui, response.rect, response.id);
    viewer::pointer_input(view, ui, response, response.rect);
}

}  // namespace ui::shell
