#pragma once
// The list writers and value encoders of control replies. A list writer turns a result sequence
// into the JSON array stored under a member of a reply (and of the command line's catalogue
// event); none of them fails. A number that is not finite is written as null, element by
// element; nothing is rounded, clamped or converted otherwise.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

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

// The answer of a read whose content is still being read or made: {"status": "loading"}; the
// agent asks again.
korvel_base::json::Value loading_reply();
// Bounds in source pixels (left, top, right, bottom): four numbers, each null when it is not
// finite; four nulls without bounds.
korvel_base::json::Value source_bounds(const std::optional<std::array<float, 4>>& bounds);
// A 16-byte element identity as 32 lowercase hexadecimal digits, two per byte in storage order,
// with a hyphen after the 4th, 6th, 8th and 10th byte (8-4-4-4-12).
std::string element_identity(const std::array<std::uint8_t, 16>& identity);

}  // namespace control::json

namespace control::json {

// The value encoders of reply records: each small fixed-shape value of a reply becomes its JSON
// value here, so that every builder writes a shape the same way. A 32-bit float is widened
// exactly (0.1f is 0.10000000149011612) and a float that is not finite is null; integers stay
// unsigned; an array keeps its fixed length, a non-finite element turning into null in its place;
// an absent optional is null (a present empty text stays ""). Only the path encoder can fail.
namespace record_serializers {

inline korvel_base::json::Value encode(float v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(double v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(std::uint8_t v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(std::uint16_t v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(std::uint32_t v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(std::uint64_t v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(std::string_view v) { return korvel_base::json::Value(v); }
inline korvel_base::json::Value encode(const std::string& v) { return korvel_base::json::Value(v); }

template <class T, std::size_t N>
korvel_base::json::Value encode(const std::array<T, N>& values) {
    korvel_base::json::Array out;
    out.reserve(N);
    for (const T& v : values) out.push_back(encode(v));
    return out;
}

template <class T>
korvel_base::json::Value encode(const std::optional<T>& value) {
    if (!value) return korvel_base::json::Value(nullptr);
    return encode(*value);
}

// The model camera of the observable state: [[yaw, pitch], [x, y, z], zoom].
inline korvel_base::json::Value encode(const std::tuple<std::array<float, 2>, std::array<float, 3>, float>& camera) {
    return korvel_base::json::Array{encode(std::get<0>(camera)), encode(std::get<1>(camera)), encode(std::get<2>(camera))};
}

// The path's text; fails with "path contains invalid UTF-8 characters" when it is not valid
// Unicode.
std::expected<korvel_base::json::Value, std::string> path(const std::filesystem::path& path);

}  // namespace record_serializers

// An owned text and a fixed text as JSON strings.
inline korvel_base::json::Value string_clone(std::string_view text) { return korvel_base::json::Value(text); }
inline korvel_base::json::Value string_value(std::string_view text) { return korvel_base::json::Value(text); }

}  // namespace control::json
