#pragma once
// Attribute values: what the attribute dictionaries of both file formats hold. The variant's
// index is the value's kind number (0 to 9), the same in both formats.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace korvel_skp {

struct AttributeValue;
using AttributeArray = std::vector<AttributeValue>;

namespace attribute {
struct Empty {
    bool operator==(const Empty&) const = default;
};
// Eight payload bytes kept as they stand.
struct Raw64 {
    std::uint64_t bits = 0;
    bool operator==(const Raw64&) const = default;
};
// An unsigned 32-bit value, widened.
struct Unsigned32 {
    std::uint64_t value = 0;
    bool operator==(const Unsigned32&) const = default;
};
struct Point {
    std::array<double, 3> xyz{};
    bool operator==(const Point&) const = default;
};
struct Vector {
    std::array<double, 3> xyz{};
    bool operator==(const Vector&) const = default;
};
}  // namespace attribute

struct AttributeValue {
    enum class Kind : std::uint8_t {
        Empty = 0,
        Text = 1,
        Integer = 2,
        Double = 3,
        Raw64 = 4,
        Bool = 5,
        Unsigned32 = 6,
        Point = 7,
        Vector = 8,
        Array = 9,
    };
    std::variant<attribute::Empty, std::string, std::int64_t, double, attribute::Raw64, bool, attribute::Unsigned32,
                 attribute::Point, attribute::Vector, AttributeArray>
        value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const AttributeValue&) const = default;
};

// Keys and names in byte order of their UTF-8 text; a repeated key replaces the earlier value.
using AttributeEntries = std::map<std::string, AttributeValue>;
using AttributeDictionaries = std::map<std::string, AttributeEntries>;

}  // namespace korvel_skp
