/*
 * Checks how a ZRES directory is read and which stores are refused, working on bytes held in
 * memory. Larger stores are written with kit::StoreBuilder and the smallest by hand; either way
 * the bytes go into a kit::MemorySource, and read_directory or open_store gets that source with a
 * start and an end. The source counts its reads and one test passes a counting cancel callback, so
 * the order of the reader's checks is tested along with its results.
 */
#include "korvel_zres/lib.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "zres_fixture.hpp"

namespace korvel_zres {
namespace store_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using testing::never;
namespace kit = korvel_testkit::zres;

Result<std::vector<Entry>> open_bytes(const Bytes& bytes) {
    kit::MemorySource source(bytes);
    return read_directory(source, 0, source.len(), never);
}

// Success comes out as an empty string, so a table row whose error is "" demands that the
// directory opens.
std::string open_failure(const Bytes& bytes) {
    const auto r = open_bytes(bytes);
    return r ? "" : r.error().message;
}

TEST(ZresStore, EmptyStoreIsItsTrailer) {
    // These eight bytes are a whole store: a four-byte slot count of 0, then the ASCII letters
    // ZRES.
    kit::MemorySource source(korvel_testkit::from_hex("00000000 5a524553"));
    const auto store = open_store(source, 0, 8, never);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_TRUE(store->inventory.empty());
    // The store refers to the source by address, so the source has to outlive it.
    EXPECT_EQ(store->source, &source);
}

TEST(ZresStore, DirectoryFailures) {
    struct Case {
        std::string_view name;
        // Runs on a builder that already holds two resources, so resource(1) is Offsets.bin.
        std::function<void(kit::StoreBuilder&)> edit;
        std::string_view error;
    };
    // The base payload is ab at 0 to 2 and cdef at 2 to 6. Five tail bytes move the directory to
    // 11: a length of 4 + 5 from offset 2 ends exactly there and opens, while 4 + 6 ends at 12 and
    // is refused. Offset 1 makes the second range 1 to 5, which cuts into the first. Names that
    // differ just in case count as duplicates.
    const Case cases[] = {
        {"two resources", [](auto&) {}, ""},
        {"an empty slot among them", [](auto& b) { b.empty_slot(); }, ""},
        {"Export.bin beside EXPORT.BIN", [](auto& b) { b.add("EXPORT.BIN", ascii("x")); }, "duplicate ZRES resource name"},
        {"the same name twice", [](auto& b) { b.add("Export.bin", ascii("x")); }, "duplicate ZRES resource name"},
        {"a zero-length resource inside another",
         [](auto& b) { b.add({.name = ascii("z"), .write_bytes = false, .offset = 2, .length = 0}); }, ""},
        {"a resource ending where the directory begins",
         [](auto& b) { b.payload_tail = Bytes(5, 0); b.resource(1).length = 4 + 5; }, ""},
        {"one byte longer", [](auto& b) { b.payload_tail = Bytes(5, 0); b.resource(1).length = 4 + 6; },
         "ZRES resource extends outside payload"},
        {"overlapping resources", [](auto& b) { b.resource(1).offset = 1; }, "overlapping ZRES resources"},
        {"a name of 511 bytes", [](auto& b) { b.add(std::string(511, 'n'), ascii("x")); }, ""},
        {"a name of 512 bytes", [](auto& b) { b.add({.name = Bytes(512, 'n'), .bytes = ascii("x")}); },
         "unterminated ZRES resource name"},
        {"an empty name", [](auto& b) { b.add({.name = Bytes{0, 'x'}, .bytes = ascii("x")}); },
         "empty or invalid zero-padded ZRES name"},
        {"bytes after the NUL", [](auto& b) { b.add({.name = Bytes{'a', 0, 'x'}, .bytes = ascii("x")}); },
         "empty or invalid zero-padded ZRES name"},
        {"a name that is not UTF-8", [](auto& b) { b.add({.name = Bytes{'a', 0xFF}, .bytes = ascii("x")}); },
         "ZRES resource name is not UTF-8"},
        {"a trailer without ZRES", [](auto& b) { b.tag = ascii("ZRE!"); }, "need ZRES trailer"},
        {"a slot count beyond the member", [](auto& b) { b.count = 4; }, "ZRES directory outside member"},
    };
    for (const auto& c : cases) {
        kit::StoreBuilder b;
        b.add("Export.bin", ascii("ab"));
        b.add("Offsets.bin", ascii("cdef"));
        c.edit(b);
        EXPECT_EQ(open_failure(b.build()), c.error) << c.name;
    }
}

// The trailer claims 16,001 slots with no directory in front of it. Getting the budget error, not
// the one for a directory outside the member, shows that the count is judged first; the single
// read fetched the trailer.
TEST(ZresStore, SlotBudgetBeforeTheDirectoryIsRead) {
    Bytes trailer;
    korvel_testkit::put_u32(trailer, 16'001);
    const Bytes tag = ascii("ZRES");
    trailer.insert(trailer.end(), tag.begin(), tag.end());
    kit::MemorySource source(trailer);
    const auto r = read_directory(source, 0, 8, never);
    EXPECT_EQ(r.error(), (Error{ErrorKind::ResourceLimit, "ZRES directory slot budget exceeded"}));
    EXPECT_EQ(source.reads(), 1u);
}

TEST(ZresStore, MemberRangeInsideALargerSource) {
    kit::StoreBuilder b;
    b.add("b.bin", ascii("second"));
    b.add("a.bin", ascii("first"));
    const Bytes store = b.build();
    Bytes file(100, 0xEE);
    file.insert(file.end(), store.begin(), store.end());
    file.insert(file.end(), 7, 0xEE);
    kit::MemorySource source(file);
    // Leaves out the seven filler bytes, because the trailer is looked for right before the given
    // end and not at the end of the source.
    const std::uint64_t end = 100 + store.size();
    const auto opened = read_directory(source, 100, end, never);
    ASSERT_TRUE(opened) << opened.error().message;
    // Directory order, absolute ranges, kinds.
    EXPECT_EQ(*opened, (std::vector<Entry>{{"b.bin", 100, 106, ResourceKind::Other}, {"a.bin", 106, 111, ResourceKind::Other}}));

    // The first range is 7 bytes, one short of a trailer; the second stops before it starts, where
    // an unsigned difference would wrap; the third ends one byte past the source.
    for (const auto& [start, stop] : {std::pair<std::uint64_t, std::uint64_t>{100, 107}, {100, 7}, {0, file.size() + 1}})
        EXPECT_EQ(read_directory(source, start, stop, never).error().message,
                  "ZRES member range outside source or truncated trailer")
            << start << ".." << stop;
}

TEST(ZresStore, CancellationPerSlot) {
    kit::StoreBuilder b;
    b.add("a", ascii("1")).add("b", ascii("2")).add("c", ascii("3"));
    kit::MemorySource source(b.build());
    // The start, four questions in each of the two range reads (one step each), then slots a and b.
    kit::CancelAfter cancel{.n = 1 + 4 + 4 + 2};
    const auto r = read_directory(source, 0, source.len(), cancel.callback());
    EXPECT_EQ(r.error(), (Error{ErrorKind::Cancelled, "ZRES loading canceled"}));
    // No question follows the one for slot b, so slot c is not reached after the cancel.
    EXPECT_EQ(cancel.asked, 11u);
}

TEST(ZresStore, ResourceKinds) {
    // The whole name has to match: a trailing space turns Export.bin into Other, and Gallery is
    // known without an extension but not with one.
    const std::pair<std::string_view, ResourceKind> cases[] = {
        {"Settings.bin", ResourceKind::Settings}, {"EXPORT.BIN", ResourceKind::Export},
        {"offsets.bin", ResourceKind::Offsets},   {"PvrTex.bin", ResourceKind::PvrTex},
        {"Gallery", ResourceKind::Gallery},       {"Export.bin ", ResourceKind::Other},
        {"Metadata.xml", ResourceKind::Other},    {"gallery.bin", ResourceKind::Other},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(resource_kind(name), kind) << name;
}

}  // namespace
}  // namespace store_test
}  // namespace korvel_zres
