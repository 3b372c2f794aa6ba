#pragma once
// Drawing overlay images: a drawing placed in the model is shown as one block-compressed texture
// with a full mip chain, made from the drawing sheet's finest published resolution that fits the
// GPU's texture limit and the GPU memory still free. Level 0 is encoded source tile by source
// tile; the smaller levels are built from a half-size copy made on the way, each halved in
// linear light.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_content::overlay_image {

namespace texts {
inline constexpr std::string_view compression_failed = "Drawing texture compression failed";
// "No published drawing resolution fits the {limit}-pixel texture limit and GPU memory budget"
std::string no_resolution(std::uint32_t limit);
}  // namespace texts

namespace limits {
// No overlay texture side is above this, whatever the GPU allows.
inline constexpr std::uint32_t texture_side = 8192;
inline constexpr std::uint32_t source_tile = 512;
// Held while source tiles are decoded.
inline constexpr std::uint64_t decoding_bytes = 6'029'312;  // 5.75 MiB
}  // namespace limits

struct Request {
    std::uint64_t sheet = 0;  // the drawing's sheet occurrence
    std::uint8_t block_format = 0;  // 0 ASTC 4×4, 1 ETC2 RGBA8, 2 BC7
    std::uint32_t gpu_texture_limit = 0;  // the GPU's largest texture side
    std::function<bool()> is_cancelled;
};

// The size arithmetic of a resolution: sides rounded up to multiples of 4, the mip count
// floor(log2(larger padded side)) + 1, and the chain's bytes (16 per 4×4 block of every level,
// each level max(1, side >> i)).
struct ChainShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t padded_width = 0;
    std::uint32_t padded_height = 0;
    std::uint32_t mip_count = 0;
    std::uint64_t chain_bytes = 0;
    bool operator==(const ChainShape&) const = default;
};
ChainShape chain_shape(std::uint32_t width, std::uint32_t height);

// The first resolution (finest first) with both sides at least 1, padded sides at most `limit`
// and a chain of at most `device_room` bytes; none when no resolution does.
std::optional<korvel_vuve::SourceResolution> choose_resolution(std::span<const korvel_vuve::SourceResolution> levels,
                                                               std::uint32_t limit, std::uint64_t device_room);

struct OverlayImage {
    // Every level, level 0 first, each in 4×4 blocks of 16 bytes, block rows top to bottom.
    std::vector<std::uint8_t> data;
    ChainShape shape;
    std::uint8_t block_format = 0;
    korvel_vuve::SourceResolution resolution;
    // The chain's bytes at Retained.
    reservation::Lease lease;
};

// Copies `source` (rows of `source_row_chunks` chunks of `chunk` bytes; cut down to whole rows)
// into `destination` (rows of `destination_row_chunks` chunks) with its first chunk at (x, y) in
// chunks. A row that would end beyond the destination fails with "Drawing texture compression
// failed" (Unsupported). A chunk of 0 bytes is a programming error.
ContentResult<void> copy_chunks(std::span<std::uint8_t> destination, std::uint64_t destination_row_chunks,
                                std::uint64_t x, std::uint64_t y, std::span<const std::uint8_t> source,
                                std::uint64_t source_row_chunks, std::size_t chunk);

// The drawing's overlay image, or the first failure; nothing reserved outlives a failure.
ContentResult<OverlayImage> prepare(const lib::Source& source, const Request& request);

}  // namespace korvel_content::overlay_image
