#pragma once
// The record of the first-person Explore mode: the shell owns it, the host's flight systems move
// it on every frame, and the model panels read it and request Explore through it.
#include <cstdint>
#include <optional>
#include <string>

#include "korvel_base/clock.hpp"

namespace ui::model {

namespace explore {
inline constexpr std::uint8_t off = 0;
inline constexpr std::uint8_t requested = 1;         // the E key or the Explore button
inline constexpr std::uint8_t resume_requested = 2;  // the paused dialog's resume
inline constexpr std::uint8_t exploring = 3;         // pointer captured, moving
inline constexpr std::uint8_t paused = 4;            // pointer released, help dialog shown
}  // namespace explore

// Why Explore did not start or why it stopped: a message with an optional reason.
struct ExploreNotice {
    std::string message;
    std::optional<std::string> reason;
    bool operator==(const ExploreNotice&) const = default;
};

struct ExploreState {
    std::uint8_t state = explore::off;
    float speed = 1.4f;  // the base speed, metres per second
    bool fast = false;   // the current movement runs faster than the base speed
    std::optional<korvel_base::Instant> moving_since;
    std::optional<ExploreNotice> notice;

    // Any state but off: Explore is requested, active or paused.
    bool on() const { return state != explore::off; }
    // Explore ends: off, with the fast flag and the moving-since instant cleared.
    void end() {
        state = explore::off;
        fast = false;
        moving_since.reset();
    }
    // A request that has not been carried out yet is dropped, as when an agent's change is
    // accepted: a requested Explore does not start, a paused one is not resumed, and the faster
    // movement stops. Explore under way or paused stays as it is.
    void drop_request() {
        if (state == explore::requested) {
            end();
            return;
        }
        if (state == explore::resume_requested) state = explore::paused;
        fast = false;
    }
};

}  // namespace ui::model
