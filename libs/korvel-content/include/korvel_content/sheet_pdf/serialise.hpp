#pragma once
// The inside of PDF objects: values (dictionaries, arrays, names, numbers, references, text
// strings), indirect objects and streams, and content streams, each in the one byte layout every
// exported file uses. Nothing here touches a file; the object table (object_table.hpp) hands the
// finished bytes to the sink.
//
// Layout: an indirect object is "N 0 obj", LF, the value, LF, "endobj", LF, LF. A dictionary puts
// each entry on its own line, indented two spaces per nesting level, and closes at the indentation
// of its parent; an empty one is "<<>>". Arrays are "[a b c]". Reals are 32-bit floats, written
// as integers when integral and otherwise as the shortest digits that read back to the same float,
// always positional (PDF has no exponent form). Streams give "Length" first.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_content/sheet_pdf/output.hpp"

namespace korvel_content::sheet_pdf {

struct Name {
    std::string value;  // without the leading "/"
};
struct Ref {
    std::int32_t number = 0;
};
struct Real {
    float value = 0;
};
// A text string given as UTF-8: written literally when it is all printable ASCII, else as
// UTF-16BE hexadecimal behind the byte-order mark.
struct TextString {
    std::string utf8;
};

struct Value;
struct Array {
    std::vector<Value> items;
    Array() = default;
    Array(std::initializer_list<Value> values);
    Array& push(Value value);
};
struct DictEntry;
struct Dict {
    std::vector<DictEntry> entries;
    Dict& add(std::string key, Value value);
};

struct Value {
    std::variant<bool, std::int64_t, Real, Name, Ref, TextString, Array, Dict> v;

    Value(bool b);
    Value(int i);
    Value(std::int64_t i);
    Value(std::uint32_t i);
    Value(float f);
    Value(Real r);
    Value(Name n);
    Value(Ref r);
    Value(TextString t);
    Value(Array a);
    Value(Dict d);
};

struct DictEntry {
    std::string key;
    Value value;
};

// Defined once DictEntry is complete: building the variant may destroy a dictionary.
inline Value::Value(bool b) : v(b) {}
inline Value::Value(int i) : v(std::int64_t{i}) {}
inline Value::Value(std::int64_t i) : v(i) {}
inline Value::Value(std::uint32_t i) : v(std::int64_t{i}) {}
inline Value::Value(float f) : v(Real{f}) {}
inline Value::Value(Real r) : v(r) {}
inline Value::Value(Name n) : v(std::move(n)) {}
inline Value::Value(Ref r) : v(r) {}
inline Value::Value(TextString t) : v(std::move(t)) {}
inline Value::Value(Array a) : v(std::move(a)) {}
inline Value::Value(Dict d) : v(std::move(d)) {}

// A colour or opacity byte as the 0-to-1 value that PDF operands and graphics states take.
inline float byte_fraction(std::uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

// A name value, for brevity at the call sites.
inline Name name(std::string_view text) { return Name{std::string(text)}; }

// The text of a real, or nothing for an infinity or NaN.
std::optional<std::string> format_real(float value);

// Appends a value at dictionary nesting `level` (0 for an object's own value). Refuses a
// non-finite real with "PDF number is not finite".
OutputResult<void> write_value(std::string& out, const Value& value, int level = 0);

// The complete bytes of indirect object `number` holding `value`.
OutputResult<std::string> object_bytes(std::int32_t number, const Value& value);
// The complete bytes of stream object `number`: "Length" and the data's size first, then the
// entries of `dict`, then the data. Data of 2^31 bytes or more cannot carry a 32-bit length.
OutputResult<std::string> stream_bytes(std::int32_t number, const Dict& dict, std::span<const std::uint8_t> data);

// A content stream, one operation per line: the operands separated by spaces, then the operator.
// The first refused operand (a non-finite number, a negative line width) is kept and reported by
// finish(); operations after it are ignored.
class Content {
public:
    struct Operand {
        std::variant<float, std::int64_t, std::string_view> v;  // string_view: a name, without "/"
        Operand(float f) : v(f) {}
        Operand(double d) : v(static_cast<float>(d)) {}
        Operand(int i) : v(std::int64_t{i}) {}
        static Operand name(std::string_view n) { return Operand(n); }

    private:
        explicit Operand(std::string_view n) : v(n) {}
    };

    Content& op(std::string_view operation);
    Content& op(std::initializer_list<Operand> operands, std::string_view operation);
    // "w", refusing a width below 0 or not a number with "line width must be positive".
    Content& line_width(float width);

    // The stream's bytes without a final line feed, or the first refusal.
    OutputResult<std::string> finish() &&;

private:
    void operand(const Operand& value);
    std::string text_;
    std::optional<OutputError> error_;
};

}  // namespace korvel_content::sheet_pdf
