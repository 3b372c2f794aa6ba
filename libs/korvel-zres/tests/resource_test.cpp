/*
 * Checks the path from a stored resource to its bytes: clamping budgets, probing for a QLZ
 * wrapper, opening with a charge against the budgets, and loading. Opening takes from both budgets
 * passed in by reference, so calls that share one Budgets object draw on the same remainder and
 * their order matters. Stores are assembled in a builder, built, then opened through an in-memory
 * source that counts reads and can report a change. Failures are compared by kind and text,
 * including the prefix that names the resource.
 */
#include "korvel_zres/resource.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/qlz_writer.hpp"
#include "zres_fixture.hpp"

namespace korvel_zres {
namespace resource_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using testing::never;
using testing::noise;
using testing::OpenedStore;
namespace kit = korvel_testkit::zres;
namespace qlz = korvel_testkit::qlz;

// The caps are 0x8000000 (128 MiB) encoded and 0x40000000 (1 GiB) decoded. They apply separately:
// in the last row the encoded side drops to its cap while 8,388,608 decoded passes through.
TEST(ClampBudgets, CapsEachBudgetAtItsLimit) {
    const struct {
        std::uint64_t encoded, decoded;
        Budgets expected;
    } cases[] = {
        {0, 0, {0, 0}},
        {1'024, 200, {1'024, 200}},
        {0x8000000, 0x40000000, {0x8000000, 0x40000000}},
        {0x8000001, 0x40000001, {0x8000000, 0x40000000}},
        {UINT64_MAX, 8'388'608, {0x8000000, 8'388'608}},
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_budgets(c.encoded, c.decoded), c.expected) << c.encoded;
}

TEST(ZresResource, ProbesRawAndWrappedResources) {
    struct Case {
        std::string_view name;
        Bytes bytes;
        std::uint64_t decoded;  // with wrapped: decoded length; 0 with an error
        bool wrapped;
        std::string_view error;
    };
    Bytes wrong_stored = kit::wrapped(noise(100), false);
    wrong_stored.push_back(0);  // the block's stored length no longer is the resource's length - 4
    Bytes huge = ascii("QLZ");
    huge.push_back(1);
    // The header announces one byte more than 1 GiB although the block holds only 64 bytes of
    // content, so the refusal has to come from the header alone.
    const Bytes block = qlz::compress(noise(64), {.header = qlz::HeaderForm::Long, .decoded_len = 0x40000001});
    huge.insert(huge.end(), block.begin(), block.end());
    Bytes limit = ascii("QLZ");
    limit.push_back(1);
    const Bytes at_limit = qlz::compress(noise(64), {.header = qlz::HeaderForm::Long, .decoded_len = 0x40000000});
    limit.insert(limit.end(), at_limit.begin(), at_limit.end());
    // "QL" is too short to match the three-letter mark and counts as raw, while a bare "QLZ"
    // matches it and is refused for lacking version 1 instead of falling back to raw.
    const Case cases[] = {
        {"two bytes", ascii("QL"), 2, false, ""},
        {"empty", Bytes{}, 0, false, ""},
        {"raw text", noise(5000), 5000, false, ""},
        {"wrapped, compressed", kit::wrapped(noise(5000)), 5000, true, ""},
        {"wrapped, stored", kit::wrapped(noise(100), false), 100, true, ""},
        {"version 2", kit::wrapped(noise(10), false, 2), 0, false, "unsupported QLZ wrapper; need version 1"},
        {"exactly QLZ", ascii("QLZ"), 0, false, "unsupported QLZ wrapper; need version 1"},
        {"decoded length above 1 GiB", huge, 0, false, "QuickLZ decoded resource limit exceeded"},
        {"decoded length of 1 GiB", limit, 0x40000000, true, ""},
        {"stored length mismatch", wrong_stored, 0, false, "QuickLZ stored/decoded length mismatch"},
    };
    for (const auto& c : cases) {
        kit::MemorySource source(c.bytes);
        const auto probe = probe_resource(source, 0, c.bytes.size(), never);
        if (c.error.empty()) {
            ASSERT_TRUE(probe) << c.name << ": " << probe.error().message;
            EXPECT_EQ(*probe, (Probe{c.decoded, c.wrapped})) << c.name;
            // A first read of 13 bytes covers the 4-byte wrapper plus a 9-byte long block header.
            // Probing must not pull in the payload, and an empty resource may cause no read at
            // all.
            EXPECT_LE(source.read_log().empty() ? 0 : source.read_log()[0].second, 13u) << c.name;
        } else {
            ASSERT_FALSE(probe) << c.name;
            EXPECT_EQ(probe.error().message, c.error) << c.name;
        }
    }
    // The source is empty, yet the error is about the limit: the claimed length, one byte above
    // 128 MiB, is refused before the source is touched.
    kit::MemorySource nothing(Bytes{});
    EXPECT_EQ(probe_resource(nothing, 0, 0x8000001, never).error(),
              (Error{ErrorKind::ResourceLimit, "ZRES encoded resource limit exceeded"}));
    EXPECT_EQ(nothing.reads(), 0u);
}

TEST(ZresResource, CumulativeBudgets) {
    kit::StoreBuilder b;
    b.add("first", noise(60)).add("second", noise(60)).add("wrapped", kit::wrapped(noise(1000)));
    OpenedStore s(b.build());
    Budgets budgets{100, 10'000};
    ASSERT_TRUE(open_resource(s.store, 0, budgets, never));
    // A raw resource costs its length on both sides: 100 - 60 = 40 encoded and 10,000 - 60 = 9,940
    // decoded. The second resource needs 60 encoded bytes and finds 40.
    EXPECT_EQ(budgets, (Budgets{40, 9'940}));
    EXPECT_EQ(open_resource(s.store, 1, budgets, never).error(),
              (Error{ErrorKind::ResourceLimit,
                     "ZRES resource \"second\": ZRES cumulative encoded budget exhausted"}));
    EXPECT_EQ(budgets, (Budgets{40, 9'940})) << "a refused charge changes nothing";

    // A decoded length the budget cannot pay for keeps the encoded charge.
    Budgets small{10'000, 999};
    EXPECT_EQ(open_resource(s.store, 2, small, never).error().message,
              "ZRES resource \"wrapped\": ZRES cumulative decoded budget exhausted");
    // The encoded charge is the resource's whole stored extent, wrapper included. It is taken
    // before the decoded length of 1,000 is held against 999, which is why only the decoded side
    // is untouched.
    EXPECT_EQ(small.encoded, 10'000 - (s.store.inventory[2].end - s.store.inventory[2].start));
    EXPECT_EQ(small.decoded, 999u);

    Budgets any{UINT64_MAX, UINT64_MAX};
    // Index 3 is one past the three entries. With no entry there is no name to quote, so the
    // message carries no resource prefix.
    EXPECT_EQ(open_resource(s.store, 3, any, never).error(), (Error{ErrorKind::Missing, "ZRES resource index outside inventory"}));
    EXPECT_EQ(open_resource(s.store, 0, any, [] { return true; }).error(), (Error{ErrorKind::Cancelled, "ZRES loading canceled"}));
    s.source.change_after(0);
    EXPECT_EQ(open_resource(s.store, 0, any, never).error().kind, ErrorKind::SourceChanged);
}

TEST(ZresResource, LoadsWholeResources) {
    kit::StoreBuilder b;
    b.add("raw", noise(300)).add("Export.bin", kit::wrapped(noise(20'000))).add("broken", kit::wrapped(noise(5000)));
    // This reference points into the builder, so the damage has to be done before build() for the
    // store to contain it.
    Bytes& broken = b.resource(2).bytes;
    // The control word is little-endian, so its byte 3 holds bits 24 to 31 and the mask 0x7F
    // clears bit 31 alone.
    broken[4 + 9 + 3] &= 0x7F;  // the first control word's sentinel, after the wrapper and the header
    OpenedStore s(b.build());
    Budgets budgets = clamp_budgets(UINT64_MAX, UINT64_MAX);
    EXPECT_EQ(load_resource_with_progress(s.store, 0, budgets, never), noise(300));
    // Opening by itself reports the decoded length and the wrapper without decoding. It also
    // charges the budgets, and the load of the same index below charges them again.
    const auto handle = open_resource(s.store, 1, budgets, never);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->decoded_len, 20'000u);
    EXPECT_TRUE(handle->wrapped);
    EXPECT_EQ(load_resource_with_progress(s.store, 1, budgets, never), noise(20'000));
    const auto failed = load_resource_with_progress(s.store, 2, budgets, never);
    EXPECT_EQ(failed.error(), (Error{ErrorKind::Malformed, "ZRES resource \"broken\": invalid QuickLZ control sentinel"}));

    // Opening asks 5 times and the range read 4; the decoder asks before the header, before the
    // first item and then after every 4,096 bytes: the 12th question comes mid-decode.
    kit::CancelAfter cancel{.n = 12};
    const auto canceled = load_resource_with_progress(s.store, 1, budgets, cancel.callback());
    EXPECT_EQ(canceled.error(), (Error{ErrorKind::Cancelled, "ZRES resource \"Export.bin\": ZRES loading canceled"}));
}

TEST(ZresResource, PrefixEscapesTheName) {
    // The quote and the newline come out as backslash escapes, so a hostile or odd name cannot end
    // the quoted part early or split the message over two lines. The error kind passes through
    // unchanged.
    EXPECT_EQ(resource_failure("a\"b\n", Error{ErrorKind::Malformed, "inner"}),
              (Error{ErrorKind::Malformed, "ZRES resource \"a\\\"b\\n\": inner"}));
}

}  // namespace
}  // namespace resource_test
}  // namespace korvel_zres
