#pragma once
// The canonical compact JSON writer: no white space between tokens, object keys in ascending byte
// order at every depth (the last of repeated keys kept), integers as integers, reals as the
// shortest decimal that reads back to the same 64-bit value, always with a "." or an exponent:
//
//     2.0  0.10000000149011612 (0.1f widened)  1000000000000000.0 (1e15)  1e16  0.00001  1e-6
//     -0.0  3.4028234663852886e38  5e-324
//
// Fixed notation is used while the decimal exponent P of the leading digit satisfies
// -5 <= P - 1 < 16, that is 10^-5 <= |x| < 10^16; otherwise "d.ddde±x" with no "+" sign. A
// non-finite real is written as null. Strings are written with non-ASCII characters raw, `"` and
// `\` escaped, \b \f \n \r \t for those controls and lowercase \u00xx for the other controls.
//
//     std::string line = korvel_base::json::to_text(value);   // or write(line, value) to append
//
// `Writer` writes the same text without a value tree, appending into a buffer the caller keeps
// and reuses; it writes keys in the order it is given them, so the caller gives them ascending:
//
//     korvel_base::json::Writer out(line);
//     out.begin_object();
//     out.key("api"); out.number(std::uint64_t{1});
//     out.key("result"); out.raw(written_text);   // text the canonical writer already wrote
//     out.end_object();

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "korvel_base/json_value.hpp"

namespace korvel_base::json {

// Appends the compact canonical text of `value` to `out`.
void write(std::string& out, const Value& value);
std::string to_text(const Value& value);

// Appends `text` (UTF-8) as a quoted, escaped JSON string.
void write_string(std::string& out, std::string_view text);
// Appends the inside of a JSON string (no quotes) for `text`.
void write_string_content(std::string& out, std::string_view text);
// Appends a real as the writer writes it ("null" when not finite).
void write_real(std::string& out, double value);
// Appends a finite real in the shortest round-trip layout above; the refusal texts describe reals
// this way ("floating point `1.0`"). A non-finite value gives "NaN", "inf" or "-inf".
void write_shortest(std::string& out, double value);
void write_number(std::string& out, const Number& number);

// Appends canonical JSON text token by token into a caller's buffer, placing the commas and
// colons itself. Keys are written as given: the caller names them in ascending byte order, once
// each, as the canonical writer would order them. Nothing checks that the calls nest correctly.
class Writer {
public:
    explicit Writer(std::string& out) : out_(&out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The next member's key; its value follows with one of the calls below.
    void key(std::string_view name) {
        if (!first_) out_->push_back(',');
        first_ = false;
        write_string(*out_, name);
        out_->push_back(':');
        after_key_ = true;
    }

    void null() { element("null"); }
    void boolean(bool v) { element(v ? "true" : "false"); }
    // An integer of any width, written as the value tree writes it.
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    void number(I v) {
        separate();
        if constexpr (std::is_signed_v<I>)
            append_signed(static_cast<std::int64_t>(v));
        else
            append_unsigned(static_cast<std::uint64_t>(v));
    }
    // A real (a 32-bit one widened): null when it is not finite.
    void number(double v) {
        separate();
        write_real(*out_, v);
    }
    void number(float v) { number(static_cast<double>(v)); }
    void string(std::string_view text) {
        separate();
        write_string(*out_, text);
    }
    // A value tree, written as `write` writes it.
    void value(const Value& v) {
        separate();
        write(*out_, v);
    }
    // Text that is already one canonical JSON value.
    void raw(std::string_view text) { element(text); }

    std::string& buffer() { return *out_; }

private:
    void append_unsigned(std::uint64_t v);
    void append_signed(std::int64_t v);
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_) out_->push_back(',');
        first_ = false;
    }
    void element(std::string_view text) {
        separate();
        out_->append(text);
    }
    void open(char bracket) {
        separate();
        out_->push_back(bracket);
        first_ = true;
    }
    void close(char bracket) {
        out_->push_back(bracket);
        first_ = false;
    }

    std::string* out_;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace korvel_base::json
