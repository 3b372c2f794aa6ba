// The pool of an SDA texture: the ranged index first, then the pool map.

#include "korvel_vuve/model/sda.hpp"

#include <gtest/gtest.h>

namespace korvel_vuve::model::sda {
namespace model_sda_test {
namespace {

TEST(TexturePool, RangedIndexThenPoolMap) {
    const PoolIdentity a{1};
    const PoolIdentity b{2};
    const PoolIdentity c{3};
    // A lookup takes the nearest entry of the same pool at or above the offset asked for: a at 101
    // passes over 100 and finds 300, while c at 6 is past its last entry, 5.
    const RangedPoolIndex ranged = {{a, 100}, {a, 300}, {c, 5}};
    // With no ranged entry for b, this value answers at 0 and at UINT64_MAX alike; a reaches its
    // 900 once the offset passes 300.
    const PoolMap pools = {{a, 900}, {b, 7}};
    const struct {
        PoolIdentity pool;
        std::uint64_t offset;
        // Empty means the row expects the Malformed error.
        std::optional<std::uint64_t> value;
    } cases[] = {
        {a, 50, 100}, {a, 100, 100}, {a, 101, 300}, {a, 300, 300}, {a, 301, 900},
        {b, 0, 7},    {b, UINT64_MAX, 7},             {c, 6, std::nullopt}, {PoolIdentity{9}, 0, std::nullopt},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << int(t.pool[0]) << " at " << t.offset);
        const auto found = find_texture_pool(ranged, pools, {t.pool, t.offset});
        if (t.value) {
            EXPECT_EQ(found, *t.value);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().kind, VuveErrorKind::Malformed);
            EXPECT_EQ(found.error().message, "Missing texture pool");
        }
    }
    // Two empty tables give an error, not a zero offset.
    EXPECT_FALSE(find_texture_pool({}, {}, {a, 0}));
}

}  // namespace
}  // namespace model_sda_test
}  // namespace korvel_vuve::model::sda
