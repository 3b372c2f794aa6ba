#pragma once
// Fixture writers for BXCN containers: a paged file with a header in page 0, page-map chains,
// contiguous streams located through their page maps, items with member tables, the publication
// index and the item directory; the item metadata stream (MTD) with its QuickLZ string pool and
// records; and the tile index of a raster level. Every structure has knobs that write it broken.
//
// Pages are handed out by a simple allocator from page 1 upward; a structure may also be put on
// pages of the test's choosing (a stream sharing a page, a page map listing its own page).
// Misuse (a value a field cannot hold) throws std::invalid_argument.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_testkit/qlz_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::bxcn {

using Guid = std::array<std::uint8_t, 16>;

// The 16 bytes of an 8-4-4-4-12 text, in text order.
Guid guid(std::string_view text);
// The lower-case 8-4-4-4-12 text of 16 bytes.
std::string guid_text(const Guid& id);

// Little-endian field helpers for hand-made structures.
using korvel_testkit::put_u16;
using korvel_testkit::put_u32;
using korvel_testkit::put_u64;
void put_f64(Bytes& out, double v);

// A located stream: its 12-byte descriptor and where its data went.
struct StreamRef {
    std::uint32_t map_page = 0;    // first page of the stream's page map
    std::uint64_t length = 0;      // the length written in the descriptor
    std::uint32_t first_page = 0;  // first data page (0 for an empty stream)
    std::uint32_t page_count = 0;  // data pages written

    // u32 map page, u64 length.
    Bytes descriptor() const;
};

// How a page-map chain is written.
struct ChainOptions {
    std::uint8_t version = 1;
    std::optional<std::uint64_t> stored_length;      // the first page's length field
    std::optional<std::vector<std::uint32_t>> pages; // the chain's pages in order, instead of allocated ones
    std::map<std::size_t, std::uint32_t> next_of;    // next field of chain page k, instead of the real one
    // Pages appended to the chain beyond its last byte (the last page's next field then names the
    // first of them), for an excess chain.
    std::size_t extra_pages = 0;
};

// How a stream is written.
struct StreamOptions {
    ChainOptions map;
    // The data goes on consecutive pages from this one instead of fresh ones (to share pages).
    std::optional<std::uint32_t> first_page;
    // The page-map entries as written, instead of the data pages (fragmented, page 0, the map's
    // own page, pages beyond the file).
    std::optional<std::vector<std::uint32_t>> entries;
    // The length in the descriptor and the number of entries derive from this instead of the data.
    std::optional<std::uint64_t> declared_length;
    // The page map is written before the data (the default puts the data first).
    bool map_first = false;
};

// One member-table entry of an item.
struct MemberSpec {
    std::string tag;  // written as its first three bytes (padded with NUL), so any bytes serve
    Bytes bytes;      // the stream's contents
    std::uint8_t version = 1;
    StreamOptions stream;
    std::optional<Bytes> descriptor;  // the entry's 12 descriptor bytes as is, no stream written
    Bytes reserved = Bytes(20, 0);    // entry bytes 16 to 35
};

struct ItemSpec {
    Guid id{};
    std::vector<MemberSpec> members;
    std::optional<Bytes> table;  // the member-table stream's bytes as is, instead of the entries
    StreamOptions table_stream;
    Bytes reserved = Bytes(40, 0);  // record bytes 28 to 67
};

// What add_item wrote.
struct ItemRef {
    Guid id{};
    StreamRef table;
    std::vector<std::pair<std::string, StreamRef>> members;  // by tag, in entry order
    Bytes record;  // the 68-byte publication index record
};

struct DirectoryEntry {
    Guid id{};
    std::uint32_t position = 0;
};

struct ContainerOptions {
    Bytes magic = ascii("BXCN");
    std::uint8_t version = 1;
    std::optional<std::uint32_t> page_size_field;  // header offset 5, instead of the real page size
    // Publication index: its bytes as is instead of the item records, and how it is stored.
    std::optional<Bytes> publication_index;
    StreamOptions publication_stream;
    std::optional<Bytes> publication_descriptor;  // header bytes 85 to 96 as is
    // Publication position of each item, in the order the items were added (default 0, 1, ...).
    std::optional<std::vector<std::uint32_t>> positions;
    // The directory entries as written, instead of one per item with its position.
    std::optional<std::vector<DirectoryEntry>> directory;
    ChainOptions directory_chain;
    std::optional<std::uint32_t> directory_page;  // header bytes 97 to 100 as is
    Bytes header_filler;                         // header bytes 9 to 84, not interpreted
    std::uint32_t pad_pages = 0;                 // empty pages appended at the end
    std::uint64_t trailing_bytes = 0;            // bytes after the last page (misaligns the file)
};

class BxcnBuilder {
public:
    explicit BxcnBuilder(std::uint32_t page_size = 4096);

    std::uint32_t page_size() const { return page_size_; }
    // Hands out `count` consecutive fresh pages; returns the first.
    std::uint32_t allocate(std::uint32_t count = 1);
    // Page-map bytes a chain's first page and each further page carry.
    std::uint64_t first_page_capacity() const { return page_size_ - 13; }
    std::uint64_t next_page_capacity() const { return page_size_ - 4; }
    // Raw bytes at an absolute offset; the file grows to hold them.
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    // A page-map chain carrying `bytes`; returns its first page.
    std::uint32_t page_map(std::span<const std::uint8_t> bytes, const ChainOptions& options = {});
    // A contiguous stream with its page map.
    StreamRef stream(std::span<const std::uint8_t> bytes, const StreamOptions& options = {});
    // Writes the item's member streams and its member table now; the item is published (added
    // to the publication index and directory) by finish, in the order of add_item calls.
    ItemRef add_item(const ItemSpec& item);

    // Writes the publication index, the item directory and the header; returns the file.
    Bytes finish(const ContainerOptions& options = {});

    // The absolute offset of a page.
    std::uint64_t offset_of(std::uint32_t page) const { return std::uint64_t{page} * page_size_; }

    // The number of pages a chain of `length` page-map bytes takes.
    std::size_t chain_pages(std::uint64_t length) const;

private:
    void touch_page(std::uint32_t page);

    std::uint32_t page_size_;
    std::uint32_t next_free_ = 1;
    Bytes file_;
    std::vector<ItemRef> items_;
};

// The 36-byte member-table entry of a tag and a stream descriptor.
Bytes member_entry(std::string_view tag, std::span<const std::uint8_t> descriptor, std::uint8_t version = 1);

// The item metadata stream: u32 compression method, the QuickLZ pool block, the record section.
class MtdBuilder {
public:
    // Adds a pool string; returns its reference (string entry k - 1 has reference k).
    std::uint32_t add_string(std::string_view text);
    std::uint32_t add_string_bytes(std::span<const std::uint8_t> bytes);  // such as invalid UTF-8
    // The publishing record's references: A at offset 16, B at offset 20. The title is B, a
    // blank, A, trimmed.
    MtdBuilder& title_refs(std::uint32_t a, std::uint32_t b);
    // Adds strings A and B and refers to them.
    MtdBuilder& title(std::string_view b, std::string_view a);
    // A raster sheet: the resolution array and the 20-byte canvas record.
    MtdBuilder& sheet(double width, double height, std::vector<double> dpis);

    // Knobs, written as they are.
    std::uint32_t compression_method = 1;
    std::optional<Bytes> pool;        // the decoded pool as is
    Bytes pool_tail;                  // bytes after the strings (when there is no resolution array)
    std::optional<std::uint32_t> resolution_byte_count;  // C as written
    Bytes resolution_extra;           // bytes after the resolution values
    bool compress = true;             // false: a stored QuickLZ block
    qlz::BlockOptions block_options;
    std::optional<Bytes> block;       // the pool block as is
    std::size_t record0_size = 83;    // 83 or 47 in the profile
    std::size_t record8_size = 84;    // 84 or 36 in the profile
    std::vector<Bytes> middle_records;     // records between record 8 and the canvas record
    std::optional<Bytes> canvas_record;    // instead of the 20-byte canvas
    std::optional<std::vector<Bytes>> records;  // the whole record list instead of the profile
    std::optional<Bytes> record_section;   // the record section as is

    // The decoded pool that build compresses.
    Bytes pool_bytes() const;
    // The profile's record list.
    std::vector<Bytes> record_list() const;
    Bytes build() const;

private:
    std::vector<Bytes> strings_;
    std::uint32_t ref_a_ = 0;
    std::uint32_t ref_b_ = 0;
    std::optional<std::vector<double>> dpis_;
    std::optional<std::pair<double, double>> canvas_;
};

// One tile of a raster level's tile index.
struct TileEntry {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Bytes bytes;                          // placed after the index, in entry order
    std::uint32_t page = 0;
    std::optional<std::uint64_t> offset;  // written instead of where the bytes went
    std::optional<std::uint32_t> length;  // written instead of the byte count
};

// The stream of a "TL" member: u32 count, 24-byte entries, then the tiles' bytes.
Bytes tile_index_stream(const std::vector<TileEntry>& tiles, std::optional<std::uint32_t> count = std::nullopt);

}  // namespace korvel_testkit::bxcn
