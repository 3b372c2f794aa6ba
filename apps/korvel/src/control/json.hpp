#pragma once
// The list writers of control replies: each turns a result sequence into the JSON array stored
// under a member of a reply (and of the command line's catalogue event). None of them fails. A
// number that is not finite is written as null, element by element; nothing is rounded,
// clamped or converted otherwise.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "korvel_base/json_value.hpp"

namespace control::json {

// [x, y] per pair, each coordinate widened to 64 bits (0.1f is written 0.10000000149011612).
korvel_base::json::Value point_pairs(std::span<const std::array<float, 2>> pairs);
korvel_base::json::Value pixel_pairs(std::span<const std::array<std::uint32_t, 2>> pairs);
// A number, or null when the value is absent or not finite.
korvel_base::json::Value optional_reals(std::span<const std::optional<double>> values);
korvel_base::json::Value array_value(std::span<const korvel_base::json::Value> values);
korvel_base::json::Value string_array(std::span<const std::string> texts);
korvel_base::json::Value reals(std::span<const double> values);
korvel_base::json::Value counts(std::span<const std::uint64_t> values);

}  // namespace control::json
