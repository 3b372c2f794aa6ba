#pragma once
// The model's site (location, north, time zone, city) from its "GeoReference" and "ShadowInfo"
// dictionaries, every value range-checked with a fixed default behind it; and the layer list
// the scene's visibility is expressed in.

#include <vector>

#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/scene.hpp"

namespace korvel_skp::geometry {

namespace geo {
inline constexpr double default_latitude = 40.017;
inline constexpr double default_longitude = -105.283;
inline constexpr std::int32_t default_utc_offset = -420;
inline constexpr std::string_view default_city = "Boulder (CO)";
inline constexpr std::size_t city_characters = 256;
}  // namespace geo

// Never fails: missing, mistyped or out-of-range values fall back to the next source or the
// defaults above.
SkpGeoBlock read_geo_reference(const AttributeDictionaries& dictionaries);

// One entry per layer in the decoder's order, flagged as the file flags it ("Layer0" never),
// with ("Layer0", false) in front when no layer is named exactly that.
std::vector<SkpLayerEntry> layer_list(const decode::DecodedModel& model);

}  // namespace korvel_skp::geometry
