/*
 * Turns a tree of PDF values into the text of numbered objects and streams, and builds the
 * operator text of page contents. write_value walks the tree recursively and appends to one
 * string, which object_bytes and stream_bytes frame as an indirect object. Content gathers
 * operators in its own string but shares the number and name writers. A number that is not finite
 * has no PDF spelling, so both paths report it as a failure and the text built so far is not
 * returned.
 */
#include "korvel_content/sheet_pdf/serialise.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "korvel_base/result.hpp"
#include "korvel_base/utf16.hpp"
#include "korvel_base/overloaded.hpp"

namespace korvel_content::sheet_pdf {

using korvel_base::fail;

namespace {

constexpr std::string_view not_finite_text = "PDF number is not finite";
constexpr std::string_view line_width_text = "line width must be positive";
constexpr std::size_t object_buffer_bytes = 1204;
constexpr std::uint64_t stream_length_limit = std::uint64_t{1} << 31;

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(2 * level), ' '); }

// Bytes outside 33 to 126, the PDF delimiters and the escape sign '#' itself go out as '#' and two
// hex digits, so that a reader finds where the name ends. "A B" becomes /A#20B, and a UTF-8
// character is escaped byte by byte.
void write_name(std::string& out, std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : name) {
        const bool delimiter = c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
                               c == '{' || c == '}' || c == '/' || c == '%' || c == '#';
        if (c < 33 || c > 126 || delimiter) {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Printable ASCII becomes a literal in parentheses, with a backslash before parentheses and
// backslashes so that they cannot end or alter the string. One byte outside 32 to 126 sends the
// whole text to the hex form: the FEFF mark, then four digits per UTF-16 unit, high digit first,
// so "é" gives <FEFF00E9>. Empty text takes the literal branch and gives ().
void write_text_string(std::string& out, std::string_view utf8) {
    bool printable = true;
    for (unsigned char c : utf8) printable = printable && c >= 32 && c <= 126;
    if (printable) {
        out += '(';
        for (char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        out += ')';
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "<FEFF";
    for (char16_t unit : korvel_base::utf16::from_utf8(utf8))
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 15];
    out += '>';
}

OutputResult<void> write_real(std::string& out, float value) {
    auto text = format_real(value);
    if (!text) return fail(OutputError::other(std::string(not_finite_text)));
    out += *text;
    return {};
}

}  // namespace

Array::Array(std::initializer_list<Value> values) : items(values) {}

Array& Array::push(Value value) {
    items.push_back(std::move(value));
    return *this;
}

Dict& Dict::add(std::string key, Value value) {
    entries.push_back(DictEntry{std::move(key), std::move(value)});
    return *this;
}

// Gives positional text because PDF has no exponent notation. An empty optional stands for
// infinity or NaN.
std::optional<std::string> format_real(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    // The range test has to come before the cast, since converting a float outside int32 is
    // undefined. Whole values in range are written without a point, and negative zero prints as 0.
    if (value >= -2147483648.0f && value < 2147483648.0f && value == std::trunc(value))
        return std::to_string(static_cast<std::int32_t>(value));
    // The shortest round-trip digits, taken from the scientific form and laid out positionally.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    bool negative = false;
    for (char c : scientific.substr(0, e)) {
        if (c == '-') negative = true;
        else if (c != '.') digits += c;
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars accepts a minus sign but no plus sign, so the '+' of an exponent such as e+01 is
    // stepped over.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // How many digits stand left of the point. 0.05 arrives as 5e-02 and gives -1, so one zero
    // follows "0."; 12.5 arrives as 1.25e+01 and gives 2, splitting 125 into 12 and 5; 3e+09 gives
    // 10, so nine zeros follow the single digit.
    const int before_point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    if (before_point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-before_point), '0');
        text += digits;
    } else if (before_point >= count) {
        text += digits;
        text.append(static_cast<std::size_t>(before_point - count), '0');
    } else {
        text += digits.substr(0, static_cast<std::size_t>(before_point));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(before_point));
    }
    return text;
}

// The level counts nested dictionaries only: an array passes its own level on, so a dictionary
// inside it is indented as if it stood in the array's place. On failure, out keeps what was
// appended before the bad value.
OutputResult<void> write_value(std::string& out, const Value& value, int level) {
    return std::visit(
        korvel_base::Overloaded{
            [&](bool b) -> OutputResult<void> {
                out += b ? "true" : "false";
                return {};
            },
            [&](std::int64_t i) -> OutputResult<void> {
                out += std::to_string(i);
                return {};
            },
            [&](const Real& r) { return write_real(out, r.value); },
            [&](const Name& n) -> OutputResult<void> {
                write_name(out, n.value);
                return {};
            },
            [&](const Ref& r) -> OutputResult<void> {
                out += std::to_string(r.number);
                out += " 0 R";
                return {};
            },
            [&](const TextString& t) -> OutputResult<void> {
                write_text_string(out, t.utf8);
                return {};
            },
            [&](const Array& a) -> OutputResult<void> {
                out += '[';
                for (std::size_t i = 0; i < a.items.size(); ++i) {
                    if (i > 0) out += ' ';
                    TRY(write_value(out, a.items[i], level));
                }
                out += ']';
                return {};
            },
            [&](const Dict& d) -> OutputResult<void> {
                out += "<<";
                if (d.entries.empty()) {
                    out += ">>";
                    return {};
                }
                for (const auto& entry : d.entries) {
                    out += '\n';
                    indent(out, level + 1);
                    write_name(out, entry.key);
                    out += ' ';
                    TRY(write_value(out, entry.value, level + 1));
                }
                out += '\n';
                indent(out, level);
                out += ">>";
                return {};
            },
        },
        value.v);
}

OutputResult<std::string> object_bytes(std::int32_t number, const Value& value) {
    std::string out;
    out.reserve(object_buffer_bytes);
    out += std::to_string(number);
    out += " 0 obj\n";
    TRY(write_value(out, value));
    out += "\nendobj\n\n";
    return out;
}

OutputResult<std::string> stream_bytes(std::int32_t number, const Dict& dict, std::span<const std::uint8_t> data) {
    if (data.size() >= stream_length_limit)
        return fail(OutputError::integer_conversion(ConversionFault::TooLarge));
    Dict full;
    full.entries.reserve(dict.entries.size() + 1);
    // Length counts the data bytes alone, without the newline written before endstream. The
    // caller's entries follow unchecked, so dict must not bring a Length of its own.
    full.add("Length", static_cast<std::int64_t>(data.size()));
    full.entries.insert(full.entries.end(), dict.entries.begin(), dict.entries.end());
    std::string out;
    out.reserve(object_buffer_bytes + data.size());
    out += std::to_string(number);
    out += " 0 obj\n";
    TRY(write_value(out, full));
    out += "\nstream\n";
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    out += "\nendstream\nendobj\n\n";
    return out;
}

void Content::operand(const Operand& value) {
    std::visit(korvel_base::Overloaded{
                   [&](float f) {
                       auto text = format_real(f);
                       if (!text) {
                           error_ = OutputError::other(std::string(not_finite_text));
                           return;
                       }
                       text_ += *text;
                   },
                   [&](std::int64_t i) { text_ += std::to_string(i); },
                   [&](std::string_view n) { write_name(text_, n); },
               },
               value.v);
}

Content& Content::op(std::string_view operation) { return op({}, operation); }

Content& Content::op(std::initializer_list<Operand> operands, std::string_view operation) {
    // The first failed call silences the later ones, so callers can chain operators freely and
    // look at the outcome once, in finish.
    if (error_) return *this;
    for (const auto& value : operands) {
        operand(value);
        text_ += ' ';
    }
    text_ += operation;
    text_ += '\n';
    return *this;
}

Content& Content::line_width(float width) {
    if (error_) return *this;
    // The negated comparison also catches NaN, for which width >= 0 is false.
    if (!(width >= 0)) {
        error_ = OutputError::other(std::string(line_width_text));
        return *this;
    }
    return op({width}, "w");
}

OutputResult<std::string> Content::finish() && {
    if (error_) return fail(std::move(*error_));
    // Drops the newline that the last operator left, because stream_bytes writes its own before
    // endstream. With no operators the text stays empty.
    if (!text_.empty() && text_.back() == '\n') text_.pop_back();
    return std::move(text_);
}

}  // namespace korvel_content::sheet_pdf
