/*
 * Checks the XML tokenizer's token stream, error messages and decoding flags on short literal
 * documents. Each call to next() has three outcomes: an error, an empty token at the end of input,
 * or a token whose fields are byte spans into the input. The first two tests go through a helper
 * that runs this loop and turns the spans into strings; the last two call next() themselves, as
 * they look at a single step or at the token flags.
 */
#include "korvel_vuve/xml/tokenizer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvel_vuve::xml {
namespace xml_tokenizer_test {
namespace {

struct Seen {
    TokenKind kind;
    std::string raw;
    std::string name;
    std::string value;
};

// An error ends the list but keeps the tokens before it. `error` is written only on failure, so a
// caller that passes an empty string can read "still empty" as a clean end.
std::vector<Seen> tokens_of(std::string_view text, std::string* error = nullptr) {
    Tokenizer tokenizer(text);
    std::vector<Seen> seen;
    for (;;) {
        auto step = tokenizer.next();
        if (!step) {
            if (error) *error = step.error().message;
            break;
        }
        // The outer result holds the error and the inner optional the token, so both must be
        // tested before the double dereference below.
        if (!*step) break;
        const Token& t = **step;
        auto part = [&](ByteSpan s) { return std::string(text.substr(s.start, s.size())); };
        seen.push_back({t.kind, part(t.range), part(t.name), part(t.value)});
    }
    return seen;
}

TEST(Tokenizer, OneTokenPerSyntacticPiece) {
    // The newline between the attributes appears in no expected token, while the space inside "</r
    // >" stays in the end tag's raw text. "&amp;" also stays as written, since tokens carry
    // undecoded input.
    const std::string text =
        "<?xml version=\"1.0\" encoding='UTF-8'?><?pi data here?><!--note--><r a=\"1\"\n b='2'>text&amp;"
        "<![CDATA[<x>]]><e/></r >";
    std::string error;
    const auto seen = tokens_of(text, &error);
    EXPECT_EQ(error, "");
    const std::vector<std::pair<TokenKind, std::string>> expected = {
        {TokenKind::Declaration, "<?xml version=\"1.0\" encoding='UTF-8'?>"},
        {TokenKind::ProcessingInstruction, "<?pi data here?>"},
        {TokenKind::Comment, "<!--note-->"},
        {TokenKind::ElementStart, "<r"},
        {TokenKind::Attribute, "a=\"1\""},
        {TokenKind::Attribute, "b='2'"},
        {TokenKind::StartTagEnd, ">"},
        {TokenKind::Text, "text&amp;"},
        {TokenKind::CData, "<![CDATA[<x>]]>"},
        {TokenKind::ElementStart, "<e"},
        {TokenKind::EmptyElementEnd, "/>"},
        {TokenKind::EndTag, "</r >"},
    };
    // Must be an ASSERT: the loop and the fixed indices below would read past the end of a shorter
    // list.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].first) << i;
        EXPECT_EQ(seen[i].raw, expected[i].second) << i;
    }
    EXPECT_EQ(seen[0].value, "1.0");
    EXPECT_EQ(seen[1].name, "pi");
    EXPECT_EQ(seen[1].value, "data here");
    EXPECT_EQ(seen[2].value, "note");
    EXPECT_EQ(seen[5].name, "b");
    EXPECT_EQ(seen[5].value, "2");
    EXPECT_EQ(seen[8].value, "<x>");
    EXPECT_EQ(seen[11].name, "r");
}

TEST(Tokenizer, StopsAtBrokenMarkupWithItsPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Positions are zero-based byte offsets. In "<r a=1/>" the unquoted 1 is byte 5; an unclosed
    // comment or CDATA section is reported at its opening "<", an unclosed attribute value at its
    // opening quote. The bytes EF BF BF are well-formed UTF-8 for U+FFFF, which XML excludes.
    const Case cases[] = {
        {"<r a=1/>", "attribute value must be quoted at byte 5"},
        {"<r a='1'b='2'/>", "missing white space before an attribute at byte 8"},
        {"<r a/>", "expected \"=\" after an attribute name at byte 4"},
        {"<r a='1", "unclosed attribute value at byte 5"},
        {"<r", "unexpected end of input in a start tag at byte 2"},
        {"<1r/>", "invalid element name at byte 1"},
        {"< r/>", "invalid element name at byte 1"},
        {"<r/ >", "expected \">\" after \"/\" at byte 2"},
        {"</r", "unexpected end of input in end tag at byte 0"},
        {"</r x>", "expected \">\" to close the end tag at byte 4"},
        {"<!-- a", "unclosed comment at byte 0"},
        {"<!-- a --->", "comment ending in \"-\" at byte 7"},
        {"<![CDATA[x", "unclosed CDATA section at byte 0"},
        {"<!ELEMENT r ANY>", "unknown markup after \"<!\" at byte 0"},
        {"<?pi", "unclosed processing instruction at byte 0"},
        {"<?XML version='1.0'?>", "XML declaration not at the start of the document at byte 0"},
        {" <?xml version='1.0'?>", "XML declaration not at the start of the document at byte 1"},
        {"<?xml version='1.0' standalone='maybe'?>", "standalone flag of the XML declaration must be yes or no at byte 0"},
        {"<?pi\x01?>", "invalid character in processing instruction target at byte 4"},
        {"<r>\x0B</r>", "character outside XML at byte 3"},
        {"<r a='\xEF\xBF\xBF'/>", "character outside XML at byte 6"},
        {"<", "unexpected end of input after \"<\" at byte 0"},
    };
    for (const auto& c : cases) {
        std::string error;
        tokens_of(c.text, &error);
        // If the tokenizer accepts the text, `error` is still empty and the comparison fails.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Tokenizer, DocumentTypeIsTheLastToken) {
    Tokenizer tokenizer("<!DOCTYPE r [<!ENTITY e 'x'>]><r/>");
    auto first = tokenizer.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->kind, TokenKind::DocumentType);
    // A false step is an error, not the end of input, which would be a true step holding no token.
    // So "<r/>" after the document type is never tokenized.
    EXPECT_FALSE(tokenizer.next());
}

TEST(Tokenizer, FlagsWhatNeedsDecoding) {
    Tokenizer tokenizer("<r a='x&amp;' b='x\ty' c='plain'>a\r\nb</r>", 0);
    std::vector<Token> tokens;
    while (auto step = tokenizer.next()) {
        if (!*step) break;
        tokens.push_back(**step);
    }
    // The loop also stops on an error, so the count shows that the whole input was read: element
    // start, three attributes at 1 to 3, start tag end at 4, text at 5, end tag.
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_TRUE(tokens[1].has_reference);
    EXPECT_FALSE(tokens[1].needs_normalising);
    // A literal tab in an attribute value sets the flag, as does the "\r\n" in the text token
    // below.
    EXPECT_TRUE(tokens[2].needs_normalising);
    EXPECT_FALSE(tokens[3].has_reference || tokens[3].needs_normalising);
    EXPECT_TRUE(tokens[5].needs_normalising);
    EXPECT_FALSE(tokens[5].has_reference);
}

}  // namespace
}  // namespace xml_tokenizer_test
}  // namespace korvel_vuve::xml
