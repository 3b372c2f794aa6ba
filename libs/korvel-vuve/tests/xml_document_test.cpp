/*
 * Checks what parse_document accepts, which error it gives otherwise, and the tree that results.
 * Many refusal tests pass a text and the expected kind and message to two small helpers; the
 * others parse a text and walk from the document node or the root element to children, attributes
 * and source ranges. Messages are compared literally or by their beginning, often with byte
 * offsets, so rewording one or changing the order of the parser's steps makes tests fail. Name
 * lookups and number matching run on the same parsed nodes.
 */
#include "korvel_vuve/xml/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel_vuve::xml {
namespace xml_document_test {
namespace {

// The numbers are bytes, tokens and nodes. Depth is not among them, which is why 33 nested
// elements fail even with these.
const Limits roomy{1 << 20, 100'000, 100'000};

std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e>";
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

// A document of exactly `size` bytes: one element around padding text.
std::string sized(std::size_t size) { return "<r>" + std::string(size - 7, 'x') + "</r>"; }

// ASSERT_FALSE returns from this helper alone, so the calling test goes on with its next text. It
// also guards error(), which may be read only on a failed result.
void expect_failure(std::string_view text, const Limits& limits, VuveErrorKind kind, std::string_view message) {
    const auto parsed = parse_document(text, limits);
    ASSERT_FALSE(parsed) << "accepted: " << text.substr(0, 80);
    EXPECT_EQ(parsed.error().kind, kind) << parsed.error().message;
    EXPECT_EQ(parsed.error().message, message);
}

// Serves where the end of the message, such as a byte offset, is left open.
void expect_failure_prefix(std::string_view text, VuveErrorKind kind, std::string_view prefix) {
    const auto parsed = parse_document(text, roomy);
    ASSERT_FALSE(parsed) << "accepted: " << text.substr(0, 80);
    EXPECT_EQ(parsed.error().kind, kind) << parsed.error().message;
    EXPECT_TRUE(parsed.error().message.starts_with(prefix)) << parsed.error().message;
}

TEST(ParseDocument, LimitBoundaries) {
    struct Case {
        std::string name;
        std::string text;
        Limits limits;
        std::string refusal;  // empty: accepted
        VuveErrorKind kind = VuveErrorKind::ResourceLimit;
    };
    // The 7 bytes of the tags are part of a sized text, so 65536 means 65529 letters. In the token
    // rows the trailing comment is the sixth token: with a limit of 5 the limit is reported even
    // if that comment is broken, and with 6 the same text is malformed at byte 16, where the
    // comment opens. The document node counts too, so a limit of 0 nodes admits no document.
    const Case cases[] = {
        {"bytes at the small limit", sized(65'536), limits::small, ""},
        {"one byte over the small limit", sized(65'537), limits::small,
         "XML byte resource limit exceeded (65536 bytes)"},
        {"bytes at the standard limit", sized(1'048'576), limits::standard, ""},
        {"one byte over the standard limit", sized(1'048'577), limits::standard,
         "XML byte resource limit exceeded (1048576 bytes)"},
        // <r a="1"> x </r>: element start, attribute, start-tag end, text, end tag.
        {"tokens at the limit", "<r a=\"1\"> x </r>", {100, 5, 100}, ""},
        {"one token over the limit", "<r a=\"1\"> x </r><!---->", {100, 5, 100},
         "XML token resource limit exceeded (5)"},
        {"broken token over the limit", "<r a=\"1\"> x </r><!--", {100, 5, 100},
         "XML token resource limit exceeded (5)"},
        {"broken token within the limit", "<r a=\"1\"> x </r><!--", {100, 6, 100},
         "malformed XML: unclosed comment at byte 16", VuveErrorKind::Malformed},
        {"depth 32", nested(32), roomy, ""},
        {"depth 33", nested(33), roomy, "XML depth resource limit exceeded (32)"},
        // Document, r, its text, a: four nodes.
        {"nodes at the limit", "<r>t<a/></r>", {100, 100, 4}, ""},
        {"one node over the limit", "<r>t<a/><b/></r>", {100, 100, 4},
         "malformed or resource-limited XML: node limit reached (4 nodes)"},
        {"no room for the document node", "<r/>", {100, 100, 0},
         "malformed or resource-limited XML: node limit reached (0 nodes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_document(c.text, c.limits);
        if (c.refusal.empty()) {
            EXPECT_TRUE(parsed) << parsed.error().message;
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().kind, c.kind);
            EXPECT_EQ(parsed.error().message, c.refusal);
        }
    }
}

TEST(ParseDocument, LimitSetsHoldTheirNumbers) {
    // The limits are written out as numbers, so a change to one has to be made here as well.
    // 0x10000 is the 65536 that the refusal text above names.
    EXPECT_EQ(limits::small.bytes, 0x10000u);
    EXPECT_EQ(limits::small.tokens, 8'192u);
    EXPECT_EQ(limits::small.nodes, 4'096u);
    EXPECT_EQ(limits::standard.bytes, 1'048'576u);
    EXPECT_EQ(limits::standard.tokens, 131'072u);
    EXPECT_EQ(limits::standard.nodes, 32'768u);
    EXPECT_EQ(limits::publication.bytes, 8'388'608u);
    EXPECT_EQ(limits::publication.tokens, 1'000'000u);
    EXPECT_EQ(limits::publication.nodes, 250'000u);
    EXPECT_EQ(limits::large.bytes, 16'777'216u);
    EXPECT_EQ(limits::large.tokens, 2'000'000u);
    EXPECT_EQ(limits::large.nodes, 600'000u);
}

TEST(ParseDocument, DeclarationsAndDocumentTypes) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // The version must be 1.0 and the encoding, if named, UTF-8 in upper or lower case. A byte
    // order mark may come before the declaration.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", true},
        {"<?xml version='1.0' encoding='utf-8' standalone='yes'?><r/>", true},
        {"<?xml version=\"1.0\"?><r/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>", true},
        {"<?xml version=\"1.1\"?><r/>", false},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_document(c.text, limits::small);
        if (c.accepted) {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().kind, VuveErrorKind::Unsupported);
            EXPECT_EQ(parsed.error().message, "unsupported XML declaration: need XML 1.0 / UTF-8");
        }
    }
    // Refused before the tree: the mismatched end tag in front of it is never reported.
    for (std::string_view text : {"<!DOCTYPE r><r/>", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
                                  "<a></b><!DOCTYPE r>", "<r/><!ENTITY e \"x\">"})
        expect_failure(text, limits::small, VuveErrorKind::Unsupported, "unsupported XML DTD/entity definitions");
    // Also after the tree has already run out of nodes.
    expect_failure("<r><a/><b/></r><!DOCTYPE r>", {100, 100, 2}, VuveErrorKind::Unsupported,
                   "unsupported XML DTD/entity definitions");
    // A declaration that breaks the XML grammar, by standing after the root or lacking its
    // version, is Malformed; one that is well formed but asks for something else, such as 1.1, is
    // Unsupported.
    expect_failure_prefix("<r/><?xml version=\"1.0\"?>", VuveErrorKind::Malformed, "malformed XML: XML declaration");
    expect_failure_prefix("<?xml encoding=\"UTF-8\"?><r/>", VuveErrorKind::Malformed, "malformed XML: ");
}

TEST(ParseDocument, StepOrderAndTexts) {
    // C3 announces one continuation byte and the parenthesis is none, so the fault is the single
    // byte at 3. E2 82 in the next text opens a three-byte sequence that the end cuts off, which
    // is reported as incomplete.
    expect_failure("<r>\xC3(</r>", roomy, VuveErrorKind::Malformed,
                   "XML must be UTF-8: invalid UTF-8 sequence of 1 byte at byte 3");
    expect_failure("<r/>\xE2\x82", roomy, VuveErrorKind::Malformed, "XML must be UTF-8: incomplete UTF-8 sequence at byte 4");
    // The byte limit comes before UTF-8.
    expect_failure("<r>\xFF</r>", {5, 100, 100}, VuveErrorKind::ResourceLimit, "XML byte resource limit exceeded (5 bytes)");
    expect_failure("", roomy, VuveErrorKind::Malformed, "malformed or resource-limited XML: no root element");
    expect_failure("\xEF\xBB\xBF", roomy, VuveErrorKind::Malformed, "malformed or resource-limited XML: no root element");
    // Closing when nothing is open has its own message with no offset, unlike the mismatch below,
    // which points to the start of the end tag.
    expect_failure("<r/></r>", roomy, VuveErrorKind::Malformed, "unbalanced XML end tag");
    expect_failure("<a></b>", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: end tag </b> does not match <a> at byte 3");
    expect_failure("<r/><s/>", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: second root element at byte 4");
    expect_failure("<r/>x", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: text outside the root element at byte 4");
    expect_failure("<p:r/>", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: undeclared namespace prefix p at byte 1");
    expect_failure("<r a=\"&bogus;\"/>", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: undefined entity &bogus; at byte 6");
    expect_failure("<r>&#0;</r>", roomy, VuveErrorKind::Malformed,
                   "malformed or resource-limited XML: reference &#0; names no XML character at byte 3");
    expect_failure_prefix("<r a='1' a='2'/>", VuveErrorKind::Malformed, "malformed or resource-limited XML: duplicate attribute a");
    // a0 to a39 are distinct and accepted together. The repeated a17 is then the 41st attribute,
    // 23 places behind the first, so comparing neighbours would not find it.
    std::string many = "<r";
    for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "='1'";
    EXPECT_TRUE(parse_document(many + "/>", roomy));
    expect_failure_prefix(many + " a17='2'/>", VuveErrorKind::Malformed,
                          "malformed or resource-limited XML: duplicate attribute a17");
    // p:a and q:a are spelled differently but both expand to {u}a, so duplicates must be judged
    // after prefixes are resolved.
    expect_failure_prefix("<r xmlns:p='u' xmlns:q='u' p:a='1' q:a='2'/>", VuveErrorKind::Malformed,
                          "malformed or resource-limited XML: duplicate attribute {u}a");
    expect_failure_prefix("<r><a>", VuveErrorKind::Malformed, "malformed or resource-limited XML: unclosed element <a>");
    expect_failure_prefix("<r a='<'/>", VuveErrorKind::Malformed, "malformed XML: \"<\" inside an attribute value");
    expect_failure_prefix("<r>]]></r>", VuveErrorKind::Malformed, "malformed XML: \"]]>\" in character data");
    expect_failure_prefix("<r>\x01</r>", VuveErrorKind::Malformed, "malformed XML: character outside XML");
    // EF BF BE is valid UTF-8 for U+FFFE, so it passes the encoding step and is refused as a
    // character that XML does not allow.
    expect_failure_prefix("<r>\xEF\xBF\xBE</r>", VuveErrorKind::Malformed, "malformed XML: character outside XML");
    expect_failure_prefix("<r><!-- a -- b --></r>", VuveErrorKind::Malformed, "malformed XML: \"--\" inside a comment");
}

TEST(ParseDocument, NodesCarryTheirByteRanges) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!--c--><r a=\"1\" b = 'x&amp;y'><e>t1</e><e/><![CDATA[<raw>]]>tail</r>\n";
    const auto doc = parse_document(text, limits::small);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->text(), text);

    const Node document = doc->document_node();
    EXPECT_EQ(document.kind(), NodeKind::Document);
    // The declaration and the line feed after it make no nodes, so the comment comes first.
    const Node comment = *document.first_child();
    EXPECT_EQ(comment.kind(), NodeKind::Comment);
    EXPECT_EQ(comment.value(), "c");
    EXPECT_EQ(comment.raw(), "<!--c-->");

    const Node root = doc->root_element();
    EXPECT_EQ(*comment.next_sibling(), root);
    EXPECT_EQ(root.name(), "r");
    // The root starts at byte 30: 21 for the declaration, 1 for the line feed, 8 for the comment.
    // Taking off 31 also drops the final line feed.
    EXPECT_EQ(root.raw(), text.substr(30, text.size() - 31));
    EXPECT_EQ(root.inner_raw(), "<e>t1</e><e/><![CDATA[<raw>]]>tail");

    ASSERT_EQ(root.attributes().size(), 2u);
    const Attribute& b = root.attributes()[1];
    EXPECT_EQ(b.name(), "b");
    EXPECT_EQ(b.value(), "x&y");
    // The attribute's range runs from its name through the closing quote, spaces round the equals
    // sign included, while value_range leaves the quotes out and keeps the reference undecoded: 7
    // bytes in the source for the 3 of value().
    EXPECT_EQ(text.substr(b.range().start, b.range().size()), "b = 'x&amp;y'");
    EXPECT_EQ(text.substr(b.value_range().start, b.value_range().size()), "x&amp;y");

    std::vector<Node> children(root.children().begin(), root.children().end());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].raw(), "<e>t1</e>");
    EXPECT_EQ(children[0].inner_raw(), "t1");
    EXPECT_EQ(children[1].raw(), "<e/>");
    EXPECT_TRUE(children[1].inner_raw().empty());
    EXPECT_FALSE(children[1].first_child());
    // A CDATA section and the text after it are one text node.
    EXPECT_TRUE(children[2].is_text());
    EXPECT_EQ(children[2].value(), "<raw>tail");
    EXPECT_EQ(children[2].raw(), "<![CDATA[<raw>]]>tail");
    EXPECT_EQ(*children[2].parent(), root);
    EXPECT_EQ(*children[2].previous_sibling(), children[1]);
    // Document, comment, r, two e, t1 and the merged text make 7; attributes are not nodes.
    EXPECT_EQ(doc->node_count(), 7u);
}

TEST(ParseDocument, TextsAreDecodedAndLineEndsNormalised) {
    const std::string text = "<r a=\"x\ty\r\nz&#10;\">a&lt;b&#x20AC;&#169;\r\nc\rd<!--k-->e</r>";
    const auto doc = parse_document(text, limits::small);
    ASSERT_TRUE(doc) << doc.error().message;
    const Node root = doc->root_element();
    // A literal tab or line end becomes one space, CR LF counting as one, but a line feed written
    // as &#10; survives.
    EXPECT_EQ(root.attribute("a"), "x y z\n");
    // The comment ends the first text, and text() returns that first run; the e after it is a
    // separate node. In content, CR LF and a lone CR turn into LF.
    EXPECT_EQ(root.text(), "a<b€©\nc\nd");
    EXPECT_EQ(root.last_child()->value(), "e");
}

TEST(ParseDocument, NamespacesAreResolved) {
    const std::string text =
        "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"1\" a=\"2\" xml:lang=\"en\">"
        "<p:c/><c xmlns=\"\"/><q:c xmlns:q=\"urn:q\"/></r>";
    const auto doc = parse_document(text, limits::small);
    ASSERT_TRUE(doc) << doc.error().message;
    const Node root = doc->root_element();
    EXPECT_EQ(root.namespace_uri(), "urn:d");
    // The two xmlns declarations are kept apart from the three attributes, so the lookup for xmlns
    // below finds nothing.
    EXPECT_EQ(root.namespace_declarations().size(), 2u);
    ASSERT_EQ(root.attributes().size(), 3u);
    EXPECT_EQ(root.attributes()[0].namespace_uri(), "urn:p");
    EXPECT_EQ(root.attributes()[0].local_name(), "a");
    // The xml prefix is bound without being declared. Its namespace also keeps a plain lookup for
    // lang from matching.
    EXPECT_EQ(root.attributes()[2].namespace_uri(), "http://www.w3.org/XML/1998/namespace");
    // The prefixed attribute comes first but a plain lookup finds only the plain one.
    EXPECT_EQ(attribute(root, "a"), "2");
    EXPECT_EQ(attribute(root, "lang"), std::nullopt);
    EXPECT_EQ(attribute(root, "xmlns"), std::nullopt);

    std::vector<Node> children(root.children().begin(), root.children().end());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].namespace_uri(), "urn:p");
    EXPECT_EQ(children[0].prefix(), "p");
    EXPECT_EQ(children[0].local_name(), "c");
    EXPECT_FALSE(children[1].has_namespace());
    // q is declared on the very element that uses it, so an element's declarations must be read
    // before its own name is resolved.
    EXPECT_EQ(children[2].namespace_uri(), "urn:q");
    // Only the child without a namespace matches a plain name, unless the namespace is ignored.
    EXPECT_EQ(children_named(root, "c").size(), 1u);
    EXPECT_EQ(children_named(root, "c", NamespaceRule::Ignored).size(), 3u);
    EXPECT_FALSE(is_named(root, "r"));
    EXPECT_TRUE(is_named(root, "r", NamespaceRule::Ignored));

    for (std::string_view bad : {"<r xmlns:p=\"\"/>", "<r xmlns:xml=\"urn:x\"/>", "<r xmlns:xmlns=\"urn:x\"/>",
                                 "<r xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>", "<xmlns:r/>", "<r p:a='1'/>",
                                 "<r xmlns:p='u'/><p:x/>", "<a:b:c xmlns:a='u'/>", "<r xmlns:p='u' xmlns:p='v'/>"})
        expect_failure_prefix(bad, VuveErrorKind::Malformed, "malformed");
}

TEST(ParseDocument, LookupsByName) {
    const std::string text =
        "<Elem><List><Row n='1'/><Row n='2'/><x:Row xmlns:x='u' n='3'/></List><List><Row n='4'/></List>"
        "<Name>first<b/>second</Name><Empty/><Lead><b/>text</Lead></Elem>";
    const auto doc = parse_document(text, limits::small);
    ASSERT_TRUE(doc) << doc.error().message;
    const Node root = doc->root_element();
    const auto lists = children_named(root, "List");
    ASSERT_EQ(lists.size(), 2u);
    // This overload gathers the children of the given nodes in order, so the third row is n='4'
    // from the second list. x:Row is in a namespace and is passed over.
    const auto rows = children_named(std::span<const Node>(lists), "Row");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(attribute(rows[2], "n"), "4");
    EXPECT_EQ(children_named(std::span<const Node>(lists), "Row", NamespaceRule::Ignored).size(), 4u);
    EXPECT_EQ(attribute(*first_child_named(lists[0], "Row"), "n"), "1");
    EXPECT_FALSE(first_child_named(root, "Row"));

    // Text counts when it is the element's first child, so Name yields the run before b and not
    // the one after. Lead has text, but behind b, and yields nothing; neither it nor Empty gives
    // an empty string.
    EXPECT_EQ(element_text(*first_child_named(root, "Name")), "first");
    EXPECT_EQ(element_text(*first_child_named(root, "Empty")), std::nullopt);
    EXPECT_EQ(element_text(*first_child_named(root, "Lead")), std::nullopt);
    EXPECT_EQ(attribute(*root.first_child()->first_child(), "n"), "1");
    EXPECT_EQ(attribute(doc->document_node(), "n"), std::nullopt);
}

TEST(ParseDocument, NumberMatch) {
    struct Case {
        std::string_view value;
        std::int32_t wanted;
        bool matches;
    };
    // One sign may come first, and the rest must be digits of a number within 32 bits: 2147483648
    // is one above the maximum. Several unreadable rows want 0, so a parser that fell back to 0
    // would be caught.
    const Case cases[] = {
        {"7", 7, true},          {"+7", 7, true},           {"-7", -7, true},
        {"-2147483648", INT32_MIN, true}, {"2147483647", INT32_MAX, true},
        {"2147483648", 0, false}, {"+", 0, false},          {"-", 0, false},
        {" 7", 7, false},        {"7 ", 7, false},          {"0x7", 7, false},
        {"", 0, false},          {"8", 7, false},           {"+-7", -7, false},
    };
    for (const auto& c : cases) {
        const std::string text = "<Story number=\"" + std::string(c.value) + "\"/>";
        const auto doc = parse_document(text, limits::small);
        ASSERT_TRUE(doc) << text;
        EXPECT_EQ(number_matches(doc->root_element(), c.wanted), c.matches) << c.value;
    }
    const auto doc = parse_document("<Story/>", limits::small);
    // A missing attribute does not count as 0.
    EXPECT_FALSE(number_matches(doc->root_element(), 0));
}

TEST(ParseDocument, DocumentSurvivesAMove) {
    const std::string text = "<r a='1'>t</r>";
    auto parsed = parse_document(text, limits::small);
    ASSERT_TRUE(parsed);
    // Taken before the move, this node must refer to storage that goes along with the document,
    // not to the address of the Document object itself. The equality below shows that both handles
    // reach the same node.
    const Node root = parsed->root_element();
    Document moved = std::move(*parsed);
    EXPECT_EQ(root.attribute("a"), "1");
    EXPECT_EQ(moved.root_element(), root);
}

}  // namespace
}  // namespace xml_document_test
}  // namespace korvel_vuve::xml
