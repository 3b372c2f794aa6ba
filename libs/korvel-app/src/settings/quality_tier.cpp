/*
 * Applies one of four quality tiers to the application's settings while these are in automatic
 * mode, by sending a changed copy as a command.
 */
#include "korvel_app/settings/quality_tier.hpp"

#include "korvel_app/application/application.hpp"

namespace korvel_app::settings {

void apply_automatic_quality_tier(application::Application& app, std::uint8_t tier) {
    if (tier == 0 || tier > 4) return;
    Settings next = app.settings;
    switch (tier) {
    case 1:
        next.shadows = ShadowQuality::VeryHigh;
        next.enhanced_shading = true;
        next.glass_reflections = true;
        next.texture_resolution = TextureResolution::FullSource;
        next.edge_smoothing = EdgeSmoothing::Sample8;
        break;
    case 2:
        next.shadows = ShadowQuality::High;
        next.enhanced_shading = true;
        next.glass_reflections = false;
        next.texture_resolution = TextureResolution::FullSource;
        next.edge_smoothing = EdgeSmoothing::Automatic;
        break;
    case 3:
        next.shadows = ShadowQuality::Low;
        next.enhanced_shading = true;
        next.glass_reflections = false;
        next.texture_resolution = TextureResolution::Half;
        next.edge_smoothing = EdgeSmoothing::Off;
        break;
    // The guard above leaves only tier 4 for this branch.
    default:
        next.shadows = std::nullopt;
        next.enhanced_shading = false;
        next.glass_reflections = false;
        next.texture_resolution = TextureResolution::Quarter;
        next.edge_smoothing = EdgeSmoothing::Off;
        break;
    }
    // The tiers share the values of the presets in preset_row except for this field, which stays
    // automatic.
    next.render_scale = RenderScale::Automatic;
    next.quality_automatic = true;
    // Settings in manual mode are left alone, and a tier that changes nothing sends no command.
    // The test reads app.settings because next has just been marked automatic.
    if (!app.settings.quality_automatic || next.same_as(app.settings)) return;
    app.execute(application::commands::SettingsLoaded{next});
}

}  // namespace korvel_app::settings
