/*
 * Checks streaming an opened resource to a writer callback piece by piece instead of returning it
 * whole. The helper opens a resource, resets the source's counters and spools it, collecting the
 * pieces for comparison. Raw resources arrive in 4 KiB pieces cut from 64 KiB reads, while wrapped
 * ones are decoded and arrive in 64 KiB pieces. Writer, source, decoder and cancellation errors
 * all end the spool and carry the resource's name.
 */
#include "korvel_zres/spool.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/qlz_writer.hpp"
#include "zres_fixture.hpp"

namespace korvel_zres {
namespace spool_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using testing::never;
using testing::noise;
using testing::OpenedStore;
namespace kit = korvel_testkit::zres;
namespace qlz = korvel_testkit::qlz;

// Spools resource `index` of the store, keeping every piece the writer receives.
struct Spooled {
    // Holds the byte count on success or the error that ended the spool. The pieces taken before a
    // failure stay in the list either way.
    Result<std::uint64_t> written;
    std::vector<Bytes> pieces;
    Bytes joined() const {
        Bytes out;
        for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};
// Opening uses its own fresh budgets and never cancels, so a counting callback sees only the
// questions asked while spooling.
Spooled spool(OpenedStore& s, std::size_t index, const Cancel& cancel = never, int fail_at_write = -1) {
    Budgets budgets = clamp_budgets(UINT64_MAX, UINT64_MAX);
    const auto handle = open_resource(s.store, index, budgets, never);
    EXPECT_TRUE(handle) << handle.error().message;
    Spooled out{Result<std::uint64_t>(0), {}};
    // Opening uses the source as well, so without this reset its reads and checks would be mixed
    // into the counts the tests compare.
    s.source.reset_counters();
    out.written = spool::spool_resource(
        *handle,
        [&](std::span<const std::uint8_t> piece) -> Result<void> {
            // The number of pieces already kept is the index of the current write: 1 refuses the
            // second write, and the default -1 matches none. A refused piece is not kept.
            if (static_cast<int>(out.pieces.size()) == fail_at_write) return std::unexpected(Error{ErrorKind::Io, "disk full"});
            out.pieces.emplace_back(piece.begin(), piece.end());
            return {};
        },
        cancel);
    return out;
}

TEST(ZresSpool, RawResourcesInSmallStepsFromFewReads) {
    kit::StoreBuilder b;
    b.add("small", noise(10'000)).add("large", noise(100'000)).add("empty", Bytes{});
    OpenedStore s(b.build());

    const Spooled small = spool(s, 0);
    ASSERT_TRUE(small.written) << small.written.error().message;
    EXPECT_EQ(*small.written, 10'000u);
    ASSERT_EQ(small.pieces.size(), 3u);
    // 10,000 = 4,096 + 4,096 + 1,808, all served from a single read.
    EXPECT_EQ(std::tuple(small.pieces[0].size(), small.pieces[1].size(), small.pieces[2].size()),
              std::tuple(4096u, 4096u, 1808u));
    EXPECT_EQ(small.joined(), noise(10'000));
    EXPECT_EQ(s.source.reads(), 1u);

    const Spooled large = spool(s, 1);
    EXPECT_EQ(large.joined(), noise(100'000));
    // 65,536 + 34,464 = 100,000: the buffer is refilled once, and the second read asks only for
    // what is left.
    ASSERT_EQ(s.source.reads(), 2u);
    EXPECT_EQ(s.source.read_log()[0].second, 65'536u);
    EXPECT_EQ(s.source.read_log()[1].second, 34'464u);

    const Spooled empty = spool(s, 2);
    // An empty resource succeeds with a count of 0, and the writer is not called even once.
    EXPECT_EQ(empty.written, 0u);
    EXPECT_TRUE(empty.pieces.empty());
    EXPECT_EQ(s.source.reads(), 0u);
    EXPECT_EQ(s.source.checks(), 1u) << "the final check still runs";
}

TEST(ZresSpool, WrappedResourceMatchesTheWholeLoad) {
    const Bytes content = noise(200'000);
    kit::StoreBuilder b;
    b.add("pad", noise(7)).add("Export.bin", kit::wrapped(content)).add("stored", kit::wrapped(noise(9'000), false));
    OpenedStore s(b.build(), true);
    const Spooled wrapped = spool(s, 1);
    ASSERT_TRUE(wrapped.written) << wrapped.written.error().message;
    EXPECT_EQ(*wrapped.written, content.size());
    ASSERT_EQ(wrapped.pieces.size(), 4u) << "three 64 KiB pieces and a tail";
    // 200,000 - 196,608 leaves a tail of 3,392 bytes.
    EXPECT_EQ(wrapped.pieces[3].size(), 200'000u - 3 * 65'536);
    EXPECT_EQ(wrapped.joined(), content);
    Budgets budgets = clamp_budgets(UINT64_MAX, UINT64_MAX);
    EXPECT_EQ(load_resource_with_progress(s.store, 1, budgets, never), content);
    // A wrapped resource whose block is stored uncompressed goes the same way and must also come
    // out without its wrapper and header.
    EXPECT_EQ(spool(s, 2).joined(), noise(9'000));
}

TEST(ZresSpool, TruncatedWrappedDataStopsAtThePayloadsEnd) {
    // A compressed block that announces more output than its items give.
    const Bytes block = qlz::compress(noise(3000), {.decoded_len = 4000});
    Bytes resource = ascii("QLZ");
    resource.push_back(1);
    resource.insert(resource.end(), block.begin(), block.end());
    kit::StoreBuilder b;
    b.add("pad", noise(3)).add("short", resource);
    OpenedStore s(b.build());
    const Spooled r = spool(s, 1);
    ASSERT_FALSE(r.written);
    EXPECT_EQ(r.written.error(), (Error{ErrorKind::Malformed, "ZRES resource \"short\": truncated QuickLZ input"}));
    const Entry& entry = s.store.inventory[1];
    // Each logged read must lie between the end of the 4-byte wrapper and the end of the entry, so
    // a decoder short of input cannot run on into bytes that belong to something else in the
    // store.
    for (const auto& [offset, length] : s.source.read_log()) {
        EXPECT_GE(offset, entry.start + 4);
        EXPECT_LE(offset + length, entry.end);
    }
}

TEST(ZresSpool, WriterFailuresAndCancellation) {
    kit::StoreBuilder b;
    b.add("raw", noise(10'000)).add("wrapped", kit::wrapped(noise(300'000)));
    OpenedStore s(b.build());
    const Spooled second_write = spool(s, 0, never, 1);
    EXPECT_EQ(second_write.written.error(), (Error{ErrorKind::Io, "ZRES resource \"raw\": disk full"}));
    // The one piece accepted before the failure remains, so a writer may be left with partial
    // output that the spool does not take back.
    EXPECT_EQ(second_write.pieces.size(), 1u);

    kit::CancelAfter cancel{.n = 20};
    const Spooled canceled = spool(s, 1, cancel.callback());
    EXPECT_EQ(canceled.written.error(), (Error{ErrorKind::Cancelled, "ZRES resource \"wrapped\": ZRES loading canceled"}));
    // The 20th question is the one that cancels, and nothing asks again after it.
    EXPECT_EQ(cancel.asked, 20u);

    Budgets budgets = clamp_budgets(UINT64_MAX, UINT64_MAX);
    const auto handle = open_resource(s.store, 0, budgets, never);
    ASSERT_TRUE(handle);
    // Set between opening and spooling, which the helper has no room for; set any earlier, the
    // change would already make opening fail.
    s.source.change_after(1);  // the first refill's check passes, the one after its read fails
    const auto changed = spool::spool_resource(*handle, [](auto) { return Result<void>{}; }, never);
    EXPECT_EQ(changed.error(), (Error{ErrorKind::SourceChanged, "ZRES resource \"raw\": memory source changed"}));
}

}  // namespace
}  // namespace spool_test
}  // namespace korvel_zres
