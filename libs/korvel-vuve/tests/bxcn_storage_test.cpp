// The paged storage of BXCN containers: page sizes, the index byte budget, claimed ranges,
// page-map chains and stream location, over files written by the BXCN fixture writer.
#include <gtest/gtest.h>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn/storage.hpp"

namespace bxcn_storage_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using namespace korvel_vuve;
namespace storage = korvel_vuve::bxcn::storage;
namespace writer = korvel_testkit::bxcn;

// The bytes repeat only after 256 positions, because 13 is odd: position 0 holds 1, position 1
// holds 14 and position 20 holds 5 (261 modulo 256). A piece that is dropped or shifted by less
// than 256 bytes therefore shows up in a comparison.
Bytes counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return out;
}

// Builds the twelve bytes that locate_stream takes: the page number of the stream's page map, then
// the stream's length in bytes. The limit test uses it to state lengths that no builder could
// write out as real data.
Bytes descriptor(std::uint32_t map_page, std::uint64_t length) {
    Bytes out;
    writer::put_u32(out, map_page);
    writer::put_u64(out, length);
    return out;
}

// Compares the whole error, not just its text. Storage errors are expected to carry neither a path
// nor a span, so a storage function that starts filling them in fails here.
void expect_error(const VuveError& error, VuveErrorKind kind, std::string_view message) {
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.kind, kind);
    EXPECT_TRUE(error.path.empty());
    EXPECT_FALSE(error.span);
}

// Accepted page sizes are powers of two, with 512 and 65,536 as the outermost accepted cases, and
// the file must be a whole number of pages. Each refused row breaks one of these rules: 256 / 512
// is aligned but the page is too small, 768 / 1536 is aligned but no power of two, and 4096 / 2048
// is half a page. An empty file counts as zero whole pages, so 512 / 0 opens, while 2^33 / 0 can
// only fail on its page size.
TEST(BxcnStorage, PageSizesAndAlignment) {
    const struct {
        std::uint64_t page_size;
        std::uint64_t length;
        bool accepted;
    } cases[] = {
        {512, 1024, true},       {65'536, 131'072, true}, {4096, 4096 * 3, true}, {512, 0, true},
        {256, 512, false},       {131'072, 262'144, false}, {1000, 2000, false},  {768, 1536, false},
        {0, 1024, false},        {4096, 4096 * 3 + 1, false}, {4096, 2048, false},
        {UINT64_C(1) << 33, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.page_size << " / " << c.length);
        MemorySource source(Bytes(c.length, 0));
        auto opened = storage::open(source, c.page_size);
        if (c.accepted) {
            ASSERT_TRUE(opened) << opened.error().message;
            // A newly opened storage starts with both budgets full and nothing claimed. The other
            // tests subtract from these numbers, so a changed limit has to be changed there too.
            EXPECT_EQ(opened->page_size, c.page_size);
            EXPECT_EQ(opened->index_byte_budget, 8'388'608u);
            EXPECT_EQ(opened->decoded_metadata_budget, 16'777'216u);
            EXPECT_TRUE(opened->claimed.empty());
        } else {
            ASSERT_FALSE(opened);
            expect_error(opened.error(), VuveErrorKind::Unsupported, "unsupported BXCN page size or file alignment");
        }
    }
}

// All reads go through one storage, so each step starts from the budget the previous one left. The
// source is one 4096-byte page longer than the 8 MiB budget, which keeps the first read of
// 8,388,609 bytes inside the file: only the budget can refuse it.
TEST(BxcnStorage, IndexByteBudgetOfOnePass) {
    MemorySource source(Bytes(8'388'608 + 4096, 0));
    auto s = storage::open(source, 4096).value();

    auto over = storage::read_index_bytes(s, 0, 8'388'609);
    ASSERT_FALSE(over);
    expect_error(over.error(), VuveErrorKind::ResourceLimit, "aggregate BXCN index byte limit exceeded");
    EXPECT_EQ(s.index_byte_budget, 8'388'608u) << "a refused read spends nothing";

    // A reversed range is refused before its size is taken; 9 - 10 in unsigned arithmetic would be
    // an enormous length. It costs nothing, as the next budget check shows.
    auto reversed = storage::read_index_bytes(s, 10, 9);
    ASSERT_FALSE(reversed);
    expect_error(reversed.error(), VuveErrorKind::Malformed, "BXCN range overflow");

    // A read that fails in the source still spends its bytes.
    auto outside = storage::read_index_bytes(s, source.len() - 2, source.len() + 4);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message, "source range outside input");
    // The range ran from two bytes before the end to four bytes past it, six bytes in all:
    // 8,388,608 - 6 = 8,388,602. The two refused reads before it are not in that sum.
    EXPECT_EQ(s.index_byte_budget, 8'388'602u);

    // A read of exactly what is left is allowed and brings the budget to 0.
    ASSERT_EQ(storage::read_index_bytes(s, 100, 100 + 8'388'602).value().size(), 8'388'602u);
    EXPECT_EQ(s.index_byte_budget, 0u);
    // An empty range needs no budget, so it still succeeds at 0, while a single byte does not.
    EXPECT_TRUE(storage::read_index_bytes(s, 5, 5));
    auto exhausted = storage::read_index_bytes(s, 0, 1);
    ASSERT_FALSE(exhausted);
    expect_error(exhausted.error(), VuveErrorKind::ResourceLimit, "aggregate BXCN index byte limit exceeded");
}

// Four pages of 512 bytes are numbered 0 to 3. Page 0 exists in the file but is refused as a
// target, with the same message as a page past the end; page 4 would start at 2048, exactly where
// the file stops. The storage is const here, as finding an offset neither spends budget nor claims
// anything.
TEST(BxcnStorage, PageOffsets) {
    MemorySource source(Bytes(4 * 512, 0));
    const auto s = storage::open(source, 512).value();
    EXPECT_EQ(storage::page_offset(s, 1).value(), 512u);
    EXPECT_EQ(storage::page_offset(s, 3).value(), 1536u);
    for (std::uint32_t page : {0u, 4u, 5u, UINT32_MAX}) {
        auto offset = storage::page_offset(s, page);
        ASSERT_FALSE(offset) << page;
        expect_error(offset.error(), VuveErrorKind::Malformed, "BXCN page outside source");
    }
}

TEST(BxcnStorage, ClaimsMayTouchButNotShareBytes) {
    MemorySource source(Bytes(512, 0));
    auto s = storage::open(source, 512).value();
    const struct {
        std::uint64_t start, end;
        bool accepted;
    } steps[] = {
        {100, 200, true}, {200, 300, true}, {50, 100, true}, {150, 250, false}, {0, 1000, false},
        {199, 201, false}, {299, 300, false}, {49, 51, false}, {300, 301, true}, {0, 50, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.start << ".." << step.end);
        auto claimed = storage::claim(s, step.start, step.end);
        if (step.accepted) {
            EXPECT_TRUE(claimed);
        } else {
            ASSERT_FALSE(claimed);
            expect_error(claimed.error(), VuveErrorKind::Malformed, "overlapping BXCN streams or page maps");
        }
    }
    // The map goes from start to end. Neighbours stay separate entries even where they touch, and
    // the refused steps have left nothing behind.
    EXPECT_EQ(s.claimed, (std::map<std::uint64_t, std::uint64_t>{{0, 50}, {50, 100}, {100, 200}, {200, 300}, {300, 301}}));
}

// The lengths sit on both sides of each page boundary. 499 fills the first page and 500 needs a
// second; 499 + 508 = 1007 fills two and 1008 needs a third. 2000 takes four, since three hold
// 1515 and four hold 2023.
TEST(BxcnStorage, ChainCapacitiesAt512BytePages) {
    // The first page carries 499 page-map bytes, every further page 508.
    const struct {
        std::size_t length;
        std::size_t pages;
    } cases[] = {{1, 1}, {499, 1}, {500, 2}, {1007, 2}, {1008, 3}, {2000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        writer::BxcnBuilder b(512);
        const Bytes bytes = counting(c.length);
        const std::uint32_t first = b.page_map(bytes);
        MemorySource source(b.finish());
        auto s = storage::open(source, 512).value();
        auto map = storage::read_page_map(s, first, c.length);
        ASSERT_TRUE(map) << map.error().message;
        EXPECT_EQ(*map, bytes);
        EXPECT_EQ(s.claimed.size(), c.pages);
        // Every page is claimed whole; the reads were the headers and the bytes carried.
        EXPECT_EQ(s.claimed.begin()->first, b.offset_of(first));
        // The first page costs a 13-byte header and each further page a 4-byte one. For 2000 bytes
        // on four pages that is 2000 + 13 + 12 = 2025, leaving 8,386,583.
        EXPECT_EQ(s.index_byte_budget, 8'388'608 - c.length - 13 - 4 * (c.pages - 1));
    }
}

TEST(BxcnStorage, BrokenChains) {
    const Bytes two_pages = counting(600);  // 499 + 101 at 512-byte pages
    // 499 + 508 + 93 bytes, so the chain has three pages.
    const Bytes three_pages = counting(1100);
    struct Case {
        std::string_view name;
        Bytes bytes;
        writer::ChainOptions options;
        std::optional<std::uint64_t> expected_length;  // asked of the reader instead of the real one
        VuveErrorKind kind;
        std::string_view error;  // empty: the bytes come back
    };
    // In next_of the first number is the place in the chain, counted from 0, and the second is the
    // page written as its next page; a fresh builder puts the chain's first page on page 1. The
    // back link from the third page needs a stored and expected length of 1700: three pages hold
    // only 1515 bytes, so the reader has to follow the link. Once all bytes are there, a next page
    // is reported as excess instead. A cycle is reported as such, although the page it returns to
    // is also claimed already.
    const Case cases[] = {
        {"one page, next 0", counting(10), {}, {}, {}, ""},
        {"one page with a next page", counting(10), {.extra_pages = 1}, {}, VuveErrorKind::Malformed,
         "excess BXCN page-map chain"},
        {"two pages with a third", two_pages, {.extra_pages = 1}, {}, VuveErrorKind::Malformed, "excess BXCN page-map chain"},
        {"next names its own first page", two_pages, {.next_of = {{0, 1}}}, {}, VuveErrorKind::Malformed,
         "cyclic BXCN page map"},
        {"third page back to the second", three_pages,
         {.stored_length = 1700, .pages = std::vector<std::uint32_t>{1, 2, 3}, .next_of = {{2, 2}}}, std::uint64_t{1700},
         VuveErrorKind::Malformed, "cyclic BXCN page map"},
        {"next names page 0 while bytes are missing", two_pages, {.next_of = {{0, 0}}}, {}, VuveErrorKind::Malformed,
         "BXCN page outside source"},
        {"next beyond the file", two_pages, {.next_of = {{0, 999}}}, {}, VuveErrorKind::Malformed,
         "BXCN page outside source"},
        {"version 2", counting(10), {.version = 2}, {}, VuveErrorKind::Unsupported, "unsupported BXCN page-map version"},
        {"version 0", counting(10), {.version = 0}, {}, VuveErrorKind::Unsupported, "unsupported BXCN page-map version"},
        {"stored length one short", counting(10), {.stored_length = 9}, {}, VuveErrorKind::Malformed,
         "BXCN page-map length mismatch"},
        {"expected length one more", counting(10), {}, std::uint64_t{11}, VuveErrorKind::Malformed,
         "BXCN page-map length mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::BxcnBuilder b(512);
        const std::uint32_t first = b.page_map(c.bytes, c.options);
        MemorySource source(b.finish());
        auto s = storage::open(source, 512).value();
        // Without an expected length of its own, a case asks for the true one, so that just the
        // damage in the chain can make the read fail.
        auto map = storage::read_page_map(s, first, c.expected_length.value_or(c.bytes.size()));
        if (c.error.empty()) {
            ASSERT_TRUE(map) << map.error().message;
            EXPECT_EQ(*map, c.bytes);
        } else {
            ASSERT_FALSE(map);
            expect_error(map.error(), c.kind, c.error);
        }
    }
}

// A single claimed byte inside a page is enough to refuse the chain, because pages are claimed
// whole. The second round takes the second page, so the conflict appears only after the first page
// has been followed.
TEST(BxcnStorage, ChainsClaimTheirPages) {
    writer::BxcnBuilder b(512);
    const std::uint32_t first = b.page_map(counting(600));
    MemorySource source(b.finish());
    for (std::uint32_t taken : {first, first + 1}) {
        SCOPED_TRACE(taken);
        // Claims stay with their storage, so each round opens a new one. With a shared one, the
        // second round would already fail on the first page.
        auto s = storage::open(source, 512).value();
        ASSERT_TRUE(storage::claim(s, b.offset_of(taken) + 100, b.offset_of(taken) + 101));
        auto map = storage::read_page_map(s, first, 600);
        ASSERT_FALSE(map);
        expect_error(map.error(), VuveErrorKind::Malformed, "overlapping BXCN streams or page maps");
    }
    // Page 0 is refused as the start of a chain just as it is as a next page.
    auto s = storage::open(source, 512).value();
    auto page_zero = storage::read_page_map(s, 0, 600);
    ASSERT_FALSE(page_zero);
    expect_error(page_zero.error(), VuveErrorKind::Malformed, "BXCN page outside source");
}

// A stream written by the builder with `options`, located in a fresh storage.
struct Located {
    Bytes file;
    writer::StreamRef ref;
    VuveResult<SourceRange> range;
};

Located locate(std::uint32_t page_size, std::size_t length, const writer::StreamOptions& options = {}) {
    writer::BxcnBuilder b(page_size);
    // The range starts as a placeholder error because it can only be found once the file is
    // complete: finish comes after stream, and locate_stream needs the finished bytes. The result
    // holds offsets into the file, which is returned with it, so it stays usable after the source
    // and storage here are gone.
    Located out{{}, b.stream(counting(length), options), std::unexpected(vuve_error(VuveErrorKind::Internal, ""))};
    out.file = b.finish();
    MemorySource source(out.file);
    auto s = storage::open(source, page_size).value();
    out.range = storage::locate_stream(s, out.ref.descriptor());
    return out;
}

// The page count is rounded up, but the range ends at the stream's last byte: 513 bytes take two
// pages and give a range of 513, not 1024.
TEST(BxcnStorage, StreamsCoverWholePages) {
    const struct {
        std::size_t length;
        std::uint32_t pages;
    } cases[] = {{1, 1}, {512, 1}, {513, 2}, {1024, 2}, {5000, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Located located = locate(512, c.length);
        ASSERT_TRUE(located.range) << located.range.error().message;
        EXPECT_EQ(located.ref.page_count, c.pages);
        // The page number is widened to 64 bits before the multiplication, so the offset is not
        // computed in 32 bits.
        const std::uint64_t start = std::uint64_t{located.ref.first_page} * 512;
        EXPECT_EQ(*located.range, (SourceRange{start, start + c.length}));
        EXPECT_EQ(Bytes(located.file.begin() + start, located.file.begin() + start + c.length), counting(c.length));
    }
    // The same at the largest page size: one byte more than a page puts a single byte on the
    // second page.
    const Located big = locate(65'536, 65'537);
    ASSERT_TRUE(big.range) << big.range.error().message;
    EXPECT_EQ(big.range->size(), 65'537u);
}

// The entries are the page numbers the stream's map lists, in stream order. 1100 bytes need three
// pages, so the map must hold 12 bytes; a stored length of 8 covers two. Pages must rise by one,
// but an impossible page wins over the order: 1, 0, 3 is reported as outside the source, not as
// fragmented. Data on the map's first page has its own message, while data on a later map page is
// caught by the general claim check.
TEST(BxcnStorage, BrokenStreams) {
    struct Case {
        std::string_view name;
        std::size_t length;
        writer::StreamOptions options;
        VuveErrorKind kind;
        std::string_view error;
    };
    // With the data first, a 3-page stream lands on pages 1 to 3 and its map on page 4.
    const Case cases[] = {
        {"pages 7, 8, 10", 1100, {.first_page = 7, .entries = std::vector<std::uint32_t>{7, 8, 10}, .map_first = true},
         VuveErrorKind::Unsupported, "fragmented BXCN streams are unsupported"},
        {"pages 2, 1, 3", 1100, {.entries = std::vector<std::uint32_t>{2, 1, 3}}, VuveErrorKind::Unsupported,
         "fragmented BXCN streams are unsupported"},
        {"page 0 among the pages", 1100, {.entries = std::vector<std::uint32_t>{1, 0, 3}}, VuveErrorKind::Malformed,
         "BXCN page outside source"},
        {"a page beyond the file", 1100, {.entries = std::vector<std::uint32_t>{1, 2, 40}}, VuveErrorKind::Malformed,
         "BXCN page outside source"},
        {"its map's own page", 1100, {.entries = std::vector<std::uint32_t>{4, 5, 6}}, VuveErrorKind::Malformed,
         "BXCN stream overlaps its page map"},
        {"a map that lists too few pages", 1100,
         {.map = {.stored_length = 8}, .entries = std::vector<std::uint32_t>{1, 2, 3}}, VuveErrorKind::Malformed,
         "BXCN page-map length mismatch"},
        // 125 pages need a map of 500 bytes, two chain pages at this page size; the second lies
        // among the data pages.
        {"data on the second page of its map", 125 * 512, {.map = {.pages = std::vector<std::uint32_t>{126, 100}}},
         VuveErrorKind::Malformed, "overlapping BXCN streams or page maps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Located located = locate(512, c.length, c.options);
        ASSERT_FALSE(located.range);
        expect_error(located.range.error(), c.kind, c.error);
    }
    // The counterpart of the first case: with the same placement but pages 7, 8 and 9, the stream
    // is found at 3584..4684. So it is the gap that is refused, not the start at page 7 or the map
    // in front.
    const Located consecutive = locate(512, 1100, {.first_page = 7, .map_first = true});
    ASSERT_TRUE(consecutive.range) << consecutive.range.error().message;
    EXPECT_EQ(*consecutive.range, (SourceRange{7 * 512, 7 * 512 + 1100}));
}

// The checks run in order: page number, length, size of the page map, and then the map's page
// itself. Three bytes fail on the first field and eleven on the second. Each page takes four bytes
// of map, so 2,097,152 pages give 8,388,608 bytes, and one more stream byte starts another page.
// An empty stream is refused with the limit message too.
TEST(BxcnStorage, DescriptorsAndPageMapLimits) {
    MemorySource source(Bytes(4 * 512, 0));
    const struct {
        std::string_view name;
        Bytes descriptor;
        VuveErrorKind kind;
        std::string_view error;
    } cases[] = {
        {"three bytes", Bytes(3, 1), VuveErrorKind::Malformed, "truncated BXCN integer"},
        {"eleven bytes", Bytes(11, 1), VuveErrorKind::Malformed, "truncated BXCN length"},
        {"empty stream", descriptor(1, 0), VuveErrorKind::ResourceLimit, "BXCN stream page-map limit exceeded"},
        // 2,097,152 pages need a page map of exactly 8 MiB, which is allowed: the map's page is
        // what fails then. One page more is refused before anything is read.
        {"2,097,152 pages", descriptor(0, 512ull * 2'097'152), VuveErrorKind::Malformed, "BXCN page outside source"},
        {"2,097,153 pages", descriptor(0, 512ull * 2'097'152 + 1), VuveErrorKind::ResourceLimit,
         "BXCN stream page-map limit exceeded"},
        {"largest length", descriptor(1, UINT64_MAX), VuveErrorKind::ResourceLimit,
         "BXCN stream page-map limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = storage::open(source, 512).value();
        auto range = storage::locate_stream(s, c.descriptor);
        ASSERT_FALSE(range);
        expect_error(range.error(), c.kind, c.error);
        EXPECT_EQ(s.index_byte_budget, 8'388'608u) << "nothing is read before the descriptor checks";
    }
}

// The three streams are located in one storage, so that the claims of the earlier ones are still
// there for the later ones.
TEST(BxcnStorage, StreamsSharingAPageOverlap) {
    writer::BxcnBuilder b(512);
    const writer::StreamRef one = b.stream(counting(512), {.map_first = true});  // map page 1, data page 2
    const writer::StreamRef touching = b.stream(counting(10), {.first_page = one.first_page + 1});
    const writer::StreamRef sharing = b.stream(counting(10), {.first_page = one.first_page});
    MemorySource source(b.finish());
    auto s = storage::open(source, 512).value();
    const SourceRange a = storage::locate_stream(s, one.descriptor()).value();
    const SourceRange c = storage::locate_stream(s, touching.descriptor()).value();
    // The first stream fills page 2 completely, 1024..1536, and the second starts at 1536.
    // Touching is allowed, as it is for plain claims.
    EXPECT_EQ(a.end, c.start);
    auto shared = storage::locate_stream(s, sharing.descriptor());
    ASSERT_FALSE(shared);
    expect_error(shared.error(), VuveErrorKind::Malformed, "overlapping BXCN streams or page maps");
    // A stream is claimed up to its last byte, not to the end of its last page.
    EXPECT_EQ(s.claimed.at(c.start), c.start + 10);
}

// A four-byte read at 2 would need byte 5 of a five-byte string. UINT64_MAX guards the range check
// itself: UINT64_MAX + 4 wraps to 3, so a check that adds before comparing would let it through.
TEST(BxcnStorage, FieldsOfByteStrings) {
    const Bytes bytes = korvel_testkit::from_hex("01 02 03 04 05");
    EXPECT_EQ(storage::read_u32_le(bytes, 0).value(), 0x04030201u);
    EXPECT_EQ(storage::read_u32_le(bytes, 1).value(), 0x05040302u);
    for (std::uint64_t at : {std::uint64_t{2}, std::uint64_t{5}, std::uint64_t{6}, std::uint64_t{UINT64_MAX}}) {
        auto v = storage::read_u32_le(bytes, at);
        ASSERT_FALSE(v);
        expect_error(v.error(), VuveErrorKind::Malformed, "truncated BXCN integer");
    }
    // Slices are half open, and an empty one may stand right at the end (5..5) but not beyond it
    // (6..6). Reversed bounds are refused with the same message as bounds past the end.
    EXPECT_EQ(bxcn::field_slice(bytes, 1, 3).value().size(), 2u);
    EXPECT_EQ(bxcn::field_slice(bytes, 5, 5).value().size(), 0u);
    for (auto [a, b] : {std::pair<std::uint64_t, std::uint64_t>{3, 2}, {0, 6}, {6, 6}}) {
        auto slice = bxcn::field_slice(bytes, a, b);
        ASSERT_FALSE(slice);
        expect_error(slice.error(), VuveErrorKind::Malformed, "truncated BXCN field");
    }
}

}  // namespace
}  // namespace bxcn_storage_test
