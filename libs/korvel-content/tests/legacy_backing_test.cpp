// The decoded export of legacy models: the RAM spool's admitted length, its range reads, the
// disk spool seen through the kind translation, and the size a built model is held at.

#include "korvel_content/legacy_backing.hpp"

#include <gtest/gtest.h>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace korvel_content::legacy_backing {
namespace {

using korvel_zres::ErrorKind;

// Counts upwards from first, wrapping after 255. Each byte's value then shows its position:
// bytes(5) followed by bytes(3, 5) writes 0 to 7 without a break.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Reserves the admitted length up front, while the buffer stays empty: the spool starts at length
// 0 with room for all it may take.
RamSpool spool(std::uint64_t admitted) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(admitted);
    return RamSpool(std::move(buffer), admitted, std::nullopt);
}

// Covers both sides of the limit: a write that would pass the admitted length is a ResourceLimit,
// and finishing below it is Malformed.
TEST(RamSpool, TakesExactlyItsAdmittedLength) {
    RamSpool full = spool(8);
    ASSERT_TRUE(full.write(bytes(5)));
    ASSERT_TRUE(full.write(bytes(3, 5)));
    EXPECT_EQ(full.len(), 8u);
    EXPECT_TRUE(full.finish());
    // One byte more is refused whole and leaves what was written.
    const auto over = full.write(bytes(1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::ResourceLimit);
    EXPECT_EQ(over.error().message, texts::exceeds_admitted);
    EXPECT_EQ(full.len(), 8u);

    RamSpool partly = spool(8);
    ASSERT_TRUE(partly.write(bytes(6)));
    // 6 + 3 is 9, over the 8 admitted. Two of the three bytes would still fit, but the length
    // stays at 6, so a write is never taken in part.
    const auto refused = partly.write(bytes(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(partly.len(), 6u);
    // Finishing needs exactly 8 bytes, and the refused write left only 6.
    const auto short_finish = partly.finish();
    ASSERT_FALSE(short_finish);
    EXPECT_EQ(short_finish.error().kind, ErrorKind::Malformed);
    EXPECT_EQ(short_finish.error().message, texts::length_differs);
}

TEST(RamSpool, ReadsWithinWhatWasWritten) {
    RamSpool s = spool(16);
    ASSERT_TRUE(s.write(bytes(10)));
    std::vector<std::uint8_t> out(4);
    ASSERT_TRUE(s.read_at(6, out));  // ends exactly at the written length
    EXPECT_EQ(out, (std::vector<std::uint8_t>{6, 7, 8, 9}));
    struct Case {
        std::uint64_t offset;
        std::size_t count;
        std::string_view text;
    };
    // With 10 bytes written, 7 + 4 ends at 11. The empty read at 11 shows that the offset is
    // checked even when nothing is to be copied. In the last row the sum wraps round to 2, which
    // would look like a valid end, so overflow has to be caught first and has its own text.
    const Case cases[] = {
        {7, 4, texts::range_outside},      // one byte further
        {11, 0, texts::range_outside},     // an empty read past the end
        {UINT64_MAX - 1, 4, texts::range_overflow},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.count);
        const auto read = s.read_at(c.offset, buffer);
        ASSERT_FALSE(read) << c.offset;
        EXPECT_EQ(read.error().kind, ErrorKind::Malformed);
        EXPECT_EQ(read.error().message, c.text);
    }
    // Lent ranges: within the written bytes only.
    ASSERT_TRUE(s.borrow(2, 10));
    // The arguments are a start and an exclusive end, not a start and a count: (2, 10) reaches the
    // last written byte, (2, 11) goes one too far, and (5, 4) is refused because it ends before it
    // starts.
    EXPECT_EQ((*s.borrow(2, 4))[0], 2);
    EXPECT_FALSE(s.borrow(2, 11));
    EXPECT_FALSE(s.borrow(5, 4));
}

// A disk spool whose every operation fails with the kind it is told.
class FailingSpool final : public lib::ModelSpool {
public:
    explicit FailingSpool(ContentErrorKind kind) : kind_(kind) {}
    // A fixed number, so the test can see that the adapter passes the length through even though
    // the other operations fail.
    std::uint64_t len() const override { return 42; }
    ContentResult<void> validate() const override { return fail("validate"); }
    ContentResult<void> read_at(std::uint64_t, std::span<std::uint8_t>) const override { return fail("read"); }
    ContentResult<void> append(std::span<const std::uint8_t>) override { return fail("append"); }
    ContentResult<void> seal() override { return fail("seal"); }

private:
    // Names the operation in the message, which lets the test tell which spool method the adapter
    // really called.
    ContentResult<void> fail(std::string_view what) const {
        return std::unexpected(ContentError(kind_, std::string(what) + " failed"));
    }
    ContentErrorKind kind_;
};

// Twelve content kinds map onto seven here, so the translation loses detail: Ambiguous and
// Internal become Malformed, WorkLimit becomes ResourceLimit, and the password and engine kinds
// become Unsupported. The message has to come through unchanged, as it is what still tells them
// apart.
TEST(ErrorKindAdapter, TranslatesKindsAndNeverLends) {
    using C = ContentErrorKind;
    const std::pair<C, ErrorKind> table[] = {
        {C::Cancelled, ErrorKind::Cancelled},       {C::Io, ErrorKind::Io},
        {C::SourceChanged, ErrorKind::SourceChanged}, {C::Missing, ErrorKind::Missing},
        {C::Ambiguous, ErrorKind::Malformed},       {C::Malformed, ErrorKind::Malformed},
        {C::Unsupported, ErrorKind::Unsupported},   {C::WorkLimit, ErrorKind::ResourceLimit},
        {C::ResourceLimit, ErrorKind::ResourceLimit}, {C::PasswordRequired, ErrorKind::Unsupported},
        {C::EngineUnavailable, ErrorKind::Unsupported}, {C::Internal, ErrorKind::Malformed},
    };
    for (const auto& [content, zres] : table) {
        SCOPED_TRACE(std::string(kind_name(content)));
        EXPECT_EQ(zres_kind(content), zres);
        ErrorKindAdapter adapter(std::make_unique<FailingSpool>(content));
        EXPECT_EQ(adapter.len(), 42u);
        // Refusing to lend is not an error of its own: the caller gets an empty answer and has to
        // use read_at.
        EXPECT_FALSE(adapter.borrow(0, 1));
        std::vector<std::uint8_t> buffer(1);
        // A braced list is evaluated from left to right, so the results line up with the texts
        // below. check() is the call that ends up in validate().
        const korvel_zres::Result<void> results[] = {adapter.check(), adapter.read_at(0, buffer),
                                                     adapter.append(buffer), adapter.seal()};
        const std::string_view texts[] = {"validate failed", "read failed", "append failed", "seal failed"};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_FALSE(results[i]);
            EXPECT_EQ(results[i].error().kind, zres);
            EXPECT_EQ(results[i].error().message, texts[i]);
        }
    }
}

TEST(LegacyByteSize, CountsAllocatedTablesAndHeadroom) {
    korvel_vuve::model::ResidentModel model;
    model.definitions.reserve(3);
    // Capacity is counted, not size: the list is still empty, yet its three reserved slots cost
    // 168 bytes each. With a capacity of exactly 3 that is 504 on top of the fixed 2,097,152.
    EXPECT_EQ(heap_bytes(model), 2'097'152u + 168 * model.definitions.capacity());

    auto& mesh = model.definitions.emplace_back();
    // Reserved and used lengths differ on purpose. Counting the 4 positions in use would give 96
    // bytes, while the 10 reserved ones take at least 240.
    mesh.positions.reserve(10);
    mesh.positions.resize(4);
    mesh.normals.resize(4);
    mesh.uvs.reserve(5);
    mesh.material_ranges.resize(2);
    mesh.triangles.reserve(7);
    const std::uint64_t tables = 24 * mesh.positions.capacity() + 24 * mesh.normals.capacity() +
                                 8 * mesh.uvs.capacity() + 24 * mesh.material_ranges.capacity() +
                                 12 * mesh.triangles.capacity();
    // A reserve may give more than was asked for, so the exact sum uses the real capacities and
    // this line only sets the floor: 240 + 96 + 40 + 48 + 84 = 508.
    EXPECT_GE(tables, 24u * 10 + 24 * 4 + 8 * 5 + 24 * 2 + 12 * 7);
    const std::uint64_t expected = tables + 168 * model.definitions.capacity() + 2'097'152;
    EXPECT_EQ(heap_bytes(model), expected);

    // The lease shrinks to that size; it never grows.
    const reservation::ResourceLedger ledger = reservation::ResourceLedger::unbounded();
    const preparation_budget::PreparationBudget budget(ledger);
    resident::LedgerReservation memory(budget);
    auto lease = memory.reserve(expected + 1000);
    ASSERT_TRUE(lease);
    ASSERT_TRUE(byte_size(model, *lease));
    // Read while only the first lease is alive, so the ledger total is that lease alone: the spare
    // 1000 bytes have been given back.
    EXPECT_EQ(ledger.snapshot(false)->host_used, expected);
    // One byte short of what the model needs, the smallest case in which fitting the lease would
    // mean growing it.
    auto small = memory.reserve(expected - 1);
    ASSERT_TRUE(small);
    const auto grown = byte_size(model, *small);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().message, "Resource lease reduction cannot grow");
    // The failed call leaves the lease at the size it had.
    EXPECT_EQ(small->host_bytes(), expected - 1);
}

}  // namespace
}  // namespace korvel_content::legacy_backing
