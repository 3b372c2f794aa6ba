#pragma once
// Reading the object archive: one object reference at the cursor, the headers every entity
// starts with, references that must be of a class, the count seek, and the connection records
// of texts and dimensions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive {

// One tag and whatever it announces. `expected` names the class that an unregistered class
// reference is taken to be; it is never checked against a registered one.
DecodeResult<ObjectRef> read_object(LegacyArchive& archive, const std::optional<std::string_view>& expected = std::nullopt);
// A reference that must hold nothing or an object of class `expected`.
DecodeResult<ObjectRef> read_typed_ref(LegacyArchive& archive, std::string_view expected);
// `read_typed_ref(archive, expected).slot`, for readers that keep only the number: the same
// slots, the same failures and the cursor left where it leaves it.
DecodeResult<std::uint64_t> read_typed_slot(LegacyArchive& archive, std::string_view expected);

// The attribute container reference every entity starts with, and the flag bytes of newer files.
struct EntityHeader {
    bool present = false;
    std::uint64_t slot = 0;
    ClassName class_name;
};
DecodeResult<EntityHeader> read_entity_header(LegacyArchive& archive);

// A plausible count near `start` (behind an empty string); the cursor is moved behind it, or
// stays when there is none.
std::optional<std::uint32_t> seek_count(LegacyArchive& archive, std::uint64_t start, std::uint32_t maximum);

// The connection of a text or dimension: a leading reference and two paths, whose entries are
// nothing, a slot reference or an object read in place.
struct ConnectionRef {
    enum class Kind : std::uint8_t { None = 0, EntitySlot = 1, InlineObject = 2 };
    Kind kind = Kind::None;
    std::uint64_t value = 0;
    bool operator==(const ConnectionRef&) const = default;
};
struct DimensionConnection {
    std::optional<std::uint64_t> leading;
    std::vector<ConnectionRef> first_path;
    std::vector<ConnectionRef> second_path;
    std::uint64_t end = 0;  // the position after the record
};
namespace limits {
inline constexpr std::uint32_t connection_path = 1000;
}  // namespace limits
DecodeResult<DimensionConnection> read_dimension_connection(LegacyArchive& archive, std::uint64_t position);
// Reads the connection at the cursor and moves behind it; the first inline object of each path
// joins the innermost entity list's inline set. True when the connection is empty.
DecodeResult<bool> read_connection(LegacyArchive& archive);
// Skips 0x7FFF long back-reference tags.
void skip_long_backrefs(LegacyArchive& archive);

}  // namespace korvel_skp::decode::legacy::archive

namespace korvel_skp::decode::legacy::reader {
// One object of the named class at the cursor; its slot is taken before its contents.
DecodeResult<ObjectRef> read_class_object(LegacyArchive& archive, const ClassName& name);
// A shared copy of a class name.
ClassName class_name_rc(std::string_view name);
// The tail of a component definition: its identifier and name, then its thumbnail object,
// found within the next 96 bytes.
DecodeResult<void> read_definition_header(LegacyArchive& archive, LegacyObject& object);
DecodeResult<void> read_definition_thumbnail(LegacyArchive& archive, LegacyObject& object);
}  // namespace korvel_skp::decode::legacy::reader
