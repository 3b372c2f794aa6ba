// The entity tables' map against an ordered map: numbers in order, out of order and repeated,
// each kind of insertion, lookups between insertions, and the order of iteration.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "korvel_skp/decode/id_map.hpp"

namespace {

using korvel_skp::decode::IdMap;

template <class T>
std::vector<std::pair<std::uint64_t, T>> entries_of(const IdMap<T>& map) {
    return {map.begin(), map.end()};
}
template <class T>
std::vector<std::pair<std::uint64_t, T>> entries_of(const std::map<std::uint64_t, T>& map) {
    return {map.begin(), map.end()};
}

TEST(IdMap, FollowsAnOrderedMapThroughMixedInsertionsAndLookups) {
    // Rising numbers with runs that go back, as decoders meet them, and small random ones.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937_64 random(seed);
        IdMap<std::string> map;
        std::map<std::uint64_t, std::string> expected;
        std::uint64_t next = 0;
        for (int step = 0; step < 20'000; ++step) {
            const std::uint64_t key = random() % 4 == 0 ? random() % (next + 1) : (next += 1 + random() % 3);
            const std::string value = std::to_string(step);
            switch (random() % 5) {
            case 0: EXPECT_EQ(map.insert_or_assign(key, value), expected.insert_or_assign(key, value).second); break;
            case 1: EXPECT_EQ(map.emplace(key, value), expected.emplace(key, value).second); break;
            case 2: EXPECT_EQ(map.try_emplace(key, value), expected.try_emplace(key, value).second); break;
            case 3: map[key] += "+"; expected[key] += "+"; break;
            default:
                ASSERT_EQ(map.contains(key), expected.contains(key)) << key;
                if (expected.contains(key)) {
                    EXPECT_EQ(map.at(key), expected.at(key));
                }
                break;
            }
            ASSERT_EQ(map.size(), expected.size());
            // Now and then a lookup by position merges the late numbers in.
            if (step % 997 == 0) {
                const auto found = map.find(key);
                ASSERT_EQ(found != map.end(), expected.contains(key));
                if (found != map.end()) {
                    EXPECT_EQ(found->second, expected.at(key));
                }
            }
        }
        EXPECT_EQ(entries_of(map), entries_of(expected));
        EXPECT_EQ(map.rbegin()->first, expected.rbegin()->first);
        EXPECT_THROW(map.at(next + 10), std::out_of_range);
    }
}

TEST(IdMap, ListsAndErasesInNumberOrder) {
    IdMap<int> map = {{5, 50}, {2, 20}, {9, 90}, {2, 21}};
    map.insert_or_assign(7, 70);
    map.insert_or_assign(1, 10);
    EXPECT_EQ(entries_of(map), (std::vector<std::pair<std::uint64_t, int>>{{1, 10}, {2, 20}, {5, 50}, {7, 70}, {9, 90}}));
    map.erase(map.find(5));
    EXPECT_FALSE(map.contains(5));
    EXPECT_EQ(map.find(5), map.end());
    map.insert_or_assign(3, 30);  // late again after the merge
    map.seal();
    EXPECT_EQ(entries_of(map), (std::vector<std::pair<std::uint64_t, int>>{{1, 10}, {2, 20}, {3, 30}, {7, 70}, {9, 90}}));
    EXPECT_EQ(map.count(3), 1u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
}

}  // namespace
