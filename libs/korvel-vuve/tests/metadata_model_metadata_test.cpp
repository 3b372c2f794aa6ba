// Model metadata documents over whole projects: the folder index by GUID, a model's own document,
// its publication fields by container kind, the models that publish an element, view settings,
// story levels, and the project's element accessors.

#include "korvel_vuve/metadata/model_metadata.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/metadata/stories.hpp"
#include "korvel_vuve/project/models.hpp"
#include "metadata_fixture.hpp"

namespace korvel_vuve::metadata {
namespace metadata_model_metadata_test {
namespace {

using korvel_testkit::vuve::guid_text;
using metadata_fixture::message_of;
using metadata_fixture::upper;
namespace mdp = korvel_testkit::mdp;
namespace vuve = korvel_testkit::vuve;

// Dereferences the parse result unchecked, which is fine because guid_text writes the form that
// Guid::parse accepts.
Guid guid(std::uint64_t n) { return *Guid::parse(guid_text(n)); }

// The number appears in decimal in the name but in hexadecimal throughout this file: element 0xa00
// is called "Element 2560".
mdp::ElementDocument element(std::uint64_t n, std::string_view type = "WAL2") {
    return {.id = guid_text(n), .name = "Element " + std::to_string(n), .type = std::string(type)};
}

// Entries: 0 a sheet; 1 model A; 2 model B; 3 model C without a package, whose own document
// lies at the top level.
//   element 0xa00: in A, ambiguous in B     element 0xa01: ambiguous in A, in B
//   element 0xa02: ambiguous in B only      element 0xa03: in a folder below A's package
//   element 0xa04: named 0xa04, rooted 0xa05  element 0xa06: not an Elem document
struct Sample {
    metadata_fixture::Opened opened;
    // The ids returned by add_model. They also name the members: the package is the id plus
    // ".mdp", and the model's own document is the id plus ".xml".
    std::string a, b, c;
};

Sample sample() {
    vuve::ProjectBuilder builder;
    builder.add_sheet({});
    // The payload is built in a callback because the package needs the model's id for its own
    // document, and the builder passes that id in.
    const std::string a = builder.add_model({.title = "A", .mdp_payload = [](const std::string& id) {
        mdp::ModelDocument model{.id = id};
        model.restricted_navigation = "1";
        model.converter_version = "2.3";
        model.authoring_version = "27";
        model.stories = {{"0", "Ground", "0"}, {"1", "First", "3.5"}};
        // 1024 characters plus three blanks. The limit applies after trimming, so the filter is
        // still accepted; model B has 1025 and loses its filter.
        model.renovation_filter = "  " + std::string(1024, 'r') + " ";
        // Besides the documents the package holds near misses that the GUID index must skip: a
        // name with an extra dot, a ".bak" file, an incomplete GUID and a nested package. Element
        // 0xa01 is there twice, in names that differ only in case, which makes it ambiguous.
        mdp::MdpBuilder package;
        package.model(model).element(element(0xa00));
        package.add(guid_text(0xa01) + ".xml", element(0xa01).text());
        package.add(upper(guid_text(0xa01)) + ".XML", element(0xa01).text());
        package.add("a.b.xml", "<Elem/>").add(guid_text(0xa07) + ".xml.bak", element(0xa07).text());
        package.add("00000000.xml", "<Elem/>");
        package.add("sub.bxp", mdp::MdpBuilder().element(element(0xa03)).build());
        package.add(guid_text(0xa04) + ".xml", element(0xa05).text());
        package.add(guid_text(0xa06) + ".xml", "<Other/>");
        return package.build();
    }});
    const std::string b = builder.add_model({.title = "B", .mdp_payload = [](const std::string& id) {
        mdp::ModelDocument model{.id = id};
        model.renovation_filter = std::string(1025, 'r');
        // Two Stories lists, so reading the publication fields fails as ambiguous, while the
        // lookup of a single story searches both. Number 2 is in both lists, 3 is padded with
        // blanks, 5 is just above the limit of 1e12, 6 has no level and 8 uses a namespace prefix.
        model.extra =
            R"(<Stories><Story number="2" level="1"/><Story number="4" level="1e12"/><Story number="7" level="-1e12"/></Stories>)"
            R"(<Stories><Story number="2" level="2"/><Story number=" 3 " level="3"/><Story number="5" level="1.0000001e12"/>)"
            R"(<Story number="6"/><x:Story xmlns:x="urn:x" number="8" level="8.5"/></Stories>)";
        return mdp::MdpBuilder()
            .model(model)
            .element(element(0xa01))
            .add(guid_text(0xa00) + ".xml", element(0xa00).text())
            .add(upper(guid_text(0xa00)) + ".xml", element(0xa00).text())
            .add(guid_text(0xa02) + ".xml", element(0xa02).text())
            .add(upper(guid_text(0xa02)) + ".xml", element(0xa02).text())
            .build();
    }});
    const std::string c = builder.add_model({.title = "C", .mdp = false});
    mdp::ModelDocument own{.id = c};
    own.authoring_version = "top level";
    // Placed beside the packages and not inside one, so C's document can be found through the
    // top-level folder alone.
    builder.members().add(c + ".xml", own.text());
    return {metadata_fixture::open_project(builder), a, b, c};
}

TEST(ModelMetadataIndex, MembersNamedByGuidDirectlyInTheFolder) {
    const std::string g = guid_text(1);
    const std::vector<BxpkMember> members = {
        {.path = {"pkg"}},
        {.path = {"pkg", g + ".xml"}},
        {.path = {"pkg", upper(g) + ".XML"}},
        {.path = {"pkg", guid_text(2) + ".Xml"}},
        {.path = {"pkg", "a.b.xml"}},
        {.path = {"pkg", g + ".xml.bak"}},
        {.path = {"pkg", g + "..xml"}},
        {.path = {"pkg", "00000000.xml"}},
        {.path = {"pkg", "{" + g + "}.xml"}},
        {.path = {"pkg", "deeper", g + ".xml"}},
        {.path = {g + ".xml"}},
        {.path = {"other", guid_text(3) + ".xml"}},
        {.path = {"pkg", "00000000-0000-0000-0000-000000000000.xml"}},
    };
    const std::vector<std::string> prefix = {"pkg"};
    // The numbers are positions in the member list, kept in that order. Case is ignored in the
    // GUID and in the extension, and an all-zero GUID counts as a GUID. Braces, a doubled dot, a
    // further suffix, a deeper folder and another folder are all left out.
    EXPECT_EQ(model_metadata_index(members, prefix),
              (GuidMemberIndex{{guid(0), {12}}, {guid(1), {1, 2}}, {guid(2), {3}}}));
    // An empty prefix means the top level, not every folder, so the one hit is member 10.
    EXPECT_EQ(model_metadata_index(members, {}), (GuidMemberIndex{{guid(1), {10}}}));
}

TEST(ModelMetadataIndex, EachFolderIsIndexedOnceAndKept) {
    const std::vector<BxpkMember> first = {{.path = {"p", guid_text(1) + ".xml"}}, {.path = {guid_text(2) + ".xml"}}};
    const std::vector<BxpkMember> changed = {{.path = {"p", guid_text(9) + ".xml"}}};
    VuveProject::MetadataFolders cache;
    const std::vector<std::string> folder = {"p"};
    EXPECT_EQ(xml_members_by_guid(cache, 0, first, folder), (GuidMemberIndex{{guid(1), {0}}}));
    EXPECT_EQ(xml_members_by_guid(cache, std::nullopt, first, {}), (GuidMemberIndex{{guid(2), {1}}}));
    // The member list has changed, but the key 0 is known, so the old index comes back. The cache
    // does not compare contents: a key must stand for one list that never changes.
    EXPECT_EQ(xml_members_by_guid(cache, 0, changed, folder), (GuidMemberIndex{{guid(1), {0}}}));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(ModelMetadata, LookupsInAPackage) {
    const Sample s = sample();
    const VuveProject& project = *s.opened;
    // The number of A's package among the project's members. The lookups take this number, not the
    // occurrence number 1.
    const std::size_t package_a = *project.opened.entries[1].content.model()->mdp.single();
    EXPECT_EQ(project.opened.members[*model_metadata(project, package_a, guid(0xa00))].path.back(),
              guid_text(0xa00) + ".xml");
    const auto ambiguous = model_metadata(project, package_a, guid(0xa01));
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().kind, VuveErrorKind::Ambiguous);
    EXPECT_EQ(ambiguous.error().message, "Ambiguous model metadata XML for " + guid_text(0xa01));
    // The document of 0xa03 exists, but in a package nested within A's, and the lookup does not
    // descend into it.
    const auto missing = model_metadata(project, package_a, guid(0xa03));
    EXPECT_EQ(missing.error().kind, VuveErrorKind::Missing);
    EXPECT_EQ(missing.error().message, "Missing model metadata XML for " + guid_text(0xa03));
    // The member count is the first number past the end, so this tests the bound itself.
    EXPECT_EQ(message_of(model_metadata(project, project.opened.members.size(), guid(1))), "invalid catalog member");
    // std::nullopt in place of a package means the top level, where C's own document lies.
    EXPECT_TRUE(model_metadata(project, std::nullopt, *Guid::parse(s.c)));
    // The lookups go through the project's cache, which now holds the index of A's folder under
    // the package's member number.
    EXPECT_EQ(project.model_metadata_cache.borrow()->count(package_a), 1u);
}

TEST(ModelMetadata, ModelsThatPublishAnElement) {
    const Sample s = sample();
    const NeverCancelled never;
    // An ambiguity in one model does not spoil a hit in another: 0xa00 is found in A and 0xa01 in
    // B, although the other model has each of them twice. With no hit at all, as for 0xa02, the
    // ambiguity becomes the error. The rows with an error leave models empty.
    const struct {
        std::uint64_t element;
        std::string result;
        std::vector<std::uint64_t> models;
    } cases[] = {
        {0xa00, "(ok)", {1}},
        {0xa01, "(ok)", {2}},
        {0xa02, "Ambiguous model metadata XML for " + guid_text(0xa02)},
        {0xa03, "Element " + guid_text(0xa03) + " is not published in a 3D model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const auto found = find_element_models(*s.opened, guid(c.element), never);
        EXPECT_EQ(message_of(found), c.result);
        if (found) {
            EXPECT_EQ(found->models, c.models);
            // Neither the model with duplicates nor C, which has no package, is listed as
            // unavailable.
            EXPECT_TRUE(found->unavailable.empty());
        }
    }
    const CallbackProbe cancelled([] { return true; });
    EXPECT_EQ(message_of(find_element_models(*s.opened, guid(0xa00), cancelled)), "Element model lookup canceled");
    // Comes last, because the sample's source reports a change from here on, even for an element
    // that was found before.
    s.opened.source->set_changed(true);
    EXPECT_EQ(find_element_models(*s.opened, guid(0xa00), never).error().kind, VuveErrorKind::SourceChanged);
}

TEST(ModelMetadata, OccurrenceDocuments) {
    const Sample s = sample();
    const auto own = occurrence_metadata(*s.opened, 1);
    ASSERT_TRUE(own) << own.error().diagnostic_text();
    EXPECT_EQ(own->path, (std::vector<std::string>{s.a + ".mdp", s.a + ".xml"}));
    EXPECT_TRUE(korvel_base::bytes::as_text(own->bytes).starts_with("<?xml"));
    // Entry 4 is past the end, 0 is the sheet, and 3 is model C, whose document lies outside a
    // package and is not looked for there.
    const struct {
        std::uint64_t occurrence;
        VuveErrorKind kind;
        std::string message;
    } cases[] = {
        {4, VuveErrorKind::Missing, "Missing model occurrence identity"},
        {0, VuveErrorKind::Unsupported, "Not a model occurrence"},
        {3, VuveErrorKind::Missing, "Model metadata unavailable or ambiguous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto read = occurrence_metadata(*s.opened, c.occurrence);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().message, c.message);
    }
}

TEST(ModelMetadata, PublicationEntriesFromThePackageOrTheTopLevel) {
    const Sample s = sample();
    const auto a = read_publication_entries(*s.opened, 1);
    ASSERT_TRUE(a) << a.error().diagnostic_text();
    EXPECT_EQ(*a, (Publication{{{"Ground", 0}, {"First", 1}}, "2.3", "27", true}));
    // Here C does work: the publication fields fall back to the top level, whereas
    // occurrence_metadata refuses the same model.
    const auto c = read_publication_entries(*s.opened, 3);
    ASSERT_TRUE(c) << c.error().diagnostic_text();
    EXPECT_EQ(c->authoring_version, "top level");
    // B's two Stories lists make its stories ambiguous. The document was found and read, so the
    // error carries the path of that member.
    const auto b = read_publication_entries(*s.opened, 2);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message, "Ambiguous published Stories");
    EXPECT_EQ(b.error().path, (std::vector<std::string>{s.b + ".mdp", s.b + ".xml"}));
    EXPECT_EQ(message_of(read_publication_entries(*s.opened, 0)), "Not a model occurrence");
    EXPECT_EQ(message_of(read_publication_entries(*s.opened, 4)), "Missing model occurrence");
    EXPECT_EQ(message_of(publication_member(*s.opened, 4)), "Missing model occurrence");
}

TEST(ModelMetadata, PublicationEntriesOfTheOtherLayouts) {
    const auto container = metadata_fixture::open_bytes(
        korvel_testkit::raster_sheet::bxcn_project({korvel_testkit::raster_sheet::Sheet{}}, 1));
    // Opening the project has already read from the source. Resetting the counters here lets the
    // zero below prove that the refusal needs no read at all.
    container.source->reset_counters();
    const auto refused = read_publication_entries(*container, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(refused.error().message,
              "BXCN binary publication fields are not interpreted; use producer_metadata for supported provenance");
    EXPECT_EQ(container.source->read_calls(), 0u);

    // The legacy form takes its fields from Metadata.xml. The unknown element Other is passed over
    // without an error.
    const auto legacy = metadata_fixture::open_bytes(mdp::legacy_store(
        R"(<vuve_metadata version="1"><Converter version="9"/><Other>dropped</Other></vuve_metadata>)", std::nullopt));
    const auto read = read_publication_entries(*legacy, 0);
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->converter_version, "9");

    // The flag takes 0 or 1, and the 2 fails the whole read. The path goes past the file to the
    // resource within the store.
    const auto broken = metadata_fixture::open_bytes(
        mdp::legacy_store(R"(<vuve_metadata version="1"><RestrictedNavigation>2</RestrictedNavigation></vuve_metadata>)",
                          std::nullopt));
    const auto failed = read_publication_entries(*broken, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "RestrictedNavigation must be 0 or 1");
    EXPECT_EQ(failed.error().path, (std::vector<std::string>{"standalone.vuve", "Metadata.xml"}));
}

TEST(ModelMetadata, ViewSettings) {
    const Sample s = sample();
    // The three blanks around the 1024 characters are gone. In the next line B's 1025 characters
    // give no filter, but not a failure either.
    EXPECT_EQ(read_view_settings(*s.opened, 1)->renovation_filter, std::string(1024, 'r'));
    EXPECT_EQ(read_view_settings(*s.opened, 2)->renovation_filter, std::nullopt);
    EXPECT_EQ(message_of(read_view_settings(*s.opened, 3)), "Model metadata unavailable or ambiguous");
    EXPECT_EQ(message_of(read_view_settings(*s.opened, 4)), "Missing publishing occurrence");
    // A sheet's layout gives its summary and no renovation filter.
    const auto sheet = read_view_settings(*s.opened, 0);
    ASSERT_TRUE(sheet) << sheet.error().diagnostic_text();
    EXPECT_EQ(sheet->sheet.name, "Plan");
    EXPECT_EQ(sheet->sheet.number, "A-101");
    EXPECT_EQ(sheet->renovation_filter, std::nullopt);
}

TEST(ModelMetadata, ViewSettingsOfSheetLayouts) {
    namespace layout = korvel_testkit::layout;
    layout::Layout scaled;
    scaled.name = " Ground floor ";
    scaled.drawings.resize(2);
    for (auto& drawing : scaled.drawings) {
        drawing.views[0].settings_scale = "50";
        drawing.views[0].geometry = layout::Geometry{};
        // 1 / 0.02 is 50, so the matrix and the declared "50" agree in both drawings, and the
        // sheet gets a whole scale instead of a mixed one.
        drawing.transformation = layout::Transformation{{"0.02,0,0,0", "0,0.02,0,0", "0,0,1,0"}};
    }
    layout::Layout both;
    // Puts a View next to the Layout, so the sheet has two candidates for its descriptor. The
    // error is worded differently from that of read_layouts and also names the member.
    both.before_layout = "<View/>";
    vuve::ProjectBuilder builder;
    builder.add_sheet(layout::sheet_spec(scaled));
    builder.add_sheet(layout::sheet_spec(both));
    builder.add_sheet({.layout = false});
    const auto opened = metadata_fixture::open_bytes(builder.build());

    const auto read = read_view_settings(*opened, 0);
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->sheet.name, "Ground floor");
    EXPECT_EQ(read->sheet.scale, SheetScale(std::uint32_t{50}));
    EXPECT_EQ(read->sheet.declared_scale, DeclaredScale(std::uint32_t{50}));
    const auto ambiguous = read_view_settings(*opened, 1);
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().message, "ambiguous sheet descriptor: multiple Layout/View nodes");
    EXPECT_FALSE(ambiguous.error().path.empty());
    // A sheet without a layout is not an error; it gives the default settings, with every field
    // empty.
    EXPECT_EQ(read_view_settings(*opened, 2), ViewSettings{});
}

TEST(ModelMetadata, StoryLevels) {
    const Sample s = sample();
    // The lookup covers both lists of model B. The limits of plus and minus 1e12 are included,
    // 1.0000001e12 is not, and a missing level counts as invalid. The padded " 3 " does not match
    // 3. Story 1 exists in A but not in B, so it is missing.
    const struct {
        std::int32_t story;
        std::string result;
        double level = 0;
    } cases[] = {
        {2, "Ambiguous drawing story number"},
        {4, "(ok)", 1e12},
        {7, "(ok)", -1e12},
        {8, "(ok)", 8.5},
        {3, "Missing drawing story number"},
        {5, "Invalid drawing story level"},
        {6, "Invalid drawing story level"},
        {1, "Missing drawing story number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const auto level = drawing_story_level(*s.opened, 2, c.story);
        EXPECT_EQ(message_of(level), c.result);
        if (level) {
            EXPECT_EQ(*level, c.level);
        } else {
            // Duplicate, missing and out-of-range stories share one kind, so callers can tell them
            // apart by the message alone, and none of them names a member.
            EXPECT_EQ(level.error().kind, VuveErrorKind::Unsupported);
            EXPECT_TRUE(level.error().path.empty());
        }
    }
    EXPECT_EQ(message_of(drawing_story_level(*s.opened, 0, 1)), "Not a model occurrence");
}

TEST(ProjectModels, ElementGuids) {
    const Sample s = sample();
    const NeverCancelled never;
    const auto guids = project::element_metadata_guids(*s.opened, 1, never);
    ASSERT_TRUE(guids) << guids.error().diagnostic_text();
    EXPECT_TRUE(guids->complete);
    // The list goes by file names and leaves the documents unopened. It includes the model's own
    // document, 0xa01 once for each of its two members, 0xa04 although its root says 0xa05, and
    // 0xa06 although its root is not Elem.
    EXPECT_EQ(guids->guids, (std::vector<Guid>{*Guid::parse(s.a), guid(0xa00), guid(0xa01), guid(0xa01), guid(0xa04),
                                               guid(0xa06)}));
    int asked = 0;
    // Counts its calls and says yes to the first, so the count of 1 below shows that the scan
    // stops at once and does not ask again.
    const CallbackProbe cancelled([&asked] { return ++asked > 0; });
    EXPECT_EQ(message_of(project::element_metadata_guids(*s.opened, 1, cancelled)), "Element metadata scan canceled");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(message_of(project::element_metadata_guids(*s.opened, 3, never)), "Model metadata unavailable or ambiguous");
    EXPECT_EQ(message_of(project::model_metadata_index(*s.opened, 0)), "Not a model occurrence");
    EXPECT_EQ(message_of(project::model_metadata_index(*s.opened, 4)), "Missing model occurrence");
}

TEST(ProjectModels, ElementProperties) {
    const Sample s = sample();
    const NeverCancelled never;
    const auto read = project::read_element_metadata(*s.opened, 1, guid(0xa00), never);
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->name, "Element 2560");
    // The first two rows find a member and then reject its content, so their error names that
    // member. The last two fail in the lookup, before a member is chosen, so the table does not
    // ask for a path.
    const struct {
        std::uint64_t element;
        VuveErrorKind kind;
        std::string message;
        bool names_member;
    } cases[] = {
        {0xa04, VuveErrorKind::Malformed, "Element filename/root GUID mismatch", true},
        {0xa06, VuveErrorKind::Unsupported, "Expected Elem metadata root", true},
        {0xa01, VuveErrorKind::Ambiguous, "Ambiguous model metadata XML for " + guid_text(0xa01), false},
        {0xa03, VuveErrorKind::Missing, "Missing model metadata XML for " + guid_text(0xa03), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto failed = project::read_element_metadata(*s.opened, 1, guid(c.element), never);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.kind);
        EXPECT_EQ(failed.error().message, c.message);
        if (c.names_member) {
            EXPECT_EQ(failed.error().path, (std::vector<std::string>{s.a + ".mdp", guid_text(c.element) + ".xml"}));
        }
    }
    const CallbackProbe cancelled([] { return true; });
    EXPECT_EQ(message_of(project::read_element_metadata(*s.opened, 1, guid(0xa00), cancelled)), "Model loading canceled");
    // The source begins to report a change only after some checks have passed, so the read must
    // notice a change while it is under way, not just at the start. It runs last because the
    // change stays in effect.
    s.opened.source->change_after_checks(3);
    const auto changed = project::read_element_metadata(*s.opened, 1, guid(0xa00), never);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace metadata_model_metadata_test
}  // namespace korvel_vuve::metadata
