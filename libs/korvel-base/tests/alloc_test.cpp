#include "korvel_base/alloc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace korvel_base::alloc {
namespace alloc_test {
namespace {

TEST(Alloc, ReservesAndResizesWithoutThrowing) {
    std::vector<std::uint32_t> v{7, 8};
    ASSERT_TRUE(reserve(v, 100));
    EXPECT_GE(v.capacity(), 100u);
    EXPECT_EQ(v, (std::vector<std::uint32_t>{7, 8}));
    ASSERT_TRUE(resize(v, 3));
    EXPECT_EQ(v, (std::vector<std::uint32_t>{0, 0, 0}));

    // Beyond what any vector can hold: the refusal is a value carrying the library's text.
    std::vector<std::uint64_t> huge;
    const auto refused = reserve(huge, UINT64_MAX / 4);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

TEST(Alloc, CapRefusesLargerReservationsOnItsThreadOnly) {
    std::vector<std::uint8_t> bytes;
    {
        ScopedAllocationCap cap(1000);
        EXPECT_TRUE(reserve(bytes, 1000));
        std::vector<std::uint32_t> words;
        EXPECT_FALSE(reserve(words, 251));  // 1,004 bytes
        std::thread other([] {
            std::vector<std::uint8_t> elsewhere;
            EXPECT_TRUE(reserve(elsewhere, 4096));
        });
        other.join();
        // Room already held is not a new reservation.
        EXPECT_TRUE(resize(bytes, 1000));
        EXPECT_FALSE(resize(bytes, 1001));
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_TRUE(reserve(bytes, 4096));
}

}  // namespace
}  // namespace alloc_test
}  // namespace korvel_base::alloc
