#pragma once
// Legacy ZRES stores: one byte range [S, E) of a source (a project member or a whole file) that
// ends with a directory of fixed slots naming its resources and an 8-byte trailer.
//
//   S ..            resource bytes
//   E - 8 - 520 N   N slots: 512-byte NUL-terminated UTF-8 name (zero after the NUL),
//                            u32 offset from S, u32 length; an all-zero slot is empty
//   E - 8           u32 slot count N, "ZRES"
//
// Opening reads the trailer and the directory only; the inventory it makes is what all resource
// access goes through (resource.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_zres/error.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres {

namespace limits {
inline constexpr std::uint64_t trailer_bytes = 8;
inline constexpr std::uint64_t slot_bytes = 520;
inline constexpr std::uint64_t name_field_bytes = 512;
inline constexpr std::uint32_t slots = 16'000;
}  // namespace limits

// By the name, ASCII letters folded to lower case: "settings.bin", "export.bin", "offsets.bin",
// "pvrtex.bin", "gallery", anything else.
enum class ResourceKind : std::uint8_t { Settings = 0, Export = 1, Offsets = 2, PvrTex = 3, Gallery = 4, Other = 5 };

struct Entry {
    std::string name;
    std::uint64_t start = 0;  // absolute
    std::uint64_t end = 0;    // absolute
    ResourceKind kind = ResourceKind::Other;
    bool operator==(const Entry&) const = default;
};

// The inventory in directory order (empty slots left out) and the source it was read from,
// borrowed for the store's life.
struct Store {
    std::vector<Entry> inventory;
    source::Source* source = nullptr;
};

Result<Store> open_store(source::Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel);
Result<std::vector<Entry>> read_directory(source::Source& source, std::uint64_t start, std::uint64_t end,
                                          const Cancel& cancel);

// The name of a non-empty slot.
Result<std::string> parse_slot_name(std::span<const std::uint8_t> slot);
ResourceKind resource_kind(std::string_view name);

// `text` with ASCII A–Z folded to a–z, nothing else changed.
std::string ascii_lower(std::string_view text);

}  // namespace korvel_zres
