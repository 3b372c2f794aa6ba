// The sheet side of a content source: source tiles through the tile cache, thumbnails, cache
// budgets, what a changed file does to the caches, previews and the first image of a sheet.

#include <gtest/gtest.h>

#include <map>

#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace lib_sheet_content_test {
namespace {

using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::Source;
using korvel_testkit::MemorySource;
namespace writer = korvel_testkit::raster_sheet;

constexpr std::uint64_t mib = 1'048'576;
const std::atomic<bool> not_cancelled{false};

std::shared_ptr<MemorySource> memory(korvel_testkit::Bytes bytes) { return std::make_shared<MemorySource>(std::move(bytes)); }

// The helper returns a value, so it uses EXPECT_TRUE: GoogleTest's ASSERT macros compile only in
// functions that return void.
Source open(const std::shared_ptr<MemorySource>& file, std::uint64_t cache_budget = 24 * mib) {
    auto opened = Source::open(file, cache_budget);
    EXPECT_TRUE(opened) << opened.error().display_text();
    return std::move(*opened);
}

TEST(SourceSheetContent, SourceTilesComeFromTheCacheOnceRead) {
    const auto file = memory(writer::bxpk_project({writer::Sheet{}}));
    const Source source = open(file);
    EXPECT_EQ(source.cache_figures().tile_capacity, 24 * mib);

    const auto first = source.source_tile(0, 0, 1, 1);
    ASSERT_TRUE(first) << first.error().display_text();
    // The arguments are sheet, level, column and row. Level 0 is 1000 × 600 pixels in tiles of
    // 512, so the tile at column 1, row 1 is the remainder: 1000 - 512 = 488 wide and 600 - 512 =
    // 88 high.
    EXPECT_EQ((*first)->width, 488u);
    EXPECT_EQ((*first)->height, 88u);
    // The cache charges an entry for its pixels, three bytes each: 488 * 88 * 3 = 128,832.
    EXPECT_EQ(source.cache_figures().tile_used, 488u * 88 * 3);

    file->reset_counters();
    const auto again = source.source_tile(0, 0, 1, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(file->bytes_read(), 0u);

    // The thumbnail is kept beside the tiles, and stays when the source tiles are dropped.
    const auto thumbnail = source.sheet_thumbnail(0);
    // The outer result says whether the reading worked, the inner optional whether the sheet has a
    // thumbnail. The bare sheet further down succeeds with an empty optional.
    ASSERT_TRUE(thumbnail && *thumbnail) << thumbnail.error().display_text();
    EXPECT_EQ((**thumbnail)->width, 8u);
    ASSERT_TRUE(source.source_tile(0, 1, 0, 0));
    // Three entries: the tile of level 0, the thumbnail and the single tile of level 1.
    // clear_caches drops the two tiles, which leaves the thumbnail's 8 * 6 * 3 = 144 bytes.
    EXPECT_EQ(source.cache_figures().tile_entries, 3u);
    source.clear_caches();
    EXPECT_EQ(source.cache_figures().tile_entries, 1u);
    EXPECT_EQ(source.cache_figures().tile_used, 8u * 6 * 3);
    file->reset_counters();
    EXPECT_EQ(*source.sheet_thumbnail(0), *thumbnail);
    EXPECT_EQ(file->bytes_read(), 0u);

    // A sheet without a thumbnail has none; a missing tile is the reader's failure.
    const Source bare = open(memory(writer::bxcn_project({writer::Sheet{}})));
    const auto none = bare.sheet_thumbnail(0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const auto missing = source.source_tile(0, 1, 5, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ContentErrorKind::Missing);
}

TEST(SourceSheetContent, AChangedFileFailsTheNextReadAndEmptiesTheCaches) {
    const auto file = memory(writer::bxpk_project({writer::Sheet{}}));
    const Source source = open(file);
    ASSERT_TRUE(source.source_tile(0, 0, 0, 0));
    ASSERT_TRUE(source.sheet_thumbnail(0));
    EXPECT_EQ(source.cache_figures().tile_entries, 2u);

    // The tile asked for next is already cached. It must still fail, because a cached tile may be
    // handed out only while the file passes its check.
    file->set_changed(true);
    const auto changed = source.source_tile(0, 0, 0, 0);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(source.cache_figures().tile_entries, 0u);
    EXPECT_EQ(source.cache_figures().tile_used, 0u);
    EXPECT_EQ(source.sheet_thumbnail(0).error().kind, ContentErrorKind::SourceChanged);

    // A tile read while the file was still unchanged is not kept when the check after it fails.
    file->set_changed(false);
    file->reset_counters();
    ASSERT_TRUE(source.source_tile(0, 0, 1, 0));
    const std::uint64_t checks = file->check_calls();
    EXPECT_EQ(source.cache_figures().tile_entries, 1u);
    // If an uncached read makes n checks, letting n - 1 pass makes the last one fail, which is the
    // check after the reading. The next request takes a different tile, since a cached one might
    // make fewer checks and not reach the failing one.
    file->change_after_checks(checks - 1);
    EXPECT_FALSE(source.source_tile(0, 0, 1, 1));
    EXPECT_EQ(source.cache_figures().tile_entries, 0u);
}

TEST(SourceSheetContent, CacheBudgetsSplitBetweenTheCaches) {
    const Source source = open(memory(writer::bxpk_project({writer::Sheet{}})));
    using korvel_content::lib::CacheFigures;
    // The tile cache gets a third of the total, at most 256 MiB, and the second cache the rest.
    // 600 MiB gives 200 and 400; 3072 MiB would give 1024 but is capped, leaving 2816 for the
    // second; 300 bytes split into 100 and 200, so there is no minimum size.
    const struct {
        std::uint64_t total, tiles;
    } cases[] = {
        {600 * mib, 200 * mib},
        {3072 * mib, 256 * mib},
        {300, 100},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        source.set_cache_budget(c.total);
        const CacheFigures figures = source.cache_figures();
        EXPECT_EQ(figures.tile_capacity, c.tiles);
        EXPECT_EQ(figures.second_capacity, c.total - c.tiles);
    }
    // A smaller budget evicts what no longer fits.
    source.set_cache_budget(3 * mib);
    ASSERT_TRUE(source.source_tile(0, 0, 0, 0));
    EXPECT_EQ(source.cache_figures().tile_entries, 1u);
    // One byte too small: 2,359,295 / 3 rounds down to 786,431, while the cached tile needs 512 *
    // 512 * 3 = 786,432. The eviction happens without another tile being asked for.
    source.set_cache_budget(3 * 512 * 512 * 3 - 1);
    EXPECT_EQ(source.cache_figures().tile_entries, 0u);
}

TEST(SourceSheetContent, TheRegistryHoldsEveryCachedEntry) {
    // The limit is exactly one full tile, 786,432 bytes, so the first tile fills the registry
    // although the cache's own budget of 24 MiB has room for many.
    auto registry = std::make_shared<korvel_content::lib::ContentByteRegistry>(512 * 512 * 3);
    const Source source = open(memory(writer::bxpk_project({writer::Sheet{}}))).with_registry(registry);
    ASSERT_TRUE(source.source_tile(0, 0, 0, 0));
    EXPECT_EQ(korvel_content::lib::registry_bytes(*registry), 512u * 512 * 3);
    // The next tile goes in only once the first is out.
    ASSERT_TRUE(source.source_tile(0, 0, 0, 1));
    EXPECT_EQ(source.cache_figures().tile_entries, 1u);
    // The tile at row 1 is 512 × 88 pixels, 135,168 bytes. The total equals that tile alone, so
    // the evicted tile's bytes were given back.
    EXPECT_EQ(korvel_content::lib::registry_bytes(*registry), 512u * 88 * 3);
}

TEST(SourceSheetContent, FirstImages) {
    const std::atomic<bool> cancelled{true};
    {
        SCOPED_TRACE("from the page's thumbnail");
        const Source source = open(memory(writer::bxpk_project({writer::Sheet{}})));
        // The result stays alive to the end of the block, and with it its lease. That is why the
        // snapshot below counts 32 MiB for the lease plus the reserve of 8 MiB, 40 MiB together.
        auto first = source.first_image(0, not_cancelled);
        ASSERT_TRUE(first) << first.error().display_text();
        EXPECT_EQ(first->image.width, 8u);
        EXPECT_EQ(first->image.height, 6u);
        // With a thumbnail as the image, both sizes are reported as 1 × 1; a level's tile reports
        // its real pixel size. Later cases use this to tell where the image came from.
        EXPECT_EQ(first->tile_size, (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
        EXPECT_EQ(first->level_size, (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
        EXPECT_EQ(first->lease.host_bytes(), 32 * mib);
        // The admission left its standing reserve of 8 MiB with the source.
        const auto snapshot = source.budget().ledger().snapshot(false);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->host_used, 40 * mib);
    }
    {
        SCOPED_TRACE("from the coarsest level's first tile, reduced to 256 pixels a side");
        const auto file = memory(writer::bxcn_project({writer::Sheet{}}));
        const Source source = open(file);
        auto first = source.first_image(0, not_cancelled);
        ASSERT_TRUE(first) << first.error().display_text();
        // 500 × 300 is halved once to 250 × 150, which fits in 256 on both sides. tile_size and
        // level_size keep the measures before the reduction.
        EXPECT_EQ(first->image.width, 250u);
        EXPECT_EQ(first->image.height, 150u);
        EXPECT_EQ(first->tile_size, (std::pair<std::uint32_t, std::uint32_t>{500, 300}));
        EXPECT_EQ(first->level_size, (std::pair<std::uint32_t, std::uint32_t>{500, 300}));
        const auto stopped = source.first_image(0, cancelled);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, ContentErrorKind::Cancelled);
        file->set_changed(true);
        EXPECT_EQ(source.first_image(0, not_cancelled).error().kind, ContentErrorKind::SourceChanged);
    }
    {
        SCOPED_TRACE("an unreadable thumbnail counts as none");
        writer::Sheet sheet;
        // The writer's own thumbnails are switched off so that the undecodable member put in under
        // this name is the one found. The 500 × 300 tile size below shows that the level's tile
        // was used instead.
        sheet.thumbnails = false;
        sheet.extra_members = {{"thumb_1_.png", korvel_testkit::ascii("not a picture")}};
        const Source source = open(memory(writer::bxpk_project({sheet})));
        const auto first = source.first_image(0, not_cancelled);
        ASSERT_TRUE(first) << first.error().display_text();
        EXPECT_EQ(first->tile_size, (std::pair<std::uint32_t, std::uint32_t>{500, 300}));
    }
    {
        SCOPED_TRACE("an incomplete sheet");
        writer::Sheet gap;
        // The sheet still has its thumbnail, yet one absent tile is enough: first_image refuses an
        // incomplete sheet even when the picture itself could be had.
        gap.omit = {"0_1_1_0.png"};
        const Source source = open(memory(writer::bxpk_project({gap})));
        const auto first = source.first_image(0, not_cancelled);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().kind, ContentErrorKind::Missing);
    }
    {
        SCOPED_TRACE("a ledger without room for the admission");
        const Source source = open(memory(writer::bxpk_project({writer::Sheet{}})))
                                  .with_budget(korvel_content::reservation::ResourceLedger(16 * mib, 0, true));
        const auto first = source.first_image(0, not_cancelled);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().kind, ContentErrorKind::ResourceLimit);
        EXPECT_TRUE(first.error().message.starts_with("Initial image preparation paused: ")) << first.error().message;
    }
}

TEST(SourceSheetContent, ANewLedgerReleasesTheStandingReserve) {
    Source opened = open(memory(writer::bxpk_project({writer::Sheet{}})));
    const auto own = opened.budget().ledger();
    // The returned image is a temporary and its lease of 32 MiB ends with this statement. What
    // remains on the ledger is the standing reserve of 8 MiB.
    ASSERT_TRUE(opened.first_image(0, not_cancelled));
    EXPECT_EQ(own.snapshot(false)->host_used, 8 * mib);
    const auto shared = korvel_content::reservation::ResourceLedger::unbounded();
    const Source source = std::move(opened).with_budget(shared);
    EXPECT_EQ(own.snapshot(false)->host_used, 0u);
    EXPECT_TRUE(source.budget().ledger().same_as(shared));
}

TEST(SourceSheetContent, PreviewImages) {
    // Occurrences are numbered in the order of adding, the folder included: folder 0, Pictured 1,
    // Stub preview 2, No preview 3. Number 4 is the first one beyond the catalog.
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    // The builder's own preview is left out and a real 20 × 10 PNG is added under the sheet's id,
    // so that one preview can be decoded.
    const std::string with_picture = project.add_sheet({.title = "Pictured", .preview = false});
    project.members().add(with_picture + ".png", writer::tile_png(20, 10));
    project.add_sheet({.title = "Stub preview"});
    project.add_sheet({.title = "No preview", .preview = false});
    project.close_folder();
    const Source source = open(memory(project.build()));

    const auto pictured = source.preview_image(1, {});
    ASSERT_TRUE(pictured) << pictured.error().display_text();
    EXPECT_EQ(pictured->width, 20u);
    EXPECT_EQ(pictured->height, 10u);

    const struct {
        std::string_view name;
        std::uint64_t occurrence;
        ContentErrorKind kind;
        std::string_view message;  // empty: any
    } cases[] = {
        {"a picture that does not decode", 2, ContentErrorKind::Malformed, ""},
        {"no preview member", 3, ContentErrorKind::Missing, "missing optional item preview"},
        {"a folder", 0, ContentErrorKind::Unsupported, "content has no publishing preview"},
        {"beyond the catalog", 4, ContentErrorKind::Missing, "publishing occurrence does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview = source.preview_image(c.occurrence, {});
        ASSERT_FALSE(preview);
        EXPECT_EQ(preview.error().kind, c.kind);
        if (!c.message.empty()) {
            EXPECT_EQ(preview.error().message, c.message);
        }
    }
    // The decoder's message alone, without the member's path.
    const auto stub = source.preview_image(2, {});
    EXPECT_EQ(stub.error().message.find(".png"), std::string::npos) << stub.error().message;
    EXPECT_EQ(source.preview_image(1, [] { return true; }).error().kind, ContentErrorKind::Cancelled);
    // The stored bytes are handed out as they are.
    EXPECT_EQ(source.stored_preview(1), writer::tile_png(20, 10));
}

// A tile store that keeps thumbnails in memory (tiles are not asked for here).
class ThumbnailStore final : public korvel_content::lib::TileStore {
public:
    std::optional<korvel_content::sheet_image::NativeSheetTile> load(const korvel_content::lib::TileStoreKey&,
                                                                     std::uint8_t) override {
        return std::nullopt;
    }
    void store(const korvel_content::lib::TileStoreKey&, std::uint8_t,
               const korvel_content::sheet_image::NativeSheetTile&) override {}
    bool has_room(std::uint64_t) override { return false; }
    bool store_reporting(const korvel_content::lib::TileStoreKey&,
                         const korvel_content::sheet_image::NativeSheetTile&) override {
        return false;
    }
    std::optional<std::vector<std::uint8_t>> load_thumbnail(std::uint64_t index) override {
        ++loads;
        const auto at = thumbnails.find(index);
        if (at == thumbnails.end()) return std::nullopt;
        return at->second;
    }
    // The bytes are copied because the span merely views the caller's buffer. Storing under an
    // index already present replaces what was there.
    void store_thumbnail(std::uint64_t index, std::span<const std::uint8_t> png) override {
        thumbnails[index].assign(png.begin(), png.end());
    }
    std::map<std::uint64_t, std::vector<std::uint8_t>> thumbnails;
    int loads = 0;
};

// A PDF's pages through tavlix-pdf over the helper's scripted engine, whose raster pixel (x, y)
// of page p is red (x >> 8) + ((y >> 8) << 4) + 64p, green y, blue x (each modulo 256).
TEST(SourceSheetContent, PdfPagesGiveTilesPreviewsAndFirstImages) {
    using korvel_content::pdf::HelperCommand;
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    // Page 1 is 100 × 200 points: levels of 833 × 1667, 417 × 833 and 208 × 417 pixels.
    const auto file = memory(korvel_testkit::ascii("%PDF-\npage 612 792\npage 100 200\n"));
    auto opened = Source::open(file, 24 * mib, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    const Source& source = *opened;

    const auto tile = source.source_tile(1, 1, 0, 1);
    ASSERT_TRUE(tile) << tile.error().display_text();
    // Level 1 is 417 wide, less than one tile of 512, and 833 high; row 1 therefore has 833 - 512
    // = 321 lines.
    EXPECT_EQ((*tile)->width, 417u);
    EXPECT_EQ((*tile)->height, 321u);
    // Two samples from the tile's first line and one from its last are checked against the
    // engine's formula. For x = 416, y = 0 the level's line is 512, so red is 1 + 32 + 64 = 97,
    // green 0 and blue 160. The 64 shows that page 1 was rendered.
    for (const auto [x, y] : {std::pair{0u, 0u}, {416u, 0u}, {300u, 320u}}) {
        const std::size_t at = (std::size_t{y} * 417 + x) * 3;
        const std::uint32_t level_y = 512 + y;
        EXPECT_EQ((*tile)->pixels[at], static_cast<std::uint8_t>((x >> 8) + ((level_y >> 8) << 4) + 64));
        EXPECT_EQ((*tile)->pixels[at + 1], static_cast<std::uint8_t>(level_y));
        EXPECT_EQ((*tile)->pixels[at + 2], static_cast<std::uint8_t>(x));
    }
    EXPECT_EQ(*source.source_tile(1, 1, 0, 1), *tile);  // the cached entry itself
    // The levels are 0, 1 and 2, so 3 is missing. In level 0, 833 pixels fill columns 0 and 1;
    // column 2 is reported as Malformed, not Missing.
    EXPECT_EQ(source.source_tile(1, 3, 0, 0).error(), ContentError(ContentErrorKind::Missing, "PDF resolution level"));
    EXPECT_EQ(source.source_tile(1, 0, 2, 0).error(),
              ContentError(ContentErrorKind::Malformed, "PDF tile outside its level"));
    EXPECT_EQ(source.source_tile(2, 0, 0, 0).error(), ContentError(ContentErrorKind::Missing, "Missing PDF page"));

    // No page has a thumbnail: the first image is the coarsest level's tile, shrunk.
    const auto thumbnail = source.sheet_thumbnail(1);
    ASSERT_TRUE(thumbnail);
    EXPECT_FALSE(*thumbnail);
    const auto first = source.first_image(1, not_cancelled);
    ASSERT_TRUE(first) << first.error().display_text();
    EXPECT_EQ(first->tile_size, (std::pair<std::uint32_t, std::uint32_t>{208, 417}));
    EXPECT_EQ(first->level_size, (std::pair<std::uint32_t, std::uint32_t>{208, 417}));
    // 208 × 417 does not fit in 256, so both sides are halved, an odd one rounding up: 417 becomes
    // 209.
    EXPECT_EQ(first->image.width, 104u);
    EXPECT_EQ(first->image.height, 209u);

    // Without a disk store the preview is the coarsest tile, rendered each time it is asked for.
    const auto coarsest = source.source_tile(1, 2, 0, 0);
    ASSERT_TRUE(coarsest);
    EXPECT_EQ(source.preview_image(1, {}), **coarsest);
    EXPECT_EQ(source.preview_image(1, [] { return true; }).error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(source.preview_image(2, {}).error(), ContentError(ContentErrorKind::Missing, "Missing PDF page"));

    file->set_changed(true);
    EXPECT_EQ(source.source_tile(1, 1, 0, 0).error().kind, ContentErrorKind::SourceChanged);
}

// With a disk store a page's preview is kept there as PNG under the page's identity and read
// back from it; bytes there that do not decode are rendered over.
TEST(SourceSheetContent, PdfPreviewsAreKeptInTheDiskStore) {
    using korvel_content::pdf::HelperCommand;
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    // Both pages are equal in size, so a rendered preview is 208 wide for either. A width of 20
    // can then come from the store alone.
    auto opened = Source::open(memory(korvel_testkit::ascii("%PDF-\npage 100 200\npage 100 200\n")), 24 * mib, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    auto store = std::make_shared<ThumbnailStore>();
    const Source source = std::move(*opened).with_disk_store(store);

    const auto rendered = source.preview_image(1, {});
    ASSERT_TRUE(rendered) << rendered.error().display_text();
    EXPECT_EQ(rendered->width, 208u);
    // An ASSERT, since the subscript on the next line would otherwise insert an empty entry for a
    // missing page. PNG is lossless, so the decoded copy can be compared exactly with the rendered
    // image.
    ASSERT_EQ(store->thumbnails.count(1), 1u);
    EXPECT_EQ(korvel_vuve::image::decode_embedded_image(store->thumbnails[1]), *rendered);

    store->thumbnails[0] = writer::tile_png(20, 10);
    const auto kept = source.preview_image(0, {});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 20u);

    // The next request sees these new bytes, so the source did not remember the preview it has
    // just returned. Afterwards the store holds a picture that decodes again.
    store->thumbnails[0] = korvel_testkit::ascii("not a picture");
    const auto again = source.preview_image(0, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 208u);
    EXPECT_EQ(korvel_vuve::image::decode_embedded_image(store->thumbnails[0]), *again);
}

}  // namespace
}  // namespace lib_sheet_content_test
