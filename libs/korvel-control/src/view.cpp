/*
 * Decodes and encodes a view, the target it can point at, and its value, which is either a sheet
 * or a model position. Records are read through field tables whose positions select the member to
 * fill, and the first failure is passed up through `TRY` to the caller. The view value is read in
 * two stages: its "kind" is split off first, then the remaining fields go to the reader of that
 * variant. The writers mirror this and put the "kind" back among the fields.
 */
#include "korvel_control/view.hpp"

#include "decode_support.hpp"

namespace korvel_control::view {

namespace {

using namespace detail;
using korvel_base::json::read_bool;
using korvel_base::json::read_f32;
using korvel_base::json::read_option;
using korvel_base::json::read_record;
using korvel_base::json::read_string;
using korvel_base::json::read_u32;
using korvel_base::json::read_u64;

// The variant name sits under "kind" and its payload beside it under "index", unlike the view
// value, whose fields lie next to the tag itself.
constexpr korvel_base::json::AdjacentShape target_shape{"kind", "index", "adjacently tagged enum Target",
                                                        target_kind_names};
// The order of `view_value_kind_names` matters: `read_view_value` takes position 0 as the sheet
// and anything else as the model.
constexpr TaggedShape value_shape{"kind", "internally tagged enum ViewValue", view_value_kind_names};

// The order must agree with the cases in `read_view`; "occurrence", for example, is entry 3 and
// case 3.
constexpr Field view_fields[] = {{"schema", required},     {"session", required},
                                 {"fingerprint", required}, {"occurrence", required},
                                 {"viewport", required},   {"scale", required},
                                 {"value", required}};
constexpr RecordShape view_shape{"struct View", view_fields};

constexpr Field sheet_fields[] = {{"fitted", required}, {"zoom", required}, {"center", required}};
constexpr RecordShape sheet_shape{"struct variant ViewValue::Sheet", sheet_fields};

// The optional fields stand before required ones, so an array must hold their positions.
constexpr Field model_fields[] = {{"angles", required},       {"distance", defaulted},
                                  {"diagonal_fov", defaulted}, {"target", required},
                                  {"zoom", required}};
// Positions 1 and 2 are the optional distance and field of view, so `target` is case 3 in
// `read_model`. The viewpoint's camera orders the same names differently, so the two tables and
// their cases can't be swapped.
constexpr RecordShape model_shape{"struct variant ViewValue::Model", model_fields};

// Expects the fields that are left once `read_view_value` has taken the tag off.
JsonResult<ViewValue> read_sheet(Input in) {
    ViewValue::Sheet sheet{};
    TRY(read_record(in, sheet_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) sheet.fitted = TRY(read_bool(v));
        if (f == 1) sheet.zoom = TRY(read_f32(v));
        if (f == 2) sheet.center = TRY(read_f32_pair(v));
        return {};
    }));
    return ViewValue{sheet};
}

JsonResult<ViewValue> read_model(Input in) {
    ViewValue::Model model;
    TRY(read_record(in, model_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        switch (f) {
        case 0: model.angles = TRY(read_f32_pair(v)); break;
        case 1: model.distance = TRY(read_option(v, read_f32)); break;
        case 2: model.diagonal_fov = TRY(read_option(v, read_f32)); break;
        case 3: model.target = TRY(read_f32_triple(v)); break;
        case 4: model.zoom = TRY(read_f32(v)); break;
        }
        return {};
    }));
    return ViewValue{model};
}

using korvel_base::json::Array;
using korvel_base::json::Object;

Value pair(const std::array<float, 2>& p) { return Array{Value(p[0]), Value(p[1])}; }
Value triple(const std::array<float, 3>& t) { return Array{Value(t[0]), Value(t[1]), Value(t[2])}; }

}  // namespace

JsonResult<Target> read_target(Input in) {
    Target target;
    TRY(korvel_base::json::read_adjacent(
        in, target_shape, [&](std::size_t kind, VariantContent content) -> JsonResult<void> {
            // A target without its payload is refused as a missing field, before the content is
            // dereferenced below.
            if (!content) return std::unexpected(refuse::missing_field(target_shape.content));
            // The position of the name becomes the enum value directly, so `Target::Kind` and
            // `target_kind_names` must keep the same order. `to_json` relies on this too when it
            // indexes the names by the enum.
            target.kind = static_cast<Target::Kind>(kind);
            target.index = TRY(read_index(*content));
            return {};
        }));
    return target;
}

JsonResult<ViewValue> read_view_value(Input in) {
    auto tagged = TRY(korvel_base::json::read_tagged(in, value_shape));
    const Input rest(tagged.rest);
    // A third kind added to the names would land in `read_model` unless this choice is extended as
    // well.
    return tagged.variant == 0 ? read_sheet(rest) : read_model(rest);
}

JsonResult<View> read_view(Input in) {
    View view;
    TRY(read_record(in, view_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        switch (f) {
        case 0: view.schema = TRY(read_u32(v)); break;
        case 1: view.session = TRY(read_u64(v)); break;
        case 2: view.fingerprint = TRY(read_string(v)); break;
        case 3: view.occurrence = TRY(read_index(v)); break;
        case 4: view.viewport = TRY(read_u32_pair(v)); break;
        case 5: view.scale = TRY(read_f32(v)); break;
        case 6: view.value = TRY(read_view_value(v)); break;
        }
        return {};
    }));
    return view;
}

Value to_json(const Target& target) {
    Object o;
    o.insert_or_assign("index", Value(static_cast<std::uint64_t>(target.index)));
    o.insert_or_assign("kind", Value(target_kind_names[static_cast<std::size_t>(target.kind)]));
    return o;
}

Value to_json(const ViewValue& value) {
    Object o;
    if (const auto* sheet = std::get_if<ViewValue::Sheet>(&value.value)) {
        o.insert_or_assign("center", pair(sheet->center));
        o.insert_or_assign("fitted", Value(sheet->fitted));
        o.insert_or_assign("kind", Value("sheet"));
        o.insert_or_assign("zoom", Value(sheet->zoom));
        return o;
    }
    // With the sheet handled above, the model is the alternative left; `std::get` throws if the
    // variant holds anything else.
    const auto& model = std::get<ViewValue::Model>(value.value);
    o.insert_or_assign("angles", pair(model.angles));
    // Both optional members are left out when unset, which the reader accepts because their fields
    // are marked `defaulted`.
    if (model.diagonal_fov) o.insert_or_assign("diagonal_fov", Value(*model.diagonal_fov));
    if (model.distance) o.insert_or_assign("distance", Value(*model.distance));
    o.insert_or_assign("kind", Value("model"));
    o.insert_or_assign("target", triple(model.target));
    o.insert_or_assign("zoom", Value(model.zoom));
    return o;
}

Value to_json(const View& view) {
    Object o;
    o.insert_or_assign("fingerprint", Value(view.fingerprint));
    o.insert_or_assign("occurrence", Value(static_cast<std::uint64_t>(view.occurrence)));
    o.insert_or_assign("scale", Value(view.scale));
    o.insert_or_assign("schema", Value(view.schema));
    o.insert_or_assign("session", Value(view.session));
    o.insert_or_assign("value", to_json(view.value));
    o.insert_or_assign("viewport",
                       Array{Value(view.viewport[0]), Value(view.viewport[1])});
    return o;
}

}  // namespace korvel_control::view
