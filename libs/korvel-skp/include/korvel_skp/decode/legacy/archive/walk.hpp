#pragma once
// The walk over an older file's archive: where the model section starts, which slot number its
// first object has in the writer's numbering, and the reading of the section itself; with the
// searches it uses (a plausible count behind an empty string, the empty definition block, the
// camera record and the style colours behind it).
//
// The section, from its start: the materials; a u32; after version 16 a byte; from version 4
// the layer count; the layers (null tags between them); the current layer; the definition count
// and the definitions; the top-level entity count and the entities.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::walk {

// The position after the first empty legacy string (FF FE FF 00) among the 12 positions from
// `position`; only the first marker there counts.
std::optional<std::uint64_t> find_empty_string(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                               std::uint64_t position);
// A count c (1 <= c <= limit) at one of the eight positions 1, 5, ..., 29 bytes after that empty
// string (from version 21, whose writer puts one more byte there, 2, 6, ..., 30 first), followed
// by something that can start an object; the count and the position after it.
std::optional<std::pair<std::uint32_t, std::uint64_t>> find_count(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                                  std::uint64_t position, std::uint32_t limit,
                                                                  const LegacyArchive& archive);

}  // namespace korvel_skp::decode::legacy::archive::walk

namespace korvel_skp::decode::legacy::archive::walk {

namespace limits {
inline constexpr std::uint64_t provisional_base = 1'048'576;
// The first version whose counts lie one byte further behind their empty string.
inline constexpr std::int32_t count_shifted_from = 21;
inline constexpr std::uint32_t materials = 100'000;
inline constexpr std::uint32_t layers = 100'000;
inline constexpr std::uint32_t definitions = 1'000'000;
inline constexpr std::uint32_t root_entities = 5'000'000;
inline constexpr std::size_t attempts = 1'024;
inline constexpr std::uint64_t cancel_stride = 4'096;
inline constexpr std::uint64_t layers_without_count = std::uint64_t{1} << 30;
}  // namespace limits

// The slot bases that would make the current layer (read as `anchor`) one of the layers read
// at the provisional slots, tried in that order.
std::vector<std::uint64_t> slot_base_candidates(const std::vector<std::uint64_t>& layer_slots, std::uint64_t anchor);
// Where reading resumes after an empty definition block (an empty string and 17 zero bytes).
std::optional<std::uint64_t> find_empty_definition_block(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                         std::uint64_t position);
// The first CCamera class record in [start, end), or the cancellation.
DecodeResult<std::optional<std::uint64_t>> find_camera_record(std::span<const std::uint8_t> bytes, std::uint64_t end,
                                                              std::uint64_t start, const std::function<bool()>& cancel);
using Rgb = std::array<std::uint8_t, 3>;
std::optional<std::pair<Rgb, Rgb>> read_style_colours(std::span<const std::uint8_t> bytes, std::uint64_t end,
                                                      std::uint64_t camera, std::int32_t major);

}  // namespace korvel_skp::decode::legacy::archive::walk

namespace korvel_skp::decode::legacy {

// The model section of an older file, read once its slot base is known.
struct LegacyWalk {
    LegacyArchive archive;
    std::vector<ObjectRef> root_entities;
    std::vector<std::pair<std::uint64_t, SharedObject>> layers;
    std::vector<std::pair<std::uint64_t, std::optional<SharedObject>>> materials;
    std::optional<std::pair<archive::walk::Rgb, archive::walk::Rgb>> style_colours;
    std::uint64_t slot_base = 0;  // the base of the attempt that succeeded
    std::size_t attempts = 0;     // the attempts read, the successful one included
    std::uint64_t section_start = 0;
};

// What is made of the model section while the walk reads it: the materials and layers once they
// are read, then each definition as it is read, so that the objects inside it can be given back.
// Each attempt at a slot base starts afresh. When a given-back object is read again
// (`LegacyArchive::released_read`), `read_again` is set and the walk stops: the caller reads the
// file again keeping every object.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    virtual void attempt_started() = 0;
    virtual void resources_read(LegacyWalk& walk) = 0;
    // `definition` was read with the archive's stores holding `before` before it.
    virtual void definition_read(LegacyWalk& walk, const StoreMarks& before, const ObjectRef& definition) = 0;
    bool read_again = false;
};

namespace reader {
// Finds the model section behind `start`, works out its slot base and reads it, handing what it
// reads to `sink` when one is given.
DecodeResult<LegacyWalk> walk_archive(std::span<const std::uint8_t> bytes, std::uint64_t length, std::int32_t major,
                                      std::uint64_t start, std::function<bool()> cancel, WalkSink* sink = nullptr);
}  // namespace reader

}  // namespace korvel_skp::decode::legacy
