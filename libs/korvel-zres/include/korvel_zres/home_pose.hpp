#pragma once
// The Home pose of a legacy model: the ENV block near the start of Export.bin.
//
//   527  "ENV"
//   786  f32 ×3  eye point
//   798  f32 ×3  look-at point

#include <array>
#include <cstdint>
#include <span>

#include "korvel_zres/error.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres {

namespace limits {
inline constexpr std::uint64_t home_block_bytes = 850;
inline constexpr std::size_t env_offset = 527;
inline constexpr std::size_t home_eye_offset = 786;
inline constexpr std::size_t home_target_offset = 798;
}  // namespace limits

struct LegacyHomePose {
    std::array<double, 3> eye{};
    std::array<double, 3> direction{};  // unit
    bool operator==(const LegacyHomePose&) const = default;
};

// `offsets` is Offsets.bin (its header is what the profile check reads).
Result<LegacyHomePose> read_home_pose(std::span<const std::uint8_t> offsets, source::Source& exported,
                                      const Cancel& cancel);
// Three finite f32 at `at`, widened.
Result<std::array<double, 3>> read_home_point(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace korvel_zres
