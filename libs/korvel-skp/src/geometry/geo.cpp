/*
 * Derives geographic settings from a model's attribute dictionaries and builds its layer list.
 * read_geo_reference settles the location first, because where it came from decides the fallbacks
 * for UTC offset and city. The lookup helpers take a null dictionary and give an empty result for
 * a missing entry, and the numeric ones also for an entry of the wrong type, so a missing
 * dictionary simply falls through to the next choice.
 */
#include "korvel_skp/geometry/geo.hpp"

#include <cmath>
#include <limits>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_skp::geometry {

namespace {

using Entries = AttributeEntries;

const Entries* dictionary(const AttributeDictionaries& all, std::string_view name) {
    const auto found = all.find(std::string(name));
    return found == all.end() ? nullptr : &found->second;
}

const AttributeValue* entry(const Entries* d, std::string_view key) {
    if (!d) return nullptr;
    const auto found = d->find(std::string(key));
    return found == d->end() ? nullptr : &found->second;
}

// An integer within 32 bits or a real; anything else is no number.
std::optional<double> number(const Entries* d, std::string_view key) {
    const AttributeValue* v = entry(d, key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) {
        if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        return static_cast<double>(*i);
    }
    if (const auto* r = std::get_if<double>(&v->value)) return *r;
    return std::nullopt;
}

std::optional<double> finite_number(const Entries* d, std::string_view key) {
    const auto n = number(d, key);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// Latitude and longitude count only together. A latitude of 91 discards a good longitude too,
// while the limits themselves, such as 90 and 180, are accepted.
std::optional<std::pair<double, double>> location(const Entries* d) {
    const auto lat = finite_number(d, "Latitude");
    const auto lon = finite_number(d, "Longitude");
    if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
    return std::pair{*lat, *lon};
}

// The cast drops any fraction, so callers round first. The test comes before it because converting
// a NaN or an oversized double to an integer is undefined. A full day, 1440, is already refused.
std::optional<std::int32_t> minutes(double m) {
    if (!std::isfinite(m) || std::fabs(m) >= 1440) return std::nullopt;
    return static_cast<std::int32_t>(m);  // |m| < 1440 always fits
}

// The first `limit` characters (code points; an ill-formed byte counts as one).
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < limit && at < text.size(); ++n) {
        const auto one = korvel_base::utf8::decode_one(text.substr(at));
        at += one ? one->length : 1;
    }
    return std::string(text.substr(0, at));
}

enum class Source { Geo, Shadow, Default };

}  // namespace

SkpGeoBlock read_geo_reference(const AttributeDictionaries& dictionaries) {
    SkpGeoBlock block;
    block.utc_offset_minutes = geo::default_utc_offset;
    block.city = std::string(geo::default_city);
    // With no dictionaries the block leaves with the default offset and city, and with its other
    // fields as SkpGeoBlock initialises them.
    if (dictionaries.empty()) return block;

    const Entries* g = dictionary(dictionaries, "GeoReference");
    const Entries* s = dictionary(dictionaries, "ShadowInfo");
    // The second dictionary replaces a missing first one as a whole; it does not fill in single
    // keys that ShadowInfo lacks.
    if (!s) s = dictionary(dictionaries, "TempShadowInfo");

    Source source = Source::Default;
    const AttributeValue* uses = entry(g, "UsesGeoReferencing");
    const bool geo_referenced = uses && std::holds_alternative<bool>(uses->value) && std::get<bool>(uses->value);
    // The order is the GeoReference location if its flag is a true bool, then the shadow location,
    // then the GeoReference location even without the flag, then the default. The third case is
    // recorded as Shadow, so Source::Default remains only where the default coordinates are used.
    if (const auto at = geo_referenced ? location(g) : std::nullopt) {
        block.location = *at;
        source = Source::Geo;
    } else if (const auto shadow = location(s)) {
        block.location = *shadow;
        source = Source::Shadow;
    } else if (const auto any = location(g)) {
        block.location = *any;
        source = Source::Shadow;
    } else {
        block.location = {geo::default_latitude, geo::default_longitude};
    }

    const double a = finite_number(s, "NorthAngle").value_or(0);
    // fmod keeps the sign of its first operand, so a negative remainder is raised by a full turn:
    // a NorthAngle of 100 gives -10 and then 350, and one of 30 gives 60.
    const double r = std::fmod(90 - a, 360);
    block.north_angle = r < 0 ? r + 360 : r;

    // Clears the default set at the top, so that the offset comes from the rules below alone.
    block.utc_offset_minutes.reset();
    const auto tz = finite_number(s, "TZOffset");
    std::optional<std::int32_t> offset;
    // Hours become whole minutes: 5.5 gives 330 and -3.5 gives -210.
    if (tz && std::fabs(*tz) <= 24) offset = minutes(std::round(*tz * 60));
    // Without a usable stored offset, the default location takes the default offset and any other
    // gets one from its longitude, at 15 degrees an hour. Longitude -73.9 gives about -4.93,
    // rounded to -5 hours, so -300 minutes.
    if (offset)
        block.utc_offset_minutes = offset;
    else if (source == Source::Default)
        block.utc_offset_minutes = geo::default_utc_offset;
    else
        block.utc_offset_minutes = minutes(std::round(std::round(block.location.second / 15) * 60));

    block.city.reset();
    if (s)
        if (const AttributeValue* city = entry(s, "City"); city && std::holds_alternative<std::string>(city->value)) {
            const std::string_view trimmed = korvel_base::unicode::trim(std::get<std::string>(city->value));
            if (!trimmed.empty()) block.city = first_characters(trimmed, geo::city_characters);
        }
    // A location read from the model but lacking a city name stays without one, since the default
    // name goes with the default coordinates.
    if (!block.city && source == Source::Default) block.city = std::string(geo::default_city);
    if (s)
        if (const AttributeValue* dst = entry(s, "DaylightSavings"); dst && std::holds_alternative<bool>(dst->value))
            block.daylight_saving = std::get<bool>(dst->value);
    return block;
}

std::vector<SkpLayerEntry> layer_list(const decode::DecodedModel& model) {
    std::vector<SkpLayerEntry> layers;
    bool default_present = false;
    for (const std::string& name : model.layer_order) {
        const bool is_default = name == "Layer0";
        default_present |= is_default;
        const auto flag = model.layer_flags.find(name);
        layers.push_back({name, !is_default && flag != model.layer_flags.end() && flag->second});
    }
    // Layer0 is put in front when the model does not list it, which moves every other layer up by
    // one. Indices must therefore come from the finished list, not from layer_order.
    if (!default_present) layers.insert(layers.begin(), SkpLayerEntry{"Layer0", false});
    return layers;
}

}  // namespace korvel_skp::geometry
