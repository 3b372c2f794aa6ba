#pragma once
// Windows into the decoded content of an SDA payload's pools. A stored pool's window is read
// straight from the source. A blocked pool's window is assembled from its 4,096-byte blocks: their
// stored bytes are fetched in read batches of at most 64 KiB, each block is decoded on its own,
// and the block decoded last is kept, so that the next window starting in it (the next mesh of the
// same pool, read in order) does not decode it again.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvel_sda/binary.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools.hpp"

namespace korvel_sda::catalog {
struct PoolExtent;
}

namespace korvel_sda::pools::window {

namespace limits {
inline constexpr std::uint64_t batch_bytes = 65'536;
inline constexpr std::uint64_t block_bytes = 4096;
// No window is ever longer, whatever allowance the caller gives.
inline constexpr std::uint64_t window_allowance = 134'217'728;
}  // namespace limits

struct BlockCache {
    bool in_use = false;
    bool valid = false;
    Identity pool;
    std::uint64_t block = 0;
    Bytes decoded;  // reused for every decode
};

// Owned by one model load and used on its thread; borrows the source.
struct PoolWindows {
    std::vector<Pool> pools;  // by identity, ascending
    Payload payload;
    BlockCache cache;
    Bytes batch;  // reused for every read batch

    // The pools' identities and decoded sizes, in identity order, for the catalog.
    std::vector<catalog::PoolExtent> extents() const;
};

// Reads the pool directory from the table (`reader` at its start; left after the directory) of
// the payload at `start` with table offset `table_offset`.
Result<PoolWindows> open(Source& source, std::uint64_t start, std::uint64_t table_offset, binary::Reader& reader);

// The bytes [start, end) of the named pool's decoded content, at most `allowance` bytes (itself at
// most 128 MiB). A read that begins while another read on the same windows runs stops the program.
Result<Bytes> read_window(PoolWindows& windows, const Identity& pool, std::uint64_t start, std::uint64_t end,
                          std::uint64_t allowance);

// How many of the block ranges still needed (at least one) go into the next read batch: the most
// whose stored bytes end within 64 KiB of the first one's start.
std::size_t batch_len(std::span<const std::pair<std::uint64_t, std::uint64_t>> needed);

// Appends the part of decoded block `index` that lies in the window [start, end).
Result<void> copy_from_block(Bytes& out, std::span<const std::uint8_t> decoded, std::uint64_t index,
                             std::uint64_t start, std::uint64_t end);

}  // namespace korvel_sda::pools::window
