#pragma once
// The paged storage of a BXCN container: page 0 holds the header, every stream is named by a
// 12-byte descriptor (u32 first page of its page map, u64 length), and a page map is a byte string
// kept as a chain of pages. This layer turns those structures into byte ranges of the source and
// keeps the bookkeeping of one reading pass, so that a hostile file cannot make the readers loop,
// read one byte range for two structures, or read without bound.
//
// Failures carry no member path and no span; the item readers add the path where one applies.

#include <cstdint>
#include <map>
#include <span>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve {

// An absolute byte range [start, end) of a source.
struct SourceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - start; }
    bool operator==(const SourceRange&) const = default;
};

namespace bxcn::storage {

namespace limits {
inline constexpr std::uint64_t min_page_size = 512;
inline constexpr std::uint64_t max_page_size = 65'536;
// Page maps, directories, publication indexes, member tables and metadata streams of one pass.
inline constexpr std::uint64_t index_bytes = 8'388'608;
// What the item metadata of one pass may decode to.
inline constexpr std::uint64_t decoded_metadata_bytes = 16'777'216;
// The largest page map of one stream, so at most 2,097,152 pages.
inline constexpr std::uint64_t stream_page_map_bytes = 8'388'608;
inline constexpr std::uint64_t descriptor_bytes = 12;
inline constexpr std::uint64_t first_chain_header_bytes = 13;
inline constexpr std::uint64_t next_chain_header_bytes = 4;
}  // namespace limits

// One reading pass over a BXCN source. Budgets and claims live and die with it: a new storage over
// the same source starts from full budgets and no claims.
struct BxcnStorage {
    const source::ByteSource* source = nullptr;
    std::uint64_t page_size = 0;
    std::uint64_t index_byte_budget = limits::index_bytes;
    // Start → end of every page-map page and located stream taken so far; disjoint.
    std::map<std::uint64_t, std::uint64_t> claimed;
    std::uint64_t decoded_metadata_budget = limits::decoded_metadata_bytes;
};

// Checks the page size (a power of two from 512 to 65,536 that divides the source length).
VuveResult<BxcnStorage> open(const source::ByteSource& source, std::uint64_t page_size);

// The bytes [start, end), paid from the index byte budget; the amount stays spent when the read
// then fails.
VuveResult<source::Bytes> read_index_bytes(BxcnStorage& storage, std::uint64_t start, std::uint64_t end);

// The absolute offset of page `page`, which must be neither 0 nor outside the source.
VuveResult<std::uint64_t> page_offset(const BxcnStorage& storage, std::uint32_t page);

// Records [start, end), refusing a range that shares bytes with one claimed before.
VuveResult<void> claim(BxcnStorage& storage, std::uint64_t start, std::uint64_t end);

// The `length` page-map bytes of the chain that begins at `first_page`.
VuveResult<source::Bytes> read_page_map(BxcnStorage& storage, std::uint32_t first_page, std::uint64_t length);

// The absolute range of the stream named by `descriptor` (12 bytes are needed), which must lie on
// consecutive pages; the range is claimed.
VuveResult<SourceRange> locate_stream(BxcnStorage& storage, std::span<const std::uint8_t> descriptor);

// The u32 at `offset`, or "truncated BXCN integer".
VuveResult<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace bxcn::storage

namespace bxcn {

using storage::BxcnStorage;

// The bytes [a, b) of `bytes`, or "truncated BXCN field".
VuveResult<std::span<const std::uint8_t>> field_slice(std::span<const std::uint8_t> bytes, std::uint64_t a,
                                                      std::uint64_t b);

}  // namespace bxcn
}  // namespace korvel_vuve
