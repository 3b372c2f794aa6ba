#pragma once
// The shadow quality of "environment": a preset name or a resolution alias. Neither is checked
// while reading; the environment executor knows the presets and aliases.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_control::shadow {

struct ShadowQuality {
    static constexpr std::string_view type_name = "ShadowQuality";

    struct Name {
        std::string text;
        bool operator==(const Name&) const = default;
    };
    struct Resolution {
        std::uint32_t value = 0;
        bool operator==(const Resolution&) const = default;
    };

    std::variant<Name, Resolution> value;
    bool operator==(const ShadowQuality&) const = default;
};

// Any string is a name; otherwise an unsigned 32-bit integer is a resolution; anything else is
// refused with "data did not match any variant of untagged enum ShadowQuality". Callers take a
// null as an absent quality before they get here.
korvel_base::json::JsonResult<ShadowQuality> read_shadow_quality(korvel_base::json::Input in);

// The object form as agents write it, for diagnostics and tools.
korvel_base::json::Value to_json(const ShadowQuality& quality);

}  // namespace korvel_control::shadow
