#include "korvel_zres/resource.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using korvel_zres::Budgets;
using korvel_zres::clamp_budgets;

TEST(ClampBudgets, CapsEachBudgetAtItsLimit) {
    const struct {
        std::uint64_t encoded, decoded;
        Budgets expected;
    } cases[] = {
        {0, 0, {0, 0}},
        {1'024, 200, {1'024, 200}},
        {0x8000000, 0x40000000, {0x8000000, 0x40000000}},
        {0x8000001, 0x40000001, {0x8000000, 0x40000000}},
        {UINT64_MAX, 8'388'608, {0x8000000, 8'388'608}},
        {8'388'608, UINT64_MAX, {8'388'608, 0x40000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoded << " " << c.decoded);
        EXPECT_EQ(clamp_budgets(c.encoded, c.decoded), c.expected);
    }
}

}  // namespace
