/*
 * Builds opening progress values, decides which of two deserves to be displayed, and carries them
 * through a shared ProgressCell as a packed ProgressValue. Encoding puts both counts in one 64-bit
 * field, and decoding clamps what it reads, so a decoded value again has done no greater than
 * total. Reading a cell gives nothing both when no value is stored and when its lock cannot be
 * taken at once.
 */
#include "korvel_app/application/opening_progress.hpp"

#include <algorithm>
#include <limits>

namespace korvel_app::application {

namespace {
constexpr std::uint64_t count_max = std::numeric_limits<std::uint32_t>::max();
}

// Total is cut to 32 bits first and done to the cut total second, so with_count(2, 7, 5) holds 5
// of 5. A zero total clears has_count, and fraction() then gives nothing.
OpeningProgress OpeningProgress::with_count(std::uint8_t phase, std::uint64_t done, std::uint64_t total) {
    const std::uint64_t cut_total = std::min(total, count_max);
    const std::uint64_t cut_done = std::min(done, cut_total);
    return OpeningProgress{total != 0 ? 1u : 0u, static_cast<std::uint32_t>(cut_total), static_cast<std::uint32_t>(cut_done),
                           phase, false};
}

OpeningProgress OpeningProgress::without_count(std::uint8_t phase) { return OpeningProgress{0, 0, 0, phase, false}; }

// Keeps the display from moving backwards: a later phase wins and an earlier one loses, whatever
// the counts. Within one phase a larger done wins; failing that, a value with a count replaces one
// without.
bool OpeningProgress::supersedes(const OpeningProgress& next, const std::optional<OpeningProgress>& shown) {
    if (!shown) return true;
    if (next.phase != shown->phase) return next.phase > shown->phase;
    if (next.done > shown->done) return true;
    if (shown->has_count == 1) return false;
    return next.has_count == 1;
}

std::optional<float> OpeningProgress::fraction() const {
    if (has_count != 1 || total == 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(std::min(done, total)) / static_cast<double>(total));
}

namespace opening_progress {

// Total takes the upper 32 bits and done the lower, so 3 of 8 is stored as (8 << 32) | 3. decode()
// relies on this layout.
progress::ProgressValue encode(const OpeningProgress& value) {
    return progress::ProgressValue{static_cast<std::uint8_t>(value.compact ? 1 : 0), value.has_count,
                                   (std::uint64_t{value.total} << 32) | value.done, value.phase};
}

progress::ProgressValue encode_none() { return progress::ProgressValue{0, progress::no_value_stage, 0, 0}; }

std::optional<OpeningProgress> decode(const progress::ProgressValue& value) {
    if (value.stage == progress::no_value_stage || value.stage > 2) return std::nullopt;
    OpeningProgress out;
    out.has_count = value.stage;
    out.total = static_cast<std::uint32_t>(value.counts >> 32);
    out.done = std::min(static_cast<std::uint32_t>(value.counts), out.total);
    out.phase = static_cast<std::uint8_t>(std::min<std::uint32_t>(value.extra, 255));
    out.compact = value.flag != 0;
    // Restores the rule with_count() keeps: a zero total never goes with has_count 1.
    if (out.has_count == 1 && out.total == 0) out.has_count = 0;
    return out;
}

std::optional<OpeningProgress> snapshot(progress::ProgressCell& cell) {
    auto value = progress::snapshot(cell);
    if (!value) return std::nullopt;
    return decode(*value);
}

}  // namespace opening_progress

}  // namespace korvel_app::application
