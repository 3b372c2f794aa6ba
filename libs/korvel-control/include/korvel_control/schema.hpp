#pragma once
// The JSON Schema (draft 2020-12) of every request form the control protocol reads, as the
// `capabilities` operation hands it to agents, and the small operations that build it.
//
// The document is built anew on each call from nothing but constant texts; it is the same on
// every call. Named protocol types (view::View, navigation::Navigation, ...) are stored once under
// "$defs" and referred to with "$ref"; every other kind of value is written inline where it is
// used. Objects keep their keys in byte order (the JSON value tree does that), arrays keep the
// order in which their members were added.
//
//     korvel_base::json::Value commands = korvel_control::schema::document();

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/json_value.hpp"

namespace korvel_control::schema {

namespace json = korvel_base::json;

// The meta-schema identifier that the 2020-12 draft publishes for itself.
inline constexpr std::string_view draft_2020_12 = "https://json-schema.org/draft/2020-12/schema";
// Where definitions live, as a JSON pointer from the root; references read "#/$defs/Name".
inline constexpr std::string_view definitions_path = "/$defs";

// The two 64-bit unsigned kinds share one C++ type on this platform but not one fragment: a
// document session is "uint64", an index or count is "uint". Schemas name them by these tags.
struct U64 {};
struct Usize {};

// How a type is written in a schema. Specialised for the inline kinds (bool, std::string, float,
// double, std::int32_t, std::int64_t, std::uint32_t, U64, Usize, std::nullptr_t, std::array<T, N>,
// std::vector<T>, std::optional<T>) below, and for the named protocol types in the schema
// module's sources, where each gives its type path, its definition name and its `json_schema`.
template <class T>
struct Schema;

template <class T>
concept Named = requires {
    { Schema<T>::type_path } -> std::convertible_to<std::string_view>;
    { Schema<T>::name } -> std::convertible_to<std::string_view>;
};

// The state of one generation run: the definitions made so far and the names given to types.
// It lives for one call of `document` and is never shared.
class SchemaContext {
public:
    // The schema of `T` as it stands inside another schema: for a named type the object
    // {"$ref": "#/$defs/Name"}, the definition being built on first use; for an inline kind its
    // fragment. The caller may add keywords beside "$ref".
    template <class T>
    json::Value reference_or_inline() {
        if constexpr (Named<T>)
            return place(Schema<T>::type_path, Schema<T>::name, &Schema<T>::json_schema);
        else
            return Schema<T>::fragment(*this);
    }

    // The root document of `T`: its own schema with "title", "$schema" and the definitions it
    // reached under "$defs".
    template <class T>
    json::Value build_root() {
        return finish_root(Schema<T>::json_schema(*this), Schema<T>::name);
    }

    // The definitions made so far, by name.
    const json::Object& definitions() const { return definitions_; }

private:
    using Builder = json::Value (*)(SchemaContext&);
    json::Value place(std::string_view type_path, std::string_view name, Builder build);
    json::Value finish_root(json::Value root, std::string_view name);

    json::Object definitions_;
    std::map<std::string, std::string, std::less<>> type_names_;  // type path -> definition name
};

// `fragment` changed so that it also accepts null: a reference or a combination becomes
// {"anyOf": [fragment, {"type": "null"}]}, an inline kind gets "null" beside its "type".
json::Value with_null(SchemaContext& context, json::Value fragment);
// Sets "description" of an object fragment; an empty text leaves it unchanged.
void set_description(json::Value& fragment, std::string_view text);
// Puts `field` under "properties" of `object` as `name` and, unless `optional`, appends the name
// to "required" (each created when absent).
void add_property(json::Value& object, std::string_view name, bool optional, json::Value field);
// One choice value as a member of a "oneOf": {"type": "string", "const": value}.
json::Value choice_value(std::string_view value);

// The whole document: the schema of korvel_control::Command with its 17 definitions. Should
// building it fail (memory), the JSON null.
json::Value document();

// Inline kinds.
namespace detail {
json::Value fragment(std::string_view type, std::string_view format = {}, bool unsigned_minimum = false);
json::Value fixed_array(json::Value items, std::size_t length);
json::Value list(json::Value items);
}  // namespace detail

template <>
struct Schema<bool> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("boolean"); }
};
template <>
struct Schema<std::string> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("string"); }
};
template <>
struct Schema<float> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("number", "float"); }
};
template <>
struct Schema<double> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("number", "double"); }
};
template <>
struct Schema<std::int32_t> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("integer", "int32"); }
};
template <>
struct Schema<std::int64_t> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("integer", "int64"); }
};
template <>
struct Schema<std::uint32_t> {
    static json::Value fragment(SchemaContext&) {
        return detail::fragment("integer", "uint32", true);
    }
};
template <>
struct Schema<U64> {
    static json::Value fragment(SchemaContext&) {
        return detail::fragment("integer", "uint64", true);
    }
};
template <>
struct Schema<Usize> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("integer", "uint", true); }
};
template <>
struct Schema<std::nullptr_t> {
    static json::Value fragment(SchemaContext&) { return detail::fragment("null"); }
};
template <class T, std::size_t N>
struct Schema<std::array<T, N>> {
    static json::Value fragment(SchemaContext& context) {
        return detail::fixed_array(context.reference_or_inline<T>(), N);
    }
};
template <class T>
struct Schema<std::vector<T>> {
    static json::Value fragment(SchemaContext& context) {
        return detail::list(context.reference_or_inline<T>());
    }
};
template <class T>
struct Schema<std::optional<T>> {
    static json::Value fragment(SchemaContext& context) {
        return with_null(context, context.reference_or_inline<T>());
    }
};

}  // namespace korvel_control::schema
