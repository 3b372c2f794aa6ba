/*
 * Reads an eye point and a look-at point from the leading block of an export and returns the eye
 * with a unit viewing direction.
 */
#include "korvel_zres/home_pose.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_zres/offsets.hpp"

namespace korvel_zres {

using korvel_base::fail;

// Widens three consecutive floats to doubles. Comparing at with the size first keeps the
// subtraction from wrapping.
Result<std::array<double, 3>> read_home_point(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 12)
        return fail(Error{ErrorKind::Malformed, "truncated legacy geometry record"});
    std::array<double, 3> point{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float value = std::bit_cast<float>(korvel_base::bytes::le32(bytes, at + 4 * i));
        if (!std::isfinite(value)) return fail(Error{ErrorKind::Malformed, "Nonfinite legacy Home coordinates"});
        point[i] = value;
    }
    return point;
}

Result<LegacyHomePose> read_home_pose(std::span<const std::uint8_t> offsets, source::Source& exported,
                                      const Cancel& cancel) {
    // A short export is clamped here, so the checks below can tell a missing ENV marker from a
    // truncated block.
    const std::uint64_t length = std::min<std::uint64_t>(exported.len(), limits::home_block_bytes);
    const source::RangeBytes block = TRY(source::borrow_range(exported, 0, length, cancel));
    const auto bytes = block.view();
    TRY(offsets::check_profile(offsets, bytes));
    // The marker is tested before the full length, so an export without it reports Missing even
    // when it is also too short.
    if (bytes.size() < limits::env_offset + 3 || bytes[limits::env_offset] != 'E' ||
        bytes[limits::env_offset + 1] != 'N' || bytes[limits::env_offset + 2] != 'V')
        return fail(Error{ErrorKind::Missing, "Missing legacy ENV Home pose"});
    if (bytes.size() < limits::home_block_bytes)
        return fail(Error{ErrorKind::Malformed, "truncated legacy geometry record"});
    const auto eye = TRY(read_home_point(bytes, limits::home_eye_offset));
    const auto target = TRY(read_home_point(bytes, limits::home_target_offset));
    std::array<double, 3> direction{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double length_of = std::hypot(std::hypot(direction[0], direction[1]), direction[2]);
    // Identical points would otherwise divide zero by zero and yield NaN components.
    if (length_of == 0) return fail(Error{ErrorKind::Malformed, "Legacy Home eye and look-at point coincide"});
    // An eye at (0, 0, 10) looking at (0, 0, 4) gives (0, 0, -6), which scales to (0, 0, -1).
    for (double& d : direction) d /= length_of;
    return LegacyHomePose{eye, direction};
}

}  // namespace korvel_zres
