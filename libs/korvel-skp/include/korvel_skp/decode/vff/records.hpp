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
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A record tree node. A container's payload is read into its children and left empty.
struct VffNode {
    std::vector<VffNode> children;
    Bytes payload;
    std::uint64_t offset = 0;
    Tag tag{};
    std::uint16_t type = 0;

    bool is(std::uint16_t t) const { return type == t; }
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
bool is_container(std::uint16_t type);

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
// `budget` is shared by all the trees of one model and spent once per node.
DecodeResult<VffNode> build_record_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth);
// The same tree built in `tree`, in place of what it held: the lists of the earlier tree are
// used again where they fit, so that the root records of a model, read one after another into
// one node, do not each allocate and free their trees. On a failure `tree` holds a part.
DecodeResult<void> build_record_tree_into(VffNode& tree, const VffRecord& record, std::uint64_t& budget, std::uint64_t depth);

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
}  // namespace korvel_skp::decode::vff
