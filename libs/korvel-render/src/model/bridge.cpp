/*
 * Carries state between the host and the renderer in both directions. One function overwrites the
 * bridge's fields with an update, limiting the sky preview on the way; the other takes at most one
 * message out of the report per call, with a pause ahead of a failure and a failure ahead of a
 * presentation. Failures and presentations are consumed when taken, while a pause stays in the
 * report.
 */
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::model::bridge {

void host_flag_a(ModelBridge& bridge, BridgeUpdate update) {
    bridge.hidden_sources = std::move(update.hidden_sources);
    bridge.scene = std::move(update.scene);
    bridge.environment = update.environment;
    bridge.camera = update.camera;
    bridge.generation = update.generation;
    bridge.token = update.token;
    bridge.lighting = update.lighting;
    bridge.instancing = update.instancing;
    bridge.frustum_culling = update.frustum_culling;
    bridge.occlusion_culling = update.occlusion_culling;
    bridge.mipmaps = update.mipmaps;
    bridge.texture_detail = update.texture_detail;
    bridge.regional_highlight = update.regional_highlight;
    bridge.glass_reflections = update.glass_reflections;
    bridge.zone_visibility = update.zone_visibility;
    bridge.fill_style = update.fill_style;
    bridge.transparency = update.transparency;
    bridge.resident_hint = update.resident_hint;
    bridge.release_requested = update.release_requested;
    bridge.reduced_effects = update.reduced_effects;
    // Only values from 0 to 9 are kept: 9 passes, while 10 or more is treated as no preview. The
    // test comes before the cast, so a larger number cannot wrap into the valid range.
    bridge.sky_preview = update.sky_preview && *update.sky_preview < 10
                             ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*update.sky_preview))
                             : std::nullopt;
    bridge.viewport = update.viewport;
    bridge.samples = update.samples;
    bridge.edge_smoothing = update.edge_smoothing;
    bridge.view_active = update.view_active;
    bridge.transition_trace = update.transition_trace;
}

HandOver host_flag_b(ModelReport& report) {
    std::optional<std::string> text;
    std::optional<std::uint64_t> generation = report.failure_generation;
    if (report.pause) {
        // Copied and not moved, so the same pause is handed over again on each call until
        // something else clears it.
        text = report.pause;
    } else if (report.failure) {
        text = std::exchange(report.failure, std::nullopt);
        report.failure_generation.reset();
    }
    if (text) {
        // A presentation noted alongside a pause or failure is dropped, so it cannot be reported
        // as a success afterwards.
        report.presented_generation.reset();
        report.last_reported = *text;
        // Without a generation the text is not handed over; it remains readable in last_reported.
        if (!generation) return std::monostate{};
        return ReportedFailure{std::move(*text), generation};
    }
    if (report.presented_generation) {
        const std::uint64_t presented = *std::exchange(report.presented_generation, std::nullopt);
        report.last_reported.reset();
        return ReportedPresentation{presented};
    }
    return std::monostate{};
}

}  // namespace korvel_render::model::bridge
