// Element properties documents: records, extra fragments as exact slices, failures, type classes.

#include "korvel_vuve/metadata/properties.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/mdp_writer.hpp"

namespace korvel_vuve::metadata {
namespace metadata_properties_test {
namespace {

using properties::read_element_properties;

// Mixed case on purpose: the record test expects text() to give the same GUID in lower case.
constexpr std::string_view id = "0123ABCD-0123-abcd-0123-0123456789ab";

// Writes the five attributes a record needs, so that a case fails or yields fragments only through
// what it adds itself. Extra attributes are appended directly after the type and must start with a
// blank.
std::string elem(std::string_view content, std::string_view attributes = {}) {
    return "<Elem id=\"" + std::string(id) + "\" name=\"Door 1\" layer=\"-3\" floornum=\"2\" type=\"DOOR\"" +
           std::string(attributes) + ">" + std::string(content) + "</Elem>";
}

// A failed read is turned into a fragment that holds its message. A comparison in the table then
// prints the reason instead of stopping the test, and no caller has to check the result first.
std::vector<ExtraFragment> fragments_of(const std::string& document) {
    const auto read = read_element_properties(document);
    if (!read || !*read) return {{"(failed)", read ? "(not an element)" : read.error().message}};
    return (*read)->extra_fragments;
}

TEST(ElementProperties, Record) {
    korvel_testkit::mdp::ElementDocument writer;
    writer.id = std::string(id);
    // A bare < isn't allowed in an XML attribute value, so the document carries it escaped and the
    // reader has to decode it.
    writer.name = "Wall <outer>";
    writer.layer = "7";
    writer.floornum = "-1";
    writer.blocks = {{"Dimensions", {{"Height", "3.2", "m"}, {"Material", "Brick", ""}}}, {"Empty", {}}};
    const std::string text = writer.text();
    const auto read = read_element_properties(text);
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    // There are two levels to check: the outer result says whether reading worked, the inner value
    // whether the text was an Elem at all.
    ASSERT_TRUE(*read);
    const ElementProperties& p = **read;
    EXPECT_EQ(p.id.text(), "0123abcd-0123-abcd-0123-0123456789ab");
    EXPECT_EQ(p.name, "Wall <outer>");
    EXPECT_EQ(p.layer, 7);
    EXPECT_EQ(p.floor_number, -1);
    EXPECT_EQ(p.type, "WAL2");
    // A block without entries is kept, and an entry with an empty unit keeps it as empty text.
    // Only a unit attribute that isn't there is an error, as the failure cases show.
    EXPECT_EQ(p.blocks, (std::vector<PropertyBlock>{
                            {"Dimensions", {{"Height", "3.2", "m"}, {"Material", "Brick", ""}}}, {"Empty", {}}}));
    EXPECT_TRUE(p.extra_fragments.empty());
    EXPECT_EQ(p.source_text, text);

    const auto bare = read_element_properties(elem(""));
    ASSERT_TRUE(bare && *bare);
    EXPECT_TRUE((*bare)->blocks.empty());
    EXPECT_TRUE((*bare)->extra_fragments.empty());
}

TEST(ElementProperties, UnexpectedContentIsKeptAsWritten) {
    // A fragment pairs the place of its parent with the exact source bytes: entities stay encoded,
    // quotes stay as written and trailing blanks stay on a text. Text made only of whitespace is
    // dropped, and so is a namespace declaration on Elem, while the attribute q:name is kept.
    const struct {
        std::string_view name;
        std::string document;
        // Places use zero-based positions, so the first entry of the second block is
        // "Block[1]/Info[0]". Within one element the attributes come before the children, and the
        // children follow in document order.
        std::vector<ExtraFragment> fragments;
    } cases[] = {
        {"an extra attribute", elem("", " color='red'"), {{"Elem", "color='red'"}}},
        {"a namespaced attribute", elem("", R"( xmlns:q="urn:q" q:name="x")"), {{"Elem", R"(q:name="x")"}}},
        {"comments between blocks, blank lines",
         elem("<VUVeInfo>\n\n<Block name=\"a\"/><!-- one -->\n<Block name=\"b\"/>\r\n\t<!--two--></VUVeInfo>"),
         {{"VUVeInfo", "<!-- one -->"}, {"VUVeInfo", "<!--two-->"}}},
        {"a trailing text in a block", elem("<VUVeInfo><Block name=\"a\"><Info key=\"k\" value=\"v\" unit=\"\"/>abc \n</Block></VUVeInfo>"),
         {{"Block[0]", "abc \n"}}},
        {"a text before a sibling", elem("<VUVeInfo>x&amp;y<Block name=\"a\"/></VUVeInfo>"), {{"VUVeInfo", "x&amp;y"}}},
        {"attributes before children", elem("<Other/>tail", " extra=\"1\""),
         {{"Elem", "extra=\"1\""}, {"Elem", "<Other/>"}, {"Elem", "tail"}}},
        {"inside an entry",
         elem("<VUVeInfo><Block name=\"a\"/><Block name=\"b\"><Info key=\"k\" value=\"v\" unit=\"u\" note=\"é\"><i/></Info>"
              "</Block></VUVeInfo>"),
         {{"Block[1]/Info[0]", "note=\"é\""}, {"Block[1]/Info[0]", "<i/>"}}},
        {"a namespaced container", elem(R"(<v:VUVeInfo xmlns:v="urn:v"><Block name="a"/></v:VUVeInfo>)"),
         {{"Elem", R"(<v:VUVeInfo xmlns:v="urn:v"><Block name="a"/></v:VUVeInfo>)"}}},
        {"multi-byte text", elem("é<VUVeInfo/>"), {{"Elem", "é"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the fragments is part of the expectation, not just their content.
        EXPECT_EQ(fragments_of(c.document), c.fragments);
    }
}

TEST(ElementProperties, Failures) {
    // Numbers must be bare 32-bit integers: 2147483648 is one above the largest, and a single
    // leading blank is refused too. A second VUVeInfo is refused even when it is empty, since its
    // presence alone makes the container ambiguous.
    const struct {
        std::string_view name;
        std::string document;
        std::string message;
    } cases[] = {
        {"an entry without unit", elem("<VUVeInfo><Block name=\"a\"><Info key=\"k\" value=\"v\"/></Block></VUVeInfo>"),
         "Info is missing required attribute unit"},
        {"a block without name", elem("<VUVeInfo><Block/></VUVeInfo>"), "Block is missing required attribute name"},
        {"no type", R"(<Elem id="0123ABCD-0123-abcd-0123-0123456789ab" name="" layer="0" floornum="0"/>)",
         "Elem is missing required attribute type"},
        {"a layer beyond i32",
         R"(<Elem id="0123ABCD-0123-abcd-0123-0123456789ab" name="" layer="2147483648" floornum="0" type=""/>)",
         "Elem layer must fit i32"},
        {"a padded layer", R"(<Elem id="0123ABCD-0123-abcd-0123-0123456789ab" name="" layer=" 1" floornum="0" type=""/>)",
         "Elem layer must fit i32"},
        {"a floor that is no number",
         R"(<Elem id="0123ABCD-0123-abcd-0123-0123456789ab" name="" layer="1" floornum="one" type=""/>)",
         "Elem floornum must fit i32"},
        {"an id that is no GUID", R"(<Elem id="{0123ABCD-0123-abcd-0123-0123456789ab}" name="" layer="1" floornum="1" type=""/>)",
         R"(invalid GUID "{0123ABCD-0123-abcd-0123-0123456789ab}": need 8-4-4-4-12 hexadecimal form)"},
        {"a second, empty container", elem("<VUVeInfo><Block name=\"a\"/></VUVeInfo><VUVeInfo/>"),
         "duplicate VUVeInfo containers are unsupported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_element_properties(c.document);
        ASSERT_FALSE(read);
        // Every broken rule in the table has the same kind, so the message is what tells the cases
        // apart.
        EXPECT_EQ(read.error().kind, VuveErrorKind::Malformed);
        EXPECT_EQ(read.error().message, c.message);
    }
    // Another root is no failure but a successful read without a value. The namespaced Elem ends
    // the same way although it has none of the required attributes, so the root is judged before
    // they are looked for.
    const auto other = read_element_properties("<Element/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other);
    const auto namespaced = read_element_properties(R"(<Elem xmlns="urn:e"/>)");
    ASSERT_TRUE(namespaced);
    EXPECT_FALSE(*namespaced);
    // 65,537 is 64 KiB plus one byte. Blanks alone are no XML document, so getting ResourceLimit
    // here rather than Malformed shows that the size is checked before parsing.
    EXPECT_EQ(read_element_properties(std::string(65'537, ' ')).error().kind, VuveErrorKind::ResourceLimit);
}

TEST(ElementProperties, TypeClasses) {
    const Guid element = *Guid::parse(id);
    const Guid other = *Guid::parse("00000000-0000-0000-0000-000000000001");
    // Leaves out name, layer and floornum, which read_element_properties insists on. The class
    // reader has to manage with just the id and the type.
    const auto document = [](std::string_view type) {
        return "<Elem id=\"" + std::string(id) + "\" type=\"" + std::string(type) + "\"/>";
    };
    const struct {
        std::string document;
        // A reference to one of the two GUIDs above, which outlive the table.
        const Guid& expected;
        // Zero and -1 are real classes, so nullopt is the only sign of "no class".
        std::optional<ElementTypeClass> type_class;
    } cases[] = {
        {document("ROOM"), element, -1}, {document("room"), element, std::nullopt}, {document("WIND"), element, 0},
        {document("DOOR"), element, 0},  {document("CWAL"), element, 1},            {document("WAL2"), element, 2},
        {document("CEIL"), element, 2},  {document(" CEIL"), element, std::nullopt}, {document("SLAB"), element, std::nullopt},
        {document("ROOM"), other, std::nullopt}, {"<Elem type=\"ROOM\"/>", element, std::nullopt},
        {"<Elem", element, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // There is no error to return: an unknown type, a different or missing id and text that
        // can't be parsed all give nullopt. Types match exactly, so "CEIL" is class 2 while "
        // CEIL" and "room" have none.
        EXPECT_EQ(read_element_class(c.document, c.expected), c.type_class);
    }
}

}  // namespace
}  // namespace metadata_properties_test
}  // namespace korvel_vuve::metadata
