#pragma once
// One element as agents address and read it: the element identity text an agent sends, checked
// and turned into its 16 bytes, and the facts the viewer reads from the model file written as
// reply objects.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "korvel_app/element_links/reply.hpp"
#include "korvel_base/json_value.hpp"

namespace control::element {

namespace texts {
inline constexpr std::string_view guid_length = "invalid GUID ";
inline constexpr std::string_view guid_length_suffix = ": need 8-4-4-4-12 hexadecimal form";
inline constexpr std::string_view guid_separator = "invalid GUID separator in ";
inline constexpr std::string_view guid_digit = "invalid GUID digit in ";
}  // namespace texts

// The text in double quotes with `"` and `\` written `\"` and `\\`, a tab, carriage return and
// line feed as `\t`, `\r` and `\n`, every other control character (C0, DEL and C1) as `\u{…}`
// with its code point in lowercase hexadecimal, and every other character as it is. A byte that
// is not part of well-formed UTF-8 is written `\u{fffd}`.
std::string quoted(std::string_view text);

// The 16 bytes of an element identity text: exactly 36 bytes, "-" at positions 8, 13, 18 and 23
// and a hexadecimal digit of either case everywhere else, two digits a byte in text order. The
// checks run in that order; each refusal quotes the whole text.
std::expected<std::array<std::uint8_t, 16>, std::string> parse_guid(std::string_view text);

// One fact as a reply object: {"fact", "value"}, and "source" ("painted", "placement" or
// "default") for a face material. An untagged element's tag and the default material are null.
korvel_base::json::Value fact_object(const korvel_app::element_links::ElementFact& fact);

}  // namespace control::element
