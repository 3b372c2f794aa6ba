#pragma once
// The render scale of the model view while its camera moves: slow frames coarsen the view a step
// at a time, fast ones refine it, and once the camera rests the full resolution comes back after
// a quarter of a second. The host feeds it once per frame and asks how long until that
// full-resolution frame is due.

#include <cstdint>
#include <optional>

#include "korvel_base/clock.hpp"

namespace korvel_app::model::adaptive_scale {

class AdaptiveScale {
public:
    // The level is the first whose factor `initial` reaches (with one step of 32-bit rounding to
    // spare): 1.0 → 0, 0.85 → 1, 0.7 → 2, 0.6 → 3, anything lower → 4.
    explicit AdaptiveScale(float initial);

    std::uint64_t level() const { return level_; }

private:
    friend float update(AdaptiveScale& state, korvel_base::Instant now, bool moved);
    friend std::optional<korvel_base::Duration> full_resolution_delay(const AdaptiveScale& state,
                                                                      korvel_base::Instant now);

    std::optional<korvel_base::Instant> last_frame_;  // the previous moving frame; none while resting
    std::optional<korvel_base::Instant> rest_start_;  // when the camera came to rest; none while moving
    std::uint64_t level_ = 0;
    std::uint8_t slow_frames_ = 0;
    std::uint8_t fast_frames_ = 0;
};

// The factor to render this frame with.
float update(AdaptiveScale& state, korvel_base::Instant now, bool moved);

// The time left (under a second) until the resting view is due at full resolution, or none.
std::optional<korvel_base::Duration> full_resolution_delay(const AdaptiveScale& state, korvel_base::Instant now);

}  // namespace korvel_app::model::adaptive_scale
