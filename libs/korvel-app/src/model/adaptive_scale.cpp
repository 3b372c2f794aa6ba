/*
 * Chooses a scale factor from five steps according to how long frames take while the view moves. A
 * few slow frames in a row lower the factor by one step, and a much longer run of fast ones raises
 * it. At rest the reduced factor holds for a short time and then becomes full, without the level
 * being forgotten. The caller passes the time of each frame to update and can ask how long remains
 * until the full factor is due.
 */
#include "korvel_app/model/adaptive_scale.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace korvel_app::model::adaptive_scale {

namespace {

using namespace std::chrono_literals;

constexpr std::array<float, 5> factors{1.0f, 0.85f, 0.7f, 0.6f, 0.5f};
constexpr std::uint64_t coarsest = factors.size() - 1;
constexpr std::uint8_t slow_frames_to_coarsen = 3;
constexpr std::uint8_t fast_frames_to_refine = 45;
constexpr korvel_base::Duration slow_frame = 33ms;  // a frame longer than this is slow
constexpr korvel_base::Duration fast_frame = 22ms;  // a frame shorter than this is fast
constexpr korvel_base::Duration rest_before_full = 250ms;

float factor_of(std::uint64_t level) { return factors[std::min(level, coarsest)]; }

}  // namespace

// Picks the largest factor not above the initial value: 0.65 gives 0.6, the level 3. A value below
// all of them, or one that is not a number, stays at the coarsest level.
AdaptiveScale::AdaptiveScale(float initial) {
    // 2^-23: a factor one rounding step below a threshold still reaches it.
    const float lifted = initial + 1.1920929e-7f;
    level_ = coarsest;
    for (std::uint64_t level = 0; level < coarsest; ++level) {
        if (lifted >= factors[level]) {
            level_ = level;
            break;
        }
    }
}

float update(AdaptiveScale& state, korvel_base::Instant now, bool moved) {
    if (!moved) {
        // Without this reset the whole pause would be measured as one slow frame when movement
        // resumes.
        state.last_frame_.reset();
        if (!state.rest_start_) {
            state.rest_start_ = now;
            return factor_of(state.level_);
        }
        // The level stays, so moving again resumes at the reduced factor.
        return now.saturating_since(*state.rest_start_) < rest_before_full ? factor_of(state.level_) : 1.0f;
    }

    state.rest_start_.reset();
    // The first moving frame has no predecessor, so it only starts the clock.
    const auto last = std::exchange(state.last_frame_, now);
    if (!last) return factor_of(state.level_);

    const korvel_base::Duration frame = now.saturating_since(*last);
    if (frame > slow_frame) {
        state.fast_frames_ = 0;
        if (++state.slow_frames_ == slow_frames_to_coarsen) {
            state.slow_frames_ = 0;
            state.level_ = std::min(state.level_ + 1, coarsest);
        }
    } else if (frame < fast_frame) {
        state.slow_frames_ = 0;
        if (++state.fast_frames_ == fast_frames_to_refine) {
            state.fast_frames_ = 0;
            if (state.level_ > 0) --state.level_;
        }
    } else {
        // A frame between the two limits breaks both runs, which keeps the level steady at a
        // middling speed.
        state.slow_frames_ = 0;
        state.fast_frames_ = 0;
    }
    return factor_of(state.level_);
}

// None means there is nothing to wait for: the view is moving, the level is already full, or the
// rest is over. After 100 ms of rest the answer is 150 ms.
std::optional<korvel_base::Duration> full_resolution_delay(const AdaptiveScale& state, korvel_base::Instant now) {
    if (!state.rest_start_ || state.level_ == 0) return std::nullopt;
    const auto rested = now.saturating_since(*state.rest_start_);
    if (rested >= rest_before_full) return std::nullopt;
    return rest_before_full - rested;
}

}  // namespace korvel_app::model::adaptive_scale
