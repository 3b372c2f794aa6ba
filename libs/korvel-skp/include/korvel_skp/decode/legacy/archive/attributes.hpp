#pragma once
// Attribute values of the older format: a type code byte (read by the caller) and the stored
// form of that type. Arrays nest at most 33 levels (depth 0 to 32).

#include <cstdint>

#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/legacy/reader.hpp"

namespace korvel_skp::decode::legacy::archive::attributes {

namespace limits {
inline constexpr std::uint32_t depth = 32;
inline constexpr std::uint64_t array_elements = 100'000;
inline constexpr std::uint64_t array_reserve = 1024;
}  // namespace limits

// Reads the value of type `type_code` at the cursor; a dictionary entry's value is read at depth
// 0 and the elements of an array one level deeper.
DecodeResult<AttributeValue> read_attribute(LegacyCursor& cursor, std::uint8_t type_code, std::uint32_t depth);

}  // namespace korvel_skp::decode::legacy::archive::attributes
