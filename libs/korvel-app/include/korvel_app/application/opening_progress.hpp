#pragma once
// The progress of the opening under way as the opening-progress card reads it: which step the
// opening is in and, when the step has a known size, how much of it is done. Values are compared
// so that the card never moves backwards: a later step, or more done in the same step, replaces
// the value on screen.
//
// In the progress cell (progress.hpp) a value travels as: `flag` = compact, `stage` = has_count
// (2: no progress), `counts` = total in the high and done in the low 32 bits, `extra` = phase.

#include <cstdint>
#include <optional>

#include "korvel_app/application/progress.hpp"

namespace korvel_app::application {

namespace opening_phase {
inline constexpr std::uint8_t project = 0;
inline constexpr std::uint8_t reading_model = 1;
inline constexpr std::uint8_t textures = 2;
inline constexpr std::uint8_t scene = 3;
inline constexpr std::uint8_t uploading = 4;
inline constexpr std::uint8_t first_view = 5;
inline constexpr std::uint8_t sheet = 6;
}  // namespace opening_phase

struct OpeningProgress {
    std::uint32_t has_count = 0;  // 1 total and done are meaningful, 0 not
    std::uint32_t total = 0;
    std::uint32_t done = 0;       // never above total
    std::uint8_t phase = 0;       // a larger phase is a later step
    bool compact = false;         // the opening shows a thin bar only

    // Total and done cut to 2^32 - 1, done cut to the total; counted when the total given is not 0.
    static OpeningProgress with_count(std::uint8_t phase, std::uint64_t done, std::uint64_t total);
    // A step without counts.
    static OpeningProgress without_count(std::uint8_t phase);

    // Whether `next` replaces `shown` (nothing shown: always).
    static bool supersedes(const OpeningProgress& next, const std::optional<OpeningProgress>& shown);

    // min(done, total) / total for a counted value, in double precision rounded to single.
    std::optional<float> fraction() const;

    bool operator==(const OpeningProgress&) const = default;
};

namespace opening_progress {

// The cell's value as a progress; a cell without a value, held by a writer or poisoned gives none.
std::optional<OpeningProgress> snapshot(progress::ProgressCell& cell);

// The cell's layout of a progress, and of no progress.
progress::ProgressValue encode(const OpeningProgress& value);
progress::ProgressValue encode_none();
std::optional<OpeningProgress> decode(const progress::ProgressValue& value);

}  // namespace opening_progress

}  // namespace korvel_app::application
