/*
 * Checks, reads and writes navigation actions. Reading takes an object with "action" and, for
 * actions that carry data, "value"; the action's number selects how the content is read. This step
 * settles the JSON form, while ranges are judged by validate(), which read_navigation does not
 * call, so a caller needing both has to run them in that order. Writing uses the index of the
 * active alternative to find the name. The numbers in read_content, the order of action_names and
 * the order of the alternatives therefore have to agree.
 */
#include "korvel_control/navigation.hpp"

#include <cmath>
#include <type_traits>

#include "decode_support.hpp"

namespace korvel_control::navigation {
namespace {

// Inclusive bounds; NaN and the infinities fail. -0 compares equal to 0 and so passes a lower
// bound of 0.
bool within(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// The limit must not be negative, or no value passes. With a limit of 1, both -1 and 1 pass and
// 1.5 fails.
bool magnitude_at_most(float value, float limit) { return within(value, -limit, limit); }

// Shared by Zoom and ZoomAt, so both accept the same factors.
bool zoom_factor(float factor) { return within(factor, limits::zoom_min, limits::zoom_max); }

// One overload per alternative: validate() picks among them by type, so an alternative without a
// fitting overload stops the build rather than passing unchecked.
bool valid(const Navigation::Fit&) { return true; }
bool valid(const Navigation::Pixel&) { return true; }
bool valid(const Navigation::Reset&) { return true; }

// Each axis is limited on its own, so a diagonal pan may reach the limit on both at once.
bool valid(const Navigation::Pan& pan) {
    return magnitude_at_most(pan.x, limits::pan_fraction) &&
           magnitude_at_most(pan.y, limits::pan_fraction);
}

bool valid(const Navigation::Orbit& orbit) {
    return magnitude_at_most(orbit.yaw, limits::orbit_radians) &&
           magnitude_at_most(orbit.pitch, limits::orbit_radians);
}

// The travel is limited by its total length and not per component, whereas the two look angles are
// limited one by one as in an orbit.
bool valid(const Navigation::Fly& fly) {
    const auto [right, up, forward] = fly.travel;
    // Each component is tested before the arithmetic, so NaN or an infinity is refused whatever
    // the other two hold.
    if (!std::isfinite(right) || !std::isfinite(up) || !std::isfinite(forward)) return false;
    // The length is taken in single precision, as the flight itself computes it.
    const float length = std::hypot(std::hypot(right, up), forward);
    // Holds the float overloads of std::hypot in place: a length in double would round differently
    // and could disagree with the flight right at the limit.
    static_assert(std::is_same_v<decltype(length), const float>);
    // Travel of 3, 4 and 12 gives hypot(3, 4) = 5, then hypot(5, 12) = 13, which is compared with
    // the limit. Finite components can still overflow to an infinite length, which fails here too;
    // the negated form would also refuse NaN.
    if (!(length <= limits::fly_metres)) return false;
    return magnitude_at_most(fly.look[0], limits::orbit_radians) &&
           magnitude_at_most(fly.look[1], limits::orbit_radians);
}

bool valid(const Navigation::Zoom& zoom) { return zoom_factor(zoom.factor); }

// A rectangle must have its edges in order, and a margin, if given, must lie from 0 to 1. Zone and
// label indices pass unchecked, as there is nothing here to compare them with.
bool valid(const Navigation::Frame& frame) {
    if (const auto* rect = std::get_if<FrameRegion::Rect>(&frame.region.value)) {
        const auto [left, top, right, bottom] = rect->bounds;
        // The comparisons are strict, so an empty rectangle fails: 10, 10, 10, 50 has left equal
        // to right and is refused, while 0, 0, 1, 1 passes.
        if (!(left < right) || !(top < bottom)) return false;
    }
    return !frame.margin || within(*frame.margin, 0.0f, 1.0f);
}

// The anchor is a fraction on both axes, with the edges 0 and 1 included.
bool valid(const Navigation::ZoomAt& zoom_at) {
    return zoom_factor(zoom_at.factor) && within(zoom_at.anchor[0], 0.0f, 1.0f) &&
           within(zoom_at.anchor[1], 0.0f, 1.0f);
}

}  // namespace

// Returns a plain yes or no, without saying which number was out of range.
bool Navigation::validate() const {
    return std::visit([](const auto& action) { return valid(action); }, value);
}

}  // namespace korvel_control::navigation

// ---- Reading ----

namespace korvel_control::navigation {

namespace {

using namespace detail;
using korvel_base::json::read_f32;
using korvel_base::json::read_record;

using N = Navigation;

// The name of the content member is used again by read_content when it reports a missing "value".
constexpr korvel_base::json::AdjacentShape action_shape{
    "action", "value", "adjacently tagged enum Navigation", action_names};

// The order gives the `kind` numbers in read_region, and the same three names are the keys to_json
// writes for a region.
constexpr std::array<std::string_view, 3> region_names = {"rect", "zone", "label"};
// Indexed by the action number, so the order is that of the first three actions; read_content uses
// it for numbers up to 2.
constexpr std::array<std::string_view, 3> unit_expectations = {
    "unit variant Navigation::Fit", "unit variant Navigation::Pixel", "unit variant Navigation::Reset"};

constexpr Field fly_fields[] = {{"travel", required}, {"look", required}};
constexpr Field frame_fields[] = {{"region", required}, {"sheet", nullable}, {"margin", nullable}};
constexpr Field zoom_at_fields[] = {{"factor", required}, {"anchor", required}};
// The shapes are named because their `expecting` text is needed twice: by require_object and by
// read_record.
constexpr RecordShape fly_shape{"struct variant Navigation::Fly", fly_fields};
constexpr RecordShape frame_shape{"struct variant Navigation::Frame", frame_fields};
constexpr RecordShape zoom_at_shape{"struct variant Navigation::ZoomAt", zoom_at_fields};

// The region's single key names its kind: {"zone":3} gives kind 1 and a Zone with index 3, and
// {"rect":[0,0,100,50]} gives kind 0 and four bounds.
JsonResult<FrameRegion> read_region(Input in) {
    FrameRegion region;
    TRY(korvel_base::json::read_enum(
        in, region_names, [&](std::size_t kind, VariantContent content) -> JsonResult<void> {
            const Input value = TRY(korvel_base::json::newtype_variant(content));
            // The last branch stands for kind 2, the remaining entry of region_names; a fourth
            // name would land there as well until it gets its own branch.
            if (kind == 0)
                region.value = FrameRegion::Rect{TRY(read_u32_quad(value))};
            else if (kind == 1)
                region.value = FrameRegion::Zone{TRY(read_index(value))};
            else
                region.value = FrameRegion::Label{TRY(read_index(value))};
            return {};
        }));
    return region;
}

JsonResult<N::Value> read_fly(Input in) {
    // Has to come before read_record, which would take the fields from an array too. On a stream
    // the check peeks at the next token, so the object is still there to be read.
    TRY(require_object(in, fly_shape.expecting));
    N::Fly fly;
    TRY(read_record(in, fly_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) fly.travel = TRY(read_f32_triple(v));
        if (f == 1) fly.look = TRY(read_f32_pair(v));
        return {};
    }));
    return fly;
}

// "sheet" and "margin" may be empty and stay apart from zero: a margin of 0 is a set value, no
// margin is an empty optional.
JsonResult<N::Value> read_frame(Input in) {
    TRY(require_object(in, frame_shape.expecting));
    N::Frame frame;
    TRY(read_record(in, frame_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) frame.region = TRY(read_region(v));
        if (f == 1) frame.sheet = TRY(read_optional_index(v));
        if (f == 2) frame.margin = TRY(korvel_base::json::read_option(v, read_f32));
        return {};
    }));
    return frame;
}

JsonResult<N::Value> read_zoom_at(Input in) {
    TRY(require_object(in, zoom_at_shape.expecting));
    N::ZoomAt zoom_at;
    TRY(read_record(in, zoom_at_shape, [&](std::size_t f, Input v) -> JsonResult<void> {
        if (f == 0) zoom_at.factor = TRY(read_f32(v));
        if (f == 1) zoom_at.anchor = TRY(read_f32_pair(v));
        return {};
    }));
    return zoom_at;
}

// The content of the action at `action`; absent when the object form had no "value".
JsonResult<N::Value> read_content(std::size_t action, VariantContent content) {
    if (action <= 2) {
        // The unit actions take nothing: an absent "value" or null.
        if (content) {
            // Content comes either as a buffered value or from a stream; `v` is null for a stream,
            // and the tests below handle the two forms in turn.
            const Value* v = content->buffered();
            if (v && !v->is_null())
                return std::unexpected(refuse::invalid_type(Unexpected::of(*v), unit_expectations[action]));
            if (!v && !korvel_base::json::is_null(*content))
                return std::unexpected(
                    content->stream()->invalid_type_here(unit_expectations[action]));
            // The null has to be consumed so that the stream stands behind it when the caller
            // reads on; a buffered value has no position to move.
            if (!v) TRY(content->stream()->read_null());
        }
        if (action == 0) return N::Fit{};
        if (action == 1) return N::Pixel{};
        return N::Reset{};
    }
    // From here on the action needs data, so an absent "value" is a missing field, where the unit
    // actions accept it.
    if (!content) return std::unexpected(refuse::missing_field(action_shape.content));
    const Input value = *content;
    switch (action) {
    case 3: {
        // The array order is the contract: the first number is x and the second y, just as to_json
        // writes them.
        const auto [x, y] = TRY(read_f32_pair(value));
        return N::Pan{x, y};
    }
    case 4: {
        const auto [yaw, pitch] = TRY(read_f32_pair(value));
        return N::Orbit{yaw, pitch};
    }
    case 5: return read_fly(value);
    case 6: return N::Zoom{TRY(read_f32(value))};
    case 7: return read_frame(value);
    // Stands for action 8, the last one, and gives the switch a return on each path.
    default: return read_zoom_at(value);
    }
}

}  // namespace

// The callback receives the action's number and its content, and stores the result once the
// content has been read in full. Action 6 with the value 2 becomes a Zoom with factor 2, whether
// or not that lies within the zoom limits.
JsonResult<Navigation> read_navigation(Input in) {
    Navigation navigation;
    TRY(korvel_base::json::read_adjacent(
        in, action_shape, [&](std::size_t action, VariantContent content) -> JsonResult<void> {
            navigation.value = TRY(read_content(action, content));
            return {};
        }));
    return navigation;
}

}  // namespace korvel_control::navigation

namespace korvel_control::navigation {

namespace {
using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using N = Navigation;
// Keeps the order of the arguments, which has to match the order in which the pair and triple
// readers take the numbers apart.
Value floats(std::initializer_list<float> values) {
    Array a;
    for (float f : values) a.emplace_back(f);
    return a;
}
}  // namespace

// Writes one key per region, the form read_region expects. The last branch takes the alternative
// to be a Label, and std::get throws if it is another.
Value to_json(const FrameRegion& region) {
    Object o;
    if (const auto* rect = std::get_if<FrameRegion::Rect>(&region.value)) {
        Array bounds;
        for (std::uint32_t b : rect->bounds) bounds.emplace_back(b);
        o.insert_or_assign("rect", std::move(bounds));
    } else if (const auto* zone = std::get_if<FrameRegion::Zone>(&region.value)) {
        o.insert_or_assign("zone", Value(static_cast<std::uint64_t>(zone->index)));
    } else {
        o.insert_or_assign("label", Value(static_cast<std::uint64_t>(std::get<FrameRegion::Label>(region.value).index)));
    }
    return o;
}

Value to_json(const Navigation& navigation) {
    Object o;
    o.insert_or_assign("action", Value(action_names[navigation.value.index()]));
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            // Fit, Pixel and Reset match no branch and are written without "value", which
            // read_content accepts for them.
            if constexpr (std::is_same_v<A, N::Pan>) {
                o.insert_or_assign("value", floats({action.x, action.y}));
            } else if constexpr (std::is_same_v<A, N::Orbit>) {
                o.insert_or_assign("value", floats({action.yaw, action.pitch}));
            } else if constexpr (std::is_same_v<A, N::Fly>) {
                Object fly;
                // The members go in by a different order than the fields of fly_fields; the reader
                // goes by key, so this does not affect reading back.
                fly.insert_or_assign("look", floats({action.look[0], action.look[1]}));
                fly.insert_or_assign("travel", floats({action.travel[0], action.travel[1], action.travel[2]}));
                o.insert_or_assign("value", std::move(fly));
            } else if constexpr (std::is_same_v<A, N::Zoom>) {
                o.insert_or_assign("value", Value(action.factor));
            } else if constexpr (std::is_same_v<A, N::Frame>) {
                Object frame;
                // An empty margin or sheet is left out instead of written as null; a margin of 0
                // or sheet 0 is still written, because the test is for presence.
                if (action.margin) frame.insert_or_assign("margin", Value(*action.margin));
                frame.insert_or_assign("region", to_json(action.region));
                if (action.sheet) frame.insert_or_assign("sheet", Value(static_cast<std::uint64_t>(*action.sheet)));
                o.insert_or_assign("value", std::move(frame));
            } else if constexpr (std::is_same_v<A, N::ZoomAt>) {
                Object zoom_at;
                zoom_at.insert_or_assign("anchor", floats({action.anchor[0], action.anchor[1]}));
                zoom_at.insert_or_assign("factor", Value(action.factor));
                o.insert_or_assign("value", std::move(zoom_at));
            }
        },
        navigation.value);
    return o;
}

}  // namespace korvel_control::navigation
