// The Fluent parser, after the published Fluent grammar: an entry that fails is recorded as an
// error and skipped as junk up to the next line that starts an entry, so one broken message does
// not hide the others. Syntax errors are thrown inside this file only and always caught in `parse`.

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>

#include "korvel_base/utf8.hpp"
#include "korvel_l10n/fluent.hpp"

namespace localization::fluent {
namespace {

// `at` is a byte offset into the normalized text; `run` turns it into a line number.
struct SyntaxError {
    std::size_t at;
    std::string text;
};

// Plain ASCII ranges, independent of the C locale. The '\0' that the cursor returns past the end
// belongs to none of these classes, so loops over them stop there.
bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Indentation that the dedent step removes; kept apart from text until then.
struct Indent {
    // Line ends first, then the spaces of the line that follows. `dedent` relies on this order
    // when it cuts from the back.
    std::string value;
};
using RawElement = std::variant<std::string, Indent, Placeable>;

// A recursive descent parser with a single cursor, `i_`. Methods advance it past what they accept
// and throw `SyntaxError` otherwise. The source is held as a view and must outlive the parser,
// while the results own their strings.
class Parser {
public:
    explicit Parser(std::string_view source) : s_(source) {}

    // Meant for one run per parser: the cursor ends at the end of the text and the errors are
    // moved out.
    Parsed run() {
        std::vector<Message> messages;
        for (;;) {
            skip_blank_block();
            if (at_end()) break;
            // Recovery needs the start of the entry to be sure of moving past it.
            std::size_t start = i_;
            try {
                // Comments give no message. A throw discards the half-built message and leaves the
                // cursor where parsing stopped, which is where recovery begins.
                if (auto message = entry()) messages.push_back(std::move(*message));
            } catch (const SyntaxError& error) {
                errors_.push_back(ParseError{line_of(error.at), error.text});
                skip_to_next_entry_start(start);
            }
        }
        return Parsed{std::make_shared<const Resource>(std::move(messages)), std::move(errors_)};
    }

private:
    // ---- Cursor ----
    bool at_end() const { return i_ >= s_.size(); }
    bool end_at(std::size_t p) const { return p >= s_.size(); }
    // Returning '\0' past the end lets callers compare characters without a bounds check. The text
    // itself may contain that character, so loops that accept arbitrary text also ask `at_end`.
    char cur() const { return at_end() ? '\0' : s_[i_]; }
    char at(std::size_t p) const { return end_at(p) ? '\0' : s_[p]; }

    [[noreturn]] void fail(std::string text) const { throw SyntaxError{i_, std::move(text)}; }
    // Reports a position other than the cursor, usually the start of a construct, without moving
    // the cursor.
    [[noreturn]] void fail_at(std::size_t p, std::string text) const { throw SyntaxError{p, std::move(text)}; }

    std::size_t line_of(std::size_t pos) const {
        // An error noticed at the end of the text belongs to its last line.
        if (pos >= s_.size() && !s_.empty()) {
            pos = s_.size() - 1;
            if (s_[pos] == '\n' && pos > 0) --pos;
        }
        // Positions asked for mostly grow, so counting resumes from the last one.
        if (pos < counted_to_) {
            // A position before the last one, as `fail_at` can give, cannot be reached by counting
            // on, so the count restarts at the beginning.
            counted_to_ = 0;
            counted_lines_ = 0;
        }
        // The range excludes `pos` itself, so a line end counts as part of the line it closes.
        counted_lines_ += static_cast<std::size_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                                                              s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
        counted_to_ = pos;
        return 1 + counted_lines_;
    }

    // `what` completes the error text; on a match the cursor moves past exactly one character.
    void expect(char c, const char* what) {
        if (cur() != c) fail(std::string("expected ") + what);
        ++i_;
    }

    // Returns the number of spaces passed, which `pattern` uses as the indentation. Tabs are not
    // counted as blanks.
    std::size_t skip_blank_inline() {
        std::size_t start = i_;
        while (cur() == ' ') ++i_;
        return i_ - start;
    }
    std::size_t skip_spaces_from(std::size_t p) const {
        while (at(p) == ' ') ++p;
        return p;
    }
    // Spaces and line ends.
    void skip_blank() {
        while (cur() == ' ' || cur() == '\n') ++i_;
    }
    // Whole blank lines; stops at the start of the first line with content.
    void skip_blank_block() {
        // The spaces before the first content stay unread, so an indented entry is rejected by
        // `entry`.
        auto [p, lines] = peek_blank_block(i_);
        (void)lines;
        i_ = p;
    }
    // From `p`, the position after every following blank line (at the start of the line with
    // content, or at the end) and the number of line ends passed.
    std::pair<std::size_t, std::size_t> peek_blank_block(std::size_t p) const {
        // For two spaces, two line ends and then "  x", the result is offset 4 with 2 lines: the
        // indentation of the content line is left for the caller to measure. Called on the line
        // end that closes a text line, it counts that one too.
        std::size_t lines = 0;
        for (;;) {
            std::size_t line_start = p;
            p = skip_spaces_from(p);
            if (at(p) == '\n') {
                ++lines;
                ++p;
                continue;
            }
            // Trailing spaces without a line end are passed as well, so callers see the end of the
            // text.
            if (end_at(p)) return {p, lines};
            return {line_start, lines};
        }
    }
    // Whether the line starting at `p` continues a pattern: indented and not starting with one of
    // the characters that begin a variant, an attribute or the end of a select expression; or a
    // placeable at the start of the line.
    bool is_value_continuation(std::size_t p) const {
        std::size_t q = skip_spaces_from(p);
        if (at(q) == '{') return true;
        if (q == p) return false;
        char c = at(q);
        // The end has to be tested separately, since '\0' would otherwise pass as ordinary text.
        return !end_at(q) && c != '}' && c != '.' && c != '[' && c != '*';
    }

    // The end of the text also counts as a line end, so the last line needs no newline.
    void expect_line_end() {
        if (at_end()) return;
        if (cur() != '\n') fail("expected a line end");
        ++i_;
    }

    // In "a = {\nb = x\n" the error is noticed inside the second line, because the open brace
    // reads on past the line end. Going back to the newline at offset 5 lets "b" be parsed as its
    // own message instead of being lost with "a".
    void skip_to_next_entry_start(std::size_t junk_start) {
        // Resume from the last line end seen, unless that would re-enter the broken entry.
        std::size_t last_newline = s_.rfind('\n', i_ < s_.size() ? i_ : s_.size() - 1);
        // If that newline lies before the broken entry, the cursor stays and the scan runs
        // forward. Without this test the same entry would be parsed again and again.
        if (last_newline != std::string_view::npos && junk_start < last_newline) i_ = last_newline;
        while (!at_end()) {
            if (cur() != '\n') {
                ++i_;
                continue;
            }
            ++i_;
            char first = cur();
            // Only column zero restarts parsing, so indented leftovers of the broken entry are
            // skipped. A '-' stops the scan too, so that an unsupported term gets an error of its
            // own.
            if (is_id_start(first) || first == '-' || first == '#') break;
        }
    }

    // ---- Entries ----
    std::optional<Message> entry() {
        // Dispatches on the first character of the line. A comment is checked and dropped, which
        // the empty result tells `run`.
        char c = cur();
        if (c == '#') {
            comment();
            return std::nullopt;
        }
        if (c == '-') fail("terms are not supported");
        if (is_id_start(c)) return message();
        fail("expected a message id or a comment at the start of the line");
    }

    // Takes one to three markers. With "####" the fourth stands where a space or line end is
    // required, so the entry fails.
    void comment() {
        std::size_t level = 0;
        while (cur() == '#' && level < 3) {
            ++level;
            ++i_;
        }
        if (cur() != ' ' && cur() != '\n' && !at_end())
            fail("expected a space or a line end after the comment marker");
        while (!at_end() && cur() != '\n') ++i_;
        expect_line_end();
    }

    // Needs a letter first; digits, '_' and '-' may follow. The result is therefore never empty,
    // and `inline_expression` relies on that when it looks at the first character.
    std::string identifier() {
        if (!is_id_start(cur())) fail("expected an identifier");
        std::size_t start = i_;
        while (is_id_char(cur())) ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    Message message() {
        // Taken before anything is read, so the message carries the line of its id even if its
        // value spans several.
        std::size_t line = line_of(i_);
        std::string id = identifier();
        try {
            // The id is copied into the call because the handler below still needs it.
            return message_body(id, line);
        } catch (SyntaxError& error) {
            // Name the message: an unclosed placeable is only noticed on a later line.
            error.text = "message " + id + ": " + error.text;
            // Rethrows the same object with the changed text. The position is untouched, so the
            // line reported is the one where the error was noticed.
            throw;
        }
    }

    // Parses what follows the id: '=', a value and a line end. The cursor must stand right after
    // the id.
    Message message_body(std::string id, std::size_t line) {
        skip_blank_inline();
        expect('=', "'=' after the message id");
        auto value = maybe_pattern(0);
        std::size_t after = i_;
        auto [next, lines] = peek_blank_block(i_);
        (void)lines;
        // Looks past blank lines for an indented '.', the start of an attribute. This comes before
        // the test for a missing value, so a message with attributes alone is told about the
        // attributes.
        if (at(skip_spaces_from(next)) == '.' && next != skip_spaces_from(next))
            fail_at(skip_spaces_from(next), "attributes are not supported");
        i_ = after;
        if (!value) fail("expected a value");
        expect_line_end();
        return Message{std::move(id), std::move(*value), line};
    }

    // ---- Patterns ----
    std::optional<Pattern> maybe_pattern(std::size_t depth) {
        // Text on the same line starts an inline pattern, with the spaces before it dropped.
        // Otherwise the value may start as a block on a later line.
        std::size_t p = skip_spaces_from(i_);
        if (!end_at(p) && at(p) != '\n') {
            i_ = p;
            return pattern(false, depth);
        }
        auto [next, lines] = peek_blank_block(p);
        (void)lines;
        if (!end_at(next) && is_value_continuation(next)) {
            i_ = next;
            return pattern(true, depth);
        }
        // The cursor has not moved, so callers can report the missing value at the place where it
        // was expected.
        return std::nullopt;
    }

    // Collects text, indentation and placeables until a line does not continue the value. For a
    // block, the cursor must be at the start of its first content line. It stops on the closing
    // line end without consuming it, since the callers expect it there.
    Pattern pattern(bool is_block, std::size_t depth) {
        std::vector<RawElement> elements;
        // The largest value means that no indented line has been seen. An inline first line does
        // not take part in the minimum, since its indentation is not known.
        std::size_t common_indent = std::numeric_limits<std::size_t>::max();
        if (is_block) {
            std::size_t indent = skip_blank_inline();
            // Recorded like the indentation of later lines, so `dedent` can treat the first line
            // of a block the same way.
            elements.emplace_back(Indent{std::string(indent, ' ')});
            common_indent = indent;
        }
        while (!at_end()) {
            char c = cur();
            if (c == '\n') {
                auto [next, lines] = peek_blank_block(i_);
                if (!end_at(next) && is_value_continuation(next)) {
                    i_ = next;
                    std::size_t indent = skip_blank_inline();
                    // The least indented line sets the margin: lines indented by 4 and 6 give 4,
                    // and the second keeps 2 spaces.
                    common_indent = std::min(common_indent, indent);
                    // One '\n' per line end passed, so blank lines within the text survive.
                    elements.emplace_back(Indent{std::string(lines, '\n') + std::string(indent, ' ')});
                    continue;
                }
                break;
            }
            if (c == '{') {
                elements.emplace_back(placeable(depth + 1));
                continue;
            }
            // A literal brace has to be written inside a placeable as a string.
            if (c == '}') fail("unbalanced closing brace in text");
            std::size_t start = i_;
            while (!at_end() && cur() != '{' && cur() != '}' && cur() != '\n') ++i_;
            elements.emplace_back(std::string(s_.substr(start, i_ - start)));
        }
        return dedent(std::move(elements), common_indent);
    }

    // Removes the common indentation, joins adjacent text and trims the end. The number of
    // elements matters later: `write_pattern` isolates values only in patterns with more than one.
    static Pattern dedent(std::vector<RawElement> raw, std::size_t common_indent) {
        Pattern out;
        auto append_text = [&out](std::string text) {
            if (!out.elements.empty()) {
                if (auto* previous = std::get_if<std::string>(&out.elements.back())) {
                    *previous += text;
                    return;
                }
            }
            out.elements.emplace_back(std::move(text));
        };
        for (auto& element : raw) {
            if (auto* placeable = std::get_if<Placeable>(&element)) {
                out.elements.emplace_back(std::move(*placeable));
            } else if (auto* indent = std::get_if<Indent>(&element)) {
                std::string value = std::move(indent->value);
                // Without an indented line there is nothing to cut.
                std::size_t cut = common_indent == std::numeric_limits<std::size_t>::max()
                                      ? 0
                                      : std::min(common_indent, value.size());
                // The cut never exceeds the spaces at the back, because the margin is the minimum
                // over all lines, so the line ends in front are kept.
                value.resize(value.size() - cut);
                // A block that starts with a placeable has its first indentation cut to nothing.
                // Adding it as empty text would make a lone placeable look like two elements.
                if (!value.empty()) append_text(std::move(value));
            } else {
                append_text(std::move(std::get<std::string>(element)));
            }
        }
        if (!out.elements.empty()) {
            // Only trailing text is trimmed; spaces produced by a final placeable are kept. If
            // nothing is left the element goes too, so "{ $x }  " ends as a single placeable.
            if (auto* last = std::get_if<std::string>(&out.elements.back())) {
                while (!last->empty() && (last->back() == ' ' || last->back() == '\n')) last->pop_back();
                if (last->empty()) out.elements.pop_back();
            }
        }
        return out;
    }

    // ---- Placeables and expressions ----
    Placeable placeable(std::size_t depth) {
        // The depth counts enclosing placeables: a message value starts at 0, so its outermost
        // placeable has depth 1.
        if (depth > limits::placeable_depth) fail("placeables are nested too deeply");
        expect('{', "'{'");
        skip_blank();
        auto expression = std::make_unique<Expression>(this->expression(depth));
        skip_blank();
        expect('}', "'}' to close the placeable");
        return Placeable{std::move(expression)};
    }

    // Reads an inline expression first and then looks for "->", since a select cannot be told from
    // a plain value before that point.
    Expression expression(std::size_t depth) {
        std::size_t selector_at = i_;
        Expression selector = inline_expression(depth);
        std::size_t after_selector = i_;
        skip_blank();
        if (cur() == '-' && at(i_ + 1) == '>') {
            // Reported at the start of the selector, because the cursor has already moved to the
            // arrow.
            if (std::holds_alternative<Placeable>(selector.node))
                fail_at(selector_at, "a selector must be a variable, a literal or a function call");
            i_ += 2;
            skip_blank_inline();
            if (cur() != '\n') fail("expected the variants on the lines after '->'");
            ++i_;
            SelectExpression select;
            select.selector = std::make_unique<Expression>(std::move(selector));
            // Variants keep the depth of the placeable around them; placeables in their text go
            // one deeper.
            select.variants = variants(depth);
            return Expression{std::move(select)};
        }
        i_ = after_selector;
        return selector;
    }

    // Returns at least one variant with exactly one marked as default, which is what lets the
    // formatter choose a text for any selector.
    std::vector<Variant> variants(std::size_t depth) {
        std::vector<Variant> out;
        bool has_default = false;
        skip_blank();
        while (cur() == '[' || (cur() == '*' && at(i_ + 1) == '[')) {
            Variant variant;
            if (cur() == '*') {
                if (has_default) fail("a select expression has only one default variant");
                variant.is_default = true;
                has_default = true;
                ++i_;
            }
            expect('[', "'['");
            skip_blank();
            // The key type decides how it is matched later: numbers by value, identifiers as
            // plural categories or strings.
            if (is_digit(cur()) || cur() == '-') variant.key = number();
            else variant.key = identifier();
            skip_blank();
            expect(']', "']' after the variant key");
            auto value = maybe_pattern(depth);
            if (!value) fail("expected a value for the variant");
            variant.value = std::move(*value);
            out.push_back(std::move(variant));
            // Each variant ends its line. In "[one] x [other] y" the second bracket is plain text
            // of the first variant, because brackets are special only at the start of a line.
            expect_line_end();
            skip_blank();
        }
        if (out.empty()) fail("expected at least one variant");
        if (!has_default) fail("expected a default variant marked with '*'");
        return out;
    }

    // Tells the kinds apart by the first character. The order matters for '-': followed by a digit
    // it begins a number, otherwise it is reported as a term.
    Expression inline_expression(std::size_t depth) {
        char c = cur();
        if (c == '{') return Expression{placeable(depth + 1)};
        if (is_digit(c) || (c == '-' && is_digit(at(i_ + 1)))) return Expression{number()};
        if (c == '"') return Expression{string_literal()};
        if (c == '$') {
            ++i_;
            return Expression{VariableReference{identifier()}};
        }
        if (c == '-') fail("terms are not supported");
        if (is_id_start(c)) {
            std::size_t start = i_;
            std::string name = identifier();
            std::size_t after = i_;
            skip_blank();
            if (cur() == '(') {
                // "NUMBER" passes, "Number" does not. Digits, '_' and '-' are allowed, so the
                // first character is checked for a capital on its own.
                bool upper = std::all_of(name.begin(), name.end(), [](char ch) {
                    return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
                });
                if (!upper || !(name[0] >= 'A' && name[0] <= 'Z'))
                    fail_at(start, "function names are written in capitals");
                return Expression{call(std::move(name), depth)};
            }
            i_ = after;
            fail_at(start, "message references are not supported");
        }
        fail("expected a variable, a literal, a function call or a placeable");
    }

    // The cursor must be at '('. Positional arguments are full inline expressions, named ones are
    // literals, and both lists may be empty.
    FunctionReference call(std::string name, std::size_t depth) {
        FunctionReference function{std::move(name), {}, {}};
        expect('(', "'('");
        skip_blank();
        while (cur() != ')') {
            // An identifier can begin a named argument or a nested call, and only the ':' after it
            // decides. Without one the cursor returns here and the argument is read again as
            // positional.
            std::size_t start = i_;
            bool named = false;
            if (is_id_start(cur())) {
                std::string argument = identifier();
                skip_blank();
                if (cur() == ':') {
                    ++i_;
                    skip_blank();
                    NamedArgument arg{std::move(argument), StringLiteral{}};
                    if (cur() == '"') arg.value = string_literal();
                    else if (is_digit(cur()) || cur() == '-') arg.value = number();
                    else fail("a named argument takes a string or a number");
                    for (const auto& existing : function.named)
                        if (existing.name == arg.name) fail_at(start, "the named argument " + arg.name + " is given twice");
                    function.named.push_back(std::move(arg));
                    named = true;
                } else {
                    i_ = start;
                }
            }
            if (!named) {
                if (!function.named.empty()) fail("positional arguments come before named ones");
                function.positional.push_back(inline_expression(depth));
            }
            skip_blank();
            if (cur() == ',') {
                ++i_;
                skip_blank();
                // The loop condition is tested right after the comma, so a trailing comma as in
                // "F($a,)" is accepted.
                continue;
            }
            if (cur() != ')') fail("expected ',' or ')' in the argument list");
        }
        ++i_;
        return function;
    }

    // Accepts an optional '-', digits, and a fraction with at least one digit, so "1." is refused.
    // The written text is kept next to the value.
    NumberLiteral number() {
        std::size_t start = i_;
        if (cur() == '-') ++i_;
        if (!is_digit(cur())) fail("expected a digit");
        while (is_digit(cur())) ++i_;
        std::uint8_t fraction = 0;
        if (cur() == '.') {
            ++i_;
            if (!is_digit(cur())) fail("expected a digit after the decimal point");
            std::size_t digits = 0;
            while (is_digit(cur())) {
                ++i_;
                ++digits;
            }
            // Capped at 255, since the field has 8 bits: 300 digits would otherwise wrap to 44.
            fraction = static_cast<std::uint8_t>(std::min<std::size_t>(digits, UINT8_MAX));
        }
        NumberLiteral literal;
        literal.text = std::string(s_.substr(start, i_ - start));
        literal.fraction_digits = fraction;
        // `from_chars` ignores the C locale, so '.' is the decimal point everywhere.
        std::from_chars(literal.text.data(), literal.text.data() + literal.text.size(), literal.value);
        return literal;
    }

    // Returns the text with its escapes decoded. A literal cannot run over a line end, which
    // limits a forgotten quote to its own line.
    StringLiteral string_literal() {
        expect('"', "'\"'");
        std::string value;
        for (;;) {
            if (at_end() || cur() == '\n') fail("unterminated string literal");
            char c = cur();
            if (c == '"') {
                ++i_;
                return StringLiteral{std::move(value)};
            }
            if (c != '\\') {
                // Copying byte by byte keeps multi-byte characters whole, because none of their
                // bytes can equal a quote or a backslash in UTF-8.
                value += c;
                ++i_;
                continue;
            }
            ++i_;
            char e = cur();
            if (e == '\\' || e == '"') {
                value += e;
                ++i_;
            } else if (e == 'u' || e == 'U') {
                std::size_t digits = e == 'u' ? 4 : 6;
                ++i_;
                char32_t code = 0;
                for (std::size_t k = 0; k < digits; ++k) {
                    char h = cur();
                    if (!is_hex(h)) fail("expected hexadecimal digits in the escape");
                    // Setting bit 0x20 maps capitals to small letters, so 'A' and 'a' both give
                    // 10. The digits 0041 add up to 4 * 16 + 1 = 65, and six digits fit easily in
                    // 32 bits.
                    code = code * 16 + static_cast<char32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++i_;
                }
                korvel_base::utf8::append(value, code);
            } else {
                fail("unknown escape sequence in a string literal");
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<ParseError> errors_;
    // These two belong together: `counted_lines_` is the number of line ends before offset
    // `counted_to_`. They are mutable because `line_of` is const and only caches its progress
    // here.
    mutable std::size_t counted_to_ = 0;
    mutable std::size_t counted_lines_ = 0;
};

}  // namespace

// Prepares the text for the parser, which expects UTF-8 with '\n' line ends. Invalid input is
// still parsed after a lossy decoding, so the result can hold messages along with the encoding
// error.
Parsed parse(std::string_view source) {
    std::string text;
    std::vector<ParseError> encoding_errors;
    std::size_t valid = korvel_base::utf8::valid_prefix(source);
    if (valid != source.size()) {
        // Counted in the source up to the first invalid byte, so just that first place is
        // reported.
        std::size_t line = 1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(valid), '\n'));
        encoding_errors.push_back(ParseError{line, "the text is not valid UTF-8"});
        text = korvel_base::utf8::decode_lossy(source);
    } else {
        text.assign(source);
    }
    // Line ends are read as "\n" alone.
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Drops a '\r' only directly before '\n'; one standing alone remains as text. The number
        // of '\n' does not change, so line numbers still match the source.
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
        normal += text[k];
    }
    // The parser keeps a view of `normal`, which lives until this function returns.
    Parsed parsed = Parser(normal).run();
    // The encoding error goes first, even if a syntax error lies on an earlier line.
    if (!encoding_errors.empty())
        parsed.errors.insert(parsed.errors.begin(), encoding_errors.begin(), encoding_errors.end());
    return parsed;
}

std::string describe(std::span<const ParseError> errors) {
    std::string out;
    for (const auto& error : errors) {
        if (!out.empty()) out += "; ";
        out += "line " + std::to_string(error.line) + ": " + error.text;
    }
    return out;
}

}  // namespace localization::fluent
