#pragma once
// Starting values that the application core derives from a shown model: the sun state from the
// model's published sun data, and the lowest height of the walking camera.

#include <cstdint>
#include <optional>
#include <string>

#include "korvel_app/failure.hpp"

namespace korvel_app::settings {

struct SiteLocation {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    bool operator==(const SiteLocation&) const = default;
};

// What a model publishes about its sun.
struct SunData {
    bool enabled = false;
    double north_angle = 0;  // degrees
    std::optional<SiteLocation> location;
    std::optional<std::int32_t> utc_offset_minutes;
    std::optional<std::string> time_zone;
};

// The sun state a shown model starts with.
struct SunState {
    bool active = false;            // enabled, with a north angle in [0, 360]
    double north_angle = 0;         // the published angle modulo 360 (the remainder keeps its sign)
    double source_north_angle = 0;  // the same, kept as published for later resets
    // Complete: active, located within ±90 and ±180 degrees and a UTC offset within ±1439 minutes.
    bool complete = false;
    std::optional<SiteLocation> location;           // only when complete
    std::optional<std::int32_t> utc_offset_minutes;  // only when complete
    std::optional<failure::Failure> failure;         // sun.data_missing when not complete
    std::optional<std::string> time_zone;
    // The studied instant and its minute, chosen later by the sunlight handling.
    std::optional<std::int64_t> instant_utc;
    std::optional<std::int64_t> minute;
};

SunState sunlight_value(const SunData& data);

// What the walking collision keeps of the model's vertical extent.
struct WalkingExtent {
    double lower = 0;           // the lower vertical bound of the model's bounds
    double upper = 0;           // the upper vertical bound
    float half_height = 0;      // the model's stored half size, used when the bounds are unusable
};

// The lowest height the walker's feet may reach, in the walker's frame (origin at the model's
// centre): half of lower minus upper when that is finite and at most 10^12 in magnitude, else the
// negated stored half size.
float walking_value(const WalkingExtent& extent);

}  // namespace korvel_app::settings
