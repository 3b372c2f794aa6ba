/*
 * Splits XML text into tokens on demand, without copying the text: tokens hold byte offsets into
 * it. Control goes through advance(), which repeats a stored error, continues an open start tag,
 * or picks markup or character data by the next byte. A start tag therefore arrives as several
 * tokens, with in_tag_ carrying the state between calls. The branches share pos_ and one reused
 * token_, so a token seen through the returned pointer lasts until the next one is built. An error
 * is final, because stop() stores it for later calls.
 */
#include "korvel_vuve/xml/tokenizer.hpp"

#include <cstring>

#include "xml/lexer.hpp"

namespace korvel_vuve::xml {

using namespace detail;

namespace {

using View = std::expected<const Token*, TokenError>;

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

Tokenizer::Tokenizer(std::string_view text, std::size_t start)
    : text_(text), start_(start), pos_(start) {}

// Records the fault and returns it in one step, so callers can write "return stop(...)". The
// offset goes into the error both as a number and as text, for example " at byte 12". pos_ needs
// no update, since advance() looks at stopped_ first.
std::unexpected<TokenError> Tokenizer::stop(TokenFault fault, std::size_t offset, std::string what) {
    stopped_ = true;
    stop_error_ = TokenError{fault, offset, std::move(what) + at_byte(offset)};
    return std::unexpected(stop_error_);
}

// fresh() below sets every field of a token: a field added to Token must be set there too.
static_assert(sizeof(Token) == 88);

Token& Tokenizer::fresh(TokenKind kind, std::size_t start, std::size_t end) {
    // Field by field: the token is reused, and this is cheaper than clearing it whole.
    token_.kind = kind;
    token_.range = {start, end};
    token_.name = {};
    token_.value = {};
    token_.encoding.reset();
    token_.has_reference = false;
    token_.needs_normalising = false;
    return token_;
}

// Copies the token out, so the result outlives later calls, unlike the pointer from advance(). A
// null pointer, which marks the end of the text, becomes an empty optional.
std::expected<std::optional<Token>, TokenError> Tokenizer::next() {
    auto step = advance();
    if (!step) return std::unexpected(std::move(step.error()));
    if (!*step) return std::nullopt;
    return **step;
}

View Tokenizer::advance() {
    // This test has to come first: markup() can hand out a token after stop() was called, and the
    // call after that must yield the stored error.
    if (stopped_) return std::unexpected(stop_error_);
    // An open tag is handled before the end-of-text test, so text that ends inside a tag is an
    // error and not a normal end.
    if (in_tag_) return in_tag();
    if (pos_ >= text_.size()) return nullptr;
    if (text_[pos_] == '<') return markup();
    return text_run();
}

View Tokenizer::text_run() {
    const std::size_t start = pos_;
    Token& token = fresh(TokenKind::Text, start, start);
    const std::size_t size = text_.size();
    const char* data = text_.data();
    std::size_t i = start;
    for (;; ++i) {
        // The search jumps to the next byte that may matter. If that byte proves harmless, such as
        // a single "]", no branch below applies and the loop goes on one byte later.
        i = find_text_special(text_, i);
        if (i >= size) break;
        const std::uint8_t cls = class_of(data[i]);
        if (cls & c_less) break;
        if (cls & c_amp) {
            token.has_reference = true;
        } else if (cls & c_cr) {
            token.needs_normalising = true;
        } else if (cls & c_bracket) {
            // A "]" matters just as the start of "]]>". In "a]]b" both brackets pass as text,
            // while "a]]>" fails at offset 1. The bound on i + 2 keeps the look-ahead inside the
            // text.
            if (i + 2 < size && data[i + 1] == ']' && data[i + 2] == '>')
                return stop(TokenFault::Syntax, i, "\"]]>\" in character data");
        } else if ((cls & c_bad) || is_noncharacter_at(text_, i)) {
            return stop(TokenFault::InvalidCharacter, i, "character outside XML");
        }
    }
    pos_ = i;
    token.range.end = i;
    token.value = token.range;
    return &token;
}

View Tokenizer::markup() {
    const std::size_t start = pos_;
    const std::string_view rest = text_.substr(start);
    if (rest.size() < 2) return stop(TokenFault::UnexpectedEnd, start, "unexpected end of input after \"<\"");
    const char second = rest[1];
    if (second == '/') {
        const std::size_t name_end = scan_name(text_, start + 2);
        if (name_end == start + 2) return stop(TokenFault::Syntax, start + 2, "invalid name in end tag");
        // White space may follow the name but not precede it: "</a >" is accepted, "</ a>" has
        // already failed as an invalid name. Matching the name against the start tag is not done
        // here.
        std::size_t i = name_end;
        while (i < text_.size() && is_space(text_[i])) ++i;
        if (i >= text_.size()) return stop(TokenFault::UnexpectedEnd, start, "unexpected end of input in end tag");
        if (text_[i] != '>') return stop(TokenFault::Syntax, i, "expected \">\" to close the end tag");
        Token& token = fresh(TokenKind::EndTag, start, i + 1);
        token.name = {start + 2, name_end};
        pos_ = i + 1;
        return &token;
    }
    if (second == '?') return processing_instruction();
    if (second == '!') {
        if (rest.starts_with("<!--")) {
            // The search begins after the four opening bytes, so the dashes of "<!-->" cannot also
            // serve as its end.
            const std::size_t close = text_.find("-->", start + 4);
            if (close == std::string_view::npos)
                return stop(TokenFault::UnexpectedEnd, start, "unclosed comment");
            const std::string_view content = text_.substr(start + 4, close - start - 4);
            const std::size_t dashes = content.find("--");
            if (dashes != std::string_view::npos)
                return stop(TokenFault::Syntax, start + 4 + dashes, "\"--\" inside a comment");
            // Reached for "<!--a--->": the first "-->" is at offset 6, which leaves the content
            // "a-". The earlier search for "--" misses this, because the second dash belongs to
            // the closing mark.
            if (!content.empty() && content.back() == '-')
                return stop(TokenFault::Syntax, close - 1, "comment ending in \"-\"");
            const std::size_t bad = find_non_xml_char(content);
            if (bad != std::string_view::npos)
                return stop(TokenFault::InvalidCharacter, start + 4 + bad, "character outside XML");
            Token& token = fresh(TokenKind::Comment, start, close + 3);
            token.value = {start + 4, close};
            pos_ = close + 3;
            return &token;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = text_.find("]]>", start + 9);
            if (close == std::string_view::npos)
                return stop(TokenFault::UnexpectedEnd, start, "unclosed CDATA section");
            const std::string_view content = text_.substr(start + 9, close - start - 9);
            const std::size_t bad = find_non_xml_char(content);
            if (bad != std::string_view::npos)
                return stop(TokenFault::InvalidCharacter, start + 9 + bad, "character outside XML");
            Token& token = fresh(TokenKind::CData, start, close + 3);
            token.value = {start + 9, close};
            // Just the line ending needs work here. "&" is plain text in a CDATA section, so
            // has_reference stays false.
            token.needs_normalising = content.find('\r') != std::string_view::npos;
            pos_ = close + 3;
            return &token;
        }
        if (rest.starts_with("<!DOCTYPE")) {
            // The token is built and returned although the tokenizer stops, so the caller sees
            // what was met and where. stop() leaves token_ alone, and its error comes out on the
            // next call. The range covers just the nine bytes of the keyword.
            Token& token = fresh(TokenKind::DocumentType, start, start + 9);
            stop(TokenFault::Syntax, start, "document type declarations are not read");
            return &token;
        }
        if (rest.starts_with("<!ENTITY")) {
            Token& token = fresh(TokenKind::EntityDeclaration, start, start + 8);
            stop(TokenFault::Syntax, start, "entity declarations are not read");
            return &token;
        }
        return stop(TokenFault::Syntax, start, "unknown markup after \"<!\"");
    }
    const std::size_t name_end = scan_name(text_, start + 1);
    if (name_end == start + 1) return stop(TokenFault::Syntax, start + 1, "invalid element name");
    // The token ends after the name. Setting in_tag_ sends the following calls to in_tag(), which
    // yields attributes until ">" or "/>" clears the flag.
    Token& token = fresh(TokenKind::ElementStart, start, name_end);
    token.name = {start + 1, name_end};
    pos_ = name_end;
    in_tag_ = true;
    return &token;
}

View Tokenizer::processing_instruction() {
    const std::size_t start = pos_;
    const std::size_t target_end = scan_name(text_, start + 2);
    if (target_end == start + 2)
        return stop(TokenFault::Syntax, start + 2, "invalid processing instruction target");
    const std::string_view target = text_.substr(start + 2, target_end - start - 2);
    // With namespaces a target is a name without colons.
    if (target.find(':') != std::string_view::npos)
        return stop(TokenFault::Syntax, start + 2, "processing instruction target with a colon");
    const std::size_t close = text_.find("?>", target_end);
    if (close == std::string_view::npos)
        return stop(TokenFault::UnexpectedEnd, start, "unclosed processing instruction");
    // The comparison ignores case so that "XML" or "Xml" is caught here and refused, and does not
    // pass as an ordinary target.
    if (equals_ignoring_ascii_case(target, "xml")) {
        // The declaration must stand at the position given to the constructor, which need not be
        // 0: a tokenizer started at 3 accepts it at byte 3 and nowhere else.
        if (target != "xml" || start != start_)
            return stop(TokenFault::Syntax, start, "XML declaration not at the start of the document");
        const std::string_view body = text_.substr(target_end, close - target_end);
        auto info = parse_declaration(body);
        if (!info) return stop(TokenFault::Syntax, start, info.error());
        Token& token = fresh(TokenKind::Declaration, start, close + 2);
        auto span_of = [&](std::string_view part) {
            // Turns a view back into offsets by pointer subtraction. This holds only for views
            // into text_, so parse_declaration must return parts of the body it was given and not
            // copies.
            const std::size_t at = static_cast<std::size_t>(part.data() - text_.data());
            return ByteSpan{at, at + part.size()};
        };
        token.value = span_of(info->version);
        if (info->encoding) token.encoding = span_of(*info->encoding);
        pos_ = close + 2;
        return &token;
    }
    std::size_t data = target_end;
    // "<?a?>" skips this block and gets an empty value. In "<?a  b?>" both spaces are dropped and
    // the value is "b"; space before "?>" would stay in the value.
    if (data < close) {
        if (!is_space(text_[data]))
            return stop(TokenFault::Syntax, data, "invalid character in processing instruction target");
        while (data < close && is_space(text_[data])) ++data;
    }
    const std::size_t bad = find_non_xml_char(text_.substr(data, close - data));
    if (bad != std::string_view::npos) return stop(TokenFault::InvalidCharacter, data + bad, "character outside XML");
    Token& token = fresh(TokenKind::ProcessingInstruction, start, close + 2);
    token.name = {start + 2, target_end};
    token.value = {data, close};
    pos_ = close + 2;
    return &token;
}

View Tokenizer::in_tag() {
    std::size_t i = pos_;
    const std::size_t size = text_.size();
    const std::size_t space_start = i;
    while (i < size && is_space(text_[i])) ++i;
    if (i >= size) return stop(TokenFault::UnexpectedEnd, i, "unexpected end of input in a start tag");
    const char c = text_[i];
    if (c == '>') {
        in_tag_ = false;
        pos_ = i + 1;
        return &fresh(TokenKind::StartTagEnd, i, i + 1);
    }
    if (c == '/') {
        if (i + 1 >= size || text_[i + 1] != '>') return stop(TokenFault::Syntax, i, "expected \">\" after \"/\"");
        in_tag_ = false;
        pos_ = i + 2;
        return &fresh(TokenKind::EmptyElementEnd, i, i + 2);
    }
    // Checked after ">" and "/", which need no space before them. In <a b="1"c="2"> the second
    // attribute starts right after a quote and is refused here.
    if (i == space_start) return stop(TokenFault::Syntax, i, "missing white space before an attribute");
    const std::size_t name_end = scan_name(text_, i);
    if (name_end == i) return stop(TokenFault::Syntax, i, "invalid attribute name");
    std::size_t j = name_end;
    while (j < size && is_space(text_[j])) ++j;
    if (j >= size || text_[j] != '=') return stop(TokenFault::Syntax, j, "expected \"=\" after an attribute name");
    ++j;
    while (j < size && is_space(text_[j])) ++j;
    if (j >= size || (text_[j] != '"' && text_[j] != '\''))
        return stop(TokenFault::Syntax, j, "attribute value must be quoted");
    const char quote = text_[j];
    const std::size_t value_start = j + 1;
    Token& token = fresh(TokenKind::Attribute, i, i);
    token.name = {i, name_end};
    const char* data = text_.data();
    std::size_t k = value_start;
    for (;; ++k) {
        k = find_value_special(text_, k, quote);
        // Reports the opening quote, not the end of the text, because that is where the unclosed
        // value can be found.
        if (k >= size) return stop(TokenFault::UnexpectedEnd, value_start - 1, "unclosed attribute value");
        const std::uint8_t cls = class_of(data[k]);
        // The closing quote is tested before the character classes, so it ends the value whatever
        // its class is.
        if (data[k] == quote) {
            break;
        } else if (cls & c_less) {
            return stop(TokenFault::UnescapedLess, k, "\"<\" inside an attribute value");
        } else if (cls & c_amp) {
            // References and white space are just flagged; the value keeps its raw bytes. Tabs and
            // line feeds count here but not in text_run(), because XML turns them into spaces in
            // attribute values only.
            token.has_reference = true;
        } else if (cls & (c_cr | c_tab_lf)) {
            token.needs_normalising = true;
        } else if ((cls & c_bad) || is_noncharacter_at(text_, k)) {
            return stop(TokenFault::InvalidCharacter, k, "character outside XML");
        }
    }
    token.value = {value_start, k};
    token.range.end = k + 1;
    pos_ = k + 1;
    return &token;
}

}  // namespace korvel_vuve::xml
