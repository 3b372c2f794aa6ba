#include "control/snapshot.hpp"

#include <chrono>
#include <variant>

#include "control/environment.hpp"
#include "control/json.hpp"
#include "control/operation_status.hpp"
#include "control/operations.hpp"
#include "control/render_options.hpp"
#include "control/view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/reader/agent_facts.hpp"

namespace control::snapshot {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_app::application::Application;
namespace enc = control::json::record_serializers;

constexpr std::string_view selection_hint = "Read one with the element operation (get_element), using a model it names.";
constexpr std::string_view centering_text =
    "source bounds midpoint; render (x,y,z)=(source x,source z,-source y) minus mapped midpoint";
constexpr std::string_view fps_origin = "application-frame intervals, recent half-second window";
constexpr std::string_view unavailable_reason = "Separate decode/upload/resource probes are not instrumented by this adapter";
constexpr std::string_view overlay_quality = "single compressed texture";
constexpr std::array<std::string_view, 3> native_formats{"astc4x4_srgb", "bc7_srgb", "etc2_rgba_srgb"};

Value optional_u64(const std::optional<std::uint64_t>& v) { return v ? Value(*v) : Value(nullptr); }

Value optional_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

// A failure's user key, or null without a failure or without a key.
Value issue_key(const std::optional<korvel_app::failure::Failure>& failure) {
    if (!failure) return Value(nullptr);
    const std::string_view key = korvel_app::failure::key(*failure);
    return key.empty() ? Value(nullptr) : Value(key);
}

Value bytes_object(const HostRecord::Bytes& bytes) {
    Object out;
    out.reserve(3);
    out.insert_or_assign("cpu_accounted", bytes.cpu_accounted);
    out.insert_or_assign("gpu_accounted", bytes.gpu_accounted);
    out.insert_or_assign("gpu_pending_release", bytes.gpu_pending_release);
    return out;
}

bool updating_drawing(const Application& app) {
    const auto target = app.reader->loading_target();
    return app.reading().load_pending() && target && std::holds_alternative<korvel_app::reader::target::Drawing>(*target);
}

Value model_viewport(const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const bool drawing_update = updating_drawing(app);
    Object out;
    out.reserve(4);
    out.insert_or_assign("renderer_visible", app.model_shown && (!reading.load_pending() || drawing_update));
    out.insert_or_assign("texture_attached", host.texture_attached);
    bool displayable = false;
    if (host.texture_attached) {
        if (app.model_shown)
            displayable = host.attached_model && reading.resident_model && *host.attached_model == reading.resident_model->identity;
        else
            displayable = !host.attached_model;
    }
    out.insert_or_assign("displayable", displayable);
    out.insert_or_assign("updating_drawing", drawing_update);
    return out;
}

// The drawing placed in the open model, from its scene; the prepared texture's figures are not
// kept with the scene and are null.
Value drawing_overlay(const Application& app, const HostRecord&) {
    const auto& model = app.reading().resident_model;
    if (!model || !model->scene || !model->scene->overlay) return Value(nullptr);
    const auto& scene = *model->scene;
    const auto& overlay = *scene.overlay;
    if (overlay.mode > 1) return Value(nullptr);
    const bool cut = overlay.mode == 1;
    Object out;
    out.reserve(10);
    out.insert_or_assign("choice", overlay.drawing);
    out.insert_or_assign("cut", cut);
    if (cut) {
        const auto& fill = app.settings.section_fill;
        Object cut_fill;
        cut_fill.reserve(3);
        cut_fill.insert_or_assign("color_srgb_u8", Array{Value(fill.color.red), Value(fill.color.green), Value(fill.color.blue)});
        cut_fill.insert_or_assign("rainbow", fill.rainbow);
        cut_fill.insert_or_assign("renderer", "gpu");
        out.insert_or_assign("cut_fill", std::move(cut_fill));
    } else {
        out.insert_or_assign("cut_fill", nullptr);
    }
    Array corners;
    for (std::size_t i = 0; i < 4; ++i)
        corners.push_back(enc::encode(std::array<float, 3>{overlay.corners[i * 3], overlay.corners[i * 3 + 1], overlay.corners[i * 3 + 2]}));
    out.insert_or_assign("corners_render_m", std::move(corners));
    out.insert_or_assign("quality", overlay_quality);
    out.insert_or_assign("texture_bytes", nullptr);
    out.insert_or_assign("mip_levels", nullptr);
    out.insert_or_assign("raster_size", nullptr);
    Value source_cut(nullptr);
    if (overlay.drawing < scene.drawings.size() && scene.drawings[overlay.drawing].available) {
        const auto& plane = scene.drawings[overlay.drawing].plane;
        source_cut = enc::encode(std::array<double, 4>{plane.normal[0], plane.normal[1], plane.normal[2], plane.offset});
    }
    out.insert_or_assign("source_z_up_cut", std::move(source_cut));
    return out;
}

Value reader_timings(const Application& app) {
    const auto timings = korvel_app::reader::request_timings(*app.reader);
    Object out;
    out.reserve(4);
    out.insert_or_assign("request_elapsed", optional_u64(timings.request_elapsed_ms));
    out.insert_or_assign("combined_source_decode_prepare", optional_u64(timings.combined_source_decode_prepare_ms));
    out.insert_or_assign("generation", app.reading().load_generation);
    out.insert_or_assign("origin", "current reader request");
    return out;
}

Value sheet_native_images(const HostRecord& host) {
    Object out;
    out.reserve(2);
    Array order;
    for (std::string_view name : native_formats) order.emplace_back(name);
    out.insert_or_assign("format_order", std::move(order));
    out.insert_or_assign("resident_counts", enc::encode(host.resident_native_images));
    return out;
}

Value sunlight(const Application& app) {
    const auto& sun = app.sunlight;
    const auto& site = sun.site;
    Object out;
    out.reserve(14);
    out.insert_or_assign("instant_utc", sun.instant_utc ? Value(*sun.instant_utc) : Value(nullptr));
    out.insert_or_assign("following", sun.following);
    out.insert_or_assign("geographic", sun.geographic);
    out.insert_or_assign("latitude", site.located ? enc::encode(site.latitude) : Value(nullptr));
    out.insert_or_assign("longitude", site.located ? enc::encode(site.longitude) : Value(nullptr));
    out.insert_or_assign("north_source_degrees", site.north_known ? enc::encode(site.north_source_degrees) : Value(nullptr));
    out.insert_or_assign("fixed_offset_minutes", site.located ? Value(site.fixed_offset_minutes) : Value(nullptr));
    out.insert_or_assign("summer_time", sun.summer_time);
    const auto offset = korvel_app::application::sunlight::solar_state(sun);
    out.insert_or_assign("effective_offset_minutes", offset ? Value(*offset) : Value(nullptr));
    out.insert_or_assign("context_issue", issue_key(site.context_issue));
    out.insert_or_assign("issue", issue_key(sun.issue));
    out.insert_or_assign("bearing_degrees", enc::encode(app.compass_heading()));
    const bool placed = sun.sun.state != korvel_app::application::SunDirection::None;
    const bool has_azimuth = sun.sun.state == korvel_app::application::SunDirection::Known;
    out.insert_or_assign("altitude_geometric_degrees", placed ? enc::encode(sun.sun.altitude_geometric_degrees) : Value(nullptr));
    out.insert_or_assign("azimuth_true_degrees", has_azimuth ? enc::encode(sun.sun.azimuth_true_degrees) : Value(nullptr));
    return out;
}

Value flight(const HostRecord& host) {
    Object out;
    out.reserve(5);
    out.insert_or_assign("requested", host.flight_requested || host.flight_state != 0);
    out.insert_or_assign("captured", host.flight_state == 3);
    out.insert_or_assign("speed_mps", enc::encode(host.flight_speed_mps));
    out.insert_or_assign("boosted", host.flight_boosted);
    out.insert_or_assign("capture_issue", optional_text(host.capture_issue));
    return out;
}

float render_scale(const Application& app, const HostRecord& host) {
    using korvel_app::settings::RenderScale;
    switch (app.settings.render_scale) {
        case RenderScale::Percent100: return 1.0f;
        case RenderScale::Percent75: return 0.75f;
        case RenderScale::Percent50: return 0.5f;
        case RenderScale::Automatic: break;
    }
    return host.adaptive_render_scale;
}

Value selection(const Application& app) {
    Object out;
    out.reserve(5);
    const auto& inspection = app.inspection;
    if (inspection.highlighted) {
        Object inspected;
        inspected.reserve(2);
        inspected.insert_or_assign("model", inspection.inspected_model ? Value(inspection.inspected_model->identity) : Value(nullptr));
        inspected.insert_or_assign("element", control::json::element_identity(inspection.highlighted->guid));
        out.insert_or_assign("inspected", std::move(inspected));
    } else {
        out.insert_or_assign("inspected", nullptr);
    }
    if (const auto* info = app.sheet_part_a()) {
        Object element;
        element.reserve(3);
        element.insert_or_assign("sheet", info->sheet);
        element.insert_or_assign("element", control::json::element_identity(info->guid));
        element.insert_or_assign("models", control::json::counts(info->models));
        out.insert_or_assign("element_info", std::move(element));
    } else {
        out.insert_or_assign("element_info", nullptr);
    }
    out.insert_or_assign("hint", selection_hint);
    return out;
}

Value model_source_mapping(const Application& app) {
    const auto& model = app.reading().resident_model;
    if (!model) return Value(nullptr);
    Object bounds;
    bounds.reserve(2);
    bounds.insert_or_assign("min", enc::encode(model->bounds.min));
    bounds.insert_or_assign("max", enc::encode(model->bounds.max));
    Object out;
    out.reserve(3);
    out.insert_or_assign("source_z_up_bounds_m", std::move(bounds));
    out.insert_or_assign("render_y_up_radius_m", enc::encode(model->scale));
    out.insert_or_assign("centering", centering_text);
    return out;
}

}  // namespace

Value diagnostics(const ControlState& control, const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const auto& model = reading.resident_model;
    const auto* scene = model ? model->scene.get() : nullptr;
    Object out;
    out.reserve(29);
    out.insert_or_assign("backend", host.backend);
    const auto elapsed = control.clock->now().saturating_since(control.session_start);
    out.insert_or_assign("host_elapsed_ms",
                         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    out.insert_or_assign("model_viewport", model_viewport(app, host));
    out.insert_or_assign("detail", app.model_shown ? Value(nullptr) : optional_text(host.tile_status));
    out.insert_or_assign("reader_busy", !korvel_app::reader::idle(*app.reader));
    out.insert_or_assign("drawing_overlay", drawing_overlay(app, host));
    out.insert_or_assign("model_meshes",
                         model ? Value(static_cast<std::uint64_t>(scene && scene->instances ? scene->instances->size() : 0))
                               : Value(nullptr));
    out.insert_or_assign("materials", model ? Value(model->material_count) : Value(nullptr));
    out.insert_or_assign("textures", model ? Value(model->texture_count) : Value(nullptr));
    out.insert_or_assign("fallbacks", model ? control::json::string_array(model->diagnostics) : Value(nullptr));
    out.insert_or_assign("environment_fallbacks", model ? Value(Array{}) : Value(nullptr));
    out.insert_or_assign("camera_fallback", scene ? optional_text(scene->home_note) : Value(nullptr));
    out.insert_or_assign("viewer_fps", enc::encode(host.viewer_fps));
    out.insert_or_assign("fps_origin", fps_origin);
    out.insert_or_assign("show_fps", app.settings.show_fps);
    out.insert_or_assign("frame_limit_fps", app.settings.frame_limit);
    out.insert_or_assign("process_rss_bytes", nullptr);
    out.insert_or_assign("driver_gpu_bytes", nullptr);
    out.insert_or_assign("cpu_frame_ms", nullptr);
    out.insert_or_assign("gpu_frame_ms", nullptr);
    out.insert_or_assign("reader_timings_ms", reader_timings(app));
    out.insert_or_assign("admitted_model_meshes", host.admitted_model_meshes);
    out.insert_or_assign("model_rendering", host.model_rendering);
    out.insert_or_assign("sheet_native_images", sheet_native_images(host));
    out.insert_or_assign("sheet_cache_bytes", bytes_object(host.sheet_cache));
    out.insert_or_assign("resource_memory_bytes", bytes_object(host.resource_memory));
    out.insert_or_assign("pdf_engine", host.pdf_engine);
    out.insert_or_assign("phase_timings", nullptr);
    out.insert_or_assign("unavailable_reason", unavailable_reason);
    return out;
}

namespace {

// The state snapshot without its `diagnostics` member: what the revision follows.
Object observed_state(const ControlState& control, const Application& app, const HostRecord& host, float scale) {
    const auto& reading = app.reading();
    Object out;
    out.reserve(20);  // and the diagnostics
    out.insert_or_assign("session", reading.document_open() ? Value(reading.document_revision) : Value(nullptr));
    out.insert_or_assign("home", app.home_shown);
    out.insert_or_assign("loading", optional_text(korvel_app::reader::export_::snapshot_rows(*app.reader)));
    out.insert_or_assign("generation", reading.load_generation);
    out.insert_or_assign("selected", optional_u64(reading.browser_selection));
    out.insert_or_assign("status", korvel_app::application::status::text(app.status()));
    const auto view = control::view::current(control, app, host, scale);
    out.insert_or_assign("view", view ? korvel_control::view::to_json(*view) : Value(nullptr));
    out.insert_or_assign("render_options", control::render_options::report(app, host.model_rendering));
    out.insert_or_assign("environment", control::environment::record(app, host.shadow_map_limit));
    out.insert_or_assign("sunlight", sunlight(app));
    out.insert_or_assign("flight", flight(host));
    out.insert_or_assign("lighting", app.unlit ? "unlit" : "lit");
    out.insert_or_assign("window_physical", Array{Value(host.width), Value(host.height)});
    const auto& area = host.view_area;
    out.insert_or_assign("viewport_rect_physical",
                         enc::encode(std::array<float, 4>{area[0] * scale, area[1] * scale, (area[2] - area[0]) * scale,
                                                          (area[3] - area[1]) * scale}));
    out.insert_or_assign("scale", enc::encode(scale));
    out.insert_or_assign("render_target_physical", enc::encode(host.render_target));
    out.insert_or_assign("render_scale", enc::encode(render_scale(app, host)));
    out.insert_or_assign("selection", selection(app));
    out.insert_or_assign("model_source_mapping", model_source_mapping(app));
    return out;
}

}  // namespace

Value state(const ControlState& control, const Application& app, const HostRecord& host, float scale) {
    Object out = observed_state(control, app, host, scale);
    out.insert_or_assign("diagnostics", diagnostics(control, app, host));
    return out;
}

void update(ControlState& control, Application& app, UiPort& ui, const HostRecord& host) {
    if (auto& deferred = control.deferred_restore) {
        const auto found = control.operations.find(deferred->operation);
        if (found == control.operations.end() || !found->second.awaiting ||
            found->second.status != OperationPhase::Queued) {
            deferred.reset();
        } else if (korvel_app::reader::idle(*app.reader) && app.model_on_view() &&
                   operations::overlay_holds(deferred->overlay, app)) {
            auto apply = std::move(deferred->apply);
            deferred.reset();
            apply(app);
        }
    }
    // The session's fingerprint is taken over once per document session, from the cell that an
    // agent's `open` filled.
    const auto& reading = app.reading();
    const std::optional<std::uint64_t> session =
        reading.document_open() ? std::optional<std::uint64_t>(reading.document_revision) : std::nullopt;
    if (session != control.last_document_session) {
        control.last_document_session = session;
        control.source_fingerprint = operations::session_fingerprint(control, app);
    }

    Object observed = observed_state(control, app, host, ui.pixels_per_point());
    if (host.viewer_ready != control.last_viewer_ready) {
        control.last_viewer_ready = host.viewer_ready;
        control.settle_frame = operations::settle_frame(host);
    }
    // The comparison's copy is made only when the revision advances.
    const auto* last = control.last_snapshot.if_object();
    if (!last || *last != observed) {
        control.last_snapshot = Value(observed);
        ++control.revision;
        control.settle_frame = operations::settle_frame(host);
    }
    observed.insert_or_assign("diagnostics", diagnostics(control, app, host));
    control.current_snapshot = std::move(observed);
    operations::advance(control, app, ui, host);
}

}  // namespace control::snapshot
