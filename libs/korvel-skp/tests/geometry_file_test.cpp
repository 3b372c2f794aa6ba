// The file stage: the header probe, the size budget, the whole read and its cancellation points.

#include <gtest/gtest.h>

#include "korvel_skp/geometry.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "skp_source.hpp"

namespace geometry_file_test {
namespace {

using korvel_skp::SkpBudgets;
using korvel_skp::SkpFailure;
using korvel_skp::SkpFailureKind;
using korvel_testkit::Bytes;
namespace geometry = korvel_skp::geometry;

// The header for "{8.0.1}" takes 50 bytes, so the size has to be at least that: resize would
// otherwise cut the header and the probe would refuse the file. The filler carries no meaning.
Bytes file_of(std::size_t size) {
    Bytes bytes = korvel_testkit::skp::header("{8.0.1}");
    bytes.resize(size, 0x5A);
    return bytes;
}

// The limit is inclusive: 4096 bytes pass and 4097 do not. The refusal comes after the 256-byte
// probe, so an oversized file is never loaded.
TEST(SkpFileBudget, ReadsUpToTheBudgetAndRefusesOneByteMore) {
    SkpBudgets budgets;
    budgets.file_bytes = 4096;
    skp_test::BytesSource exact(file_of(4096));
    const auto read = geometry::check_file_budget(exact, budgets, {});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, file_of(4096));
    // The probe and the whole read each check the source before and after.
    EXPECT_EQ(exact.checks, 4u);

    skp_test::BytesSource over(file_of(4097));
    EXPECT_EQ(geometry::check_file_budget(over, budgets, {}).error(),
              (SkpFailure{SkpFailureKind::OverBudget, "SketchUp file has 4097 bytes; the budget is 4096 bytes"}));
    EXPECT_EQ(over.bytes_read, 256u);
}

// The default budget's own edge, without the bytes: only the length is claimed.
TEST(SkpFileBudget, DefaultBudgetIs64MiB) {
    skp_test::BytesSource claimed(file_of(300));
    // One byte above 64 MiB, while the source holds 300 bytes. The refusal therefore has to rest
    // on the reported length and come before the whole read.
    claimed.claimed_length = 67'108'865;
    EXPECT_EQ(geometry::check_file_budget(claimed, SkpBudgets{}, {}).error(),
              (SkpFailure{SkpFailureKind::OverBudget,
                          "SketchUp file has 67108865 bytes; the budget is 67108864 bytes"}));
}

TEST(SkpFileBudget, CancelChecksAndProbeFailures) {
    const SkpFailure cancelled{SkpFailureKind::Cancelled, "SketchUp reading cancelled"};
    // The polls come before the probe, between probe and whole read, and after the whole read. The
    // probe's bytes are read a second time, hence 256 + 1000 = 1256 at the last stop.
    for (int stop_at : {1, 2, 3}) {
        SCOPED_TRACE(stop_at);
        skp_test::BytesSource source(file_of(1000));
        int asked = 0;
        const auto read = geometry::check_file_budget(source, SkpBudgets{}, [&] { return ++asked == stop_at; });
        EXPECT_EQ(read.error(), cancelled);
        // Before the probe nothing is read; the last check comes after the whole read.
        EXPECT_EQ(source.bytes_read, stop_at == 1 ? 0u : stop_at == 2 ? 256u : 1256u);
    }
    skp_test::BytesSource not_skp(korvel_testkit::ascii("plain text"));
    EXPECT_EQ(geometry::check_file_budget(not_skp, SkpBudgets{}, {}).error().kind, SkpFailureKind::NotSketchUp);
}

// A prefix longer than the file gives what is there, 100 of the 256 bytes asked for. Even a prefix
// of no bytes checks the source before and after.
TEST(SkpSourcePrefix, ChecksTheSourceAndReportsRefusedAllocation) {
    skp_test::BytesSource source(file_of(100));
    EXPECT_EQ(geometry::read_source_prefix(source, 256)->size(), 100u);
    source.checks = 0;
    EXPECT_TRUE(geometry::read_source_prefix(source, 0)->empty());
    EXPECT_EQ(source.checks, 2u);

    // Lets the check before the read pass and the one after it fail. The 50 bytes have been read
    // by then, so the total is 100 + 0 + 50, and they are discarded in favour of the error.
    source.change_after_checks = 1;
    source.checks = 0;
    EXPECT_EQ(geometry::read_source_prefix(source, 50).error().kind, SkpFailureKind::SourceChanged);
    EXPECT_EQ(source.bytes_read, 150u);

    skp_test::BytesSource failing(file_of(100));
    failing.read_failure = SkpFailure{SkpFailureKind::Io, "disk gone"};
    EXPECT_EQ(geometry::read_source_prefix(failing, 10).error(), *failing.read_failure);

    // This source still fails on reading, yet the allocation error is what comes back: the buffer
    // is requested before the source is read.
    const auto refused = geometry::read_source_prefix(
        failing, 64, [](std::uint64_t) -> std::expected<Bytes, std::string> { return std::unexpected("out of memory"); });
    EXPECT_EQ(refused.error(), (SkpFailure{SkpFailureKind::OverBudget, "cannot allocate 64 source bytes: out of memory"}));
}

}  // namespace
}  // namespace geometry_file_test
