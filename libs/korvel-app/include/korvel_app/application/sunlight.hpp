#pragma once
// Sizes the sun's shadow map takes on this device.
#include <cstdint>

#include "korvel_app/settings.hpp"

namespace korvel_app::application::sunlight {

// The shadow map edge for a shadow quality: the nominal 2048, 2048, 4096, 4096, 8192 or 16384
// from low to extreme, capped by the device's largest shadow map.
std::uint32_t shadow_map_size(settings::ShadowQuality quality, std::uint32_t device_limit);

}  // namespace korvel_app::application::sunlight
