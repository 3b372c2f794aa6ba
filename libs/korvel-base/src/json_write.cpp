/*
 * Serializes a JSON value tree as compact text, appended to the caller's string after whatever it
 * already holds. write_value picks a writer by type and recurses through arrays and objects.
 * Members come out in ascending key order, one for each key, whether or not the object is stored
 * sorted.
 */
#include "korvel_base/json_write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace korvel_base::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// 0: written as it is; otherwise the letter of its short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> make_escapes() {
    std::array<char, 256> table{};
    // Must run before the short escapes are set, since five of them overwrite entries made here.
    // Bytes from 0x80 up stay 0, so UTF-8 sequences pass through unchanged.
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr auto escapes = make_escapes();

void write_unsigned(std::string& out, std::uint64_t v) {
    // The longest 64-bit value takes 20 characters, so the conversion cannot run out of room and
    // ec needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void write_signed(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void write_value(std::string& out, const Value& value);

void write_object(std::string& out, const Object& object) {
    out.push_back('{');
    auto members = object.members();
    bool first = true;
    auto emit = [&](const Member& m) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_value(out, m.value);
    };
    if (object.is_sorted()) {
        for (const Member& m : members) emit(m);
    } else {
        // A document-form object: ascending keys, the last of repeated keys kept.
        std::vector<std::uint32_t> order(members.size());
        // Indexes are sorted rather than members, which leaves the const object untouched and
        // copies no keys or values.
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return members[a].key < members[b].key;
        });
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Equal keys now stand together in their stored order, so a member followed by its own
            // key is skipped. Keys b, a, b give the order 1, 0, 2, and member 0 is dropped.
            if (i + 1 < order.size() && members[order[i]].key == members[order[i + 1]].key)
                continue;
            emit(members[order[i]]);
        }
    }
    out.push_back('}');
}

void write_value(std::string& out, const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: out.append("null"); return;
    case Value::Type::Bool: out.append(*value.if_bool() ? "true" : "false"); return;
    case Value::Type::Number: write_number(out, *value.if_number()); return;
    case Value::Type::String: write_string(out, *value.if_string()); return;
    case Value::Type::Array: {
        out.push_back('[');
        bool first = true;
        for (const Value& element : *value.if_array()) {
            if (!first) out.push_back(',');
            first = false;
            write_value(out, element);
        }
        out.push_back(']');
        return;
    }
    case Value::Type::Object: write_object(out, *value.if_object()); return;
    case Value::Type::Written:
        // The text goes out exactly as held, with no escaping or check, so it has to be valid JSON
        // already. An empty pointer is written as null.
        if (const auto& text = value.if_written()->text) {
            // A long text is most of its line: the room for the rest of the line is made with it,
            // so that the line is not moved again for its last few bytes.
            if (text->size() > out.capacity() - out.size()) out.reserve(out.size() + text->size() + 4096);
            out.append(*text);
        } else {
            out.append("null");
        }
        return;
    }
}

}  // namespace

void write(std::string& out, const Value& value) { write_value(out, value); }

std::string to_text(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

void write_string_content(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Start of the bytes not yet copied. Characters that need no escape are appended in one block
    // when an escape or the end is reached.
    const char* run = p;
    for (; p != end; ++p) {
        // Without the cast, a byte above 0x7F would give a negative index where char is signed.
        const char e = escapes[static_cast<unsigned char>(*p)];
        if (e == 0) continue;
        out.append(run, p);
        out.push_back('\\');
        if (e == 'u') {
            const auto c = static_cast<unsigned char>(*p);
            out.append("u00");
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0xF]);
        } else {
            out.push_back(e);
        }
        run = p + 1;
    }
    out.append(run, end);
}

void write_string(std::string& out, std::string_view text) {
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    write_string_content(out, text);
    out.push_back('"');
}

void write_shortest(std::string& out, double value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    // signbit rather than a comparison with zero, so that negative zero comes out as "-0.0".
    if (std::signbit(value)) out.push_back('-');
    value = std::fabs(value);
    if (value == 0) {
        out.append("0.0");
        return;
    }
    // The shortest round-trip digits, in scientific form: "d.ddde±x".
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    char digits[20];
    int length = 0;
    const char* p = buf;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[length++] = *p;
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    // kk: the value lies in [10^(kk-1), 10^kk).
    const int kk = exponent + 1;
    // A whole number, padded with zeros: 1500 has digits "15" and kk 4, giving "1500.0". The ".0"
    // keeps it recognizable as a real.
    if (length <= kk && kk <= 16) {
        out.append(digits, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(kk - length), '0');
        out.append(".0");
    } else if (0 < kk && kk <= 16) {
        // The point falls inside the digits: "125" with kk 2 gives "12.5".
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, static_cast<std::size_t>(length - kk));
    } else if (-5 < kk && kk <= 0) {
        // Small fractions get -kk zeros after the point: "12" with kk -3 gives "0.00012".
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(length));
    } else {
        // Everything else takes an exponent, without a plus or leading zeros: 1e16 has kk 17 and
        // gives "1e16", while 0.0000015 gives "1.5e-6".
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(length - 1));
        }
        out.push_back('e');
        write_signed(out, kk - 1);
    }
}

// JSON has no spelling for NaN or infinity, so they become null here; write_shortest called
// directly spells them out.
void write_real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    write_shortest(out, value);
}

// Integers are printed from their 64-bit form, never through double, which would lose digits above
// 2^53.
void write_number(std::string& out, const Number& number) {
    switch (number.kind()) {
    case Number::Kind::NonNegative: write_unsigned(out, *number.as_u64()); return;
    case Number::Kind::Negative: write_signed(out, *number.as_i64()); return;
    case Number::Kind::Real: write_real(out, number.as_f64()); return;
    }
}

void Writer::append_unsigned(std::uint64_t v) { write_unsigned(*out_, v); }

void Writer::append_signed(std::int64_t v) { write_signed(*out_, v); }

}  // namespace korvel_base::json
