/*
 * Serves byte windows of decoded pools. open builds a pool list sorted by identity from the
 * directory; read_window finds a pool in it, checks the range, and either reads stored bytes
 * directly or decodes the blocks that the window touches. Both ways fetch their bytes through
 * Payload::read_into, which turns payload offsets into source offsets. Blocked reads share a batch
 * buffer and a cache of the last decoded block inside PoolWindows, so two of them must not
 * overlap.
 */
#include "korvel_sda/pools/window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "korvel_base/result.hpp"
#include "reserve.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/pools/directory.hpp"

namespace korvel_sda::pools {

using korvel_base::fail;

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }

}  // namespace

Result<void> Payload::read_into(std::uint64_t offset, std::uint64_t length, std::uint64_t budget,
                                Bytes& buffer) const {
    // Two sums can overflow, offset + length here and start + end further down, and each is
    // checked before it is formed. Since offset is no greater than end, start + offset then fits
    // as well.
    if (length > UINT64_MAX - offset) return fail(malformed("SDA range overflow"));
    const std::uint64_t end = offset + length;
    if (offset < korvel_sda::limits::header_bytes) return fail(malformed("SDA pool overlaps header"));
    if (end > table_offset) return fail(malformed("SDA range outside payload"));
    if (end > UINT64_MAX - start) return fail(malformed("SDA range overflow"));
    return read_source_range(*source, start + offset, start + end, budget, buffer);
}

Result<Bytes> Payload::read(std::uint64_t offset, std::uint64_t length, std::uint64_t budget) const {
    Bytes buffer;
    TRY(read_into(offset, length, budget, buffer));
    return buffer;
}

}  // namespace korvel_sda::pools

namespace korvel_sda::pools::window {

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }

Result<Pool> make_pool(const directory::PoolEntry& entry) {
    Pool pool;
    pool.identity = entry.identity;
    pool.offset = entry.offset;
    pool.blocked = entry.blocked();
    if (!pool.blocked) {
        // The bytes of a stored pool are its decoded bytes, so the length is exact.
        pool.decoded_size = entry.length;
        return pool;
    }
    const std::uint64_t count = entry.block_count();
    TRY(detail::reserve(pool.block_ranges, count));
    // Stored lengths become half-open payload ranges laid end to end: lengths 5 and 7 from offset
    // 16 give 16-21 and 21-28.
    std::uint64_t at = entry.offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t end = at + entry.block_length(i);
        pool.block_ranges.emplace_back(at, end);
        at = end;
    }
    // Counts the last block as full, since its real length is known only after decoding. For a
    // blocked pool this is therefore an upper bound, and copy_from_block refuses a window that
    // runs past the real end.
    pool.decoded_size = count * limits::block_bytes;
    return pool;
}

// Holds the block cache and the batch buffer for one read. A second read that begins meanwhile
// (a source calling back into its own windows) is a programming error.
class CacheClaim {
public:
    explicit CacheClaim(BlockCache& cache) : cache_(cache) {
        if (cache_.in_use) {
            std::fputs("SDA pool windows entered twice: a window read began inside another\n", stderr);
            std::abort();
        }
        cache_.in_use = true;
    }
    // Runs on every return from read_blocked, failures included, so a failed read does not keep
    // the next one out. Copying is disabled because two claims would release the same cache.
    ~CacheClaim() { cache_.in_use = false; }
    CacheClaim(const CacheClaim&) = delete;
    CacheClaim& operator=(const CacheClaim&) = delete;

private:
    BlockCache& cache_;
};

using BlockRange = std::pair<std::uint64_t, std::uint64_t>;

// Decodes blocks [next, stop) of a blocked pool in read batches, appending their part of the
// window [start, end) to `out`.
Result<void> read_blocks(PoolWindows& windows, const Pool& pool, std::uint64_t next, std::uint64_t stop,
                         std::uint64_t start, std::uint64_t end, Bytes& out) {
    BlockCache& cache = windows.cache;
    Source& source = *windows.payload.source;
    // For a pool without blocks this wraps, but then stop is 0 and the loop does not run.
    const std::uint64_t last_block = pool.block_ranges.size() - 1;
    while (next < stop) {
        const std::span<const BlockRange> needed(pool.block_ranges.data() + next, static_cast<std::size_t>(stop - next));
        const std::size_t k = batch_len(needed);
        if (k > needed.size()) return fail(malformed("SDA read batch outside pool"));
        // Going on with an empty batch would leave next where it is and loop forever.
        if (k == 0) return fail(malformed("SDA block exceeds read batch"));
        const std::uint64_t batch_start = needed.front().first;
        const std::uint64_t batch_end = needed[k - 1].second;
        // The batch buffer then begins at batch_start, so a block's place in it is its payload
        // offset minus batch_start.
        TRY(windows.payload.read_into(batch_start, batch_end - batch_start, limits::batch_bytes, windows.batch));
        for (std::size_t j = 0; j < k; ++j, ++next) {
            TRY(source.check_canceled());
            const auto [block_start, block_end] = needed[j];
            if (block_start < batch_start || block_end < block_start || block_end - batch_start > windows.batch.size())
                return fail(malformed("SDA block outside read batch"));
            const std::span<const std::uint8_t> stored(windows.batch.data() + (block_start - batch_start),
                                                       static_cast<std::size_t>(block_end - block_start));
            // Decoding overwrites the cached block, so the cache is marked invalid first. A
            // failure in decoding, in the length check or in copying leaves it so; pool and block
            // number are recorded again only after all three succeed.
            cache.valid = false;
            if (auto decoded = korvel_qlz::decode_into(stored, limits::block_bytes, cache.decoded); !decoded)
                return fail(Error(decoded.error()));
            // A window finds its bytes by block number times block size, which holds only if each
            // block before the last decodes to the full size.
            if (next != last_block && cache.decoded.size() != limits::block_bytes)
                return fail(malformed("short interior SDA block"));
            TRY(copy_from_block(out, cache.decoded, next, start, end));
            cache.valid = true;
            cache.pool = pool.identity;
            cache.block = next;
        }
    }
    return {};
}

Result<Bytes> read_blocked(PoolWindows& windows, const Pool& pool, std::uint64_t start, std::uint64_t end) {
    Bytes out;
    TRY(detail::reserve(out, end - start));
    // An empty window touches no block, so it returns before the cache is claimed, though it still
    // passes a checkpoint.
    if (start == end) {
        TRY(windows.payload.source->checkpoint());
        return out;
    }
    // Blocks first up to, but not including, stop cover the window. With blocks of 4,096 bytes,
    // 4,000-8,192 gives 0 and 2, so blocks 0 and 1; an end of 8,193 raises stop to 3.
    const std::uint64_t first = start / limits::block_bytes;
    const std::uint64_t stop = end / limits::block_bytes + (end % limits::block_bytes != 0 ? 1 : 0);
    if (stop < first || stop > pool.block_ranges.size()) return fail(malformed("missing SDA block"));

    // Held until the function returns, so it covers both the use of the cached block and the reads
    // after it.
    CacheClaim claim(windows.cache);
    BlockCache& cache = windows.cache;
    std::uint64_t next = first;
    // Only the first block is looked for in the cache. This helps reads that move forward: the
    // window before ended in some block, and the next one often begins in the same block.
    if (cache.valid && cache.pool == pool.identity && cache.block == first) {
        if (first == stop) return fail(malformed("missing cached SDA block"));
        TRY(windows.payload.source->checkpoint());
        TRY(copy_from_block(out, cache.decoded, first, start, end));
        ++next;
    }
    // If the cached block was the whole window, next equals stop and nothing is read.
    TRY(read_blocks(windows, pool, next, stop, start, end, out));
    return out;
}

}  // namespace

std::vector<catalog::PoolExtent> PoolWindows::extents() const {
    std::vector<catalog::PoolExtent> out;
    out.reserve(pools.size());
    for (const Pool& pool : pools) out.push_back({pool.identity, pool.decoded_size});
    return out;
}

Result<PoolWindows> open(Source& source, std::uint64_t start, std::uint64_t table_offset, binary::Reader& reader) {
    const auto entries =
        TRY(directory::read_directory(reader, table_offset, [&source] { return source.check_canceled(); }));
    PoolWindows windows;
    // The payload keeps the address of the source, so the source must outlive the windows.
    windows.payload = Payload{&source, start, table_offset};
    TRY(detail::reserve(windows.pools, entries.size()));
    for (const auto& entry : entries) windows.pools.push_back(TRY(make_pool(entry)));
    // read_window searches by halves and relies on this order; read_directory has already refused
    // duplicate identities.
    std::sort(windows.pools.begin(), windows.pools.end(),
              [](const Pool& a, const Pool& b) { return a.identity < b.identity; });
    return windows;
}

Result<Bytes> read_window(PoolWindows& windows, const Identity& pool_id, std::uint64_t start, std::uint64_t end,
                          std::uint64_t allowance) {
    const auto found = std::lower_bound(windows.pools.begin(), windows.pools.end(), pool_id,
                                        [](const Pool& p, const Identity& id) { return p.identity < id; });
    if (found == windows.pools.end() || found->identity != pool_id) return fail(malformed("missing SDA pool reference"));
    const Pool& pool = *found;
    if (end < start || end > pool.decoded_size) return fail(malformed("SDA window outside decoded pool"));
    // A caller can lower the allowance but not raise it above the fixed limit.
    allowance = std::min(allowance, limits::window_allowance);
    if (end - start > allowance) return fail(Error{ErrorKind::ResourceLimit, "SDA window exceeds working allowance"});
    // In a stored pool decoded and stored positions agree, so the window is read in place, without
    // the cache or its claim.
    if (!pool.blocked) return windows.payload.read(pool.offset + start, end - start, allowance);
    return read_blocked(windows, pool, start, end);
}

// Counts the leading blocks that end within batch_bytes of the first block's start; `needed` must
// not be empty. Block ends never decrease, which is what the search needs. If the limit were 100,
// ranges 16-60, 60-110 and 110-130 would end 44, 94 and 114 bytes in, giving 2.
std::size_t batch_len(std::span<const std::pair<std::uint64_t, std::uint64_t>> needed) {
    const std::uint64_t first_start = needed.front().first;
    const auto past = std::partition_point(needed.begin(), needed.end(), [first_start](const BlockRange& r) {
        return r.second - first_start <= limits::batch_bytes;
    });
    return static_cast<std::size_t>(past - needed.begin());
}

// Appends the part of one block that lies in the window. With blocks of 4,096 bytes and the window
// 4,000-5,000, block 0 gives its bytes 4,000-4,096 and block 1 its bytes 0-904, 1,000 in all. The
// block must start before `end`, or the subtraction for `high` wraps; read_blocked's choice of
// stop sees to that.
Result<void> copy_from_block(Bytes& out, std::span<const std::uint8_t> decoded, std::uint64_t index,
                             std::uint64_t start, std::uint64_t end) {
    const std::uint64_t block_start = index * limits::block_bytes;
    const std::uint64_t high = std::min(end - block_start, limits::block_bytes);
    const std::uint64_t low = start > block_start ? start - block_start : 0;
    // A short final block is caught here: if it decoded to 100 bytes and the window wants 200 of
    // it, the read fails.
    if (decoded.size() < high || high < low) return fail(malformed("SDA window beyond final block"));
    out.insert(out.end(), decoded.begin() + static_cast<std::ptrdiff_t>(low),
               decoded.begin() + static_cast<std::ptrdiff_t>(high));
    return {};
}

}  // namespace korvel_sda::pools::window
