// BXCN containers read whole: the publication order, items with their member tables and
// metadata, degraded items that keep their place, the container's fatal faults, the budgets of one
// pass, and members located again when they are read.
#include <gtest/gtest.h>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace bxcn_container_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::bxcn::MtdBuilder;
using namespace korvel_vuve;
namespace writer = korvel_testkit::bxcn;
using Path = std::vector<std::string>;

// Spreads n over the last four bytes, highest first, so different numbers give different
// identities. The fixed first byte keeps id(0) from being all zeros.
writer::Guid id(std::uint32_t n) {
    writer::Guid g{};
    g[0] = 0xA0;
    g[12] = static_cast<std::uint8_t>(n >> 24);
    g[13] = static_cast<std::uint8_t>(n >> 16);
    g[14] = static_cast<std::uint8_t>(n >> 8);
    g[15] = static_cast<std::uint8_t>(n);
    return g;
}
std::string text(std::uint32_t n) { return writer::guid_text(id(n)); }

// The first argument comes first in the title that the reader builds: "A-101" and "Ground floor"
// are read as "A-101 Ground floor". An empty second argument adds no trailing space, as the titles
// from metadata() show.
Bytes mtd(std::string_view b, std::string_view a) {
    MtdBuilder m;
    m.title(b, a);
    return m.build();
}

writer::MemberSpec member(std::string tag, Bytes bytes = ascii("payload")) {
    return {.tag = std::move(tag), .bytes = std::move(bytes)};
}
writer::MemberSpec metadata(std::string_view title = "Item") { return member("MTD", mtd(title, "")); }

// The source ends with this call, so tests that read member bytes afterwards build and keep a
// source of their own.
VuveResult<OpenedSource> open(const Bytes& file) {
    MemorySource source(file);
    return bxcn::open_source(source);
}

OpenedSource open_ok(const Bytes& file) {
    auto opened = open(file);
    // The error is evaluated only when the check fails, since gtest skips the streamed message
    // otherwise. ASSERT macros cannot be used in a function that returns a value, so a failure
    // yields an empty result and callers assert the entry count before they index entries.
    EXPECT_TRUE(opened) << opened.error().diagnostic_text();
    return opened ? std::move(*opened) : OpenedSource{};
}

// Builds a complete expected error, so tests compare kind, message, path and role at once and not
// just the message.
VuveError failure(VuveErrorKind kind, std::string message, Path path, VuveErrorRole role = VuveErrorRole::None) {
    VuveError e = vuve_error(kind, std::move(message));
    e.path = std::move(path);
    e.role = role;
    return e;
}

// Follows one complete item from the written bytes to the catalogue entry. It fixes the member
// order that other tests rely on: the item's member table first, then its streams in table order.
TEST(BxcnContainer, SheetItemWithPreviewAndTiles) {
    writer::BxcnBuilder b(512);
    const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a 0000000d");
    const auto item = b.add_item({.id = id(1),
                                  .members = {member("MTD", mtd("A-101", "Ground floor")), member("PRV", png),
                                              member("TL1", ascii("tiles"))}});
    const Bytes file = b.finish();
    MemorySource source(file);
    auto opened_or = bxcn::open_source(source);
    ASSERT_TRUE(opened_or) << opened_or.error().diagnostic_text();
    const OpenedSource& opened = *opened_or;

    EXPECT_EQ(opened.catalog_document, CatalogDocument::bxcn_container());
    EXPECT_TRUE(opened.publisher_items.empty());
    EXPECT_TRUE(opened.diagnostics.empty());
    ASSERT_EQ(opened.members.size(), 4u);
    const std::uint64_t table_start = b.offset_of(item.table.first_page);

    // The table itself is a member, under the item's identity without a tag. Its length is three
    // entries of 36 bytes, 108 in all.
    const BxpkMember& table = opened.members[0];
    EXPECT_EQ(table.path, Path{text(1)});
    EXPECT_TRUE(table.location.is_direct());
    EXPECT_EQ(table.offset, table_start);
    EXPECT_EQ(table.length, 3u * 36);
    EXPECT_EQ(table.kind, BxpkMemberKind::Opaque);

    const BxpkMember& meta = opened.members[1];
    EXPECT_EQ(meta.path, (Path{text(1), "MTD"}));
    // The metadata stream is read while the container is opened, so its place in the file is
    // already known and the member is a direct range.
    EXPECT_TRUE(meta.location.is_direct());
    EXPECT_EQ(meta.offset, b.offset_of(item.members[0].second.first_page));
    EXPECT_EQ(meta.length, item.members[0].second.length);
    EXPECT_EQ(meta.kind, BxpkMemberKind::Opaque);

    const BxpkMember& preview = opened.members[2];
    EXPECT_EQ(preview.path, (Path{text(1), "PRV"}));
    // The preview is not located yet. The member carries the raw descriptor and the page size,
    // from which a later read can find the stream.
    EXPECT_EQ(preview.location.tag, MemberLocation::Tag::BxcnStream);
    EXPECT_EQ(Bytes(preview.location.descriptor.begin(), preview.location.descriptor.end()),
              item.members[1].second.descriptor());
    EXPECT_EQ(preview.location.page_size, 512u);
    // For a stream member the offset lies inside the member table: past the first entry of 36
    // bytes and 4 bytes into the second. The length is still that of the stream, the 12 bytes of
    // png.
    EXPECT_EQ(preview.offset, table_start + 36 + 4);
    EXPECT_EQ(preview.length, 12u);
    EXPECT_EQ(preview.kind, BxpkMemberKind::Png);
    EXPECT_EQ(opened.members[3].path, (Path{text(1), "TL1"}));
    EXPECT_EQ(opened.members[3].kind, BxpkMemberKind::Opaque);
    for (const auto& m : opened.members) {
        EXPECT_TRUE(m.problems.empty());
        EXPECT_EQ(m.carried_u64, 0u);
        EXPECT_EQ(m.carried_block, (std::array<std::uint8_t, 40>{}));
    }

    ASSERT_EQ(opened.entries.size(), 1u);
    // The expected entry starts from defaults and is compared whole, so a field that is
    // unexpectedly set, such as a failure, also breaks the test.
    CatalogEntry expected;
    expected.id = text(1);
    expected.title = "A-101 Ground floor";
    expected.guid = Guid{id(1)};
    CatalogContent::Sheet sheet;
    // Lookups are indexes into opened.members. Index 0 is the member table, which stands for the
    // sheet's package, and index 2 is the preview.
    sheet.package = MemberLookup::one(0);
    sheet.preview = MemberLookup::one(2);
    sheet.page = 1;
    sheet.page_count = 1;
    sheet.page_count_confirmed = true;
    expected.content.value = sheet;
    EXPECT_EQ(opened.entries[0], expected);

    // Stream members are located again when read, through a pass of their own.
    EXPECT_EQ(source::read_member_bytes(source, preview, 1024).value(), png);
    EXPECT_EQ(source::read_member_bytes(source, opened.members[3], 1024).value(), ascii("tiles"));
    EXPECT_EQ(source::read_member_bytes(source, meta, 1024).value(), mtd("A-101", "Ground floor"));
}

// The set of tags decides the content: "3DM" gives a model even beside tiles and in either order,
// otherwise a tag beginning with "TL" gives a sheet, and anything else is unsupported. Case
// matters, so "tl0" is no tile tag.
TEST(BxcnContainer, ContentFollowsTheTags) {
    using Kind = std::string_view;
    const struct {
        std::string_view name;
        std::vector<std::string> tags;
        Kind kind;
        bool preview;
        std::size_t failures;
    } cases[] = {
        {"3DM and TL1", {"MTD", "3DM", "TL1"}, "model", false, 0},
        {"TL1 before 3DM", {"TL1", "MTD", "3DM", "PRV"}, "model", true, 0},
        {"only MTD", {"MTD"}, "unsupported", false, 0},
        {"tag beginning TL", {"MTD", "TLZ"}, "sheet", false, 0},
        {"tiles without metadata", {"TL0"}, "sheet", false, 1},
        {"other tags only", {"MTD", "XY1", "PRV"}, "unsupported", false, 0},
        {"lower-case tl", {"MTD", "tl0"}, "unsupported", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::BxcnBuilder b(512);
        writer::ItemSpec item{.id = id(7)};
        // Each tag gets a plain payload except "MTD", which needs readable metadata. An unreadable
        // one would add a failure and spoil the expected counts.
        for (const auto& tag : c.tags) item.members.push_back(tag == "MTD" ? metadata("Seven") : member(tag));
        b.add_item(item);
        const OpenedSource opened = open_ok(b.finish());
        ASSERT_EQ(opened.entries.size(), 1u);
        const CatalogEntry& entry = opened.entries[0];
        EXPECT_EQ(entry.failures.size(), c.failures);
        // Without metadata the title falls back to the text of the item's identity. The one case
        // that expects a failure is also the one without "MTD".
        EXPECT_EQ(entry.title, c.failures == 0 ? "Seven" : text(7));
        // Searches by the last path part, so the expected index follows the tag order of the case.
        // The member table cannot match, because its path ends in the identity.
        auto index_of = [&](std::string_view tag) {
            for (std::size_t i = 0; i < opened.members.size(); ++i)
                if (opened.members[i].path.back() == tag) return MemberLookup::one(i);
            return MemberLookup::missing();
        };
        if (c.kind == "model") {
            ASSERT_TRUE(entry.content.model());
            const auto& model = *entry.content.model();
            EXPECT_EQ(model.sda, index_of("3DM"));
            // The stored bytes are just "payload", so this kind comes from the tag and not from
            // looking at the content.
            EXPECT_EQ(opened.members[model.sda.indexes[0]].kind, BxpkMemberKind::Sda);
            EXPECT_TRUE(model.legacy.is_missing());
            EXPECT_TRUE(model.mdp.is_missing());
            EXPECT_EQ(model.preview, c.preview ? index_of("PRV") : MemberLookup::missing());
            EXPECT_EQ(model.model_kind, ModelKind::Sda);
        } else if (c.kind == "sheet") {
            ASSERT_TRUE(entry.content.sheet());
            EXPECT_EQ(entry.content.sheet()->package, MemberLookup::one(0));
            EXPECT_TRUE(entry.content.sheet()->layout.is_missing());
            EXPECT_FALSE(entry.content.sheet()->publisher_item);
        } else {
            EXPECT_TRUE(entry.content.is_unsupported());
        }
    }
}

TEST(BxcnContainer, EntriesFollowThePublicationOrder) {
    writer::BxcnBuilder b(4096);
    for (std::uint32_t n : {1u, 2u, 3u}) b.add_item({.id = id(n), .members = {metadata("Item " + std::to_string(n))}});
    // The numbers are given per item: item 1 goes to position 2, item 2 to position 0 and item 3
    // to position 1. The entries therefore come out as 2, 3, 1.
    const OpenedSource opened = open_ok(b.finish({.positions = std::vector<std::uint32_t>{2, 0, 1}}));
    ASSERT_EQ(opened.entries.size(), 3u);
    EXPECT_EQ(opened.entries[0].title, "Item 2");
    EXPECT_EQ(opened.entries[1].title, "Item 3");
    EXPECT_EQ(opened.entries[2].title, "Item 1");
    // Members are appended as the items are read, in publication order.
    EXPECT_EQ(opened.members[0].path, Path{text(2)});
    // Each item appends two members, its table and its metadata. The third item in publication
    // order therefore starts at index 4.
    EXPECT_EQ(opened.members[4].path, Path{text(1)});
}

// Separates two levels of damage. A fault in the member table degrades the whole item, while a
// fault in one stream is recorded and the rest of the item stays usable. In both cases the entry
// keeps its place and the next item is read normally.
TEST(BxcnContainer, ItemFailures) {
    MtdBuilder unreadable;
    unreadable.title("X", "Y");
    unreadable.compression_method = 2;
    // Exactly as many members as a table may hold. Both sides of the limit are tested: 256 entries
    // are read, and one more makes the item degrade.
    std::vector<writer::MemberSpec> many;
    for (int i = 0; i < 256; ++i) {
        // Makes distinct three-character tags: i = 7 gives "A07" and i = 255 gives "C55". Repeated
        // tags would end in the duplicate error before the limit is tested.
        const std::string tag = std::string(1, static_cast<char>('A' + i / 100)) + std::to_string(100 + i % 100).substr(1);
        many.push_back({.tag = tag, .descriptor = Bytes(12, 0)});
    }
    // Takes the vector by value, so the list of 256 stays as it is for the case that needs it.
    auto with_one_more = [](std::vector<writer::MemberSpec> members) {
        members.push_back({.tag = "ZZZ", .descriptor = Bytes(12, 0)});
        return members;
    };
    const std::string i = text(1);
    using K = VuveErrorKind;
    using R = VuveErrorRole;
    struct Case {
        std::string_view name;
        writer::ItemSpec item;
        // True when the fault lies in the table or its tags, so the entry has to be unsupported
        // and titled with its identity.
        bool degraded;
        // In the order in which they are recorded. Metadata that cannot be located gives two
        // failures, its own and then the missing metadata; metadata that is located but cannot be
        // decoded gives one.
        std::vector<VuveError> failures;
        // Counts the table too. A bad tag after the metadata leaves 2, the table and "MTD", and a
        // table whose own stream cannot be located leaves 0.
        std::size_t members;  // appended for the item
    };
    // A stream of an unsupported version is not appended, yet its tag still counts as seen. That
    // is why a "PRV" of version 2 followed by a normal "PRV" is a duplicate and leaves just the
    // table and "MTD".
    const Case cases[] = {
        {"tag with a symbol", {.members = {metadata(), member("mt!")}}, true,
         {failure(K::Unsupported, "unsupported BXCN stream tag", {i})}, 2},
        {"tag with a NUL", {.members = {metadata(), member("TL")}}, true,
         {failure(K::Unsupported, "unsupported BXCN stream tag", {i})}, 2},
        {"tag twice", {.members = {metadata(), member("TL1"), member("TL1")}}, true,
         {failure(K::Ambiguous, "duplicate BXCN stream tag", {i})}, 3},
        {"tag twice, the first of another version",
         {.members = {metadata(), {.tag = "PRV", .version = 2}, member("PRV")}}, true,
         {failure(K::Ambiguous, "duplicate BXCN stream tag", {i})}, 2},
        {"table not whole entries", {.table = Bytes(35, 'A')}, true,
         {failure(K::Unsupported, "unsupported BXCN stream directory", {i})}, 1},
        {"table of 257 entries", {.members = with_one_more(many)}, true,
         {failure(K::Unsupported, "unsupported BXCN stream directory", {i})}, 1},
        {"table stream fragmented",
         {.members = {metadata()}, .table_stream = {.entries = std::vector<std::uint32_t>{1, 3}, .declared_length = 600}},
         true, {failure(K::Unsupported, "fragmented BXCN streams are unsupported", {i})}, 0},
        {"table of 256 entries", {.members = many}, false,
         {failure(K::Missing, "missing BXCN item metadata", {i, "MTD"}, R::Metadata)}, 257},
        {"preview of version 2", {.members = {metadata(), {.tag = "PRV", .version = 2}, member("TL1")}}, false,
         {failure(K::Unsupported, "unsupported BXCN stream version", {i, "PRV"}, R::Preview)}, 3},
        {"tiles of version 0", {.members = {metadata(), {.tag = "TL1", .version = 0}}}, false,
         {failure(K::Unsupported, "unsupported BXCN stream version", {i, "TL1"}, R::None)}, 2},
        {"no metadata", {.members = {member("3DM")}}, false,
         {failure(K::Missing, "missing BXCN item metadata", {i, "MTD"}, R::Metadata)}, 2},
        {"metadata of version 2", {.members = {{.tag = "MTD", .bytes = mtd("A", "B"), .version = 2}}}, false,
         {failure(K::Unsupported, "unsupported BXCN stream version", {i, "MTD"}, R::Metadata),
          failure(K::Missing, "missing BXCN item metadata", {i, "MTD"}, R::Metadata)},
         1},
        {"metadata stream fragmented",
         {.members = {{.tag = "MTD",
                       .bytes = mtd("A", "B"),
                       .stream = {.entries = std::vector<std::uint32_t>{1, 4}, .declared_length = 600}}}},
         false,
         {failure(K::Unsupported, "fragmented BXCN streams are unsupported", {i, "MTD"}, R::Metadata),
          failure(K::Missing, "missing BXCN item metadata", {i, "MTD"}, R::Metadata)},
         1},
        {"metadata unreadable", {.members = {{.tag = "MTD", .bytes = unreadable.build()}}}, false,
         {failure(K::Unsupported, "unsupported BXCN metadata compression", {i, "MTD"}, R::Metadata)}, 2},
        // Other streams are located only when read, so a broken one costs nothing here.
        {"model descriptor pointing nowhere", {.members = {metadata(), {.tag = "3DM", .descriptor = Bytes(12, 0)}}},
         false, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::BxcnBuilder b(512);
        writer::ItemSpec item = c.item;
        // The cases leave the identity out, and it is set here because the expected paths are
        // built from id(1).
        item.id = id(1);
        b.add_item(item);
        // An intact item follows the damaged one, to show that reading goes on after the failure.
        b.add_item({.id = id(2), .members = {metadata("After"), member("TL0")}});
        auto opened = open(b.finish());
        ASSERT_TRUE(opened) << opened.error().diagnostic_text();
        ASSERT_EQ(opened->entries.size(), 2u);
        const CatalogEntry& entry = opened->entries[0];
        EXPECT_EQ(entry.failures, c.failures);
        EXPECT_EQ(entry.id, i);
        EXPECT_EQ(entry.guid, Guid{id(1)});
        if (c.degraded) {
            EXPECT_TRUE(entry.content.is_unsupported());
            EXPECT_EQ(entry.title, i);
        }
        // What was appended for the failed item stays; the next item is read after it.
        ASSERT_EQ(opened->members.size(), c.members + 3);
        for (std::size_t k = 0; k < c.members; ++k) EXPECT_EQ(opened->members[k].path.front(), i);
        EXPECT_EQ(opened->members[c.members].path, Path{text(2)});
        EXPECT_EQ(opened->entries[1].title, "After");
        EXPECT_TRUE(opened->entries[1].failures.empty());
    }
}

// Builds publication records by hand, so large indexes need no real items. A record has 68 bytes:
// 16 of identity, 4 and 8 for the two numbers, and 40 zeros.
Bytes raw_records(std::uint32_t count) {
    Bytes index;
    for (std::uint32_t n = 0; n < count; ++n) {
        const auto g = id(n);
        index.insert(index.end(), g.begin(), g.end());
        // The member table's page map is on page 0, so every item degrades.
        writer::put_u32(index, 0);
        writer::put_u64(index, 1);
        index.resize(index.size() + 40, 0);
    }
    return index;
}

// Gives item n position n, so the publication order equals the record order. Identities match
// those of raw_records() for the same count.
std::vector<writer::DirectoryEntry> directory_of(std::uint32_t count) {
    std::vector<writer::DirectoryEntry> out;
    for (std::uint32_t n = 0; n < count; ++n) out.push_back({id(n), n});
    return out;
}

// The largest index that is accepted; the case with 4,097 records in ContainerFailures is the
// other side of the limit.
TEST(BxcnContainer, PublicationIndexOf4096Items) {
    writer::BxcnBuilder b(4096);
    const OpenedSource opened =
        open_ok(b.finish({.publication_index = raw_records(4096), .directory = directory_of(4096)}));
    ASSERT_EQ(opened.entries.size(), 4096u);
    // No member table could be located, so nothing was appended, yet all 4096 entries exist, each
    // with its failure.
    EXPECT_TRUE(opened.members.empty());
    EXPECT_EQ(opened.entries[4095].title, text(4095));
    ASSERT_EQ(opened.entries[4095].failures.size(), 1u);
    EXPECT_EQ(opened.entries[4095].failures[0],
              failure(VuveErrorKind::Malformed, "BXCN page outside source", {text(4095)}));
}

// Faults in the page size, the publication index or the directory end the whole reading, unlike
// faults inside an item, because without these parts there is no reliable list of items.
TEST(BxcnContainer, ContainerFailures) {
    // Starts from a sound container with two items and changes just what the options name, so the
    // expected error can be traced to that one change.
    auto two_items = [](const writer::ContainerOptions& options, std::uint32_t page_size = 512) {
        writer::BxcnBuilder b(page_size);
        b.add_item({.id = id(1), .members = {metadata()}});
        b.add_item({.id = id(2), .members = {metadata()}});
        return b.finish(options);
    };
    auto cyclic_directory = [] {
        writer::BxcnBuilder b(512);
        // The pages are reserved first because the chain needs to know their numbers: the first
        // page has to name itself.
        const std::uint32_t first = b.allocate(2);
        // 30 entries take two chain pages; the first names itself as the next.
        return b.finish({.publication_index = raw_records(30),
                         .directory = directory_of(30),
                         .directory_chain = {.pages = std::vector<std::uint32_t>{first, first + 1},
                                             .next_of = {{0, first}}}});
    };
    using K = VuveErrorKind;
    // Valid positions for two items are 0 and 1, so both the repeated 0 and the 2 are refused. The
    // record for item 2 counts as absent when the directory names item 3 instead.
    const struct {
        std::string_view name;
        Bytes file;
        K kind;
        std::string_view error;
    } cases[] = {
        {"page size field 1000", two_items({.page_size_field = 1000}), K::Unsupported,
         "unsupported BXCN page size or file alignment"},
        {"page size field 256", two_items({.page_size_field = 256}), K::Unsupported,
         "unsupported BXCN page size or file alignment"},
        {"one byte after the last page", two_items({.trailing_bytes = 1}), K::Unsupported,
         "unsupported BXCN page size or file alignment"},
        {"publication index of 100 bytes", two_items({.publication_index = Bytes(100, 1)}), K::ResourceLimit,
         "BXCN publication index limit exceeded"},
        {"publication index of 4,097 records", two_items({.publication_index = raw_records(4097)}, 4096),
         K::ResourceLimit, "BXCN publication index limit exceeded"},
        {"publication index fragmented",
         two_items({.publication_stream = {.entries = std::vector<std::uint32_t>{9, 12}, .declared_length = 600}}),
         K::Unsupported, "fragmented BXCN streams are unsupported"},
        {"publication descriptor cut", two_items({.publication_descriptor = Bytes(12, 0)}), K::ResourceLimit,
         "BXCN stream page-map limit exceeded"},
        {"identity twice in the directory", two_items({.directory = {{{id(1), 0}, {id(1), 1}}}}), K::Ambiguous,
         "duplicate BXCN item identity"},
        {"positions 0 and 0", two_items({.positions = std::vector<std::uint32_t>{0, 0}}), K::Ambiguous,
         "duplicate or invalid BXCN publication order"},
        {"position 2 of 2", two_items({.positions = std::vector<std::uint32_t>{0, 2}}), K::Ambiguous,
         "duplicate or invalid BXCN publication order"},
        {"record absent from the directory", two_items({.directory = {{{id(1), 0}, {id(3), 1}}}}), K::Missing,
         "BXCN item absent from publication order"},
        {"directory of the wrong length", two_items({.directory = {{{id(1), 0}}}}), K::Malformed,
         "BXCN page-map length mismatch"},
        {"directory chain back to itself", cyclic_directory(), K::Malformed, "cyclic BXCN page map"},
        {"directory on page 0", two_items({.directory_page = 0}), K::Malformed, "BXCN page outside source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(opened.error().message, c.error);
        // The fault belongs to no item, so there is no identity to put in the path.
        EXPECT_TRUE(opened.error().path.empty());
    }
}

// Calls read_container directly, so the messages are those of the container reader. Input that is
// too short fails as a source range error, before its version can be judged.
TEST(BxcnContainer, HeaderRefusals) {
    const struct {
        std::string_view name;
        Bytes file;
        std::string_view error;
    } cases[] = {
        {"magic", writer::BxcnBuilder(512).finish({.magic = ascii("BXCX")}), "unsupported BXCN version"},
        {"version 2", writer::BxcnBuilder(512).finish({.version = 2}), "unsupported BXCN version"},
        {"shorter than the header", ascii("BXCN\x01"), "source range outside input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.file);
        auto read = bxcn::read_container(source);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.error);
    }
}

// A source whose k-th check reports a change, or whose k-th read fails, once.
class OnceFailingSource final : public source::ByteSource {
public:
    // Both numbers count from zero. UINT64_MAX is used for "does not fail", since no test makes
    // that many calls.
    OnceFailingSource(Bytes bytes, std::uint64_t failing_check, std::uint64_t failing_read)
        : bytes_(std::move(bytes)), failing_check_(failing_check), failing_read_(failing_read) {}
    std::uint64_t len() const override { return bytes_.size(); }
    VuveResult<void> ensure_unchanged() const override {
        // The counter moves on even when the check fails, so just one call is hit and later ones
        // succeed. A reader that ignored the error would then finish normally, and the test would
        // notice.
        if (checks++ == failing_check_) return std::unexpected(vuve_error(VuveErrorKind::SourceChanged, "changed"));
        return {};
    }
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        if (reads++ == failing_read_) return std::unexpected(vuve_error(VuveErrorKind::Io, "read failed (os error 5)"));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }
    // Counted in const methods, hence mutable, and public because the test reads the totals of an
    // undisturbed run.
    mutable std::uint64_t checks = 0;
    mutable std::uint64_t reads = 0;

private:
    Bytes bytes_;
    std::uint64_t failing_check_;
    std::uint64_t failing_read_;
};

// The first run, without failures, counts the checks and reads. The loops then repeat the same
// reading once per count, with a different call failing each time. This works because the same
// file leads to the same sequence of calls.
TEST(BxcnContainer, SourceFailuresEndTheReadingWhereverTheyArise) {
    // Any check or read may be the one that fails, inside an item's member table or metadata too;
    // none of them may leave a degraded item behind.
    writer::BxcnBuilder b(512);
    b.add_item({.id = id(1), .members = {metadata(), member("PRV"), member("TL0")}});
    b.add_item({.id = id(2), .members = {metadata(), member("3DM")}});
    const Bytes file = b.finish();
    OnceFailingSource counting(file, UINT64_MAX, UINT64_MAX);
    ASSERT_TRUE(bxcn::read_container(counting));
    // Guards against a loop over few or no reads, which would pass without testing much.
    ASSERT_GT(counting.reads, 10u);
    for (std::uint64_t k = 0; k < counting.checks; ++k) {
        SCOPED_TRACE(::testing::Message() << "check " << k);
        OnceFailingSource source(file, k, UINT64_MAX);
        auto read = bxcn::read_container(source);
        ASSERT_FALSE(read);
        // The expected error has no path and no role: a source failure is passed on as it is and
        // not attributed to the item being read.
        EXPECT_EQ(read.error(), vuve_error(VuveErrorKind::SourceChanged, "changed"));
    }
    for (std::uint64_t k = 0; k < counting.reads; ++k) {
        SCOPED_TRACE(::testing::Message() << "read " << k);
        OnceFailingSource source(file, UINT64_MAX, k);
        auto read = bxcn::read_container(source);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), vuve_error(VuveErrorKind::Io, "read failed (os error 5)"));
    }
}

// The limit is shared by the items of one pass, so whether a stream fits depends on what was read
// before it. The item that goes over is still listed, and later items are still tried.
TEST(BxcnContainer, IndexBytesOfOnePassAreBounded) {
    // Two metadata streams of about 4.5 MiB each: the first is read, the second no longer fits in
    // the 8 MiB of structure bytes that one pass may read.
    MtdBuilder big;
    big.title("Big", "");
    // 72 records of 65,535 bytes are 4,718,520 bytes. Two such streams need 9,437,040, more than
    // the 8,388,608 allowed, while one fits.
    big.middle_records.assign(72, Bytes(65'535, 0x5A));
    const Bytes big_mtd = big.build();
    ASSERT_GT(big_mtd.size(), 4'700'000u);
    writer::BxcnBuilder b(4096);
    b.add_item({.id = id(1), .members = {member("MTD", big_mtd)}});
    b.add_item({.id = id(2), .members = {member("MTD", big_mtd), member("TL0")}});
    b.add_item({.id = id(3), .members = {metadata("Small")}});
    const OpenedSource opened = open_ok(b.finish());
    ASSERT_EQ(opened.entries.size(), 3u);
    EXPECT_EQ(opened.entries[0].title, "Big");
    EXPECT_TRUE(opened.entries[0].failures.empty());
    EXPECT_EQ(opened.entries[1].title, text(2));
    EXPECT_EQ(opened.entries[1].failures,
              (std::vector{failure(VuveErrorKind::ResourceLimit, "aggregate BXCN index byte limit exceeded",
                                   {text(2), "MTD"}, VuveErrorRole::Metadata)}));
    // The content comes from the tags in the member table, so the item is still a sheet although
    // its metadata was not read.
    EXPECT_TRUE(opened.entries[1].content.sheet());
    // About 3.6 MiB are still free after the first stream. The refused stream does not use them
    // up, so this small one is read.
    EXPECT_EQ(opened.entries[2].title, "Small");
}

// Works only while the stored streams together stay below the 8 MiB limit on structure bytes;
// otherwise that limit would be reported first.
TEST(BxcnContainer, DecodedMetadataOfOnePassIsBounded) {
    // Sixteen pools of exactly 1 MiB fill the 16 MiB that one pass may decode; the seventeenth
    // item keeps its place without a title.
    MtdBuilder full;
    full.pool = Bytes{0};
    // The byte before and these four make 5 bytes, and the number written is what remains of the
    // pool: 1,048,571 bytes. A pool one byte larger would move the point at which the limit is
    // reached.
    writer::put_u32(*full.pool, 1'048'576 - 5);
    full.pool->resize(1'048'576, 'p');
    const Bytes full_mtd = full.build();
    writer::BxcnBuilder b(4096);
    for (std::uint32_t n = 0; n < 17; ++n) b.add_item({.id = id(n), .members = {member("MTD", full_mtd)}});
    const OpenedSource opened = open_ok(b.finish());
    ASSERT_EQ(opened.entries.size(), 17u);
    for (std::uint32_t n = 0; n < 16; ++n) {
        // An empty title here means that the metadata was read and holds none. Metadata that was
        // not read would show the identity as title, as the last item does.
        EXPECT_EQ(opened.entries[n].title, "") << n;
        EXPECT_TRUE(opened.entries[n].failures.empty()) << n;
    }
    EXPECT_EQ(opened.entries[16].title, text(16));
    EXPECT_EQ(opened.entries[16].failures,
              (std::vector{failure(VuveErrorKind::ResourceLimit, "aggregate BXCN decoded metadata limit exceeded",
                                   {text(16), "MTD"}, VuveErrorRole::Metadata)}));
}

// Uses member_range directly: it finds a stream from what the member carries and checks the
// container's page size and alignment again, since the member or the source may differ from what
// was first read.
TEST(BxcnContainer, MemberRangeLocatesStreamsAgain) {
    writer::BxcnBuilder b(512);
    const Bytes model = ascii("ADS. model bytes");
    const auto item = b.add_item({.id = id(1), .members = {metadata(), member("3DM", model)}});
    const Bytes file = b.finish();
    MemorySource source(file);
    const OpenedSource opened = bxcn::read_container(source).value();
    // Index 2 follows the table and the metadata. at() throws if the member is missing, so the
    // test fails cleanly.
    const BxpkMember& sda = opened.members.at(2);
    ASSERT_EQ(sda.path.back(), "3DM");
    const std::uint64_t start = b.offset_of(item.members[1].second.first_page);
    EXPECT_EQ(bxcn::member_range(source, sda).value(), (SourceRange{start, start + model.size()}));
    // Each call is a pass of its own, so locating twice claims nothing twice.
    EXPECT_EQ(bxcn::member_range(source, sda).value(), (SourceRange{start, start + model.size()}));

    // A copy with one field changed: the page size carried by the member is checked, and 1000 is
    // refused as it is in a container header.
    BxpkMember altered = sda;
    altered.location.page_size = 1000;
    auto refused = bxcn::member_range(source, altered);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unsupported BXCN page size or file alignment");

    Bytes longer = file;
    // One extra byte makes the file length no longer a multiple of the page size, so even an
    // unchanged member is refused.
    longer.push_back(0);
    MemorySource misaligned(longer);
    EXPECT_EQ(bxcn::member_range(misaligned, sda).error().message, "unsupported BXCN page size or file alignment");

    BxpkMember nowhere = sda;
    nowhere.location.descriptor = {};
    auto read = source::read_member_bytes(source, nowhere, 1024);
    ASSERT_FALSE(read);
    // The error from locating the stream comes back with the member's path added, so the caller
    // can tell which member failed.
    EXPECT_EQ(read.error(), failure(VuveErrorKind::ResourceLimit, "BXCN stream page-map limit exceeded", sda.path));

    BxpkMember direct;
    // UINT64_MAX - 1 plus 2 wraps to 0. The end of a direct range is checked for this, so the sum
    // cannot pass as a small valid offset.
    direct.offset = UINT64_MAX - 1;
    direct.length = 2;
    EXPECT_EQ(bxcn::member_range(source, direct).error().message, "member range overflow");
}

// Covers the helpers behind the item failures, without a container around them.
TEST(BxcnContainer, RecordedFailuresNameTheirStream) {
    std::vector<VuveError> failures;
    bxcn::record_item_failure(failures, "id", "MTD", vuve_error(VuveErrorKind::Malformed, "m"));
    bxcn::record_item_failure(failures, "id", "PRV", vuve_error(VuveErrorKind::Malformed, "p"));
    VuveError named = vuve_error(VuveErrorKind::Io, "x");
    // The path and role set here must be replaced: the recorded error gets the item and tag it is
    // recorded for. The role follows the tag, so "3DM" gives None even though Preview was set.
    named.path = {"elsewhere"};
    named.role = VuveErrorRole::Preview;
    bxcn::record_item_failure(failures, "id", "3DM", named);
    EXPECT_EQ(failures, (std::vector{failure(VuveErrorKind::Malformed, "m", {"id", "MTD"}, VuveErrorRole::Metadata),
                                     failure(VuveErrorKind::Malformed, "p", {"id", "PRV"}, VuveErrorRole::Preview),
                                     failure(VuveErrorKind::Io, "x", {"id", "3DM"}, VuveErrorRole::None)}));

    // The path is replaced by the identity alone, because the whole item is degraded, while the
    // role of the error is kept.
    VuveError degraded_from = failure(VuveErrorKind::Malformed, "bad", {"a", "b"}, VuveErrorRole::Metadata);
    // 68 bytes is the size of one publication record. The identity is read from its first 16 bytes
    // and also becomes the title.
    Bytes record(68, 0);
    const auto g = id(9);
    std::copy(g.begin(), g.end(), record.begin());
    const CatalogEntry entry = bxcn::degraded_entry(record, degraded_from);
    EXPECT_EQ(entry.failures, (std::vector{failure(VuveErrorKind::Malformed, "bad", {text(9)}, VuveErrorRole::Metadata)}));
    EXPECT_EQ(entry.title, text(9));
    EXPECT_FALSE(entry.parent);
    EXPECT_FALSE(entry.span);

    EXPECT_TRUE(bxcn::has_tile_streams({{"TL0", 1}}));
    // "TL" must be at the start of the tag: "XTL" has it later, and "T0L" has the letters apart.
    EXPECT_FALSE(bxcn::has_tile_streams({{"MTD", 1}, {"XTL", 2}, {"T0L", 3}}));
}

// The path is filled in only where there is none, so an error that already names its place keeps
// it. record_item_failure, in contrast, replaces it.
TEST(BxcnContainer, WithMemberPath) {
    const VuveError bare = vuve_error(VuveErrorKind::Malformed, "m");
    EXPECT_EQ(bare.with_member_path({"a", "b"}).path, (Path{"a", "b"}));
    VuveError named = bare;
    named.path = {"kept"};
    EXPECT_EQ(named.with_member_path({"a", "b"}), named);
    // The same call on a temporary, which must give the same result as on a named error.
    EXPECT_EQ(VuveError(bare).with_member_path({"c"}).path, Path{"c"});
}

}  // namespace
}  // namespace bxcn_container_test
