#pragma once
// The floating navigation row's content: for a sheet on view, the sheet toolbar over the plan
// canvas, compact when the window is small, its commands carried out by the application.
#include "korvel_app/application/application.hpp"
#include "ui/sheet/toolbar.hpp"
#include "korvel_ui/tk.hpp"

namespace host {
struct HostUi;
}

namespace host::services {

// What the sheet toolbar reads of the application and the shell in this frame; `ui_width` is the
// window's UI area and `canvas` the plan canvas's rectangle (the viewer's). The picture is the
// caller's, filled with the sheet's size when one can be shown.
::ui::plan_surround::ToolbarContext toolbar_context(HostUi& host, float ui_width, ::ui::tk::Rect canvas,
                                                    ::ui::plan_canvas::SheetPicture& picture);

// Lays out the navigation row's content for the occurrence on view (nothing for a model yet).
void navigation_content(::ui::tk::Ui& row, HostUi& host);

}  // namespace host::services
