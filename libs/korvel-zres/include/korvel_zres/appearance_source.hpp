#pragma once
// The appearance of a legacy model: its material (MAT) and texture (TEX) tables.
//
// Offsets.bin section: the tag's letters, version 1, u32 row count m (sentinel included), m rows
// of {u32 id, u32 offset into Export.bin}; row 0 is {0xFFFFFFFF, the table's anchor}.
// Export.bin anchor: the letters and u32 K (K = m − 1 for MAT, K ≥ m − 1 for TEX, K ≤ 4,096).
// A material is a 608-byte record (records back to back); a texture a 172-byte header followed by
// its DDS data, which run to the next texture or to the ELM anchor, less any empty texture
// descriptors at their end.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "korvel_zres/error.hpp"
#include "korvel_zres/offsets.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres::appearance_source {

namespace limits {
inline constexpr std::uint64_t input_bytes = 1'073'741'824;
inline constexpr std::uint32_t section_rows = 4'097;
inline constexpr std::uint32_t anchor_records = 4'096;
inline constexpr std::uint32_t empty_descriptors = 4'096;
inline constexpr std::uint64_t material_record_bytes = 608;
inline constexpr std::uint64_t texture_header_bytes = 172;
inline constexpr std::uint64_t anchor_bytes = 7;
inline constexpr std::uint32_t no_texture = 0xFFFFFFFF;
}  // namespace limits

struct LegacyMaterial {
    bool has_texture = false;
    std::uint32_t texture_id = 0;
    std::uint32_t material_id = 0;
    std::array<float, 4> diffuse{};
    std::array<float, 4> specular{};
    std::array<float, 4> color_c{};
    std::array<float, 4> color_d{};
    float transparency = 0;
    float shininess = 0;
    float scalar_588 = 0;
    std::uint32_t word_596 = 0;
    std::uint32_t flag_600 = 0;
    std::uint32_t word_604 = 0;
    bool operator==(const LegacyMaterial&) const = default;
};

struct LegacyTexture {
    std::uint64_t data_start = 0;  // the byte after the texture header
    std::uint64_t data_end = 0;    // exclusive
    std::uint32_t texture_id = 0;
    bool operator==(const LegacyTexture&) const = default;
};

struct LegacyAppearance {
    std::vector<LegacyMaterial> materials;  // by material id
    std::vector<LegacyTexture> textures;    // by texture id
    bool operator==(const LegacyAppearance&) const = default;
};

struct SectionRow {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    bool operator==(const SectionRow&) const = default;
};

Result<LegacyAppearance> read_appearance(std::span<const std::uint8_t> offsets, source::Source& exported,
                                         const Cancel& cancel);
// The rows after the sentinel, in row order; none without the section or with m = 0.
Result<std::vector<SectionRow>> read_section_rows(const offsets::OffsetDirectory& directory,
                                                  std::span<const std::uint8_t> offsets, source::Source& exported,
                                                  const offsets::Tag& tag, const Cancel& cancel);
Result<std::vector<LegacyTexture>> read_texture_entries(const offsets::OffsetDirectory& directory,
                                                        std::span<const std::uint8_t> offsets,
                                                        source::Source& exported, const Cancel& cancel);
// The end of the data of the texture whose header is at `header`, its region ending at
// `region_end`: empty descriptors at the end are cut off, each taking one from `budget`.
Result<std::uint64_t> texture_data_end(source::Source& exported, std::uint64_t header, std::uint64_t region_end,
                                       std::uint32_t& budget, const Cancel& cancel);
Result<LegacyMaterial> read_material_record(std::uint32_t id, std::span<const std::uint8_t> record);

// Whether the 172 bytes are an empty texture descriptor by their name and value: a UTF-8 name
// of at least one byte, NUL-ended within 128 bytes, zeros after, and a zero u64 at 128.
bool empty_descriptor_name(std::span<const std::uint8_t> block);

}  // namespace korvel_zres::appearance_source
