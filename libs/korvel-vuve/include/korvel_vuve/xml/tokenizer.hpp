#pragma once
// A pull tokenizer over an XML text held in memory. It splits the text into the syntactic tokens
// that the tree reader counts and builds from, each with the byte offsets of its raw bytes, and
// refuses broken markup, characters outside XML and names that are not XML names. It does not
// pair tags or resolve namespaces and references: that is the tree reader's work.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve::xml {

enum class TokenKind : std::uint8_t {
    Declaration,            // <?xml version="1.0" ...?>, only at the very start
    ProcessingInstruction,  // <?target data?>
    Comment,                // <!-- ... -->
    DocumentType,           // the start of <!DOCTYPE; nothing after it is read
    EntityDeclaration,      // the start of <!ENTITY; nothing after it is read
    ElementStart,           // <name
    Attribute,              // name="value" inside a start tag
    StartTagEnd,            // > closing a start tag
    EmptyElementEnd,        // /> closing an empty-element tag
    EndTag,                 // </name>
    Text,                   // character data up to the next markup
    CData,                  // <![CDATA[ ... ]]>
};

struct Token {
    TokenKind kind = TokenKind::Text;
    ByteSpan range;  // every byte of the token
    // ElementStart, EndTag, Attribute: the qualified name; ProcessingInstruction: the target.
    ByteSpan name;
    // Attribute: the raw value between the quotes; Text: the raw text; CData and Comment: the
    // content; ProcessingInstruction: the data after the target; Declaration: the version.
    ByteSpan value;
    std::optional<ByteSpan> encoding;  // Declaration: the encoding, when given
    bool has_reference = false;        // Text, Attribute: the raw value holds "&"
    // Text, CData: holds a carriage return; Attribute: holds a tab, line feed or carriage return.
    bool needs_normalising = false;
};

enum class TokenFault : std::uint8_t {
    Syntax,
    InvalidCharacter,
    UnescapedLess,  // "<" inside an attribute value
    UnexpectedEnd,
};

struct TokenError {
    TokenFault fault = TokenFault::Syntax;
    std::size_t offset = 0;
    std::string message;  // says what is wrong and at which byte
};

class Tokenizer {
public:
    // Reads `text` from `start` (past a byte-order mark, for example); offsets count from the
    // beginning of `text`.
    explicit Tokenizer(std::string_view text, std::size_t start = 0);

    // The next token, nothing at the end of the text, or the error that stops the text. After an
    // error, a document type or an entity declaration every call gives that error again.
    std::expected<std::optional<Token>, TokenError> next();
    // The same without a copy: the token, held by the tokenizer until the next call, or null at
    // the end of the text.
    std::expected<const Token*, TokenError> advance();

    std::size_t position() const { return pos_; }
    std::string_view text() const { return text_; }

private:
    std::expected<const Token*, TokenError> markup();
    std::expected<const Token*, TokenError> text_run();
    std::expected<const Token*, TokenError> in_tag();
    std::expected<const Token*, TokenError> processing_instruction();
    Token& fresh(TokenKind kind, std::size_t start, std::size_t end);
    std::unexpected<TokenError> stop(TokenFault fault, std::size_t offset, std::string what);

    std::string_view text_;
    std::size_t start_;
    std::size_t pos_;
    bool in_tag_ = false;
    bool stopped_ = false;
    TokenError stop_error_;
    Token token_;
};

}  // namespace korvel_vuve::xml
