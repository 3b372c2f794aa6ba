// The metadata stream of a BXCN item: the QuickLZ string pool with its resolution array, the
// record profile, titles, canvases and the pixel sizes of a raster sheet's levels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace bxcn_metadata_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::MemorySource;
using korvel_testkit::bxcn::MtdBuilder;
using namespace korvel_vuve;
namespace writer = korvel_testkit::bxcn;
using bxcn::BxcnItemMetadata;
using bxcn::SheetCanvas;

// Not-a-number fails both x < low and x > high, so a range check written that way lets it through,
// while infinity fails an upper bound like any large number. The resolution and canvas cases
// therefore try the two separately.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The item records of `stream`, read from a source that holds it alone, padded to whole pages.
VuveResult<BxcnItemMetadata> read(const Bytes& stream, std::optional<std::uint64_t> decoded_budget = std::nullopt,
                                  std::uint64_t* budget_left = nullptr) {
    // The division rounds down and one page is then added, so at least one filler byte always
    // follows the stream: 4 bytes become 512, and exactly 512 become 1,024. A read past the end of
    // the stream meets 0xEE instead of the end of the source, so the truncation errors expected
    // below have to come from the length of the range passed in.
    Bytes file = stream;
    file.resize((stream.size() / 512 + 1) * 512, 0xEE);
    MemorySource source(file);
    auto storage = bxcn::storage::open(source, 512).value();
    // Without an override the storage keeps the budget that open gave it, which
    // DecodedMetadataBudget pins at 16,777,216 bytes.
    if (decoded_budget) storage.decoded_metadata_budget = *decoded_budget;
    auto result = bxcn::read_item_records(storage, SourceRange{0, stream.size()});
    // Copied out on failure as well as success, so a test can see whether a refused pool was
    // charged.
    if (budget_left) *budget_left = storage.decoded_metadata_budget;
    return result;
}

// Puts two strings in the pool, and many cases count on that number: references run from 1, so 2
// is the last valid one and 3 is out of range, and 8,190 further strings make 8,192. Adding a
// string here would shift those limits.
MtdBuilder titled() {
    MtdBuilder m;
    m.title("A-101", "Ground floor");
    return m;
}

// A pool of one string entry making `size` bytes in all.
Bytes pool_of(std::size_t size) {
    // An entry is a zero byte, a four-byte length and the text, so five bytes are overhead: a size
    // of 1,048,576 declares 1,048,571 letters. The final resize counts the header already written.
    // The size must be at least 5, or the subtraction wraps around.
    Bytes pool;
    pool.push_back(0);
    writer::put_u32(pool, static_cast<std::uint32_t>(size - 5));
    pool.resize(size, 'a');
    return pool;
}

// One input and its expected outcome. An empty error means the stream must be accepted, and the
// kind is then ignored, which is why those rows give it as {}. Otherwise both the kind and the
// exact message must match.
struct Case {
    std::string_view name;
    std::function<Bytes()> stream;
    VuveErrorKind kind;
    std::string_view error;
};

// The builder is taken by value, so each change works on its own copy. Cases that replace the pool
// with a single string, or fill it from nothing, pass an empty MtdBuilder, because the references
// made by titled() need two strings. A case that fails before references are resolved can keep the
// default.
Bytes with(std::function<void(MtdBuilder&)> change, MtdBuilder m = titled()) {
    change(m);
    return m.build();
}

// A failed ASSERT returns from this function only, so the loops in the tests still go on to their
// remaining cases.
void run(const Case& c) {
    SCOPED_TRACE(c.name);
    auto metadata = read(c.stream());
    if (c.error.empty()) {
        EXPECT_TRUE(metadata) << metadata.error().message;
        return;
    }
    // Has to stop the case here, since the lines below read an error that a successful result does
    // not hold.
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().message, c.error);
    EXPECT_EQ(metadata.error().kind, c.kind);
    // Errors at this level carry no item path, only a kind and a message.
    EXPECT_TRUE(metadata.error().path.empty());
}

// Covers the front of the stream in reading order: the four-byte method, the QuickLZ header, the
// block length and the decoded length. Only method 1 is accepted, and it needs a pool after it.
TEST(BxcnItemRecords, StreamAndPoolBlock) {
    // Flag byte 0x4C has one-byte sizes and 0x4E four-byte sizes, and the compressed size counts
    // the header too: 4c 10 05 aabb claims 16 bytes where 5 exist. Bits 2 and 3 hold the level and
    // bit 4 belongs to streaming, so 0x48 is refused for level 2, and 0x5C for streaming although
    // its level is 3. The decoded limit is inclusive: 1,048,576 bytes pass and one more fails.
    const Case cases[] = {
        {"three bytes", [] { return from_hex("010000"); }, VuveErrorKind::Malformed, "truncated BXCN integer"},
        {"method 1 alone", [] { return from_hex("01000000"); }, VuveErrorKind::Malformed, "missing BXCN metadata pool"},
        {"method 2 alone", [] { return from_hex("02000000"); }, VuveErrorKind::Unsupported,
         "unsupported BXCN metadata compression"},
        {"method 0 with a pool", [] { return with([](MtdBuilder& m) { m.compression_method = 0; }); },
         VuveErrorKind::Unsupported, "unsupported BXCN metadata compression"},
        {"long header cut short", [] { return from_hex("01000000 4e 200000"); }, VuveErrorKind::Malformed,
         "truncated BXCN integer"},
        {"short header cut short", [] { return from_hex("01000000 4c"); }, VuveErrorKind::Malformed,
         "truncated BXCN pool"},
        {"short block larger than the stream", [] { return from_hex("01000000 4c 10 05 aabb"); },
         VuveErrorKind::Malformed, "truncated BXCN metadata pool"},
        {"long block larger than the stream", [] { return from_hex("01000000 4e 0a000000 01"); },
         VuveErrorKind::Malformed, "truncated BXCN metadata pool"},
        {"flag byte 0x48", [] { return with([](MtdBuilder& m) { m.block_options.flags = 0x48; }); },
         VuveErrorKind::Malformed, "BXCN metadata: unsupported QuickLZ flags: need level 3, no streaming"},
        {"flag byte 0x5C", [] { return with([](MtdBuilder& m) { m.block_options.flags = 0x5C; }); },
         VuveErrorKind::Malformed, "BXCN metadata: unsupported QuickLZ flags: need level 3, no streaming"},
        {"decoded length disagrees",
         [] { return with([](MtdBuilder& m) { m.compress = false; m.block_options.decoded_len = 5; }); },
         VuveErrorKind::Malformed, "BXCN metadata: QuickLZ raw length mismatch"},
        {"pool of 1 MiB", [] { return with([](MtdBuilder& m) { m.pool = pool_of(1'048'576); }, MtdBuilder()); }, {}, ""},
        {"pool one byte over 1 MiB", [] { return with([](MtdBuilder& m) { m.pool = pool_of(1'048'577); }); },
         VuveErrorKind::Malformed, "BXCN metadata: QuickLZ decoded resource limit exceeded"},
        {"stored pool", [] { return with([](MtdBuilder& m) { m.compress = false; }); }, {}, ""},
        {"long header", [] { return with([](MtdBuilder& m) { m.block_options.header = korvel_testkit::qlz::HeaderForm::Long; }); },
         {}, ""},
    };
    for (const auto& c : cases) run(c);
}

TEST(BxcnItemRecords, StringsAndResolutions) {
    // The inner lambda captures the values by copy because it runs later, from the case table,
    // when the parameter is gone.
    auto dpis = [](std::vector<double> values) {
        return [values] {
            MtdBuilder m = titled();
            m.sheet(8.5, 11, values);
            return m.build();
        };
    };
    // Replaces the whole pool with raw bytes, so an entry can stop in the middle of its length or
    // its text.
    auto pool = [](std::string_view hex) {
        return [hex] { return with([hex](MtdBuilder& m) { m.pool = from_hex(hex); }); };
    };
    // The loop leaves 50 to 800 in the first vector and only 850 in the second, and the insert
    // then puts the first sixteen in front. All values are distinct and within 1 to 9,600, so the
    // count alone can cause the refusal.
    std::vector<double> sixteen, seventeen;
    for (int i = 1; i <= 17; ++i) (i <= 16 ? sixteen : seventeen).push_back(i * 50.0);
    seventeen.insert(seventeen.begin(), sixteen.begin(), sixteen.end());
    // A wrong array shape is Unsupported, a wrong value Malformed. The count is in bytes and must
    // cover exactly what is left of the pool: for 100 and 200 it is 16, so 12 is no multiple of 8,
    // and 8 leaves a value over. In 72, 150, 72 the equal values are not neighbours, so comparing
    // adjacent ones would miss them. After the strings, byte 2 starts the array, while byte 7 is
    // accepted and the 02 behind it is not taken for one.
    const Case cases[] = {
        {"length field cut short", pool("00 0500"), VuveErrorKind::Malformed, "truncated BXCN integer"},
        {"string cut short", pool("00 05000000 4142"), VuveErrorKind::Malformed, "truncated BXCN metadata string"},
        {"string not UTF-8",
         [] { return with([](MtdBuilder& m) { m.title_refs(0, m.add_string_bytes(from_hex("41ff"))); }, MtdBuilder()); },
         VuveErrorKind::Malformed, "invalid BXCN metadata UTF-8"},
        {"8,192 strings",
         [] { return with([](MtdBuilder& m) { for (int i = 0; i < 8'190; ++i) m.add_string("s"); }); }, {}, ""},
        {"8,193 strings",
         [] { return with([](MtdBuilder& m) { for (int i = 0; i < 8'191; ++i) m.add_string("s"); }); },
         VuveErrorKind::ResourceLimit, "BXCN metadata string count exceeded"},
        {"byte 7 after the strings", [] { return with([](MtdBuilder& m) { m.pool_tail = from_hex("07 02 ff"); }); }, {}, ""},
        {"only the byte 2 and a short count", pool("02 1000"), VuveErrorKind::Malformed, "truncated BXCN integer"},
        {"72, 150, 72", dpis({72, 150, 72}), VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI"},
        {"16 values", dpis(sixteen), {}, ""},
        {"17 values", dpis(seventeen), VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array"},
        {"1 and 9,600", dpis({1, 9'600}), {}, ""},
        {"below 1", dpis({0.5}), VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI"},
        {"above 9,600", dpis({9'600.5}), VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI"},
        {"not a number", dpis({100, nan}), VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI"},
        {"infinite", dpis({inf}), VuveErrorKind::Malformed, "invalid or duplicate BXCN DPI"},
        {"empty array", dpis({}), VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array"},
        {"count not a multiple of 8",
         [] { return with([](MtdBuilder& m) { m.sheet(1, 1, {100, 200}); m.resolution_byte_count = 12; }); },
         VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array"},
        {"count short of the values",
         [] { return with([](MtdBuilder& m) { m.sheet(1, 1, {100, 200}); m.resolution_byte_count = 8; }); },
         VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array"},
        {"a byte after the array",
         [] { return with([](MtdBuilder& m) { m.sheet(1, 1, {100}); m.resolution_extra = {0}; }); },
         VuveErrorKind::Unsupported, "unsupported BXCN sheet resolution array"},
    };
    for (const auto& c : cases) run(c);
}

TEST(BxcnItemRecords, RecordSectionAndProfile) {
    // Defers the build until run() calls it, inside the trace that names the case.
    auto records = [](std::function<void(MtdBuilder&)> change) { return [change] { return with(change); }; };
    // Adds empty records after the nine fixed ones, so 4,096 - 9 = 4,087 extra records reach the
    // limit exactly.
    auto profile_plus = [](std::size_t extra) {
        return [extra] {
            return with([extra](MtdBuilder& m) { m.middle_records.assign(extra, Bytes()); });
        };
    };
    // Records carry a two-byte size: 0500 promises 5 bytes and two follow. The nine records 0 to 8
    // must exist and have accepted sizes, and one byte more in record 1 or 7 is enough for a
    // refusal. Reference 0xFFFFFFFF would wrap to 0 in a 32-bit check that adds one to it.
    const Case cases[] = {
        {"one byte where a size belongs", records([](MtdBuilder& m) { m.record_section = from_hex("05"); }),
         VuveErrorKind::Malformed, "truncated BXCN record size"},
        {"a record past the end", records([](MtdBuilder& m) { m.record_section = from_hex("0500 0102"); }),
         VuveErrorKind::Malformed, "truncated BXCN metadata record"},
        {"4,096 records", profile_plus(4'096 - 9), {}, ""},
        {"4,097 records", profile_plus(4'097 - 9), VuveErrorKind::ResourceLimit, "BXCN metadata record count exceeded"},
        {"eight records",
         records([](MtdBuilder& m) { auto r = m.record_list(); r.pop_back(); m.records = r; }),
         VuveErrorKind::Malformed, "missing BXCN publishing record"},
        {"no records", records([](MtdBuilder& m) { m.record_section = Bytes(); }), VuveErrorKind::Malformed,
         "missing BXCN publishing record"},
        {"record 0 of 47 bytes and record 8 of 36", records([](MtdBuilder& m) { m.record0_size = 47; m.record8_size = 36; }),
         {}, ""},
        {"record 0 of 48 bytes", records([](MtdBuilder& m) { m.record0_size = 48; }), VuveErrorKind::Unsupported,
         "unsupported BXCN item record profile"},
        {"record 8 of 35 bytes", records([](MtdBuilder& m) { m.record8_size = 35; }), VuveErrorKind::Unsupported,
         "unsupported BXCN item record profile"},
        {"record 1 of 37 bytes",
         records([](MtdBuilder& m) { auto r = m.record_list(); r[1].push_back(0); m.records = r; }),
         VuveErrorKind::Unsupported, "unsupported BXCN item record profile"},
        {"record 7 of 5 bytes",
         records([](MtdBuilder& m) { auto r = m.record_list(); r[7].push_back(0); m.records = r; }),
         VuveErrorKind::Unsupported, "unsupported BXCN item record profile"},
        {"reference to the last string", records([](MtdBuilder& m) { m.title_refs(2, 1); }), {}, ""},
        {"reference past the last string", records([](MtdBuilder& m) { m.title_refs(3, 1); }), VuveErrorKind::Malformed,
         "invalid BXCN string reference"},
        {"reference B past the strings", records([](MtdBuilder& m) { m.title_refs(1, 0xFFFFFFFF); }),
         VuveErrorKind::Malformed, "invalid BXCN string reference"},
    };
    for (const auto& c : cases) run(c);
}

TEST(BxcnItemRecords, CanvasRecord) {
    // The change runs after the sheet is set, so it can override the canvas record or the record
    // list. The single resolution matters: an item without resolutions is accepted with no canvas
    // record, as the title cases show.
    auto sheet = [](double w, double h, std::function<void(MtdBuilder&)> change = [](MtdBuilder&) {}) {
        return [=] {
            MtdBuilder m = titled();
            m.sheet(w, h, {100});
            change(m);
            return m.build();
        };
    };
    // The canvas is the last record, not the one right after record 8. The zero-filled 20-byte
    // record in between would give a width of 0 if it were read as the canvas.
    const Case cases[] = {
        {"8.5 by 11", sheet(8.5, 11), {}, ""},
        {"last record 19 bytes", sheet(8.5, 11, [](MtdBuilder& m) { m.canvas_record = Bytes(19, 0); }),
         VuveErrorKind::Unsupported, "unsupported BXCN canvas record"},
        {"no canvas record after record 8",
         sheet(8.5, 11, [](MtdBuilder& m) { auto r = m.record_list(); r.pop_back(); m.records = r; }),
         VuveErrorKind::Unsupported, "unsupported BXCN canvas record"},
        {"records between record 8 and the canvas",
         sheet(8.5, 11, [](MtdBuilder& m) { m.middle_records = {Bytes(20, 0), Bytes(7, 1)}; }), {}, ""},
        {"width 0", sheet(0, 11), VuveErrorKind::Malformed, "invalid BXCN canvas dimensions"},
        {"negative height", sheet(8.5, -11), VuveErrorKind::Malformed, "invalid BXCN canvas dimensions"},
        {"width not a number", sheet(nan, 11), VuveErrorKind::Malformed, "invalid BXCN canvas dimensions"},
        {"infinite height", sheet(8.5, inf), VuveErrorKind::Malformed, "invalid BXCN canvas dimensions"},
    };
    for (const auto& c : cases) run(c);
}

TEST(BxcnItemRecords, Titles) {
    // The title is b, a space, then a, and only the outer ends of the joined text are trimmed. "
    // A 1 " and "G  f" therefore keep two spaces in the middle, one from b and one from the join.
    // Unicode spaces are trimmed at the ends too, but the no-break space after A-101 stays because
    // it is inside.
    const struct {
        std::string_view b, a;
        std::string_view title;
    } cases[] = {
        {"A-101", "Ground floor", "A-101 Ground floor"},
        {"", "Ground floor", "Ground floor"},
        {"A-101", "", "A-101"},
        {"", "", ""},
        {"  A 1 ", "G  f", "A 1  G  f"},
        {"\u3000A-101\u00a0", "Plan\u2003\n", "A-101\u00a0 Plan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        MtdBuilder m;
        // An empty text is the reference 0, never an empty pool string.
        const std::uint32_t a = c.a.empty() ? 0 : m.add_string(c.a);
        // Added after a, so when both texts are present a is string 1 and b is string 2, the
        // reverse of their order in the title.
        const std::uint32_t b = c.b.empty() ? 0 : m.add_string(c.b);
        // Keeps the pool from being empty in the row where both texts are, and must not show up in
        // any title.
        m.add_string("unused");
        m.title_refs(a, b);
        auto metadata = read(m.build());
        ASSERT_TRUE(metadata) << metadata.error().message;
        EXPECT_EQ(metadata->title, c.title);
        // With no resolution array and no canvas record both fields stay unset, which is not an
        // error at this level.
        EXPECT_FALSE(metadata->canvas);
        EXPECT_FALSE(metadata->resolutions);
    }
    // Both references may name the same string, and its text is then used twice.
    MtdBuilder same;
    const std::uint32_t ref = same.add_string("x");
    same.title_refs(ref, ref);
    EXPECT_EQ(read(same.build()).value().title, "x x");
}

TEST(BxcnItemRecords, SheetCanvasAndResolutions) {
    MtdBuilder m = titled();
    m.sheet(8.5, 11, {300, 100});
    auto metadata = read(m.build());
    ASSERT_TRUE(metadata) << metadata.error().message;
    // The resolutions come back as stored, 300 before 100, not sorted.
    EXPECT_EQ(*metadata, (BxcnItemMetadata{std::pair{8.5, 11.0}, "A-101 Ground floor", std::vector<double>{300, 100}}));
}

// The budget is charged with the decoded size of the pool, not its compressed size. One byte too
// few is refused and leaves the budget untouched, an exact fit leaves 0, and the last read shows
// the default being reduced.
TEST(BxcnItemRecords, DecodedMetadataBudget) {
    MtdBuilder m = titled();
    const std::uint64_t decoded = m.pool_bytes().size();
    std::uint64_t left = 0;
    auto over = read(m.build(), decoded - 1, &left);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, VuveErrorKind::ResourceLimit);
    EXPECT_EQ(over.error().message, "aggregate BXCN decoded metadata limit exceeded");
    EXPECT_EQ(left, decoded - 1);
    ASSERT_TRUE(read(m.build(), decoded, &left));
    EXPECT_EQ(left, 0u);
    ASSERT_TRUE(read(m.build(), std::nullopt, &left));
    EXPECT_EQ(left, 16'777'216 - decoded);
}

// A container whose one item carries `mtd`, and its "MTD" member.
struct SheetFile {
    Bytes file;
    BxpkMember mtd;
};

// Describes the "MTD" member by hand from the builder's own page offset and length, so the canvas
// tests do not depend on listing the container. "MTD" must stay the first member, because front()
// is what picks its stream.
SheetFile sheet_file(const MtdBuilder& mtd) {
    writer::BxcnBuilder b(512);
    const auto item = b.add_item({.id = writer::guid("00000000-0000-0000-0000-000000000001"),
                                  .members = {{.tag = "MTD", .bytes = mtd.build()}, {.tag = "TL0", .bytes = {1}}}});
    SheetFile out{b.finish(), {}};
    const writer::StreamRef& stream = item.members.front().second;
    out.mtd.path = {"00000000-0000-0000-0000-000000000001", "MTD"};
    out.mtd.offset = b.offset_of(stream.first_page);
    out.mtd.length = stream.length;
    return out;
}

TEST(BxcnSheetCanvas, LevelsInStoredOrder) {
    // A level holds its index, resolution, and width and height in pixels, each edge being inches
    // times resolution: 8.5 by 11 at 100 gives 850 by 1,100. Index follows stored order, so 300
    // before 100 makes 300 level 0. The last row is the largest whole width that fits at 9,600:
    // 447,392 gives 4,294,963,200, and one more would pass 4,294,967,295.
    const struct {
        double width, height;
        std::vector<double> dpis;
        std::vector<SourceResolution> levels;
    } cases[] = {
        {8.5, 11, {100, 300}, {{0, 100, 850, 1'100}, {1, 300, 2'550, 3'300}}},
        {8.5, 11, {300, 100}, {{0, 300, 2'550, 3'300}, {1, 100, 850, 1'100}}},
        {0.25, 0.5, {4}, {{0, 4, 1, 2}}},
        {447'392, 1, {9'600}, {{0, 9'600, 4'294'963'200, 9'600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        MtdBuilder m = titled();
        m.sheet(c.width, c.height, c.dpis);
        const SheetFile sheet = sheet_file(m);
        MemorySource source(sheet.file);
        auto canvas = bxcn::read_sheet_canvas(source, sheet.mtd);
        ASSERT_TRUE(canvas) << canvas.error().message;
        EXPECT_EQ(*canvas, (SheetCanvas{c.width, c.height, c.levels}));
    }
}

TEST(BxcnSheetCanvas, Refusals) {
    // 0.001 at 100 is a tenth of a pixel, and an edge needs at least one.
    MtdBuilder tiny = titled();
    tiny.sheet(0.001, 11, {100});
    MtdBuilder huge = titled();
    // The first level fits with 100,000,000 pixels and the second does not with 9,600,000,000, so
    // one bad level refuses the whole canvas. The next builder puts the same excess in the height,
    // so both edges are checked.
    huge.sheet(1'000'000, 1, {100, 9'600});
    MtdBuilder tall = titled();
    tall.sheet(1, 1'000'000, {9'600});
    // Its records read without error, but a sheet canvas cannot be given without resolutions.
    MtdBuilder no_resolutions = titled();
    MtdBuilder broken = titled();
    // The failure of the record reader must come through with its kind and message unchanged.
    broken.compression_method = 3;
    const struct {
        std::string_view name;
        // Refers to the builders above, which have to outlive the table.
        const MtdBuilder& mtd;
        VuveErrorKind kind;
        std::string_view error;
    } cases[] = {
        {"below one pixel", tiny, VuveErrorKind::ResourceLimit, "sheet edge exceeds coordinate range or is below one pixel"},
        {"wider than 2^32 - 1 pixels", huge, VuveErrorKind::ResourceLimit,
         "sheet edge exceeds coordinate range or is below one pixel"},
        {"taller than 2^32 - 1 pixels", tall, VuveErrorKind::ResourceLimit,
         "sheet edge exceeds coordinate range or is below one pixel"},
        {"no resolutions", no_resolutions, VuveErrorKind::Unsupported, "missing BXCN sheet resolutions"},
        {"unreadable records", broken, VuveErrorKind::Unsupported, "unsupported BXCN metadata compression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetFile sheet = sheet_file(c.mtd);
        MemorySource source(sheet.file);
        auto canvas = bxcn::read_sheet_canvas(source, sheet.mtd);
        ASSERT_FALSE(canvas);
        EXPECT_EQ(canvas.error().kind, c.kind);
        EXPECT_EQ(canvas.error().message, c.error);
    }

    MtdBuilder fine = titled();
    fine.sheet(8.5, 11, {100});
    SheetFile sheet = sheet_file(fine);
    // The field is little-endian and starts at offset 5, so 512 is stored as 00 02 and this
    // changes it to 513. The member still describes a readable stream, which leaves the header as
    // the only cause of the refusal.
    sheet.file[5] = 0x01;  // page size field 0x201
    MemorySource altered(sheet.file);
    auto canvas = bxcn::read_sheet_canvas(altered, sheet.mtd);
    ASSERT_FALSE(canvas);
    EXPECT_EQ(canvas.error().message, "unsupported BXCN page size or file alignment");

    // Five bytes end just before the page size field, so the read fails as out of range instead of
    // reporting a bad page size.
    MemorySource short_source(korvel_testkit::ascii("BXCN\x01"));
    auto cut = bxcn::read_sheet_canvas(short_source, sheet.mtd);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "source range outside input");
}

}  // namespace
}  // namespace bxcn_metadata_test
