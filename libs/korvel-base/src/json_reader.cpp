/*
 * Pull-style JSON reader over a text held in memory, with one cursor, at_, that moves forward
 * through it. A caller peeks at the kind of the next value and then calls the matching read
 * method; arrays and objects run as begin, a loop of next, then end, with read_colon between a key
 * and its value. Failures come back as results carrying a message, a line and a column worked out
 * from the cursor. read_value builds a whole tree on these steps, skip_value walks the same
 * grammar without building one, and parse adds the check that nothing follows the value.
 */
#include "korvel_base/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "korvel_base/hex.hpp"
#include "korvel_base/json_decode.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_base::json {

namespace {

// A plain range test, so the locale has no say and a negative char, as a byte of 0x80 or more may
// be, is simply no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }


// Separates text that stopped too early from text that is wrong, so a caller can tell truncated
// input by the kind alone.
JsonErrorKind kind_of(Syntax fault) {
    switch (fault) {
    case Syntax::EofWhileParsingList:
    case Syntax::EofWhileParsingObject:
    case Syntax::EofWhileParsingString:
    case Syntax::EofWhileParsingValue: return JsonErrorKind::Eof;
    default: return JsonErrorKind::Syntax;
    }
}

}  // namespace

std::string JsonError::text() const {
    if (!has_position()) return message;
    std::string out = message;
    out.append(" at line ");
    out.append(std::to_string(line));
    out.append(" column ");
    out.append(std::to_string(column));
    return out;
}

JsonError refusal(std::string message) {
    return JsonError{JsonErrorKind::Data, std::move(message), 0, 0};
}

std::string_view syntax_text(Syntax fault) {
    switch (fault) {
    case Syntax::EofWhileParsingList: return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject: return "EOF while parsing an object";
    case Syntax::EofWhileParsingString: return "EOF while parsing a string";
    case Syntax::EofWhileParsingValue: return "EOF while parsing a value";
    case Syntax::ExpectedColon: return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Syntax::ExpectedSomeIdent: return "expected ident";
    case Syntax::ExpectedSomeValue: return "expected value";
    case Syntax::InvalidEscape: return "invalid escape";
    case Syntax::InvalidNumber: return "invalid number";
    case Syntax::NumberOutOfRange: return "number out of range";
    case Syntax::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Syntax::ControlCharacterInString:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::KeyMustBeAString: return "key must be a string";
    case Syntax::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Syntax::TrailingComma: return "trailing comma";
    case Syntax::TrailingCharacters: return "trailing characters";
    case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    // Reached only by a value that is none of the enumerators listed above.
    return "invalid JSON";
}

// A limit of 0 is raised to 1, because enter() decrements before it compares and an unsigned 0
// would wrap to a huge depth. With 1 the first bracket is already refused; in general a limit of n
// allows n - 1 open containers.
Reader::Reader(std::string_view text, unsigned nesting_levels)
    : text_(text),
      nesting_levels_(nesting_levels == 0 ? 1 : nesting_levels),
      remaining_depth_(nesting_levels_) {}

void Reader::position_of(std::size_t offset, std::size_t& line, std::size_t& column) const {
    // error_at_peek passes at_ + 1, which lies past the end when the input has run out.
    if (offset > text_.size()) offset = text_.size();
    std::size_t start_of_line = 0;
    for (std::size_t i = offset; i > 0; --i) {
        if (text_[i - 1] == '\n') {
            start_of_line = i;
            break;
        }
    }
    std::size_t lines = 1;
    const char* p = text_.data();
    const char* const end = p + start_of_line;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
    }
    line = lines;
    column = offset - start_of_line;
}

// For faults found after the offending byte was consumed: at_ is then the number of bytes read, so
// the column names the last one read.
JsonError Reader::error_here(std::string message, JsonErrorKind kind) const {
    JsonError e{kind, std::move(message), 0, 0};
    position_of(at_, e.line, e.column);
    return e;
}

JsonError Reader::error_here(Syntax fault) const {
    return error_here(std::string(syntax_text(fault)), kind_of(fault));
}

// For faults seen while the offending byte is still unread: the extra 1 makes the column name that
// byte instead of the one before it.
JsonError Reader::error_at_peek(std::string message, JsonErrorKind kind) const {
    JsonError e{kind, std::move(message), 0, 0};
    position_of(at_ + 1, e.line, e.column);
    return e;
}

JsonError Reader::error_at_peek(Syntax fault) const {
    return error_at_peek(std::string(syntax_text(fault)), kind_of(fault));
}

// Leaves a position that is already set alone, so an error raised deeper down keeps its more exact
// place.
JsonError Reader::fix_position(JsonError error) const {
    if (!error.has_position()) position_of(at_, error.line, error.column);
    return error;
}

// Returns the next byte without consuming it, or -1 at the end. The cast keeps bytes of 0x80 and
// more positive, so none of them can be mistaken for -1.
int Reader::skip_whitespace() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++at_;
    }
    return -1;
}

// Judges by the first byte alone and consumes just the whitespace before it. The read methods rely
// on this: they expect at_ to stand on that first byte and do not check it again.
JsonResult<Token> Reader::peek_value() {
    switch (skip_whitespace()) {
    case -1: return fail(error_at_peek(Syntax::EofWhileParsingValue));
    case 'n': return Token::Null;
    case 't': return Token::True;
    case 'f': return Token::False;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Token::Number;
    default: return Token::Other;
    }
}

// Matches the rest of a literal whose first letter is already consumed. What follows the word is
// not looked at: in "nullx" the x is left for the next step to refuse.
JsonResult<void> Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (at_end()) return fail(error_here(Syntax::EofWhileParsingValue));
        const char c = text_[at_++];
        if (c != expected) return fail(error_here(Syntax::ExpectedSomeIdent));
    }
    return {};
}

JsonResult<void> Reader::read_null() {
    ++at_;
    return parse_ident("ull");
}

// Needs a peek that gave True or False: the byte is read without a bounds check, and whatever is
// not 't' is taken as the start of "false".
JsonResult<bool> Reader::read_bool() {
    if (text_[at_++] == 't') {
        TRY(parse_ident("rue"));
        return true;
    }
    TRY(parse_ident("alse"));
    return false;
}

JsonResult<Number> Reader::read_number() {
    const bool negative = peek_byte() == '-';
    if (negative) ++at_;
    return parse_number_tail(negative);
}

// Checks the JSON grammar by hand while adding up the integer part, then picks the representation:
// an integer if there is no fraction, exponent or overflow, otherwise a double converted from the
// same bytes. With a minus sign, at_ must already stand behind it.
JsonResult<Number> Reader::parse_number_tail(bool negative) {
    // Steps back over the sign so that the conversion to double below sees it.
    const std::size_t start = negative ? at_ - 1 : at_;
    if (at_end()) return fail(error_here(Syntax::EofWhileParsingValue));
    const int first = static_cast<unsigned char>(text_[at_++]);
    std::uint64_t significand = 0;
    bool overflow = false;
    bool nonzero = false;
    if (first == '0') {
        // JSON allows no leading zeros: "0" and "0.5" pass, "01" is refused at the 1.
        if (is_digit(peek_byte())) return fail(error_at_peek(Syntax::InvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        nonzero = true;
        while (is_digit(peek_byte())) {
            const auto digit = static_cast<std::uint64_t>(text_[at_++] - '0');
            // Tests before multiplying, so the sum cannot wrap. 18446744073709551615 still fits:
            // for its last digit the bound is 1844674407370955161, equal to the significand. A
            // final 6 lowers the bound by one and sets overflow. Later digits are still consumed,
            // as the number goes on as a double.
            if (!overflow && significand > (UINT64_MAX - digit) / 10)
                overflow = true;
            else if (!overflow)
                significand = significand * 10 + digit;
        }
    } else {
        return fail(error_here(Syntax::InvalidNumber));
    }
    bool real = overflow;
    if (peek_byte() == '.') {
        real = true;
        ++at_;
        std::size_t digits = 0;
        while (is_digit(peek_byte())) {
            // Remembers whether some digit of the mantissa is not zero, which decides whether a
            // huge exponent means overflow or still zero.
            if (text_[at_] != '0') nonzero = true;
            ++at_;
            ++digits;
        }
        // A point needs at least one digit behind it, so "1." and "1.e5" are refused.
        if (digits == 0) {
            if (at_end()) return fail(error_at_peek(Syntax::EofWhileParsingValue));
            return fail(error_at_peek(Syntax::InvalidNumber));
        }
    }
    const int e = peek_byte();
    if (e == 'e' || e == 'E') {
        real = true;
        ++at_;
        bool positive_exponent = true;
        if (peek_byte() == '+') {
            ++at_;
        } else if (peek_byte() == '-') {
            positive_exponent = false;
            ++at_;
        }
        if (at_end()) return fail(error_here(Syntax::EofWhileParsingValue));
        const int d = static_cast<unsigned char>(text_[at_++]);
        if (!is_digit(d)) return fail(error_here(Syntax::InvalidNumber));
        std::int64_t exponent = d - '0';
        while (is_digit(peek_byte())) {
            exponent = exponent * 10 + (text_[at_++] - '0');
            // Tested after each digit, so exponent stays far inside 64 bits. "1e2147483648" is out
            // of range, while "0e2147483648" and "1e-2147483648" give zero.
            if (exponent > INT32_MAX) {
                // An exponent beyond any real: a value too large is refused at once, one too
                // small (or zero) is zero.
                if (nonzero && positive_exponent) return fail(error_here(Syntax::NumberOutOfRange));
                while (is_digit(peek_byte())) ++at_;
                return Number::from_f64(negative ? -0.0 : 0.0);
            }
        }
    }
    if (!real) {
        if (!negative) return Number::from_u64(significand);
        // An integer cannot hold a negative zero, so "-0" becomes a double to keep its sign.
        if (significand == 0) return Number::from_f64(-0.0);
        // The negative range reaches one further than the positive: -9223372036854775808 fits, and
        // subtracting from 0 in unsigned arithmetic avoids negating a value that int64 cannot
        // hold. Anything lower falls through to the double.
        if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1)
            return Number::from_i64(static_cast<std::int64_t>(0 - significand));
    }
    double value = 0;
    const char* begin = text_.data() + start;
    const char* end = text_.data() + at_;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars reports too large and too small with the same code and leaves value untouched, so
    // the text has to be examined again.
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the leading digit.
        const char* p = begin + (negative ? 1 : 0);
        // The power of ten of the first nonzero digit, before the written exponent is added: 2 for
        // "123", -3 for "0.001".
        std::int64_t lead = 0;
        bool seen = false;
        std::int64_t int_digits = 0;
        for (; p != end && is_digit(*p); ++p) {
            if (*p != '0') seen = true;
            if (seen) ++int_digits;
        }
        if (seen) {
            lead = int_digits - 1;
        } else if (p != end && *p == '.') {
            ++p;
            std::int64_t zeros = 0;
            for (; p != end && *p == '0'; ++p) ++zeros;
            lead = -zeros - 1;
        }
        while (p != end && *p != 'e' && *p != 'E') ++p;
        std::int64_t exponent = 0;
        if (p != end) {
            ++p;
            const bool minus = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            // Cannot overflow, because the scan above has already returned for exponents beyond
            // INT32_MAX.
            for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
            if (minus) exponent = -exponent;
        }
        // "1e400" gives 0 + 400 and is refused; "1e-400" gives 0 - 400 and becomes zero with its
        // sign kept.
        if (lead + exponent > 0) return fail(error_here(Syntax::NumberOutOfRange));
        value = negative ? -0.0 : 0.0;
    } else if (!std::isfinite(value)) {
        return fail(error_here(Syntax::NumberOutOfRange));
    }
    return Number::from_f64(value);
}

JsonResult<std::uint16_t> Reader::read_hex4() {
    if (text_.size() - at_ < 4) {
        at_ = text_.size();
        return fail(error_here(Syntax::EofWhileParsingString));
    }
    int v = 0;
    bool bad = false;
    for (int i = 0; i < 4; ++i) {
        const int h = hex::digit_value(text_[at_ + static_cast<std::size_t>(i)]);
        if (h < 0) bad = true;
        v = v * 16 + (h < 0 ? 0 : h);
    }
    at_ += 4;
    if (bad) return fail(error_here(Syntax::InvalidEscape));
    return static_cast<std::uint16_t>(v);
}

// Decodes one escape into scratch_; the caller has consumed the backslash.
JsonResult<void> Reader::parse_escape() {
    if (at_end()) return fail(error_here(Syntax::EofWhileParsingString));
    const char c = text_[at_++];
    switch (c) {
    case '"': scratch_.push_back('"'); return {};
    case '\\': scratch_.push_back('\\'); return {};
    case '/': scratch_.push_back('/'); return {};
    case 'b': scratch_.push_back('\b'); return {};
    case 'f': scratch_.push_back('\f'); return {};
    case 'n': scratch_.push_back('\n'); return {};
    case 'r': scratch_.push_back('\r'); return {};
    case 't': scratch_.push_back('\t'); return {};
    case 'u': break;
    default: return fail(error_here(Syntax::InvalidEscape));
    }
    const std::uint16_t n = TRY(read_hex4());
    // A trailing surrogate has no meaning without a leading one before it, so it cannot start an
    // escape.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(error_here(Syntax::LoneLeadingSurrogate));
    if (n < 0xD800 || n > 0xDBFF) {
        utf8::append(scratch_, n);
        return {};
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (at_end()) return fail(error_here(Syntax::EofWhileParsingString));
        if (text_[at_++] != expected) return fail(error_here(Syntax::UnexpectedEndOfHexEscape));
    }
    const std::uint16_t n2 = TRY(read_hex4());
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error_here(Syntax::LoneLeadingSurrogate));
    // Each half carries ten bits. For D83D and DE00 that is 0x3D << 10 = 0xF400, joined with 0x200
    // to 0xF600, plus 0x10000 = 0x1F600.
    const char32_t joined = ((static_cast<char32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    utf8::append(scratch_, joined);
    return {};
}

// Returns a view into the input if the string has no escapes, else into scratch_. The latter lasts
// only until another string with an escape is read, so a caller must copy what it wants to keep.
JsonResult<std::string_view> Reader::read_string() {
    ++at_;  // the opening quote
    bool escaped = false;
    unsigned char high = 0;  // any byte of 0x80 or more: the text needs a UTF-8 check
    std::size_t start = at_;
    const char* const base = text_.data();
    const std::size_t size = text_.size();
    for (;;) {
        while (at_ < size) {
            const auto c = static_cast<unsigned char>(base[at_]);
            // Stops at the three things that end a plain run: the quote, an escape, or a raw
            // control character, which JSON forbids inside strings.
            if (c == '"' || c == '\\' || c < 0x20) break;
            high |= c;
            ++at_;
        }
        if (at_ == size) return fail(error_here(Syntax::EofWhileParsingString));
        const char c = base[at_];
        if (c == '"') {
            std::string_view result;
            if (!escaped) {
                result = text_.substr(start, at_ - start);
            } else {
                scratch_.append(base + start, at_ - start);
                result = scratch_;
            }
            ++at_;
            // Checked once the string is complete, so the fault points behind it.
            if ((high & 0x80) && !utf8::is_valid(result))
                return fail(error_here(Syntax::InvalidUnicodeCodePoint));
            return result;
        }
        if (c == '\\') {
            if (!escaped) {
                // Cleared at the first escape only; later escapes of the same string add to what
                // is there.
                scratch_.clear();
                escaped = true;
            }
            // Copies the plain run before the backslash; start then moves behind the escape, so
            // that each run is copied once.
            scratch_.append(base + start, at_ - start);
            ++at_;
            TRY(parse_escape());
            start = at_;
            continue;
        }
        ++at_;
        return fail(error_here(Syntax::ControlCharacterInString));
    }
}

JsonResult<void> Reader::enter() {
    // The bracket stays unread on refusal, so the error points at it. With a limit of 3, "[[1]]"
    // takes the count to 2 and 1, and a third bracket would reach 0.
    if (--remaining_depth_ == 0) return fail(error_at_peek(Syntax::RecursionLimitExceeded));
    ++at_;
    return {};
}

JsonResult<Reader::Seq> Reader::begin_array() {
    TRY(enter());
    return Seq{};
}

// Moves to the next element and returns true with at_ on its first byte, or false with the closing
// bracket left for end_array. The caller must read or skip the element before calling again, as a
// comma is then expected.
JsonResult<bool> Reader::next_element(Seq& seq) {
    int c = skip_whitespace();
    if (c == ']') return false;
    if (c == ',' && !seq.first) {
        ++at_;
        c = skip_whitespace();
    } else if (c == -1) {
        // The wording depends on where the text stops: "[" and "[1" lack the rest of a list, while
        // "[1," lacks a value and fails below.
        return fail(error_at_peek(Syntax::EofWhileParsingList));
    } else if (seq.first) {
        seq.first = false;
    } else {
        return fail(error_at_peek(Syntax::ExpectedListCommaOrEnd));
    }
    // Reached with a bracket only after a comma, as in "[1,]"; an empty list has returned at the
    // top.
    if (c == ']') return fail(error_at_peek(Syntax::TrailingComma));
    if (c == -1) return fail(error_at_peek(Syntax::EofWhileParsingValue));
    return true;
}

JsonResult<void> Reader::end_array() {
    // Gives back the level taken by enter(), so siblings do not add up against the limit.
    ++remaining_depth_;
    switch (skip_whitespace()) {
    case ']': ++at_; return {};
    // Met when a caller stops before next_element returned false: in "[1,2]" after one element,
    // the error points at the 2.
    case ',':
        ++at_;
        if (skip_whitespace() == ']') return fail(error_at_peek(Syntax::TrailingComma));
        return fail(error_at_peek(Syntax::TrailingCharacters));
    case -1: return fail(error_at_peek(Syntax::EofWhileParsingList));
    default: return fail(error_at_peek(Syntax::TrailingCharacters));
    }
}

JsonResult<Reader::Map> Reader::begin_object() {
    TRY(enter());
    return Map{};
}

// The counterpart of next_element for objects: an empty optional means the closing brace is next
// and still unread. The key is a view from read_string and may lie in scratch_, so copy it before
// reading a value.
JsonResult<std::optional<std::string_view>> Reader::next_key(Map& map) {
    int c = skip_whitespace();
    if (c == '}') return std::nullopt;
    if (c == ',' && !map.first) {
        ++at_;
        c = skip_whitespace();
    } else if (c == -1) {
        return fail(error_at_peek(Syntax::EofWhileParsingObject));
    } else if (map.first) {
        map.first = false;
    } else {
        return fail(error_at_peek(Syntax::ExpectedObjectCommaOrEnd));
    }
    if (c == '"') return std::optional<std::string_view>(TRY(read_string()));
    if (c == '}') return fail(error_at_peek(Syntax::TrailingComma));
    if (c == -1) return fail(error_at_peek(Syntax::EofWhileParsingValue));
    return fail(error_at_peek(Syntax::KeyMustBeAString));
}

JsonResult<void> Reader::read_colon() {
    const int c = skip_whitespace();
    if (c == ':') {
        ++at_;
        return {};
    }
    if (c == -1) return fail(error_at_peek(Syntax::EofWhileParsingObject));
    return fail(error_at_peek(Syntax::ExpectedColon));
}

JsonResult<void> Reader::end_object() {
    ++remaining_depth_;
    switch (skip_whitespace()) {
    case '}': ++at_; return {};
    case ',': return fail(error_at_peek(Syntax::TrailingComma));
    case -1: return fail(error_at_peek(Syntax::EofWhileParsingObject));
    default: return fail(error_at_peek(Syntax::TrailingCharacters));
    }
}

// Recurses once per nested container, with enter() bounding the depth. Children are gathered in a
// scratch list per level, and the final container is built when their number is known, so siblings
// of equal depth reuse the same storage.
JsonResult<Value> Reader::read_value() {
    switch (TRY(peek_value())) {
    case Token::Null: TRY(read_null()); return Value();
    case Token::True:
    case Token::False: return Value(TRY(read_bool()));
    case Token::Number: return Value(TRY(read_number()));
    case Token::String: return Value(std::string(TRY(read_string())));
    case Token::Array: {
        auto seq = TRY(begin_array());
        // Taken after begin_array has lowered the count, so the outermost container has level 1,
        // and each container inside adds one.
        const std::size_t level = nesting_levels_ - remaining_depth_;
        if (element_scratch_.size() <= level) element_scratch_.resize(level + 1);
        while (TRY(next_element(seq))) {
            Value element = TRY(read_value());
            // The list is looked up by index after the nested read, because that read may resize
            // element_scratch_ and would leave an earlier reference dangling.
            element_scratch_[level].push_back(std::move(element));
        }
        TRY(end_array());
        Array& pending = element_scratch_[level];
        Array array(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
        // The moved-from elements must go, or the next array at this level would start with them.
        pending.clear();
        return Value(std::move(array));
    }
    case Token::Object: {
        auto map = TRY(begin_object());
        const std::size_t level = nesting_levels_ - remaining_depth_;
        if (member_scratch_.size() <= level) member_scratch_.resize(level + 1);
        while (auto key = TRY(next_key(map))) {
            // Copied at once: an escaped key lies in scratch_, which a string inside the value may
            // overwrite.
            std::string name(*key);
            TRY(read_colon());
            Value value = TRY(read_value());
            member_scratch_[level].push_back(Member{std::move(name), std::move(value)});
        }
        TRY(end_object());
        std::vector<Member>& pending = member_scratch_[level];
        Object object;
        object.reserve(pending.size());
        // Members are handed over in the order of the text, repeated keys included.
        for (Member& m : pending) object.push_back(std::move(m.key), std::move(m.value));
        pending.clear();
        return Value(std::move(object));
    }
    case Token::Other: break;
    }
    return fail(error_at_peek(Syntax::ExpectedSomeValue));
}

// Passes over one value with the same checks as read_value, so bad escapes, numbers out of range
// and too deep nesting still fail even though the value is dropped.
JsonResult<void> Reader::skip_value() {
    switch (TRY(peek_value())) {
    case Token::Null: return read_null();
    case Token::True:
    case Token::False: TRY(read_bool()); return {};
    case Token::Number: TRY(read_number()); return {};
    case Token::String: TRY(read_string()); return {};
    case Token::Array: {
        auto seq = TRY(begin_array());
        while (TRY(next_element(seq))) TRY(skip_value());
        return end_array();
    }
    case Token::Object: {
        auto map = TRY(begin_object());
        while (TRY(next_key(map))) {
            TRY(read_colon());
            TRY(skip_value());
        }
        return end_object();
    }
    case Token::Other: break;
    }
    return fail(error_at_peek(Syntax::ExpectedSomeValue));
}

// Whitespace may follow the value; in "1 2" the error points at the 2.
JsonResult<void> Reader::finish() {
    if (skip_whitespace() != -1) return fail(error_at_peek(Syntax::TrailingCharacters));
    return {};
}

// Builds the error for a value of the wrong type. Scalars are read first, so the message can show
// them and the position lies behind them; a syntax fault inside the scalar is returned instead.
// Arrays and objects are not entered, so at_ stays on their bracket.
JsonError Reader::invalid_type_here(std::string_view expected) {
    auto token = peek_value();
    if (!token) return std::move(token).error();
    switch (*token) {
    case Token::Null: {
        if (auto r = read_null(); !r) return std::move(r).error();
        return fix_position(refuse::invalid_type(Unexpected::null(), expected));
    }
    case Token::True:
    case Token::False: {
        auto b = read_bool();
        if (!b) return std::move(b).error();
        return fix_position(refuse::invalid_type(Unexpected::boolean(*b), expected));
    }
    case Token::Number: {
        auto n = read_number();
        if (!n) return std::move(n).error();
        return fix_position(refuse::invalid_type(Unexpected::of(*n), expected));
    }
    case Token::String: {
        auto s = read_string();
        if (!s) return std::move(s).error();
        return fix_position(refuse::invalid_type(Unexpected::string(*s), expected));
    }
    case Token::Array: return fix_position(refuse::invalid_type(Unexpected::sequence(), expected));
    case Token::Object: return fix_position(refuse::invalid_type(Unexpected::map(), expected));
    case Token::Other: break;
    }
    return error_at_peek(Syntax::ExpectedSomeValue);
}

// Without finish(), a text such as "{} x" would pass as an empty object.
JsonResult<Value> parse(std::string_view text, unsigned nesting_levels) {
    Reader reader(text, nesting_levels);
    Value value = TRY(reader.read_value());
    TRY(reader.finish());
    return value;
}

}  // namespace korvel_base::json
