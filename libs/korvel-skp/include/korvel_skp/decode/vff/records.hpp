#pragma once
// The record stream of a packaged model ("model.dat"): typed, length-prefixed records placed
// back to back, some of whose payloads are record runs again.
//
//     type (u16)  payload length (u32)  payload
//
// A type is matched by its tag, the two type bytes in file order as uppercase hexadecimal
// (type 1500, bytes DC 05, has the tag "DC05"). Records view the model's bytes; nothing here
// copies a payload. The strict readers (index, roots, trees, iterator) fail with a
// `DecodeError`; the lenient ones (finder, child lists, dictionaries) end quietly.

#include <array>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"

namespace korvel_skp::decode::vff {

using Bytes = std::span<const std::uint8_t>;
template <class T>
using DecodeResult = std::expected<T, DecodeError>;

using Tag = std::array<char, 4>;

struct VffRecord {
    Bytes payload;
    std::uint64_t offset = 0;  // of the record's header, in the model's bytes
    Tag tag{};
    std::uint16_t type = 0;
};

struct VffNode;

namespace records {
// A record's header: its type (two bytes) and the length of what follows (four bytes), little-endian.
inline constexpr std::uint64_t header_bytes = 6;
inline std::uint16_t header_type(const std::uint8_t* at) { return korvel_base::bytes::le16(Bytes(at, header_bytes), 0); }
inline std::uint64_t header_length(const std::uint8_t* at) { return korvel_base::bytes::le32(Bytes(at, header_bytes), 2); }
}  // namespace records

// The records of a run whose framing has been checked (`records::build_record_tree`), read in
// place: each step reads a record's header from the model's bytes, and nothing is kept.
class RecordRun {
public:
    class iterator {
    public:
        using value_type = VffNode;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        using reference = VffNode;
        using pointer = void;
        iterator() = default;
        iterator(const std::uint8_t* at, std::uint64_t offset) : at_(at), offset_(offset) {}
        VffNode operator*() const;
        iterator& operator++() {
            const std::uint64_t size = records::header_bytes + records::header_length(at_);
            at_ += size;
            offset_ += size;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const std::uint8_t* at_ = nullptr;
        std::uint64_t offset_ = 0;
    };

    RecordRun() = default;
    // `bytes` are whole records, the first at `offset` in the model's bytes.
    RecordRun(Bytes bytes, std::uint64_t offset) : bytes_(bytes), offset_(offset) {}
    iterator begin() const { return {bytes_.data(), offset_}; }
    iterator end() const { return {bytes_.data() + bytes_.size(), offset_ + bytes_.size()}; }
    bool empty() const { return bytes_.empty(); }
    Bytes bytes() const { return bytes_; }
    std::uint64_t offset() const { return offset_; }

private:
    Bytes bytes_;
    std::uint64_t offset_ = 0;
};

// A record read in place. A container's payload is read as its children and left empty; any
// other record has no children.
struct VffNode {
    RecordRun children;
    Bytes payload;
    std::uint64_t offset = 0;  // of the record's header, in the model's bytes
    std::uint16_t type = 0;

    bool is(std::uint16_t t) const { return type == t; }
    // What the record holds after its header: its children's bytes or its payload.
    Bytes body() const { return children.empty() ? payload : children.bytes(); }
};

namespace records {

namespace limits {
inline constexpr std::uint64_t index_records = 1'000'000;
inline constexpr std::uint64_t root_records = 1'000'000;
inline constexpr std::uint64_t depth = 64;
inline constexpr std::uint64_t model_nodes = 16'000'000;
inline constexpr std::uint64_t attribute_depth = 64;
}  // namespace limits

// The tag of a type: its low byte, then its high byte, each as two uppercase hex digits.
Tag tag_hex(std::uint16_t type);
std::string_view tag_view(const Tag& tag);
// Four bytes as text when they are valid UTF-8, otherwise empty (the tag of an error).
std::string tag_text(const Tag& tag);
// The 40 types whose payloads are parsed into children.
inline constexpr std::uint16_t container_types[] = {
    271,  500,  502,  503,  504,  505,  2000,  2500,  3000,  3500,  3502,  4500,  4501,  5000,
    5001, 5002, 5003, 5004, 5005, 5008, 5009,  5010,  5015,  5500,  6000,  6001,  6500,  7500,
    8000, 12500, 12501, 13000, 15000, 15001, 15500, 17000, 17001, 17004, 19000, 19500};
// One bit per type, so that reading a record asks it at no search.
inline constexpr auto container_bits = [] {
    std::array<std::uint64_t, 1024> out{};
    for (const std::uint16_t t : container_types) out[t >> 6] |= std::uint64_t{1} << (t & 63);
    return out;
}();
inline bool is_container(std::uint16_t type) { return (container_bits[type >> 6] >> (type & 63)) & 1; }

// A set of record types, kept with the container types: one byte a type, whose bit 0 says that
// the type is a container and bit 1 that it is in the set, so that a tree's check asks both
// with one load.
class TypeSet {
public:
    static constexpr std::uint8_t container = 1, member = 2;
    constexpr TypeSet(std::initializer_list<std::uint16_t> types) {
        for (std::size_t t = 0; t < classes_.size(); ++t)
            classes_[t] = (container_bits[t >> 6] >> (t & 63)) & 1 ? container : 0;
        for (const std::uint16_t t : types) classes_[t] |= member;
    }
    bool has(std::uint16_t type) const { return (classes_[type] & member) != 0; }
    std::uint8_t class_of(std::uint16_t type) const { return classes_[type]; }

private:
    std::array<std::uint8_t, 65536> classes_{};
};
// The headers of the records below a tree's own whose types a set holds, in pre-order.
using Marks = std::vector<const std::uint8_t*>;

// Iterates over a run: each call gives the next record, nothing at the end, or the framing
// failure once (after which the run counts as finished).
class RecordCursor {
public:
    RecordCursor(Bytes run, std::uint64_t offset) : rest_(run), offset_(offset) {}
    DecodeResult<std::optional<VffRecord>> next();
    bool done() const { return rest_.empty(); }

private:
    Bytes rest_;
    std::uint64_t offset_;
};
// One step of `cursor` (the iterator's own name for it).
inline DecodeResult<std::optional<VffRecord>> next_record(RecordCursor& cursor) { return cursor.next(); }

DecodeResult<std::vector<VffRecord>> index_records(Bytes run, std::uint64_t base_offset);
// The model's root records: the stream unwrapped once from a single "F401", and the "7C15"
// records found under each "F901" > first "7017" > first "7117" put in place of their "F901".
DecodeResult<std::vector<VffRecord>> read_root_records(Bytes data);
// The same root records one at a time as the model's bytes arrive (`available(end)` waits until
// the bytes before `end` are there and says whether they will be): each header is read once it
// has come, and the framing checks of `read_root_records` are all made, in another order, by the
// time the last root has been given. Any failure, or bytes that never come, end it with a
// failure that need not be the one `read_root_records` gives first: the caller then reads the
// whole stream again with it.
class RootStream {
public:
    RootStream(Bytes data, std::function<bool(std::uint64_t)> available) : data_(data), available_(std::move(available)) {}
    // The next root record, nothing after the last.
    DecodeResult<std::optional<VffRecord>> next();

private:
    struct Run {
        Bytes rest;
        std::uint64_t offset = 0;
    };
    // The next record of `run` once its header has come, moving on past it.
    DecodeResult<VffRecord> take(Run& run);
    DecodeResult<std::optional<VffRecord>> first_of(const VffRecord& record, std::uint16_t type);
    DecodeResult<void> count_root();

    Bytes data_;
    std::function<bool(std::uint64_t)> available_;
    bool started_ = false;
    Run level_;
    std::uint64_t level_records_ = 0;
    std::uint64_t roots_ = 0;
    // Inside a "F901": the run of its "7117" and the record itself, given when none of the run
    // is a "7C15".
    std::optional<Run> definitions_;
    VffRecord container_;
    bool appended_ = false;
};
// The record's tree checked (each container's payload must be whole records, nesting at most 64
// levels below `depth`) and read in place. `budget` is shared by all the trees of one model and
// spent once per record, the tree's own included.
DecodeResult<VffNode> build_record_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth);
// The same, also giving the records below the tree's own whose types are in `marked`
// (appended to `marks`), so that a later search for them needs no walk of its own.
DecodeResult<VffNode> build_record_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth,
                                        const TypeSet& marked, Marks& marks);
// The record of `type` whose body is `body` (what follows its header), read in place: a
// container's body is its children. Only for bodies already checked as a tree.
inline VffNode node_of(std::uint16_t type, Bytes body, std::uint64_t offset);

// Calls `each(type, body, offset)` for the records of a checked run, in order, reading each
// header in place; `each` returns false to stop. Gives false when stopped.
template <class Each>
bool each_checked(Bytes run, std::uint64_t offset, Each&& each) {
    const std::uint8_t* at = run.data();
    const std::uint8_t* const end = at + run.size();
    while (at != end) {
        const std::uint64_t length = header_length(at);
        if (!each(header_type(at), Bytes(at + header_bytes, length), offset)) return false;
        at += header_bytes + length;
        offset += header_bytes + length;
    }
    return true;
}

inline VffNode node_of(std::uint16_t type, Bytes body, std::uint64_t offset) {
    VffNode node;
    node.type = type;
    node.offset = offset;
    if (is_container(type)) node.children = RecordRun(body, offset + header_bytes);
    else node.payload = body;
    return node;
}

// The payload of the first record of the run tagged `tag`; nothing when the run ends, breaks or
// has no such record.
std::optional<Bytes> find_record(Bytes run, std::string_view tag);
std::optional<Bytes> find_record(Bytes run, std::uint16_t type);

// The records of a payload as (type, payload) entries; `malformed` is set when the run breaks
// (or holds a type 0) and the entries before the break are returned.
struct Entry {
    std::uint16_t type = 0;
    Bytes payload;
};
std::vector<Entry> collect_children(Bytes payload, std::uint64_t offset, bool& malformed);
// The entries of a payload, or none at all when its run is malformed.
std::vector<Entry> child_entries(Bytes payload);
// The first entry of a type, or nothing.
const Entry* first_of(const std::vector<Entry>& entries, std::uint16_t type);

// The attribute dictionaries of a "DC05" payload, added to `dictionaries` (a later name
// replaces an earlier one). Never fails; nesting is read to depth 64.
void walk_tree(Bytes run, AttributeDictionaries& dictionaries, std::uint64_t depth);

// The environment list of root record 528: entries appended to `environments`, the default
// environment overwritten by each 31002 record.
struct EnvironmentEntry {
    std::string name;
    std::string folder;
    std::int64_t id = 0;
};
void read_environment_list(Bytes payload, std::vector<EnvironmentEntry>& environments,
                           std::optional<std::uint64_t>& default_environment);
std::optional<EnvironmentEntry> read_environment_entry(Bytes payload);

// The plane records of a 5000 record, appended to the set.
void read_planes(const VffNode& record, EntitySet& set);

// Calls `each(type, payload)` for the records of a flat run, in order, until fewer than 6 bytes
// remain or a length runs past the end (the rest is ignored).
template <class Each>
void for_each_record(Bytes run, Each&& each) {
    while (run.size() >= 6) {
        const std::uint64_t length = std::uint64_t{run[2]} | std::uint64_t{run[3]} << 8 | std::uint64_t{run[4]} << 16 |
                                     std::uint64_t{run[5]} << 24;
        if (length > run.size() - 6) return;
        each(static_cast<std::uint16_t>(run[0] | run[1] << 8), run.subspan(6, length));
        run = run.subspan(6 + length);
    }
}

// The little-endian number of a payload of 1 to 8 bytes.
std::uint64_t le_number(Bytes payload);
// UTF-8 with every invalid sequence replaced.
std::string text_of(Bytes payload);
// Uppercase hexadecimal, two digits per byte in byte order: the text of guids and keys.
std::string hex_text(Bytes bytes);
// The identifier bytes of a 1500 payload: the payload of the 1502 record it starts with, or
// the whole payload.
Bytes identifier_bytes(Bytes payload);

}  // namespace records

inline VffNode RecordRun::iterator::operator*() const {
    return records::node_of(records::header_type(at_), Bytes(at_ + records::header_bytes, records::header_length(at_)), offset_);
}

}  // namespace korvel_skp::decode::vff
