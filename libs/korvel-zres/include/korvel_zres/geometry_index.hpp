#pragma once
// The element index of a legacy model: the ELM lookup section of Offsets.bin checked against the
// ELM and MAT anchors of Export.bin.
//
//   ELM section:  "ELM" 01, u32 G (2 ≤ G, 8·G ≤ 4 MiB), G rows of {u32 index, u32 offset};
//                 row 0 the sentinel {0xFFFFFFFF, L}; populated rows first, then all-zero rows
//   MAT section:  "MAT" 01, ..., at 12 the u32 P
//   Export.bin:   L  "ELM", u32 element count E, u32 mesh count H
//                 L + 11 .. P  the element stream
//                 P  "MAT", u32 material count

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_zres/error.hpp"
#include "korvel_zres/offsets.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres::geometry_index {

namespace limits {
inline constexpr std::uint64_t elm_lookup_bytes = 4'194'304;
inline constexpr std::uint32_t meshes = 65'536;
// The smallest element record: its header.
inline constexpr std::uint64_t element_record_bytes = 407;
inline constexpr std::uint64_t elm_anchor_bytes = 11;
inline constexpr std::uint64_t rows_per_cancel_poll = 4'096;
}  // namespace limits

struct ElmLookup {
    std::span<const std::uint8_t> rows;  // the G rows, borrowed from Offsets.bin
    std::uint64_t start = 0;             // L + 11
    std::uint64_t end = 0;               // P
};

struct ElementIndex {
    // The distinct element offsets the lookup names, ascending; the first is `start`.
    std::vector<std::uint32_t> offsets;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t elements = 0;  // E
    std::uint32_t meshes = 0;    // H
    offsets::Profile profile = 0;
    bool operator==(const ElementIndex&) const = default;
};

Result<ElmLookup> read_elm_lookup(std::span<const std::uint8_t> offsets, std::uint64_t export_len);
// end − start of the lookup, for sizing before Export.bin is decoded.
Result<std::uint64_t> geometry_span(std::span<const std::uint8_t> offsets, std::uint64_t export_len);
Result<std::vector<std::uint32_t>> collect_element_offsets(std::span<const std::uint8_t> rows, std::uint64_t start,
                                                           std::uint64_t end, const Cancel& cancel);
Result<ElementIndex> build_element_index(std::span<const std::uint8_t> offsets, source::Source& exported,
                                         const Cancel& cancel);

}  // namespace korvel_zres::geometry_index
