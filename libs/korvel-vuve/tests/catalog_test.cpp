// Opening a VUVe source and building its catalog from index.xml: entries, folders, sheet pages,
// models, the member index, the limits and every recorded failure.
#include <gtest/gtest.h>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/catalog.hpp"

namespace catalog_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::bxpk::BxpkBuilder;
using korvel_testkit::vuve::guid_text;
using korvel_testkit::vuve::IndexXml;
using korvel_testkit::vuve::ModelSpec;
using korvel_testkit::vuve::ProjectBuilder;
using korvel_testkit::vuve::SheetSpec;
using namespace korvel_vuve;
using Path = std::vector<std::string>;

// The source ends with this call, so the tests look only at what the result itself holds.
VuveResult<OpenedSource> open(const Bytes& bytes) {
    MemorySource source(bytes);
    return bxcn::open_source(source);
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failure the caller gets an empty OpenedSource, which is why tests check the size of a
// list with ASSERT before indexing into it. The streamed error text is evaluated only when the
// check fails, and only then is there an error to read.
OpenedSource open_ok(const Bytes& bytes) {
    auto opened = open(bytes);
    EXPECT_TRUE(opened) << opened.error().diagnostic_text();
    return opened ? std::move(*opened) : OpenedSource{};
}

// A package holding only index.xml with the given text.
Bytes with_index(std::string_view text) { return BxpkBuilder().add("index.xml", ascii(text)).build(); }

// Keeps the order, so comparing with a list also checks the order in which failures were recorded.
std::vector<std::string> messages(const std::vector<VuveError>& errors) {
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(e.message);
    return out;
}

// This note is expected on a complete model too. Where a test compares a model's whole failure
// list, the note comes last.
constexpr std::string_view model_note =
    "3D catalog references do not validate payloads; load model geometry explicitly; wider profiles and metadata "
    "semantics remain unsupported";

// The catalog is flat: the folder is entry 0, the sheet's three pages are entries 1 to 3 and the
// model is entry 4. The parent is an index into the same list.
TEST(OpenSource, FolderThreePageSheetAndModel) {
    ProjectBuilder project;
    project.open_folder("Plans");
    const std::string sheet = project.add_sheet({.title = "Ground floor", .pages = 3});
    project.close_folder();
    project.add_model({.title = "Building"});
    const Bytes bytes = project.build();
    const OpenedSource opened = open_ok(bytes);

    ASSERT_EQ(opened.entries.size(), 5u);
    EXPECT_TRUE(opened.entries[0].content.is_folder());
    EXPECT_EQ(opened.entries[0].title, "Plans");
    EXPECT_FALSE(opened.entries[0].parent);
    // The folder takes index 0, so here the page number, counted from 1, is also the index of the
    // entry.
    for (std::uint64_t page = 1; page <= 3; ++page) {
        const CatalogEntry& entry = opened.entries[page];
        SCOPED_TRACE(page);
        ASSERT_TRUE(entry.content.sheet());
        EXPECT_EQ(entry.parent, 0u);
        EXPECT_EQ(entry.title, "Ground floor");
        EXPECT_EQ(entry.id, sheet);
        // front() on an empty list would be invalid, but gtest evaluates the streamed part only
        // when the check fails, and then the list has an element.
        EXPECT_TRUE(entry.failures.empty()) << messages(entry.failures).front();
        const auto& content = *entry.content.sheet();
        EXPECT_EQ(content.page, page);
        EXPECT_EQ(content.page_count, 3u);
        EXPECT_TRUE(content.page_count_confirmed);
        // All pages of the sheet point to the one descriptor at index 0; it is not repeated for
        // each page.
        EXPECT_EQ(content.publisher_item, 0u);
        ASSERT_TRUE(content.preview.single());
        // Each page gets its own thumbnail from inside the sheet's package, so the path has two
        // parts: the package, then the member in it.
        EXPECT_EQ(opened.members[*content.preview.single()].path,
                  (Path{sheet + ".bxp", "thumb_" + std::to_string(page) + "_.png"}));
    }
    const CatalogEntry& model = opened.entries[4];
    ASSERT_TRUE(model.content.model());
    EXPECT_FALSE(model.parent);
    EXPECT_EQ(model.content.model()->model_kind, ModelKind::Sda);
    EXPECT_EQ(messages(model.failures), std::vector<std::string>{std::string(model_note)});

    ASSERT_EQ(opened.publisher_items.size(), 1u);
    ASSERT_TRUE(opened.publisher_items[0].record);
    EXPECT_EQ(opened.publisher_items[0].record->pages, 3u);
    // The model's note stays with its entry and does not become a diagnostic of the whole source.
    EXPECT_TRUE(opened.diagnostics.empty()) << opened.diagnostics.front().diagnostic_text();
    ASSERT_TRUE(opened.catalog_document.has_text());
    // The text of index.xml is kept exactly as it was written; entry spans count in it.
    EXPECT_EQ(opened.catalog_document.text, project.index().text());
}

// Each of these stops the opening altogether, unlike the faults of single entries further down.
// The path names index.xml even when there is none at the root. A span is present only where the
// document could be parsed and its root is what the error is about.
TEST(OpenSource, IndexXmlRefusals) {
    const std::string ns_root = "<?xml version=\"1.0\"?><Metadata xmlns=\"urn:x\" vuveFile_FormatVersion=\"1.1\"><HyperDocument/></Metadata>";
    const std::string no_hyper = "<?xml version=\"1.0\"?><Metadata vuveFile_FormatVersion=\"1.1\"/>";
    const std::string two_hyper =
        "<?xml version=\"1.0\"?><Metadata vuveFile_FormatVersion=\"1.1\"><HyperDocument/><HyperDocument/></Metadata>";
    // A complete index.xml one level down does not count; only one at the root does.
    BxpkBuilder nested_only;
    nested_only.add("inner.bxp", with_index(IndexXml().text()));
    const struct {
        std::string_view name;
        Bytes bytes;
        VuveErrorKind kind;
        std::string_view message;
        bool spans_root;
    } cases[] = {
        {"index.xml only inside a nested package", nested_only.build(), VuveErrorKind::Missing, "missing root index.xml", false},
        {"not XML", with_index("plain words"), VuveErrorKind::Malformed, "", false},
        {"namespaced root", with_index(ns_root), VuveErrorKind::Unsupported, "need Metadata XML root", true},
        {"other root", with_index("<?xml version=\"1.0\"?><Catalog/>"), VuveErrorKind::Unsupported, "need Metadata XML root", true},
        {"no HyperDocument", with_index(no_hyper), VuveErrorKind::Missing, "missing HyperDocument", true},
        {"two HyperDocuments", with_index(two_hyper), VuveErrorKind::Ambiguous, "ambiguous HyperDocument: multiple nodes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.bytes);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind) << opened.error().diagnostic_text();
        // An empty message means that only the kind, path and span of the error are compared, as
        // for text that is not XML at all.
        if (!c.message.empty()) {
            EXPECT_EQ(opened.error().message, c.message);
        }
        EXPECT_EQ(opened.error().path, Path{"index.xml"});
        EXPECT_EQ(opened.error().span.has_value(), c.spans_root);
    }
}

// The version is compared as text: "1.10" is refused although it equals 1.1 as a number. A missing
// attribute gets the same error as a wrong version.
TEST(OpenSource, FormatVersions) {
    const struct {
        std::optional<std::string> version;
        bool accepted;
    } cases[] = {{"1.0", true}, {"1.1", true}, {"1.10", false}, {"2.0", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("(absent)"));
        IndexXml index;
        index.format_version = c.version;
        auto opened = open(with_index(index.text()));
        EXPECT_EQ(opened.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(opened.error().message, "unsupported vuveFile_FormatVersion: need 1.0 or 1.1");
            EXPECT_EQ(opened.error().kind, VuveErrorKind::Unsupported);
        }
    }
}

// An index.xml of exactly `size` bytes, padded with a comment.
std::string index_of_size(std::size_t size) {
    IndexXml index;
    const std::string bare = index.text();
    // The 7 is the length of the comment's opening and closing marks, 4 + 3. For a bare text of
    // 200 bytes and a size of 65,536 this gives 65,329 letters, and 200 + 7 + 65,329 is the size
    // again. The size must be at least 7 more than the bare text, or the unsigned subtraction
    // wraps.
    index.before_hyper_document = "<!--" + std::string(size - bare.size() - 7, 'x') + "-->";
    return index.text();
}

// The limit of 65,536 bytes is inclusive; one byte more ends the opening with a resource error.
TEST(OpenSource, IndexXmlByteBudget) {
    auto exactly = open(with_index(index_of_size(65'536)));
    ASSERT_TRUE(exactly) << exactly.error().diagnostic_text();
    auto over = open(with_index(index_of_size(65'537)));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "source range exceeds byte input budget");
    EXPECT_EQ(over.error().kind, VuveErrorKind::ResourceLimit);
    EXPECT_EQ(over.error().path, Path{"index.xml"});
}

// Nine entries come out: A, B, the loose word, C, the namespaced D, E, F, G and the one without a
// title. The comment and the blank lines around it leave no entry, but loose text does, so the
// indexes below count the word as entry 2.
TEST(Catalog, EntriesBetweenItems) {
    IndexXml index;
    index.item(guid_text(1), "A")
        .raw("\n  <!-- a comment -->\n\n")
        .item(guid_text(2), "B")
        .raw("word")
        .item(guid_text(3), "C", "2D")
        .raw("<x:Item xmlns:x=\"urn:x\" id=\"" + guid_text(4) + "\" title=\"D\"/>")
        .item("abc", "E")
        .item("0123ABCD-0123-abcd-0123-0123456789AB", "F")
        .raw("<Item title=\"G\"/><Item id=\"" + guid_text(5) + "\"/>");
    const OpenedSource opened = open_ok(with_index(index.text()));
    ASSERT_EQ(opened.entries.size(), 9u);
    auto failures_of = [&](std::size_t i) { return messages(opened.entries[i].failures); };

    // A piece of text has no element name, which is why two of its messages have a gap where the
    // name would stand.
    EXPECT_TRUE(opened.entries[2].content.is_unsupported());
    EXPECT_EQ(failures_of(2), (std::vector<std::string>{" missing required id", "missing publishing title",
                                                        "unsupported publishing entry , type None"}));
    // Item elements outside the supported form are reported with their type, and a foreign
    // namespace is written out in front of the name, so the prefixed Item is not taken for a plain
    // one.
    EXPECT_EQ(failures_of(3), std::vector<std::string>{"unsupported publishing entry Item, type Some(\"2D\")"});
    EXPECT_EQ(failures_of(4), std::vector<std::string>{"unsupported publishing entry {urn:x}Item, type None"});
    EXPECT_EQ(opened.entries[5].failures.front().message,
              "invalid GUID \"abc\": need 8-4-4-4-12 hexadecimal form");
    EXPECT_EQ(opened.entries[5].failures.front().kind, VuveErrorKind::Malformed);
    EXPECT_FALSE(opened.entries[5].guid);
    ASSERT_TRUE(opened.entries[6].guid);
    // A GUID is accepted in mixed case and given back in lower case, so spelling does not separate
    // an entry from its members.
    EXPECT_EQ(opened.entries[6].guid->text(), "0123abcd-0123-abcd-0123-0123456789ab");
    EXPECT_EQ(opened.entries[7].failures.front().message, "Item missing required id");
    EXPECT_EQ(opened.entries[8].failures.front().message, "missing publishing title");
    // No members were added to the package, so even the well-formed items have failures. The first
    // failure of an entry has the path of index.xml and the entry's own span.
    for (const auto& entry : opened.entries) {
        ASSERT_FALSE(entry.failures.empty());
        EXPECT_EQ(entry.failures.front().path, Path{"index.xml"});
        EXPECT_EQ(entry.failures.front().span, entry.span);
    }
    // The span is the entry's element in the text.
    const auto& span = *opened.entries[3].span;
    EXPECT_TRUE(opened.catalog_document.text.substr(span.start, span.end - span.start).starts_with("<Item id=\"" + guid_text(3)));
}

// A folder is followed directly by its contents, and the parent index tells where they end: Before
// is 0, the folder 1, One and Two are 2 and 3, and After is 4 without a parent.
TEST(Catalog, FolderContentsFollowTheFolder) {
    ProjectBuilder project;
    project.add_sheet({.title = "Before"});
    project.open_folder("Folder");
    project.add_sheet({.title = "One"});
    project.add_sheet({.title = "Two"});
    project.close_folder();
    project.add_model({.title = "After"});
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.entries.size(), 5u);
    EXPECT_TRUE(opened.entries[1].content.is_folder());
    EXPECT_EQ(opened.entries[2].parent, 1u);
    EXPECT_EQ(opened.entries[3].parent, 1u);
    EXPECT_FALSE(opened.entries[4].parent);
    EXPECT_EQ(opened.entries[4].title, "After");
}

// The four sheets take entries 0, 1 to 3, 4, and 5 to 7.
TEST(Catalog, SheetPagesAndPreviews) {
    ProjectBuilder project;
    project.add_sheet({.title = "Single"});
    project.add_sheet({.title = "Three without preview", .pages = 3, .preview = false});
    project.add_sheet({.title = "No tileset", .pages = 1, .tileset = false});
    project.add_sheet({.title = "Declares two", .pages = 3, .declared_pages = 2});
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.entries.size(), 1u + 3u + 1u + 3u);

    EXPECT_TRUE(opened.entries[0].content.sheet()->preview.single());
    for (std::size_t i = 1; i <= 3; ++i) {
        // A sheet of several pages does not miss the separate preview image, since every page has
        // a thumbnail in the package. For a single page the missing image is recorded, as the next
        // test shows.
        EXPECT_TRUE(opened.entries[i].failures.empty()) << messages(opened.entries[i].failures).front();
        EXPECT_TRUE(opened.entries[i].content.sheet()->preview.single());
    }
    // Without a tile set the sheet still gets one page, but the count is marked as unconfirmed.
    // That is no failure of the entry.
    const auto& untiled = *opened.entries[4].content.sheet();
    EXPECT_EQ(untiled.page_count, 1u);
    EXPECT_FALSE(untiled.page_count_confirmed);
    EXPECT_TRUE(opened.entries[4].failures.empty());

    // The layout declares two pages and the tile set has three. The tile set decides, so there are
    // three entries, and the difference is noted once, at the sheet's first page, not once per
    // page.
    ASSERT_EQ(opened.diagnostics.size(), 1u);
    EXPECT_EQ(opened.diagnostics[0].message, "publisher page count differs from tileset; raster pages use tileset order");
    EXPECT_EQ(opened.diagnostics[0].kind, VuveErrorKind::Malformed);
    EXPECT_EQ(opened.diagnostics[0].span, opened.entries[5].span);
    EXPECT_EQ(opened.entries[7].content.sheet()->page, 3u);
}

TEST(Catalog, SingleSheetWithoutPreviewKeepsItsFailure) {
    ProjectBuilder project;
    project.add_sheet({.title = "S", .preview = false});
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.entries.size(), 1u);
    const auto& failures = opened.entries[0].failures;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "missing item preview (optional) member");
    EXPECT_EQ(failures[0].kind, VuveErrorKind::Missing);
    EXPECT_EQ(failures[0].role, VuveErrorRole::Preview);
    // A Missing failure does not keep the sheet from being ready.
    EXPECT_TRUE(opened.diagnostics.empty());
}

// One sheet for each kind of member fault. The faults stay with their entries and the source still
// opens.
TEST(Catalog, SheetMemberFailures) {
    ProjectBuilder project;
    const std::string no_layout = project.add_sheet({.title = "No layout", .layout = false});
    // The fixture's own package is left out so that the plain text added below is the only member
    // with that name.
    const std::string flat = project.add_sheet({.title = "Flat package", .package = false});
    project.members().add(flat + ".bxp", ascii("not a package"));
    const std::string twice = project.add_sheet({.title = "Two previews"});
    // Extensions are matched without regard to case, so .PNG is a second candidate beside the
    // sheet's own .png.
    project.members().add(twice + ".PNG", korvel_testkit::vuve::png_bytes());
    const std::string nested = guid_text(99);
    project.index().item(nested, "Nested content", std::nullopt, "<Drawing/>");
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.entries.size(), 4u);

    ASSERT_EQ(opened.entries[0].failures.size(), 1u);
    EXPECT_EQ(opened.entries[0].failures[0].message, "missing layout XML member");
    EXPECT_EQ(opened.entries[0].failures[0].role, VuveErrorRole::Metadata);
    // With no layout member there is no descriptor to point to, so the index is left unset instead
    // of naming some default.
    EXPECT_FALSE(opened.entries[0].content.sheet()->publisher_item);

    ASSERT_EQ(opened.entries[1].failures.size(), 1u);
    EXPECT_EQ(opened.entries[1].failures[0].message, "sheet package is not the supported BXPK container");
    EXPECT_EQ(opened.entries[1].failures[0].path, Path{flat + ".bxp"});
    // The fault lies in the package and not in index.xml, so the path names the member and there
    // is no span.
    EXPECT_FALSE(opened.entries[1].failures[0].span);

    ASSERT_EQ(opened.entries[2].failures.size(), 1u);
    EXPECT_EQ(opened.entries[2].failures[0].message, "ambiguous item preview (optional): 2 members; no candidate selected");
    // Nothing is picked between the two images, but both indexes are kept for the caller to see.
    EXPECT_EQ(opened.entries[2].content.sheet()->preview.indexes.size(), 2u);

    // For this id no members exist at all. The list shows the order of the checks: layout,
    // package, preview, and then the element's own content.
    EXPECT_EQ(messages(opened.entries[3].failures),
              (std::vector<std::string>{"missing layout XML member", "missing sheet package member",
                                        "missing item preview (optional) member",
                                        "nested sheet entry content is unsupported; source retained"}));
    // The sheet with two previews is ready (an Ambiguous failure is tolerated).
    EXPECT_TRUE(opened.diagnostics.empty());
}

// A package that is not a container keeps its sheet from being ready, unlike a missing or
// ambiguous preview. The model does not count as a sheet, so the source as a whole gets the
// diagnostic, yet it still opens.
TEST(Catalog, NoReadySheet) {
    ProjectBuilder project;
    const std::string flat = project.add_sheet({.title = "Flat package", .package = false});
    project.members().add(flat + ".bxp", ascii("not a package"));
    project.add_model({});
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.diagnostics.size(), 1u);
    EXPECT_EQ(opened.diagnostics[0].message, "no catalog-ready sheets; raster readability is not checked");
    EXPECT_EQ(opened.diagnostics[0].kind, VuveErrorKind::Missing);
    EXPECT_EQ(opened.diagnostics[0].path, Path{"index.xml"});
}

TEST(Catalog, SharedLayoutIsReadOnce) {
    ProjectBuilder project;
    const std::string id = project.add_sheet({.title = "First"});
    // Both items have the same id and so lead to the same layout member. They share index 0, and
    // the list of descriptors must not grow for the second.
    project.index().item(id, "Second");
    MemorySource source(project.build());
    auto opened = bxcn::open_source(source);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->entries.size(), 2u);
    EXPECT_EQ(opened->publisher_items.size(), 1u);
    EXPECT_EQ(opened->entries[0].content.sheet()->publisher_item, 0u);
    EXPECT_EQ(opened->entries[1].content.sheet()->publisher_item, 0u);
}

TEST(Catalog, LayoutDocumentProblemsStayWithTheirItem) {
    ProjectBuilder project;
    const std::string id = guid_text(50);
    korvel_testkit::vuve::LayoutXml wrong_id;
    // The member is named after one GUID while the document inside states another; the name
    // decides which is expected.
    wrong_id.id = guid_text(51);
    project.members().add(id + ".xml", wrong_id.text());
    project.members().add(id + ".bxp", BxpkBuilder().add("tileset.xml", korvel_testkit::vuve::tileset_xml(1)).build());
    project.index().item(id, "Wrong id");
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.publisher_items.size(), 1u);
    // The problem is stored with the descriptor, together with the text that was read; only the
    // record is absent.
    const PublisherItem& item = opened.publisher_items[0];
    ASSERT_EQ(item.problems.size(), 1u);
    EXPECT_EQ(item.problems[0].message, "PublisherItem id does not match member GUID");
    EXPECT_EQ(item.problems[0].path, Path{id + ".xml"});
    EXPECT_TRUE(item.text);
    EXPECT_FALSE(item.record);
    // The sheet has a readable package, so it is the unread descriptor that keeps it from being
    // ready.
    EXPECT_EQ(opened.diagnostics.back().message, "no catalog-ready sheets; raster readability is not checked");
}

TEST(Catalog, TilesetFailureIsACatalogDiagnostic) {
    ProjectBuilder project;
    const std::string id = project.add_sheet({.title = "S", .tileset = false});
    // The package is rebuilt with a broken tileset.xml.
    BxpkBuilder package;
    package.add("tileset.xml", "<?xml version=\"1.0\"?><Tileset/>");
    // The fixture writes a sheet's layout first and its package second, so member 1 is the
    // package. A change in that order would replace the wrong member here and in the package tests
    // below.
    project.members().member(1).bytes = package.build();
    const OpenedSource opened = open_ok(project.build());
    ASSERT_EQ(opened.entries.size(), 1u);
    EXPECT_FALSE(opened.entries[0].content.sheet()->page_count_confirmed);
    // There is just this one diagnostic, so the sheet still counts as ready. A broken tile set
    // costs only the confirmed page count.
    ASSERT_EQ(opened.diagnostics.size(), 1u);
    EXPECT_EQ(opened.diagnostics[0].message, "missing vuveFile_FormatVersion");
    EXPECT_EQ(opened.diagnostics[0].path, (Path{id + ".bxp", "tileset.xml"}));
}

// Sheet packages often carry the same tile set byte for byte; each still gets its own reading:
// its own page count, and a broken one its own diagnostic naming its own member.
TEST(Catalog, RepeatedTilesetsAreEachTheirPackages) {
    ProjectBuilder project;
    const std::string broken_text = "<?xml version=\"1.0\"?><Tileset/>";
    std::vector<std::string> ids;
    // Sheets one and three get equal page counts, so repetition is covered for good tile sets as
    // well as for the broken ones.
    for (const std::size_t pages : {2, 1, 2, 1, 3}) ids.push_back(project.add_sheet({.title = "S", .pages = pages}));
    // The second and fourth sheets get the same broken tile set.
    for (std::size_t m = 0; m < project.members().size(); ++m) {
        auto& member = project.members().member(m);
        const std::string name(member.name.begin(), member.name.end());
        if (name == ids[1] + ".bxp" || name == ids[3] + ".bxp")
            member.bytes = BxpkBuilder().add("tileset.xml", ascii(broken_text)).build();
    }
    const OpenedSource opened = open_ok(project.build());
    std::vector<std::pair<std::uint64_t, bool>> counts;
    // Taking only first pages gives one pair per sheet, although the good sheets have up to three
    // entries. The broken ones fall back to a single unconfirmed page.
    for (const auto& entry : opened.entries)
        if (entry.content.sheet()->page == 1)
            counts.emplace_back(entry.content.sheet()->page_count, entry.content.sheet()->page_count_confirmed);
    EXPECT_EQ(counts, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {1, false}, {2, true}, {1, false}, {3, true}}));
    std::vector<Path> broken_paths;
    for (const auto& diagnostic : opened.diagnostics)
        if (diagnostic.message == "missing vuveFile_FormatVersion") broken_paths.push_back(diagnostic.path);
    // The two broken documents have the same bytes but must be reported twice, each under its own
    // package. Reusing the first result along with its path would name the wrong package for the
    // second.
    EXPECT_EQ(broken_paths, (std::vector<Path>{{ids[1] + ".bxp", "tileset.xml"}, {ids[3] + ".bxp", "tileset.xml"}}));
}

TEST(Catalog, ModelEntries) {
    ProjectBuilder project;
    project.add_model({.title = "Both", .legacy = true});
    project.add_model({.title = "No MDP", .mdp = false});
    const std::string png_mdp = project.add_model({.title = "PNG MDP", .mdp = false});
    project.members().add(png_mdp + ".mdp", korvel_testkit::vuve::png_bytes());
    project.add_model({.title = "Nothing", .sda = false, .mdp = false, .preview = false});
    const OpenedSource opened = open_ok(project.build());
    // Four models give five entries: the first has both an SDA and a legacy file and is listed
    // once for each, the SDA first. The later models are therefore one index further on.
    ASSERT_EQ(opened.entries.size(), 5u);

    EXPECT_EQ(opened.entries[0].content.model()->model_kind, ModelKind::Sda);
    EXPECT_EQ(messages(opened.entries[0].failures), std::vector<std::string>{std::string(model_note)});
    EXPECT_EQ(opened.entries[1].content.model()->model_kind, ModelKind::Legacy);
    EXPECT_EQ(messages(opened.entries[1].failures),
              (std::vector<std::string>{
                  "Legacy ZRES/QLZ model detected; use model_geometry for the supported legacy profiles",
                  std::string(model_note)}));

    EXPECT_EQ(messages(opened.entries[2].failures),
              (std::vector<std::string>{"missing model MDP member", std::string(model_note)}));
    // The member exists under the right name but holds PNG bytes. The signature is looked at, so
    // the failure names the member and not the entry in index.xml.
    EXPECT_EQ(opened.entries[3].failures.front().message,
              "model MDP does not have the expected BXPK signature; payload not validated");
    EXPECT_EQ(opened.entries[3].failures.front().path, Path{png_mdp + ".mdp"});

    // With no files at all the entry is still listed, with kind None and one failure for each
    // member it lacks.
    const auto& nothing = opened.entries[4];
    EXPECT_EQ(nothing.content.model()->model_kind, ModelKind::None);
    EXPECT_EQ(messages(nothing.failures),
              (std::vector<std::string>{"missing model geometry (SDA or legacy .vuve)", "missing model MDP member",
                                        "missing model preview (optional) member", std::string(model_note)}));
    EXPECT_EQ(nothing.failures.front().span, nothing.span);
}

TEST(Catalog, EntryLimit) {
    ProjectBuilder project;
    // Every page is an entry of its own: 16 sheets of 256 pages make exactly 4096, the most that
    // is accepted.
    for (int i = 0; i < 16; ++i) project.add_sheet({.title = "S", .pages = 256, .thumbnails = false});
    const Bytes full = project.build();
    const OpenedSource opened = open_ok(full);
    EXPECT_EQ(opened.entries.size(), 4096u);

    // One further page refuses the whole source; the catalog is not cut off at the limit.
    project.add_sheet({.title = "One more"});
    auto over = open(project.build());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, VuveErrorKind::ResourceLimit);
    EXPECT_EQ(over.error().message, "publishing entry resource limit exceeded");
    EXPECT_EQ(over.error().path, Path{"index.xml"});
}

// The 1025 ids are all different, so each item brings a layout of its own to read. The number of
// entries stays far below 4096, which leaves the layout count as the limit that is hit.
TEST(Catalog, LayoutCountLimit) {
    ProjectBuilder project;
    std::string entries;
    for (int i = 1; i <= 1025; ++i) {
        korvel_testkit::vuve::LayoutXml layout;
        layout.id = guid_text(i);
        project.members().add(guid_text(i) + ".xml", layout.text());
        entries += "<Item id=\"" + guid_text(i) + "\" title=\"\"/>";
    }
    project.index().raw(entries);
    auto opened = open(project.build());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "layout count resource limit exceeded");
}

// The nested package is a proper file except for its version. It does not stop the source from
// opening; it is reported ahead of what the catalog finds later, under the path of the package
// itself.
TEST(Catalog, DamagedNestedPackageComesFirstInTheDiagnostics) {
    ProjectBuilder project;
    const std::string id = project.add_sheet({.title = "Damaged"});
    BxpkBuilder broken;
    broken.add("tileset.xml", "x");
    broken.options.version = 9;
    project.members().member(1).bytes = broken.build();
    const OpenedSource opened = open_ok(project.build());
    ASSERT_FALSE(opened.diagnostics.empty());
    EXPECT_EQ(opened.diagnostics[0].path, Path{id + ".bxp"});
    EXPECT_EQ(opened.diagnostics[0].diagnostic_text(),
              "Unsupported at [\"" + id + ".bxp\"] None: unsupported container: need BXPK trailer tag 1 / KPXB");
}

// A sheet package that fails part way through its members (here: past the total member limit)
// keeps none of them; the catalog then finds no tile set in it, and the next package's members
// are found at their own places.
TEST(Catalog, PackageThatFailsAfterItsFirstMembersKeepsNoneOfThem) {
    ProjectBuilder project;
    const std::string first = project.add_sheet({.title = "Cut short", .pages = 2});
    const std::string second = project.add_sheet({.title = "Whole", .pages = 3});
    // The first two members are good ones that would serve the sheet, so the test can tell if they
    // survive the failure. With the 99,997 empty ones the package has 99,999 members, which
    // together with the two counted before make 100,001.
    BxpkBuilder crowded;
    crowded.add("tileset.xml", korvel_testkit::vuve::tileset_xml(2));
    crowded.add("thumb_1_.png", korvel_testkit::vuve::png_bytes());
    // Two root members come before the package: its last member is one past the limit.
    for (int i = 0; i < 99'997; ++i) crowded.add("t" + std::to_string(i), Bytes{});
    project.members().member(1).bytes = crowded.build();
    const OpenedSource opened = open_ok(project.build());

    // The package itself stays in the list and carries the problem. The sheet's image follows
    // directly at index 2, so none of the package's members are left in between.
    ASSERT_EQ(opened.members[1].path, Path{first + ".bxp"});
    ASSERT_EQ(opened.members[1].problems.size(), 1u);
    EXPECT_EQ(opened.members[1].problems[0].message, "total member resource limit exceeded");
    EXPECT_EQ(opened.members[2].path, Path{first + ".png"});
    // Nothing else is read for the first sheet: its layout's two pages stand against none found.
    EXPECT_EQ(messages(opened.diagnostics),
              (std::vector<std::string>{"total member resource limit exceeded",
                                        "publisher page count differs from tileset; raster pages use tileset order"}));
    // The first sheet shrinks to one unconfirmed page and the second keeps its three.
    ASSERT_EQ(opened.entries.size(), 1u + 3u);
    const auto& cut = *opened.entries[0].content.sheet();
    EXPECT_EQ(cut.page_count, 1u);
    EXPECT_FALSE(cut.page_count_confirmed);
    // The first sheet takes only entry 0, so the pages of the second are again at the index of
    // their page number. Their previews are indexes into the member list, and would point to wrong
    // members if the dropped ones were still counted.
    for (std::uint64_t page = 1; page <= 3; ++page) {
        const auto& whole = *opened.entries[page].content.sheet();
        EXPECT_TRUE(whole.page_count_confirmed);
        EXPECT_EQ(whole.page_count, 3u);
        ASSERT_TRUE(whole.preview.single());
        EXPECT_EQ(opened.members[*whole.preview.single()].path,
                  (Path{second + ".bxp", "thumb_" + std::to_string(page) + "_.png"}));
    }
}

TEST(OpenSource, LegacyZresFile) {
    // The bytes begin like a BXCN container but end in ZRES, and the ending decides: the file is
    // opened as one legacy model.
    Bytes bytes = ascii("BXCN\x01 anything at all, then the tail ZRES");
    const OpenedSource opened = open_ok(bytes);
    ASSERT_EQ(opened.members.size(), 1u);
    // The file has no members of its own, so the whole of it becomes a single member with a fixed
    // name, as long as the file, and the only entry points to it.
    EXPECT_EQ(opened.members[0].path, Path{"standalone.vuve"});
    EXPECT_EQ(opened.members[0].length, bytes.size());
    EXPECT_EQ(opened.members[0].kind, BxpkMemberKind::Zres);
    ASSERT_EQ(opened.entries.size(), 1u);
    EXPECT_EQ(opened.entries[0].title, "Standalone model");
    ASSERT_TRUE(opened.entries[0].content.model());
    EXPECT_EQ(opened.entries[0].content.model()->legacy, MemberLookup::one(0));
    EXPECT_EQ(opened.catalog_document.form, CatalogDocument::Form::LegacyZres);
}

// The same beginning as in the test before, but without the ZRES ending. The message is the one
// storage::open gives, which shows that the container reader was reached.
TEST(OpenSource, BxcnContainersTakeTheContainerReader) {
    Bytes bytes = ascii("BXCN");
    bytes.push_back(1);
    bytes.resize(512, 0);
    auto opened = open(bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(opened.error().message, "unsupported BXCN page size or file alignment");
}

// Only members at the root whose name is a GUID with an extension are indexed. Members 0 and 2
// differ just in the case of the extension and share a key; the others drop out for a name that is
// no GUID, for lying in a package, and for having no extension.
TEST(MemberIndex, GuidStemsAndLowerCaseExtensions) {
    std::vector<BxpkMember> members(5);
    members[0].path = {guid_text(1) + ".XML"};
    members[1].path = {"notaguid.xml"};
    members[2].path = {guid_text(1) + ".xml"};
    members[3].path = {"pkg.bxp", guid_text(2) + ".xml"};
    members[4].path = {guid_text(3)};
    const auto index = catalog::index_members(members);
    ASSERT_EQ(index.size(), 1u);
    const auto guid = Guid::parse(guid_text(1)).value();
    EXPECT_EQ(index.at({guid, "xml"}), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(catalog::lookup_member(index, guid, "xml").kind, MemberLookup::Kind::Many);
    // An entry whose id could not be read has no GUID; looking it up finds nothing and is no
    // error.
    EXPECT_TRUE(catalog::lookup_member(index, std::nullopt, "xml").is_missing());
}

TEST(ModelGeometry, ChoiceOfMember) {
    // The list has indexes 0 to 6, so the lookup of member 7 below is one past its end and must be
    // refused, not followed.
    std::vector<BxpkMember> members(7);
    members[3].kind = BxpkMemberKind::Opaque;
    members[3].path = {"m.vuve"};
    CatalogContent::Model model;
    model.model_kind = ModelKind::Sda;
    model.sda = MemberLookup::one(7);
    auto out_of_range = catalog::model_geometry_member(model, members);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().message, "invalid model catalog member");
    EXPECT_TRUE(out_of_range.error().path.empty());

    model.sda = MemberLookup::many({1, 2});
    EXPECT_EQ(catalog::model_geometry_member(model, members).error().message, "ambiguous model SDA; no candidate selected");
    // The kind decides which lookup is used: the SDA lookup is still ambiguous here but no longer
    // matters, and the legacy one has not been filled in yet.
    model.model_kind = ModelKind::Legacy;
    EXPECT_EQ(catalog::model_geometry_member(model, members).error().message, "missing legacy model .vuve");
    model.legacy = MemberLookup::one(3);
    auto legacy = catalog::model_geometry_member(model, members);
    ASSERT_TRUE(legacy);
    // The first part of the result is true for a legacy choice. The general function accepts the
    // member although its kind is Opaque, while the function for SDA alone refuses the same model
    // and names the member's path.
    EXPECT_TRUE(legacy->first);
    auto sda_only = catalog::sda_geometry_member(model, members);
    ASSERT_FALSE(sda_only);
    EXPECT_EQ(sda_only.error().message,
              "Unrecognized legacy model .vuve signature; expected ZRES/QLZ; payload not decoded");
    EXPECT_EQ(sda_only.error().path, Path{"m.vuve"});
}

}  // namespace
}  // namespace catalog_test
