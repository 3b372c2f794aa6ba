#include "korvel_app/model/adaptive_scale.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace korvel_app::model::adaptive_scale;
using namespace std::chrono_literals;
using korvel_base::Instant;

// Feeds moving frames `gap` apart starting at `at`; returns the instant of the last one.
Instant move(AdaptiveScale& scale, Instant at, korvel_base::Duration gap, int frames, float* last = nullptr) {
    for (int i = 0; i < frames; ++i) {
        at += gap;
        const float f = update(scale, at, true);
        if (last) *last = f;
    }
    return at;
}

TEST(AdaptiveScale, InitialFactorPicksTheLevelWithOneRoundingStepToSpare) {
    struct Case {
        float factor;
        std::uint64_t level;
    };
    const Case cases[] = {{1.0f, 0}, {0.99999994f, 0}, {0.85f, 1}, {0.8499999f, 1}, {0.849999f, 2},
                          {0.75f, 2}, {0.7f, 2}, {0.6f, 3}, {0.5f, 4}, {0.1f, 4}, {2.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(AdaptiveScale(c.factor).level(), c.level) << c.factor;
}

TEST(AdaptiveScale, SlowFramesCoarsenAndFastFramesRefine) {
    AdaptiveScale scale(1.0f);
    Instant t = Instant::from_nanos(1'000'000'000);
    // The first moving frame only starts the count.
    EXPECT_EQ(update(scale, t, true), 1.0f);
    t = move(scale, t, 34ms, 2);
    EXPECT_EQ(scale.level(), 0u);
    float f = 0;
    t = move(scale, t, 30ms, 1, &f);  // neither slow nor fast: the count starts again
    t = move(scale, t, 34ms, 2, &f);
    EXPECT_EQ(scale.level(), 0u);
    t = move(scale, t, 34ms, 1, &f);
    EXPECT_EQ(scale.level(), 1u);
    EXPECT_EQ(f, 0.85f);

    // Forty-five fast frames refine by one, on the forty-fifth.
    t = move(scale, t, 16ms, 44, &f);
    EXPECT_EQ(scale.level(), 1u);
    t = move(scale, t, 16ms, 1, &f);
    EXPECT_EQ(scale.level(), 0u);
    EXPECT_EQ(f, 1.0f);
    // Never finer than level 0, never coarser than level 4.
    t = move(scale, t, 16ms, 90);
    EXPECT_EQ(scale.level(), 0u);
    t = move(scale, t, 1s, 30, &f);
    EXPECT_EQ(scale.level(), 4u);
    EXPECT_EQ(f, 0.5f);
}

TEST(AdaptiveScale, FramesOfExactly33And22MillisecondsAreNeitherSlowNorFast) {
    AdaptiveScale scale(1.0f);
    Instant t = Instant::from_nanos(0);
    update(scale, t, true);
    t = move(scale, t, 34ms, 2);
    t = move(scale, t, 33ms, 1);  // clears the slow count
    t = move(scale, t, 34ms, 2);
    EXPECT_EQ(scale.level(), 0u);
    t = move(scale, t, 33ms + 1ns, 1);  // one nanosecond more is slow
    EXPECT_EQ(scale.level(), 1u);

    t = move(scale, t, 16ms, 44);
    t = move(scale, t, 22ms, 1);  // clears the fast count
    t = move(scale, t, 16ms, 44);
    EXPECT_EQ(scale.level(), 1u);
    t = move(scale, t, 22ms - 1ns, 1);
    EXPECT_EQ(scale.level(), 0u);

    // A reading earlier than the previous one counts as no time at all: a fast frame.
    AdaptiveScale backwards(0.85f);
    update(backwards, Instant::from_nanos(5'000'000'000), true);
    for (int i = 0; i < 45; ++i) update(backwards, Instant::from_nanos(1'000'000'000), true);
    EXPECT_EQ(backwards.level(), 0u);
}

TEST(AdaptiveScale, RestingRestoresFullResolutionAfterAQuarterSecond) {
    AdaptiveScale scale(0.7f);
    const Instant rest = Instant::from_nanos(10'000'000'000);
    EXPECT_EQ(full_resolution_delay(scale, rest), std::nullopt);  // no rest recorded yet
    EXPECT_EQ(update(scale, rest, false), 0.7f);
    EXPECT_EQ(update(scale, rest + 200ms, false), 0.7f);
    EXPECT_EQ(full_resolution_delay(scale, rest + 200ms), korvel_base::Duration(50ms));
    EXPECT_EQ(update(scale, rest + 250ms, false), 1.0f);
    EXPECT_EQ(full_resolution_delay(scale, rest + 250ms), std::nullopt);
    EXPECT_EQ(full_resolution_delay(scale, rest + 3s), std::nullopt);
    // The level stays: moving again resumes at the reduced factor without counting the pause.
    EXPECT_EQ(scale.level(), 2u);
    EXPECT_EQ(update(scale, rest + 5s, true), 0.7f);
    EXPECT_EQ(update(scale, rest + 5s + 16ms, true), 0.7f);
    EXPECT_EQ(scale.level(), 2u);

    // At level 0 there is nothing to restore.
    AdaptiveScale full(1.0f);
    update(full, rest, false);
    EXPECT_EQ(full_resolution_delay(full, rest + 100ms), std::nullopt);
}

}  // namespace
