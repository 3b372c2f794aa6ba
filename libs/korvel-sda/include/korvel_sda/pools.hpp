#pragma once
// The storage pools of an SDA payload as the windows read them: where the payload lies in its
// source, and per pool its stored bytes and, when blocked, the payload range of every block.

#include <cstdint>
#include <utility>
#include <vector>

#include "korvel_sda/lib.hpp"

namespace korvel_sda::pools {

// The payload inside its source: payload offsets become source offsets by adding `start`.
struct Payload {
    Source* source = nullptr;
    std::uint64_t start = 0;         // S, the member's absolute offset
    std::uint64_t table_offset = 0;  // T

    // Reads the payload range [offset, offset + length), which must lie in the body, into
    // `buffer` within `budget` bytes.
    Result<void> read_into(std::uint64_t offset, std::uint64_t length, std::uint64_t budget, Bytes& buffer) const;
    Result<Bytes> read(std::uint64_t offset, std::uint64_t length, std::uint64_t budget) const;
};

struct Pool {
    // Blocked pools: [start, end) payload offsets of each block, in block order; empty otherwise.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> block_ranges;
    Identity identity;
    bool blocked = false;
    std::uint64_t offset = 0;        // payload offset of the stored bytes
    std::uint64_t decoded_size = 0;  // stored length, or block count × 4,096
};

}  // namespace korvel_sda::pools
