// The tile store a project's content source is given: tile and thumbnail files under the
// project's namespace, their limits and what a lookup does to a file it cannot use.

#include "platform/disk_cache/native.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "disk_cache_fixture.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_testkit/pdf_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "platform/file_io.hpp"
#include "platform/pdfium.hpp"
#include "runtime/catalog.hpp"

namespace disk_cache_native_test {
namespace {

namespace fs = std::filesystem;
namespace dc = platform::disk_cache;
using disk_cache_fixture::container_size;
using disk_cache_fixture::Folder;
using disk_cache_fixture::tile;
using korvel_content::lib::TileStoreKey;
namespace si = korvel_content::sheet_image;

std::int64_t mtime_seconds(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

TEST(DiskCacheNative, FileNames) {
    EXPECT_EQ(dc::native::tile_name("1-2-3-4-5", si::astc_4x4_srgb, {9, {0, 10, 11}}), "1-2-3-4-5-v4-p3-f2-9-0-10-11.ktx2");
    EXPECT_EQ(dc::native::tile_name("ns-pdf1-pdfium8166", si::etc2_rgba8_srgb, {18446744073709551615u, {32, 1, 2}}),
              "ns-pdf1-pdfium8166-v4-p3-f3-18446744073709551615-32-1-2.ktx2");
    EXPECT_EQ(dc::native::tile_name("ns", si::bc7_srgb, {0, {0, 0, 0}}), "ns-v4-p3-f1-0-0-0-0.ktx2");
    EXPECT_EQ(dc::native::tile_name("ns", 3, {0, {0, 0, 0}}), std::nullopt);
    EXPECT_EQ(dc::native::thumbnail_name("ns", 42), "ns-v4-thumb-42.png");
}

TEST(DiskCacheNative, StoredTilesComeBackAndHitsRenewTheirTime) {
    Folder f;
    const TileStoreKey key{5, {0, 1, 2}};
    const auto bc7 = tile(8, 8, si::bc7_srgb, 1);
    {
    auto cache = f.cache();
    dc::native::TileStore store("ns", cache);
    store.store(key, si::bc7_srgb, bc7);
    // Stored only in its own format, and only a sound tile.
    store.store({6, {0, 0, 0}}, si::astc_4x4_srgb, bc7);
    auto unsound = bc7;
    unsound.data.pop_back();
    store.store({7, {0, 0, 0}}, si::bc7_srgb, unsound);
    EXPECT_EQ(f.files(), 1u);
    const std::string name = "ns-v4-p3-f1-5-0-1-2.ktx2";
    ASSERT_TRUE(f.has(name));

    f.back_date(name, 1000);
    EXPECT_EQ(store.load(key, si::bc7_srgb), bc7);
    EXPECT_GT(mtime_seconds(f / name), 1000);
    EXPECT_FALSE(store.load(key, si::etc2_rgba8_srgb));
    EXPECT_FALSE(store.load(key, 9));
    EXPECT_EQ(cache->hits(), 1u);
    EXPECT_EQ(cache->misses(), 2u);
    // No temporary file is left behind by the writes.
    EXPECT_EQ(f.files(), 1u);

    }
    // The next run finds the same tile.
    auto next = f.cache();
    EXPECT_EQ(dc::native::TileStore("ns", next).load(key, si::bc7_srgb), bc7);
    EXPECT_EQ(dc::native::TileStore("other", next).load(key, si::bc7_srgb), std::nullopt);
}

TEST(DiskCacheNative, AFileThatIsNoTileIsDeletedOnLookup) {
    Folder f;
    auto cache = f.cache();
    dc::native::TileStore store("ns", cache);
    const TileStoreKey key{1, {0, 0, 0}};
    store.store(key, si::bc7_srgb, tile(16, 16));
    store.store({2, {0, 0, 0}}, si::bc7_srgb, tile());
    const std::string name = "ns-v4-p3-f1-1-0-0-0.ktx2";
    const std::uint64_t before = *dc::maintain(*cache);
    fs::resize_file(f / name, container_size(tile(16, 16)) / 2);
    EXPECT_FALSE(store.load(key, si::bc7_srgb));
    EXPECT_FALSE(f.has(name));
    EXPECT_EQ(*dc::maintain(*cache), before - container_size(tile(16, 16)));
}

// A tile larger than a tiny limit is not stored, and nothing is evicted for it.
TEST(DiskCacheNative, TinyLimit) {
    Folder f;
    f.place("keep.png", 10);
    auto cache = f.cache();
    cache->set_limits(1000, true);
    dc::native::TileStore store("ns", cache);
    ASSERT_GT(container_size(tile(32, 32)), 1000u);
    store.store({1, {0, 0, 0}}, si::bc7_srgb, tile(32, 32));
    EXPECT_TRUE(f.has("keep.png"));
    EXPECT_EQ(f.files(), 1u);
    EXPECT_EQ(*dc::maintain(*cache), 10u);
}

// Storing evicts older entries to make room; store_reporting only takes room that is free, and
// has_room answers for exactly that room.
TEST(DiskCacheNative, RoomExactly) {
    const std::uint64_t size = container_size(tile());
    const struct {
        std::string_view name;
        std::uint64_t free;  // limit − total before the store
        bool stored;
    } cases[] = {
        {"exactly the free bytes", size, true},
        {"one byte less", size - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.place("old.png", 100, 1000);
        auto cache = f.cache();
        cache->set_limits(100 + c.free, true);
        dc::native::TileStore store("ns", cache);
        EXPECT_EQ(store.has_room(size), c.stored);
        EXPECT_EQ(store.store_reporting({1, {0, 0, 0}}, tile()), c.stored);
        EXPECT_TRUE(f.has("old.png"));
        EXPECT_EQ(f.has("ns-v4-p3-f1-1-0-0-0.ktx2"), c.stored);
        EXPECT_EQ(*dc::maintain(*cache), c.stored ? 100 + size : 100);

        // The plain store makes room by evicting the oldest entries.
        store.store({2, {0, 0, 0}}, si::bc7_srgb, tile(4, 4, si::bc7_srgb, 9));
        EXPECT_FALSE(f.has("old.png"));
        EXPECT_TRUE(f.has("ns-v4-p3-f1-2-0-0-0.ktx2"));
        EXPECT_LE(*dc::maintain(*cache), 100 + c.free);
    }
}

// Thumbnails of at most 2 MiB; a longer file found in the folder is refused and deleted. They are
// not counted as tile lookups.
TEST(DiskCacheNative, Thumbnails) {
    constexpr std::size_t most = 2'097'152;
    Folder f;
    f.place("ns-v4-thumb-9.png", most + 1);
    auto cache = f.cache();
    dc::native::TileStore store("ns", cache);
    std::vector<std::uint8_t> png(most);
    for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 7);

    store.store_thumbnail(1, png);
    EXPECT_EQ(store.load_thumbnail(1), png);
    png.push_back(0);
    store.store_thumbnail(2, png);
    EXPECT_FALSE(f.has("ns-v4-thumb-2.png"));
    EXPECT_FALSE(store.load_thumbnail(2));
    EXPECT_TRUE(f.has("ns-v4-thumb-9.png"));
    EXPECT_FALSE(store.load_thumbnail(9));
    EXPECT_FALSE(f.has("ns-v4-thumb-9.png"));
    EXPECT_EQ(*dc::maintain(*cache), most);
    EXPECT_EQ(cache->hits() + cache->misses(), 0u);

    // A limit below 2 MiB bounds them too.
    cache->set_limits(1000, true);
    store.store_thumbnail(3, std::vector<std::uint8_t>(1001, 1));
    EXPECT_FALSE(f.has("ns-v4-thumb-3.png"));
    store.store_thumbnail(4, std::vector<std::uint8_t>(1000, 1));
    EXPECT_EQ(store.load_thumbnail(4), std::vector<std::uint8_t>(1000, 1));
    EXPECT_FALSE(f.has("ns-v4-thumb-1.png"));
}

// A project opened with the cache keeps its prepared tiles there under its namespace, a PDF's
// with its engine after the file's identity, and a PDF page's preview beside them. This test
// program runs in tavlix's output folder, where the page helper and the PDF library are installed.
TEST(DiskCacheNative, OpenedProjectsKeepTheirTilesUnderTheirNamespace) {
    Folder f;
    korvel_testkit::write_file(f.dir / "drawing.pdf", korvel_testkit::pdf::one_page(200, 100));
    korvel_testkit::write_file(f.dir / "plan.vuve", korvel_testkit::raster_sheet::bxpk_project({{}}, 1));
    if (!platform::pdfium::discovery()) GTEST_SKIP() << "no page helper and PDF library beside the test program";

    auto cache = f.cache();
    for (const std::string file : {"drawing.pdf", "plan.vuve"}) {
        SCOPED_TRACE(file);
        const fs::path path = f.dir / file;
        const auto identity = *platform::file_io::file_identity(platform::file_io::open_regular_file(path)->get());
        auto document = runtime::open_catalog(path.string(), cache);
        ASSERT_TRUE(document) << document.error().fmt();
        const std::string name_space = runtime::cache_namespace(identity, *document);
        EXPECT_EQ(name_space.ends_with("-pdf1-pdfium8166"), file == "drawing.pdf");
        ASSERT_TRUE(document->spool());
        const auto* store = dynamic_cast<const dc::native::TileStore*>(document->disk_store().get());
        ASSERT_TRUE(store);
        EXPECT_EQ(store->name_space(), name_space);
        constexpr std::uint64_t sheet = 0;  // the first page, the first sheet
        const std::uint64_t content = (*document->sheet_description(sheet))->identity;
        if (file == "drawing.pdf") {
            ASSERT_TRUE(document->preview_image(sheet, {}));
            EXPECT_TRUE(f.has(dc::native::thumbnail_name(name_space, content)));
        }

        namespace display = korvel_content::display;
        const display::JobContext job{
            .session = std::make_shared<display::TileSession>(std::move(*document)),
            .sheet = sheet,
            .cancel = std::make_shared<const std::atomic<bool>>(false),
            .resource_limit = std::make_shared<std::atomic<bool>>(false),
        };
        const std::uint64_t hits = cache->hits();
        const auto made = display::prepare_tile(job, {0, 0, 0}, si::bc7_srgb);
        ASSERT_TRUE(made) << made.error().display_text();
        EXPECT_TRUE(f.has(*dc::native::tile_name(name_space, si::bc7_srgb, {content, {0, 0, 0}})));
        EXPECT_EQ(display::prepare_tile(job, {0, 0, 0}, si::bc7_srgb), made);
        EXPECT_EQ(cache->hits(), hits + 1);
    }
}

}  // namespace
}  // namespace disk_cache_native_test
