#pragma once
// The positioned pull reader over a byte buffer, and the failure every JSON reader returns.
//
// Positions: a failure's text ends with " at line L column C": lines count from 1 (a line ends
// at a line feed, so CRLF text counts one line per CRLF), and the column is the number of bytes of
// that line consumed when the fault was found. Faults found by looking at the next byte without
// taking it ("peek" faults) count that byte too. These are the positions agents see in refusals,
// so every operation below documents which one it uses.
//
// The reader never allocates per token: keys and strings without escapes are views into the
// input; escaped ones are unescaped into one reused buffer. Only `read_value` (which builds a
// tree) allocates.
//
// Pull-style reading of a whole value, as a bounded reader would do it:
//
//     using namespace korvel_base::json;
//     JsonResult<Value> read_bounded(Reader& in, int depth) {
//         if (depth > 16) return fail(in.error_here("State nesting exceeds limit"));
//         switch (TRY(in.peek_value())) {
//         case Token::Object: {
//             auto map = TRY(in.begin_object());
//             Object object;
//             while (auto key = TRY(in.next_key(map))) {
//                 if (object.contains(*key)) return fail(in.error_here("Duplicate key"));
//                 std::string name(*key);                 // the view dies at the next read
//                 TRY(in.read_colon());
//                 object.insert_or_assign(std::move(name), TRY(read_bounded(in, depth + 1)));
//             }
//             TRY(in.end_object());
//             return Value(std::move(object));
//         }
//         case Token::Number: {
//             Number n = TRY(in.read_number());
//             if (!n.is_integer()) return fail(in.error_here("Non-integer JSON number"));
//             return Value(n);
//         }
//         ...   // Token::Array with begin_array / next_element / end_array, and the scalars
//         }
//     }
//     Reader in(text);
//     auto value = read_bounded(in, 0);
//     if (value) if (auto end = in.finish(); !end) value = std::unexpected(end.error());

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "korvel_base/json_value.hpp"
#include "korvel_base/result.hpp"

namespace korvel_base::json {

namespace limits {
// Nesting budget: each opening of an array or object takes one level; 127 open levels are
// accepted and opening the 128th fails with "recursion limit exceeded".
inline constexpr unsigned nesting_levels = 128;
}  // namespace limits

enum class JsonErrorKind : std::uint8_t {
    Syntax,  // the text is not JSON
    Eof,     // the text ended inside a value
    Data,    // well-formed JSON that the reader refuses (wrong type, unknown field, limits ...)
};

// A JSON reading failure: the message and, once known, its position. Refusals made from a
// buffered value have no position of their own; the stream reading that contains them gives
// them the reader's position when they pass through it (see json_decode.hpp).
struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Data;
    std::string message;
    std::size_t line = 0;  // 0: no position yet
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    // The message with " at line L column C" when the position is known.
    std::string text() const;
    bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// Makes a positionless refusal (kind Data) with exactly this message.
JsonError refusal(std::string message);

// The reader's own syntax faults, with their texts.
enum class Syntax : std::uint8_t {
    EofWhileParsingList,         // "EOF while parsing a list"
    EofWhileParsingObject,       // "EOF while parsing an object"
    EofWhileParsingString,       // "EOF while parsing a string"
    EofWhileParsingValue,        // "EOF while parsing a value"
    ExpectedColon,               // "expected `:`"
    ExpectedListCommaOrEnd,      // "expected `,` or `]`"
    ExpectedObjectCommaOrEnd,    // "expected `,` or `}`"
    ExpectedSomeIdent,           // "expected ident"
    ExpectedSomeValue,           // "expected value"
    InvalidEscape,               // "invalid escape"
    InvalidNumber,               // "invalid number"
    NumberOutOfRange,            // "number out of range"
    InvalidUnicodeCodePoint,     // "invalid unicode code point"
    ControlCharacterInString,    // "control character (\u0000-\u001F) found while parsing a string"
    KeyMustBeAString,            // "key must be a string"
    LoneLeadingSurrogate,        // "lone leading surrogate in hex escape"
    TrailingComma,               // "trailing comma"
    TrailingCharacters,          // "trailing characters"
    UnexpectedEndOfHexEscape,    // "unexpected end of hex escape"
    RecursionLimitExceeded,      // "recursion limit exceeded"
};
std::string_view syntax_text(Syntax fault);

// What the next value starts with, after white space.
enum class Token : std::uint8_t {
    Null,    // n
    True,    // t
    False,   // f
    Number,  // - or a digit
    String,  // "
    Array,   // [
    Object,  // {
    Other,   // any other byte: not the start of a value
};

class Reader {
public:
    explicit Reader(std::string_view text, unsigned nesting_levels = limits::nesting_levels);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::string_view text() const { return text_; }
    // Bytes consumed so far.
    std::size_t offset() const { return at_; }
    bool at_end() const { return at_ >= text_.size(); }

    // ---- Faults and positions ----
    // A failure positioned at the bytes consumed so far.
    JsonError error_here(std::string message, JsonErrorKind kind = JsonErrorKind::Data) const;
    JsonError error_here(Syntax fault) const;
    // A failure positioned one byte further (the byte looked at but not taken), capped at the
    // end of the text.
    JsonError error_at_peek(std::string message, JsonErrorKind kind = JsonErrorKind::Data) const;
    JsonError error_at_peek(Syntax fault) const;
    // Gives a positionless failure the position of the bytes consumed so far.
    JsonError fix_position(JsonError error) const;
    // Line and column of a byte offset.
    void position_of(std::size_t offset, std::size_t& line, std::size_t& column) const;

    // ---- Bytes ----
    // Skips white space (space, tab, line feed, carriage return); the next byte or -1 at the end.
    int skip_whitespace();
    // The byte at the cursor without skipping anything, or -1 at the end.
    int peek_byte() const { return at_end() ? -1 : static_cast<unsigned char>(text_[at_]); }
    void take_byte() { ++at_; }

    // ---- Values ----
    // Skips white space and tells what the next value starts with. At the end of the text:
    // "EOF while parsing a value" (peek position).
    JsonResult<Token> peek_value();
    // Reads `null` / `true` / `false` / a boolean at the cursor (after peek_value). A misspelt
    // literal fails with "expected ident" after the wrong byte.
    JsonResult<void> read_null();
    JsonResult<bool> read_bool();
    // Reads a number at the cursor (after peek_value gave Token::Number) and classes it. Reals
    // are rounded correctly; a real beyond the 64-bit range fails with "number out of range".
    JsonResult<Number> read_number();
    // Reads a string at the cursor (after peek_value gave Token::String), unescaped, surrogate
    // pairs joined. Lone surrogates and invalid UTF-8 are refused. The view is into the input or
    // into the reader's buffer, valid until the next read.
    JsonResult<std::string_view> read_string();

    // Arrays, read as: begin_array, then while next_element(seq) gives true read one value,
    // then end_array. begin_array takes one nesting level ("recursion limit exceeded", peek
    // position) and end_array gives it back.
    struct Seq {
        bool first = true;
    };
    JsonResult<Seq> begin_array();
    // True when a value follows (the cursor is on it); false at "]" (not taken). Faults:
    // "expected `,` or `]`", "trailing comma", "EOF while parsing a list".
    JsonResult<bool> next_element(Seq& seq);
    // Takes the "]". A value where the "]" should be: "trailing characters" (after a ","
    // also taken) or "trailing comma".
    JsonResult<void> end_array();

    // Objects, read as: begin_object, then while next_key(map) gives a key: read_colon and
    // one value; then end_object.
    struct Map {
        bool first = true;
    };
    JsonResult<Map> begin_object();
    // The next key, unescaped (valid until the next read), or nothing at "}" (not taken).
    // Faults: "expected `,` or `}`", "trailing comma", "key must be a string", "EOF while
    // parsing an object".
    JsonResult<std::optional<std::string_view>> next_key(Map& map);
    JsonResult<void> read_colon();
    // Takes the "}". Anything else there: "trailing comma" or "trailing characters" (peek
    // position); the end of the text: "EOF while parsing an object".
    JsonResult<void> end_object();
    // Gives back the nesting level taken by begin_array or begin_object when the caller reads the
    // closing bracket itself.
    void leave() { ++remaining_depth_; }

    // Reads any value into a buffered Value: members in document order, repeated keys kept.
    JsonResult<Value> read_value();
    // Reads any value and drops it.
    JsonResult<void> skip_value();

    // After the last value: only white space may follow ("trailing characters", peek position).
    JsonResult<void> finish();

    // The refusal "invalid type: D, expected E" for the value at the cursor, as a typed reader
    // reports a value of the wrong kind: a scalar is read first (so its position is behind
    // it, and a fault inside it is reported instead), an array or object is not entered. At the
    // end of the text: "EOF while parsing a value"; at a byte that starts no value: "expected
    // value" (both at the peek position).
    JsonError invalid_type_here(std::string_view expected);

private:
    JsonResult<Number> parse_number_tail(bool negative);
    JsonResult<void> parse_ident(std::string_view rest);
    JsonResult<void> parse_escape();
    JsonResult<std::uint16_t> read_hex4();
    JsonResult<void> enter();

    std::string_view text_;
    std::size_t at_ = 0;
    unsigned nesting_levels_;
    unsigned remaining_depth_;
    std::string scratch_;
    // Elements and members of the arrays and objects being read, one slot per open level, reused
    // so that each finished array or object is allocated once at its size. Slots are reached by
    // index only, never held across the reading of a nested value, which may grow the lists.
    std::vector<Array> element_scratch_;
    std::vector<std::vector<Member>> member_scratch_;
};

// Reads one whole text as a buffered value; only white space may follow it.
JsonResult<Value> parse(std::string_view text, unsigned nesting_levels = limits::nesting_levels);

}  // namespace korvel_base::json
