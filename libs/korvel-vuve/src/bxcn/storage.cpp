/*
 * Locates streams in a BXCN source divided into fixed-size pages. A stream descriptor names a page
 * map, whose chained pages are read and joined; the map's entries must be consecutive pages, so
 * the result is one half-open byte range. The BxcnStorage carries state between calls: a byte
 * budget that shrinks with index reads, and the claimed ranges that keep streams and page maps
 * from sharing bytes.
 */
#include "korvel_vuve/bxcn/storage.hpp"

#include <bit>
#include <set>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_vuve::bxcn {

namespace {

using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

}  // namespace

// The bounds are compared before b - a is taken, so it cannot wrap; a == b gives an empty view.
// The result borrows from bytes.
VuveResult<std::span<const std::uint8_t>> field_slice(std::span<const std::uint8_t> bytes, std::uint64_t a,
                                                      std::uint64_t b) {
    if (b < a || b > bytes.size()) return fail(VuveErrorKind::Malformed, "truncated BXCN field");
    return bytes.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

namespace storage {

VuveResult<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    // Subtracting only after the offset check avoids wrapping: with 10 bytes, offset 6 leaves 4
    // and passes, offset 7 leaves 3 and fails.
    if (offset > bytes.size() || bytes.size() - offset < 4) return fail(VuveErrorKind::Malformed, "truncated BXCN integer");
    return le32(bytes, static_cast<std::size_t>(offset));
}

// The storage keeps a pointer to source, so source must outlive it. Because the source is a whole
// number of pages, a page that starts inside it also ends inside it.
VuveResult<BxcnStorage> open(const source::ByteSource& source, std::uint64_t page_size) {
    if (page_size < limits::min_page_size || page_size > limits::max_page_size || !std::has_single_bit(page_size) ||
        source.len() % page_size != 0)
        return fail(VuveErrorKind::Unsupported, "unsupported BXCN page size or file alignment");
    BxcnStorage storage;
    storage.source = &source;
    storage.page_size = page_size;
    return storage;
}

VuveResult<source::Bytes> read_index_bytes(BxcnStorage& storage, std::uint64_t start, std::uint64_t end) {
    if (end < start) return fail(VuveErrorKind::Malformed, "BXCN range overflow");
    if (storage.index_byte_budget < end - start)
        return fail(VuveErrorKind::ResourceLimit, "aggregate BXCN index byte limit exceeded");
    // Charged before the read, so a read that then fails still uses up budget.
    storage.index_byte_budget -= end - start;
    return source::read_range(*storage.source, start, end, limits::index_bytes);
}

VuveResult<std::uint64_t> page_offset(const BxcnStorage& storage, std::uint32_t page) {
    // A page number is a u32 and the page size at most 65,536, so the product fits in 64 bits.
    const std::uint64_t offset = std::uint64_t{page} * storage.page_size;
    if (page == 0 || offset >= storage.source->len()) return fail(VuveErrorKind::Malformed, "BXCN page outside source");
    return offset;
}

// Ranges may touch: after [4096, 8192), a claim on [8192, 12288) passes, since 8192 > 8192 is
// false. Claims stay in the storage, so locating the same stream twice fails on its map page.
VuveResult<void> claim(BxcnStorage& storage, std::uint64_t start, std::uint64_t end) {
    // The claims are disjoint, so only the last one starting before `end` can reach into the range.
    auto after = storage.claimed.lower_bound(end);
    if (after != storage.claimed.begin() && std::prev(after)->second > start)
        return fail(VuveErrorKind::Malformed, "overlapping BXCN streams or page maps");
    storage.claimed.emplace_hint(after, start, end);
    return {};
}

// Joins the payloads of a page chain until length bytes are gathered. The first page holds a
// version byte, the 64-bit length at offset 1 and the next page number at offset 9; later pages
// begin with the next page number.
VuveResult<source::Bytes> read_page_map(BxcnStorage& storage, std::uint32_t first_page, std::uint64_t length) {
    const std::uint64_t first = TRY(page_offset(storage, first_page));
    TRY(claim(storage, first, first + storage.page_size));
    const source::Bytes header = TRY(read_index_bytes(storage, first, first + limits::first_chain_header_bytes));
    if (header.empty() || header[0] != 1) return fail(VuveErrorKind::Unsupported, "unsupported BXCN page-map version");
    if (header.size() < 9) return fail(VuveErrorKind::Malformed, "truncated BXCN length");
    if (le64(header, 1) != length) return fail(VuveErrorKind::Malformed, "BXCN page-map length mismatch");
    std::uint32_t next = TRY(read_u32_le(header, 9));

    std::set<std::uint32_t> visited{first_page};
    std::uint64_t page_start = first;
    std::uint64_t header_size = limits::first_chain_header_bytes;
    source::Bytes out;
    for (;;) {
        if (out.size() == length) {
            if (next == 0) return out;
            return fail(VuveErrorKind::Malformed, "excess BXCN page-map chain");
        }
        const std::uint64_t n = std::min(storage.page_size - header_size, length - out.size());
        const source::Bytes part = TRY(read_index_bytes(storage, page_start + header_size, page_start + header_size + n));
        out.insert(out.end(), part.begin(), part.end());
        // Going back to the top without following next lets the check there demand that the chain
        // ends with the last byte.
        if (out.size() == length) continue;

        if (!visited.insert(next).second) return fail(VuveErrorKind::Malformed, "cyclic BXCN page map");
        // A chain that stops too early has next == 0 here, which page_offset refuses.
        page_start = TRY(page_offset(storage, next));
        TRY(claim(storage, page_start, page_start + storage.page_size));
        const source::Bytes link = TRY(read_index_bytes(storage, page_start, page_start + limits::next_chain_header_bytes));
        next = TRY(read_u32_le(link, 0));
        header_size = limits::next_chain_header_bytes;
    }
}

VuveResult<SourceRange> locate_stream(BxcnStorage& storage, std::span<const std::uint8_t> descriptor) {
    if (descriptor.size() < 4) return fail(VuveErrorKind::Malformed, "truncated BXCN integer");
    if (descriptor.size() < limits::descriptor_bytes) return fail(VuveErrorKind::Malformed, "truncated BXCN length");
    const std::uint32_t map_page = TRY(storage::read_u32_le(descriptor, 0));
    const std::uint64_t length = le64(descriptor, 4);

    // Rounds up without adding to length, which could wrap. With 4096-byte pages, a length of
    // 10,000 gives 2 full pages and 1 partial one, so the map has 3 entries in 12 bytes. A length
    // of 0 gives an empty map and is refused below.
    const std::uint64_t pages = length / storage.page_size + (length % storage.page_size != 0 ? 1 : 0);
    const std::uint64_t map_length = 4 * pages;  // pages < 2^56, so no overflow
    if (map_length == 0 || map_length > limits::stream_page_map_bytes)
        return fail(VuveErrorKind::ResourceLimit, "BXCN stream page-map limit exceeded");
    const source::Bytes map = TRY(read_page_map(storage, map_page, map_length));

    const std::uint64_t source_length = storage.source->len();
    const std::uint32_t first = TRY(read_u32_le(map, 0));
    for (std::uint64_t i = 0; i < pages; ++i) {
        const std::uint32_t entry = TRY(read_u32_le(map, 4 * i));
        if (entry == 0 || std::uint64_t{entry} * storage.page_size >= source_length)
            return fail(VuveErrorKind::Malformed, "BXCN page outside source");
        if (entry == map_page) return fail(VuveErrorKind::Malformed, "BXCN stream overlaps its page map");
        if (std::uint64_t{entry} != std::uint64_t{first} + i)
            return fail(VuveErrorKind::Unsupported, "fragmented BXCN streams are unsupported");
    }

    const std::uint64_t start = TRY(page_offset(storage, first));
    if (length > UINT64_MAX - start || start + length > source_length)
        return fail(VuveErrorKind::Malformed, "BXCN stream outside source");
    // Claiming length bytes instead of whole pages is enough: the last page holds at least one
    // stream byte, and other claims also begin at page starts.
    TRY(claim(storage, start, start + length));
    return SourceRange{start, start + length};
}

}  // namespace storage
}  // namespace korvel_vuve::bxcn
