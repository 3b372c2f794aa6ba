#pragma once
// Basis Universal files holding a single 2D UASTC LDR image: the 77-byte header and the slice
// table turned into the image's mip layout.

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_texture/texture.hpp"

namespace korvel_texture::basis_mips {

namespace limits {
inline constexpr std::uint64_t header_bytes = 77;
inline constexpr std::uint64_t slice_bytes = 23;
// The data size must stay below this, so a file is at most 8 MiB.
inline constexpr std::uint64_t data_size_bound = 8'388'532;
inline constexpr std::uint32_t max_slices = 12;
}  // namespace limits

// The layout (format `Uastc`, ranges into `file`) of a file whose level 0 is to be `expected`,
// the size the model's texture descriptor announces.
TextureResult<MipLayout> read_basis_mips(std::span<const std::uint8_t> file, Extent expected,
                                         const CancelQuery& cancel);

// The `slices` descriptions at `offset`, copied after asking `cancel`.
TextureResult<std::vector<std::uint8_t>> copy_slice_table(std::span<const std::uint8_t> file, std::uint64_t offset,
                                                          std::uint32_t slices, const CancelQuery& cancel);

// Slice `index` of the copied table checked against its level of `expected` and the file: its
// byte range, which starts at or after `min_start`.
TextureResult<MipLevel> check_slice(std::span<const std::uint8_t> table, std::uint32_t index, Extent expected,
                                    std::uint64_t min_start, std::uint64_t file_length);

// The little-endian u16 at `at` of a slice table, or "Truncated Basis slice field".
TextureResult<std::uint16_t> read_slice_u16(std::span<const std::uint8_t> table, std::uint64_t at);

}  // namespace korvel_texture::basis_mips
