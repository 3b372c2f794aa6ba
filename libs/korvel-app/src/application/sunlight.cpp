#include "korvel_app/application/sunlight.hpp"

#include <algorithm>

namespace korvel_app::application::sunlight {

std::uint32_t shadow_map_size(settings::ShadowQuality quality, std::uint32_t device_limit) {
    using Q = settings::ShadowQuality;
    std::uint32_t nominal = 2048;
    switch (quality) {
    case Q::Low:
    case Q::Medium: nominal = 2048; break;
    case Q::High:
    case Q::VeryHigh: nominal = 4096; break;
    case Q::Ultra: nominal = 8192; break;
    case Q::Extreme: nominal = 16384; break;
    }
    return std::min(nominal, device_limit);
}

}  // namespace korvel_app::application::sunlight
