/*
 * Turns sequences of pairs, numbers, texts and ready values into JSON arrays, and a few single
 * values into their JSON or text form. The sequence writers share one template that converts item
 * by item, so the output keeps the input's order and length, and an empty span gives an empty
 * array. No state is kept between calls.
 */
#include "control/json.hpp"

#include <cmath>

#include "korvel_base/utf8.hpp"

namespace control::json {

using korvel_base::json::Array;
using korvel_base::json::Value;

namespace {

// JSON has no spelling for NaN or the infinities, so they become null here; the element stays in
// place and later indices do not shift.
Value real(double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }

template <class T, class Convert>
Value array_of(std::span<const T> items, Convert convert) {
    Array out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(convert(item));
    return out;
}

}  // namespace

Value point_pairs(std::span<const std::array<float, 2>> pairs) {
    return array_of(pairs, [](const std::array<float, 2>& p) {
        return Value(Array{real(static_cast<double>(p[0])), real(static_cast<double>(p[1]))});
    });
}

Value pixel_pairs(std::span<const std::array<std::uint32_t, 2>> pairs) {
    return array_of(pairs, [](const std::array<std::uint32_t, 2>& p) {
        return Value(Array{Value(p[0]), Value(p[1])});
    });
}

Value optional_reals(std::span<const std::optional<double>> values) {
    return array_of(values, [](const std::optional<double>& v) { return v ? real(*v) : Value(nullptr); });
}

Value array_value(std::span<const Value> values) {
    return array_of(values, [](const Value& v) { return v; });
}

Value string_array(std::span<const std::string> texts) {
    return array_of(texts, [](const std::string& t) { return Value(t); });
}

Value reals(std::span<const double> values) { return array_of(values, real); }

Value counts(std::span<const std::uint64_t> values) {
    return array_of(values, [](std::uint64_t v) { return Value(v); });
}

Value loading_reply() {
    korvel_base::json::Object out;
    out.insert_or_assign("status", "loading");
    return out;
}

Value source_bounds(const std::optional<std::array<float, 4>>& bounds) {
    if (!bounds) return Array{Value(nullptr), Value(nullptr), Value(nullptr), Value(nullptr)};
    return record_serializers::encode(*bounds);
}

std::string element_identity(const std::array<std::uint8_t, 16>& identity) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    // 32 digits and 4 hyphens make 36 characters.
    out.reserve(36);
    for (std::size_t i = 0; i < identity.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        // The high half goes first: 0x3f gives 3, then 15, written "3f". Both indices stay within
        // 0..15.
        out.push_back(digits[identity[i] >> 4]);
        out.push_back(digits[identity[i] & 0xF]);
    }
    return out;
}

}  // namespace control::json

namespace control::json::record_serializers {

std::expected<Value, std::string> path(const std::filesystem::path& path) {
    // Binding to a narrow string needs a platform whose native path characters are char, as on
    // POSIX. Such a path may hold arbitrary bytes, hence the check before it becomes JSON text.
    const std::string& text = path.native();
    if (!korvel_base::utf8::is_valid(text)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return Value(text);
}

}  // namespace control::json::record_serializers
