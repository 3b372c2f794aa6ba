// PDF documents as sheets, through real helpers: tavlix-pdf over the scripted PDF engine of its
// tests, whose documents are "%PDF-" and one instruction per line, and whose page raster pixel
// (x, y) of page p is blue x, green y, red (x >> 8) + ((y >> 8) << 4) + 64p, each modulo 256.

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <mutex>

#include "korvel_base/alloc.hpp"
#include "korvel_content/pdf/document.hpp"
#include "korvel_testkit/memory_source.hpp"

namespace pdf_document_test {
namespace {

namespace pdf = korvel_content::pdf;
namespace protocol = korvel_pdf::protocol;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_testkit::MemorySource;
using pdf::HelperCommand;
using pdf::HelperError;
using pdf::PdfDocument;
using pdf::PdfErrorKind;

// Initialised before the tests run. Writing to a helper that has already exited then fails with
// EPIPE, which the code can report, where the default action of SIGPIPE would end the whole test
// process. The comma expression just gives the constant a value.
const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);

// The helper program is the real one; the fake engine is handed to it as its argument, so the
// process and its protocol are exercised while the page content stays predictable.
HelperCommand fake_engine() { return HelperCommand{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}}; }

std::shared_ptr<MemorySource> source_of(std::string_view text) {
    return std::make_shared<MemorySource>(korvel_testkit::ascii(text));
}

// Opens a script that is expected to be a valid PDF and throws otherwise, so callers can use the
// pointer without checking. open_document answers with either a document or the source handed
// back, hence the second check.
std::unique_ptr<PdfDocument> open(std::string_view script) {
    auto opened = pdf::open_document(source_of(script), fake_engine());
    if (!opened) throw std::runtime_error("not opened: " + opened.error().text());
    auto* document = std::get_if<std::unique_ptr<PdfDocument>>(&*opened);
    if (!document) throw std::runtime_error("not taken for a PDF");
    return std::move(*document);
}

ContentError error(ContentErrorKind kind, std::string_view text) { return ContentError(kind, std::string(text)); }

// The fake engine's pixel of a page raster, as RGB.
std::array<std::uint8_t, 3> engine_rgb(int page, std::uint32_t x, std::uint32_t y) {
    // Green and blue repeat every 256 pixels, and red tells those repeats and the pages apart. On
    // page 1, pixel (600, 300) has red 2 + 16 + 64 = 82, green 300 - 256 = 44 and blue 600 - 512 =
    // 88. A tile taken from the wrong place or page therefore shows up.
    return {static_cast<std::uint8_t>((x >> 8) + ((y >> 8) << 4) + page * 64), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(x)};
}

// A source of `lengths` (the last one repeats) that holds "%PDF-" and then zeros.
class SizedSource final : public korvel_vuve::source::ByteSource {
public:
    // `lengths` must hold at least one value, because len() reads the front without checking.
    explicit SizedSource(std::deque<std::uint64_t> lengths) : lengths_(std::move(lengths)) {}
    // Each call uses up one length until a single one is left, which then repeats. A test can thus
    // let the file grow between two particular calls, and depends on how often the opening code
    // asks.
    std::uint64_t len() const override {
        std::lock_guard guard(mutex_);
        const std::uint64_t length = lengths_.front();
        if (lengths_.size() > 1) lengths_.pop_front();
        return length;
    }
    // Reports no change at all, so a moved length can be noticed through len() alone.
    korvel_vuve::VuveResult<void> ensure_unchanged() const override { return {}; }
    // Serves any offset without comparing it to the lengths, and counts the call first. That count
    // lets a test tell whether the read of the whole file was ever reached.
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        std::lock_guard guard(mutex_);
        ++reads_;
        static constexpr std::string_view head = "%PDF-";
        // The marker is placed by absolute offset, so a read that starts inside it continues it
        // and one from byte 5 onwards yields zeros.
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = offset + i < head.size() ? static_cast<std::uint8_t>(head[offset + i]) : 0;
        return {};
    }
    int reads() const {
        std::lock_guard guard(mutex_);
        return reads_;
    }

private:
    // The ByteSource methods are const, yet reading a length or bytes changes the state here, so
    // the members are mutable and guarded by this mutex.
    mutable std::mutex mutex_;
    mutable std::deque<std::uint64_t> lengths_;
    mutable int reads_ = 0;
};

TEST(PdfSniffing, MarkerInTheFirstKilobyte) {
    struct Case {
        std::string_view name;
        std::string bytes;
        bool pdf;
    };
    // The whole marker must lie within the first 1024 bytes. After 1019 spaces its five bytes end
    // exactly there; after 1020 the final dash falls one byte outside and the file counts as
    // something else.
    const Case cases[] = {
        {"marker ending at byte 1024", std::string(1019, ' ') + "%PDF-1.7\n", true},
        {"marker from byte 1020", std::string(1020, ' ') + "%PDF-1.7\n", false},
        {"marker at the start", "%PDF-", true},
        {"four bytes", "%PDF", false},
        {"another format", "BXPK and more", false},
    };
    for (const Case& c : cases) {
        auto source = source_of(c.bytes);
        // Without a helper command a PDF is refused and anything else is handed back.
        auto opened = pdf::open_document(source, std::nullopt);
        if (c.pdf) {
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error(), error(ContentErrorKind::EngineUnavailable, "PDF rendering is not available"))
                << c.name;
        } else {
            ASSERT_TRUE(opened) << c.name;
            auto* not_pdf = std::get_if<pdf::NotPdf>(&*opened);
            ASSERT_NE(not_pdf, nullptr) << c.name;
            // The very same source object comes back, so that the caller can go on to try another
            // format with it.
            EXPECT_EQ(not_pdf->source.get(), source.get()) << c.name;
            // Sniffing reads no more than it needs: 1024 of the 1029 bytes in the second case, and
            // all 4 when the file is just "%PDF".
            EXPECT_EQ(source->bytes_read(), std::min<std::size_t>(c.bytes.size(), 1024)) << c.name;
        }
    }
}

TEST(PdfDocumentOpen, WholeFileReadWithinItsLimit) {
    struct Case {
        std::string_view name;
        std::deque<std::uint64_t> lengths;
        ContentError expected;
        int reads;
    };
    const std::uint64_t gib = 1ull << 30;
    // One read in each case is the sniffing read. All three are refused before the file's content
    // is read in full, and the count would be 2 if a refusal came later.
    const Case cases[] = {
        {"one byte over 1 GiB", {gib + 1}, error(ContentErrorKind::ResourceLimit, "PDF exceeds the 1 GiB limit"), 1},
        // Exactly 1 GiB passes the size check; the memory for it is then refused here.
        {"exactly 1 GiB", {gib}, error(ContentErrorKind::ResourceLimit, "std::bad_alloc"), 1},
        // Asked before sniffing, by the sniffing read, before the size check and after reserving.
        {"length moved before the read", {2000, 2000, 2000, 2001},
         error(ContentErrorKind::SourceChanged, "PDF file changed its length while it was read"), 1},
    };
    // Allocations above 1 MiB are refused while this is in scope, so the 1 GiB case fails quickly
    // and without taking that memory. The 2000-byte case stays below the cap and gets as far as
    // its fourth length.
    korvel_base::alloc::ScopedAllocationCap cap(1 << 20);
    for (const Case& c : cases) {
        auto source = std::make_shared<SizedSource>(c.lengths);
        auto opened = pdf::open_document(source, fake_engine());
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.expected) << c.name;
        EXPECT_EQ(source->reads(), c.reads) << c.name;
    }

    // Here the length stays the same and the source itself reports the change, which has to end in
    // the same kind of error.
    auto changed = source_of("%PDF-\npage 612 792\n");
    changed->change_after_checks(2);  // the sniffing read's check, then the whole read's
    auto opened = pdf::open_document(changed, fake_engine());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ContentErrorKind::SourceChanged);
}

TEST(PdfDocumentOpen, PagesAreEntriesTitledByTrimmedLabels) {
    auto document = open(
        "%PDF-fake\n"
        "page 612 792\npage 612 792\npage 612 792\npage 100 100\n"
        "label 0 20 20 43 6f 76 65 72 20 20\n"  // "  Cover  "
        "label 1 20 20 3000\n"                   // spaces, the last an ideographic one
        "label-text 3 A-101\n");
    // The script numbers pages from 0 and the entries from 1. The second field is true where there
    // is no title, whether the label is blank after trimming, as on page 2, or absent, as on page
    // 3.
    const std::vector<pdf::PageEntry> expected = {
        {"Cover", false, 1, 4},
        {std::nullopt, true, 2, 4},
        {std::nullopt, true, 3, 4},
        {"A-101", false, 4, 4},
    };
    EXPECT_EQ(document->entries(), expected);
    EXPECT_EQ(document->build(), 8166u);

    // The page line is valid, but the engine's error decides: opening fails as a whole and no
    // document without pages is returned.
    auto locked = pdf::open_document(source_of("%PDF-\npage 612 792\nerror 4\n"), fake_engine());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), error(ContentErrorKind::PasswordRequired, "PasswordRequired"));
}

TEST(PdfPageLevels, LaddersFromSixHundredDpi) {
    struct Level {
        double dpi;
        std::uint32_t width, height;
    };
    struct Case {
        std::string_view page;
        std::vector<Level> first_and_last;
        std::size_t count;
    };
    // A page side in points becomes points / 72 × dpi pixels, rounded: 612 gives 5100 at 600 dpi
    // and 318.75, so 319, at 37.5. Resolution halves until a level fits one 512-pixel tile; 75 dpi
    // still has 638 × 825. Very large pages start lower, as the 10000-point one does at 150. In
    // the last case the next step would be 0.41 pixels high, which rounds to 0, so the ladder
    // stops with a level 1628 wide.
    const Case cases[] = {
        {"612 792", {{600, 5100, 6600}, {37.5, 319, 413}}, 5},                  // 10 x 13 tiles at the top
        {"10000 10000", {{150, 20833, 20833}, {2.34375, 326, 326}}, 7},         // 41 x 41 tiles
        {"200000 100", {{75, 208333, 104}, {0.5859375, 1628, 1}}, 8},           // ends when the height is 0
    };
    for (const Case& c : cases) {
        auto document = open("%PDF-\npage " + std::string(c.page) + "\n");
        auto levels = pdf::page_levels(*document, 0);
        ASSERT_TRUE(levels) << c.page << ": " << levels.error().text();
        const auto& list = (*levels)->levels;
        ASSERT_EQ(list.size(), c.count) << c.page;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].index, i) << c.page;
            // Halving is exact in binary floating point, so the values can be compared for
            // equality.
            EXPECT_EQ(list[i].dpi, c.first_and_last[0].dpi / static_cast<double>(1u << i)) << c.page;
        }
        EXPECT_EQ(list.front().width, c.first_and_last[0].width) << c.page;
        EXPECT_EQ(list.front().height, c.first_and_last[0].height) << c.page;
        EXPECT_EQ(list.back().width, c.first_and_last[1].width) << c.page;
        EXPECT_EQ(list.back().height, c.first_and_last[1].height) << c.page;
        // Asked again, the same levels come from the cache.
        EXPECT_EQ(pdf::page_levels(*document, 0)->get(), levels->get()) << c.page;
    }

    auto letter = open("%PDF-\npage 612 792\n");
    auto levels = pdf::page_levels(*letter, 0);
    // Asserted before use because physical() can be null. 612 points are 8.5 inches or 0.2159 m,
    // and 792 points are 11 inches or 0.2794 m.
    ASSERT_NE((*levels)->physical(), nullptr);
    EXPECT_DOUBLE_EQ((*levels)->physical()->width, 0.2159);
    EXPECT_DOUBLE_EQ((*levels)->physical()->height, 0.2794);
    // `identity` keeps the index counted from 0 that was asked for, while `page` counts from 1.
    EXPECT_EQ((*levels)->identity, 0u);
    EXPECT_EQ((*levels)->page, 1u);
    EXPECT_EQ(pdf::page_levels(*letter, 1).error(), error(ContentErrorKind::Missing, "Missing PDF page"));
    // Cut down to 32 bits this index would be 0, a page that exists. The range check has to come
    // before any narrowing.
    EXPECT_EQ(pdf::page_levels(*letter, 1ull << 32).error(), error(ContentErrorKind::Missing, "Missing PDF page"));

    // At 600 dpi, 0.05 points are 0.42 pixels, which rounds to 0, so even the finest level would
    // have no width.
    auto sliver = open("%PDF-\npage 0.05 792\n");
    EXPECT_EQ(pdf::page_levels(*sliver, 0).error(), error(ContentErrorKind::Malformed, "PDF page has no area"));
    // A failed ladder is not kept: the next request asks the helper again, and fails again.
    EXPECT_EQ(pdf::page_levels(*sliver, 0).error(), error(ContentErrorKind::Malformed, "PDF page has no area"));
}

TEST(PdfLevelTile, RgbTilesOfTheLevelRaster) {
    auto document = open("%PDF-\npage 612 792\npage 612 792\n");
    struct Case {
        int page;
        std::uint64_t level;
        std::uint32_t column, row, width, height;
    };
    // Tiles at the right and bottom edges are cut to what is left: 5100 - 9 × 512 = 492 columns
    // and 6600 - 12 × 512 = 456 rows. At 150 dpi the same sum gives 1275 - 1024 = 251 and 1650 -
    // 1536 = 114.
    const Case cases[] = {
        {0, 0, 0, 0, 512, 512},
        {0, 0, 9, 0, 492, 512},   // the last column of 5100 pixels
        {1, 0, 9, 12, 492, 456},  // and the last row of 6600
        {1, 2, 2, 3, 251, 114},   // 1275 x 1650 at 150 dpi
        {0, 4, 0, 0, 319, 413},   // the single tile of the smallest level
    };
    for (const Case& c : cases) {
        auto tile = pdf::level_tile(*document, c.page, c.level, c.column, c.row);
        ASSERT_TRUE(tile) << tile.error().text();
        ASSERT_EQ(tile->width, c.width);
        ASSERT_EQ(tile->height, c.height);
        ASSERT_EQ(tile->rgb.size(), std::size_t{c.width} * c.height * 3);
        // Wrong pixels are counted and reported once per tile; an expectation for each pixel could
        // print hundreds of thousands of failures.
        int wrong = 0;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // The expected colour depends on the position in the whole level, so the tile's
                // corner, 512 times its column and row, is added first.
                const auto want = engine_rgb(c.page, 512 * c.column + x, 512 * c.row + y);
                const std::uint8_t* got = &tile->rgb[(std::size_t{y} * c.width + x) * 3];
                wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(wrong, 0) << "page " << c.page << " level " << c.level << " tile " << c.column << "," << c.row;
    }
    const auto outside = error(ContentErrorKind::Malformed, "PDF tile outside its level");
    // Columns run from 0 to 9 and rows from 0 to 12, so 10 and 13 are the first ones outside.
    EXPECT_EQ(pdf::level_tile(*document, 0, 0, 10, 0).error(), outside);
    EXPECT_EQ(pdf::level_tile(*document, 0, 0, 0, 13).error(), outside);
    // 8,388,608 × 512 is 2^32, which wraps to 0 in 32 bits and would pass for the first column if
    // the pixel offset were checked after such a multiplication.
    EXPECT_EQ(pdf::level_tile(*document, 0, 0, 8'388'608, 0).error(), outside);
    EXPECT_EQ(pdf::level_tile(*document, 0, 5, 0, 0).error(), error(ContentErrorKind::Missing, "PDF resolution level"));
    EXPECT_EQ(pdf::level_tile(*document, 2, 0, 0, 0).error(), error(ContentErrorKind::Missing, "Missing PDF page"));
}

// A rectangle drawn straight at its output size is the page raster at the level's resolution
// times that size over the rectangle's, from the rectangle's corner scaled, across the helpers'
// 1,024-pixel pieces.
TEST(PdfLevelRegion, TheRasterAtTheOutputScale) {
    auto document = open("%PDF-\npage 612 792\npage 612 792\n");
    struct Case {
        int page;
        pdf::LevelRegion region;
        std::uint32_t x0, y0;  // the first pixel in the scaled raster
    };
    // A region is left, top, right and bottom in level pixels, with right and bottom exclusive,
    // then the output size. In the first case 1000 × 1300 pixels become 500 × 650, a scale of one
    // half, so the corner (1000, 600) moves to (500, 300). In the second the top edge 1 becomes
    // 0.5, which is where the rounding matters.
    const Case cases[] = {
        {0, {1000, 600, 2000, 1900, 500, 650}, 500, 300},
        {1, {100, 1, 4100, 3001, 2000, 1500}, 50, 1},  // four pieces; 0.5 rounds away from zero
        {0, {5000, 6500, 5100, 6600, 100, 100}, 5000, 6500},  // one to one at the far corner
    };
    for (const Case& c : cases) {
        auto drawn = pdf::level_region(*document, c.page, 0, c.region, {});
        ASSERT_TRUE(drawn) << drawn.error().text();
        ASSERT_EQ(drawn->width, c.region.width);
        ASSERT_EQ(drawn->height, c.region.height);
        ASSERT_EQ(drawn->rgb.size(), std::size_t{c.region.width} * c.region.height * 3);
        int wrong = 0;
        for (std::uint32_t y = 0; y < c.region.height; ++y)
            for (std::uint32_t x = 0; x < c.region.width; ++x) {
                // The pattern is expected at scaled coordinates. Shrinking the finished 5100-pixel
                // raster would give other colours, so a match shows that the engine drew at the
                // output scale.
                const auto want = engine_rgb(c.page, c.x0 + x, c.y0 + y);
                const std::uint8_t* got = &drawn->rgb[(std::size_t{y} * c.region.width + x) * 3];
                wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(wrong, 0) << c.region.left << "," << c.region.top;
    }
    const auto outside = error(ContentErrorKind::Malformed, "PDF tile outside its level");
    // The level is 5100 pixels wide, so a right edge of 5101 is one too many. The two calls after
    // it have an empty rectangle and an output of no width, and these get the same error.
    EXPECT_EQ(pdf::level_region(*document, 0, 0, {0, 0, 5101, 10, 10, 10}, {}).error(), outside);
    EXPECT_EQ(pdf::level_region(*document, 0, 0, {10, 0, 10, 10, 10, 10}, {}).error(), outside);
    EXPECT_EQ(pdf::level_region(*document, 0, 0, {0, 0, 10, 10, 0, 10}, {}).error(), outside);
    EXPECT_EQ(pdf::level_region(*document, 0, 5, {0, 0, 10, 10, 10, 10}, {}).error(),
              error(ContentErrorKind::Missing, "PDF resolution level"));
    // The region itself is valid, so the callback, which answers true at once, is the sole reason
    // for this failure.
    EXPECT_EQ(pdf::level_region(*document, 0, 0, {0, 0, 10, 10, 10, 10}, [] { return true; }).error().kind,
              ContentErrorKind::Cancelled);
}

TEST(PdfPreview, SmallestLevelOfTheFirstPage) {
    auto document = open("%PDF-\npage 612 792\npage 100 100\n");
    auto preview = pdf::first_page_preview(*document, {});
    ASSERT_TRUE(preview) << preview.error().text();
    EXPECT_EQ(preview->caption, "First PDF page");
    EXPECT_EQ(preview->detail, std::nullopt);
    ASSERT_TRUE(preview->image);
    // Level 4 is the last of the five and consists of a single tile, so that tile is the picture
    // of the whole page.
    EXPECT_EQ(*preview->image, *pdf::level_tile(*document, 0, 4, 0, 0));

    // A document without pages is not an error: the caption is still given and just the image is
    // left out.
    auto none = pdf::first_page_preview(*open("%PDF-\n"), {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->caption, "First PDF page");
    EXPECT_EQ(none->image, std::nullopt);

    EXPECT_EQ(pdf::first_page_preview(*document, [] { return true; }).error(),
              error(ContentErrorKind::Cancelled, "content preparation canceled"));
}

TEST(PdfPageLinks, AreasInMetres) {
    // Page space has its origin at the bottom left: (72, 720)-(144, 648) is the square inch
    // one inch in from the top left corner.
    auto document = open("%PDF-\npage 612 792\npage 612 792\nlink 0 72 720 144 648 dest 1\nlink 0 0 100 50 50 goto-nodest\n");
    auto links = pdf::page_links(*document, 0, {});
    ASSERT_TRUE(links) << links.error().text();
    EXPECT_DOUBLE_EQ(links->width_m, 0.2159);
    EXPECT_DOUBLE_EQ(links->height_m, 0.2794);
    EXPECT_EQ(links->page, 0u);
    EXPECT_EQ(links->page_end, 1u);
    ASSERT_EQ(links->links.size(), 2u);
    // Vertical positions are turned over to count from the top edge: 792 - 720 = 72 points is one
    // inch or 0.0254 m, and 792 - 648 = 144 points is 0.0508 m. The comparison allows a nanometre
    // for rounding.
    EXPECT_NEAR(links->links[0].left, 0.0254, 1e-9);
    EXPECT_NEAR(links->links[0].top, 0.0254, 1e-9);
    EXPECT_NEAR(links->links[0].right, 0.0508, 1e-9);
    EXPECT_NEAR(links->links[0].bottom, 0.0508, 1e-9);
    // Targets count pages from 0, so 1 is the second page. A link whose destination cannot be
    // named stays in the list with no target, as the next line expects.
    EXPECT_EQ(links->links[0].target, 1u);
    EXPECT_EQ(links->links[1].target, std::nullopt);
    EXPECT_EQ(pdf::page_links(*document, 2, {}).error(), error(ContentErrorKind::Missing, "Missing PDF page"));
}

TEST(PdfHelperFailure, KindsCallersActOn) {
    using korvel_base::IoError;
    using korvel_base::IoErrorKind;
    struct Case {
        HelperError failure;
        ContentErrorKind kind;
        std::string text;
    };
    // The same PdfErrorKind can end differently by origin: Unsupported keeps its kind as a failure
    // but becomes Malformed when rejected, while ResourceLimit survives both ways. Among system
    // errors, a helper that is not found or may not be run means the engine is unavailable. A
    // broken pipe or a bad frame comes from a helper that did start, and counts against the
    // document as Malformed.
    const Case cases[] = {
        {HelperError::failure(PdfErrorKind::PasswordRequired), ContentErrorKind::PasswordRequired, "PasswordRequired"},
        {HelperError::failure(PdfErrorKind::Malformed), ContentErrorKind::Malformed, "Malformed"},
        {HelperError::failure(PdfErrorKind::Unsupported), ContentErrorKind::Unsupported, "Unsupported"},
        {HelperError::failure(PdfErrorKind::ResourceLimit), ContentErrorKind::ResourceLimit, "ResourceLimit"},
        {HelperError::failure(PdfErrorKind::InvalidRequest), ContentErrorKind::Malformed, "InvalidRequest"},
        {HelperError::failure(PdfErrorKind::Internal), ContentErrorKind::Malformed, "Internal"},
        {HelperError::rejected(PdfErrorKind::ResourceLimit), ContentErrorKind::ResourceLimit, "ResourceLimit"},
        {HelperError::rejected(PdfErrorKind::Unsupported), ContentErrorKind::Malformed, "Unsupported"},
        {HelperError::deadline(), ContentErrorKind::WorkLimit, "PDF helper missed its deadline"},
        {HelperError::io(IoError::from_errno(ENOENT)), ContentErrorKind::EngineUnavailable,
         "PDF helper failed: No such file or directory (os error 2)"},
        {HelperError::io(IoError::from_errno(EACCES)), ContentErrorKind::EngineUnavailable,
         "PDF helper failed: Permission denied (os error 13)"},
        {HelperError::io(IoError::from_errno(EPIPE)), ContentErrorKind::Malformed,
         "PDF helper failed: Broken pipe (os error 32)"},
        {HelperError::io(protocol::framing_error("frame exceeds its limit")), ContentErrorKind::Malformed,
         "PDF helper failed: frame exceeds its limit"},
        {HelperError::cancelled(), ContentErrorKind::Cancelled, "cancelled"},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf::helper_failure(c.failure), error(c.kind, c.text)) << c.text;
}

TEST(PdfIdentity, NamesTheEngineBuild) {
    // The build number is part of all three strings, so results from different engine builds get
    // different names. The prefix ends with a dash and the suffix begins with one, ready to be
    // joined to other text.
    EXPECT_EQ(pdf::renderer_identity(pdf::required_build), "pdf1-pdfium8166");
    EXPECT_EQ(pdf::source_key_prefix(8166), "pdf1-pdfium8166-");
    EXPECT_EQ(pdf::cache_namespace_suffix(8166), "-pdf1-pdfium8166");
}

}  // namespace
}  // namespace pdf_document_test
