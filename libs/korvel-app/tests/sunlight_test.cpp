#include <gtest/gtest.h>

#include "korvel_app/application/sunlight.hpp"

namespace sunlight_test {
namespace {

using korvel_app::application::sunlight::shadow_map_size;
using Q = korvel_app::settings::ShadowQuality;

TEST(ShadowMapSize, NominalSizesCappedByTheDevice) {
    struct Case {
        Q quality;
        std::uint32_t limit, expected;
    };
    const Case cases[] = {
        {Q::Low, 16384, 2048},    {Q::Medium, 16384, 2048}, {Q::High, 16384, 4096}, {Q::VeryHigh, 16384, 4096},
        {Q::Ultra, 16384, 8192},  {Q::Extreme, 16384, 16384}, {Q::Extreme, 8192, 8192}, {Q::High, 8192, 4096},
        {Q::Low, 1024, 1024},
    };
    for (const auto& c : cases) EXPECT_EQ(shadow_map_size(c.quality, c.limit), c.expected) << int(c.quality) << " " << c.limit;
}

}  // namespace
}  // namespace sunlight_test
