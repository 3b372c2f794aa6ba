#pragma once
// The pool directory at the head of an SDA table: every storage pool with its identity, where its
// stored bytes lie and, for a blocked pool, the encoded length of every block. The pools must tile
// the body [16, T) exactly, in any listed order; empty pools may sit anywhere in the sequence.
//
//   u64 pool count (at most 100,000), then per pool:
//   identity (16)  u8 codec (0 stored, 2 blocked)  u64 offset  u64 length
//   blocked only: u8 block codec (2)  u64 block size (4,096)  u64 block count  u32 length per block

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "korvel_sda/binary.hpp"
#include "korvel_sda/lib.hpp"

namespace korvel_sda::pools::directory {

namespace limits {
inline constexpr std::uint8_t stored_codec = 0;
inline constexpr std::uint8_t blocked_codec = 2;
inline constexpr std::uint8_t block_codec = 2;  // QuickLZ
inline constexpr std::uint64_t block_size = 4096;
// Bounds a block's stored length so that one read batch always holds a whole block.
inline constexpr std::uint64_t encoded_block_bytes = 65'536;
}  // namespace limits

struct PoolEntry {
    Identity identity;
    std::uint8_t codec = limits::stored_codec;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Blocked pools: the u32 block lengths as the table holds them (borrowed from the table).
    std::span<const std::uint8_t> block_lengths;

    bool blocked() const { return codec == limits::blocked_codec; }
    std::uint64_t block_count() const { return block_lengths.size() / 4; }
    std::uint32_t block_length(std::uint64_t i) const;
};

// Run before each entry; a failure ends the reading.
using CancelCheck = std::function<Result<void>()>;

// Reads the directory from the table's start, leaving `reader` just after it; entries in file
// order.
Result<std::vector<PoolEntry>> read_directory(binary::Reader& reader, std::uint64_t table_offset,
                                              const CancelCheck& check_canceled);

}  // namespace korvel_sda::pools::directory
