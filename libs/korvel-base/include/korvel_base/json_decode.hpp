#pragma once
// Typed reading of JSON with the refusal grammar of the control protocol.
//
// Every reader takes an `Input`: the value either at a `Reader`'s cursor (stream input) or held
// in a buffered `Value` (buffered input, as kept by a tagged record's reader). The two behave as
// agents expect from them:
// - stream faults carry their position; buffered refusals carry none until they pass back
//   through the stream reading that holds them (a record, sequence or tagged value read from the
//   stream), which positions them where its own reading then stands: behind the value that was
//   being read, after the white space and the closing "}" or "]" that follow it (a "," and the
//   white space behind it for an array);
// - a record or fixed-length array in array form with too many elements is refused by the
//   stream as "trailing characters", by a buffered value as "invalid length N, expected M
//   elements in sequence";
// - the tag of a tagged value and any variant identifier read from the stream must be a name
//   ("invalid type: integer `5`, expected variant identifier"); read from a buffered value it
//   may also be the variant's position ("expected variant index 0 <= i < N").
//
// Refusal texts ("invalid type: D, expected E" and the rest) are built by the functions of
// `refuse`; value descriptions D by `Unexpected` ("null", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"a\"", "sequence", "map").
//
// A record with named fields:
//
//     struct Agent { std::string name; std::string session; };
//     constexpr Field agent_fields[] = {{"name", Presence::Required},
//                                       {"session", Presence::Required}};
//     constexpr RecordShape agent_shape{"struct Agent", agent_fields};
//
//     JsonResult<Agent> read_agent(Input in) {
//         Agent agent;
//         TRY(read_record(in, agent_shape, [&](std::size_t field, Input value) -> JsonResult<void> {
//             std::string& slot = field == 0 ? agent.name : agent.session;
//             slot = TRY(read_string(value));
//             return {};
//         }));
//         return agent;
//     }
//
// A nullable field is read with `read_option(value, read_u64)`; a defaulted field keeps the
// value the caller put there when it is not given. A tagged record:
//
//     constexpr std::string_view ops[] = {"capabilities", "state", ...};
//     constexpr TaggedShape command_shape{"op", "internally tagged enum Command", ops};
//     auto tagged = TRY(read_tagged(in, command_shape));        // the tag and the kept members
//     switch (tagged.variant) {
//     case 26: { ... TRY(read_record(Input(tagged.rest), measurements_shape, ...)); }
//     }
//
// A whole request line, positions fixed and trailing characters refused:
//
//     auto request = decode(line, [](Input in) { return read_request(in); });
//     if (!request) reply(request.error().text());   // "missing field `api` at line 1 column 2"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/result.hpp"

namespace korvel_base::json {

// A non-owning reference to a callable, for the callbacks of the readers below (no allocation).
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(
                  std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// ---- Describing values and building refusal texts ----

// What a refusal says it met.
class Unexpected {
public:
    enum class Kind : std::uint8_t {
        Null,            // null
        Bool,            // boolean `true`
        Unsigned,        // integer `5`
        Signed,          // integer `-5`
        Float,           // floating point `2.0` (shortest round-trip layout)
        Str,             // string "…" (JSON escapes)
        Seq,             // sequence
        Map,             // map
        UnitVariant,     // unit variant
        NewtypeVariant,  // newtype variant
        Other,           // a text given by the caller
    };

    static Unexpected null() { return Unexpected(Kind::Null); }
    static Unexpected boolean(bool v) {
        Unexpected u(Kind::Bool);
        u.b_ = v;
        return u;
    }
    static Unexpected unsigned_integer(std::uint64_t v) {
        Unexpected u(Kind::Unsigned);
        u.u_ = v;
        return u;
    }
    static Unexpected signed_integer(std::int64_t v) {
        Unexpected u(Kind::Signed);
        u.i_ = v;
        return u;
    }
    static Unexpected floating(double v) {
        Unexpected u(Kind::Float);
        u.f_ = v;
        return u;
    }
    // The text must outlive the Unexpected (it is described at once by the refusals).
    static Unexpected string(std::string_view v) {
        Unexpected u(Kind::Str);
        u.s_ = v;
        return u;
    }
    static Unexpected sequence() { return Unexpected(Kind::Seq); }
    static Unexpected map() { return Unexpected(Kind::Map); }
    static Unexpected unit_variant() { return Unexpected(Kind::UnitVariant); }
    static Unexpected newtype_variant() { return Unexpected(Kind::NewtypeVariant); }
    static Unexpected other(std::string_view text) {
        Unexpected u(Kind::Other);
        u.s_ = text;
        return u;
    }
    static Unexpected of(const Number& number);
    // Describes a buffered value (the value must outlive the Unexpected).
    static Unexpected of(const Value& value);

    Kind kind() const { return kind_; }
    void append_to(std::string& out) const;
    std::string text() const;

private:
    explicit Unexpected(Kind kind) : kind_(kind) {}
    Kind kind_;
    bool b_ = false;
    std::uint64_t u_ = 0;
    std::int64_t i_ = 0;
    double f_ = 0;
    std::string_view s_;
};

namespace refuse {
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// "1 element in sequence", "N elements in sequence".
std::string elements_in_sequence(std::size_t n);
// "variant index 0 <= i < N".
std::string variant_index_range(std::size_t count);
// "{expecting} with N elements" ("with 1 element"): the array text of a record.
std::string with_elements(std::string_view expecting, std::size_t n);

// Positionless refusals (kind Data) with exactly these texts:
JsonError missing_field(std::string_view field);      // missing field `x`
JsonError duplicate_field(std::string_view field);    // duplicate field `x`
// unknown field `x`, expected {one_of} / unknown field `x`, there are no fields
JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected);
// unknown variant `x`, expected {one_of} / unknown variant `x`, there are no variants
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected);
JsonError invalid_type(const Unexpected& met, std::string_view expected);   // invalid type: D, expected E
JsonError invalid_value(const Unexpected& met, std::string_view expected);  // invalid value: D, expected E
JsonError invalid_length(std::size_t n, std::string_view expected);         // invalid length N, expected E
// data did not match any variant of untagged enum X
JsonError untagged_no_match(std::string_view type_name);
}  // namespace refuse

// ---- Inputs ----

// One value to read: at a stream reader's cursor, or a buffered value. Cheap to copy; the reader
// or the value must outlive it.
class Input {
public:
    explicit Input(Reader& reader) : reader_(&reader) {}
    explicit Input(const Value& value) : value_(&value) {}
    explicit Input(const Value&& value) = delete;  // would dangle

    Reader* stream() const { return reader_; }
    const Value* buffered() const { return value_; }
    bool is_stream() const { return reader_ != nullptr; }

private:
    Reader* reader_ = nullptr;
    const Value* value_ = nullptr;
};

// ---- Scalars ----
// Integers take JSON numbers without fraction or exponent in the type's range: a negative or too
// large one is "invalid value: integer `n`, expected {name}", a real "invalid type: floating
// point `x`, expected {name}", anything else "invalid type: D, expected {name}".
JsonResult<std::uint64_t> read_unsigned(Input in, std::uint64_t max, std::string_view name);
JsonResult<std::int64_t> read_signed(Input in, std::int64_t min, std::int64_t max,
                                     std::string_view name);
namespace detail {
template <class T, class W>
JsonResult<T> narrow(JsonResult<W> wide) {
    if (!wide) return std::unexpected(std::move(wide).error());
    return static_cast<T>(*wide);
}
}  // namespace detail
inline JsonResult<std::uint8_t> read_u8(Input in) {
    return detail::narrow<std::uint8_t>(read_unsigned(in, UINT8_MAX, "u8"));
}
inline JsonResult<std::uint16_t> read_u16(Input in) {
    return detail::narrow<std::uint16_t>(read_unsigned(in, UINT16_MAX, "u16"));
}
inline JsonResult<std::uint32_t> read_u32(Input in) {
    return detail::narrow<std::uint32_t>(read_unsigned(in, UINT32_MAX, "u32"));
}
inline JsonResult<std::uint64_t> read_u64(Input in) { return read_unsigned(in, UINT64_MAX, "u64"); }
// An index (an unsigned machine word, 64 bits here).
inline JsonResult<std::uint64_t> read_usize(Input in) { return read_unsigned(in, UINT64_MAX, "usize"); }
inline JsonResult<std::int32_t> read_i32(Input in) {
    return detail::narrow<std::int32_t>(read_signed(in, INT32_MIN, INT32_MAX, "i32"));
}
inline JsonResult<std::int64_t> read_i64(Input in) { return read_signed(in, INT64_MIN, INT64_MAX, "i64"); }
// Reals take any JSON number; integers are converted. An f32 is rounded to the nearest 32-bit
// value (beyond the range it becomes an infinity, which is not refused here).
JsonResult<double> read_f64(Input in);
JsonResult<float> read_f32(Input in);
JsonResult<bool> read_bool(Input in);            // expected "a boolean"
JsonResult<std::string> read_string(Input in);   // expected "a string"
// Any value, buffered (a copy of a buffered input).
JsonResult<Value> read_any(Input in);
// True when the input is null (for a stream, after white space, without taking it).
bool is_null(Input in);
// Reads `null` as nothing, anything else with `read`.
template <class F>
auto read_option(Input in, F&& read)
    -> JsonResult<std::optional<typename std::invoke_result_t<F&, Input>::value_type>>;
// "()": only null (a buffered empty object also, as a unit value); expected "unit".
JsonResult<void> read_unit(Input in);

// ---- Sequences ----
// A JSON array of any length; expected "a sequence". `element` is called per element in order.
JsonResult<void> read_seq(Input in, FunctionRef<JsonResult<void>(std::size_t, Input)> element);
template <class F>
auto read_vector(Input in, F&& read)
    -> JsonResult<std::vector<typename std::invoke_result_t<F&, Input>::value_type>>;
// A JSON array of exactly `n` elements; expected "an array of length N". Fewer: "invalid length
// K, expected an array of length N"; more: stream "trailing characters", buffered "invalid
// length K, expected N elements in sequence".
JsonResult<void> read_tuple(Input in, std::size_t n,
                            FunctionRef<JsonResult<void>(std::size_t, Input)> element);
template <std::size_t N, class F>
auto read_array(Input in, F&& read)
    -> JsonResult<std::array<typename std::invoke_result_t<F&, Input>::value_type, N>>;

// ---- Records ----
// Presence classes of record fields:
// - Required: must be given, never null (null is read by the field's reader and refused there);
// - Nullable: may be null; in the object form it may be left out, which the caller's field keeps
//   as null; in the array form it must be there;
// - Defaulted: may be left out in both forms (only trailing fields in the array form); the
//   caller's field then keeps its default.
enum class Presence : std::uint8_t { Required, Nullable, Defaulted };

struct Field {
    std::string_view name;
    Presence presence = Presence::Required;
};

struct RecordShape {
    std::string_view expecting;    // "struct Request", "struct variant Command::Cutout"
    std::span<const Field> fields;  // in declaration order (the array form's order)
};

// Reads a record in object or array form; `field` is called with the field's index for each
// value met, in document order, as soon as it is reached. Refusals, in the order found:
// - neither object nor array: "invalid type: D, expected {expecting}";
// - object form: "unknown field `k`, expected {names}" (or "there are no fields"), "duplicate
//   field `f`" (an earlier null counts), after the last member "missing field `f`" for the first
//   required field not given (declaration order);
// - array form: running out before a required or nullable field: "invalid length I, expected
//   {expecting} with N elements" (I the field's position); surplus elements as for read_tuple.
JsonResult<void> read_record(Input in, const RecordShape& shape,
                             FunctionRef<JsonResult<void>(std::size_t, Input)> field);

// ---- Variant identifiers and tagged values ----

// A variant name; a buffered input may also give the variant's position as an integer.
// Refusals: "unknown variant `x`, expected {names}", "invalid value: integer `n`, expected variant
// index 0 <= i < N", "invalid type: D, expected variant identifier".
JsonResult<std::size_t> read_variant_identifier(Input in, std::span<const std::string_view> names);

// A value tagged by one of its own members ("op" of an operation, "kind" of a camera).
struct TaggedShape {
    std::string_view tag;                      // "op"
    std::string_view expecting;                // "internally tagged enum Command"
    std::span<const std::string_view> variants;  // names in declaration order
};
struct Tagged {
    std::size_t variant = 0;
    // The other members in document order, repeated keys kept (object form), or the elements
    // after the tag (array form). Read the variant's record from `Input(rest)`.
    Value rest;
};
// Object form: the member whose key is the tag (anywhere, exactly once) names the variant and
// is read at once; the other members are kept. Array form: the first element names the variant,
// the others are kept. Refusals: "invalid type: D, expected {expecting}", "duplicate field
// `tag`", "missing field `tag`" (also for an empty array), and those of read_variant_identifier.
JsonResult<Tagged> read_tagged(Input in, const TaggedShape& shape);

// The content of an externally tagged variant: absent when the value was a plain string.
using VariantContent = std::optional<Input>;
// A string naming a variant, or an object with one member whose key names it and whose value is
// the content. Buffered refusals: "invalid value: map, expected map with a single key",
// "invalid type: D, expected string or map"; the stream refuses other values as "expected
// value". `variant` is called once with the variant and its content.
JsonResult<void> read_enum(Input in, std::span<const std::string_view> names,
                           FunctionRef<JsonResult<void>(std::size_t, VariantContent)> variant);
// Checks that a variant carries no content (null, or nothing); "invalid type: D, expected unit".
JsonResult<void> read_unit_variant(VariantContent content);
// The content of a variant that needs one; a plain string is "invalid type: unit variant,
// expected newtype variant".
JsonResult<Input> newtype_variant(VariantContent content);
// A choice: an enum whose variants carry nothing ("pdf", or {"pdf": null}).
JsonResult<std::size_t> read_choice(Input in, std::span<const std::string_view> names);

// A value tagged by two members, the tag and the content ({"kind":"model","index":0}), or the
// array [tag, content].
struct AdjacentShape {
    std::string_view tag;                        // "kind"
    std::string_view content;                    // "index"
    std::string_view expecting;                  // "adjacently tagged enum Target"
    std::span<const std::string_view> variants;
};
// Object form: the tag is read as a choice (a name, or {name: null}); the content member, when
// given, is handed to `variant` (absent: nullopt; a variant that needs content then refuses
// with refuse::missing_field(shape.content)). Other keys: "invalid value: string \"x\",
// expected \"tag\" or \"content\"". Array form: exactly [tag, content], the tag read by
// read_variant_identifier; fewer: "invalid length N, expected {expecting}". Stream input is
// buffered first, so its refusals are positioned behind the whole value.
JsonResult<void> read_adjacent(Input in, const AdjacentShape& shape,
                               FunctionRef<JsonResult<void>(std::size_t, VariantContent)> variant);

// A value that may take several forms: buffers it, then tries each alternative on the buffered
// value in order until one succeeds; otherwise "data did not match any variant of untagged enum
// {type_name}" (the alternatives' own refusals are not shown).
JsonResult<void> read_untagged(Input in, std::string_view type_name,
                               std::initializer_list<FunctionRef<JsonResult<void>(Input)>> alternatives);

// ---- Whole texts ----
// Reads one value from `text` with `read` (given an Input at the start), gives a positionless
// refusal the reader's position, then refuses anything but white space after the value.
template <class F>
auto decode(std::string_view text, F&& read, unsigned nesting_levels = limits::nesting_levels)
    -> std::invoke_result_t<F&, Input>;

// ---- Template definitions ----

template <class F>
auto read_option(Input in, F&& read)
    -> JsonResult<std::optional<typename std::invoke_result_t<F&, Input>::value_type>> {
    using T = typename std::invoke_result_t<F&, Input>::value_type;
    if (Reader* r = in.stream()) {
        if (r->skip_whitespace() == 'n') {
            TRY(r->read_null());
            return std::optional<T>();
        }
    } else if (in.buffered()->is_null()) {
        return std::optional<T>();
    }
    return std::optional<T>(TRY(read(in)));
}

template <class F>
auto read_vector(Input in, F&& read)
    -> JsonResult<std::vector<typename std::invoke_result_t<F&, Input>::value_type>> {
    std::vector<typename std::invoke_result_t<F&, Input>::value_type> out;
    if (const Value* v = in.buffered())
        if (const Array* a = v->if_array()) out.reserve(a->size());
    TRY(read_seq(in, [&](std::size_t, Input element) -> JsonResult<void> {
        out.push_back(TRY(read(element)));
        return {};
    }));
    return out;
}

template <std::size_t N, class F>
auto read_array(Input in, F&& read)
    -> JsonResult<std::array<typename std::invoke_result_t<F&, Input>::value_type, N>> {
    std::array<typename std::invoke_result_t<F&, Input>::value_type, N> out{};
    TRY(read_tuple(in, N, [&](std::size_t i, Input element) -> JsonResult<void> {
        out[i] = TRY(read(element));
        return {};
    }));
    return out;
}

template <class F>
auto decode(std::string_view text, F&& read, unsigned nesting_levels)
    -> std::invoke_result_t<F&, Input> {
    Reader reader(text, nesting_levels);
    auto result = read(Input(reader));
    if (!result) return std::unexpected(reader.fix_position(std::move(result).error()));
    TRY(reader.finish());
    return result;
}

}  // namespace korvel_base::json
