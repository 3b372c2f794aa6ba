// Publication documents, story lists and producer metadata schemas.

#include "korvel_vuve/metadata/publication.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/mdp_writer.hpp"

namespace korvel_vuve::metadata {
namespace metadata_publication_test {
namespace {

using publication::read_publication;

// The default attribute is a version the reader accepts, so a case about content can't fail on its
// root. The version cases replace the whole attribute text.
std::string publisher_item(std::string_view content, std::string_view attributes = "vuveFile_FormatVersion=\"1.1\"") {
    return "<PublisherItem " + std::string(attributes) + ">" + std::string(content) + "</PublisherItem>";
}

TEST(Publication, Fields) {
    korvel_testkit::mdp::ModelDocument document;
    document.id = "00000000-0000-0000-0000-000000000001";
    // The flag is trimmed before it is judged, so this reads as true. The two version texts below
    // are not trimmed.
    document.restricted_navigation = " 1 ";
    document.converter_version = " 27.0 ";
    document.authoring_version = "";
    // Only two of the four survive. " 1 " and " First " are trimmed to story 1, while the blank
    // name and the number "x" drop their stories without failing the document.
    document.stories = {{"0", "Ground floor", "0"}, {" 1 ", " First ", "3.2"}, {"2", "  "}, {"x", "Attic"}};
    const auto read = read_publication(document.text());
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->restricted_navigation, true);
    EXPECT_EQ(read->converter_version, " 27.0 ");
    // An empty version element gives empty text, which is a value of its own and is not replaced.
    EXPECT_EQ(read->authoring_version, "");
    EXPECT_EQ(read->stories, (std::vector<Story>{{"Ground floor", 0}, {"First", 1}}));

    // The format version may be missing on this root, and a document without any fields equals a
    // default Publication.
    const auto empty = read_publication("<PublisherItem/>");
    ASSERT_TRUE(empty) << empty.error().diagnostic_text();
    EXPECT_EQ(*empty, Publication{});
}

TEST(Publication, FieldRules) {
    std::string accents;
    // 2049 characters of two bytes each make 4098 bytes. The count of characters is well under
    // 4096, so this case fails only if the limit counts bytes.
    for (int i = 0; i < 2049; ++i) accents += "\xC3\xA9";
    // A field's text is joined across comments and processing instructions, so "2" and "7" read as
    // "27", and the size limit applies to the joined text: 4000 + 97 = 4097 bytes is one too many.
    // A child element inside ACVersion is refused, but one inside Converter doesn't matter because
    // its value is an attribute. Format versions are compared as exact text, so "1.10" and "2.0 "
    // both fail.
    const struct {
        std::string_view name;
        std::string document;
        std::string result;  // "(ok)", the failure, or empty for the parser's own
        // Compared only in the "(ok)" rows. Left out, it states that the document has no authoring
        // version.
        std::optional<std::string> authoring = std::nullopt;
    } cases[] = {
        {"restricted 01", publisher_item("<RestrictedNavigation>01</RestrictedNavigation>"),
         "RestrictedNavigation must be 0 or 1"},
        {"restricted true", publisher_item("<RestrictedNavigation>true</RestrictedNavigation>"),
         "RestrictedNavigation must be 0 or 1"},
        {"restricted empty", publisher_item("<RestrictedNavigation/>"), "RestrictedNavigation must be 0 or 1"},
        {"two versions, the first empty", publisher_item("<ACVersion/><ACVersion>27</ACVersion>"),
         "Ambiguous published ACVersion"},
        {"texts around a comment", publisher_item("<ACVersion>2<!-- c -->7<?pi x?></ACVersion>"), "(ok)", "27"},
        {"a child element", publisher_item("<ACVersion>2<b/>7</ACVersion>"), "Expected scalar publication field"},
        {"4096 bytes", publisher_item("<ACVersion>" + std::string(4096, 'v') + "</ACVersion>"), "(ok)",
         std::string(4096, 'v')},
        {"4097 bytes", publisher_item("<ACVersion>" + std::string(4097, 'v') + "</ACVersion>"),
         "Publication field exceeds 4096 UTF-8 bytes"},
        {"2049 two-byte characters", publisher_item("<ACVersion>" + accents + "</ACVersion>"),
         "Publication field exceeds 4096 UTF-8 bytes"},
        {"4096 bytes in two texts", publisher_item("<ACVersion>" + std::string(4000, 'v') + "<!---->" +
                                                   std::string(97, 'v') + "</ACVersion>"),
         "Publication field exceeds 4096 UTF-8 bytes"},
        {"converter of 4097 bytes", publisher_item("<Converter version=\"" + std::string(4097, 'c') + "\"/>"),
         "Publication field exceeds 4096 UTF-8 bytes"},
        {"converter with a child", publisher_item("<Converter version=\"1\"><x/></Converter>"), "(ok)"},
        {"two stories lists", publisher_item("<Stories/><Stories/>"), "Ambiguous published Stories"},
        {"version 1.10", publisher_item("", "vuveFile_FormatVersion=\"1.10\""), "unsupported PublisherItem XML version"},
        {"version with a blank", publisher_item("", "vuveFile_FormatVersion=\"2.0 \""),
         "unsupported PublisherItem XML version"},
        {"legacy root", "<vuve_metadata version=\"1\"><ACVersion>9</ACVersion></vuve_metadata>", "(ok)", "9"},
        {"another root", "<Metadata vuveFile_FormatVersion=\"1.1\"/>",
         "Expected PublisherItem or vuve_metadata publication root"},
        {"namespaced root", "<p:PublisherItem xmlns:p=\"urn:x\"/>", "Unsupported namespaced producer metadata root"},
        {"not XML", "<PublisherItem>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_publication(c.document);
        if (c.result == "(ok)") {
            ASSERT_TRUE(read) << read.error().diagnostic_text();
            EXPECT_EQ(read->authoring_version, c.authoring);
        } else {
            ASSERT_FALSE(read);
            // For text that isn't XML the wording belongs to the parser and isn't pinned down, but
            // the checks on path and span below still apply.
            if (!c.result.empty()) {
                EXPECT_EQ(read.error().message, c.result);
            }
            // The reader gets bare text and knows no file name, so its errors name no place,
            // whichever rule was broken.
            EXPECT_TRUE(read.error().path.empty());
            EXPECT_FALSE(read.error().span);
        }
    }
}

TEST(Publication, StoryList) {
    std::string many;
    // The numbers count up from 0, so the last number kept tells which stories were kept and not
    // only how many.
    for (int i = 0; i < 1500; ++i) many += "<Story number=\"" + std::to_string(i) + "\" name=\"S\"/>";
    // An unusable story is left out without an error, and an equal story given twice is kept
    // twice. The prefix on a Story is ignored, whereas a prefix on the root is refused. 2147483648
    // is one above the largest 32-bit integer.
    const struct {
        std::string_view name;
        std::string stories;
        std::vector<Story> expected;
    } cases[] = {
        {"a padded number", R"(<Story number=" 2 " name="Second"/>)", {{"Second", 2}}},
        {"a blank name", R"(<Story number="2" name="   "/>)", {}},
        {"no name", R"(<Story number="2"/>)", {}},
        {"300 characters", "<Story number=\"3\" name=\"" + std::string(300, 'n') + "\"/>", {{std::string(256, 'n'), 3}}},
        {"namespaced", R"(<s:Story xmlns:s="urn:s" number="4" name="Roof"/>)", {{"Roof", 4}}},
        {"same number twice", R"(<Story number="1" name="A"/><Story number="1" name="A"/>)", {{"A", 1}, {"A", 1}}},
        {"number beyond i32", R"(<Story number="2147483648" name="A"/>)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_publication(publisher_item("<Stories>" + c.stories + "</Stories>"));
        ASSERT_TRUE(read) << read.error().diagnostic_text();
        EXPECT_EQ(read->stories, c.expected);
    }
    const auto read = read_publication(publisher_item("<Stories>" + many + "</Stories>"));
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    // Stops here on a wrong size, because back() on an empty list is undefined. Of the 1500
    // stories the first 1024 stay, numbers 0 to 1023, and the surplus is dropped without an error.
    ASSERT_EQ(read->stories.size(), 1024u);
    EXPECT_EQ(read->stories.back().number, 1023);
}

TEST(ProducerSchema, Roots) {
    using Kind = ProducerMetadataSchema::Kind;
    // The root's name picks the rule. Metadata needs format version 1.0 or 1.1, while
    // PublisherItem may also have 2.0 or none. For vuve_metadata the version attribute decides:
    // "1" alone is the legacy schema, "1" together with a format version is a conflict even though
    // each is valid by itself, and without it the format version rule applies.
    const struct {
        std::string_view root;
        std::string result;
        // Rows that expect a failure leave this at its default, and it isn't compared for them.
        Kind kind = Kind::FormatVersioned;
    } cases[] = {
        {R"(<Metadata vuveFile_FormatVersion="1.1"/>)", "(ok)", Kind::FormatVersioned},
        {R"(<Metadata vuveFile_FormatVersion="1.2"/>)", "unsupported vuveFile_FormatVersion: need 1.0 or 1.1"},
        {R"(<Metadata/>)", "unsupported vuveFile_FormatVersion: need 1.0 or 1.1"},
        {R"(<PublisherItem vuveFile_FormatVersion="2.0"/>)", "(ok)", Kind::PublisherItemVersioned},
        {R"(<PublisherItem/>)", "(ok)", Kind::PublisherItemVersioned},
        {R"(<vuve_metadata version="1"/>)", "(ok)", Kind::LegacyVersionOne},
        {R"(<vuve_metadata version="1" vuveFile_FormatVersion="1.0"/>)", "Unsupported or conflicting legacy metadata schema"},
        {R"(<vuve_metadata version="2"/>)", "Unsupported or conflicting legacy metadata schema"},
        {R"(<vuve_metadata/>)", "unsupported vuveFile_FormatVersion: need 1.0 or 1.1"},
        {R"(<vuve_metadata vuveFile_FormatVersion="1.0"/>)", "(ok)", Kind::FormatVersioned},
        {R"(<Other/>)", "Unsupported producer metadata XML root"},
        {R"(<Metadata xmlns="urn:x" vuveFile_FormatVersion="1.1"/>)", "Unsupported namespaced producer metadata root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // The document has to stay in a named variable, as the root element handed on below
        // belongs to it.
        const auto document = xml::parse_document(c.root, xml::limits::small);
        ASSERT_TRUE(document);
        const auto schema = producer_metadata_schema(document->root_element());
        if (c.result == "(ok)") {
            ASSERT_TRUE(schema) << schema.error().message;
            EXPECT_EQ(schema->kind, c.kind);
        } else {
            ASSERT_FALSE(schema);
            // A refused schema is Unsupported and not Malformed: the XML itself was parsed without
            // trouble just above.
            EXPECT_EQ(schema.error().kind, VuveErrorKind::Unsupported);
            EXPECT_EQ(schema.error().message, c.result);
        }
    }
    // The table compares only the kind, so this checks which of the two accepted versions was
    // recognised.
    const auto document = xml::parse_document(R"(<Metadata vuveFile_FormatVersion="1.1"/>)", xml::limits::small);
    EXPECT_EQ(producer_schema(document->root_element())->format_version, ProducerMetadataSchema::FormatVersion::V1_1);
}

}  // namespace
}  // namespace metadata_publication_test
}  // namespace korvel_vuve::metadata
