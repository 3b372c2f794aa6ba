/*
 * Decodes and encodes a viewpoint: the entry it belongs to, a camera, and an optional look made of
 * background, sun and drawing overlay. `read_viewpoint` is the way in and calls a reader for each
 * nested part, so a failure deep inside, such as in the sun, travels up through every level by
 * `TRY`. The camera and the sun are tagged variants, read by splitting off "kind" and decoding the
 * rest as that variant's record. Encoding follows the same nesting and leaves unset optional parts
 * out.
 */
#include "korvel_control/viewpoint.hpp"

#include "decode_support.hpp"

namespace korvel_control::viewpoint {

namespace {

using namespace detail;
using korvel_base::json::read_bool;
using korvel_base::json::read_f32;
using korvel_base::json::read_i64;
using korvel_base::json::read_option;
using korvel_base::json::read_record;
using korvel_base::json::read_string;
using korvel_base::json::read_tagged;
using korvel_base::json::read_u32;

// Entry numbers are the case numbers in `read_viewpoint`. Just "look" may be absent; a viewpoint
// without a camera or an entry is refused.
constexpr Field viewpoint_fields[] = {{"schema", required}, {"fingerprint", required},
                                      {"entry", required},  {"camera", required},
                                      {"look", defaulted}};
constexpr RecordShape viewpoint_shape{"struct Viewpoint", viewpoint_fields};

// Here position 0 is the model and the other one the sheet, the reverse of the order used for view
// values.
constexpr TaggedShape camera_shape{"kind", "internally tagged enum Camera", camera_kind_names};
// Required fields come first, so the order is angles, target, zoom, distance, diagonal_fov. In the
// model variant of a view value, distance is at 1 and target at 3; copying cases from one reader
// to the other would mix them up.
constexpr Field model_fields[] = {{"angles", required},   {"target", required},
                                  {"zoom", required},     {"distance", defaulted},
                                  {"diagonal_fov", defaulted}};
constexpr RecordShape model_shape{"struct variant Camera::Model", model_fields};
// A camera's sheet stores a `width` where a view value's sheet has a `zoom`, so the two are not
// interchangeable.
constexpr Field sheet_fields[] = {{"fitted", required}, {"center", required}, {"width", required}};
constexpr RecordShape sheet_shape{"struct variant Camera::Sheet", sheet_fields};

constexpr Field look_fields[] = {{"background", required}, {"sun", required}, {"drawing", defaulted}};
constexpr RecordShape look_shape{"struct Look", look_fields};

constexpr TaggedShape sun_shape{"kind", "internally tagged enum Sun", sun_kind_names};
constexpr Field fixed_fields[] = {{"degrees", required}};
constexpr RecordShape fixed_shape{"struct variant Sun::Fixed", fixed_fields};
constexpr Field site_fields[] = {{"instant", required}, {"summer_time", defaulted}};
constexpr RecordShape site_shape{"struct variant Sun::Site", site_fields};

constexpr Field drawing_fields[] = {{"choice", required}, {"cut", required}};
constexpr RecordShape drawing_shape{"struct DrawingOverlay", drawing_fields};

JsonResult<Camera> read_camera(Input in) {
    auto tagged = TRY(read_tagged(in, camera_shape));
    const Input rest(tagged.rest);
    // Two kinds are handled: 0 returns from inside this block, and the rest of the function reads
    // any other as a sheet.
    if (tagged.variant == 0) {
        Camera::Model m{};
        TRY(read_record(rest, model_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
            switch (f) {
            case 0: m.angles = TRY(read_f32_pair(v)); break;
            case 1: m.target = TRY(read_f32_triple(v)); break;
            case 2: m.zoom = TRY(read_f32(v)); break;
            case 3: m.distance = TRY(read_option(v, read_f32)); break;
            case 4: m.diagonal_fov = TRY(read_option(v, read_f32)); break;
            }
            return {};
        }));
        return Camera{m};
    }
    Camera::Sheet s;
    TRY(read_record(rest, sheet_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) s.fitted = TRY(read_bool(v));
        if (f == 1) s.center = TRY(read_f32_pair(v));
        if (f == 2) s.width = TRY(read_f32(v));
        return {};
    }));
    return Camera{s};
}

JsonResult<Sun> read_sun(Input in) {
    auto tagged = TRY(read_tagged(in, sun_shape));
    const Input rest(tagged.rest);
    if (tagged.variant == 0) {
        Sun::Fixed fixed{};
        // The record has one field, so the position is ignored; a second field would need a test
        // on it, or it would overwrite `degrees`.
        TRY(read_record(rest, fixed_shape, [&](std::size_t, Input v) -> JsonResult<void> {
            fixed.degrees = TRY(read_f32_pair(v));
            return {};
        }));
        return Sun{fixed};
    }
    Sun::Site site;
    TRY(read_record(rest, site_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) site.instant = TRY(read_i64(v));
        // Three states survive decoding: absent, true and false. The writer keeps them apart too,
        // since it tests whether the optional is set and not its value.
        if (f == 1) site.summer_time = TRY(read_option(v, read_bool));
        return {};
    }));
    return Sun{site};
}

JsonResult<DrawingOverlay> read_drawing(Input in) {
    DrawingOverlay d;
    TRY(read_record(in, drawing_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) d.choice = TRY(read_index(v));
        if (f == 1) d.cut = TRY(read_bool(v));
        return {};
    }));
    return d;
}

JsonResult<Look> read_look(Input in) {
    Look look;
    TRY(read_record(in, look_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        // Any string is accepted at this stage. The name is not compared with the known
        // backgrounds here, so a decoded look may still hold an unknown one.
        if (f == 0) look.background = TRY(read_string(v));
        if (f == 1) look.sun = TRY(read_sun(v));
        // `read_drawing` is passed as the reader for the content, so an overlay that is present
        // must have both its choice and its cut.
        if (f == 2) look.drawing = TRY(read_option(v, read_drawing));
        return {};
    }));
    return look;
}

using korvel_base::json::Array;
using korvel_base::json::Object;

Value pair(const std::array<float, 2>& p) { return Array{Value(p[0]), Value(p[1])}; }
Value triple(const std::array<float, 3>& t) { return Array{Value(t[0]), Value(t[1]), Value(t[2])}; }

}  // namespace

JsonResult<Viewpoint> read_viewpoint(Input in) {
    Viewpoint v;
    TRY(read_record(in, viewpoint_shape, [&](std::size_t f, Input value) -> JsonResult<void> {
        switch (f) {
        case 0: v.schema = TRY(read_u32(value)); break;
        case 1: v.fingerprint = TRY(read_string(value)); break;
        // Shares the target reader with views, so an entry has the same "kind" and "index" form in
        // both; `to_json` below likewise calls the view's writer.
        case 2: v.entry = TRY(view::read_target(value)); break;
        case 3: v.camera = TRY(read_camera(value)); break;
        case 4: v.look = TRY(read_option(value, read_look)); break;
        }
        return {};
    }));
    return v;
}

// Rebuilds the flat form that `read_camera` takes apart, with the tag among the variant's own
// fields. The kind is written as a literal, which must match the name at that variant's position
// in `camera_kind_names`, or the output could not be read back.
Value to_json(const Camera& camera) {
    Object o;
    if (const auto* m = std::get_if<Camera::Model>(&camera.value)) {
        o.insert_or_assign("angles", pair(m->angles));
        if (m->diagonal_fov) o.insert_or_assign("diagonal_fov", Value(*m->diagonal_fov));
        if (m->distance) o.insert_or_assign("distance", Value(*m->distance));
        o.insert_or_assign("kind", Value("model"));
        o.insert_or_assign("target", triple(m->target));
        o.insert_or_assign("zoom", Value(m->zoom));
        return o;
    }
    // Reached when the camera is not a model; `std::get` would throw for a further alternative
    // that has no branch here.
    const auto& s = std::get<Camera::Sheet>(camera.value);
    o.insert_or_assign("center", pair(s.center));
    o.insert_or_assign("fitted", Value(s.fitted));
    o.insert_or_assign("kind", Value("sheet"));
    o.insert_or_assign("width", Value(s.width));
    return o;
}

Value to_json(const Sun& sun) {
    Object o;
    if (const auto* fixed = std::get_if<Sun::Fixed>(&sun.value)) {
        o.insert_or_assign("degrees", pair(fixed->degrees));
        o.insert_or_assign("kind", Value("fixed"));
        return o;
    }
    const auto& site = std::get<Sun::Site>(sun.value);
    o.insert_or_assign("instant", Value(site.instant));
    o.insert_or_assign("kind", Value("site"));
    // A site with summer time set to false still writes the key; it is missing just when nothing
    // was given.
    if (site.summer_time) o.insert_or_assign("summer_time", Value(*site.summer_time));
    return o;
}

Value to_json(const DrawingOverlay& drawing) {
    Object o;
    // The cast gives the number a fixed 64-bit unsigned type before it becomes a JSON value.
    o.insert_or_assign("choice", Value(static_cast<std::uint64_t>(drawing.choice)));
    o.insert_or_assign("cut", Value(drawing.cut));
    return o;
}

Value to_json(const Look& look) {
    Object o;
    o.insert_or_assign("background", Value(look.background));
    if (look.drawing) o.insert_or_assign("drawing", to_json(*look.drawing));
    o.insert_or_assign("sun", to_json(look.sun));
    return o;
}

Value to_json(const Viewpoint& viewpoint) {
    Object o;
    o.insert_or_assign("camera", to_json(viewpoint.camera));
    o.insert_or_assign("entry", view::to_json(viewpoint.entry));
    o.insert_or_assign("fingerprint", Value(viewpoint.fingerprint));
    // A viewpoint without a look has no "look" key at all, not a null one.
    if (viewpoint.look) o.insert_or_assign("look", to_json(*viewpoint.look));
    o.insert_or_assign("schema", Value(viewpoint.schema));
    return o;
}

}  // namespace korvel_control::viewpoint
