/*
 * Checks how a byte range is fetched from a source: bounds, the hard size budget, allocation, then
 * 64 KiB reads with cancellation and change checks between them. Ranges are half-open, and a
 * refused range must cause no read. The in-memory source logs its reads and checks, so the tests
 * can tell how far a call got. Borrowing takes the same arguments but returns a view without
 * reading when the source lends its memory.
 */
#include "korvel_zres/source.hpp"

#include <gtest/gtest.h>

#include "korvel_base/alloc.hpp"
#include "zres_fixture.hpp"

namespace korvel_zres {
namespace source_test {
namespace {

using korvel_testkit::Bytes;
using source::read_range;
using testing::never;
namespace kit = korvel_testkit::zres;

// 65,536 * 13 is a multiple of 256, so without the shifted term every 64 KiB step would hold the
// same bytes and a repeated or swapped step would go unnoticed. With it, value_at(0) is 0 and
// value_at(65'536) is 1.
std::uint8_t value_at(std::size_t i) { return static_cast<std::uint8_t>(i * 13 + (i >> 16)); }

Bytes counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = value_at(i);
    return out;
}

TEST(ZresSourceRange, BoundsAndEmptyRanges) {
    const Bytes all = counting(1000);
    kit::MemorySource source(all);
    EXPECT_EQ(read_range(source, 990, 1000, never), Bytes(all.end() - 10, all.end()));
    EXPECT_EQ(read_range(source, 990, 1001, never).error(), (Error{ErrorKind::Malformed, "ZRES source range outside input"}));
    // An inverted range gets the same error as one past the end, although both of its ends lie
    // inside the input.
    EXPECT_EQ(read_range(source, 20, 10, never).error().message, "ZRES source range outside input");
    source.reset_counters();
    EXPECT_EQ(read_range(source, 500, 500, never), Bytes{});
    EXPECT_EQ(source.reads(), 0u);
    EXPECT_EQ(source.checks(), 2u) << "checked at the start and at the end";
}

TEST(ZresSourceRange, HardBudgetIn64KiBSteps) {
    constexpr std::uint64_t budget = 0x8000000;
    // One byte more than the budget allows a full-budget read from offset 1, and later a range
    // that is in bounds but one byte too long, so only the budget can refuse it.
    kit::MemorySource source(counting(budget + 1));
    const auto whole = read_range(source, 1, budget + 1, never);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->size(), budget);
    // Result index i comes from source offset i + 1. The indices are the two ends and both sides
    // of the first seam between steps.
    for (std::size_t i : {std::size_t{0}, std::size_t{65'535}, std::size_t{65'536}, std::size_t{budget - 1}})
        EXPECT_EQ((*whole)[i], value_at(i + 1)) << i;
    // 134,217,728 / 65,536 = 2,048 full steps with no remainder.
    ASSERT_EQ(source.reads(), 2048u);
    EXPECT_EQ(source.read_log()[1], (std::pair<std::uint64_t, std::uint64_t>{1 + 65'536, 65'536}));

    source.reset_counters();
    EXPECT_EQ(read_range(source, 0, budget + 1, never).error(),
              (Error{ErrorKind::ResourceLimit, "ZRES source range exceeds hard input budget"}));
    EXPECT_EQ(source.reads(), 0u);
}

TEST(ZresSourceRange, CancellationAndChangesBetweenSteps) {
    kit::MemorySource source(counting(300'000));
    bool stop = false;
    source.on_read = [&] {
        if (source.reads() == 2) stop = true;  // the third read is under way
    };
    // 300,000 bytes would take five steps. The flag rises during the third, which still completes,
    // and the next question stops the call before a fourth read.
    const auto canceled = read_range(source, 0, 300'000, [&] { return stop; });
    EXPECT_EQ(canceled.error(), (Error{ErrorKind::Cancelled, "ZRES loading canceled"}));
    EXPECT_EQ(source.reads(), 3u);

    kit::MemorySource changing(counting(300'000));
    changing.change_after(3);  // the start, and before and after the first step
    const auto changed = read_range(changing, 0, 300'000, never);
    EXPECT_EQ(changed.error(), (Error{ErrorKind::SourceChanged, std::string(kit::MemorySource::changed_text)}));
    // The fourth check is the one ahead of the second step, so exactly one read has happened.
    EXPECT_EQ(changing.reads(), 1u);

    kit::MemorySource failing(counting(100));
    failing.fail_reads(Error{ErrorKind::Io, "disk gone"});
    // A read error comes back as it is, without added text.
    EXPECT_EQ(read_range(failing, 0, 10, never).error(), (Error{ErrorKind::Io, "disk gone"}));
}

TEST(ZresSourceRange, RefusedAllocationBeforeAnyRead) {
    kit::MemorySource source(counting(1000));
    // The cap stays in force until the test ends, so the fit of exactly 100 bytes below is tried
    // under the same limit that refused 101.
    korvel_base::alloc::ScopedAllocationCap cap(100);
    const auto refused = read_range(source, 0, 101, never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("cannot allocate ZRES range: ")) << refused.error().message;
    EXPECT_EQ(source.reads(), 0u);
    EXPECT_TRUE(read_range(source, 0, 100, never));
}

TEST(ZresSourceRange, BorrowedWhenTheSourceLends) {
    kit::MemorySource lending(counting(100), true);
    const auto lent = source::borrow_range(lending, 10, 20, never);
    ASSERT_TRUE(lent);
    EXPECT_TRUE(lent->borrowed);
    EXPECT_EQ(lending.reads(), 0u);
    const Bytes all = counting(100);
    EXPECT_EQ(Bytes(lent->view().begin(), lent->view().end()), Bytes(all.begin() + 10, all.begin() + 20));
    // Cancellation is asked about even when lending would need no read.
    EXPECT_EQ(source::borrow_range(lending, 10, 20, [] { return true; }).error().message, "ZRES loading canceled");

    kit::MemorySource copying(counting(100));
    const auto read = source::borrow_range(copying, 10, 20, never);
    ASSERT_TRUE(read);
    // A source that does not lend falls back to one ordinary read, and the result owns its ten
    // bytes.
    EXPECT_FALSE(read->borrowed);
    EXPECT_EQ(read->owned.size(), 10u);
    EXPECT_EQ(copying.reads(), 1u);
}

}  // namespace
}  // namespace source_test
}  // namespace korvel_zres
