#pragma once
// The failure values of the localisation package and its limits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace localization {

enum class ErrorKind : std::uint8_t {
    Catalog,  // a built-in catalog does not parse, or a bundle cannot be built
    Locale,   // a tag that does not parse, or locale data the library cannot give
    Format,   // a value the regional formatter cannot write
    Input,    // text typed by the user that does not read as a number, date or time
};

// A failure with its kind and its text. The texts are plain English; callers show them as they are.
struct Error {
    ErrorKind kind = ErrorKind::Format;
    std::string text;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> failure(ErrorKind kind, std::string text) {
    return std::unexpected<Error>(Error{kind, std::move(text)});
}

namespace limits {
// Typed numbers, dates and times, and numbers handed to the regional formatter as text.
inline constexpr std::size_t input_bytes = 128;
// Language tags of 129 bytes or more are refused before parsing.
inline constexpr std::size_t tag_bytes = 128;
// Only this many preferred system languages are considered.
inline constexpr std::size_t system_languages = 32;
// The most fraction digits DECIMAL writes when a number asks for a minimum.
inline constexpr std::uint8_t fraction_digits = 8;
// Minutes of a day: the entries of a time table.
inline constexpr std::size_t minutes_per_day = 1440;
// Nesting of placeables inside one pattern; deeper text is a parse error, not a deep recursion.
inline constexpr std::size_t placeable_depth = 16;
// Placeables written while formatting one message, nested ones included.
inline constexpr std::size_t placeables_per_message = 100;
}  // namespace limits

}  // namespace localization
