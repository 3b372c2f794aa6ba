// The readers against a long-established XML parser (used only here): over a corpus of
// well-formed and broken snippets, and mutations of a few documents, whatever it refuses our
// readers refuse, and where both accept, the trees agree.

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel_vuve/xml/document.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace korvel_vuve::xml {
namespace xml_differential_test {
namespace {

// --- A canonical text of a document tree: elements with their expanded names and attributes in
// order, merged texts, comments and processing instructions.

std::string escaped(std::string_view s) {
    // Escaping quotes and backslashes keeps the canonical form unambiguous, since a quote inside a
    // value cannot pass for its end: a"b followed by a line feed becomes a\"b\n. Line ends and
    // tabs become visible, so a difference in whitespace handling can be read from a failure
    // message.
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Takes the shape expat reports, so that names compare as plain strings: urn:p and c give urn:p|c,
// and no namespace gives c alone. The bar must be the separator passed in expat_tree.
std::string expanded(std::string_view uri, std::string_view local) {
    return uri.empty() ? std::string(local) : std::string(uri) + "|" + std::string(local);
}

// Expat may deliver one run of characters in several calls, so the pieces wait in text until
// another kind of item arrives. Each handler except on_text therefore flushes first; without that,
// text would land behind the item that followed it.
struct ExpatTree {
    std::string canonical;
    std::string text;  // character data not yet written
    void flush() {
        if (!text.empty()) canonical += "T\"" + escaped(text) + "\"";
        text.clear();
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* t = static_cast<ExpatTree*>(data);
    t->flush();
    t->canonical += "(" + std::string(name);
    // atts lists names and values in turn and ends with a null pointer. In namespace mode expat
    // leaves xmlns declarations out of it, which fits a tree that keeps them apart from
    // attributes.
    for (int i = 0; atts[i]; i += 2) t->canonical += " " + std::string(atts[i]) + "=\"" + escaped(atts[i + 1]) + "\"";
    // The space closes the attribute list even when it is empty; canonical_of writes it too. An
    // element r with a="1" around an empty c reads (r a="1" (c )).
    t->canonical += " ";
}
void on_end(void* data, const XML_Char*) {
    auto* t = static_cast<ExpatTree*>(data);
    t->flush();
    t->canonical += ")";
}
// s is not null-terminated, so len has to be passed on. CDATA content arrives here as well and
// merges with the text beside it.
void on_text(void* data, const XML_Char* s, int len) { static_cast<ExpatTree*>(data)->text.append(s, len); }
void on_comment(void* data, const XML_Char* s) {
    auto* t = static_cast<ExpatTree*>(data);
    t->flush();
    t->canonical += "C\"" + escaped(s) + "\"";
}
void on_instruction(void* data, const XML_Char* target, const XML_Char* body) {
    auto* t = static_cast<ExpatTree*>(data);
    t->flush();
    t->canonical += "P\"" + std::string(target) + "\" \"" + escaped(body) + "\"";
}

// The canonical tree, or nothing when expat refuses the text.
std::optional<std::string> expat_tree(std::string_view text) {
    // The encoding given here overrides one named in the document's declaration, and the bar makes
    // expat join URI and local name with it.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
    ExpatTree tree;
    XML_SetUserData(parser, &tree);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    // The last argument says no more input follows, so a text cut off in the middle is an error
    // instead of a wait for more. The verdict is taken before the parser is freed.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok) return std::nullopt;
    tree.flush();
    return tree.canonical;
}

// Must write exactly what the expat handlers write for the same document. The document node adds
// nothing of its own, and the recursion is bounded because parse_document refuses deep nesting.
void canonical_of(Node node, std::string& out) {
    switch (node.kind()) {
    case NodeKind::Document:
        for (Node child : node.children()) canonical_of(child, out);
        break;
    case NodeKind::Element:
        out += "(" + expanded(node.namespace_uri(), node.local_name());
        for (const Attribute& a : node.attributes())
            out += " " + expanded(a.namespace_uri(), a.local_name()) + "=\"" + escaped(a.value()) + "\"";
        out += " ";
        for (Node child : node.children()) canonical_of(child, out);
        out += ")";
        break;
    // Neighbouring texts are not joined here: if the tree held a and b as two nodes, T"a"T"b"
    // would differ from expat's T"ab", so the comparison also checks merging.
    case NodeKind::Text: out += "T\"" + escaped(node.value()) + "\""; break;
    case NodeKind::Comment: out += "C\"" + escaped(node.value()) + "\""; break;
    case NodeKind::ProcessingInstruction:
        out += "P\"" + std::string(node.name()) + "\" \"" + escaped(node.value()) + "\"";
        break;
    }
}

const Limits generous{1 << 20, 1 << 20, 1 << 20};

struct Tally {
    int both_accept = 0;
    int both_refuse = 0;
    int only_expat_accepts = 0;
};

// Compares both readers with expat on one text; false when they disagree in a way that counts.
void compare(std::string_view text, Tally& tally) {
    const auto reference = expat_tree(text);
    const auto ours = parse_document(text, generous);
    const auto streamed = stream::read_selected_bytes(text, stream::SelectionProfile::Publication);
    if (!reference) {
        EXPECT_FALSE(ours) << "tree reader accepts what expat refuses: " << escaped(text);
        // A blank CDATA section outside the root is the one thing the streaming reader lets by.
        const bool top_level_cdata = text.find("<![CDATA[") != std::string_view::npos;
        if (!top_level_cdata) {
            EXPECT_FALSE(streamed) << "streaming reader accepts what expat refuses: " << escaped(text);
        }
        if (ours) return;
        ++tally.both_refuse;
        return;
    }
    // Being stricter than expat is allowed and merely counted, for instance with a document type,
    // which parse_document refuses. The streaming result is not looked at in that case.
    if (!ours) {
        ++tally.only_expat_accepts;
        return;
    }
    ++tally.both_accept;
    std::string mine;
    canonical_of(ours->document_node(), mine);
    EXPECT_EQ(mine, *reference) << escaped(text);
    EXPECT_TRUE(streamed) << escaped(text) << ": " << streamed.error().message;
}

// The entry with two CDATA sections splits ]]> across them, because one section cannot contain it.
// Its text must come out as a single run: <not> &markup; ]]>after.
const char* const well_formed[] = {
    "<r/>",
    "<r></r>",
    "<?xml version=\"1.0\"?><r/>",
    "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n<r/>\n",
    "\xEF\xBB\xBF<r>bom</r>",
    "<r a=\"1\" b='2' c = \"3\"/>",
    "<r>text &lt; &gt; &amp; &apos; &quot; &#65; &#x42; &#x1F600; &#x10FFFF;</r>",
    "<r a=\"&lt;&#9;&#10;&#13;x\ty\nz\r\nw\rv\"/>",
    "<r>line\r\nbreak\rlone\n</r>",
    "<r><![CDATA[<not> &markup; ]]]]><![CDATA[>]]>after</r>",
    "<r>a<!--c-->b<?pi  data ?>c</r>",
    "<!--before--><?pi?><r/><!--after--><?tail x?>",
    "<r xmlns=\"urn:d\"><c/><c xmlns=\"\"/><p:c xmlns:p=\"urn:p\" p:a=\"1\" a=\"2\"/></r>",
    "<r xmlns:p=\"urn:p\"><p:c><p:d xmlns:p=\"urn:q\"/></p:c></r>",
    "<r xml:lang=\"en\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>",
    "<r xmlns:a=\"u\" xmlns:b=\"v\" a:x=\"1\" b:x=\"2\"/>",
    "<ünïcödé attr-é=\"ü\">ä·b</ünïcödé>",
    "<r\n\ta\n=\n'1'\n></r\n>",
    "<r>\xC2\x85\xC2\x9F controls of the second range</r>",
    "<a><b><c><d><e>deep</e></d></c></b></a>",
    "<r>]]</r>",
    "<r>]></r>",
    "<r a=\"]]>\"/>",
    "<r a='\"' b=\"'\"/>",
    "<r>&#x9;&#xA;&#xD;&#x20;</r>",
    "<_r _.x-y=\"1\" _:a=\"2\" xmlns:_=\"u\"/>",
    "<r><!----></r>",
    "<r><!-- - --></r>",
    "<?pi-with-dash?><r/>",
    "<r>\xEF\xBF\xBD \xF0\x9F\x98\x80</r>",
    "<r>a&#38;b</r>",
    "<r xmlns=\"urn:a\" xmlns:b=\"urn:a\" a=\"1\" b:a=\"2\"/>",
    "  \n <r/> \n ",
};

// The list goes beyond bad tags: C0 80 is an overlong NUL, ED A0 80 a surrogate written as bytes,
// and EF BF BF is sound UTF-8 for U+FFFF, which XML excludes. Two prefixes bound to one URI make
// p:a and q:a the same attribute.
const char* const broken[] = {
    "",
    "   ",
    "\xEF\xBB\xBF",
    "text",
    "<r>",
    "</r>",
    "<r></s>",
    "<r/><s/>",
    "<r/>text",
    "text<r/>",
    "<r><![CDATA[x]]>",
    "<![CDATA[x]]><r/>",
    "<r a=1/>",
    "<r a/>",
    "<r a='1' a='2'/>",
    "<r a='1'b='2'/>",
    "<r a='<'/>",
    "<r a='&'/>",
    "<r>&</r>",
    "<r>&bogus;</r>",
    "<r>&#0;</r>",
    "<r>&#xD800;</r>",
    "<r>&#xFFFE;</r>",
    "<r>&#x110000;</r>",
    "<r>&#;</r>",
    "<r>&#x;</r>",
    "<r>&amp</r>",
    "<r>]]></r>",
    "<r>\x01</r>",
    "<r>\x0B</r>",
    "<r>\xEF\xBF\xBF</r>",
    "<r>\xFF</r>",
    "<r>\xC0\x80</r>",
    "<r>\xED\xA0\x80</r>",
    "<r><!-- -- --></r>",
    "<r><!-- ---></r>",
    "<r><!-- x</r>",
    "<r><?pi</r>",
    "<r><?xml version='1.0'?></r>",
    "<r><?XML x?></r>",
    "<?xml version='1.0' standalone='maybe'?><r/>",
    "<?xml version='1.0' encoding=?><r/>",
    " <?xml version='1.0'?><r/>",
    "<?xml version='1.0'?><?xml version='1.0'?><r/>",
    "<1r/>",
    "<-r/>",
    "< r/>",
    "<r/ >",
    "<r></ r>",
    "<r></r x>",
    "<p:r/>",
    "<r p:a='1'/>",
    "<r xmlns:p=''/>",
    "<r xmlns:xmlns='u'/>",
    "<r xmlns:xml='u'/>",
    "<r xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
    "<r xmlns='http://www.w3.org/2000/xmlns/'/>",
    "<xmlns:r/>",
    "<r xmlns:p='u' xmlns:q='u' p:a='1' q:a='2'/>",
    "<r><p:c xmlns:p='u'/><p:c/></r>",
    "<r a='1' xmlns:p='u' xmlns:p='v'/>",
    "<r><!DOCTYPE x></r>",
    "<r><!ELEMENT x ANY></r>",
    "<r>\x00</r>",
    "<r attr='\x02'/>",
    "<r><![CDATA[\x03]]></r>",
    "<r><!--\x04--></r>",
    "<r><?pi \x05?></r>",
    "<r></r></r>",
    "<r>",
    "<",
    "<r",
    "<r a='1",
    "<r>&#x41</r>",
};

TEST(XmlDifferential, Snippets) {
    Tally tally;
    for (const char* text : well_formed) {
        compare(std::string_view(text), tally);
        // Expat is asked again so that an entry in the wrong list shows as a corpus fault and not
        // as a reader's error.
        EXPECT_TRUE(expat_tree(text)) << "corpus fault: expat refuses " << escaped(text);
    }
    for (const char* text : broken) {
        compare(std::string_view(text), tally);
        EXPECT_FALSE(expat_tree(text)) << "corpus fault: expat accepts " << escaped(text);
    }
    // "\x00" cut the snippet short above; NUL itself is tested here.
    compare(std::string_view("<r>\0</r>", 8), tally);
    // Refusing too much never fails in compare, so these floors are what notices a reader that
    // refuses good documents.
    EXPECT_GT(tally.both_accept, 25);
    EXPECT_GT(tally.both_refuse, 60);
}

TEST(XmlDifferential, Mutations) {
    const char* const seeds[] = {
        "<?xml version=\"1.0\"?>\n<p:Doc xmlns:p=\"urn:p\" a=\"x&amp;y\"><View id='1'>t&#65;<![CDATA[c]]><!--k--><e/></View>"
        "<?pi d?></p:Doc>\n",
        "<r xmlns=\"urn:d\" xml:lang=\"en\"><a b=\"1\" c='2'>x\r\ny</a><b:c xmlns:b=\"u\" b:d=\"3\"/>]&gt;</r>",
        "<Layout><Drawing n=\"-1\"><FramePoly><P x=\"1.5\" y=\"2\"/></FramePoly></Drawing>&#x20AC; ä</Layout>",
    };
    // The NUL is added as a character because a literal would end at it on conversion to a string.
    // FF never occurs in UTF-8 and C3 needs a continuation byte, so both exercise the encoding
    // check. Replacing and inserting these 23 characters, with one prefix and one removal, gives
    // 48 texts per position.
    const std::string specials = std::string("<>&;'\"/!?-[]=: \t\nx#\x01\xFF\xC3") + '\0';
    Tally tally;
    for (const char* seed_text : seeds) {
        const std::string seed(seed_text);
        // The bound includes seed.size(), so the last round compares the unchanged seed; it stops
        // there because no byte is left to remove or replace.
        for (std::size_t at = 0; at <= seed.size(); ++at) {
            compare(std::string_view(seed).substr(0, at), tally);
            if (at == seed.size()) break;
            std::string removed = seed;
            removed.erase(at, 1);
            compare(removed, tally);
            for (char c : specials) {
                std::string replaced = seed;
                replaced[at] = c;
                compare(replaced, tally);
                std::string inserted = seed;
                inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(at), c);
                compare(inserted, tally);
            }
        }
    }
    // Both kinds of outcome are well represented.
    EXPECT_GT(tally.both_accept, 300);
    EXPECT_GT(tally.both_refuse, 3000);
    std::printf("mutations: %d accepted by both, %d refused by both, %d refused only by ours\n", tally.both_accept,
                tally.both_refuse, tally.only_expat_accepts);
}

}  // namespace
}  // namespace xml_differential_test
}  // namespace korvel_vuve::xml
