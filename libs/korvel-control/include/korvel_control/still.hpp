#pragma once
// Settings of a ray-traced still render. Every member is optional; an absent one takes the
// viewer's preset. Ranges are the executor's to check.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_control::still {

struct StillOptions {
    static constexpr std::string_view type_name = "StillOptions";

    std::optional<std::array<std::uint32_t, 2>> size;  // width, height in pixels
    std::optional<std::uint32_t> samples;
    std::optional<bool> denoise;
    std::optional<float> exposure;
    std::optional<std::uint32_t> max_bounces;
    std::optional<float> sky_light;
    std::optional<float> indirect_light;
    std::optional<float> sun_strength;
    std::optional<float> sun_softness;
    std::optional<float> shadows;
    std::optional<float> midtones;
    std::optional<float> highlights;
    std::optional<float> white_balance;
    bool operator==(const StillOptions&) const = default;
};

// Reads still options from an object or an array (which may stop after any member). A null
// member is absent; null in place of the whole record is refused ("expected struct
// StillOptions"). No range is checked.
korvel_base::json::JsonResult<StillOptions> read_still_options(korvel_base::json::Input in);

// The object form as agents write it, for diagnostics and tools.
korvel_base::json::Value to_json(const StillOptions& options);

}  // namespace korvel_control::still
