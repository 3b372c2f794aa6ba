/*
 * Decodes JSON into typed values from either of two sources: a `Reader` standing in a text, or a
 * `Value` already in memory. Each reader asks its `Input` which one it has and follows a separate
 * path for it. Readers of compound values call back with an index and the `Input` of one part, and
 * the callback decodes and stores that part. The first refusal ends the read through `TRY`, while
 * parts stored before it stay stored. Forms that may have to be looked at out of order are held as
 * a `Value` first.
 */
#include "korvel_base/json_decode.hpp"

#include <cfloat>
#include <cmath>

#include "korvel_base/json_write.hpp"

namespace korvel_base::json {

// ---- Descriptions and refusal texts ----

Unexpected Unexpected::of(const Number& number) {
    // The kind decides which accessor has a value, so the unchecked dereferences hold only under
    // their own case.
    switch (number.kind()) {
    case Number::Kind::NonNegative: return unsigned_integer(*number.as_u64());
    case Number::Kind::Negative: return signed_integer(*number.as_i64());
    case Number::Kind::Real: break;
    }
    return floating(number.as_f64());
}

Unexpected Unexpected::of(const Value& value) {
    // Arrays and objects are described by their kind alone; scalars carry their value into the
    // text.
    switch (value.type()) {
    case Value::Type::Null: return null();
    case Value::Type::Bool: return boolean(*value.if_bool());
    case Value::Type::Number: return of(*value.if_number());
    case Value::Type::String: return string(*value.if_string());
    case Value::Type::Array: return sequence();
    case Value::Type::Object: return map();
    case Value::Type::Written: break;  // readers never make one
    }
    return null();
}

// The number 3 becomes integer `3` in backquotes, while strings stand in double quotes and go
// through `write_string_content`. `Kind::Other` is the one kind whose text is taken over as it is.
void Unexpected::append_to(std::string& out) const {
    switch (kind_) {
    case Kind::Null: out.append("null"); return;
    case Kind::Bool: out.append(b_ ? "boolean `true`" : "boolean `false`"); return;
    case Kind::Unsigned:
        out.append("integer `");
        out.append(std::to_string(u_));
        out.push_back('`');
        return;
    case Kind::Signed:
        out.append("integer `");
        out.append(std::to_string(i_));
        out.push_back('`');
        return;
    case Kind::Float:
        out.append("floating point `");
        write_shortest(out, f_);
        out.push_back('`');
        return;
    case Kind::Str:
        out.append("string \"");
        write_string_content(out, s_);
        out.push_back('"');
        return;
    case Kind::Seq: out.append("sequence"); return;
    case Kind::Map: out.append("map"); return;
    case Kind::UnitVariant: out.append("unit variant"); return;
    case Kind::NewtypeVariant: out.append("newtype variant"); return;
    case Kind::Other: out.append(s_); return;
    }
}

std::string Unexpected::text() const {
    std::string out;
    append_to(out);
    return out;
}

namespace refuse {

// Gives `a` for one name, `a` or `b` for two, and one of `a`, `b`, `c` for more. An empty list has
// no sensible text here, so `unknown_field` and `unknown_variant` deal with it before they call.
std::string one_of(std::span<const std::string_view> names) {
    std::string out;
    auto quoted = [&](std::string_view name) {
        out.push_back('`');
        out.append(name);
        out.push_back('`');
    };
    if (names.size() == 1) {
        quoted(names[0]);
    } else if (names.size() == 2) {
        quoted(names[0]);
        out.append(" or ");
        quoted(names[1]);
    } else {
        out.append("one of ");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out.append(", ");
            quoted(names[i]);
        }
    }
    return out;
}

std::string elements_in_sequence(std::size_t n) {
    return n == 1 ? std::string("1 element in sequence")
                  : std::to_string(n) + " elements in sequence";
}

std::string variant_index_range(std::size_t count) {
    return "variant index 0 <= i < " + std::to_string(count);
}

// "struct P" and 2 give "struct P with 2 elements"; only the count 1 takes the singular.
std::string with_elements(std::string_view expecting, std::size_t n) {
    std::string out(expecting);
    out.append(" with ");
    out.append(std::to_string(n));
    out.append(n == 1 ? " element" : " elements");
    return out;
}

JsonError missing_field(std::string_view field) {
    return refusal("missing field `" + std::string(field) + "`");
}

JsonError duplicate_field(std::string_view field) {
    return refusal("duplicate field `" + std::string(field) + "`");
}

// For the key z and the fields x and y the text is: unknown field `z`, expected `x` or `y`.
JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected) {
    std::string text = "unknown field `" + std::string(key) + "`, ";
    if (expected.empty())
        text.append("there are no fields");
    else
        text.append("expected " + one_of(expected));
    return refusal(std::move(text));
}

JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
    std::string text = "unknown variant `" + std::string(name) + "`, ";
    if (expected.empty())
        text.append("there are no variants");
    else
        text.append("expected " + one_of(expected));
    return refusal(std::move(text));
}

// For a value of the wrong kind, such as a string where a number is wanted. A value of the right
// kind that cannot be accepted, such as a number out of range, goes to `invalid_value`.
JsonError invalid_type(const Unexpected& met, std::string_view expected) {
    std::string text = "invalid type: ";
    met.append_to(text);
    text.append(", expected ");
    text.append(expected);
    return refusal(std::move(text));
}

JsonError invalid_value(const Unexpected& met, std::string_view expected) {
    std::string text = "invalid value: ";
    met.append_to(text);
    text.append(", expected ");
    text.append(expected);
    return refusal(std::move(text));
}

// `n` is the length or index at which the reading failed, and `expected` is the full wording of
// what was wanted.
JsonError invalid_length(std::size_t n, std::string_view expected) {
    return refusal("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

JsonError untagged_no_match(std::string_view type_name) {
    return refusal("data did not match any variant of untagged enum " + std::string(type_name));
}

}  // namespace refuse

namespace {

// Reads the value at the stream's cursor when it is a number; other values are refused as of
// the wrong type for `expected`. The number's own refusal is positioned behind it.
template <class Check>
auto read_stream_number(Reader& r, std::string_view expected, Check check)
    -> decltype(check(Number())) {
    const int c = r.skip_whitespace();
    if (c == -1) return fail(r.error_at_peek(Syntax::EofWhileParsingValue));
    // A number can begin only with a minus sign or a digit, so one character is enough to tell a
    // wrong type from a number that is badly written, which `read_number` refuses itself.
    if (c != '-' && !(c >= '0' && c <= '9')) return fail(r.invalid_type_here(expected));
    const Number n = TRY(r.read_number());
    auto result = check(n);
    // `check` sees only the number and knows no place in the text, so its refusal gets the
    // position here, after the number has been consumed.
    if (!result) return fail(r.fix_position(std::move(result).error()));
    return result;
}

template <class Check>
auto read_number_input(Input in, std::string_view expected, Check check)
    -> decltype(check(Number())) {
    // Both sources go through the same `check`, so that limits and refusal texts cannot differ
    // between them. A refusal on the buffered path gets no position here.
    if (Reader* r = in.stream()) return read_stream_number(*r, expected, check);
    const Value& v = *in.buffered();
    if (const Number* n = v.if_number()) return check(*n);
    return fail(refuse::invalid_type(Unexpected::of(v), expected));
}

// Gives `names.size()` when the name is not there; callers must compare with it before they use
// the index. Of equal names the first one counts.
std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return names.size();
}

JsonResult<std::size_t> variant_by_name(std::span<const std::string_view> names,
                                        std::string_view name) {
    const std::size_t i = find_name(names, name);
    if (i == names.size()) return fail(refuse::unknown_variant(name, names));
    return i;
}

// The names of a record's fields, for the unknown-field text.
std::vector<std::string_view> field_names(const RecordShape& shape) {
    std::vector<std::string_view> names;
    names.reserve(shape.fields.size());
    for (const Field& f : shape.fields) names.push_back(f.name);
    return names;
}

std::size_t find_field(const RecordShape& shape, std::string_view key) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].name == key) return i;
    return shape.fields.size();
}

// Fields already given in the object form. Records have few fields; a bit set avoids allocation.
class SeenFields {
public:
    explicit SeenFields(std::size_t n) {
        // Up to 64 fields fit the bits 0 to 63 of `bits_`. Beyond that the vector is filled, and
        // its not being empty is what tells the other methods to use it. Shifting a 64-bit word by
        // 64 or more would be undefined.
        if (n > 64) many_.assign(n, false);
    }
    // Marks field `i` and tells whether it was marked before, so that one call both records a key
    // and finds a duplicate. `i` must be below the `n` of the constructor.
    bool test_and_set(std::size_t i) {
        if (!many_.empty()) {
            const bool was = many_[i];
            many_[i] = true;
            return was;
        }
        const std::uint64_t bit = std::uint64_t{1} << i;
        const bool was = (bits_ & bit) != 0;
        bits_ |= bit;
        return was;
    }
    bool test(std::size_t i) const {
        if (!many_.empty()) return many_[i];
        return (bits_ & (std::uint64_t{1} << i)) != 0;
    }

private:
    std::uint64_t bits_ = 0;
    std::vector<bool> many_;
};

JsonResult<void> check_missing(const RecordShape& shape, const SeenFields& seen) {
    // Reports the first missing field in the order of the shape, not of the input. Only `Required`
    // fields are refused; for another absent field the callback simply never runs, so its target
    // must already hold the default.
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (!seen.test(i) && shape.fields[i].presence == Presence::Required)
            return fail(refuse::missing_field(shape.fields[i].name));
    return {};
}

JsonResult<void> unknown_field_of(const RecordShape& shape, std::string_view key) {
    // The list of names is built only for the refusal, so that a successful read does not pay for
    // it.
    const auto names = field_names(shape);
    return fail(refuse::unknown_field(key, names));
}

// A stream array or object whose content `body` reads: the closing bracket is read even after a
// refusal (which is then positioned behind it), as agents see positions.
template <class Body>
JsonResult<void> stream_array(Reader& r, Body body) {
    auto seq = TRY(r.begin_array());
    auto result = body(seq);
    // Runs before `result` is looked at. When both have failed, the refusal of the body is the one
    // reported, as it came first.
    auto end = r.end_array();
    if (!result) return fail(r.fix_position(std::move(result).error()));
    if (!end) return end;
    return {};
}

template <class Body>
JsonResult<void> stream_object(Reader& r, Body body) {
    auto map = TRY(r.begin_object());
    auto result = body(map);
    auto end = r.end_object();
    if (!result) return fail(r.fix_position(std::move(result).error()));
    if (!end) return end;
    return {};
}

}  // namespace

// ---- Scalars ----

JsonResult<std::uint64_t> read_unsigned(Input in, std::uint64_t max, std::string_view name) {
    // A negative number or one above `max` is an invalid value, whereas a number of kind `Real` is
    // an invalid type, whatever its size. With max = 255, 255 is accepted and 256 is refused as a
    // value.
    return read_number_input(in, name, [&](const Number& n) -> JsonResult<std::uint64_t> {
        switch (n.kind()) {
        case Number::Kind::NonNegative:
            if (*n.as_u64() <= max) return *n.as_u64();
            return fail(refuse::invalid_value(Unexpected::of(n), name));
        case Number::Kind::Negative: return fail(refuse::invalid_value(Unexpected::of(n), name));
        case Number::Kind::Real: break;
        }
        return fail(refuse::invalid_type(Unexpected::of(n), name));
    });
}

JsonResult<std::int64_t> read_signed(Input in, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
    return read_number_input(in, name, [&](const Number& n) -> JsonResult<std::int64_t> {
        switch (n.kind()) {
        case Number::Kind::NonNegative:
            // The comparison is made unsigned, since the number may be larger than any signed one.
            // `max` must therefore not be negative: the cast would turn it into a huge limit.
            if (*n.as_u64() <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(*n.as_u64());
            return fail(refuse::invalid_value(Unexpected::of(n), name));
        case Number::Kind::Negative:
            // Negative numbers need only the lower limit, as non-negative ones need only the
            // upper.
            if (*n.as_i64() >= min) return *n.as_i64();
            return fail(refuse::invalid_value(Unexpected::of(n), name));
        case Number::Kind::Real: break;
        }
        return fail(refuse::invalid_type(Unexpected::of(n), name));
    });
}

JsonResult<double> read_f64(Input in) {
    return read_number_input(in, "f64", [](const Number& n) -> JsonResult<double> {
        // Every kind of number is taken. Integers beyond 2^53 may be rounded, because a double has
        // 53 bits of precision.
        return n.as_f64();
    });
}

namespace {

// A real rounded to the nearest 32-bit value; beyond the range it becomes an infinity.
float narrow_to_f32(double v) {
    // Halfway between the largest finite float and the next power of two: from here on the
    // nearest value is the infinity.
    constexpr double overflow_edge = 0x1.ffffffp127;
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v >= overflow_edge) return std::numeric_limits<float>::infinity();
    if (v <= -overflow_edge) return -std::numeric_limits<float>::infinity();
    // Between the largest float and the edge the nearest value is still the largest float. It is
    // given back directly, because the language does not define the cast for values outside the
    // range of float.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace

JsonResult<float> read_f32(Input in) {
    return read_number_input(in, "f32", [](const Number& n) -> JsonResult<float> {
        switch (n.kind()) {
        // Integers are cast straight to float, which rounds once. By way of double 2^60 + 2^36 + 1
        // would first lose its 1 and then, lying exactly halfway, round down to 2^60; the direct
        // cast rounds it up to 2^60 + 2^37.
        case Number::Kind::NonNegative: return static_cast<float>(*n.as_u64());
        case Number::Kind::Negative: return static_cast<float>(*n.as_i64());
        case Number::Kind::Real: break;
        }
        return narrow_to_f32(n.as_f64());
    });
}

JsonResult<bool> read_bool(Input in) {
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        // The first letter only chooses the path; the reader checks the rest of the word.
        if (c == 't' || c == 'f') return r->read_bool();
        return fail(r->invalid_type_here("a boolean"));
    }
    const Value& v = *in.buffered();
    if (const bool* b = v.if_bool()) return *b;
    return fail(refuse::invalid_type(Unexpected::of(v), "a boolean"));
}

JsonResult<std::string> read_string(Input in) {
    if (Reader* r = in.stream()) {
        // The result owns its characters, so it stays valid while the reader goes on through the
        // text.
        if (r->skip_whitespace() == '"') return std::string(TRY(r->read_string()));
        return fail(r->invalid_type_here("a string"));
    }
    const Value& v = *in.buffered();
    if (const std::string* s = v.if_string()) return *s;
    return fail(refuse::invalid_type(Unexpected::of(v), "a string"));
}

JsonResult<Value> read_any(Input in) {
    // The buffered path gives back a copy, so the source stays usable.
    if (Reader* r = in.stream()) return r->read_value();
    return *in.buffered();
}

bool is_null(Input in) {
    // Only looks ahead and consumes nothing but white space, so the caller must still read the
    // null. The letter n is enough to decide here; a misspelt word is found when it is read.
    if (Reader* r = in.stream()) return r->skip_whitespace() == 'n';
    return in.buffered()->is_null();
}

JsonResult<void> read_unit(Input in) {
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c == 'n') return r->read_null();
        return fail(r->invalid_type_here("unit"));
    }
    const Value& v = *in.buffered();
    if (v.is_null()) return {};
    // In a buffered value an empty object counts as unit too; on the stream only null does.
    if (const Object* o = v.if_object(); o && o->empty()) return {};
    return fail(refuse::invalid_type(Unexpected::of(v), "unit"));
}

// ---- Sequences ----

JsonResult<void> read_seq(Input in, FunctionRef<JsonResult<void>(std::size_t, Input)> element) {
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c != '[') return fail(r->invalid_type_here("a sequence"));
        return stream_array(*r, [&](Reader::Seq& seq) -> JsonResult<void> {
            // `element` must consume exactly one value from the reader, since `next_element` goes
            // on from where it stops. The index counts from 0, and an empty array makes no call at
            // all.
            for (std::size_t i = 0; TRY(r->next_element(seq)); ++i) TRY(element(i, Input(*r)));
            return {};
        });
    }
    const Value& v = *in.buffered();
    const Array* a = v.if_array();
    if (!a) return fail(refuse::invalid_type(Unexpected::of(v), "a sequence"));
    // Elements are handed out as views of the stored array, which must outlive the call of
    // `element`.
    for (std::size_t i = 0; i < a->size(); ++i) TRY(element(i, Input((*a)[i])));
    return {};
}

JsonResult<void> read_tuple(Input in, std::size_t n,
                            FunctionRef<JsonResult<void>(std::size_t, Input)> element) {
    // Only a refusal needs the text.
    auto expected = [n] { return "an array of length " + std::to_string(n); };
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c != '[') return fail(r->invalid_type_here(expected()));
        return stream_array(*r, [&](Reader::Seq& seq) -> JsonResult<void> {
            for (std::size_t i = 0; i < n; ++i) {
                // The array ended early: for n = 3 and [1, 2] the first two callbacks have run,
                // and the refusal says length 2.
                if (!TRY(r->next_element(seq))) return fail(refuse::invalid_length(i, expected()));
                TRY(element(i, Input(*r)));
            }
            // Elements beyond `n` are not read here; the closing bracket expected by
            // `stream_array` comes next.
            return {};
        });
    }
    const Value& v = *in.buffered();
    const Array* a = v.if_array();
    if (!a) return fail(refuse::invalid_type(Unexpected::of(v), expected()));
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= a->size()) return fail(refuse::invalid_length(i, expected()));
        TRY(element(i, Input((*a)[i])));
    }
    // The surplus is checked after the callbacks: for n = 2 and [1, 2, 3] both elements are
    // decoded, then the text is "invalid length 3, expected 2 elements in sequence".
    if (a->size() > n) return fail(refuse::invalid_length(a->size(), refuse::elements_in_sequence(n)));
    return {};
}

// ---- Records ----

JsonResult<void> read_record(Input in, const RecordShape& shape,
                             FunctionRef<JsonResult<void>(std::size_t, Input)> field) {
    // A record may come as an object, with its fields in any order, or as an array, with its
    // fields in the order of the shape. `n` also serves as the "not found" index of `find_field`.
    const std::size_t n = shape.fields.size();
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c == '{') {
            return stream_object(*r, [&](Reader::Map& map) -> JsonResult<void> {
                SeenFields seen(n);
                while (auto key = TRY(r->next_key(map))) {
                    const std::size_t i = find_field(shape, *key);
                    // Must come before `seen` and `field` are used, as `n` is no valid index for
                    // either.
                    if (i == n) return unknown_field_of(shape, *key);
                    // The duplicate is refused before its value is read, so the callback runs at
                    // most once for each field.
                    if (seen.test_and_set(i)) return fail(refuse::duplicate_field(shape.fields[i].name));
                    TRY(r->read_colon());
                    TRY(field(i, Input(*r)));
                }
                // Absence can be judged only after the last key, as the object may name its fields
                // in any order.
                return check_missing(shape, seen);
            });
        }
        if (c == '[') {
            return stream_array(*r, [&](Reader::Seq& seq) -> JsonResult<void> {
                for (std::size_t i = 0; i < n; ++i) {
                    if (!TRY(r->next_element(seq))) {
                        // The loop goes on past a defaulted field, because a later one may still
                        // be needed. With a required, b defaulted and c required, [1] is refused
                        // at c with the length 2, which is the index of c. In this form only
                        // `Defaulted` excuses an absent field.
                        if (shape.fields[i].presence == Presence::Defaulted) continue;
                        return fail(refuse::invalid_length(i, refuse::with_elements(shape.expecting, n)));
                    }
                    TRY(field(i, Input(*r)));
                }
                return {};
            });
        }
        return fail(r->invalid_type_here(shape.expecting));
    }
    const Value& v = *in.buffered();
    if (const Object* o = v.if_object()) {
        SeenFields seen(n);
        // The same steps as on the stream, with no colon to read and no position to add.
        for (const Member& m : *o) {
            const std::size_t i = find_field(shape, m.key);
            if (i == n) return unknown_field_of(shape, m.key);
            if (seen.test_and_set(i)) return fail(refuse::duplicate_field(shape.fields[i].name));
            TRY(field(i, Input(m.value)));
        }
        return check_missing(shape, seen);
    }
    if (const Array* a = v.if_array()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= a->size()) {
                if (shape.fields[i].presence == Presence::Defaulted) continue;
                return fail(refuse::invalid_length(i, refuse::with_elements(shape.expecting, n)));
            }
            TRY(field(i, Input((*a)[i])));
        }
        // All `n` fields have been stored by the time a surplus is refused, so a failed read can
        // leave a fully written target.
        if (a->size() > n) return fail(refuse::invalid_length(a->size(), refuse::elements_in_sequence(n)));
        return {};
    }
    return fail(refuse::invalid_type(Unexpected::of(v), shape.expecting));
}

// ---- Variants ----

JsonResult<std::size_t> read_variant_identifier(Input in, std::span<const std::string_view> names) {
    constexpr std::string_view expected = "variant identifier";
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c != '"') return fail(r->invalid_type_here(expected));
        const std::string_view name = TRY(r->read_string());
        auto found = variant_by_name(names, name);
        // The name has been consumed by now, so the position of an unknown name lies behind it.
        if (!found) return fail(r->fix_position(std::move(found).error()));
        return found;
    }
    const Value& v = *in.buffered();
    if (const std::string* s = v.if_string()) return variant_by_name(names, *s);
    // A buffered value may also give the variant by its number, counted from 0; the stream path
    // takes names only. With three names 2 is accepted, and 3 is refused with "variant index 0 <=
    // i < 3".
    if (const Number* n = v.if_number(); n && n->kind() == Number::Kind::NonNegative) {
        if (*n->as_u64() < names.size()) return static_cast<std::size_t>(*n->as_u64());
        return fail(refuse::invalid_value(Unexpected::of(*n), refuse::variant_index_range(names.size())));
    }
    return fail(refuse::invalid_type(Unexpected::of(v), expected));
}

// Separates the tag from the other content and leaves that content undecoded in `rest`, since its
// meaning depends on the variant. With the tag "type" and the variants a and b, {"x":1,"type":"b"}
// gives variant 1 and the rest {"x":1}; the array ["b",1] gives variant 1 and the rest [1].
JsonResult<Tagged> read_tagged(Input in, const TaggedShape& shape) {
    Tagged tagged;
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        if (c == '{') {
            TRY(stream_object(*r, [&](Reader::Map& map) -> JsonResult<void> {
                Object rest;
                bool have_tag = false;
                // The tag may stand anywhere among the members, so all others are collected until
                // the object ends, whether the tag has been met or not.
                while (auto key = TRY(r->next_key(map))) {
                    if (*key == shape.tag) {
                        if (have_tag) return fail(refuse::duplicate_field(shape.tag));
                        TRY(r->read_colon());
                        tagged.variant = TRY(read_variant_identifier(Input(*r), shape.variants));
                        have_tag = true;
                    } else {
                        // The key is copied before the reader moves on to the value, as it has to
                        // last until both are stored.
                        std::string name(*key);
                        TRY(r->read_colon());
                        rest.push_back(std::move(name), TRY(r->read_value()));
                    }
                }
                if (!have_tag) return fail(refuse::missing_field(shape.tag));
                tagged.rest = Value(std::move(rest));
                return {};
            }));
            return tagged;
        }
        if (c == '[') {
            TRY(stream_array(*r, [&](Reader::Seq& seq) -> JsonResult<void> {
                // In the array form the tag has no name and must be the first element; an empty
                // array therefore counts as a missing tag.
                if (!TRY(r->next_element(seq))) return fail(refuse::missing_field(shape.tag));
                tagged.variant = TRY(read_variant_identifier(Input(*r), shape.variants));
                Array rest;
                while (TRY(r->next_element(seq))) rest.push_back(TRY(r->read_value()));
                tagged.rest = Value(std::move(rest));
                return {};
            }));
            return tagged;
        }
        return fail(r->invalid_type_here(shape.expecting));
    }
    const Value& v = *in.buffered();
    if (const Object* o = v.if_object()) {
        Object rest;
        bool have_tag = false;
        for (const Member& m : *o) {
            if (m.key == shape.tag) {
                if (have_tag) return fail(refuse::duplicate_field(shape.tag));
                tagged.variant = TRY(read_variant_identifier(Input(m.value), shape.variants));
                have_tag = true;
            } else {
                // The source is const and may be read again, so members are copied rather than
                // moved.
                rest.push_back(m.key, m.value);
            }
        }
        if (!have_tag) return fail(refuse::missing_field(shape.tag));
        tagged.rest = Value(std::move(rest));
        return tagged;
    }
    if (const Array* a = v.if_array()) {
        // Also keeps `front()` and `begin() + 1` below within a non-empty array.
        if (a->empty()) return fail(refuse::missing_field(shape.tag));
        tagged.variant = TRY(read_variant_identifier(Input(a->front()), shape.variants));
        tagged.rest = Value(Array(a->begin() + 1, a->end()));
        return tagged;
    }
    return fail(refuse::invalid_type(Unexpected::of(v), shape.expecting));
}

JsonResult<void> read_enum(Input in, std::span<const std::string_view> names,
                           FunctionRef<JsonResult<void>(std::size_t, VariantContent)> variant) {
    if (Reader* r = in.stream()) {
        const int c = r->skip_whitespace();
        if (c == '"') {
            // A bare name stands for a variant without content. The callback gets `std::nullopt`
            // and must itself decide whether that is acceptable, for which `read_unit_variant` and
            // `newtype_variant` serve.
            const std::size_t i = TRY(read_variant_identifier(Input(*r), names));
            return variant(i, std::nullopt);
        }
        if (c == '{') {
            TRY(r->begin_object());
            // The key is read as an identifier straight away, without `next_key`: the object has
            // just one member, and its key must be the name of a variant.
            const std::size_t i = TRY(read_variant_identifier(Input(*r), names));
            TRY(r->read_colon());
            TRY(variant(i, Input(*r)));
            r->leave();
            // The object of an enum holds exactly one member.
            const int end = r->skip_whitespace();
            // The callback must have consumed the whole content for the bracket to be next. A
            // comma, and with it a second member, ends in the refusal below.
            if (end == '}') {
                r->take_byte();
                return {};
            }
            if (end == -1) return fail(r->error_here(Syntax::EofWhileParsingObject));
            return fail(r->error_here(Syntax::ExpectedSomeValue));
        }
        if (c == -1) return fail(r->error_at_peek(Syntax::EofWhileParsingValue));
        return fail(r->error_at_peek(Syntax::ExpectedSomeValue));
    }
    const Value& v = *in.buffered();
    if (const std::string* s = v.if_string()) return variant(TRY(variant_by_name(names, *s)), std::nullopt);
    if (const Object* o = v.if_object()) {
        // With no member there is no variant, and with several the choice would be ambiguous. The
        // check also makes the access to the first member valid.
        if (o->size() != 1)
            return fail(refuse::invalid_value(Unexpected::map(), "map with a single key"));
        const Member& m = o->members()[0];
        const std::size_t i = TRY(variant_by_name(names, m.key));
        return variant(i, Input(m.value));
    }
    return fail(refuse::invalid_type(Unexpected::of(v), "string or map"));
}

// Both "a" and {"a":null} are accepted for a variant without content; other content is refused by
// `read_unit`.
JsonResult<void> read_unit_variant(VariantContent content) {
    if (!content) return {};
    return read_unit(*content);
}

JsonResult<Input> newtype_variant(VariantContent content) {
    // The bare name "a" is refused here, because the variant needs a value to go with it.
    if (!content) return fail(refuse::invalid_type(Unexpected::unit_variant(), "newtype variant"));
    return *content;
}

// For enums without any content: with the names a and b both "b" and {"b":null} give 1. The index
// leaves the callback through `chosen`, which is returned only after the whole enum has been
// accepted.
JsonResult<std::size_t> read_choice(Input in, std::span<const std::string_view> names) {
    std::size_t chosen = 0;
    TRY(read_enum(in, names, [&](std::size_t i, VariantContent content) -> JsonResult<void> {
        TRY(read_unit_variant(content));
        chosen = i;
        return {};
    }));
    return chosen;
}

namespace {

enum class AdjacentKey : std::uint8_t { Tag, Content };

JsonResult<void> read_adjacent_buffered(const Value& v, const AdjacentShape& shape,
                                        FunctionRef<JsonResult<void>(std::size_t, VariantContent)> variant) {
    if (const Object* o = v.if_object()) {
        // Tag and content are two members in either order. `at` is the member being looked at;
        // `next_key` only examines it, and the code around it moves on.
        auto members = o->members();
        std::size_t at = 0;
        // The next member's role; anything but the two keys is refused.
        auto next_key = [&]() -> JsonResult<std::optional<AdjacentKey>> {
            if (at == members.size()) return std::nullopt;
            const std::string& key = members[at].key;
            if (key == shape.tag) return AdjacentKey::Tag;
            if (key == shape.content) return AdjacentKey::Content;
            // The expected text names both keys in quotes, for example "t" or "c", written in the
            // same way as the key that was met.
            std::string expected;
            expected.push_back('"');
            write_string_content(expected, shape.tag);
            expected.append("\" or \"");
            write_string_content(expected, shape.content);
            expected.push_back('"');
            return fail(refuse::invalid_value(Unexpected::string(key), expected));
        };
        auto no_more = [&]() -> JsonResult<void> {
            // Called while `at` still stands on the second member. Both keys have been used by
            // then, so a third member is either a duplicate or, in `next_key`, an unknown key.
            // `variant` has already run at this point.
            ++at;
            auto third = TRY(next_key());
            if (!third) return {};
            return fail(refuse::duplicate_field(*third == AdjacentKey::Tag ? shape.tag : shape.content));
        };
        auto first = TRY(next_key());
        if (!first) return fail(refuse::missing_field(shape.tag));
        if (*first == AdjacentKey::Tag) {
            // The tag goes through `read_choice`, so a name or an object such as {"b":null} is
            // accepted, but not a number.
            const std::size_t i = TRY(read_choice(Input(members[at].value), shape.variants));
            ++at;
            auto second = TRY(next_key());
            // A tag alone is left to the callback, which accepts it for a variant without content
            // and can refuse it for others.
            if (!second) return variant(i, std::nullopt);
            if (*second == AdjacentKey::Tag) return fail(refuse::duplicate_field(shape.tag));
            TRY(variant(i, Input(members[at].value)));
            return no_more();
        }
        // The content came first and cannot be decoded before the variant is known, so only a
        // reference to it is kept until the tag has been read.
        const Value& content = members[at].value;
        ++at;
        auto second = TRY(next_key());
        if (!second) return fail(refuse::missing_field(shape.tag));
        if (*second == AdjacentKey::Content) return fail(refuse::duplicate_field(shape.content));
        const std::size_t i = TRY(read_choice(Input(members[at].value), shape.variants));
        TRY(variant(i, Input(content)));
        return no_more();
    }
    if (const Array* a = v.if_array()) {
        if (a->empty()) return fail(refuse::invalid_length(0, shape.expecting));
        // In the array form the order is fixed, tag and then content, and the tag may also be
        // given by its number.
        const std::size_t i = TRY(read_variant_identifier(Input((*a)[0]), shape.variants));
        // Unlike the object form, the array needs its second element even for a variant without
        // content: ["a"] is refused, ["a",null] is passed on.
        if (a->size() == 1) return fail(refuse::invalid_length(1, shape.expecting));
        TRY(variant(i, Input((*a)[1])));
        if (a->size() > 2) return fail(refuse::invalid_length(a->size(), refuse::elements_in_sequence(2)));
        return {};
    }
    return fail(refuse::invalid_type(Unexpected::of(v), shape.expecting));
}

}  // namespace

JsonResult<void> read_adjacent(Input in, const AdjacentShape& shape,
                               FunctionRef<JsonResult<void>(std::size_t, VariantContent)> variant) {
    if (Reader* r = in.stream()) {
        // The whole value is read first, as the content may stand before the tag and the stream is
        // read only forwards. `buffered` ends with this call, so the callback must not keep the
        // `Input` it gets.
        const Value buffered = TRY(r->read_value());
        auto result = read_adjacent_buffered(buffered, shape, variant);
        // The whole value has been consumed, so a refusal from inside it is placed behind its end
        // and not at the member that caused it.
        if (!result) return fail(r->fix_position(std::move(result).error()));
        return {};
    }
    return read_adjacent_buffered(*in.buffered(), shape, variant);
}

JsonResult<void> read_untagged(Input in, std::string_view type_name,
                               std::initializer_list<FunctionRef<JsonResult<void>(Input)>> alternatives) {
    Value owned;
    const Value* value = in.buffered();
    if (Reader* r = in.stream()) {
        // Several alternatives may have to look at the same value, so a stream is read into memory
        // once. `owned` lives until the return, and `value` points to it or to the caller's own
        // value.
        owned = TRY(r->read_value());
        value = &owned;
    }
    // Tried in the order given, and the first success wins, so an alternative that accepts more
    // must stand behind the narrower ones. Refusals of single alternatives are dropped, but what a
    // failed one has already stored is not undone here.
    for (const auto& alternative : alternatives)
        if (alternative(Input(*value))) return {};
    return fail(refuse::untagged_no_match(type_name));
}

}  // namespace korvel_base::json
