/*
 * Describes the application, the host and the control state to agents as JSON, once as a value
 * tree and once as text written directly. The per-frame upkeep keeps two text parts, the observed
 * members and the diagnostics, and rewrites each only when something it was written from has
 * moved. Only the observed part is compared with the previous one to raise the revision, so a
 * running clock or a new frame rate does not count as a change there. The two parts are then
 * joined into the snapshot that replies use, before pending operations are advanced. A member that
 * is added or changed has to be handled in both forms.
 */
#include "control/snapshot.hpp"

#include <bit>
#include <chrono>
#include <cstring>
#include <type_traits>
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
#include "korvel_base/json_reader.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_base/json_write.hpp"

namespace control::snapshot {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_app::application::Application;
namespace enc = control::json::record_serializers;

// The tree form and the text form both take these strings from here, so a changed wording reaches
// the two alike.
constexpr std::string_view selection_hint = "Read one with the element operation (get_element), using a model it names.";
constexpr std::string_view centering_text =
    "source bounds midpoint; render (x,y,z)=(source x,source z,-source y) minus mapped midpoint";
constexpr std::string_view fps_origin = "application-frame intervals, recent half-second window";
constexpr std::string_view unavailable_reason = "Separate decode/upload/resource probes are not instrumented by this adapter";
constexpr std::string_view overlay_quality = "single compressed texture";
constexpr std::array<std::string_view, 3> native_formats{"astc4x4_srgb", "bc7_srgb", "etc2_rgba_srgb"};

Value optional_number(const std::optional<std::uint64_t>& v) { return v ? Value(*v) : Value(nullptr); }

Value optional_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

// A failure's user key, or null without a failure or without a key.
Value issue_key(const std::optional<korvel_app::failure::Failure>& failure) {
    if (!failure) return Value(nullptr);
    // An empty key is written as null too, so null means either no failure or a failure without a
    // user key.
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

// True only while a load is pending and its target is a drawing. The target is optional, so its
// presence is tested before its kind.
bool updating_drawing(const Application& app) {
    const auto target = app.reader->loading_target();
    return app.reading().load_pending() && target && std::holds_alternative<korvel_app::reader::target::Drawing>(*target);
}

Value model_viewport(const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const bool drawing_update = updating_drawing(app);
    Object out;
    out.reserve(4);
    // A pending load hides the renderer, except when it only updates the drawing: the model then
    // stays visible while the new drawing loads.
    out.insert_or_assign("renderer_visible", app.model_shown && (!reading.load_pending() || drawing_update));
    out.insert_or_assign("texture_attached", host.texture_attached);
    bool displayable = false;
    if (host.texture_attached) {
        // What is attached has to match what is on view. With a model shown, the attached identity
        // must equal the resident one: 7 attached while 9 is resident is not displayable. Without
        // a model shown, the texture counts only if it belongs to no model.
        if (app.model_shown)
            displayable = host.attached_model && reading.resident_model && *host.attached_model == reading.resident_model->identity;
        else
            displayable = !host.attached_model;
    }
    out.insert_or_assign("displayable", displayable);
    out.insert_or_assign("updating_drawing", drawing_update);
    return out;
}

// The prepared picture of the drawing placed in the open model, which the reader keeps with the
// scene as its chosen resolution; none before it is prepared.
const korvel_content::overlay_image::OverlayImage* overlay_image(const korvel_app::model::drawing::DrawingOverlay& overlay) {
    // static_cast does no check at run time, so whatever is stored as the overlay's image must be
    // an OverlayImage. A null pointer stays null, and the callers write null for the picture's
    // members then.
    return static_cast<const korvel_content::overlay_image::OverlayImage*>(overlay.image.get());
}

// The drawing placed in the open model, from its scene and its prepared picture.
Value drawing_overlay(const Application& app, const HostRecord&) {
    const auto& model = app.reading().resident_model;
    if (!model || !model->scene || !model->scene->overlay) return Value(nullptr);
    const auto& scene = *model->scene;
    const auto& overlay = *scene.overlay;
    // Modes 0 and 1 are reported, 1 being the cut; a higher mode is written as if no drawing were
    // placed.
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
    // The corners lie flat in one array, three coordinates each: corner 2 is read from positions
    // 6, 7 and 8, and the four corners take positions 0 to 11.
    for (std::size_t i = 0; i < 4; ++i)
        corners.push_back(enc::encode(std::array<float, 3>{overlay.corners[i * 3], overlay.corners[i * 3 + 1], overlay.corners[i * 3 + 2]}));
    out.insert_or_assign("corners_render_m", std::move(corners));
    out.insert_or_assign("quality", overlay_quality);
    const auto* image = overlay_image(overlay);
    out.insert_or_assign("texture_bytes", image ? Value(static_cast<std::uint64_t>(image->data.size())) : Value(nullptr));
    out.insert_or_assign("mip_levels", image ? Value(image->shape.mip_count) : Value(nullptr));
    out.insert_or_assign("raster_size", image ? Value(Array{Value(image->shape.width), Value(image->shape.height)}) : Value(nullptr));
    Value source_cut(nullptr);
    // The index is tested against the list before it is used, and an unavailable drawing has no
    // plane to report. In both cases the cut is null while the rest of the overlay is still
    // written.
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
    out.insert_or_assign("request_elapsed", optional_number(timings.request_elapsed_ms));
    out.insert_or_assign("combined_source_decode_prepare", optional_number(timings.combined_source_decode_prepare_ms));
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
    // Missing knowledge is written as null and not as zero, since 0 is a valid latitude,
    // longitude, offset and bearing.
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
    // Altitude and azimuth have separate conditions. Any state but None gives an altitude, but
    // only Known gives an azimuth, so a state that is neither of the two reports an altitude
    // beside a null azimuth.
    const bool placed = sun.sun.state != korvel_app::application::SunDirection::None;
    const bool has_azimuth = sun.sun.state == korvel_app::application::SunDirection::Known;
    out.insert_or_assign("altitude_geometric_degrees", placed ? enc::encode(sun.sun.altitude_geometric_degrees) : Value(nullptr));
    out.insert_or_assign("azimuth_true_degrees", has_azimuth ? enc::encode(sun.sun.azimuth_true_degrees) : Value(nullptr));
    return out;
}

Value flight(const HostRecord& host) {
    Object out;
    out.reserve(5);
    // Stays true while the flight state is not 0, even after the request flag has been cleared, so
    // a flight that is still running down reads as requested. Only state 3 counts as captured.
    out.insert_or_assign("requested", host.flight_requested || host.flight_state != 0);
    out.insert_or_assign("captured", host.flight_state == 3);
    out.insert_or_assign("speed_mps", enc::encode(host.flight_speed_mps));
    out.insert_or_assign("boosted", host.flight_boosted);
    out.insert_or_assign("capture_issue", optional_text(host.capture_issue));
    return out;
}

float render_scale(const Application& app, const HostRecord& host) {
    using korvel_app::settings::RenderScale;
    // A fixed percentage from the settings wins over the host. Automatic leaves the switch and
    // takes the adaptive scale that the host reports for this frame.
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
    // The highlighted element of a model and the sheet's element info are independent: either,
    // both or neither may be present, and each absent one is written as null.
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

// Builds the tree form of the diagnostics and reads the clocks itself. Two calls can differ in the
// elapsed times even when nothing else has changed.
Value diagnostics(const ControlState& control, const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const auto& model = reading.resident_model;
    // A resident model may have no scene yet, so the scene is tested apart from the model in
    // everything below.
    const auto* scene = model ? model->scene.get() : nullptr;
    Object out;
    out.reserve(29);
    out.insert_or_assign("backend", host.backend);
    const auto elapsed = control.clock->now().saturating_since(control.session_start);
    out.insert_or_assign("host_elapsed_ms",
                         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    out.insert_or_assign("model_viewport", model_viewport(app, host));
    // The tile status concerns the view without a model, so it is left out while a model is shown.
    out.insert_or_assign("detail", app.model_shown ? Value(nullptr) : optional_text(host.tile_status));
    out.insert_or_assign("reader_busy", !korvel_app::reader::idle(*app.reader));
    out.insert_or_assign("drawing_overlay", drawing_overlay(app, host));
    // Null means that there is no model; 0 means that there is a model whose scene or instance
    // list is missing or empty.
    out.insert_or_assign("model_meshes",
                         model ? Value(static_cast<std::uint64_t>(scene && scene->instances ? scene->instances->size() : 0))
                               : Value(nullptr));
    out.insert_or_assign("materials", model ? Value(model->material_count) : Value(nullptr));
    out.insert_or_assign("textures", model ? Value(model->texture_count) : Value(nullptr));
    out.insert_or_assign("fallbacks", model ? control::json::string_array(model->diagnostics) : Value(nullptr));
    // A model without a scene gives an empty array, and no model gives null. The text form keeps
    // the same distinction.
    out.insert_or_assign("environment_fallbacks",
                         model ? control::json::string_array(scene ? std::span<const std::string>(scene->environment.notes)
                                                                   : std::span<const std::string>())
                               : Value(nullptr));
    out.insert_or_assign("camera_fallback", scene ? optional_text(scene->home_note) : Value(nullptr));
    out.insert_or_assign("viewer_fps", enc::encode(host.viewer_fps));
    out.insert_or_assign("fps_origin", fps_origin);
    out.insert_or_assign("show_fps", app.settings.show_fps);
    out.insert_or_assign("frame_limit_fps", app.settings.frame_limit);
    // These members have no source here and are written as null, so that the keys stay in the
    // reply; `unavailable_reason` goes with them.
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
    // The members are inserted in reading order here, while the text form has to write them in key
    // order itself. Comparing the two forms therefore means comparing them as values, not by
    // position.
    const auto& reading = app.reading();
    Object out;
    out.reserve(20);  // and the diagnostics
    // The revision number is reported only while a document is open, so a number left from a
    // closed one is not offered as a session.
    out.insert_or_assign("session", reading.document_open() ? Value(reading.document_revision) : Value(nullptr));
    out.insert_or_assign("home", app.home_shown);
    out.insert_or_assign("loading", optional_text(korvel_app::reader::export_::snapshot_rows(*app.reader)));
    out.insert_or_assign("generation", reading.load_generation);
    out.insert_or_assign("selected", optional_number(reading.browser_selection));
    out.insert_or_assign("status", korvel_app::application::status::text(app.status()));
    const auto view = control::view::current(control, app, host, scale);
    out.insert_or_assign("view", view ? korvel_control::view::to_json(*view) : Value(nullptr));
    out.insert_or_assign("render_options", control::render_options::report(app, host.model_rendering));
    out.insert_or_assign("environment", control::environment::record(app, host.shadow_map_limit));
    out.insert_or_assign("sunlight", sunlight(app));
    out.insert_or_assign("flight", flight(host));
    out.insert_or_assign("lighting", app.unlit ? "unlit" : "lit");
    out.insert_or_assign("window_physical", Array{Value(host.width), Value(host.height)});
    // The area holds two corners, and the reply gives one corner with width and height, all
    // multiplied by the scale. An area of 10, 20, 110, 70 at scale 2 becomes 20, 40, 200, 100.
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

namespace {

// The same snapshots written straight into text, member by member in ascending key order, with
// no value tree in between: the upkeep writes them at least twice a frame, and the tree form
// above stays the reference they are checked against.
namespace text {

using korvel_base::json::Writer;

// The writers here put out the value or null in place. A key has to be followed by exactly one
// value, so each of them writes something in the absent case too.
template <class T>
void optional_number(Writer& out, const std::optional<T>& v) {
    if (v) out.number(*v);
    else out.null();
}

void optional_text(Writer& out, const std::optional<std::string>& v) {
    if (v) out.string(*v);
    else out.null();
}

template <class T, std::size_t N>
void numbers(Writer& out, const std::array<T, N>& values) {
    out.begin_array();
    for (const T& v : values) out.number(v);
    out.end_array();
}

// Both a missing failure and a failure without a key end as an empty view, so a single test
// decides on null.
void issue_key(Writer& out, const std::optional<korvel_app::failure::Failure>& failure) {
    const std::string_view key = failure ? korvel_app::failure::key(*failure) : std::string_view();
    if (key.empty()) out.null();
    else out.string(key);
}

void bytes_object(Writer& out, const HostRecord::Bytes& bytes) {
    out.begin_object();
    out.key("cpu_accounted");
    out.number(bytes.cpu_accounted);
    out.key("gpu_accounted");
    out.number(bytes.gpu_accounted);
    out.key("gpu_pending_release");
    out.number(bytes.gpu_pending_release);
    out.end_object();
}

// Repeats the conditions of the tree form with the keys in ascending order. A changed condition
// has to be changed in both, or the text that agents read departs from its reference.
void model_viewport(Writer& out, const Application& app, const HostRecord& host) {
    const auto& reading = app.reading();
    const bool drawing_update = updating_drawing(app);
    bool displayable = false;
    if (host.texture_attached) {
        if (app.model_shown)
            displayable = host.attached_model && reading.resident_model && *host.attached_model == reading.resident_model->identity;
        else
            displayable = !host.attached_model;
    }
    out.begin_object();
    out.key("displayable");
    out.boolean(displayable);
    out.key("renderer_visible");
    out.boolean(app.model_shown && (!reading.load_pending() || drawing_update));
    out.key("texture_attached");
    out.boolean(host.texture_attached);
    out.key("updating_drawing");
    out.boolean(drawing_update);
    out.end_object();
}

void drawing_overlay(Writer& out, const Application& app, const HostRecord&) {
    const auto& model = app.reading().resident_model;
    // All the reasons for having no overlay are tested before the object is opened, because text
    // that has been written cannot be taken back as an unfinished tree could.
    if (!model || !model->scene || !model->scene->overlay || model->scene->overlay->mode > 1) {
        out.null();
        return;
    }
    const auto& scene = *model->scene;
    const auto& overlay = *scene.overlay;
    const bool cut = overlay.mode == 1;
    out.begin_object();
    out.key("choice");
    out.number(overlay.drawing);
    out.key("corners_render_m");
    out.begin_array();
    for (std::size_t i = 0; i < 4; ++i)
        numbers(out, std::array<float, 3>{overlay.corners[i * 3], overlay.corners[i * 3 + 1], overlay.corners[i * 3 + 2]});
    out.end_array();
    out.key("cut");
    out.boolean(cut);
    out.key("cut_fill");
    if (cut) {
        const auto& fill = app.settings.section_fill;
        out.begin_object();
        out.key("color_srgb_u8");
        numbers(out, std::array{fill.color.red, fill.color.green, fill.color.blue});
        out.key("rainbow");
        out.boolean(fill.rainbow);
        out.key("renderer");
        out.string("gpu");
        out.end_object();
    } else {
        out.null();
    }
    // Fetched once for three members that lie apart in key order: the mip levels, the raster size
    // and the byte count are all null, or all filled, together.
    const auto* image = overlay_image(overlay);
    out.key("mip_levels");
    if (image) out.number(image->shape.mip_count);
    else out.null();
    out.key("quality");
    out.string(overlay_quality);
    out.key("raster_size");
    if (image) numbers(out, std::array{image->shape.width, image->shape.height});
    else out.null();
    out.key("source_z_up_cut");
    if (overlay.drawing < scene.drawings.size() && scene.drawings[overlay.drawing].available) {
        const auto& plane = scene.drawings[overlay.drawing].plane;
        numbers(out, std::array<double, 4>{plane.normal[0], plane.normal[1], plane.normal[2], plane.offset});
    } else {
        out.null();
    }
    out.key("texture_bytes");
    if (image) out.number(static_cast<std::uint64_t>(image->data.size()));
    else out.null();
    out.end_object();
}

// What diagnostics read of the clocks: the session's elapsed milliseconds and the reader's timings,
// taken once so that the kept text and the sources it was written from agree.
struct Clocks {
    std::uint64_t elapsed_ms = 0;
    korvel_app::reader::RequestTimings timings;
};

// The upkeep compares this one reading with the kept times and then writes from the same reading.
// A second look at the clock in between could store a time that the text does not show.
Clocks clocks(const ControlState& control, const Application& app) {
    const auto elapsed = control.clock->now().saturating_since(control.session_start);
    return Clocks{static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                  korvel_app::reader::request_timings(*app.reader)};
}

void reader_timings(Writer& out, const Application& app, const korvel_app::reader::RequestTimings& timings) {
    out.begin_object();
    out.key("combined_source_decode_prepare");
    optional_number(out, timings.combined_source_decode_prepare_ms);
    out.key("generation");
    out.number(app.reading().load_generation);
    out.key("origin");
    out.string("current reader request");
    out.key("request_elapsed");
    optional_number(out, timings.request_elapsed_ms);
    out.end_object();
}

// Takes the clock readings as an argument instead of the control state, so the caller decides
// which moment the text describes. Everything else is read from the application and the host as
// they are now.
void diagnostics(Writer& out, const Clocks& clocks, const Application& app, const HostRecord& host) {
    const auto& model = app.reading().resident_model;
    const auto* scene = model ? model->scene.get() : nullptr;
    out.begin_object();
    out.key("admitted_model_meshes");
    out.number(host.admitted_model_meshes);
    out.key("backend");
    out.string(host.backend);
    out.key("camera_fallback");
    if (scene) optional_text(out, scene->home_note);
    else out.null();
    out.key("cpu_frame_ms");
    out.null();
    out.key("detail");
    if (app.model_shown) out.null();
    else optional_text(out, host.tile_status);
    out.key("drawing_overlay");
    drawing_overlay(out, app, host);
    out.key("driver_gpu_bytes");
    out.null();
    out.key("environment_fallbacks");
    if (model) {
        out.begin_array();
        // The brackets are written for any model, and the notes only if it has a scene, which
        // gives the empty array of the tree form.
        if (scene)
            for (const std::string& note : scene->environment.notes) out.string(note);
        out.end_array();
    } else {
        out.null();
    }
    out.key("fallbacks");
    if (model) {
        out.begin_array();
        for (const std::string& note : model->diagnostics) out.string(note);
        out.end_array();
    } else {
        out.null();
    }
    out.key("fps_origin");
    out.string(fps_origin);
    out.key("frame_limit_fps");
    out.number(app.settings.frame_limit);
    out.key("gpu_frame_ms");
    out.null();
    out.key("host_elapsed_ms");
    out.number(clocks.elapsed_ms);
    out.key("materials");
    if (model) out.number(model->material_count);
    else out.null();
    out.key("model_meshes");
    if (model) out.number(static_cast<std::uint64_t>(scene && scene->instances ? scene->instances->size() : 0));
    else out.null();
    out.key("model_rendering");
    out.value(host.model_rendering);
    out.key("model_viewport");
    model_viewport(out, app, host);
    out.key("pdf_engine");
    out.value(host.pdf_engine);
    out.key("phase_timings");
    out.null();
    out.key("process_rss_bytes");
    out.null();
    out.key("reader_busy");
    out.boolean(!korvel_app::reader::idle(*app.reader));
    out.key("reader_timings_ms");
    reader_timings(out, app, clocks.timings);
    out.key("resource_memory_bytes");
    bytes_object(out, host.resource_memory);
    out.key("sheet_cache_bytes");
    bytes_object(out, host.sheet_cache);
    out.key("sheet_native_images");
    out.begin_object();
    out.key("format_order");
    out.begin_array();
    for (std::string_view name : native_formats) out.string(name);
    out.end_array();
    out.key("resident_counts");
    numbers(out, host.resident_native_images);
    out.end_object();
    out.key("show_fps");
    out.boolean(app.settings.show_fps);
    out.key("textures");
    if (model) out.number(model->texture_count);
    else out.null();
    out.key("unavailable_reason");
    out.string(unavailable_reason);
    out.key("viewer_fps");
    optional_number(out, host.viewer_fps);
    out.end_object();
}

void sunlight(Writer& out, const Application& app) {
    const auto& sun = app.sunlight;
    const auto& site = sun.site;
    // Computed up front because altitude and azimuth come first in key order. The rules for null
    // are those of the tree form.
    const bool placed = sun.sun.state != korvel_app::application::SunDirection::None;
    const bool has_azimuth = sun.sun.state == korvel_app::application::SunDirection::Known;
    out.begin_object();
    out.key("altitude_geometric_degrees");
    if (placed) out.number(sun.sun.altitude_geometric_degrees);
    else out.null();
    out.key("azimuth_true_degrees");
    if (has_azimuth) out.number(sun.sun.azimuth_true_degrees);
    else out.null();
    out.key("bearing_degrees");
    optional_number(out, app.compass_heading());
    out.key("context_issue");
    issue_key(out, site.context_issue);
    out.key("effective_offset_minutes");
    // The offset is held in the condition itself, so the value tested and the value written come
    // from one call.
    if (const auto offset = korvel_app::application::sunlight::solar_state(sun)) out.number(*offset);
    else out.null();
    out.key("fixed_offset_minutes");
    if (site.located) out.number(site.fixed_offset_minutes);
    else out.null();
    out.key("following");
    out.boolean(sun.following);
    out.key("geographic");
    out.boolean(sun.geographic);
    out.key("instant_utc");
    optional_number(out, sun.instant_utc);
    out.key("issue");
    issue_key(out, sun.issue);
    out.key("latitude");
    if (site.located) out.number(site.latitude);
    else out.null();
    out.key("longitude");
    if (site.located) out.number(site.longitude);
    else out.null();
    out.key("north_source_degrees");
    if (site.north_known) out.number(site.north_source_degrees);
    else out.null();
    out.key("summer_time");
    out.boolean(sun.summer_time);
    out.end_object();
}

// Reads only the host record, so a change in flight is noticed through the comparison of records
// and needs no move of the application.
void flight(Writer& out, const HostRecord& host) {
    out.begin_object();
    out.key("boosted");
    out.boolean(host.flight_boosted);
    out.key("capture_issue");
    optional_text(out, host.capture_issue);
    out.key("captured");
    out.boolean(host.flight_state == 3);
    out.key("requested");
    out.boolean(host.flight_requested || host.flight_state != 0);
    out.key("speed_mps");
    optional_number(out, host.flight_speed_mps);
    out.end_object();
}

void selection(Writer& out, const Application& app) {
    const auto& inspection = app.inspection;
    out.begin_object();
    out.key("element_info");
    // `element_info` sorts before `inspected`, so the sheet's element is written first, the
    // reverse of the tree form's order. The pointer is used only inside this branch.
    if (const auto* info = app.sheet_part_a()) {
        out.begin_object();
        out.key("element");
        out.string(control::json::element_identity(info->guid));
        out.key("models");
        out.begin_array();
        for (const std::uint64_t model : info->models) out.number(model);
        out.end_array();
        out.key("sheet");
        out.number(info->sheet);
        out.end_object();
    } else {
        out.null();
    }
    out.key("hint");
    out.string(selection_hint);
    out.key("inspected");
    if (inspection.highlighted) {
        out.begin_object();
        out.key("element");
        out.string(control::json::element_identity(inspection.highlighted->guid));
        out.key("model");
        if (inspection.inspected_model) out.number(inspection.inspected_model->identity);
        else out.null();
        out.end_object();
    } else {
        out.null();
    }
    out.end_object();
}

void model_source_mapping(Writer& out, const Application& app) {
    const auto& model = app.reading().resident_model;
    if (!model) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("centering");
    out.string(centering_text);
    out.key("render_y_up_radius_m");
    out.number(model->scale);
    out.key("source_z_up_bounds_m");
    out.begin_object();
    // "max" sorts before "min", so the upper bound comes first in the text.
    out.key("max");
    numbers(out, model->bounds.max);
    out.key("min");
    numbers(out, model->bounds.min);
    out.end_object();
    out.end_object();
}

// The members after `diagnostics`, without the object's braces: what the revision follows.
void observed_members(Writer& out, const ControlState& control, const Application& app, const HostRecord& host,
                      float scale) {
    // The caller opens and closes the object, and must write `diagnostics` before this call if it
    // wants that member, since it sorts before `environment`. A new member belongs in its
    // alphabetical place here and also in the tree form.
    const auto& reading = app.reading();
    out.key("environment");
    out.value(control::environment::record(app, host.shadow_map_limit));
    out.key("flight");
    flight(out, host);
    out.key("generation");
    out.number(reading.load_generation);
    out.key("home");
    out.boolean(app.home_shown);
    out.key("lighting");
    out.string(app.unlit ? "unlit" : "lit");
    out.key("loading");
    optional_text(out, korvel_app::reader::export_::snapshot_rows(*app.reader));
    out.key("model_source_mapping");
    model_source_mapping(out, app);
    out.key("render_options");
    out.value(control::render_options::report(app, host.model_rendering));
    out.key("render_scale");
    out.number(render_scale(app, host));
    out.key("render_target_physical");
    numbers(out, host.render_target);
    out.key("scale");
    out.number(scale);
    out.key("selected");
    optional_number(out, reading.browser_selection);
    out.key("selection");
    selection(out, app);
    out.key("session");
    // The same rule as in the tree form: without an open document the session is null, whatever
    // revision number remains.
    if (reading.document_open()) out.number(reading.document_revision);
    else out.null();
    out.key("status");
    out.string(korvel_app::application::status::text(app.status()));
    out.key("sunlight");
    sunlight(out, app);
    out.key("view");
    if (const auto view = control::view::current(control, app, host, scale)) out.value(korvel_control::view::to_json(*view));
    else out.null();
    out.key("viewport_rect_physical");
    const auto& area = host.view_area;
    // Position scaled, then size as the difference of the corners, scaled: 0, 30, 400, 330 at
    // scale 1.5 gives 0, 45, 600, 450.
    numbers(out, std::array<float, 4>{area[0] * scale, area[1] * scale, (area[2] - area[0]) * scale, (area[3] - area[1]) * scale});
    out.key("window_physical");
    numbers(out, std::array<std::uint32_t, 2>{host.width, host.height});
}

}  // namespace text

}  // namespace

// Reads the clocks for itself, so it suits a single request. The upkeep calls the inner writer
// instead, because it must keep the readings it wrote.
void write_diagnostics(std::string& out, const ControlState& control, const Application& app, const HostRecord& host) {
    korvel_base::json::Writer writer(out);
    text::diagnostics(writer, text::clocks(control, app), app, host);
}

// The string is not cleared here; the upkeep does that before the call. The result must be one
// complete object with its braces, because the upkeep later cuts off the opening brace and uses
// the closing one to end the joined snapshot.
void write_observed(std::string& out, const ControlState& control, const Application& app, const HostRecord& host,
                    float scale) {
    korvel_base::json::Writer writer(out);
    writer.begin_object();
    text::observed_members(writer, control, app, host, scale);
    writer.end_object();
}

// Writes the whole snapshot in one pass with the same member order that the upkeep gets by joining
// its two kept parts.
void write_state(std::string& out, const ControlState& control, const Application& app, const HostRecord& host,
                 float scale) {
    korvel_base::json::Writer writer(out);
    writer.begin_object();
    writer.key("diagnostics");
    text::diagnostics(writer, text::clocks(control, app), app, host);
    text::observed_members(writer, control, app, host, scale);
    writer.end_object();
}

// `diagnostics` is added last although its key sorts first, so the insertion order differs from
// the text form while the members are the same.
Value state(const ControlState& control, const Application& app, const HostRecord& host, float scale) {
    Object out = observed_state(control, app, host, scale);
    out.insert_or_assign("diagnostics", diagnostics(control, app, host));
    return out;
}

// Gives callers a value tree whichever form the snapshot has. An ordinary value is returned as a
// copy; written text is parsed, and missing or unreadable text becomes null instead of an error.
Value tree(const Value& snapshot) {
    const auto* written = snapshot.if_written();
    if (!written) return snapshot;
    if (!written->text) return Value(nullptr);
    auto parsed = korvel_base::json::parse(*written->text);
    return parsed ? std::move(*parsed) : Value(nullptr);
}

bool same_snapshot(const Value& last, std::string_view observed) {
    // A null value means that no snapshot has been kept yet, so the first one counts as new and
    // raises the revision.
    if (last.is_null()) return false;
    const auto* written = last.if_written();
    if (written && written->text) {
        // The usual case, settled without parsing: an unchanged state is written as the same
        // bytes.
        if (*written->text == observed) return true;
        // Texts that differ are different values, except where one writes a zero as -0.0 and the
        // other as 0.0: the values compare equal there, so only then are the two read back.
        if (written->text->find("-0.0") == std::string::npos && observed.find("-0.0") == std::string_view::npos)
            return false;
    }
    // Reached when a text contains "-0.0", or when the last snapshot is not written text. For
    // example 0.0 against -0.0 in one member differs as text but is equal once parsed, so the
    // revision stays. Text that does not parse counts as changed.
    auto parsed = korvel_base::json::parse(observed);
    return parsed && tree(last) == *parsed;
}

namespace {

// Numbers compared as the texts they are written as: a real by its bits, so that 0.0 and -0.0
// (equal numbers, different texts) differ; a NaN then equals itself, and both are written null.
template <class T>
bool same_bits(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) return std::memcmp(&a, &b, sizeof(T)) == 0;
    else return a == b;
}

// Two empty optionals are the same, and one empty against one filled is not. The form for plain
// values must be declared above this one, because for a built-in type such as float the call
// inside finds only what was declared before it.
template <class T>
bool same_bits(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Goes element by element so that each real is compared by its bits; the array's own == would take
// 0.0 and -0.0 as equal and a NaN as different from itself.
template <class T, std::size_t N>
bool same_bits(const std::array<T, N>& a, const std::array<T, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// Two values that write the same text: the same kinds and members in the same order, numbers of
// the same class and bits. Stricter than equality as JSON values, never looser.
bool same_value(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::Type::Null: return true;
        case Value::Type::Bool: return *a.if_bool() == *b.if_bool();
        case Value::Type::Number: {
            const auto& x = *a.if_number();
            const auto& y = *b.if_number();
            // The class of number is compared first, because the two sides are then read in the
            // same way: integers with ==, reals by their bits.
            if (x.kind() != y.kind()) return false;
            return x.is_integer() ? x == y : same_bits(x.as_f64(), y.as_f64());
        }
        case Value::Type::String: return *a.if_string() == *b.if_string();
        case Value::Type::Array: {
            const auto& x = *a.if_array();
            const auto& y = *b.if_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same_value(x[i], y[i])) return false;
            return true;
        }
        case Value::Type::Object: {
            const auto& x = *a.if_object();
            const auto& y = *b.if_object();
            // Members are compared by position below, so the sizes must agree before the second
            // list is indexed. Objects that differ in being sorted are treated as different at
            // once.
            if (x.size() != y.size() || x.is_sorted() != y.is_sorted()) return false;
            const auto xs = x.members();
            const auto ys = y.members();
            for (std::size_t i = 0; i < xs.size(); ++i)
                if (xs[i].key != ys[i].key || !same_value(xs[i].value, ys[i].value)) return false;
            return true;
        }
        case Value::Type::Written: return *a.if_written() == *b.if_written();
    }
    // Reached only for a type outside the cases above. Answering "different" costs one more
    // rewrite, while "same" could keep an old text.
    return false;
}

bool same_bytes(const HostRecord::Bytes& a, const HostRecord::Bytes& b) {
    return a.cpu_accounted == b.cpu_accounted && a.gpu_accounted == b.gpu_accounted &&
           a.gpu_pending_release == b.gpu_pending_release;
}

// Every member of the host record, each as the snapshot writes it. A member added to the record
// must be added here too, or a change of it alone would not reach a reply: the size check
// stops the build until it is.
static_assert(sizeof(HostRecord) == 416, "compare the new host record member in same_record");
// Reals and the value trees go through the strict comparisons; integers, flags and strings use ==.
// A frame rate that is NaN in both records counts as unchanged here, where == would force a
// rewrite on each call.
bool same_record(const HostRecord& a, const HostRecord& b) {
    return a.width == b.width && a.height == b.height && a.backend == b.backend && same_bits(a.viewer_fps, b.viewer_fps) &&
           same_bits(a.view_area, b.view_area) && a.render_target == b.render_target &&
           same_bits(a.adaptive_render_scale, b.adaptive_render_scale) && a.completion == b.completion &&
           a.viewer_ready == b.viewer_ready && a.shadow_map_limit == b.shadow_map_limit &&
           same_value(a.model_rendering, b.model_rendering) && a.admitted_model_meshes == b.admitted_model_meshes &&
           a.texture_attached == b.texture_attached && a.attached_model == b.attached_model &&
           a.flight_state == b.flight_state && same_bits(a.flight_speed_mps, b.flight_speed_mps) &&
           a.flight_boosted == b.flight_boosted && a.flight_requested == b.flight_requested &&
           a.capture_issue == b.capture_issue && a.tile_status == b.tile_status &&
           a.resident_native_images == b.resident_native_images && same_bytes(a.sheet_cache, b.sheet_cache) &&
           same_bytes(a.resource_memory, b.resource_memory) && same_value(a.pdf_engine, b.pdf_engine);
}

// The order of the steps matters. A deferred restore may change the application, and a new session
// may change the fingerprint, so both come before anything is compared. The observed part is then
// renewed and checked against the last one, which settles the revision. The diagnostics follow,
// the two are joined, and the operations are advanced at the end on finished state.
// `application_moved` says whether the application may have changed since the previous call.
void upkeep(ControlState& control, Application& app, UiPort& ui, const HostRecord& host, bool application_moved) {
    // At most one restore waits at a time. It is dropped when its operation is gone, is no longer
    // awaited or has left the Queued phase, because nobody is then waiting for its effect.
    if (auto& deferred = control.deferred_restore) {
        const auto found = control.operations.find(deferred->operation);
        if (found == control.operations.end() || !found->second.awaiting ||
            found->second.status != OperationPhase::Queued) {
            deferred.reset();
        } else if (korvel_app::reader::idle(*app.reader) && app.model_on_view() &&
                   operations::overlay_holds(deferred->overlay, app)) {
            // The action is moved out first because the reset destroys the record that holds it.
            // It then runs with the slot already empty, so the same restore cannot be started
            // twice.
            auto apply = std::move(deferred->apply);
            deferred.reset();
            apply(app);
            // The action was given the application to change, so the texts must be rewritten even
            // if the caller reported no move; otherwise the reply would show the state from before
            // the restore.
            application_moved = true;
        }
    }
    // The session's fingerprint is taken over once per document session, from the cell that an
    // agent's `open` filled.
    const auto& reading = app.reading();
    // No open document is a value of its own, so closing a document and opening one with the same
    // revision number are still seen as two changes.
    const std::optional<std::uint64_t> session =
        reading.document_open() ? std::optional<std::uint64_t>(reading.document_revision) : std::nullopt;
    if (session != control.last_document_session) {
        // The session is stored before the fingerprint is looked up, and the block is entered only
        // on a change, so the lookup runs once per change and not once per frame.
        control.last_document_session = session;
        control.source_fingerprint = operations::session_fingerprint(control, app);
    }

    // Each part is written as text only when one of its sources moved; the comparison and every
    // reply use the kept text.
    auto& parts = control.snapshot_parts;
    // A counter stands for the application's state, since the application is not compared member
    // by member. With both numbers at 5, a move makes it 6 against 5 and the parts are rewritten;
    // the end of this function sets `written_at` to 6, and a following call without a move keeps
    // them.
    if (application_moved) ++parts.application;
    const bool same_sources = parts.written_at == parts.application && same_record(parts.host, host);
    const float scale = ui.pixels_per_point();
    // The scale is kept as its bit pattern, so the comparison is exact and follows the same rule
    // as the other reals.
    const auto scale_bits = std::bit_cast<std::uint32_t>(scale);
    // The scale and the fingerprint are in neither the host record nor the counter, so each needs
    // its own test here.
    const bool observed_kept = same_sources && parts.scale_bits == scale_bits && parts.fingerprint == control.source_fingerprint;
    if (!observed_kept) {
        // Clearing keeps the string's storage in the usual library implementations, so repeated
        // rewrites need few allocations.
        parts.observed.clear();
        write_observed(parts.observed, control, app, host, scale);
        parts.scale_bits = scale_bits;
        parts.fingerprint = control.source_fingerprint;
    }
    // A change of readiness sets a new settle frame by itself, even when the observed text comes
    // out the same and the revision does not move.
    if (host.viewer_ready != control.last_viewer_ready) {
        control.last_viewer_ready = host.viewer_ready;
        control.settle_frame = operations::settle_frame(host);
    }
    // A rewritten text is not yet a changed one: if the application moved but the members read the
    // same, the revision stays and agents see no change.
    if (!same_snapshot(control.last_snapshot, parts.observed)) {
        // The text is copied into a shared constant string, because `parts.observed` is cleared
        // and written again later while this value must keep what it was compared with.
        control.last_snapshot = Value(korvel_base::json::Written{std::make_shared<const std::string>(parts.observed)});
        ++control.revision;
        control.settle_frame = operations::settle_frame(host);
    }
    const text::Clocks now = text::clocks(control, app);
    // The times alone can make the diagnostics out of date. If the elapsed time goes from 1500 to
    // 1516 ms with all else equal, only this part is rewritten; the observed part and the revision
    // stay as they are.
    const bool diagnostics_kept = same_sources && parts.elapsed_ms == now.elapsed_ms &&
                                  parts.request_elapsed_ms == now.timings.request_elapsed_ms &&
                                  parts.decode_prepare_ms == now.timings.combined_source_decode_prepare_ms;
    if (!diagnostics_kept) {
        parts.diagnostics.clear();
        korvel_base::json::Writer writer(parts.diagnostics);
        text::diagnostics(writer, now, app, host);
        // Stored from the reading that was just written, so the next call compares with exactly
        // what the text says.
        parts.elapsed_ms = now.elapsed_ms;
        parts.request_elapsed_ms = now.timings.request_elapsed_ms;
        parts.decode_prepare_ms = now.timings.combined_source_decode_prepare_ms;
    }
    // Copied only now, as both decisions above rest on the record the texts were last written
    // from. An equal record needs no copy.
    if (!same_sources) parts.host = host;
    parts.written_at = parts.application;
    // The whole snapshot is the diagnostics member first (its key sorts first) and then the
    // members just compared; a reply may still hold the last one, so a changed one is new text.
    if (!observed_kept || !diagnostics_kept || control.current_snapshot.is_null()) {
        // A new string is made each time instead of changing the old one, since a reply that
        // shares the old string must not see it change.
        auto whole = std::make_shared<std::string>();
        // The fixed text is 16 characters, the opening with its key being 15 and the comma 1, and
        // the observed part loses its brace. Parts of 13 and 2 characters reserve 31 and use 30,
        // so the string does not grow while it is put together.
        whole->reserve(parts.observed.size() + parts.diagnostics.size() + 16);
        whole->append("{\"diagnostics\":");
        whole->append(parts.diagnostics);
        whole->push_back(',');
        // Drops the opening brace of the observed part, whose closing brace then ends the whole.
        // Diagnostics {} and observed {"home":true} become {"diagnostics":{},"home":true}. The
        // comma before it is valid because the observed part has members in every state.
        whole->append(std::string_view(parts.observed).substr(1));
        control.current_snapshot = Value(korvel_base::json::Written{std::move(whole)});
    }
    // Comes last so that the operations are advanced with the revision, the settle frame and the
    // snapshot of this very call.
    operations::advance(control, app, ui, host);
}

}  // namespace

// Treats the application as moved without looking, so both parts are written again. The revision
// still rises only if the observed text differs.
void update(ControlState& control, Application& app, UiPort& ui, const HostRecord& host) {
    upkeep(control, app, ui, host, true);
}

// Relies on the caller: the application must not have changed since the last call. Only the host
// record, the scale, the fingerprint, the clocks and a deferred restore can lead to new text here,
// so a change made elsewhere in the application would stay out of replies until the next full
// update.
void update_between_frames(ControlState& control, Application& app, UiPort& ui, const HostRecord& host) {
    upkeep(control, app, ui, host, false);
}

}  // namespace control::snapshot
