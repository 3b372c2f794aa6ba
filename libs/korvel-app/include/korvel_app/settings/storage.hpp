#pragma once
// The settings document: the locale value checks, the bounded reading of state documents with
// their envelope, the strict settings reader and the encoder, and the three-way JSON merge.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_app/settings.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_app::settings::storage {

namespace json = korvel_base::json;

namespace limits {
// A state document's text, its nesting below the root (the root is depth 0), its arrays and its
// objects.
inline constexpr std::size_t document_bytes = 262'144;
inline constexpr unsigned depth = 16;
inline constexpr std::size_t array_elements = 4096;
inline constexpr std::size_t object_members = 256;
}  // namespace limits

// ---- State documents: {"data":…,"schema_version":N,"store":"…"} ----

// Reads the value at the reader's cursor, which lies at `depth`, within the state document
// limits: integers only, no repeated keys, objects kept in ascending key order. A refusal inside
// an array or object carries the reader's position.
json::JsonResult<json::Value> parse_json_bounded(json::Reader& in, unsigned depth);

struct Current {
    json::Value document;
};
struct Older {};
struct Newer {
    std::uint64_t version;
};
struct EnvelopeFailure {
    std::string message;
};
using EnvelopeCheck = std::variant<Current, Older, Newer, EnvelopeFailure>;

// Checks a document text against the store it should belong to and the schema version expected.
EnvelopeCheck check_envelope(std::string_view text, std::string_view store, std::uint64_t version);
// The document when it is current; older and newer schemas are refused with their messages.
std::expected<json::Value, std::string> read_document(std::string_view text, std::string_view store,
                                                      std::uint64_t version);
// {"data": data, "schema_version": version, "store": store}.
json::Value envelope(std::string_view store, std::uint64_t version, json::Value data);

// Merges the changes from `old` to `next` into `target`: members that did not change are left as
// the target has them, nothing is ever removed, and a changed non-object value replaces the
// target's whole.
void merge_json_changes(const json::Value& old, const json::Value& next, json::Value& target);

// ---- The settings document ----

// The record of a "settings" document text, taken whole or refused with one message.
std::expected<Settings, std::string> read_settings(std::string_view document_text);
// The "settings" document of a record (normalised first; every member written).
json::Value encode_settings(const Settings& settings);
// The compact text of the record's settings document.
std::string settings_document_text(const Settings& settings);

// The key readers: the value of `key` in `object`, the default when it is absent, or
// "Invalid " + key + ": " + what was found.
std::expected<std::string, std::string> read_string(const json::Object& object, std::string_view key,
                                                    std::string_view fallback);
// Absent and null both give the default.
std::expected<std::optional<std::string>, std::string> read_optional_string(const json::Object& object,
                                                                            std::string_view key,
                                                                            std::optional<std::string> fallback = {});
std::expected<bool, std::string> read_bool(const json::Object& object, std::string_view key, bool fallback);
std::expected<std::uint8_t, std::string> read_u8(const json::Object& object, std::string_view key,
                                                 std::uint8_t fallback);
std::expected<std::uint16_t, std::string> read_u16(const json::Object& object, std::string_view key,
                                                   std::uint16_t fallback);
// The member `color`: exactly three integers 0 to 255; [255, 97, 20] when absent.
std::expected<Rgb, std::string> read_color(const json::Object& object);

inline constexpr std::string_view invalid_locale_text = "Invalid locale tag; use a language tag such as en-US";

// "system" (exactly) gives the system's choice; anything else must be a language tag.
std::expected<LocaleSetting, std::string> check_locale(std::string_view text);
// A tag of at most 64 bytes: subtags split at "-", the first 2 to 8 ASCII letters, each further
// one 1 to 8 ASCII letters or digits; kept in its own letter case.
std::expected<LocaleTag, std::string> parse_locale_tag(std::string_view text);

}  // namespace korvel_app::settings::storage
