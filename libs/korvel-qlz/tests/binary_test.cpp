#include "korvel_qlz/binary.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/qlz_writer.hpp"
#include "qlz_fixtures.hpp"

namespace binary_test {
namespace {

using korvel_qlz::binary::Cursor;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace writer = korvel_testkit::qlz;
using namespace qlz_test;

TEST(QlzCursor, TakesForwardAndRefusesShortReads) {
    const Bytes bytes = from_hex("01 02 03");
    Cursor in(bytes);
    EXPECT_EQ(in.take(2).value().size(), 2u);
    EXPECT_EQ(in.take(2).error().message, "truncated binary field");
    EXPECT_EQ(in.take(2).error().kind, korvel_qlz::ErrorKind::Malformed);
    EXPECT_EQ(in.take(1).value()[0], 3);
    EXPECT_EQ(in.remaining(), 0u);
}

struct Counted {
    std::size_t calls = 0;
    std::size_t fail_at = 0;  // the call (1-based) that fails, 0 for none

    auto callback() {
        return [this]() -> Status {
            ++calls;
            if (calls == fail_at) return std::unexpected(Failure(Failure::Kind::Cancelled, "Model loading canceled"));
            return {};
        };
    }
};

TEST(QlzProgress, CalledBeforeEachStepAndAtTheEnd) {
    struct Case {
        const char* name;
        Bytes block;
        std::size_t calls;
    };
    const Bytes data = generate(Shape::Random, 10000);
    const Case cases[] = {
        // Before the header, before each of 3 steps of at most 4,096 bytes, and at the end.
        {"stored 10,000 bytes", writer::stored_block(data), 5},
        {"stored 4,096 bytes", writer::stored_block(std::span(data).first(4096)), 3},
        // Literals only: points at outputs 0, 4,096 and 8,192, plus the first and the last call.
        {"compressed 10,000 literals", writer::compressed_block(writer::Payload().literals(data)), 5},
        {"compressed 4,097 literals", writer::compressed_block(writer::Payload().literals(std::span(data).first(4097))), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counted counted;
        auto decoded = korvel_qlz::binary::decode_with_progress<Failure>(c.block, 10000, counted.callback());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(counted.calls, c.calls);
        EXPECT_TRUE(*decoded == korvel_qlz::decode(c.block, 10000).value());
    }
}

TEST(QlzProgress, PointsFollowTheOutputThroughMatches) {
    // A match may carry the output past a point; the next point is 4,096 bytes after the call.
    writer::Payload payload;
    payload.literal('a');
    for (int i = 0; i < 40; ++i) payload.match(1, 258);  // 10,321 bytes
    const Bytes block = writer::compressed_block(payload);
    Counted counted;
    ASSERT_TRUE(korvel_qlz::binary::decode_with_progress<Failure>(block, 20000, counted.callback()));
    // Points at outputs 0, 4,129 and 8,257 (the first item boundaries past 4,096 steps), plus the
    // call before the header and the one at the end.
    EXPECT_EQ(counted.calls, 5u);
}

TEST(QlzProgress, CallbackFailureStopsDecodingUnchanged) {
    const Bytes data = generate(Shape::Text, 10000);
    const Bytes block = writer::compress(data);
    for (std::size_t fail_at = 1; fail_at <= 4; ++fail_at) {
        SCOPED_TRACE(fail_at);
        Counted counted{.fail_at = fail_at};
        auto decoded = korvel_qlz::binary::decode_with_progress<Failure>(block, 10000, counted.callback());
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, Failure::Kind::Cancelled);
        EXPECT_EQ(decoded.error().message, "Model loading canceled");
        EXPECT_EQ(counted.calls, fail_at);
    }
    // The first call comes before the header is looked at.
    Counted first{.fail_at = 1};
    auto refused = korvel_qlz::binary::decode_with_progress<Failure>(from_hex("48"), 10, first.callback());
    EXPECT_EQ(refused.error().kind, Failure::Kind::Cancelled);
}

TEST(QlzProgress, DecoderFailuresKeepTheirKindAndText) {
    struct Case {
        Bytes block;
        std::uint64_t limit;
        Failure::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {from_hex("5c 04 01 41"), 10, Failure::Kind::Unsupported, "unsupported QuickLZ flags: need level 3, no streaming"},
        {from_hex("4c 04 01 41"), 0, Failure::Kind::ResourceLimit, "QuickLZ decoded resource limit exceeded"},
        {from_hex("4d 08 01 01000000 41"), 10, Failure::Kind::Malformed, "invalid QuickLZ control sentinel"},
    };
    for (const auto& c : cases) {
        Counted counted;
        auto decoded = korvel_qlz::binary::decode_with_progress<Failure>(c.block, c.limit, counted.callback());
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

}  // namespace
}  // namespace binary_test
