#pragma once
// The shadow quality of "environment": a preset name or a resolution alias. Neither is checked
// while reading; the environment executor knows the presets and aliases.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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

}  // namespace korvel_control::shadow
