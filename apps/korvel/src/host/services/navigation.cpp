/*
 * Gathers what the sheet toolbar needs from the application and the shell, then draws it into the
 * navigation row. The context points into the host and the caller's picture, so it must not
 * outlive either; navigation_content keeps the picture on its stack and draws before it returns.
 */
#include "host/services/navigation.hpp"

#include "host/record.hpp"
#include "korvel_app/application/measure.hpp"

namespace host::services {

namespace tk = ::ui::tk;
namespace application = korvel_app::application;

::ui::plan_surround::ToolbarContext toolbar_context(HostUi& host, float ui_width, tk::Rect canvas,
                                                    ::ui::plan_canvas::SheetPicture& picture) {
    // Needs `host.app` to be set; navigation_content tests that before calling.
    application::Application& app = host.app->app;
    ::ui::plan_surround::ToolbarContext context;
    const auto& image = app.reading().sheet_image;
    // An image with a zero side is treated like no image: `picture` and `context.picture` are left
    // as they were.
    if (app.sheet_on_view() && image && image->width > 0 && image->height > 0) {
        picture.size = {static_cast<float>(image->width), static_cast<float>(image->height)};
        context.picture = &picture;
    }
    context.canvas = canvas;
    context.compact = ::ui::plan_surround::is_compact(ui_width, canvas.width());
    context.sheet_view = app.sheet_view;
    context.measure_usable = application::measure::require_drawing(app).has_value();
    context.measuring = app.measurement.active;
    context.show_zones = app.settings.show_sheet_zones;
    context.show_labels = app.settings.show_sheet_labels;
    context.has_zones = application::sheet_view::has_zones(app);
    context.has_labels = application::sheet_view::has_label_targets(app);
    // The direction argument is 1 for the previous sheet and 0 for the next.
    context.can_step_previous = application::sheet_view::can_step(app, 1);
    context.can_step_next = application::sheet_view::can_step(app, 0);
    context.issue = [&app](application::Command command) { app.execute(std::move(command)); };
    // The address of the shell's own flag, so a write through it reaches the shell without a copy
    // back.
    context.focus_canvas = &host.shell.focus_viewer_requested;
    return context;
}

void navigation_content(tk::Ui& row, HostUi& host) {
    if (!host.app || !host.app->app.sheet_on_view()) return;
    ::ui::plan_canvas::SheetPicture picture;
    auto context = toolbar_context(host, row.ctx().screen_rect().width(), host.shell.viewer_rect, picture);
    ::ui::plan_surround::toolbar(context, row);
}

}  // namespace host::services
