#pragma once
// Settings.bin of a legacy model: a fixed record of 104 bytes, or 200 with an extension.
//
//   0  u32      first word
//   4  56 bytes settings block (its u32 at 16, resource offset 20, is the background code)
//   60 u32 ×3   words
//   72 f32 ×8   values, each finite
//   104 96 bytes extension (200-byte form only)

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "korvel_zres/error.hpp"

namespace korvel_zres {

struct LegacySettings {
    std::uint32_t first_word = 0;
    std::array<std::uint8_t, 56> block{};
    std::uint32_t word60 = 0;
    std::uint32_t word64 = 0;
    std::uint32_t word68 = 0;
    std::array<float, 8> values{};
    std::optional<std::array<std::uint8_t, 96>> extension;

    std::uint32_t background_code() const;
    bool operator==(const LegacySettings&) const = default;
};

Result<LegacySettings> parse_settings(std::span<const std::uint8_t> bytes);

}  // namespace korvel_zres
