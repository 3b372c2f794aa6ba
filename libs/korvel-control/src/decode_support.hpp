#pragma once
// Shared pieces of the control readers: the toolkit's names, and the field readers whose value
// kinds recur across the operations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/json_decode.hpp"

namespace korvel_control::detail {

using korvel_base::json::Array;
using korvel_base::json::Field;
using korvel_base::json::Input;
using korvel_base::json::JsonError;
using korvel_base::json::JsonResult;
using korvel_base::json::Object;
using korvel_base::json::Presence;
using korvel_base::json::RecordShape;
using korvel_base::json::TaggedShape;
using korvel_base::json::Unexpected;
using korvel_base::json::Value;
using korvel_base::json::VariantContent;
namespace refuse = korvel_base::json::refuse;

inline constexpr Presence required = Presence::Required;
inline constexpr Presence nullable = Presence::Nullable;
inline constexpr Presence defaulted = Presence::Defaulted;

// The value of a result converted to another type; the failure passed on.
template <class To, class From>
JsonResult<To> as(JsonResult<From> result) {
    if (!result) return std::unexpected(std::move(result).error());
    return static_cast<To>(*result);
}

// A choice of the enumeration whose values number `names` in order: by its name, refused as an
// unknown variant otherwise; or read as a JSON name.
template <class Choice, std::size_t N>
JsonResult<Choice> match_choice(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Choice>(i);
    return std::unexpected(refuse::unknown_variant(name, names));
}
template <class Choice, std::size_t N>
JsonResult<Choice> read_choice_as(Input in, const std::array<std::string_view, N>& names) {
    return as<Choice>(korvel_base::json::read_choice(in, names));
}

inline JsonResult<std::size_t> read_index(Input in) {
    return as<std::size_t>(korvel_base::json::read_usize(in));
}
inline JsonResult<std::optional<std::size_t>> read_optional_index(Input in) {
    return korvel_base::json::read_option(in, read_index);
}

// Pairs, triples and quadruples of numbers.
inline JsonResult<std::array<std::uint32_t, 2>> read_u32_pair(Input in) {
    return korvel_base::json::read_array<2>(in, korvel_base::json::read_u32);
}
inline JsonResult<std::array<std::uint32_t, 4>> read_u32_quad(Input in) {
    return korvel_base::json::read_array<4>(in, korvel_base::json::read_u32);
}
inline JsonResult<std::array<float, 2>> read_f32_pair(Input in) {
    return korvel_base::json::read_array<2>(in, korvel_base::json::read_f32);
}
inline JsonResult<std::array<float, 3>> read_f32_triple(Input in) {
    return korvel_base::json::read_array<3>(in, korvel_base::json::read_f32);
}

// Refuses a value that is no JSON object with "invalid type: D, expected {expecting}"; for the
// struct variants that accept only the object form.
inline JsonResult<void> require_object(Input in, std::string_view expecting) {
    const Value* value = in.buffered();
    if (value && !value->is_object())
        return std::unexpected(refuse::invalid_type(Unexpected::of(*value), expecting));
    if (korvel_base::json::Reader* reader = in.stream()) {
        auto token = reader->peek_value();
        if (!token) return std::unexpected(std::move(token).error());
        if (*token != korvel_base::json::Token::Object)
            return std::unexpected(reader->invalid_type_here(expecting));
    }
    return {};
}

}  // namespace korvel_control::detail
