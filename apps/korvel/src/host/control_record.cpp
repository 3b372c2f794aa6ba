/*
 * Copies the host's current state into the plain record that agent control reads, taking it from
 * the application, the shell, the completion tracker and the tile renderer in turn. The tracker
 * and the tile renderer may be absent, and their fields are then cleared so that a record filled
 * earlier does not keep old values.
 */
#include "host/control_record.hpp"

#include "host/record.hpp"
#include "host/state/viewer_ready.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/tiles.hpp"

namespace host::control_record {

void fill(control::HostRecord& record, const HostUi& host, const korvel_render::completion::GpuCompletion* completion) {
    if (host.app) {
        const HostApp& app = *host.app;
        record.backend = app.graphics_description;
        record.viewer_fps = app.frames_per_second;
        record.view_area = {app.view_area.min.x, app.view_area.min.y, app.view_area.max.x, app.view_area.max.y};
        record.adaptive_render_scale = app.render_scale.current;
        record.shadow_map_limit = app.max_texture_side;
        record.model_rendering = app.model_view.report.status;
        record.texture_attached = app.model_view.viewport.texture.has_value();
        const auto& usage = app.memory_usage;
        // The counts are used only once the budget has been read; until then the record holds
        // default bytes.
        record.resource_memory = usage.budget_read ? control::HostRecord::Bytes{usage.counts[0], usage.counts[1], 0}
                                                   : control::HostRecord::Bytes{};
    }
    record.render_target = {host.shell.render_target_size.first, host.shell.render_target_size.second};
    const auto& explore = host.shell.explore;
    record.flight_state = explore.state;
    record.flight_requested = explore.on();
    record.flight_speed_mps = explore.speed;
    record.flight_boosted = explore.fast;
    if (completion) {
        // The atomics are loaded one at a time, so the values are not a single snapshot and a
        // count may move on between two loads.
        record.completion = control::HostRecord::Completion{
            completion->submitted->load(std::memory_order_acquire), completion->completed->load(std::memory_order_acquire),
            completion->submitted->load(std::memory_order_acquire), completion->pipelines_ready->load(std::memory_order_acquire)};
    } else {
        record.completion.reset();
    }
    record.viewer_ready = state::viewer_ready(host);
    if (host.tile_renderer) {
        const auto& tiles = host.tile_renderer->state();
        record.tile_status = render::sheets::tiles::status_text(tiles);
        record.resident_native_images = render::sheets::tiles::memory::resident_counts(tiles);
        const auto report = render::sheets::tiles::memory::report(tiles);
        // Both device figures come from one report, so they belong to the same moment; the host
        // bytes are asked for separately.
        record.sheet_cache = {render::sheets::tiles::memory::resident_host_bytes(tiles), report.resident_device_bytes,
                              report.pending_release_device_bytes};
    } else {
        // An empty status tells a missing renderer apart from one that has a status text.
        record.tile_status.reset();
        record.resident_native_images = {};
        record.sheet_cache = {};
    }
}

}  // namespace host::control_record
