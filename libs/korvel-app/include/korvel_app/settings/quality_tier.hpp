#pragma once
// The automatic 3D quality tier applied to the settings, once per frame by the callers that show
// the menu and the model view.

#include <cstdint>

namespace korvel_app::application {
class Application;
}

namespace korvel_app::settings {

// Tiers 1 to 4 (best, balanced, faster, fastest) set the six quality members and keep the quality
// automatic; tiers 0 and 5 change nothing. Only while the settings' quality is automatic and the
// tier changes the record is it applied, as SettingsLoaded.
void apply_automatic_quality_tier(application::Application& app, std::uint8_t tier);

}  // namespace korvel_app::settings
