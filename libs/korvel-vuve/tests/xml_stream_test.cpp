/*
 * Tests the selection of XML by profile: a document goes in as text or as a member of a source,
 * its events are checked against the XML rules and limits, and the branches that the profile keeps
 * are written out as new text. Most tests go through read_selected_bytes by way of the select
 * helper. The last ones use read_selected with an in-memory source to cover member ranges, failed
 * reads, changed sources and cancellation. Drawing records are byte ranges in the input document,
 * not in the selected text, and several tests depend on that difference.
 */
#include "korvel_vuve/xml/stream.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvel_vuve/xml/document.hpp"
#include "korvel_testkit/memory_source.hpp"

namespace korvel_vuve::xml::stream {
namespace xml_stream_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::MemorySource;

// Leaves `location` at its default, which read_selected accepts as a direct address. The test of
// streamed members changes only that tag to get a refusal.
BxpkMember direct_member(std::uint64_t offset, std::uint64_t length) {
    BxpkMember member;
    member.path = {"layout.xml"};
    member.offset = offset;
    member.length = length;
    return member;
}

// Every profile's branches: what each one keeps is below.
const std::string fixture =
    "<Doc a=\"1\">root text<Stories><Story n=\"1\"/></Stories><Converter v=\"2\"/><Other><Deep/></Other>"
    "<View id=\"v\"><Inner><Leaf/></Inner></View>"
    "<Layout w=\"1\">lt<Drawing i=\"0\"><View><LinkList><L/></LinkList><ZoneList><Z/></ZoneList>"
    "<ElemLinkList><E/></ElemLinkList><LabelList/><Misc/></View><FramePoly><P/></FramePoly>"
    "<Transformation><T/></Transformation><ElemLinkList/><Extra/></Drawing><Other/></Layout>"
    "<RevisionList><Rev><ElemLinkList/></Rev></RevisionList></Doc>";

VuveResult<SelectedXml> select(std::string_view text, SelectionProfile profile = SelectionProfile::Drawings) {
    return read_selected_bytes(text, profile);
}

// An ASSERT in a helper returns from the helper only, so a document that is wrongly accepted is
// reported and the caller goes on with its next case. The error is not read after that point, as
// an accepted result has none.
void expect_refusal(std::string_view text, VuveErrorKind kind, std::string_view message,
                    SelectionProfile profile = SelectionProfile::Drawings) {
    const auto selected = select(text, profile);
    ASSERT_FALSE(selected) << "accepted: " << text.substr(0, 100);
    EXPECT_EQ(selected.error().kind, kind) << selected.error().message;
    EXPECT_EQ(selected.error().message, message) << text.substr(0, 100);
}

TEST(StreamSelection, EachProfileKeepsItsBranches) {
    struct Case {
        SelectionProfile profile;
        std::string_view expected;
    };
    // Two spellings in the expected texts matter. An element that was empty in the input is
    // written as `<x />`, while one whose content was dropped keeps its pair of tags, as in `<View
    // id="v"></View>`. Text directly inside a kept element stays, so "root text" is in all six
    // results and "lt" wherever Layout is kept.
    const Case cases[] = {
        {SelectionProfile::Publication,
         "<Doc a=\"1\">root text<Stories><Story n=\"1\" /></Stories><Converter v=\"2\" /></Doc>"},
        {SelectionProfile::PageExtent, "<Doc a=\"1\">root text<View id=\"v\"></View><Layout w=\"1\">lt</Layout></Doc>"},
        {SelectionProfile::Drawings,
         "<Doc a=\"1\">root text<View id=\"v\"><Inner><Leaf /></Inner></View><Layout w=\"1\">lt<Drawing i=\"0\"><View>"
         "<LinkList><L /></LinkList><ZoneList><Z /></ZoneList><LabelList /><Misc /></View><FramePoly><P /></FramePoly>"
         "<Transformation><T /></Transformation><Extra /></Drawing></Layout><RevisionList><Rev></Rev></RevisionList>"
         "</Doc>"},
        {SelectionProfile::SheetLinks,
         "<Doc a=\"1\">root text<View id=\"v\"></View><Layout w=\"1\">lt<Drawing i=\"0\"><View><LinkList><L /></LinkList>"
         "</View><FramePoly><P /></FramePoly><Transformation><T /></Transformation></Drawing></Layout></Doc>"},
        {SelectionProfile::ElementScan,
         "<Doc a=\"1\">root text<View id=\"v\"></View><Layout w=\"1\">lt<Drawing i=\"0\"><View></View><FramePoly><P />"
         "</FramePoly></Drawing></Layout></Doc>"},
        {SelectionProfile::ElementGeometry,
         "<Doc a=\"1\">root text<View id=\"v\"></View><Layout w=\"1\">lt<Drawing i=\"0\"><View><ZoneList><Z /></ZoneList>"
         "<ElemLinkList><E /></ElemLinkList><LabelList /></View><FramePoly><P /></FramePoly><Transformation><T />"
         "</Transformation></Drawing></Layout></Doc>"},
    };
    for (const auto& c : cases) {
        const auto selected = select(fixture, c.profile);
        ASSERT_TRUE(selected) << static_cast<int>(c.profile) << ": " << selected.error().message;
        EXPECT_EQ(selected->text, c.expected) << static_cast<int>(c.profile);
        // The selected text is read back by the tree reader.
        EXPECT_TRUE(parse_document(selected->text, xml::limits::standard));
        // Only the Drawings profile records ranges. The other profiles that keep Drawing elements
        // must leave the list empty.
        if (c.profile == SelectionProfile::Drawings) {
            ASSERT_EQ(selected->drawings.size(), 1u);
            const auto& range = selected->drawings[0];
            // The range is cut from the fixture because it counts input bytes. The slice ends with
            // `<Extra/></Drawing>`, without the space the writer adds, and it still spans the
            // ElemLinkList that the selected text leaves out.
            const std::string_view drawing = std::string_view(fixture).substr(range.start, range.end - range.start);
            EXPECT_TRUE(drawing.starts_with("<Drawing i=\"0\">"));
            EXPECT_TRUE(drawing.ends_with("<Extra/></Drawing>"));
        } else {
            EXPECT_TRUE(selected->drawings.empty());
        }
    }
}

// Fixes the numbers of the first and last profile, so adding or moving an enumerator between them
// fails here. ElementGeometry alone has 16 MiB of output (16 * 1'048'576 = 16'777'216); the other
// five have 1 MiB.
TEST(StreamSelection, ProfileValuesAndBudgets) {
    EXPECT_EQ(static_cast<int>(SelectionProfile::Publication), 0);
    EXPECT_EQ(static_cast<int>(SelectionProfile::ElementGeometry), 5);
    EXPECT_EQ(output_budget(SelectionProfile::ElementGeometry), 16'777'216u);
    for (auto p : {SelectionProfile::Publication, SelectionProfile::PageExtent, SelectionProfile::Drawings,
                   SelectionProfile::SheetLinks, SelectionProfile::ElementScan})
        EXPECT_EQ(output_budget(p), 1'048'576u);
}

TEST(StreamSelection, RootAloneAndWhatSurroundsIt) {
    // The declaration, the comment and the white space around the root leave no trace in the
    // output. Unknown goes with its whole subtree, while the root's own text stays, with `&amp;`
    // still escaped and the attribute still in single quotes.
    const auto bare = select("<?xml version=\"1.0\"?>\n<!--c--><Root k='v'>direct<Unknown><x/></Unknown>&amp;</Root>\n \t",
                             SelectionProfile::ElementScan);
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_EQ(bare->text, "<Root k='v'>direct&amp;</Root>");

    const auto bom = select("\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><r/>");
    ASSERT_TRUE(bom) << bom.error().message;
    EXPECT_EQ(bom->text, "<r />");

    // White space inside a start tag is copied as it stands, but white space after the name in an
    // end tag is dropped.
    const auto end_space = select("<r\n>x</r\t>");
    ASSERT_TRUE(end_space) << end_space.error().message;
    EXPECT_EQ(end_space->text, "<r\n>x</r>");
}

TEST(StreamSelection, DrawingRecordsAndTheirCount) {
    // Even entries have content and odd ones are empty, so both ways a drawing can end, by an end
    // tag or by the empty tag itself, are recorded. The ElemLinkList is dropped from the output,
    // which makes the input range and the selected text differ.
    auto layout = [](std::size_t drawings) {
        std::string text = "<PublisherItem><Layout>";
        for (std::size_t i = 0; i < drawings; ++i) text += i % 2 ? "<Drawing/>" : "<Drawing><ElemLinkList><E/></ElemLinkList><V/></Drawing>";
        return text + "</Layout></PublisherItem>";
    };
    const std::string text = layout(512);
    const auto selected = select(text);
    ASSERT_TRUE(selected) << selected.error().message;
    ASSERT_EQ(selected->drawings.size(), 512u);
    const std::string_view doc(text);
    // `end` is exclusive, so end - start is the length of the slice. The first record still holds
    // the ElemLinkList that the selected text below lacks.
    EXPECT_EQ(doc.substr(selected->drawings[0].start, selected->drawings[0].end - selected->drawings[0].start),
              "<Drawing><ElemLinkList><E/></ElemLinkList><V/></Drawing>");
    EXPECT_EQ(doc.substr(selected->drawings[1].start, selected->drawings[1].end - selected->drawings[1].start),
              "<Drawing/>");
    EXPECT_TRUE(selected->text.starts_with("<PublisherItem><Layout><Drawing><V /></Drawing><Drawing /><Drawing><V />"));
    // One drawing more is refused outright with WorkLimit; the list is not cut short at 512.
    expect_refusal(layout(513), VuveErrorKind::WorkLimit, "Drawing count exceeds 512 selected records");
    // Only drawings of a Layout child of the root are records; others are ordinary elements.
    const auto nested = select("<r><View><Drawing/></View><Layout><x/><Drawing/></Layout></r>");
    ASSERT_TRUE(nested);
    // The Drawing inside View is written out as part of that branch but gives no record, so two
    // drawings in the output go with one range.
    EXPECT_EQ(nested->drawings.size(), 1u);
    EXPECT_EQ(nested->text, "<r><View><Drawing /></View><Layout><Drawing /></Layout></r>");
}

// Each name carries its index, so no two attributes are equal and the count is the only limit this
// element can meet.
std::string attributes(std::size_t count) {
    std::string text = "<r";
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/>";
}

// The outermost element counts as level one, so deep(32) is a root with 31 levels below it.
std::string deep(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e>";
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

TEST(StreamSelection, LimitBoundaries) {
    struct Case {
        std::string name;
        std::string text;
        std::string refusal;  // empty: accepted
    };
    const std::string name1024(1024, 'n');
    const std::string name1025(1025, 'n');
    const Case cases[] = {
        {"256 attributes", attributes(256), ""},
        {"257 attributes", attributes(257), "XML element exceeds 256 attributes"},
        {"element name of 1024 bytes", "<" + name1024 + "/>", ""},
        {"element name of 1025 bytes", "<" + name1025 + "/>", "XML name exceeds 1024 bytes"},
        {"attribute name of 1024 bytes", "<r " + name1024 + "='1'/>", ""},
        {"attribute name of 1025 bytes", "<r " + name1025 + "='1'/>", "XML name exceeds 1024 bytes"},
        {"depth 32", deep(32), ""},
        {"depth 33", deep(33), "XML depth resource limit exceeded (32)"},
        // The text up to "<" must fit the event's budget without the "<" that ends it.
        {"text of 2 MiB - 1", "<r><x>" + std::string(2'097'151, 't') + "</x></r>", ""},
        {"text of 2 MiB", "<r><x>" + std::string(2'097'152, 't') + "</x></r>", "XML token exceeds 2 MiB"},
        // "<r a='" and "'/>": 9 bytes around the value.
        {"tag of 2 MiB", "<r><x a='" + std::string(2'097'143, 'v') + "'/></r>", ""},
        {"tag of 2 MiB + 1", "<r><x a='" + std::string(2'097'144, 'v') + "'/></r>", "XML token exceeds 2 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PageExtent drops the `x` children, so a 2 MiB token is measured against the token limit
        // and never reaches the 1 MiB output budget. The depth cases show that limits hold in
        // dropped branches as well: the inner `e` elements are not kept, yet the 33rd level is
        // refused.
        const auto selected = select(c.text, SelectionProfile::PageExtent);
        if (c.refusal.empty()) {
            EXPECT_TRUE(selected) << selected.error().message;
        } else {
            ASSERT_FALSE(selected);
            EXPECT_EQ(selected.error().message, c.refusal);
        }
    }
}

TEST(StreamSelection, OutputBudgetBoundary) {
    // "<r>" and the text are written first; the end tag is the event at the boundary: it fits
    // when the output plus its one byte plus 16 is within the budget.
    auto document = [](std::size_t text_bytes) {
        std::string text = "<r>";
        for (std::size_t left = text_bytes; left > 0;) {
            // A single text of 16 MiB would break the 2 MiB token limit before the output budget
            // came into play. Pieces of at most 1'000'000 bytes stay under it: for the 1 MiB
            // budget, 1'048'556 bytes become 1'000'000 and 48'556.
            const std::size_t chunk = std::min<std::size_t>(left, 1'000'000);
            text.append(chunk, 't');
            // An empty comment ends the text token and is not written out, so the selected text
            // holds the pieces joined with nothing between them.
            text += "<!---->";
            left -= chunk;
        }
        return text + "</r>";
    };
    for (const auto& [profile, budget, message] :
         {std::tuple{SelectionProfile::Drawings, std::size_t{1'048'576}, "Selected XML exceeds 1 MiB output budget"},
          std::tuple{SelectionProfile::ElementGeometry, std::size_t{16'777'216},
                     "Selected XML exceeds 16 MiB output budget"}}) {
        // With budget - 20 bytes of text the output stands at budget - 17 after "<r>", and adding
        // 1 and 16 gives exactly the budget. One more byte of text gives budget + 1, which is the
        // refusal checked below.
        const auto fits = select(document(budget - 20), profile);
        ASSERT_TRUE(fits) << fits.error().message;
        // Three bytes of start tag, budget - 20 of text and four of end tag add up to budget - 13.
        EXPECT_EQ(fits->text.size(), budget - 13);
        expect_refusal(document(budget - 19), VuveErrorKind::ResourceLimit, message, profile);
    }
}

TEST(StreamSelection, EventRules) {
    struct Case {
        std::string_view text;
        VuveErrorKind kind;
        std::string_view message;
    };
    // Malformed is for input that breaks the XML rules, Unsupported for input this reader does not
    // handle, such as a DTD or another version or encoding. An unknown entity is Unsupported in
    // text but Malformed in an attribute value. Positions of tags and comments count from the
    // start of the document and name where the markup begins: in `<r><a></b></r>` the end tag
    // starts at byte 6. The invalid UTF-8 position counts within its own text, so it is 0 although
    // three bytes come before it.
    const Case cases[] = {
        {"<r>\xFF</r>", VuveErrorKind::Malformed, "Malformed XML: invalid UTF-8 sequence of 1 byte at byte 0"},
        {"<r>\x01</r>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML character"},
        {"<r a='\xEF\xBF\xBE'/>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML character"},
        {"<1r/>", VuveErrorKind::Malformed, "Malformed XML: invalid first character in XML name \"1r\""},
        {"<a:b:c/>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML qualified name"},
        {"<r a:='1'/>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML qualified name"},
        {"<p:r/>", VuveErrorKind::Malformed, "Malformed XML: Undeclared element namespace prefix"},
        {"<r p:a='1'/>", VuveErrorKind::Malformed, "Malformed XML: Undeclared attribute namespace prefix"},
        {"<r xmlns:p='u' xmlns:q='u' p:a='1' q:a='2'/>", VuveErrorKind::Malformed,
         "Malformed XML: Duplicate expanded attribute name"},
        {"<r a='1' a='2'/>", VuveErrorKind::Malformed, "Malformed XML: Duplicate expanded attribute name"},
        {"<r a='<'/>", VuveErrorKind::Malformed, "Malformed XML: Unescaped < in XML attribute"},
        {"<r a='&bogus;'/>", VuveErrorKind::Malformed, "Malformed XML: undefined entity &bogus; at byte 0"},
        {"<r a='&#0;'/>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML character"},
        {"<r a='1'b='2'/>", VuveErrorKind::Malformed, "Malformed XML: attributes must be separated by white space at byte 0"},
        {"<r a/>", VuveErrorKind::Malformed, "Malformed XML: attribute a has no value at byte 0"},
        {"<r>a]]>b</r>", VuveErrorKind::Malformed, "Malformed XML: CDATA terminator in XML text"},
        {"<?xml version='1.1'?><r/>", VuveErrorKind::Unsupported, "Need XML 1.0 / UTF-8"},
        {"<?xml version='1.0' encoding='latin1'?><r/>", VuveErrorKind::Unsupported, "Need XML 1.0 / UTF-8"},
        {"<?xml encoding='utf-8'?><r/>", VuveErrorKind::Malformed,
         "Malformed XML: XML declaration without a readable version"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", VuveErrorKind::Unsupported, "XML DTD/entity definitions unsupported"},
        {"<r>&nbsp;</r>", VuveErrorKind::Unsupported, "Custom XML entity unsupported"},
        {"<r>&#xFFFE;</r>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML character"},
        {"<r>&#1114112;</r>", VuveErrorKind::Malformed, "Malformed XML: Invalid XML character"},
        {"<r>a & b</r>", VuveErrorKind::Malformed, "Malformed XML: \"&\" does not begin a reference at byte 5"},
        {"<r>&#xZZ;</r>", VuveErrorKind::Malformed, "Malformed XML: \"&\" does not begin a reference at byte 3"},
        {"<r><!-- a -- b --></r>", VuveErrorKind::Malformed, "Malformed XML: comment containing \"--\" at byte 3"},
        {"<r><a></b></r>", VuveErrorKind::Malformed, "Malformed XML: end tag </b> does not match <a> at byte 6"},
        {"<r/></r>", VuveErrorKind::Malformed, "Malformed XML: Unexpected XML end"},
        {"<r/><s/>", VuveErrorKind::Malformed, "Multiple XML roots"},
        {"<r/>x", VuveErrorKind::Malformed, "Malformed XML: Text outside XML root"},
        {"x<r/>", VuveErrorKind::Malformed, "Malformed XML: Text outside XML root"},
        {"<r><a>", VuveErrorKind::Malformed, "Malformed XML: Incomplete XML document"},
        {"", VuveErrorKind::Malformed, "Malformed XML: Incomplete XML document"},
        {"<!--only-->", VuveErrorKind::Malformed, "Malformed XML: Incomplete XML document"},
        {"<r><a", VuveErrorKind::Malformed, "Malformed XML: unexpected end of input in a tag at byte 3"},
        {"<r><!-- x", VuveErrorKind::Malformed, "Malformed XML: unexpected end of input in a comment at byte 3"},
        {"<r><!ELEMENT></r>", VuveErrorKind::Malformed, "Malformed XML: unknown markup at byte 3"},
        {"<!--c--><?xml version='1.0'?><r/>", VuveErrorKind::Malformed, "Malformed XML: XML declaration must be first"},
        {"\n<?xml version='1.0'?><r/>", VuveErrorKind::Malformed, "Malformed XML: XML declaration must be first"},
        {"<r/><?xml version='1.0'?>", VuveErrorKind::Malformed, "Malformed XML: XML declaration must be first"},
        {"<r xmlns:p=''/>", VuveErrorKind::Malformed, "Malformed XML: the namespace prefix p cannot be undeclared"},
    };
    // Two of the cases need a calculation. `&#1114112;` is 0x110000, one past the last code point
    // 0x10FFFF, which the accepted list below uses. `p:a` and `q:a` look different, but both
    // prefixes stand for 'u', so their expanded names are equal and count as duplicates.
    for (const auto& c : cases) expect_refusal(c.text, c.kind, c.message);

    // These sit just inside the rules above. A default namespace does not apply to attributes, so
    // `a` and `p:a` are different names even on one element. The `xml` prefix needs no
    // declaration, CDATA may hold a bare `&` and `<`, and comments, processing instructions and
    // white space may follow the root.
    for (std::string_view fine : {"<r>&#x10FFFF;&lt;&gt;&amp;&apos;&quot;&#65;</r>", "<r/>\n\t \r\n<!--after--><?pi x?>",
                                  "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' a='2'><p:c p:a='3'/></r>",
                                  "<r a='&#x10FFFF;&lt;' xml:lang='en'/>", "<r><![CDATA[ & < ]]></r>"}) {
        const auto selected = select(fine);
        EXPECT_TRUE(selected) << fine << ": " << selected.error().message;
    }
}

TEST(StreamSelection, EventsSpanningReadWindowsAreWhole) {
    // Tags, texts and comments that straddle the 8 KiB windows come out unchanged.
    std::string text = "<Doc>";
    std::string expected = "<Doc>";
    for (int i = 0; i < 2'000; ++i) {
        // Lengths run from 0 to 36 and the letter changes with them, so window edges fall at many
        // different places inside tags, texts and comments. With 2'000 elements the document fills
        // well over a dozen windows, and a lost or doubled byte would show in the comparison.
        const std::string value(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
        text += "<View n=\"" + value + "\">t" + std::to_string(i) + "<!-- " + value + " --></View>";
        // The comment is left out of the expected text, so a comment cut by a window edge must
        // vanish whole and leave no piece behind as text.
        expected += "<View n=\"" + value + "\">t" + std::to_string(i) + "</View>";
    }
    text += "</Doc>";
    expected += "</Doc>";
    const auto selected = select(text, SelectionProfile::PageExtent);
    ASSERT_TRUE(selected) << selected.error().message;
    EXPECT_EQ(selected->text, expected);
}

// Calls append to the same string, and an event carries only what stands between its delimiters,
// which the writer adds by kind. Text is copied without escaping, since it is still in its escaped
// form: `t&amp;` must not become `t&amp;amp;`. The spaces after the end tag's name are trimmed.
TEST(WriteSelected, WritesEventsBackAsText) {
    std::string out;
    ASSERT_TRUE(write_selected(out, {EventKind::Start, "a x=\"1\""}));
    ASSERT_TRUE(write_selected(out, {EventKind::Empty, "b"}));
    ASSERT_TRUE(write_selected(out, {EventKind::Text, "t&amp;"}));
    ASSERT_TRUE(write_selected(out, {EventKind::CData, "<c>"}));
    ASSERT_TRUE(write_selected(out, {EventKind::End, "a  "}));
    EXPECT_EQ(out, "<a x=\"1\"><b />t&amp;<![CDATA[<c>]]></a>");
}

TEST(ReadSelected, ReadsAMemberThroughTheSource) {
    const std::string member = "<Doc><Layout><Drawing/></Layout></Doc>";
    // "garbage" is seven bytes long, which is the member's offset. Together with the trailer it
    // would make the XML invalid if a read went outside the range, and the count of bytes read
    // below checks the same from the source's side.
    MemorySource source(ascii("garbage" + member + "trailer"));
    int asked = 0;
    // Counts the calls and never cancels, because the raised count is never below zero.
    const CallbackProbe probe([&] { return ++asked < 0; });
    const auto selected = read_selected(source, direct_member(7, member.size()), SelectionProfile::Drawings, probe);
    ASSERT_TRUE(selected) << selected.error().message;
    EXPECT_EQ(selected->text, "<Doc><Layout><Drawing /></Layout></Doc>");
    // Ranges count from the member's first byte.
    ASSERT_EQ(selected->drawings.size(), 1u);
    // `<Doc>` takes 5 bytes and `<Layout>` 8, so the drawing starts at 13, and `<Drawing/>` takes
    // 10, so it ends at 23. Neither the offset of 7 nor the space added in the output is counted.
    EXPECT_EQ(selected->drawings[0], (DrawingRange{13, 23}));
    EXPECT_EQ(source.bytes_read(), member.size());
    // The member has five tags, so a count above five means the probe is asked more often than
    // once for each tag.
    EXPECT_GT(asked, 5);
}

TEST(ReadSelected, RefusalsOfTheMemberAndTheSource) {
    // 5 + 20'000 + 6 = 20'011 bytes, which takes three reads of up to 8'192: two full ones and one
    // of 3'627. The check count in the last block rests on this length, so changing the padding
    // can change the number needed there.
    const std::string member = "<Doc>" + std::string(20'000, ' ') + "</Doc>";
    const NeverCancelled never;
    {
        MemorySource source(ascii(member));
        BxpkMember streamed = direct_member(0, member.size());
        streamed.location.tag = MemberLocation::Tag::BxcnStream;
        const auto r = read_selected(source, streamed, SelectionProfile::Drawings, never);
        EXPECT_EQ(r.error(), vuve_error(VuveErrorKind::Unsupported, "Streaming XML requires a direct member address"));
    }
    // The first member starts one byte late and so ends one byte past the source. In the second,
    // offset plus length wraps round to 1, so a plain sum would look as if it were in range; it
    // must be refused all the same.
    for (const BxpkMember& outside : {direct_member(1, member.size()), direct_member(UINT64_MAX, 2)}) {
        MemorySource source(ascii(member));
        const auto r = read_selected(source, outside, SelectionProfile::Drawings, never);
        EXPECT_EQ(r.error(), vuve_error(VuveErrorKind::Malformed, "XML member range outside source"));
    }
    {
        // A failed read is reported as the source gave it.
        MemorySource source(ascii(member));
        VuveError failure = vuve_error(VuveErrorKind::Io, "read failed (os error 5)");
        failure.path = {"pkg", "layout.xml"};
        source.fail_reads(failure);
        const auto r = read_selected(source, direct_member(0, member.size()), SelectionProfile::Drawings, never);
        EXPECT_EQ(r.error(), failure);
    }
    const auto changed = vuve_error(VuveErrorKind::SourceChanged, std::string(MemorySource::changed_text));
    {
        MemorySource source(ascii(member));
        source.set_changed(true);
        const auto r = read_selected(source, direct_member(0, member.size()), SelectionProfile::Drawings, never);
        EXPECT_EQ(r.error(), changed);
        // A source that has changed before the start is refused before a single byte is read.
        EXPECT_EQ(source.bytes_read(), 0u);
    }
    {
        // The file changed after it was read: nothing read is handed on. Each of the three
        // reads checks the source too, so the check after the reading is the fifth.
        MemorySource source(ascii(member));
        source.change_after_checks(4);
        const auto r = read_selected(source, direct_member(0, member.size()), SelectionProfile::Drawings, never);
        EXPECT_EQ(r.error(), changed);
        // All bytes were read by then, which shows that the error comes from the check after the
        // reading and not from one of the reads.
        EXPECT_EQ(source.bytes_read(), member.size());
    }
}

TEST(ReadSelected, CancellationBeforeAnEventOrARead) {
    const std::string member = "<Doc>" + std::string(20'000, ' ') + "<a/></Doc>";
    const auto cancelled = vuve_error(VuveErrorKind::Cancelled, "XML metadata reading canceled");
    // Each value lets that many asks pass and cancels at the next: with 2, the third ask stops the
    // work. Whether that ask comes before an event or before a read, the caller must get the same
    // error. The document is long enough for at least five asks; with fewer, the last round would
    // be accepted and fail the test.
    for (int after : {0, 1, 2, 3, 4}) {
        MemorySource source(ascii(member));
        // Declared inside the loop, so each round counts from zero, and before the probe, whose
        // lambda refers to it.
        int asked = 0;
        const CallbackProbe probe([&] { return ++asked > after; });
        const auto r = read_selected(source, direct_member(0, member.size()), SelectionProfile::Drawings, probe);
        ASSERT_FALSE(r) << after;
        EXPECT_EQ(r.error(), cancelled) << after;
    }
}

}  // namespace
}  // namespace xml_stream_test
}  // namespace korvel_vuve::xml::stream
