/*
 * Turns one key and value pair into a JSON object, testing the value text for a zero area to
 * decide whether a reason is added.
 */
#include "control/cutout/property_json.hpp"

#include <string>

#include "korvel_app/sheet/elements.hpp"

namespace control::cutout {

korvel_base::json::Value property_json(std::string_view key, std::string_view value) {
    const bool zero_area = korvel_app::sheet::elements::is_zero_area_text(value);
    korvel_base::json::Object object;
    object.insert_or_assign("key", std::string(key));
    object.insert_or_assign("value", std::string(value));
    // Any other value gets no "unavailable" member at all, rather than a null one.
    if (zero_area)
        object.insert_or_assign("unavailable",
                                "The file publishes zero here, not the measured area; read the area from the zone stamp with a cutout");
    return korvel_base::json::Value(std::move(object));
}

}  // namespace control::cutout
