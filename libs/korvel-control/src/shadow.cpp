/*
 * Converts a shadow quality between JSON and a value that holds either a name or a resolution
 * number; the reader keeps whichever form matches, and the writer emits that bare string or number
 * without a wrapper.
 */
#include "korvel_control/shadow.hpp"

#include "decode_support.hpp"

namespace korvel_control::shadow {

detail::JsonResult<ShadowQuality> read_shadow_quality(detail::Input in) {
    ShadowQuality quality;
    // Tried in order; which names and numbers are known is the environment executor's concern.
    auto name = [&](detail::Input value) -> detail::JsonResult<void> {
        quality.value = ShadowQuality::Name{TRY(korvel_base::json::read_string(value))};
        return {};
    };
    auto resolution = [&](detail::Input value) -> detail::JsonResult<void> {
        quality.value = ShadowQuality::Resolution{TRY(korvel_base::json::read_u32(value))};
        return {};
    };
    // The number 2048 fails the string reader and is then taken as a resolution, while "2048" in
    // quotes stays a name.
    TRY(korvel_base::json::read_untagged(in, ShadowQuality::type_name, {name, resolution}));
    return quality;
}

}  // namespace korvel_control::shadow

namespace korvel_control::shadow {

korvel_base::json::Value to_json(const ShadowQuality& quality) {
    if (const auto* name = std::get_if<ShadowQuality::Name>(&quality.value)) return name->text;
    return std::get<ShadowQuality::Resolution>(quality.value).value;
}

}  // namespace korvel_control::shadow
