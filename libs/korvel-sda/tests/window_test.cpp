/*
 * Checks window reads over two kinds of pool, one kept as compressed blocks of 4096 decoded bytes
 * and one stored as plain bytes. The fixture builds a payload, opens it and zeroes the memory
 * source's counters, so a test counts the reads and checkpoints of its own windows. Expected bytes
 * come from the same data the payload was built from. The cached block lives in the opened windows
 * and carries over from one read to the next, so the order of reads within a test matters.
 */
#include "korvel_sda/pools/window.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/qlz_writer.hpp"
#include "sda_fixture.hpp"

namespace korvel_sda {
namespace window_test {
namespace {

using korvel_testkit::Bytes;
using pools::window::read_window;
using testing::identity;
using testing::Opened;
namespace kit = korvel_testkit::sda;

// The `i >> 8` term keeps the bytes from repeating every 256. Offset 4096 holds 16 where offset 0
// holds 0, so a window served from the wrong block compares unequal.
Bytes pattern(std::size_t n, std::uint8_t seed = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    return out;
}

// Half-open, like the windows it is compared with; needs `start <= end <= b.size()`.
Bytes slice(const Bytes& b, std::size_t start, std::size_t end) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
}

// A payload with one blocked pool (identity 1) of `data` and a stored pool (identity 2) of 50
// bytes, opened at `start` of its source.
struct TwoPools {
    // The order of these three members matters: the builder is made from `data`, and `opened` from
    // what the builder writes.
    Bytes data;
    kit::PayloadBuilder builder;
    Opened opened;

    explicit TwoPools(Bytes content, std::size_t start = 0, std::optional<std::vector<Bytes>> blocks = std::nullopt)
        : data(std::move(content)), builder(make(data, std::move(blocks))), opened(builder.build(), start) {
        // The error text is evaluated only when the expectation fails, so a successful open never
        // touches `error()`.
        const auto r = opened.open();
        EXPECT_TRUE(r) << r.error().message;
        // Drops the reads made while opening.
        opened.source.reset_counters();
    }
    static kit::PayloadBuilder make(const Bytes& data, std::optional<std::vector<Bytes>> blocks) {
        kit::PayloadBuilder b;
        b.pools.push_back({.id = kit::id(1), .blocked = true, .data = data, .blocks = std::move(blocks)});
        b.pools.push_back({.id = kit::id(2), .data = pattern(50, 9)});
        return b;
    }
    // Holds a value only once `open()` has succeeded.
    pools::window::PoolWindows& windows() { return *opened.windows; }
    kit::MemorySource& source() { return opened.source; }
};

TEST(SdaPoolWindow, EmptyWindows) {
    TwoPools p(pattern(3 * 4096));
    // The blocked pool answers an empty window after one checkpoint, without touching the source.
    EXPECT_EQ(read_window(p.windows(), identity(1), 0, 0, 100), Bytes{});
    EXPECT_EQ(p.source().checkpoints(), 1u);
    EXPECT_EQ(p.source().reads(), 0u);
    p.source().reset_counters();
    EXPECT_EQ(read_window(p.windows(), identity(2), 0, 0, 100), Bytes{});
    EXPECT_EQ(p.source().checkpoints(), 2u) << "the stored pool's empty window goes through the range read";
}

TEST(SdaPoolWindow, BlockCacheServesTheNextWindow) {
    TwoPools p(pattern(3 * 4096), 100);
    // The window straddles the block boundary at 4096: six bytes come from block 0 and four from
    // block 1.
    EXPECT_EQ(read_window(p.windows(), identity(1), 4090, 4100, 1 << 20), slice(p.data, 4090, 4100));
    ASSERT_EQ(p.source().reads(), 1u) << "blocks 0 and 1 in one batch";
    const auto blocks = p.builder.encoded_blocks(0);
    // A log entry is an offset in the source and a length. The offset includes the 100 bytes in
    // front of the payload, so it is 116, and the length covers both encoded blocks, which lie
    // side by side.
    EXPECT_EQ(p.source().read_log()[0],
              (std::pair<std::uint64_t, std::uint64_t>{100 + 16, blocks[0].size() + blocks[1].size()}));

    p.source().reset_counters();
    EXPECT_EQ(read_window(p.windows(), identity(1), 4100, 4200, 1 << 20), slice(p.data, 4100, 4200));
    EXPECT_EQ(p.source().reads(), 0u) << "block 1 is the cached block";
    EXPECT_EQ(p.source().checkpoints(), 1u);

    // Going back shows that the cache holds one block, the last one decoded: block 1 had replaced
    // block 0.
    EXPECT_EQ(read_window(p.windows(), identity(1), 0, 10, 1 << 20), slice(p.data, 0, 10));
    EXPECT_EQ(p.source().reads(), 1u) << "block 0 is decoded again";

    // A stored pool's window reads the source directly and leaves the cache alone.
    p.source().reset_counters();
    EXPECT_EQ(read_window(p.windows(), identity(2), 10, 20, 100), slice(pattern(50, 9), 10, 20));
    ASSERT_EQ(p.source().reads(), 1u);
    // Stored bytes are not encoded, so the window's start adds straight onto the pool's offset.
    EXPECT_EQ(p.source().read_log()[0], (std::pair<std::uint64_t, std::uint64_t>{100 + p.builder.pool_offset(1) + 10, 10}));
    EXPECT_EQ(read_window(p.windows(), identity(1), 10, 20, 100), slice(p.data, 10, 20));
    EXPECT_EQ(p.source().reads(), 1u) << "block 0 is still cached";
}

TEST(SdaPoolWindow, ShortLastBlockAndShortInteriorBlock) {
    TwoPools p(pattern(4096 + 100));
    EXPECT_EQ(read_window(p.windows(), identity(1), 4096, 4196, 1 << 20), slice(p.data, 4096, 4196));
    // The end 4197 is within two full blocks (8192), so the bounds check passes; the block's real
    // length of 100 refuses it.
    EXPECT_EQ(read_window(p.windows(), identity(1), 4096, 4197, 1 << 20).error().message, "SDA window beyond final block");
    p.source().reset_counters();
    EXPECT_EQ(read_window(p.windows(), identity(1), 0, 8192, 1 << 20).error().message, "SDA window beyond final block");
    // Two checks belong to the batch read and one to each decoded block.
    EXPECT_EQ(p.source().cancel_checks(), 2u + 2u) << "both blocks were decoded";

    // Two blocks of 4000 bytes: the first is not the last, so it must decode to 4096. Even a
    // window inside its 4000 bytes is refused.
    const Bytes data = pattern(8000);
    TwoPools interior(data, 0, std::vector<Bytes>{korvel_testkit::qlz::compress(std::span(data).first(4000)),
                                                  korvel_testkit::qlz::compress(std::span(data).subspan(4000))});
    EXPECT_EQ(read_window(interior.windows(), identity(1), 0, 10, 1 << 20).error().message, "short interior SDA block");
    // The failed decode left nothing marked valid: the block is decoded again and fails again.
    EXPECT_EQ(read_window(interior.windows(), identity(1), 5, 10, 1 << 20).error().message, "short interior SDA block");
}

TEST(SdaPoolWindow, BoundsAndAllowance) {
    TwoPools p(pattern(2 * 4096));
    struct Case {
        std::uint64_t pool, start, end, allowance;
        std::string_view error;
    };
    // The allowance is inclusive: 100..200 passes with 100 and 100..201 does not. A reversed
    // window counts as outside the pool, and an unknown pool fails even for an empty window.
    const Case cases[] = {
        {1, 0, 8192, 8192, ""},
        {1, 0, 8193, 1 << 20, "SDA window outside decoded pool"},
        {1, 10, 9, 1 << 20, "SDA window outside decoded pool"},
        {1, 100, 200, 100, ""},
        {1, 100, 201, 100, "SDA window exceeds working allowance"},
        {2, 0, 50, 50, ""},
        {2, 0, 51, 100, "SDA window outside decoded pool"},
        {3, 0, 0, 100, "missing SDA pool reference"},
    };
    for (const auto& c : cases) {
        const auto w = read_window(p.windows(), identity(c.pool), c.start, c.end, c.allowance);
        if (c.error.empty()) {
            // An assertion rather than an expectation, because the next line dereferences the
            // result.
            ASSERT_TRUE(w) << c.start << ".." << c.end << ": " << w.error().message;
            EXPECT_EQ(w->size(), c.end - c.start);
        } else {
            ASSERT_FALSE(w) << c.start << ".." << c.end;
            EXPECT_EQ(w.error().message, c.error);
        }
    }

    // A pool of 32,769 blocks decodes to more than 128 MiB; a larger allowance is 128 MiB.
    TwoPools huge(Bytes{}, 0, std::vector<Bytes>(32'769, Bytes{0}));
    // The end is 32,768 * 4096 + 1, one byte over 128 MiB yet inside the pool's 134,221,824 bytes,
    // so the allowance refuses it and not the bounds.
    const auto over = read_window(huge.windows(), identity(1), 0, 134'217'729, UINT64_MAX);
    EXPECT_EQ(over.error(), (Error{ErrorKind::ResourceLimit, "SDA window exceeds working allowance"}));
    // The refusal comes before any read, so the one-byte blocks are never decoded.
    EXPECT_EQ(huge.source().reads(), 0u);
}

TEST(SdaPoolWindow, SeventeenFullBlocksInTwoBatches) {
    std::vector<Bytes> blocks;
    Bytes data;
    for (std::uint8_t i = 0; i < 17; ++i) {
        blocks.push_back(kit::exact_block(4096, 4096, i));
        // The expected data is whatever each block decodes to, since the blocks are made to an
        // exact encoded size.
        const auto decoded = korvel_qlz::decode(blocks.back(), 4096);
        ASSERT_TRUE(decoded);
        data.insert(data.end(), decoded->begin(), decoded->end());
    }
    TwoPools p(data, 0, blocks);
    EXPECT_EQ(read_window(p.windows(), identity(1), 0, 17 * 4096, 1 << 20), data);
    ASSERT_EQ(p.source().reads(), 2u);
    // Sixteen encoded blocks of 4096 bytes fill a batch of 65,536 exactly; the seventeenth needs a
    // second read.
    EXPECT_EQ(p.source().read_log()[0].second, 65'536u);
    EXPECT_EQ(p.source().read_log()[1].second, 4096u);
}

TEST(SdaPoolWindow, CancellationBeforeEachBlock) {
    TwoPools p(pattern(3 * 4096));
    p.source().cancel_after(2 + 2);  // the batch read's two checkpoints, then blocks 0 and 1
    // The four permitted checks are used up by the time block 2 is due, so the read fails there.
    const auto w = read_window(p.windows(), identity(1), 0, 3 * 4096, 1 << 20);
    EXPECT_EQ(w.error(), (Error{ErrorKind::Io, std::string(kit::MemorySource::canceled_text)}));
    // Block 1 was decoded and is cached; the window is whole or not at all.
    p.source().cancel_after(UINT64_MAX);
    p.source().reset_counters();
    EXPECT_EQ(read_window(p.windows(), identity(1), 4096, 4100, 1 << 20), slice(p.data, 4096, 4100));
    EXPECT_EQ(p.source().reads(), 0u);
}

TEST(SdaPoolWindow, BatchLength) {
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // A batch takes leading ranges while they fit in 65,536 bytes together. This range is exactly
    // that long; one byte more in the next case is left for another batch.
    EXPECT_EQ(pools::window::batch_len(Ranges{{16, 65'552}}), 1u);
    EXPECT_EQ(pools::window::batch_len(Ranges{{16, 65'552}, {65'552, 65'553}}), 1u);
    EXPECT_EQ(pools::window::batch_len(Ranges{{0, 30'000}, {30'000, 65'536}, {65'536, 65'537}}), 2u);
    EXPECT_EQ(pools::window::batch_len(Ranges{{0, 1}, {1, 2}, {2, 3}}), 3u);
}

TEST(SdaPoolWindowDeathTest, ReadingInsideAReadStopsTheProgram) {
    TwoPools p(pattern(2 * 4096));
    // The cache starts empty, so the outer window has to read the source, and that read calls back
    // into the same windows while the first call is still running.
    p.source().on_read = [&p] { (void)read_window(p.windows(), identity(1), 0, 10, 100); };
    EXPECT_DEATH((void)read_window(p.windows(), identity(1), 0, 10, 100), "entered twice");
}

}  // namespace
}  // namespace window_test
}  // namespace korvel_sda
