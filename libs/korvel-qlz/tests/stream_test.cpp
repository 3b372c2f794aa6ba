/*
 * Runs the streaming decoder and checks how it uses its three callbacks: read fills exactly the
 * span it is given, write receives finished output in order, and progress is called along the way.
 * Compressed output leaves in pieces of 65536 bytes with one shorter tail, while a stored block is
 * passed on in steps of 4096. Matches are resolved from a history ring of at most 128 KiB, so many
 * sizes here are picked to meet a piece boundary or the ring's end. Most tests use the collecting
 * helper stream_decode; the callback failures and the ring itself are driven directly.
 */
#include "korvel_qlz/stream.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/qlz_writer.hpp"
#include "qlz_fixtures.hpp"

namespace stream_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace writer = korvel_testkit::qlz;
using namespace qlz_test;

constexpr std::uint64_t no_limit = 0xFFFFFFFFu;

TEST(QlzStream, WritesWholePiecesAndOneTail) {
    struct Case {
        Shape shape;
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    // 65536 bytes make one full piece and no empty tail after it. 200000 is three pieces, 196608
    // bytes, and a tail of 3392; 1000 bytes are a tail alone.
    const Case cases[] = {
        {Shape::Text, 65536, {65536}},
        {Shape::FarRepeat, 200000, {65536, 65536, 65536, 3392}},  // the ring wraps once
        {Shape::Runs, 1000, {1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data = generate(c.shape, c.size);
        auto streamed = stream_decode(writer::compress(data), c.size);
        ASSERT_TRUE(streamed.result) << streamed.result.error().message;
        EXPECT_EQ(streamed.pieces, c.pieces);
        EXPECT_TRUE(streamed.output == data);
    }
}

TEST(QlzStream, FarthestMatchReachesTheFirstByte) {
    const Bytes prefix = generate(Shape::Random, 131071, 11);
    // The ring holds 131072 bytes, one more than the farthest distance. When the match starts,
    // output byte 0 is still in its slot; it is overwritten one byte later, after it has been
    // copied.
    const Bytes block = writer::compressed_block(
        writer::Payload().literals(prefix).match(131071, 258, writer::Token::FourByte));
    auto streamed = stream_decode(block, no_limit);
    ASSERT_TRUE(streamed.result) << streamed.result.error().message;
    ASSERT_EQ(streamed.output.size(), 131071u + 258u);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.begin() + 258, streamed.output.begin() + 131071));
}

// Matches are copied in runs: one that overlaps itself (distance below length), one that crosses
// a 64 KiB piece boundary and one that crosses the ring's end give what byte-by-byte copying gives.
TEST(QlzStream, MatchRunsOverlapAndCrossPiecesAndTheRing) {
    const Bytes head = generate(Shape::Random, 65'500, 5);
    writer::Payload payload;
    // The output goes from 65,500 to 65,758, past the piece boundary at 65,536, and repeats the
    // last three bytes of head.
    payload.literals(head).match(3, 258, writer::Token::FourByte);   // overlapping, crosses 65,536
    payload.literals(generate(Shape::Random, 65'200, 6));            // up to 130,958
    // Starts at output 130,958 and ends at 131,216, past the ring's 131,072 bytes. Its source
    // begins at 958, so the copy reads near the front of the ring while writing over its end.
    payload.match(130'000, 258, writer::Token::FourByte);            // crosses the ring's end
    payload.match(1, 100, writer::Token::FourByte);
    const Bytes block = writer::compressed_block(payload);
    auto streamed = stream_decode(block, no_limit);
    ASSERT_TRUE(streamed.result) << streamed.result.error().message;
    // The whole-block decoder has all its output in memory and needs no ring, so it serves as the
    // reference.
    auto whole = korvel_qlz::decode(block, no_limit);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_TRUE(streamed.output == *whole);
    ASSERT_EQ(streamed.output.size(), 65'500u + 258 + 65'200 + 258 + 100);
    // Three bytes into the match the source is the match's own first byte. A copy that took all
    // 258 bytes from the older history at once would differ here.
    EXPECT_EQ(streamed.output[65'500 + 3], streamed.output[65'500]);
    EXPECT_EQ(streamed.pieces.front(), 65'536u);
}

TEST(QlzStream, StoredBlockIsCopiedInSteps) {
    const Bytes data = generate(Shape::Random, 10000);
    auto streamed = stream_decode(writer::stored_block(data), no_limit);
    ASSERT_TRUE(streamed.result);
    EXPECT_EQ(streamed.pieces, (std::vector<std::size_t>{4096, 4096, 1808}));
    // Once at the start, before each of the 3 steps, and once at the end.
    EXPECT_EQ(streamed.progress_calls, 5u);
    EXPECT_TRUE(streamed.output == data);
}

TEST(QlzStream, ProgressAtLeastEvery4096Bytes) {
    const Bytes data = generate(Shape::Random, 10000);
    // Made of literals alone, so each item adds one byte and the output passes through every
    // multiple of 4096.
    auto streamed = stream_decode(writer::compressed_block(writer::Payload().literals(data)), no_limit);
    ASSERT_TRUE(streamed.result);
    // Start, outputs 0, 4,096 and 8,192, end.
    EXPECT_EQ(streamed.progress_calls, 5u);
}

TEST(QlzStream, TrailingBytesAreConsumedUpToThree) {
    const Bytes three{1, 2, 3};
    const Bytes four{1, 2, 3, 4};
    auto ok = stream_decode(writer::compressed_block(writer::Payload().literal('A').match(1, 3).trailing(three)), 4);
    ASSERT_TRUE(ok.result);
    EXPECT_EQ(ok.output, Bytes(4, 'A'));
    // Header, control word, literal, token and the three trailing bytes: the stream reads to the
    // block's end even though four bytes of output were complete before them.
    EXPECT_EQ(ok.consumed, 3u + 4 + 1 + 1 + 3);
    auto refused = stream_decode(writer::compressed_block(writer::Payload().literal('A').match(1, 3).trailing(four)), 4);
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().message, "unconsumed QuickLZ data");
}

TEST(QlzStream, RefusesBrokenBlocks) {
    using writer::Payload;
    struct Case {
        const char* name;
        Bytes block;
        // The length announced to the decoder; 0 stands for the block's own size.
        std::uint64_t encoded_len;
        const char* error;
        Failure::Kind kind = Failure::Kind::Malformed;
    };
    const Bytes data = generate(Shape::Text, 100);
    const Bytes literal_a = from_hex("4d 09 04 02000080 41 04");
    // The stream reports any missing byte as "truncated QuickLZ input", where the whole-block
    // decoder tells a cut field from a missing reference: the row "match with no byte left" has
    // another message there. Nine bytes of literal_a announced as 8 fail on the stored length,
    // before the payload matters.
    const Case cases[] = {
        {"nothing", {}, 0, "truncated QuickLZ input"},
        // The flag byte is read first, so a short level-2 block is refused for its length.
        {"short level 2 header", from_hex("48 04"), 2, "truncated QuickLZ input"},
        {"level 2", from_hex("48 04 01 41"), 4, "unsupported QuickLZ flags: need level 3, no streaming",
         Failure::Kind::Unsupported},
        {"streaming buffer", from_hex("5c 04 01 41"), 4, "unsupported QuickLZ flags: need level 3, no streaming",
         Failure::Kind::Unsupported},
        {"decoded over the limit", writer::compress(data), 0, "QuickLZ decoded resource limit exceeded",
         Failure::Kind::ResourceLimit},
        {"encoded length other than stored", literal_a, 8, "QuickLZ stored/decoded length mismatch"},
        {"stored mismatch", writer::stored_block(data, {.decoded_len = 99}), 0, "QuickLZ raw length mismatch"},
        {"one byte into a control word", from_hex("4d 04 04 02"), 4, "truncated QuickLZ input"},
        {"literal missing", from_hex("4d 07 02 00000080"), 7, "truncated QuickLZ input"},
        {"match with no byte left", from_hex("4d 08 04 02000080 41"), 8, "truncated QuickLZ input"},
        {"token cut", from_hex("4d 0a 04 02000080 41 a300"), 10, "truncated QuickLZ input"},
        {"sentinel clear", from_hex("4d 08 01 01000000 41"), 8, "invalid QuickLZ control sentinel"},
        {"distance 0", writer::compressed_block(Payload().literal('A').match(0, 3)), 0,
         "invalid QuickLZ reference range"},
        {"before the first byte", writer::compressed_block(Payload().literals("ab").match(3, 3)), 0,
         "invalid QuickLZ reference range"},
        {"length past the end", writer::compressed_block(Payload().literal('A').match(1, 10), {.decoded_len = 10}), 0,
         "invalid QuickLZ reference range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is one below the 100 bytes of data, so the ResourceLimit row just exceeds it. The
        // other rows must fail for their own reason and get no_limit.
        const std::uint64_t limit = c.kind == Failure::Kind::ResourceLimit ? 99 : no_limit;
        auto streamed = stream_decode(c.block, limit, c.encoded_len ? c.encoded_len : c.block.size());
        ASSERT_FALSE(streamed.result);
        EXPECT_EQ(streamed.result.error().message, c.error);
        EXPECT_EQ(streamed.result.error().kind, c.kind);
    }
}

TEST(QlzStream, CallbackFailuresPassUnchanged) {
    const Bytes data = generate(Shape::Text, 150000);
    const Bytes block = writer::compress(data);
    const Failure io(Failure::Kind::Io, "disk gone (os error 5)");
    // Each round makes one callback fail: the 500th read, the second write or the third progress
    // call. The counters are behind the test of which, so the other two callbacks keep succeeding.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        std::size_t at = 0, reads = 0, writes = 0, progress_calls = 0;
        Bytes written;
        // There is no bounds check here: the copy relies on the decoder asking for no more than
        // the block.size() bytes announced to it.
        auto read = [&](std::span<std::uint8_t> into) -> Status {
            if (which == 0 && ++reads == 500) return std::unexpected(io);
            std::copy_n(block.data() + at, into.size(), into.data());
            at += into.size();
            return {};
        };
        auto write = [&](std::span<const std::uint8_t> piece) -> Status {
            // 150000 bytes need two whole pieces and a tail, so the second write fails with one
            // piece already delivered.
            if (which == 1 && ++writes == 2) return std::unexpected(io);
            written.insert(written.end(), piece.begin(), piece.end());
            return {};
        };
        auto progress = [&]() -> Status {
            if (which == 2 && ++progress_calls == 3) return std::unexpected(io);
            return {};
        };
        auto result = korvel_qlz::stream::decode_stream<Failure>(block.size(), no_limit, read, write, progress);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Failure::Kind::Io);
        EXPECT_EQ(result.error().message, io.message);
        // What was written before the failure is a prefix of the output in whole pieces.
        EXPECT_EQ(written.size() % 65536, 0u);
        // Also holds when the failure came before the first piece and nothing was written.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    }
}

TEST(QlzHistory, RefusesSlotsOutsideItsRing) {
    Bytes written;
    auto write = [&](std::span<const std::uint8_t> piece) -> Status {
        written.insert(written.end(), piece.begin(), piece.end());
        return {};
    };
    using History = korvel_qlz::stream::History<Failure, decltype(write)>;
    auto history = History::create(4, write);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->ring_len(), 4u);
    // Four pushes fill the ring and write nothing; output appears only on a flush. A fifth push is
    // refused instead of wrapping over the oldest byte.
    for (std::uint8_t b : {1, 2, 3, 4}) ASSERT_TRUE(history->push(b));
    EXPECT_EQ(history->push(5).error().message, "invalid history cursor");
    EXPECT_EQ(history->flush_tail(5).error().message, "invalid history output window");
    // Flushes the three newest bytes, so 1 stays behind. A tail of 5 is more than the ring holds
    // and was refused above without writing anything.
    ASSERT_TRUE(history->flush_tail(3));
    EXPECT_EQ(written, (Bytes{2, 3, 4}));

    // The ring takes the requested length when that is small, but stops at 0x20000 bytes, enough
    // for the farthest distance of 131071. Memory use therefore does not grow with the announced
    // output.
    auto big = History::create(1u << 30, write);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->ring_len(), 0x20000u);
}

}  // namespace
}  // namespace stream_test
