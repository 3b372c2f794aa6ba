// The content caches (use stamps, capacity, replacement, eviction, the bulk operations) and the
// content byte registry they consult.

#include "korvel_content/cache.hpp"

#include <gtest/gtest.h>

namespace cache_test {
namespace {

using korvel_content::cache::SecondaryCache;
using korvel_content::cache::SecondaryKey;
using korvel_content::cache::TileCache;
using korvel_content::cache::TileCacheKey;
using korvel_content::lib::ContentByteRegistry;
using korvel_content::lib::SharedImage;

// An entry of `bytes` bytes (its pixels; the sizes need not make a picture).
SharedImage entry(std::size_t bytes) {
    // Each call makes a new object, so two entries of equal size are still different pointers. The
    // replacement test relies on this when it compares what get returns with the newer entry.
    return std::make_shared<const korvel_vuve::image::RgbImage>(
        korvel_vuve::image::RgbImage{std::vector<std::uint8_t>(bytes), 1, 1});
}

// Only the column varies, so tile(0), tile(1) and so on are distinct keys of the same source and
// level row.
TileCacheKey tile(std::uint32_t column) { return TileCacheKey::source_tile(7, 0, column, 0); }
TileCacheKey thumbnail(std::uint64_t sheet) { return TileCacheKey::numbered(TileCacheKey::thumbnail_kind, sheet); }

TEST(ContentCache, KeysOrderByKindThenPayload) {
    // Each neighbour pair settles one rule. (1, 9, 9, 9) before (2, 0, 0, 0) shows that an earlier
    // field outweighs all later ones, and the two thumbnails show that the number is compared over
    // its full 64 bits.
    const std::vector<TileCacheKey> ordered = {
        TileCacheKey::source_tile(1, 9, 9, 9), TileCacheKey::source_tile(2, 0, 0, 0), TileCacheKey::source_tile(2, 1, 0, 0),
        TileCacheKey::source_tile(2, 1, 1, 0), TileCacheKey::source_tile(2, 1, 1, 1), TileCacheKey::numbered(1, 5),
        thumbnail(0),                          thumbnail(0xFFFF'FFFF'FFFF'FFFF),      TileCacheKey{3, 1, 2, 3, 4},
    };
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) EXPECT_LT(ordered[i], ordered[i + 1]) << i;
    // Payloads of kinds 3 and above do not count; a thumbnail's only payload is its number.
    EXPECT_EQ((TileCacheKey{3, 1, 2, 3, 4}), (TileCacheKey{3, 5, 6, 7, 8}));
    // The first payload field carries the number, 1 here; the 2, 3 and 4 behind it are ignored.
    EXPECT_EQ((TileCacheKey{2, 1, 2, 3, 4}), thumbnail(1));
    EXPECT_LT((SecondaryKey{1, 2, 0, 0}), (SecondaryKey{1, 2, 0, 1}));
}

TEST(ContentCache, InsertionEvictionAndReplacement) {
    {
        SCOPED_TRACE("an entry of exactly the capacity evicts everything else; one byte more is not stored");
        TileCache cache(100);
        cache.insert(tile(0), entry(40));
        cache.insert(tile(1), entry(40));
        // 101 bytes can never fit into 100, so the entry is turned away before anything is evicted
        // and both 40-byte entries stay.
        cache.insert(tile(2), entry(101));
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_EQ(cache.used(), 80u);
        cache.insert(tile(3), entry(100));
        EXPECT_EQ(cache.size(), 1u);
        EXPECT_TRUE(cache.contains(tile(3)));
        EXPECT_EQ(cache.used(), 100u);
    }
    {
        SCOPED_TRACE("the same key replaces and frees its bytes before anything is evicted");
        TileCache cache(100);
        cache.insert(tile(0), entry(30));
        cache.insert(tile(1), entry(60));
        // 30 + 60 bytes are in use. Taking out the old 60 first gives 30 + 70 = 100, an exact fit;
        // counting old and new together would reach 160 and push out tile(0).
        const SharedImage newer = entry(70);
        cache.insert(tile(1), newer);
        EXPECT_EQ(cache.used(), 100u);
        EXPECT_EQ(cache.get(tile(1)), newer);
        EXPECT_TRUE(cache.contains(tile(0)));
    }
    {
        SCOPED_TRACE("a hit makes an entry recent: A, B, hit on A, then B goes first");
        TileCache cache(100);
        cache.insert(tile(0), entry(50));
        cache.insert(tile(1), entry(50));
        EXPECT_TRUE(cache.get(tile(0)));
        EXPECT_TRUE(cache.evict_one());
        EXPECT_TRUE(cache.contains(tile(0)));
        EXPECT_FALSE(cache.contains(tile(1)));
        EXPECT_TRUE(cache.evict_one());
        EXPECT_FALSE(cache.evict_one());
        EXPECT_EQ(cache.used(), 0u);
    }
    {
        SCOPED_TRACE("an empty entry is never stored");
        TileCache cache(100);
        cache.insert(tile(0), entry(0));
        EXPECT_EQ(cache.size(), 0u);
    }
    {
        SCOPED_TRACE("a smaller capacity evicts the oldest until the rest fits");
        SecondaryCache cache(100);
        // Four entries of 25 fill the cache. The hit on key 0 makes the order of age 1, 2, 3, 0,
        // so shrinking to 50 drops 1 and 2.
        for (std::uint32_t k = 0; k < 4; ++k) cache.insert({1, 0, k, 0}, entry(25));
        EXPECT_TRUE(cache.get({1, 0, 0, 0}));
        cache.set_capacity(50);
        EXPECT_EQ(cache.used(), 50u);
        EXPECT_TRUE(cache.contains({1, 0, 0, 0}));
        EXPECT_TRUE(cache.contains({1, 0, 3, 0}));
    }
}

TEST(ContentCache, DroppingSourceTilesKeepsTheOtherKinds) {
    TileCache cache(1000);
    cache.insert(tile(0), entry(100));
    cache.insert(thumbnail(4), entry(30));
    cache.insert(tile(1), entry(200));
    cache.insert(TileCacheKey::numbered(1, 2), entry(7));
    cache.drop_source_tiles();
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.used(), 37u);
    // This check must not count as a use: a refreshed stamp would make the thumbnail the newer
    // entry, and the eviction below would take the other one.
    EXPECT_TRUE(cache.contains(thumbnail(4)));
    // The entries kept their stamps: the thumbnail, older, goes first.
    EXPECT_TRUE(cache.evict_one());
    EXPECT_FALSE(cache.contains(thumbnail(4)));
}

TEST(ContentCache, TheRegistryBoundsWhatIsKept) {
    {
        SCOPED_TRACE("a registry that refuses everything empties the cache and stores nothing");
        auto registry = std::make_shared<ContentByteRegistry>(0);
        TileCache cache(1000);
        // These two go in before the registry is attached, so the test covers entries already held
        // as well as the later insert.
        cache.insert(tile(0), entry(10));
        cache.insert(tile(1), entry(10));
        cache.reset(registry);
        EXPECT_EQ(cache.size(), 0u);
        cache.insert(tile(0), entry(10));
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_EQ(korvel_content::lib::registry_bytes(*registry), 0u);
    }
    {
        SCOPED_TRACE("the cache evicts its own entries until the registry takes the new one");
        auto registry = std::make_shared<ContentByteRegistry>(100);
        TileCache cache(1000);
        cache.reset(registry);
        // Capacity 1000 is never reached, so only the registry's 100 bytes force the eviction: 40
        // + 40 + 40 = 120 is refused until tile(0) leaves, which gives 80. The cache is the sole
        // owner of these entries, so evicting one also ends its life and frees its bytes in the
        // registry.
        cache.insert(tile(0), entry(40));
        cache.insert(tile(1), entry(40));
        cache.insert(tile(2), entry(40));
        EXPECT_FALSE(cache.contains(tile(0)));
        EXPECT_TRUE(cache.contains(tile(2)));
        EXPECT_EQ(korvel_content::lib::registry_bytes(*registry), 80u);
    }
}

TEST(ContentRegistry, EntriesLimitAndLiveBytes) {
    namespace lib = korvel_content::lib;
    ContentByteRegistry registry;
    // The vector keeps the entries alive, as the registry counts only live ones. At one byte each,
    // it is the number of entries that runs into the limit.
    std::vector<SharedImage> held;
    for (int k = 0; k < 8192; ++k) {
        held.push_back(entry(1));
        ASSERT_TRUE(lib::registry_register(registry, held.back())) << k;
    }
    const SharedImage one_more = entry(1);
    EXPECT_FALSE(lib::registry_register(registry, one_more));
    // Already registered entries are still welcome.
    EXPECT_TRUE(lib::registry_register(registry, held.front()));
    EXPECT_EQ(lib::registry_bytes(registry), 8192u);
    // Once nobody holds an entry it leaves the account.
    held.pop_back();
    // held was the last owner of the popped entry, so its byte and its place are both free, and
    // the entry refused above is now accepted.
    EXPECT_EQ(lib::registry_bytes(registry), 8191u);
    EXPECT_TRUE(lib::registry_register(registry, one_more));

    ContentByteRegistry limited(100);
    // 60 + 41 = 101 is refused and 60 + 40 = 100 is accepted, so the limit itself is allowed and a
    // refused entry must not be charged.
    const SharedImage a = entry(60), b = entry(41), c = entry(40);
    EXPECT_TRUE(lib::registry_register(limited, a));
    EXPECT_FALSE(lib::registry_register(limited, b));
    EXPECT_TRUE(lib::registry_register(limited, c));
    // Lowering the limit below the bytes in use drops nothing; a and c still count 100, and only
    // new entries are refused.
    lib::registry_set_limit(limited, 50);
    EXPECT_EQ(lib::registry_bytes(limited), 100u);
    EXPECT_FALSE(lib::registry_register(limited, entry(1)));
}

}  // namespace
}  // namespace cache_test
