// The typed JSON readers on one record that uses every form they offer: scalars of each width,
// optional, defaulted and repeated fields, fixed-length arrays, internally, adjacently and
// externally tagged values, an untagged choice, buffered values and units. The record is read
// from the stream (as a request line is) and from the buffered value of the same text (as the
// members kept by a tagged reader are).
//
// Invariants: a stream failure is positioned and has a text, a buffered one has a text; whatever
// the stream accepts, the buffered value accepts with the same result.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_check.hpp"
#include "korvel_base/json_decode.hpp"

namespace json = korvel_base::json;
using json::Input;
using json::JsonResult;

namespace {

// Equality is compared member by member with the default operator, so a reading that differs in
// any member shows up in the final check. JSON has no NaN, so a radius read from text equals
// itself.
struct Circle {
    double radius = 0;
    bool operator==(const Circle&) const = default;
};
struct Square {
    std::uint32_t side = 0;
    bool operator==(const Square&) const = default;
};
// Two Dots are always equal, so for this alternative the variant comparison rests on which
// alternative is held.
struct Dot {
    bool operator==(const Dot&) const = default;
};
using Shape = std::variant<Circle, Square, Dot>;

struct Target {
    // Position in target_names, not a value taken from the text: "sheet" gives 1.
    std::size_t kind = 0;
    std::optional<std::uint64_t> index;
    bool operator==(const Target&) const = default;
};

// Holds the result of one reading. The initial values stand for defaulted fields that the text
// leaves out, so both readings must start from the same ones for the comparison to mean anything.
struct Probe {
    std::uint8_t count = 0;
    std::int32_t offset = -1;
    std::optional<float> scale;
    std::vector<std::string> names;
    // The braces zero the array. Without them an absent "pair" would leave indeterminate numbers
    // in both probes, and the comparison would read them.
    std::array<std::uint64_t, 2> pair{};
    std::optional<Shape> shape;
    std::optional<Target> target;
    std::size_t mode = 0;
    // Has no field of its own in probe_fields: read_mode fills it, and only for the "level"
    // variant.
    std::optional<std::uint8_t> level;
    std::variant<std::uint64_t, std::string> id;
    bool flag = false;
    json::Value extra;
    std::int64_t wide = 0;
    bool operator==(const Probe&) const = default;
};

// The order is a contract with the switch in read_probe, which receives a field's position here:
// "count" is 0, "unit" is 11, and "wide", at 12, falls to the default case. Inserting or moving an
// entry means renumbering the cases.
constexpr json::Field probe_fields[] = {
    {"count", json::Presence::Required},  {"offset", json::Presence::Defaulted},
    {"scale", json::Presence::Nullable},  {"names", json::Presence::Defaulted},
    {"pair", json::Presence::Defaulted},  {"shape", json::Presence::Defaulted},
    {"target", json::Presence::Defaulted}, {"mode", json::Presence::Defaulted},
    {"id", json::Presence::Defaulted},    {"flag", json::Presence::Defaulted},
    {"extra", json::Presence::Defaulted}, {"unit", json::Presence::Defaulted},
    {"wide", json::Presence::Defaulted},
};
constexpr json::RecordShape probe_shape{"struct Probe", probe_fields};

// Positions match the cases in read_shape, where "dot" is taken by the default case.
constexpr std::string_view shape_names[] = {"circle", "square", "dot"};
constexpr json::TaggedShape shape_shape{"type", "internally tagged enum Shape", shape_names};
constexpr json::Field circle_fields[] = {{"radius", json::Presence::Required}};
constexpr json::RecordShape circle_shape{"struct variant Shape::Circle", circle_fields};
constexpr json::Field square_fields[] = {{"side", json::Presence::Required}};
constexpr json::RecordShape square_shape{"struct variant Shape::Square", square_fields};
constexpr json::RecordShape dot_shape{"struct variant Shape::Dot", {}};

// "none" must stay at position 2, which read_target tests as the variant without an index.
constexpr std::string_view target_names[] = {"model", "sheet", "none"};
constexpr json::AdjacentShape target_shape{"kind", "index", "adjacently tagged enum Target", target_names};

// "level" must stay at position 2, the one variant for which read_mode reads content.
constexpr std::string_view mode_names[] = {"on", "off", "level"};

// Picks the alternative by its tag, then reads the remaining members as a record of that
// alternative. For {"type":"square","side":3} the variant is 1 and the result is a Square with
// side 3.
JsonResult<Shape> read_shape(Input in) {
    auto tagged = TRY(json::read_tagged(in, shape_shape));
    // The fields come from the members kept by read_tagged, so this part takes the buffered path
    // even when the outer record is streamed.
    const Input rest(tagged.rest);
    switch (tagged.variant) {
    case 0: {
        Circle circle;
        // The shape has a single field, so the position passed to the callback can be ignored.
        TRY(json::read_record(rest, circle_shape, [&](std::size_t, Input value) -> JsonResult<void> {
            circle.radius = TRY(json::read_f64(value));
            return {};
        }));
        return Shape(circle);
    }
    case 1: {
        Square square;
        TRY(json::read_record(rest, square_shape, [&](std::size_t, Input value) -> JsonResult<void> {
            square.side = TRY(json::read_u32(value));
            return {};
        }));
        return Shape(square);
    }
    default:
        TRY(json::read_record(rest, dot_shape, [](std::size_t, Input) -> JsonResult<void> { return {}; }));
        return Shape(Dot{});
    }
}

// The variant decides whether content is needed: {"kind":"sheet","index":4} gives kind 1 and index
// 4, {"kind":"none"} gives kind 2 and no index, and {"kind":"model"} is refused for its missing
// index.
JsonResult<Target> read_target(Input in) {
    Target target;
    TRY(json::read_adjacent(in, target_shape, [&](std::size_t variant, json::VariantContent content) -> JsonResult<void> {
        target.kind = variant;
        if (variant == 2) return json::read_unit_variant(content);
        if (!content) return std::unexpected(json::refuse::missing_field(target_shape.content));
        target.index = TRY(json::read_usize(*content));
        return {};
    }));
    return target;
}

// Writes two members of the probe from one field: "off" gives mode 1 and leaves level empty, while
// {"level":7} gives mode 2 and level 7.
JsonResult<void> read_mode(Input in, Probe& probe) {
    return json::read_enum(in, mode_names, [&](std::size_t variant, json::VariantContent content) -> JsonResult<void> {
        probe.mode = variant;
        if (variant != 2) return json::read_unit_variant(content);
        const Input level = TRY(json::newtype_variant(content));
        probe.level = TRY(json::read_u8(level));
        return {};
    });
}

// The choice goes by the form of the value: 12 is held as a number, "12" as a string. Each attempt
// assigns only after its read succeeds, so a failed one leaves id untouched.
JsonResult<void> read_id(Input in, Probe& probe) {
    return json::read_untagged(in, "Id",
                               {[&](Input value) -> JsonResult<void> {
                                    probe.id = TRY(json::read_u64(value));
                                    return {};
                                },
                                [&](Input value) -> JsonResult<void> {
                                    probe.id = TRY(json::read_string(value));
                                    return {};
                                }});
}

// Serves both the stream and the buffered value, so the two results differ only if the readers
// beneath do. A failing field leaves the callback through its TRY, the outer TRY passes the error
// on, and the partly filled probe is dropped.
JsonResult<Probe> read_probe(Input in) {
    Probe probe;
    TRY(json::read_record(in, probe_shape, [&](std::size_t field, Input value) -> JsonResult<void> {
        switch (field) {
        case 0: probe.count = TRY(json::read_u8(value)); break;
        // Only this field goes through read_option, which lets it be empty; "shape" and "target"
        // hand their value straight to their own readers.
        case 1: probe.offset = TRY(json::read_i32(value)); break;
        case 2: probe.scale = TRY(json::read_option(value, json::read_f32)); break;
        case 3: probe.names = TRY(json::read_vector(value, json::read_string)); break;
        case 4: probe.pair = TRY((json::read_array<2>(value, json::read_u64))); break;
        case 5: probe.shape = TRY(read_shape(value)); break;
        case 6: probe.target = TRY(read_target(value)); break;
        case 7: TRY(read_mode(value, probe)); break;
        case 8: TRY(read_id(value, probe)); break;
        case 9: probe.flag = TRY(json::read_bool(value)); break;
        case 10: probe.extra = TRY(json::read_any(value)); break;
        // Nothing is stored, so "unit" affects the outcome only by being accepted or refused.
        case 11: TRY(json::read_unit(value)); break;
        default: probe.wide = TRY(json::read_i64(value)); break;
        }
        return {};
    }));
    return probe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    auto streamed = json::decode(text, read_probe);
    if (!streamed) {
        FUZZ_CHECK(!streamed.error().message.empty());
        FUZZ_CHECK_MSG(streamed.error().has_position(), streamed.error().text());
    }

    auto value = json::parse(text);
    // Without a value there is nothing to read a second time, but the stream must then have
    // refused the text as well.
    if (!value) {
        FUZZ_CHECK_MSG(!streamed, "the stream read a record from a text that is no JSON value");
        return 0;
    }
    auto buffered = read_probe(Input(*value));
    // Only the text is checked here, since a buffered value carries no position in the source.
    if (!buffered) FUZZ_CHECK(!buffered.error().message.empty());
    // The comparison runs one way: a text that the stream refuses may still be accepted from the
    // buffered value.
    if (streamed) {
        FUZZ_CHECK_MSG(buffered, "buffered: " + buffered.error().text());
        FUZZ_CHECK(*buffered == *streamed);
    }
    return 0;
}
