/*
 * Builds paged container files in memory, with options to override individual fields so that
 * inconsistent files can be made too. Data goes into whole pages, and a page map, itself a linked
 * chain of pages, lists where each stream's pages lie. Items are added first: each writes its
 * member streams, then a table describing them, and keeps a record. Finishing writes those records
 * as the publication index, then a directory, and last the header that points to both. A second
 * builder assembles a metadata stream from a string pool and a list of records, and a free
 * function lays out a tile index.
 */
#include "korvel_testkit/bxcn_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace korvel_testkit::bxcn {

namespace {

constexpr std::size_t header_bytes = 129;
constexpr std::size_t record_bytes = 68;
constexpr std::size_t entry_bytes = 36;

void require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("bxcn writer: ") + what);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rounds up: 4097 bytes in 4096-byte pages need 2, and 0 bytes need none.
std::uint64_t pages_for(std::uint64_t bytes, std::uint32_t page_size) {
    return (bytes + page_size - 1) / page_size;
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

Guid guid(std::string_view text) {
    require(text.size() == 36, "a GUID text has 36 characters");
    Guid id{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            require(text[i] == '-', "a GUID text has hyphens at 8, 13, 18 and 23");
            ++i;
            continue;
        }
        // Each group between hyphens has an even number of digits, so i + 1 stays inside its group
        // and inside the text. A hyphen anywhere else fails the digit check.
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        require(hi >= 0 && lo >= 0, "a GUID text has hexadecimal digits");
        // Bytes keep the order of the text, with no swapping of the leading groups, and guid_text
        // relies on the same order to reverse this.
        id[at++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return id;
}

std::string guid_text(const Guid& id) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

void put_f64(Bytes& out, double v) { put_u64(out, std::bit_cast<std::uint64_t>(v)); }

// Four bytes of page number and eight of length make the 12 bytes that member_entry and finish
// insist on.
Bytes StreamRef::descriptor() const {
    Bytes out;
    put_u32(out, map_page);
    put_u64(out, length);
    return out;
}

Bytes member_entry(std::string_view tag, std::span<const std::uint8_t> descriptor, std::uint8_t version) {
    require(descriptor.size() == 12, "a stream descriptor has 12 bytes");
    // Layout: tag at 0 to 2, version at 3, descriptor at 4 to 15 and zeros up to 36. Short tags
    // are zero-padded and longer ones cut to three bytes.
    Bytes out(3, 0);
    std::copy_n(tag.begin(), std::min<std::size_t>(3, tag.size()), out.begin());
    out.push_back(version);
    append(out, descriptor);
    out.resize(entry_bytes, 0);
    return out;
}

BxcnBuilder::BxcnBuilder(std::uint32_t page_size) : page_size_(page_size), file_(page_size, 0) {
    // Page 0 is reserved by the initial file size, and this check lets finish write the whole
    // header into it.
    require(page_size >= header_bytes, "a page holds at least the header");
}

std::uint32_t BxcnBuilder::allocate(std::uint32_t count) {
    // The value is saved first because touch_page moves next_free_. A count of 0 returns the next
    // free page without reserving it.
    const std::uint32_t first = next_free_;
    for (std::uint32_t i = 0; i < count; ++i) touch_page(first + i);
    next_free_ = std::max(next_free_, first + count);
    return first;
}

void BxcnBuilder::touch_page(std::uint32_t page) {
    const std::uint64_t end = offset_of(page) + page_size_;
    if (file_.size() < end) file_.resize(end, 0);
    // Moves allocation past any page named explicitly, so later allocations cannot reuse it.
    // Touching page 10 when 3 is next makes 11 next; pages 3 to 9 stay as zeros and are not handed
    // out.
    next_free_ = std::max(next_free_, page + 1);
}

void BxcnBuilder::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint64_t end = offset + bytes.size();
    // The last byte's page is (end - 1) / page_size_, so a write ending exactly on a page boundary
    // does not add another page. The test for 0 keeps the subtraction from wrapping.
    if (end > 0) touch_page(static_cast<std::uint32_t>((end - 1) / page_size_));
    std::copy(bytes.begin(), bytes.end(), file_.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::size_t BxcnBuilder::chain_pages(std::uint64_t length) const {
    // Even an empty map takes one page, since the version, length and link still have to be
    // stored. Later pages lose only the 4-byte link.
    if (length <= first_page_capacity()) return 1;
    return 1 + static_cast<std::size_t>(pages_for(length - first_page_capacity(), page_size_ - 4));
}

std::uint32_t BxcnBuilder::page_map(std::span<const std::uint8_t> bytes, const ChainOptions& options) {
    const std::size_t needed = chain_pages(bytes.size());
    std::vector<std::uint32_t> pages;
    if (options.pages) {
        // The write loop fills exactly these pages, so a shorter list would drop bytes from the
        // end of the map.
        require(options.pages->size() == needed, "explicit chain pages must match the chain's length");
        pages = *options.pages;
        for (auto p : pages) touch_page(p);
    } else {
        const std::uint32_t first = allocate(static_cast<std::uint32_t>(needed));
        for (std::size_t i = 0; i < needed; ++i) pages.push_back(first + static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> extra;
    if (options.extra_pages > 0) {
        const std::uint32_t first = allocate(static_cast<std::uint32_t>(options.extra_pages));
        for (std::size_t i = 0; i < options.extra_pages; ++i) extra.push_back(first + static_cast<std::uint32_t>(i));
    }
    // An explicit link wins, then the next page of the chain, then the first extra page. Page 0
    // holds the header, so a link of 0 can mark the end.
    auto next_field = [&](std::size_t k) -> std::uint32_t {
        if (auto it = options.next_of.find(k); it != options.next_of.end()) return it->second;
        if (k + 1 < pages.size()) return pages[k + 1];
        return extra.empty() ? 0 : extra.front();
    };

    std::size_t at = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        Bytes page;
        if (k == 0) {
            page.push_back(options.version);
            // An override changes only the stored number; the bytes written and the pages used
            // still follow the real length.
            put_u64(page, options.stored_length.value_or(bytes.size()));
        }
        put_u32(page, next_field(k));
        // The first page has 13 bytes of fields and the others 4, so with 4096-byte pages they
        // carry up to 4083 and 4092 bytes.
        const std::size_t n = std::min<std::size_t>(page_size_ - page.size(), bytes.size() - at);
        append(page, bytes.subspan(at, n));
        at += n;
        write(offset_of(pages[k]), page);
    }
    // Extra pages hold a link and zeros, which makes the chain longer than its content needs.
    for (std::size_t k = 0; k < extra.size(); ++k) {
        Bytes page;
        put_u32(page, k + 1 < extra.size() ? extra[k + 1] : 0);
        write(offset_of(extra[k]), page);
    }
    return pages.front();
}

StreamRef BxcnBuilder::stream(std::span<const std::uint8_t> bytes, const StreamOptions& options) {
    const std::uint64_t declared = options.declared_length.value_or(bytes.size());
    // The larger count gives room for both the real bytes and the declared length. With 4096-byte
    // pages, 5000 bytes declared as 9000 take max(2, 3) = 3 pages.
    const auto count = static_cast<std::uint32_t>(
        std::max(pages_for(bytes.size(), page_size_), pages_for(declared, page_size_)));

    ChainOptions map = options.map;
    auto entry_count = [&] {
        return options.entries ? options.entries->size() : static_cast<std::size_t>(pages_for(declared, page_size_));
    };
    // Explicit map pages take priority over this reservation. The estimate of 4 bytes per entry
    // must match the entries built below, or page_map rejects the page list.
    if (options.map_first && !map.pages) {
        // Reserve the chain's pages before the data pages.
        const std::size_t needed = chain_pages(4 * entry_count());
        const std::uint32_t first = allocate(static_cast<std::uint32_t>(needed));
        map.pages.emplace();
        for (std::size_t i = 0; i < needed; ++i) map.pages->push_back(first + static_cast<std::uint32_t>(i));
    }

    StreamRef ref;
    ref.length = declared;
    ref.page_count = count;
    if (options.first_page) {
        ref.first_page = *options.first_page;
        for (std::uint32_t i = 0; i < count; ++i) touch_page(ref.first_page + i);
    } else if (count > 0) {
        ref.first_page = allocate(count);
    }
    // An empty stream has no data page to write to, but it still gets a map chain below.
    if (!bytes.empty()) write(offset_of(ref.first_page), bytes);

    Bytes entries;
    if (options.entries) {
        for (auto e : *options.entries) put_u32(entries, e);
    } else {
        // Without explicit entries the map lists consecutive pages covering the declared length,
        // not the real one.
        for (std::size_t i = 0; i < entry_count(); ++i) put_u32(entries, ref.first_page + static_cast<std::uint32_t>(i));
    }
    ref.map_page = page_map(entries, map);
    return ref;
}

ItemRef BxcnBuilder::add_item(const ItemSpec& item) {
    ItemRef ref;
    ref.id = item.id;
    Bytes table;
    for (const auto& member : item.members) {
        Bytes descriptor;
        // With a given descriptor the member's bytes are not written and it does not appear in
        // ref.members.
        if (member.descriptor) {
            descriptor = *member.descriptor;
        } else {
            const StreamRef located = stream(member.bytes, member.stream);
            ref.members.emplace_back(member.tag, located);
            descriptor = located.descriptor();
        }
        Bytes entry = member_entry(member.tag, descriptor, member.version);
        // The reserved bytes start at 16, right after the descriptor, and are cut to the 20 that
        // remain in the entry.
        std::copy_n(member.reserved.begin(), std::min<std::size_t>(20, member.reserved.size()), entry.begin() + 16);
        append(table, entry);
    }
    // Replaces the generated table, though the member streams written above stay in the file.
    if (item.table) table = *item.table;
    ref.table = stream(table, item.table_stream);

    append(ref.record, item.id);
    append(ref.record, ref.table.descriptor());
    Bytes reserved = item.reserved;
    // The id takes 16 bytes and the descriptor 12, so 40 remain of the 68-byte record. Longer
    // reserved data is cut and shorter data padded with zeros.
    reserved.resize(record_bytes - 28, 0);
    append(ref.record, reserved);
    items_.push_back(ref);
    return ref;
}

Bytes BxcnBuilder::finish(const ContainerOptions& options) {
    Bytes index;
    if (options.publication_index) {
        index = *options.publication_index;
    } else {
        for (const auto& item : items_) append(index, item.record);
    }
    // The argument of value_or is evaluated even when a descriptor is given, so the index stream
    // is still written and its pages still come before the directory's.
    const Bytes publication = options.publication_descriptor.value_or(stream(index, options.publication_stream).descriptor());

    Bytes directory;
    if (options.directory) {
        for (const auto& e : *options.directory) {
            append(directory, e.id);
            put_u32(directory, e.position);
        }
    } else {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            append(directory, items_[i].id);
            // Positions default to the order in which items were added; an explicit list shorter
            // than the items makes at() throw.
            put_u32(directory, options.positions ? options.positions->at(i) : static_cast<std::uint32_t>(i));
        }
    }
    // As with the index, the directory chain is written even when another page number is put in
    // the header.
    const std::uint32_t directory_page = options.directory_page.value_or(page_map(directory, options.directory_chain));

    Bytes header;
    append(header, options.magic);
    header.resize(4, 0);
    header.push_back(options.version);
    put_u32(header, options.page_size_field.value_or(page_size_));
    Bytes filler = options.header_filler;
    // The magic, version and page size take bytes 0 to 8, so the filler runs from 9 to 84, the
    // publication descriptor from 85 to 96 and the directory page from 97 to 100.
    filler.resize(85 - 9, 0);
    append(header, filler);
    require(publication.size() == 12, "a publication descriptor has 12 bytes");
    append(header, publication);
    put_u32(header, directory_page);
    header.resize(header_bytes, 0);
    // Comes after the index and directory because the header stores where they ended up.
    write(0, header);

    if (options.pad_pages > 0) allocate(options.pad_pages);
    Bytes out = file_;
    // Trailing bytes go into the returned copy alone, so the file can end in a partial page while
    // the builder's own buffer stays page-aligned.
    out.resize(out.size() + options.trailing_bytes, 0);
    return out;
}

std::uint32_t MtdBuilder::add_string(std::string_view text) {
    strings_.emplace_back(text.begin(), text.end());
    // References count from 1: the size after the insertion is the new string's number.
    return static_cast<std::uint32_t>(strings_.size());
}

std::uint32_t MtdBuilder::add_string_bytes(std::span<const std::uint8_t> bytes) {
    strings_.emplace_back(bytes.begin(), bytes.end());
    return static_cast<std::uint32_t>(strings_.size());
}

MtdBuilder& MtdBuilder::title_refs(std::uint32_t a, std::uint32_t b) {
    ref_a_ = a;
    ref_b_ = b;
    return *this;
}

MtdBuilder& MtdBuilder::title(std::string_view b, std::string_view a) {
    // The second argument enters the pool first, so it gets the lower reference.
    const std::uint32_t ra = add_string(a);
    const std::uint32_t rb = add_string(b);
    return title_refs(ra, rb);
}

MtdBuilder& MtdBuilder::sheet(double width, double height, std::vector<double> dpis) {
    canvas_ = {width, height};
    dpis_ = std::move(dpis);
    return *this;
}

Bytes MtdBuilder::pool_bytes() const {
    if (pool) return *pool;
    Bytes out;
    for (const auto& s : strings_) {
        out.push_back(0);
        put_u32(out, static_cast<std::uint32_t>(s.size()));
        append(out, s);
    }
    // A string takes a 0 byte, its length and its bytes; resolutions take a 2 byte, a byte count
    // and 8 bytes each. The extra bytes are not counted in the default length, and pool_tail is
    // used only when no resolutions are set.
    if (dpis_) {
        out.push_back(2);
        put_u32(out, resolution_byte_count.value_or(static_cast<std::uint32_t>(8 * dpis_->size())));
        for (double d : *dpis_) put_f64(out, d);
        append(out, resolution_extra);
    } else {
        append(out, pool_tail);
    }
    return out;
}

std::vector<Bytes> MtdBuilder::record_list() const {
    if (records) return *records;
    std::vector<Bytes> out;
    out.emplace_back(record0_size, 0);
    out.emplace_back(36, 0);
    // Two records before this loop and six in it put the publishing record at index 8, so adding
    // or removing one here would move it.
    for (int i = 2; i <= 7; ++i) out.emplace_back(4, 0);
    Bytes publishing(record8_size, 0);
    // The references occupy bytes 16 to 23, lowest byte first; a record made shorter than 24 bytes
    // goes out without them.
    if (publishing.size() >= 24) {
        for (int i = 0; i < 4; ++i) {
            publishing[16 + i] = static_cast<std::uint8_t>(ref_a_ >> (8 * i));
            publishing[20 + i] = static_cast<std::uint8_t>(ref_b_ >> (8 * i));
        }
    }
    out.push_back(publishing);
    for (const auto& r : middle_records) out.push_back(r);
    if (canvas_record) {
        out.push_back(*canvas_record);
    } else if (canvas_) {
        Bytes canvas;
        put_f64(canvas, canvas_->first);
        put_f64(canvas, canvas_->second);
        // Two doubles fill 16 bytes and four zero bytes complete the record.
        canvas.resize(20, 0);
        out.push_back(canvas);
    }
    return out;
}

Bytes MtdBuilder::build() const {
    Bytes out;
    // This field is written as set, independently of whether the block below is compressed.
    put_u32(out, compression_method);
    if (block) {
        append(out, *block);
    } else {
        const Bytes decoded = pool_bytes();
        if (!compress) append(out, qlz::stored_block(decoded, block_options));
        else if (decoded.empty()) append(out, qlz::compressed_block(qlz::Payload(), block_options));
        else append(out, qlz::compress(decoded, block_options));
    }
    if (record_section) {
        append(out, *record_section);
    } else {
        for (const auto& r : record_list()) {
            // Checked before the cast, which would otherwise cut the length to 16 bits and
            // misplace every following record.
            require(r.size() <= 0xFFFF, "a record has at most 65,535 bytes");
            put_u16(out, static_cast<std::uint16_t>(r.size()));
            append(out, r);
        }
    }
    return out;
}

Bytes tile_index_stream(const std::vector<TileEntry>& tiles, std::optional<std::uint32_t> count) {
    Bytes out;
    put_u32(out, count.value_or(static_cast<std::uint32_t>(tiles.size())));
    // Offsets count from the start of the stream, past the 4-byte count and 24 bytes per entry.
    // With two tiles, the first 10 bytes long, they are 52 and 62.
    std::uint64_t at = 4 + 24 * tiles.size();
    Bytes data;
    for (const auto& t : tiles) {
        put_u32(out, t.page);
        put_u32(out, t.x);
        put_u32(out, t.y);
        put_u64(out, t.offset.value_or(at));
        put_u32(out, t.length.value_or(static_cast<std::uint32_t>(t.bytes.size())));
        append(data, t.bytes);
        // Advances by the real size, so an overridden offset or length affects that entry alone.
        at += t.bytes.size();
    }
    append(out, data);
    return out;
}

}  // namespace korvel_testkit::bxcn
