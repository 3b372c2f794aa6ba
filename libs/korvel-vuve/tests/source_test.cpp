// Bounded range reads, member reads, the fingerprint stream and container recognition, over
// sources held in memory.
#include <gtest/gtest.h>

#include <atomic>

#include "korvel_testkit/batched_source.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/source.hpp"

namespace source_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using namespace korvel_vuve;

// Byte i holds i * 7 modulo 256, so index 36 gives 252 and index 37 wraps to 3. Since 7 is odd,
// the pattern repeats only after 256 bytes, and a read shifted by a few places gives different
// content.
Bytes counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7);
    return out;
}

// start and end form a half-open range, and budget caps its length in bytes.
struct RangeCase {
    std::string_view name;
    std::uint64_t start, end, budget;
    std::string_view error;  // empty: success
};

TEST(ReadRange, BoundsAndBudgets) {
    const RangeCase cases[] = {
        {"whole source", 0, 10, 10, ""},
        {"ending exactly at the length", 4, 10, 100, ""},
        {"one byte past the length", 4, 11, 100, "source range outside input"},
        {"end before start", 5, 4, 100, "source range outside input"},
        {"exactly the budget", 2, 6, 4, ""},
        {"one byte over the budget", 2, 7, 4, "source range exceeds byte input budget"},
        {"outside and over budget reports outside", 0, 11, 1, "source range outside input"},
        {"empty range at the length", 10, 10, 0, ""},
    };
    MemorySource source(counting(10));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ends are checked against the length and against each other: 4 to 11 on ten bytes
        // fails, and so does 5 to 4. The row 2 to 6 with budget 4 passes and yields 14, 21, 28,
        // 35.
        auto bytes = source::read_range(source, c.start, c.end, c.budget);
        if (c.error.empty()) {
            ASSERT_TRUE(bytes) << bytes.error().message;
            EXPECT_EQ(*bytes, Bytes(source.bytes().begin() + c.start, source.bytes().begin() + c.end));
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().message, c.error);
            // The expected kind follows from the message: a range outside the input is Malformed,
            // a budget refusal is ResourceLimit. The row 0 to 11 with budget 1 breaks both rules
            // and must report the first, so bounds are judged before the budget.
            EXPECT_EQ(bytes.error().kind, c.error.starts_with("source range outside") ? VuveErrorKind::Malformed
                                                                                         : VuveErrorKind::ResourceLimit);
        }
    }
}

TEST(ReadRange, EmptyRangeStillAsksTheSource) {
    MemorySource source(counting(10));
    auto bytes = source::read_range(source, 3, 3, 0);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    EXPECT_EQ(source.read_calls(), 1u);
    // Before, inside the read, and after.
    EXPECT_EQ(source.check_calls(), 3u);
}

TEST(ReadRange, ChangedSourceFailsBeforeAndAfterTheRead) {
    MemorySource source(counting(10));
    source.set_changed(true);
    auto before = source::read_range(source, 0, 4, 4);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().kind, VuveErrorKind::SourceChanged);
    EXPECT_EQ(source.read_calls(), 0u);

    source.set_changed(false);
    source.change_after_checks(2);  // the check before and the one inside the read pass
    // The read itself succeeds here, yet the third check fails and the bytes are dropped, so the
    // caller gets an error instead of data that may mix two states of the source.
    auto after = source::read_range(source, 0, 4, 4);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, VuveErrorKind::SourceChanged);
    EXPECT_EQ(after.error().message, MemorySource::changed_text);
}

// A source far larger than memory, for the allocation refusal.
class HugeSource final : public source::ByteSource {
public:
    // With the largest possible length no ordered range is out of bounds, which leaves allocation
    // as the step that can refuse.
    std::uint64_t len() const override { return UINT64_MAX; }
    VuveResult<void> ensure_unchanged() const override { return {}; }
    VuveResult<void> read_exact_at(std::uint64_t, std::span<std::uint8_t>) const override { return {}; }
};

TEST(ReadRange, UnallocatableRangeIsAResourceLimit) {
    HugeSource source;
    // The range is 2^63 + 1 bytes long, more than a vector of bytes can hold with a 64-bit signed
    // difference type. Bounds and budget both admit it, so the failure has to come back as an
    // error value and not as an exception.
    auto bytes = source::read_range(source, 0, (std::uint64_t{1} << 63) + 1, UINT64_MAX);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, VuveErrorKind::ResourceLimit);
    EXPECT_TRUE(bytes.error().message.starts_with("cannot allocate source range: ")) << bytes.error().message;
}

TEST(ReadMemberBytes, FailuresNameTheMember) {
    MemorySource source(counting(100));
    BxpkMember member;
    member.path = {"index.xml"};
    member.offset = 10;
    member.length = 20;
    auto ok = source::read_member_bytes(source, member, 20);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, Bytes(source.bytes().begin() + 10, source.bytes().begin() + 30));

    auto over = source::read_member_bytes(source, member, 19);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().path, std::vector<std::string>{"index.xml"});
    EXPECT_EQ(over.error().message, "source range exceeds byte input budget");

    member.path = {"sheet.bxp", "tileset.xml"};
    // Adding the length of 20 would wrap round to 16, which looks like an ordinary end offset. The
    // sum must therefore be checked before it is used as a range, and the failure gets its own
    // message.
    member.offset = UINT64_MAX - 3;
    auto overflow = source::read_member_bytes(source, member, 100);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().kind, VuveErrorKind::Malformed);
    EXPECT_EQ(overflow.error().message, "member range overflow");
    EXPECT_EQ(overflow.error().path, (std::vector<std::string>{"sheet.bxp", "tileset.xml"}));
}

// chunks keeps the size of each delivery in order and streamed their joined bytes, so a test can
// judge the split and the content apart. What arrived before a failure stays in both.
struct FingerprintRun {
    VuveResult<void> result;
    std::vector<std::size_t> chunks;
    Bytes streamed;
};

FingerprintRun run_fingerprint(const source::ByteSource& source, const CancelProbe& cancel = NeverCancelled{}) {
    FingerprintRun run{{}, {}, {}};
    run.result = source::fingerprint(
        source,
        [&run](std::span<const std::uint8_t> chunk) -> VuveResult<void> {
            run.chunks.push_back(chunk.size());
            run.streamed.insert(run.streamed.end(), chunk.begin(), chunk.end());
            return {};
        },
        cancel);
    return run;
}

TEST(Fingerprint, StreamsEveryByteInChunks) {
    // The chunk size is 65536 bytes and the remainder goes last: 200000 = 3 * 65536 + 3392. An
    // exact multiple has no empty chunk after it, and an empty source never calls the sink.
    const struct {
        std::size_t size;
        std::vector<std::size_t> chunks;
    } cases[] = {{0, {}}, {1, {1}}, {65'536, {65'536}}, {65'537, {65'536, 1}}, {200'000, {65'536, 65'536, 65'536, 3'392}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        MemorySource source(counting(c.size));
        auto run = run_fingerprint(source);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.chunks, c.chunks);
        EXPECT_EQ(run.streamed, source.bytes());
    }
}

TEST(Fingerprint, CancelledBeforeAChunkOrAtTheEnd) {
    MemorySource source(counting(70'000));
    std::atomic<bool> flag{true};
    auto at_once = run_fingerprint(source, FlagProbe(flag));
    ASSERT_FALSE(at_once.result);
    EXPECT_EQ(at_once.result.error().kind, VuveErrorKind::Cancelled);
    EXPECT_EQ(at_once.result.error().message, "Source fingerprint canceled");
    EXPECT_TRUE(at_once.chunks.empty());

    // Two chunks ask twice; the third question comes after the last chunk.
    int asked = 0;
    auto at_end = run_fingerprint(source, CallbackProbe([&asked] { return ++asked == 3; }));
    ASSERT_FALSE(at_end.result);
    EXPECT_EQ(at_end.result.error().message, "Source fingerprint canceled");
    // The sink has seen every byte, yet the result is an error. Receiving the whole stream is thus
    // no sign of success; the result decides.
    EXPECT_EQ(at_end.chunks.size(), 2u);
}

TEST(Fingerprint, SinkAndSourceFailuresStopTheStream) {
    // This size makes three chunks, the last of 8928 bytes, so a stream that went on past the
    // failing second call would show as calls == 3.
    MemorySource source(counting(140'000));
    int calls = 0;
    auto sink_failure = source::fingerprint(
        source,
        [&calls](std::span<const std::uint8_t>) -> VuveResult<void> {
            if (++calls == 2) return std::unexpected(vuve_error(VuveErrorKind::Internal, "sink full"));
            return {};
        },
        NeverCancelled{});
    ASSERT_FALSE(sink_failure);
    EXPECT_EQ(sink_failure.error().message, "sink full");
    EXPECT_EQ(calls, 2);

    source.fail_reads(vuve_error(VuveErrorKind::Io, "disk gone"));
    auto read_failure = run_fingerprint(source);
    ASSERT_FALSE(read_failure.result);
    EXPECT_EQ(read_failure.result.error().kind, VuveErrorKind::Io);
    EXPECT_EQ(read_failure.result.error().message, "disk gone");
}

TEST(Fingerprint, ASourceReadInBatchesCostsOneCheckAChunkAndStopsAtAChange) {
    korvel_testkit::BatchedSource source(counting(200'000));
    auto whole = run_fingerprint(source);
    ASSERT_TRUE(whole.result);
    EXPECT_EQ(whole.streamed, counting(200'000));
    EXPECT_EQ(source.batch_reads(), 4u);
    EXPECT_EQ(source.checks(), 6u);  // once before, once after each chunk, once at the end

    // A chunk read while the source changed never reaches the sink.
    korvel_testkit::BatchedSource changing(counting(200'000));
    changing.change_during_read(3);
    auto changed = run_fingerprint(changing);
    ASSERT_FALSE(changed.result);
    EXPECT_EQ(changed.result.error().kind, VuveErrorKind::SourceChanged);
    // Two chunks, 131072 bytes, are already out when the change is found, so a sink has to treat
    // its state as void when the result is an error.
    EXPECT_EQ(changed.chunks.size(), 2u);
}

Bytes with_tail(std::string_view head, std::size_t fill, std::string_view tail) {
    Bytes out = ascii(head);
    out.insert(out.end(), fill, '.');
    const Bytes t = ascii(tail);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// A set kind means success and error is then ignored; without a kind, error must match exactly.
struct DetectCase {
    std::string_view name;
    Bytes bytes;
    std::optional<ContainerKind> kind;
    std::string_view error;
};

TEST(DetectContainerKind, Boundaries) {
    // Eight dots, four version bytes and the marker make 16 bytes, the shortest input that gets
    // its trailer judged. The low version byte comes first, at index 8, which is where the version
    // 1 copy differs.
    Bytes bxpk_v2 = with_tail("", 8, "");
    for (std::uint8_t b : {2, 0, 0, 0}) bxpk_v2.push_back(b);
    for (char c : std::string_view("KPXB")) bxpk_v2.push_back(static_cast<std::uint8_t>(c));
    Bytes bxpk_v1 = bxpk_v2;
    bxpk_v1[8] = 1;
    Bytes bxcn_v2 = with_tail("BXCN", 20, "");
    // Index 4, straight after the marker, decides the version. The bytes behind it stay dots in
    // both variants, and version 1 is accepted all the same.
    bxcn_v2[4] = 2;
    Bytes bxcn_v1 = bxcn_v2;
    bxcn_v1[4] = 1;

    // The rows fix the order of the tests. A ZRES tail is looked for first, then a BXCN head, and
    // then 16 bytes are needed before a KPXB trailer counts: 11 dots plus KPXB is 15 bytes and
    // truncated. Bare BXCN passes the marker test and fails on the range read that follows.
    const DetectCase cases[] = {
        {"three bytes", ascii("ZRE"), {}, "truncated VUVe container marker"},
        {"bare BXCN head", ascii("BXCN"), {}, "source range outside input"},
        {"four other bytes", ascii("abcd"), {}, "truncated VUVe container header/trailer"},
        {"fifteen bytes", with_tail("", 11, "KPXB"), {}, "truncated VUVe container header/trailer"},
        {"four bytes ZRES", ascii("ZRES"), ContainerKind::LegacyZres, ""},
        {"ZRES tail wins over a BXCN head", with_tail("BXCN", 30, "ZRES"), ContainerKind::LegacyZres, ""},
        {"BXCN version 1", bxcn_v1, ContainerKind::Bxcn, ""},
        {"BXCN version 2", bxcn_v2, {}, "unsupported BXCN version"},
        {"sixteen bytes KPXB version 1", bxpk_v1, ContainerKind::Bxpk, ""},
        {"sixteen bytes KPXB version 2", bxpk_v2, {}, "unsupported BXPK trailer version"},
        {"sixteen bytes without KPXB", with_tail("", 12, "KPXA"), {}, "unsupported VUVe container signature"},
        {"PDF text", ascii("%PDF-1.7\n%%EOF\n plus some more bytes"), {}, "unsupported VUVe container signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.bytes);
        auto kind = bxcn::detect_container_kind(source);
        if (c.kind) {
            ASSERT_TRUE(kind) << kind.error().message;
            EXPECT_EQ(*kind, *c.kind);
        } else {
            ASSERT_FALSE(kind);
            EXPECT_EQ(kind.error().message, c.error);
            EXPECT_TRUE(kind.error().path.empty());
        }
    }
}

TEST(DetectContainerKind, ChangedSourceIsReportedAsSuch) {
    MemorySource source(with_tail("", 12, "KPXB"));
    source.set_changed(true);
    auto kind = bxcn::detect_container_kind(source);
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace source_test
