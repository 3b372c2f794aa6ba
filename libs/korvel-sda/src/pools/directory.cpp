/*
 * Reads the list of storage pools from the table and makes sure that their stored ranges fill the
 * body between header and table exactly. read_directory takes one entry at a time, leaves the
 * extra fields of a blocked pool to read_blocks, and collects each range. The tiling is checked
 * after the last entry, because entries may come in any order; they are returned in the order
 * read.
 */
#include "korvel_sda/pools/directory.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "reserve.hpp"

namespace korvel_sda::pools::directory {

using korvel_base::fail;

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }
Error unsupported(const char* message) { return Error{ErrorKind::Unsupported, message}; }

using Range = std::pair<std::uint64_t, std::uint64_t>;

// The blocked part of an entry: block codec, block size, block count and the block lengths,
// which must add up to the pool's length.
Result<void> read_blocks(binary::Reader& reader, PoolEntry& entry) {
    if (TRY(reader.read_u8()) != limits::block_codec) return fail(unsupported("unsupported SDA block codec"));
    if (TRY(reader.read_u64()) != limits::block_size) return fail(unsupported("unsupported SDA block size"));
    const std::uint64_t count = TRY(reader.read_count());
    // The lengths stay as raw bytes, four per block, and block_length decodes one when asked.
    entry.block_lengths = TRY(reader.take(count * 4));
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t length = entry.block_length(i);
        if (length > limits::encoded_block_bytes)
            return fail(Error{ErrorKind::ResourceLimit, "SDA encoded block resource limit exceeded"});
        total += length;  // at most 100,000 × 65,536: no overflow
    }
    // Block lengths 4 and 6 suit a pool of length 10, while 4 and 5 would leave a byte that no
    // block covers.
    if (total != entry.length) return fail(malformed("SDA block length mismatch; unconsumed pool bytes"));
    return {};
}

// Sorted by start, then end, the ranges must follow each other from 16 and end at T.
Result<void> check_tiling(std::vector<Range>& ranges, std::uint64_t table_offset) {
    // For pools 40-60 and 16-40 with the table at 60, the expected start goes 16, 40, 60. Sorting
    // by end as well puts an empty range 16-16 ahead of 16-40, so it passes. With no pools at all,
    // the table must follow the header directly.
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t expected = korvel_sda::limits::header_bytes;
    for (const auto& [start, end] : ranges) {
        if (start != expected) return fail(malformed("gap or overlap in SDA storage pools"));
        expected = end;
    }
    if (expected != table_offset) return fail(malformed("unaccounted SDA body bytes"));
    return {};
}

}  // namespace

std::uint32_t PoolEntry::block_length(std::uint64_t i) const {
    // Lengths are little-endian, so block 3 is read from bytes 12 to 15.
    return korvel_base::bytes::le32(block_lengths, static_cast<std::size_t>(i * 4));
}

Result<std::vector<PoolEntry>> read_directory(binary::Reader& reader, std::uint64_t table_offset,
                                              const CancelCheck& check_canceled) {
    const std::uint64_t count = TRY(reader.read_count());
    std::vector<PoolEntry> entries;
    std::vector<Range> ranges;
    TRY(detail::reserve(entries, count));
    TRY(detail::reserve(ranges, count));
    std::set<Identity> seen;
    for (std::uint64_t i = 0; i < count; ++i) {
        TRY(check_canceled());
        PoolEntry entry;
        entry.identity = TRY(reader.read_identity());
        // Identities must be unique because windows are later looked up by identity alone.
        if (!seen.insert(entry.identity).second) return fail(malformed("duplicate SDA pool identity"));
        entry.codec = TRY(reader.read_u8());
        entry.offset = TRY(reader.read_u64());
        entry.length = TRY(reader.read_u64());
        // Must come before the sums below: a wrapped offset + length could look like a small end
        // and pass the payload check.
        if (entry.length > UINT64_MAX - entry.offset) return fail(malformed("SDA range overflow"));
        if (entry.offset < korvel_sda::limits::header_bytes) return fail(malformed("SDA pool overlaps header"));
        if (entry.offset + entry.length > table_offset) return fail(malformed("SDA pool range outside payload"));
        ranges.emplace_back(entry.offset, entry.offset + entry.length);
        switch (entry.codec) {
        // A stored pool has no further fields, so the next entry begins right after its length.
        case limits::stored_codec: break;
        case limits::blocked_codec: TRY(read_blocks(reader, entry)); break;
        default: return fail(unsupported("unsupported SDA pool codec"));
        }
        entries.push_back(entry);
    }
    TRY(check_tiling(ranges, table_offset));
    return entries;
}

}  // namespace korvel_sda::pools::directory
