/*
 * Checks the lowest layer of the reader: the 16-byte header, identities, the binary field reader
 * and ranged reads from a source. Payloads are put together by hand, so each boundary can be hit
 * to the byte. The in-memory source counts reads and checkpoints and can be told to cancel or to
 * report a change, which lets tests see what was read before a failure as well as which error came
 * back.
 */
#include "korvel_sda/lib.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_base/alloc.hpp"
#include "korvel_sda/binary.hpp"
#include "sda_fixture.hpp"

namespace korvel_sda {
namespace lib_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::put_u64;
namespace kit = korvel_testkit::sda;

// The explicit length of 8 matters: a view made from the bare literal would stop at its first zero
// byte and lose part of the version and flag fields. The table offset follows as eight bytes,
// which makes 16 in all.
Bytes header(std::uint64_t table_offset, std::string_view head = std::string_view("ADS.\x01\x00\x00\x00", 8)) {
    Bytes out(head.begin(), head.end());
    put_u64(out, table_offset);
    return out;
}

TEST(SdaHeader, TableOffsetBoundariesAndSignature) {
    struct Case {
        std::string_view name;
        Bytes payload;
        std::string_view error;  // "" accepted
    };
    // Byte 6 carries the flag. The value 1 is accepted and 2 is refused with the same message as a
    // wrong version or signature.
    Bytes flagged = header(16, std::string_view("ADS.\x01\x00\x01\x00", 8));
    const Case cases[] = {
        {"T = 16 on a 16-byte member", header(16), ""},
        {"T = 15", header(15), "SDA table overlaps header"},
        {"T = 17", header(17), "SDA table outside input"},
        {"flag 1", flagged, ""},
        {"flag 2", header(16, std::string_view("ADS.\x01\x00\x02\x00", 8)), "unsupported SDA signature/version"},
        {"version 2", header(16, std::string_view("ADS.\x02\x00\x00\x00", 8)), "unsupported SDA signature/version"},
        {"version high byte", header(16, std::string_view("ADS.\x01\x01\x00\x00", 8)), "unsupported SDA signature/version"},
        {"signature", header(16, std::string_view("SDA.\x01\x00\x00\x00", 8)), "unsupported SDA signature/version"},
        {"15-byte member", Bytes(15, 0), "SDA member range outside source or truncated header"},
    };
    // Accepted cases all store 16, the lowest offset that clears the header. On a 16-byte member
    // it is also the highest, since the table may be empty but may not start past the end: 15
    // overlaps and 17 lies outside.
    for (const auto& c : cases) {
        kit::MemorySource source(c.payload);
        const auto t = read_header(source, 0, source.len());
        if (c.error.empty()) {
            ASSERT_TRUE(t) << c.name << ": " << t.error().message;
            EXPECT_EQ(*t, 16u) << c.name;
        } else {
            ASSERT_FALSE(t) << c.name;
            EXPECT_EQ(t.error().message, c.error) << c.name;
        }
    }
    EXPECT_EQ(check_signature(Bytes{'A', 'D', 'S', '.', 1, 0, 0}).error().message, "truncated SDA header");
    // The result is a value as well as a verdict: a payload with flag 1 yields true.
    EXPECT_EQ(check_signature(flagged), true);
}

TEST(SdaHeader, MemberRangeAndTableLimit) {
    // A member at [10, 26) of a 26-byte source: its end equals the source's length.
    Bytes file(10, 0xAA);
    const Bytes member = header(16);
    file.insert(file.end(), member.begin(), member.end());
    kit::MemorySource source(file);
    // Start and end are positions in the source, but the returned table offset is the stored 16,
    // counted from the member's start, not 26.
    EXPECT_EQ(read_header(source, 10, 26), 16u);
    EXPECT_EQ(read_header(source, 10, 27).error().message, "SDA member range outside source or truncated header");
    // Start after end is refused as a bad range, so the length is never taken from a subtraction
    // that wraps.
    EXPECT_EQ(read_header(source, 26, 10).error().message, "SDA member range outside source or truncated header");

    // A table of exactly 16 MiB is accepted, one byte more is not.
    for (const std::uint64_t extra : {0, 1}) {
        Bytes big = header(16);
        // The header's 16 bytes come on top of the table, so the extra byte counts against the
        // table limit alone.
        big.resize(16 + 16'777'216 + extra);
        kit::MemorySource large(std::move(big));
        const auto t = read_header(large, 0, large.len());
        if (extra == 0) {
            EXPECT_EQ(t, 16u);
        } else {
            EXPECT_EQ(t.error(), (Error{ErrorKind::ResourceLimit, "SDA table resource limit exceeded"}));
        }
        // The table size follows from the member's end and the offset, so an oversized table is
        // refused without reading it.
        EXPECT_EQ(large.reads(), 1u) << "only the header is read";
    }
}

TEST(SdaIdentity, KeptReversedShownAndOrderedAsNumbers) {
    std::array<std::uint8_t, 16> file{};
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
    const Identity id = Identity::from_file_bytes(file);
    EXPECT_EQ(id.bytes[0], 0x0F);
    EXPECT_EQ(id.text(), "0f0e0d0c-0b0a-0908-0706-050403020100");
    // Sorted after every identity whose last file byte is below 0x0F.
    std::array<std::uint8_t, 16> lower{};
    // All other bytes are at their highest, so the comparison can come out as less only if the
    // last file byte decides first.
    lower.fill(0xFF);
    lower[15] = 0x0E;
    EXPECT_LT(Identity::from_file_bytes(lower), id);
}

TEST(SdaBinaryReader, FieldsCountsAndFloats) {
    Bytes bytes;
    put_u64(bytes, 100'000);
    put_u64(bytes, 100'001);
    binary::Reader counts(bytes);
    // The limit of 100,000 is inclusive; the next count, one higher, is refused.
    EXPECT_EQ(counts.read_count(), 100'000u);
    EXPECT_EQ(counts.read_count().error(), (Error{ErrorKind::ResourceLimit, "SDA record resource limit exceeded"}));
    EXPECT_EQ(counts.remaining(), 8u) << "a failed read does not move the cursor";

    // Two records of 10 bytes need 20 bytes after the count; 19 are there.
    Bytes table;
    put_u64(table, 2);
    table.resize(8 + 19);
    binary::Reader records(table);
    // The argument is the size of one record, so a count is accepted only if that many records can
    // still follow.
    EXPECT_EQ(records.read_table_count(10).error().message, "truncated SDA record table");
    table.push_back(0);
    binary::Reader enough(table);
    EXPECT_EQ(enough.read_table_count(10), 2u);

    Bytes floats;
    korvel_testkit::put_u32(floats, 0x3F800000);  // 1.0
    korvel_testkit::put_u32(floats, 0x7FC00000);  // NaN
    korvel_testkit::put_u32(floats, 0xFF800000);  // -inf
    binary::Reader nan(floats);
    EXPECT_EQ(nan.read_finite_f32s<3>().error().message, "non-finite SDA coordinate/attribute");
    // Seven bytes hold one whole float and part of a second. Three floats need 12, so the shortage
    // is reported.
    floats.resize(7);
    binary::Reader short_floats(floats);
    EXPECT_EQ(short_floats.read_finite_f32s<3>().error().message, "truncated binary field");
    Bytes finite;
    // These are finite values at the edges: only an exponent with all bits set means NaN or
    // infinity, and 0x7F7FFFFF is just below that.
    korvel_testkit::put_u32(finite, 0x7F7FFFFF);  // the largest finite float
    korvel_testkit::put_u32(finite, 0x80000000);  // -0
    korvel_testkit::put_u32(finite, 0x00000001);  // a subnormal
    binary::Reader ok(finite);
    EXPECT_TRUE(ok.read_finite_f32s<3>());
}

TEST(SdaSourceRange, BudgetBoundsAndAllocation) {
    kit::MemorySource source(Bytes(100, 7));
    // Starts with the wrong size and content to show that the read replaces both.
    Bytes buffer(3, 1);
    ASSERT_TRUE(read_source_range(source, 10, 30, 20, buffer));
    EXPECT_EQ(buffer, Bytes(20, 7));
    EXPECT_EQ(source.checkpoints(), 2u) << "a checkpoint before and after the read";
    // From 10 to 31 is 21 bytes, one over the budget of 20, though the range lies inside the
    // source.
    EXPECT_EQ(read_source_bytes(source, 10, 31, 20).error(),
              (Error{ErrorKind::ResourceLimit, "source range exceeds byte input budget"}));
    EXPECT_EQ(read_source_bytes(source, 90, 101, 100).error().message, "source range outside input");
    // Reversed ends must count as a bad range; an unsigned 10 - 30 would wrap and look like a
    // budget problem.
    EXPECT_EQ(read_source_bytes(source, 30, 10, 100).error().message, "source range outside input");

    // The cap lasts until the end of the test, so this part stays last. Eleven bytes fit the
    // source and the budget but not the cap, and the failed allocation must come back as an error
    // value.
    korvel_base::alloc::ScopedAllocationCap cap(10);
    const auto refused = read_source_bytes(source, 0, 11, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("cannot allocate SDA data: ")) << refused.error().message;
    EXPECT_GT(refused.error().message.size(), std::string_view("cannot allocate SDA data: ").size());
}

// The source's own error kind and text must reach the caller unchanged, so that a change or a
// cancellation can be told apart from malformed data.
TEST(SdaSourceRange, SourceFailuresPassThrough) {
    kit::MemorySource source(Bytes(100, 7));
    source.change_after(1);
    EXPECT_EQ(read_source_bytes(source, 0, 10, 10).error(),
              (Error{ErrorKind::SourceChanged, std::string(kit::MemorySource::changed_text)}));
    kit::MemorySource canceled(Bytes(100, 7));
    // No check is allowed to pass, so the one made before the read fails and the source is left
    // untouched.
    canceled.cancel_after(0);
    EXPECT_EQ(read_source_bytes(canceled, 0, 10, 10).error(),
              (Error{ErrorKind::Io, std::string(kit::MemorySource::canceled_text)}));
    EXPECT_EQ(canceled.reads(), 0u);
}

}  // namespace
}  // namespace lib_test
}  // namespace korvel_sda
