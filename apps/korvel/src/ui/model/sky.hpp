#pragma once
// The sky preview of the sunlight options: which built-in sky the model view previews (automatic,
// or one of the ten built-in environments by name). The choice lives in the sunlight panel state
// for the whole run and is never saved.
#include <array>
#include <cstdint>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::model {

struct SkyPreviewChoice {
    enum class Kind : std::uint8_t { Disabled, Automatic, Named };
    Kind kind = Kind::Disabled;
    std::uint8_t index = 0;  // Named: 0 to 9 into `sky::builtin_environments`
    bool operator==(const SkyPreviewChoice&) const = default;
};

namespace sunlight_options {
struct SunlightPanelState;
}

namespace sky {

// The built-in environments, in index order; their names are shown untranslated.
inline constexpr std::array<std::string_view, 10> builtin_environments{
    "Kloofendal 48d Partly Cloudy", "Kloppenheim 06", "Belfast Sunset", "Autumn Field", "Overcast Soil",
    "Citrus Orchard Road",          "Sunflowers",     "Industrial Sunset", "Mud Road", "Evening Road 01"};

// The sunlight panel's state at UI set-up: the sky preview is Automatic when the host's preview
// switch is on (the environment variable read exactly once), else Disabled.
sunlight_options::SunlightPanelState preview_flag(bool sky_preview);

// The "Sky" label and the drop-down of Automatic and the ten environments; a pick that differs
// is stored. Nothing here sets the choice back to Disabled.
void panel(SkyPreviewChoice& choice, tk::Ui& ui);

}  // namespace sky
}  // namespace ui::model
