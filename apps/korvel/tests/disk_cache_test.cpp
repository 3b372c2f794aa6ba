// The disk tile cache's folder, inventory and maintenance, on folders made in the test's own
// folder: what a scan does with each kind of name, eviction order, limits, the read-only fallback
// of a second owner, clearing, measuring and the settings job.

#include "platform/disk_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "disk_cache_fixture.hpp"
#include "korvel_app/persistence/service.hpp"
#include "platform/disk_cache/native.hpp"

namespace disk_cache_test {
namespace {

namespace fs = std::filesystem;
namespace dc = platform::disk_cache;
using disk_cache_fixture::Folder;
using disk_cache_fixture::tile;
using korvel_content::lib::TileStoreKey;

std::string status(std::uint64_t hits, std::uint64_t misses, std::string_view state) {
    return "Disk tile lookups this session: " + std::to_string(hits) + " hits / " + std::to_string(misses) +
           " misses; " + std::string(state) + ". RAM hits bypass disk.";
}

const TileStoreKey key{7, {1, 2, 3}};
const std::string key_name = "ns-v4-p3-f1-7-1-2-3.ktx2";  // BC7 is digit 1

TEST(DiskCacheNames, KindsOfName) {
    using K = dc::NameKind;
    const struct {
        std::string name;
        K kind;
    } cases[] = {
        {"ns-v4-p3-f1-7-1-2-3.ktx2", K::Entry},
        {"ns-v4-thumb-3.png", K::Entry},
        {"m-foo.png", K::Entry},
        {"picture.rgb", K::Entry},
        {"\xff\xfe.ktx2", K::Entry},
        {".tmp-7", K::Temporary},
        {".tmp-model-spool-3", K::Temporary},
        {".tmp-1.png", K::Temporary},
        {"m-foo.page", K::OldLayout},
        {"m-a.b.index", K::OldLayout},
        {"m-.model", K::OldLayout},
        {"m-x.pack", K::OldLayout},
        {".png", K::Ignored},
        {"a.PNG", K::Ignored},
        {"a.png.txt", K::Ignored},
        {"foo.page", K::Ignored},
        {"m-foo.pages", K::Ignored},
        {".tmp", K::Ignored},
        {"notes.txt", K::Ignored},
        {"home-p1", K::Ignored},
        {".display-p4-r1.lock", K::Ignored},
    };
    for (const auto& c : cases) EXPECT_EQ(dc::classify_name(c.name), c.kind) << c.name;
}

// One folder with every kind of name: the scan deletes left-over temporaries and old-layout
// files, counts only entries, and passes over folders and links; a name that is no UTF-8 is used
// as its bytes. Evicting everything and clearing take only entries; the home page's records stay.
TEST(DiskCacheInventory, ScanEvictionAndClearingTakeOnlyEntries) {
    Folder f;
    const std::string raw = "\xff\xfe-raw.ktx2";
    f.place(".tmp-7", 5);
    f.place("m-foo.page", 6);
    f.place("m-foo.png", 100);
    f.place("notes.txt", 7);
    f.place(raw, 200);
    fs::create_directory(f / "sub.png");
    fs::create_symlink(f / "missing", f / "gone.ktx2");
    fs::create_symlink(f / "m-foo.png", f / "link.png");
    fs::create_directory(f / "home-p1");
    korvel_testkit::write_file(f / "home-p1" / "0123.kvp", "KVPREV3\nrecord");
    korvel_testkit::write_file(f / "home-p1" / "x.png", "not an entry");
    auto home_intact = [&] {
        return korvel_testkit::as_string(korvel_testkit::read_file(f / "home-p1" / "0123.kvp")) == "KVPREV3\nrecord" &&
               korvel_testkit::as_string(korvel_testkit::read_file(f / "home-p1" / "x.png")) == "not an entry";
    };

    auto cache = f.cache();
    const auto total = dc::maintain(*cache);
    ASSERT_TRUE(total) << total.error();
    EXPECT_EQ(*total, 300u);
    EXPECT_FALSE(f.has(".tmp-7"));
    EXPECT_FALSE(f.has("m-foo.page"));
    for (const std::string name : {"m-foo.png", "notes.txt", "sub.png", "gone.ktx2", "link.png", raw.c_str()})
        EXPECT_TRUE(f.has(name)) << name;
    EXPECT_TRUE(home_intact());
    EXPECT_EQ(status_text(*cache), status(0, 0, "read/write"));

    // Every entry goes when the limit is 0; the raw name's file really goes, so the total is 0.
    cache->set_limits(0, true);
    ASSERT_TRUE(dc::trim(*cache));
    EXPECT_EQ(*dc::maintain(*cache), 0u);
    EXPECT_FALSE(f.has(raw));
    EXPECT_FALSE(f.has("m-foo.png"));
    for (const std::string name : {"notes.txt", "sub.png", "gone.ktx2", "link.png"}) EXPECT_TRUE(f.has(name)) << name;
    EXPECT_TRUE(home_intact());

    // Clearing in the next run, before anything opened its inventory: the same.
    cache.reset();
    f.place(raw, 10);
    f.place("t.ktx2", 10);
    auto next = f.cache();
    const auto cleared = dc::clear(*next);
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_FALSE(f.has(raw));
    EXPECT_FALSE(f.has("t.ktx2"));
    for (const std::string name : {"notes.txt", "sub.png", "gone.ktx2", "link.png"}) EXPECT_TRUE(f.has(name)) << name;
    EXPECT_TRUE(home_intact());
    EXPECT_EQ(status_text(*next), status(0, 0, "read/write"));
}

// 1.2 times the limit in back-dated files: the first lookup evicts the oldest, and of two files
// of the same time the one whose name bytes come first ('z' is 0x7A, before 0xFF).
TEST(DiskCacheInventory, FirstLookupEvictsOldestThenByNameBytes) {
    Folder f;
    for (int i = 0; i < 9; ++i) f.place("t" + std::to_string(i) + ".ktx2", 1000, 5000 + i);
    f.place("old.ktx2", 1000, 1000);
    f.place("\xff-tie.ktx2", 1000, 2000);
    f.place("z-tie.ktx2", 1000, 2000);
    auto cache = f.cache();
    cache->set_limits(10'000, true);
    dc::native::TileStore store("ns", cache);
    EXPECT_FALSE(store.load(key, korvel_content::sheet_image::bc7_srgb));
    EXPECT_FALSE(f.has("old.ktx2"));
    EXPECT_FALSE(f.has("z-tie.ktx2"));
    EXPECT_TRUE(f.has("\xff-tie.ktx2"));
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(f.has("t" + std::to_string(i) + ".ktx2"));
    EXPECT_EQ(*dc::maintain(*cache), 10'000u);
    EXPECT_EQ(status_text(*cache), status(0, 1, "read/write"));
}

TEST(DiskCacheInventory, AScanPastItsBoundFallsBack) {
    Folder f;
    korvel_testkit::write_file(f / key_name, *korvel_content::sheet_container::write_tile(tile()));
    for (int i = 0; i < 4; ++i) f.place("n" + std::to_string(i) + ".txt", 1);
    auto cache = f.cache(4);
    dc::native::TileStore store("ns", cache);
    // The folder is read directly: the stored tile is still found.
    EXPECT_EQ(store.load(key, korvel_content::sheet_image::bc7_srgb), tile());
    EXPECT_TRUE(cache->in_fallback());
    EXPECT_EQ(status_text(*cache), status(1, 0, "read-only fallback (cache busy or unavailable)"));
    EXPECT_EQ(dc::maintain(*cache).error(), "cache inventory exceeds limit");
    EXPECT_EQ(dc::trim(*cache).error(), "Disk-cache maintenance unavailable");
    EXPECT_EQ(f.files(), 5u);
}

// Two owners of one folder in one process, as two instances would be: the lock conflicts, the
// second reads stored tiles and changes nothing, and only maintenance brings it back.
TEST(DiskCacheInventory, SecondOwnerReadsOnly) {
    Folder f;
    auto first = f.cache();
    auto owner = std::make_unique<dc::native::TileStore>("ns", first);
    owner->store(key, korvel_content::sheet_image::bc7_srgb, tile());
    ASSERT_TRUE(f.has(key_name));
    const auto files_before = f.files();

    auto second = f.cache();
    dc::native::TileStore reader("ns", second);
    EXPECT_EQ(reader.load(key, korvel_content::sheet_image::bc7_srgb), tile());
    EXPECT_EQ(status_text(*second), status(1, 0, "read-only fallback (cache busy or unavailable)"));
    reader.store({8, {0, 0, 0}}, korvel_content::sheet_image::bc7_srgb, tile());
    EXPECT_FALSE(reader.store_reporting({9, {0, 0, 0}}, tile()));
    EXPECT_FALSE(reader.has_room(1));
    reader.store_thumbnail(1, korvel_testkit::ascii("png"));
    EXPECT_FALSE(reader.load_thumbnail(1));
    EXPECT_EQ(f.files(), files_before);
    EXPECT_EQ(dc::trim(*second).error(), "Disk-cache maintenance unavailable");
    EXPECT_EQ(dc::maintain(*second).error(),
              "Cache busy or unavailable: lock acquisition failed because the operation would block");

    owner.reset();
    first.reset();
    // Trim does not leave the fallback; maintenance does.
    EXPECT_EQ(dc::trim(*second).error(), "Disk-cache maintenance unavailable");
    EXPECT_EQ(dc::maintain(*second), disk_cache_fixture::container_size(tile()));
    EXPECT_EQ(status_text(*second), status(1, 0, "read/write"));
    EXPECT_TRUE(dc::trim(*second));
}

TEST(DiskCacheInventory, DisabledPoisonedAndClearing) {
    Folder f;
    korvel_testkit::write_file(f / key_name, *korvel_content::sheet_container::write_tile(tile()));
    f.place("big.ktx2", 5000);
    auto cache = f.cache();
    dc::native::TileStore store("ns", cache);
    EXPECT_EQ(status_text(*cache), status(0, 0, "not opened or busy"));

    // Disabled: lookups miss, nothing is stored or evicted, trim succeeds at once.
    cache->set_limits(100, false);
    EXPECT_FALSE(store.load(key, korvel_content::sheet_image::bc7_srgb));
    EXPECT_FALSE(store.has_room(1));
    store.store({1, {0, 0, 0}}, korvel_content::sheet_image::bc7_srgb, tile());
    EXPECT_TRUE(dc::trim(*cache));
    EXPECT_TRUE(f.has("big.ktx2"));
    EXPECT_EQ(f.files(), 2u);
    EXPECT_EQ(status_text(*cache), status(0, 1, "disabled"));

    // While a clearing runs: a second fails at once, lookups miss and stores are skipped.
    cache->set_limits(1'000'000, true);
    ASSERT_TRUE(cache->begin_clearing());
    EXPECT_EQ(dc::clear(*cache).error(), "Cache clearing is already running");
    EXPECT_TRUE(cache->clearing());
    EXPECT_FALSE(store.load(key, korvel_content::sheet_image::bc7_srgb));
    EXPECT_FALSE(store.has_room(1));
    store.store({1, {0, 0, 0}}, korvel_content::sheet_image::bc7_srgb, tile());
    EXPECT_EQ(dc::trim(*cache).error(), "Disk-cache maintenance unavailable");
    EXPECT_EQ(f.files(), 2u);
    cache->end_clearing();

    // A lock left poisoned: the locked paths give up, the direct read still finds the tile.
    ASSERT_TRUE(store.has_room(1));
    cache->poison_lock();
    EXPECT_EQ(status_text(*cache), status(0, 2, "not opened or busy"));
    EXPECT_EQ(store.load(key, korvel_content::sheet_image::bc7_srgb), tile());
    EXPECT_FALSE(store.has_room(1));
    EXPECT_EQ(dc::trim(*cache).error(), "Disk-cache maintenance unavailable");
    EXPECT_EQ(dc::clear(*cache).error(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(cache->clearing());
    EXPECT_EQ(dc::maintain(*cache).error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(f.files(), 2u);
}

// Entries that cannot be deleted (a folder took a file's name after the scan) stay accounted;
// the failure names the first eight.
TEST(DiskCacheInventory, PartialClearNamesWhatRemains) {
    Folder f;
    for (int i = 0; i < 10; ++i) f.place("e" + std::to_string(i) + ".ktx2", 10);
    f.place("gone.png", 7);
    auto cache = f.cache();
    ASSERT_EQ(*dc::maintain(*cache), 107u);
    for (int i = 0; i < 9; ++i) {
        const std::string name = "e" + std::to_string(i) + ".ktx2";
        fs::remove(f / name);
        fs::create_directory(f / name);
    }
    fs::remove(f / "gone.png");  // already gone counts as removed

    std::string expected = "Some generated tiles could not be cleared. 90 bytes remain. ";
    for (int i = 0; i < 8; ++i) expected += (i ? "; e" : "e") + std::to_string(i) + ".ktx2: Is a directory (os error 21)";
    for (int pass = 0; pass < 2; ++pass) {
        const auto cleared = dc::clear(*cache);
        ASSERT_FALSE(cleared);
        EXPECT_EQ(cleared.error(), expected);
        EXPECT_FALSE(cache->clearing());
        EXPECT_FALSE(f.has("e9.ktx2"));
    }
    EXPECT_EQ(*dc::maintain(*cache), 90u);
}

// The settings job writes the settings, then trims to the limit the writer has just set.
TEST(DiskCacheInventory, SettingsJobTrimsToTheAppliedLimit) {
    namespace persistence = korvel_app::persistence;
    Folder f;
    for (int i = 0; i < 4; ++i) f.place("e" + std::to_string(i) + ".ktx2", 1000, 100 + i);
    auto cache = f.cache();
    ASSERT_TRUE(dc::maintain(*cache));

    korvel_app::settings::Settings next;
    next.disk_cache_gib = 1;
    const persistence::SettingsSaveJob job{f.dir / "settings.json", cache, next, korvel_app::settings::Settings{}};
    cache->set_limits(2500, true);  // as applying settings would, with a small limit
    ASSERT_TRUE(persistence::settings::save_job(job));
    EXPECT_TRUE(fs::exists(f.dir / "settings.json"));
    EXPECT_FALSE(f.has("e0.ktx2"));
    EXPECT_FALSE(f.has("e1.ktx2"));
    EXPECT_TRUE(f.has("e2.ktx2"));

    // Another instance's cache is busy: the settings are written and the job reports the cache.
    auto busy = f.cache();
    const persistence::SettingsSaveJob busy_job{f.dir / "other.json", busy, next, korvel_app::settings::Settings{}};
    EXPECT_FALSE(dc::native::TileStore("ns", busy).has_room(0));
    const auto outcome = persistence::settings::save_job(busy_job);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().fmt(), "cache.unavailable: Disk-cache maintenance unavailable");
    EXPECT_TRUE(fs::exists(f.dir / "other.json"));
}

}  // namespace
}  // namespace disk_cache_test
