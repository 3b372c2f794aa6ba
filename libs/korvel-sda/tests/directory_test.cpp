/*
 * Opens small payloads written by the kit's PayloadBuilder and checks how their pool directory is
 * accepted or rejected. The table-driven tests build a fresh payload for each case, change a field
 * or two and compare the message from open_failure, where an empty string stands for success. The
 * remaining tests look closer: one counts cancellation checks up to the point of failure, the
 * other hands the table bytes straight to read_directory and inspects the entries and the position
 * where the reader stops.
 */
#include "korvel_sda/pools/directory.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sda_fixture.hpp"

namespace korvel_sda {
namespace directory_test {
namespace {

using korvel_testkit::Bytes;
using testing::open_failure;
namespace kit = korvel_testkit::sda;

// Offset and length stay unset here, so the builder lays the pool out by its data; a case sets
// them only to contradict that layout.
kit::PoolSpec stored(std::uint64_t n, std::size_t bytes) { return {.id = kit::id(n), .data = Bytes(bytes, 0x11)}; }

TEST(SdaPoolDirectory, TilingRangesCodecsAndBlocks) {
    struct Case {
        std::string_view name;
        // Receives the first pool, the second pool and the builder. The pool references point into
        // b.pools, so a case that inserts or appends there must not use them afterwards.
        std::function<void(kit::PoolSpec&, kit::PoolSpec&, kit::PayloadBuilder&)> edit;
        std::string_view error;  // "" accepted
    };
    // Two pools [16, 100) and [100, 200) unless a case edits them.
    const Case cases[] = {
        {"tiled", [](auto&, auto&, auto&) {}, ""},
        {"listed in the other order", [](auto&, auto&, auto& b) { b.body_order = {{1, 0}}; }, ""},
        {"gap of one byte", [](auto&, auto& second, auto&) { second.gap_before = 1; }, "gap or overlap in SDA storage pools"},
        {"overlap of one byte", [](auto&, auto& second, auto&) { second.offset = 99; }, "gap or overlap in SDA storage pools"},
        {"body byte after the pools", [](auto&, auto&, auto& b) { b.body_tail = {0}; }, "unaccounted SDA body bytes"},
        {"empty pool between", [](auto&, auto&, auto& b) { b.pools.insert(b.pools.begin() + 1, stored(3, 0)); }, ""},
        {"empty pool at 15", [](auto&, auto&, auto& b) { b.pools.push_back({.id = kit::id(3), .offset = 15}); },
         "SDA pool overlaps header"},
        {"pool past the table", [](auto&, auto& second, auto&) { second.length = 101; }, "SDA pool range outside payload"},
        {"offset + length overflows", [](auto&, auto& second, auto&) { second.offset = UINT64_MAX; },
         "SDA range overflow"},
        {"pool codec 1", [](auto&, auto& second, auto&) { second.codec = 1; }, "unsupported SDA pool codec"},
        {"pool codec 1 is checked after the range", [](auto&, auto& second, auto&) { second.codec = 1; second.offset = 15; },
         "SDA pool overlaps header"},
        {"duplicate identity before the range", [](auto& first, auto& second, auto&) { second.id = first.id; second.offset = 15; },
         "duplicate SDA pool identity"},
    };
    // Cases with two faults pin the order of the checks: identity, then range, then codec. The
    // overflow case needs its own check because UINT64_MAX + 100 wraps to 99, which would look
    // like an end before the table.
    for (const auto& c : cases) {
        kit::PayloadBuilder b;
        // After the 16-byte header, 84 and 100 bytes end at 100 and 200, so the table starts at
        // 200 and a second pool of length 101 would reach 201.
        b.pools = {stored(1, 84), stored(2, 100)};
        c.edit(b.pools[0], b.pools[1], b);
        EXPECT_EQ(open_failure(b.build()), c.error) << c.name;
    }
}

TEST(SdaPoolDirectory, BlockedEntries) {
    struct Case {
        std::string_view name;
        kit::PoolSpec pool;
        std::string_view error;
    };
    auto blocked = [](std::vector<Bytes> blocks) {
        return kit::PoolSpec{.id = kit::id(1), .blocked = true, .blocks = std::move(blocks)};
    };
    kit::PoolSpec short_lengths = blocked({Bytes(10, 0), Bytes(20, 0)});
    // The blocks hold 30 bytes but the lengths add up to 29, which leaves one byte no block
    // claims.
    short_lengths.block_lengths = {{10, 19}};
    kit::PoolSpec big_block = blocked({Bytes(8192, 0)});
    big_block.block_size = 8192;
    kit::PoolSpec block_codec = blocked({Bytes(8, 0)});
    block_codec.block_codec = 3;
    const Case cases[] = {
        {"zero blocks", blocked({}), ""},
        {"a 65,536-byte block", blocked({Bytes(65'536, 0)}), ""},
        {"a 65,537-byte block", blocked({Bytes(65'537, 0)}), "SDA encoded block resource limit exceeded"},
        {"lengths short by one", short_lengths, "SDA block length mismatch; unconsumed pool bytes"},
        {"block size 8,192", big_block, "unsupported SDA block size"},
        {"block codec 3", block_codec, "unsupported SDA block codec"},
    };
    for (const auto& c : cases) {
        kit::PayloadBuilder b;
        b.pools = {c.pool};
        EXPECT_EQ(open_failure(b.build()), c.error) << c.name;
    }
    // A directory that ends inside an entry.
    kit::PayloadBuilder b;
    // An entry count of 1 in eight little-endian bytes, followed by only three bytes of that
    // entry.
    b.table = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9};
    EXPECT_EQ(open_failure(b.build()), "truncated binary field");
}

TEST(SdaPoolDirectory, CancellationBeforeEachEntry) {
    kit::PayloadBuilder b;
    b.pools = {stored(1, 4), stored(1, 4)};  // the second would be a duplicate
    testing::Opened opened(b.build());
    // Header: three checkpoints; table bytes: two; then one check per entry.
    opened.source.cancel_after(6);
    // Six checks pass and the seventh, made before the second entry, fails. The cancellation is
    // therefore reported instead of the duplicate identity.
    const auto r = opened.open();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (Error{ErrorKind::Io, std::string(kit::MemorySource::canceled_text)}));
    EXPECT_EQ(opened.source.cancel_checks(), 7u);
}

TEST(SdaPoolDirectory, EntriesInFileOrderWithTheirBlockLengths) {
    kit::PayloadBuilder b;
    // The stored pool fills [16, 19), so the blocked one starts at 19. Its 5,000 bytes split into
    // blocks of 4,096 and 904. Identity 9 comes before 4 to show that entries are not sorted.
    b.pools = {stored(9, 3), {.id = kit::id(4), .blocked = true, .data = Bytes(5000, 1)}};
    const Bytes payload = b.build();
    const std::uint64_t t = b.table_start();
    binary::Reader reader(std::span<const std::uint8_t>(payload).subspan(t));
    const auto entries = pools::directory::read_directory(reader, t, [] { return Result<void>{}; });
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].identity, testing::identity(9));
    EXPECT_FALSE((*entries)[0].blocked());
    const auto blocks = b.encoded_blocks(1);
    ASSERT_EQ((*entries)[1].block_count(), 2u);
    EXPECT_EQ((*entries)[1].block_length(0), blocks[0].size());
    EXPECT_EQ((*entries)[1].block_length(1), blocks[1].size());
    EXPECT_EQ((*entries)[1].offset, 19u);
    EXPECT_EQ(reader.remaining(), 32u) << "left just after the directory, before the catalog";
}

}  // namespace
}  // namespace directory_test
}  // namespace korvel_sda
