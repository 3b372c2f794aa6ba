/*
 * Turns JSON objects tagged by "kind" into MeasureAction values and writes such values back as
 * JSON. Reading takes two steps: the tag comes off and becomes a variant number, then the
 * remaining members go to that variant's reader, which fills a struct through a field table and a
 * callback. A failure in either step is returned through TRY, so a half-read action does not come
 * out. Both directions rely on the order of the name lists: a name's position is its variant
 * number or enumerator value, so lists, switch and alternatives must stay in step.
 */
#include "korvel_control/measure.hpp"

#include "decode_support.hpp"

namespace korvel_control::measure {

namespace {

using namespace detail;
using korvel_base::json::read_bool;
using korvel_base::json::read_f64;
using korvel_base::json::read_record;
using korvel_base::json::read_vector;

using M = MeasureAction;

// The position of a name in kind_names is the number that read_measure_action switches on, so a
// new name put in the middle shifts the cases after it.
constexpr TaggedShape tagged_shape{"kind", "internally tagged enum MeasureAction", kind_names};

// In these tables the position of a field is the number `f` its reader's callback receives:
// "close" stands third and arrives as 2. Reordering a table means renumbering the tests in the
// callback.
constexpr Field add_fields[] = {{"points", required}, {"finish", defaulted}, {"close", defaulted}};
constexpr Field mode_fields[] = {{"active", required}};
// The index is nullable because a selection may be empty; to_json leaves the member out in that
// case.
constexpr Field select_fields[] = {{"index", nullable}};
constexpr Field index_point_fields[] = {{"index", required}, {"point", required}};
constexpr Field move_point_fields[] = {{"index", required}, {"point", required}, {"to", required}};
constexpr Field insert_point_fields[] = {{"index", required}, {"side", required}, {"at", required}};
constexpr Field delete_fields[] = {{"index", required}};
constexpr Field custom_scale_fields[] = {{"denominator", required}};
constexpr Field start_calibration_fields[] = {{"points", defaulted}};
constexpr Field calibrate_fields[] = {{"from", required}, {"to", required}, {"metres", required}};
constexpr Field magnifier_fields[] = {{"mode", required}};

// One element that is not a pair of u32 numbers fails the whole list; no shortened list is
// returned.
JsonResult<std::vector<Pixel>> read_pixels(Input in) { return read_vector(in, read_u32_pair); }

JsonResult<M> read_add(Input in) {
    // The braces matter: "finish" and "close" may be left out of the JSON, and their members then
    // keep the values set here.
    M::Add a{};
    TRY(read_record(in, {"struct variant MeasureAction::Add", add_fields},
                    [&](std::size_t f, Input v) -> JsonResult<void> {
                        if (f == 0) a.points = TRY(read_pixels(v));
                        if (f == 1) a.finish = TRY(read_bool(v));
                        if (f == 2) a.close = TRY(read_bool(v));
                        return {};
                    }));
    return M{std::move(a)};
}

// The table has a single field, so the callback leaves its position unnamed and unchecked; the
// other one-field readers below do the same. A second field would need the `f` tests seen in
// read_add.
JsonResult<M> read_mode(Input in) {
    M::Mode m;
    TRY(read_record(in, {"struct variant MeasureAction::Mode", mode_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        m.active = TRY(read_bool(v));
                        return {};
                    }));
    return M{m};
}

JsonResult<M> read_select(Input in) {
    // An empty index is a valid result here and stands for a select without a target, unlike the
    // index of read_delete, which has to be present.
    M::Select s;
    TRY(read_record(in, {"struct variant MeasureAction::Select", select_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        s.index = TRY(read_optional_index(v));
                        return {};
                    }));
    return M{s};
}

// select_point and remove_point share their two fields.
template <class Variant>
JsonResult<M> read_index_point(Input in, std::string_view expecting) {
    // Variant has to offer `index` and `point` of the same type, as the conditional below picks
    // one of the two members as the target of the assignment.
    Variant p;
    TRY(read_record(in, {expecting, index_point_fields}, [&](std::size_t f, Input v) -> JsonResult<void> {
        (f == 0 ? p.index : p.point) = TRY(read_index(v));
        return {};
    }));
    return M{p};
}

// The three fields are required, so a missing one fails the record and `p` is not returned partly
// filled. Whether the index and point exist is not decided here, since the reader sees nothing but
// the JSON.
JsonResult<M> read_move_point(Input in) {
    M::MovePoint p;
    TRY(read_record(in, {"struct variant MeasureAction::MovePoint", move_point_fields},
                    [&](std::size_t f, Input v) -> JsonResult<void> {
                        if (f == 0) p.index = TRY(read_index(v));
                        if (f == 1) p.point = TRY(read_index(v));
                        if (f == 2) p.to = TRY(read_u32_pair(v));
                        return {};
                    }));
    return M{p};
}

// Works like read_move_point, with the side read as a plain index: a negative or fractional number
// is refused, while an upper limit is not applied at this stage.
JsonResult<M> read_insert_point(Input in) {
    M::InsertPoint p;
    TRY(read_record(in, {"struct variant MeasureAction::InsertPoint", insert_point_fields},
                    [&](std::size_t f, Input v) -> JsonResult<void> {
                        if (f == 0) p.index = TRY(read_index(v));
                        if (f == 1) p.side = TRY(read_index(v));
                        if (f == 2) p.at = TRY(read_u32_pair(v));
                        return {};
                    }));
    return M{p};
}

// Uses read_index rather than the optional form, so null is refused instead of being taken as
// "nothing to delete".
JsonResult<M> read_delete(Input in) {
    M::Delete d;
    TRY(read_record(in, {"struct variant MeasureAction::Delete", delete_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        d.index = TRY(read_index(v));
                        return {};
                    }));
    return M{d};
}

// clear and cancel_calibration take no fields: any member is unknown, any element surplus.
template <class Variant>
JsonResult<M> read_no_fields(Input in, std::string_view expecting) {
    // With an empty table the callback has no field to store and merely completes the call. The
    // call itself is still needed, as it is what refuses {"kind":"clear","index":1} for its extra
    // member.
    TRY(read_record(in, {expecting, {}}, [](std::size_t, Input) -> JsonResult<void> { return {}; }));
    return M{Variant{}};
}

// The denominator is a double, so scales that are not whole numbers can be given; this step checks
// the JSON form, not the size of the number.
JsonResult<M> read_custom_scale(Input in) {
    M::CustomScale c;
    TRY(read_record(in, {"struct variant MeasureAction::CustomScale", custom_scale_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        c.denominator = TRY(read_f64(v));
                        return {};
                    }));
    return M{c};
}

// "points" may be absent, which leaves the list as default construction made it; when given, it is
// read like the points of read_add.
JsonResult<M> read_start_calibration(Input in) {
    M::StartCalibration s;
    TRY(read_record(in, {"struct variant MeasureAction::StartCalibration", start_calibration_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        s.points = TRY(read_pixels(v));
                        return {};
                    }));
    return M{std::move(s)};
}

// The two ends are pixel pairs and the distance a double. All three are required, because a scale
// cannot be derived from fewer.
JsonResult<M> read_calibrate(Input in) {
    M::Calibrate c;
    TRY(read_record(in, {"struct variant MeasureAction::Calibrate", calibrate_fields},
                    [&](std::size_t f, Input v) -> JsonResult<void> {
                        if (f == 0) c.from = TRY(read_u32_pair(v));
                        if (f == 1) c.to = TRY(read_u32_pair(v));
                        if (f == 2) c.metres = TRY(read_f64(v));
                        return {};
                    }));
    return M{c};
}

// Calls read_magnifier_mode, which is defined further down outside the unnamed namespace, so the
// call depends on its declaration in the header.
JsonResult<M> read_magnifier(Input in) {
    M::Magnifier m;
    TRY(read_record(in, {"struct variant MeasureAction::Magnifier", magnifier_fields},
                    [&](std::size_t, Input v) -> JsonResult<void> {
                        m.mode = TRY(read_magnifier_mode(v));
                        return {};
                    }));
    return M{m};
}

}  // namespace

// Example: {"kind":"select_point","index":1,"point":2} gives variant 3 and a rest with "index" and
// "point", from which read_index_point builds a SelectPoint with index 1 and point 2. `rest` is
// made from `tagged.rest`, so `tagged` has to live until the chosen reader is done.
JsonResult<MeasureAction> read_measure_action(Input in) {
    auto tagged = TRY(korvel_base::json::read_tagged(in, tagged_shape));
    const Input rest(tagged.rest);
    switch (tagged.variant) {
    case 0: return read_add(rest);
    case 1: return read_mode(rest);
    case 2: return read_select(rest);
    case 3: return read_index_point<M::SelectPoint>(rest, "struct variant MeasureAction::SelectPoint");
    case 4: return read_move_point(rest);
    case 5: return read_insert_point(rest);
    case 6: return read_index_point<M::RemovePoint>(rest, "struct variant MeasureAction::RemovePoint");
    case 7: return read_delete(rest);
    case 8: return read_no_fields<M::Clear>(rest, "struct variant MeasureAction::Clear");
    case 9: return read_custom_scale(rest);
    case 10: return read_start_calibration(rest);
    case 11: return read_no_fields<M::CancelCalibration>(rest, "struct variant MeasureAction::CancelCalibration");
    case 12: return read_calibrate(rest);
    case 13: return read_magnifier(rest);
    }
    // Answers a variant number without a case above, which also covers a name added to kind_names
    // before its case: it is refused with the valid range instead of running off the end of the
    // function.
    return std::unexpected(refuse::invalid_value(Unexpected::unsigned_integer(tagged.variant),
                                                 refuse::variant_index_range(kind_names.size())));
}

// For a bare name that is not wrapped in JSON. The match is exact, including letter case, and its
// position in the list is cast to the enumerator, so magnifier_mode_names must follow the
// enumerators from 0 without gaps.
JsonResult<MagnifierMode> match_magnifier_mode(std::string_view name) {
    return match_choice<MagnifierMode>(name, magnifier_mode_names);
}

// The same list serves the JSON form, so both ways of naming a mode accept the same names.
JsonResult<MagnifierMode> read_magnifier_mode(Input in) {
    return read_choice_as<MagnifierMode>(in, magnifier_mode_names);
}

}  // namespace korvel_control::measure

namespace korvel_control::measure {

namespace {
using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;

Value pixel(const Pixel& p) { return Array{Value(p[0]), Value(p[1])}; }
// An empty list becomes an empty array, not null, which keeps "points" present in the output and
// readable again.
Value pixels(const std::vector<Pixel>& list) {
    Array a;
    a.reserve(list.size());
    for (const Pixel& p : list) a.push_back(pixel(p));
    return a;
}
// The cast fixes the number as 64-bit unsigned whatever the width of std::size_t on the platform.
Value index(std::size_t i) { return Value(static_cast<std::uint64_t>(i)); }
}  // namespace

// The reverse of read_measure_action: the active alternative's index picks the name, then the
// visitor adds that alternative's members under the keys of the field tables.
Value to_json(const MeasureAction& action) {
    Object o;
    o.insert_or_assign("kind", Value(kind_names[action.value.index()]));
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // Clear and CancelCalibration match no branch and keep "kind" alone, which is the form
            // read_no_fields accepts. The chain has no final else, so a new alternative with
            // fields compiles without a branch but is written without them.
            if constexpr (std::is_same_v<A, MeasureAction::Add>) {
                o.insert_or_assign("points", pixels(a.points));
                // The two flags are written even when false, although the reader can do without
                // them.
                o.insert_or_assign("finish", Value(a.finish));
                o.insert_or_assign("close", Value(a.close));
            } else if constexpr (std::is_same_v<A, MeasureAction::Mode>) {
                o.insert_or_assign("active", Value(a.active));
            } else if constexpr (std::is_same_v<A, MeasureAction::Select>) {
                // An empty selection omits the member rather than writing null, while index 0 is
                // written, since the test is for presence and not for the number.
                if (a.index) o.insert_or_assign("index", index(*a.index));
            } else if constexpr (std::is_same_v<A, MeasureAction::SelectPoint> ||
                                 std::is_same_v<A, MeasureAction::RemovePoint>) {
                o.insert_or_assign("index", index(a.index));
                o.insert_or_assign("point", index(a.point));
            } else if constexpr (std::is_same_v<A, MeasureAction::MovePoint>) {
                o.insert_or_assign("index", index(a.index));
                o.insert_or_assign("point", index(a.point));
                o.insert_or_assign("to", pixel(a.to));
            } else if constexpr (std::is_same_v<A, MeasureAction::InsertPoint>) {
                o.insert_or_assign("index", index(a.index));
                o.insert_or_assign("side", index(a.side));
                o.insert_or_assign("at", pixel(a.at));
            } else if constexpr (std::is_same_v<A, MeasureAction::Delete>) {
                o.insert_or_assign("index", index(a.index));
            } else if constexpr (std::is_same_v<A, MeasureAction::CustomScale>) {
                o.insert_or_assign("denominator", Value(a.denominator));
            } else if constexpr (std::is_same_v<A, MeasureAction::StartCalibration>) {
                o.insert_or_assign("points", pixels(a.points));
            } else if constexpr (std::is_same_v<A, MeasureAction::Calibrate>) {
                o.insert_or_assign("from", pixel(a.from));
                o.insert_or_assign("to", pixel(a.to));
                o.insert_or_assign("metres", Value(a.metres));
            } else if constexpr (std::is_same_v<A, MeasureAction::Magnifier>) {
                // The reverse of match_magnifier_mode: the enumerator's value is the position of
                // its name.
                o.insert_or_assign("mode", Value(magnifier_mode_names[static_cast<std::size_t>(a.mode)]));
            }
        },
        action.value);
    return o;
}

}  // namespace korvel_control::measure
