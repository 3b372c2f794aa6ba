/*
 * Decides whether the view has settled in two steps: ready_inputs reduces the host's record to
 * plain flags, and viewer_ready judges those flags alone.
 */
#include "host/state/viewer_ready.hpp"

#include "host/record.hpp"
#include "korvel_app/application/work.hpp"
#include "render/sheets/tiles.hpp"

namespace host::state {

bool viewer_ready(const ReadyInputs& in) {
    // Returns at once, so a ready model with a pick still running is not ready, even if the home
    // page is also shown.
    if (in.ready_override || (in.model_on_view && in.model_ready) || (in.sheet_on_view && in.visible_resident))
        return !in.element_work;
    if (in.home_shown) return in.home_loads_idle && in.home_complete;
    return false;
}

ReadyInputs ready_inputs(const HostUi& host) {
    ReadyInputs in;
    // Without an application every flag stays false, which viewer_ready judges as not ready.
    if (!host.app) return in;
    const HostApp& record = *host.app;
    const auto& app = record.app;
    in.ready_override = app.ready_override();
    in.model_on_view = app.model_on_view();
    // apply_model_report stores the clock, so an empty one means that no report step has run.
    in.model_ready = !record.model_view.clock || services::report_state(record.model_view, app).state == 1;
    in.sheet_on_view = app.sheet_on_view();
    // Without a tile renderer this is false, so a sheet on view cannot count as settled unless the
    // override is set.
    in.visible_resident = host.tile_renderer && render::sheets::tiles::visible_ready(host.tile_renderer->state());
    const bool info_running = app.work_slots && app.work_slots->element_info.has_value();
    const bool pick_running = app.work_slots && app.work_slots->pick.has_value();
    in.element_work = info_running || pick_running || app.inspection.pick.has_value();
    in.home_shown = app.home_shown;
    // Without a home record both flags stay false, and a shown home page is not ready.
    if (host.home) {
        const auto& home = *host.home;
        in.home_loads_idle = home.metadata.idle() && home.previews.idle();
        in.home_complete = home.ui.page_complete && home.metadata.complete(app.recents) && home.previews.complete(app.recents);
    }
    return in;
}

bool viewer_ready(const HostUi& host) { return viewer_ready(ready_inputs(host)); }

}  // namespace host::state
