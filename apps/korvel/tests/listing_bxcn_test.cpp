// The listing mode on BXCN containers: `tavlix --list FILE` run as a process on generated
// containers, printing their catalogue the way it prints a BXPK package's.
#include <gtest/gtest.h>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace listing_bxcn_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::run_process;
using korvel_testkit::TempDir;
namespace writer = korvel_testkit::bxcn;

korvel_testkit::ProcessResult tavlix(const std::vector<std::string>& args) {
    return run_process(korvel_testkit::built_program("apps/korvel/tavlix"), args);
}

// An item member holding only a title; the listing joins number and name with a space, and an
// empty number leaves just the name.
writer::MemberSpec titled(std::string_view number, std::string_view name) {
    writer::MtdBuilder mtd;
    mtd.title(number, name);
    return {.tag = "MTD", .bytes = mtd.build()};
}

// The same title plus a sheet record, for items that also carry `TL` members.
writer::MemberSpec sheet_metadata(std::string_view number, std::string_view name) {
    writer::MtdBuilder mtd;
    mtd.title(number, name);
    mtd.sheet(8.5, 11, {100, 300});
    return {.tag = "MTD", .bytes = mtd.build()};
}

// Filler bytes under a chosen tag. The listing succeeds on them, so these tests turn on which tags
// an item has and not on what the members contain.
writer::MemberSpec stream(std::string tag, std::size_t size = 40) {
    return {.tag = std::move(tag), .bytes = Bytes(size, 0x5A)};
}

// The four items give one row for each outcome. `3DM` makes a model of format `sda` and `TL0` a
// sheet. An item with only a title is unsupported but keeps that title, while the one with the
// member `tl!` loses it and is listed under its identity.
TEST(ListingBxcn, SheetModelAndItemsItCannotShow) {
    const auto sheet = writer::guid("5b1e0c2a-0000-4000-8000-000000000001");
    const auto model = writer::guid("5b1e0c2a-0000-4000-8000-000000000002");
    const auto other = writer::guid("5b1e0c2a-0000-4000-8000-000000000003");
    const auto broken = writer::guid("5b1e0c2a-0000-4000-8000-000000000004");
    writer::BxcnBuilder b(4096);
    b.add_item({.id = model, .members = {titled("", "Building \"B\""), stream("3DM"), stream("PRV")}});
    b.add_item({.id = sheet, .members = {sheet_metadata("A-101", "Ground floor"), stream("PRV"), stream("TL0"), stream("TL1")}});
    b.add_item({.id = other, .members = {titled("N-1", "Notes")}});
    b.add_item({.id = broken, .members = {titled("X", "Lost"), stream("tl!")}});
    TempDir dir;
    // The positions swap the first two items: the model is added first but is listed at index 1,
    // after the sheet.
    korvel_testkit::write_file(dir / "project.vuve", b.finish({.positions = std::vector<std::uint32_t>{1, 0, 2, 3}}));

    // Raw strings keep the JSON escapes as printed, so `\"B\"` here is a backslash and a quote in
    // the output.
    const std::string expected =
        R"({"entries":[)"
        R"({"format":null,"index":0,"kind":"sheet","parent":null,"title":"A-101 Ground floor"},)"
        R"({"format":"sda","index":1,"kind":"model","parent":null,"title":"Building \"B\""},)"
        R"({"format":null,"index":2,"kind":"unsupported","parent":null,"title":"N-1 Notes"},)"
        R"({"format":null,"index":3,"kind":"unsupported","parent":null,"title":")" + writer::guid_text(broken) +
        R"("}],"event":"catalog"})"
        "\n";
    // On success `--json-events` changes nothing: both runs must print the same single line and
    // leave the error stream empty.
    for (const auto& args : {std::vector<std::string>{"--list", (dir / "project.vuve").string()},
                             std::vector<std::string>{"--json-events", "--list", (dir / "project.vuve").string()}}) {
        auto r = tavlix(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

// A `TL0` member alone is enough for the kind `sheet`; with no title to show, the identity's text
// takes its place, so the title is not null.
TEST(ListingBxcn, ItemWithoutMetadataIsListedByItsIdentity) {
    const auto id = writer::guid("00000000-1111-2222-3333-444444444444");
    writer::BxcnBuilder b(512);
    b.add_item({.id = id, .members = {stream("TL0")}});
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", b.finish());
    auto r = tavlix({"--list", (dir / "p.vuve").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"entries":[{"format":null,"index":0,"kind":"sheet","parent":null,"title":")" +
                         writer::guid_text(id) + R"("}],"event":"catalog"})" "\n");
}

TEST(ListingBxcn, Refusals) {
    // Builds the same two-item container each time, so every case differs from a readable one only
    // in the option it sets.
    auto container = [](const writer::ContainerOptions& options) {
        writer::BxcnBuilder b(512);
        b.add_item({.id = writer::guid("00000000-0000-0000-0000-000000000001"), .members = {titled("A", "B")}});
        b.add_item({.id = writer::guid("00000000-0000-0000-0000-000000000002"), .members = {titled("C", "D")}});
        return b.finish(options);
    };
    TempDir dir;
    // `text` is the failure as both streams show it: a code, then the error's kind, then its
    // message. In the directory case both entries carry the first item's identity but point to
    // items 0 and 1.
    const struct {
        std::string_view name;
        Bytes file;
        std::string text;
    } cases[] = {
        {"version 2", ascii("BXCN\x02 and more"), "content.unsupported: Unsupported: unsupported BXCN version"},
        {"page size 1000", container({.page_size_field = 1000}),
         "content.unsupported: Unsupported: unsupported BXCN page size or file alignment"},
        {"identity twice in the directory",
         container({.directory = {{{writer::guid("00000000-0000-0000-0000-000000000001"), 0},
                                   {writer::guid("00000000-0000-0000-0000-000000000001"), 1}}}}),
         "content.damaged: Ambiguous: duplicate BXCN item identity"},
        {"publication index of 100 bytes", container({.publication_index = Bytes(100, 0)}),
         "limit.resource: ResourceLimit: BXCN publication index limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the runs differ only in its contents.
        korvel_testkit::write_file(dir / "bad.vuve", c.file);
        auto r = tavlix({"--list", (dir / "bad.vuve").string(), "--json-events"});
        EXPECT_EQ(r.exit_code, 1);
        // With `--json-events` the failure is also an event on standard output. The text is pasted
        // into the JSON as it stands, which works only while no case has a quote or backslash in
        // it.
        EXPECT_EQ(r.out, "{\"detail\":\"" + c.text + "\",\"event\":\"error\"}\n");
        EXPECT_EQ(r.err, "Tavlix: cannot list project: " + c.text + "\n");
    }
}

}  // namespace
}  // namespace listing_bxcn_test
