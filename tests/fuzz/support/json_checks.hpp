#pragma once
// Helpers of the targets that write a decoded value back as JSON.

#include "korvel_base/json_value.hpp"

namespace korvel_fuzz {

// Whether the value holds a null anywhere. The command writer leaves absent optional fields out,
// so a null in a written command stands for a real it could not write: an f32 beyond its range,
// which the decoder reads as an infinity and the writer writes as null.
inline bool holds_null(const korvel_base::json::Value& value) {
    if (value.is_null()) return true;
    if (const auto* array = value.if_array()) {
        for (const auto& element : *array)
            if (holds_null(element)) return true;
    }
    if (const auto* object = value.if_object()) {
        for (const auto& member : *object)
            if (holds_null(member.value)) return true;
    }
    return false;
}

}  // namespace korvel_fuzz
