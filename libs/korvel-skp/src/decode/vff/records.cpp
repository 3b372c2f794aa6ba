/*
 * Splits a run of bytes into records, each a little-endian 16-bit type and 32-bit payload length
 * before the payload, and builds roots, checked trees and small typed readers on that. Records
 * view the input rather than copy it, so the bytes must outlive them. Two styles of reading
 * coexist: the checked one turns a bad header into an error, while the lenient one stops there and
 * keeps what it has. Roots come either from one call that indexes the whole input first or from a
 * stream that hands them out one at a time, both unwrapping the same nested definitions. Offsets
 * are carried down so that a nested record still knows its place in the outermost input.
 */
#include "korvel_skp/decode/vff/records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode/vff/attributes.hpp"

namespace korvel_skp::decode::vff::records {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;


DecodeError out_of_range(std::string_view text) { return DecodeError::fixed(DecodeErrorKind::OutOfRange, text); }
DecodeError resource_limit(std::string_view text) { return DecodeError::fixed(DecodeErrorKind::ResourceLimit, text); }

constexpr std::string_view truncated_header = "truncated VFF record header";
constexpr std::string_view payload_overrun = "VFF record payload exceeds its container";
constexpr std::string_view root_budget = "VFF root record count exceeds the model budget";
constexpr std::string_view index_allocation = "cannot allocate VFF record index";

// The header check: the length of the record at the start of `rest` (header included), or the
// framing failure. `rest` is not empty.
DecodeResult<std::uint64_t> check_header(Bytes rest) {
    // This test must come first: the length is read from the header, and the subtraction two lines
    // down would wrap around on a shorter run.
    if (rest.size() < header_bytes) return std::unexpected(out_of_range(truncated_header));
    const std::uint64_t length = le32(rest, 2);
    if (length > rest.size() - header_bytes) return std::unexpected(out_of_range(payload_overrun));
    // The length was read as 32 bits and widened to 64, so adding the header cannot overflow.
    return header_bytes + length;
}

// Expects a size that has passed the header check, since the subtraction and the subspan rely on
// it. The offset is that of the header, so a reader of the payload adds `header_bytes` to it.
VffRecord record_at(Bytes rest, std::uint64_t offset, std::uint64_t size) {
    VffRecord r;
    r.type = le16(rest, 0);
    r.tag = tag_hex(r.type);
    r.payload = rest.subspan(header_bytes, size - header_bytes);
    r.offset = offset;
    return r;
}

// The scan of the lenient readers: the size of the record at the start, or nothing when it
// does not fit.
std::optional<std::uint64_t> scan(Bytes rest) {
    if (rest.size() < header_bytes) return std::nullopt;
    const std::uint64_t length = le32(rest, 2);
    if (length > rest.size() - header_bytes) return std::nullopt;
    return header_bytes + length;
}

// The limit is tested before the append, so a list never grows past it, and a failed allocation
// becomes the same kind of error as a spent budget instead of an exception.
DecodeResult<void> push_record(std::vector<VffRecord>& list, const VffRecord& record, std::uint64_t limit) {
    if (list.size() >= limit) return std::unexpected(resource_limit(root_budget));
    try {
        list.push_back(record);
    } catch (const std::bad_alloc&) {
        return std::unexpected(resource_limit(index_allocation));
    }
    return {};
}

// The payload of the first record tagged `type` in a run read to its end with the header check.
DecodeResult<std::optional<VffRecord>> first_checked(const VffRecord& record, std::uint16_t type) {
    std::optional<VffRecord> found;
    Bytes rest = record.payload;
    std::uint64_t offset = record.offset + header_bytes;
    while (!rest.empty()) {
        const std::uint64_t size = TRY(check_header(rest));
        const VffRecord inner = record_at(rest, offset, size);
        // Only the first match is kept, but the loop reads on, so a broken header after the match
        // still fails the whole call. The full record is returned because callers need its offset
        // to place the records inside it.
        if (!found && inner.type == type) found = inner;
        rest = rest.subspan(size);
        offset += size;
    }
    return found;
}

}  // namespace

// The low byte comes first, as it does in the input. Type 500 is 0x01F4, so its low byte gives
// "F4", its high byte "01", and the tag is "F401".
Tag tag_hex(std::uint16_t type) {
    // Asked for every root record and for every record a tag search passes: two digits per
    // byte from one table.
    static constexpr auto pairs = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<std::array<char, 2>, 256> out{};
        for (std::size_t b = 0; b < 256; ++b) out[b] = {digits[b >> 4], digits[b & 15]};
        return out;
    }();
    const auto& low = pairs[type & 0xFF];
    const auto& high = pairs[type >> 8];
    return {low[0], low[1], high[0], high[1]};
}

std::string_view tag_view(const Tag& tag) { return {tag.data(), tag.size()}; }

// Gives an empty string when the tag's bytes are not valid UTF-8, so callers get either valid text
// or none.
std::string tag_text(const Tag& tag) {
    const std::string_view text = tag_view(tag);
    return korvel_base::utf8::is_valid(text) ? std::string(text) : std::string();
}

// Three outcomes: a record, an empty optional at the end of the run, or an error for a bad header.
DecodeResult<std::optional<VffRecord>> RecordCursor::next() {
    if (rest_.empty()) return std::optional<VffRecord>{};
    auto size = check_header(rest_);
    if (!size) {
        // Emptying the run makes the error come once: the next call reports the end, so a loop
        // that ignores the error still stops.
        rest_ = {};
        return std::unexpected(size.error());
    }
    const VffRecord record = record_at(rest_, offset_, *size);
    rest_ = rest_.subspan(*size);
    offset_ += *size;
    return std::optional<VffRecord>(record);
}

// Reads the run to its end and fails as a whole on the first bad header, dropping the records
// already listed. `base_offset` is the place of the run's first byte, so nested runs pass their
// parent's offset plus a header.
DecodeResult<std::vector<VffRecord>> index_records(Bytes run, std::uint64_t base_offset) {
    std::vector<VffRecord> list;
    list.reserve(4);
    Bytes rest = run;
    std::uint64_t offset = base_offset;
    while (!rest.empty()) {
        const std::uint64_t size = TRY(check_header(rest));
        TRY(push_record(list, record_at(rest, offset, size), limits::index_records));
        rest = rest.subspan(size);
        offset += size;
    }
    return list;
}

// Flattens the input into its root records in their order of appearance. A framing failure in the
// index or in a searched container fails the call, with no partial list.
DecodeResult<std::vector<VffRecord>> read_root_records(Bytes data) {
    std::vector<VffRecord> index = TRY(index_records(data, 0));
    // Unwraps only when a single record of type 500 fills the whole input. Its payload views
    // `data`, not the vector, so replacing `index` leaves it valid.
    if (index.size() == 1 && index[0].type == 500) index = TRY(index_records(index[0].payload, index[0].offset + header_bytes));

    std::vector<VffRecord> roots;
    for (const VffRecord& record : index) {
        if (record.type != 505 || record.payload.empty()) {
            TRY(push_record(roots, record, limits::root_records));
            continue;
        }
        // Definitions lie three levels down: 505 holds 6000, that holds 6001, and that holds the
        // 5500 records. A missing or empty step leaves `inner` unset and the 505 record stands for
        // itself.
        const auto outer = TRY(first_checked(record, 6000));
        std::optional<VffRecord> inner;
        if (outer && !outer->payload.empty()) inner = TRY(first_checked(*outer, 6001));
        bool appended = false;
        if (inner && !inner->payload.empty()) {
            Bytes rest = inner->payload;
            std::uint64_t offset = inner->offset + header_bytes;
            while (!rest.empty()) {
                const std::uint64_t size = TRY(check_header(rest));
                const VffRecord definition = record_at(rest, offset, size);
                // Neighbours of other types are passed over, but their headers are still checked
                // on the way.
                if (definition.type == 5500) {
                    TRY(push_record(roots, definition, limits::root_records));
                    appended = true;
                }
                rest = rest.subspan(size);
                offset += size;
            }
        }
        // A container without a single definition is kept as a root, so nothing at this level
        // vanishes. Once one definition was taken, the container itself is left out.
        if (!appended) TRY(push_record(roots, record, limits::root_records));
    }
    return roots;
}

// Reads one record and moves the run past it. On failure the run stays where it was. The run must
// lie within `data_`, because its position is found by pointer subtraction.
DecodeResult<VffRecord> RootStream::take(Run& run) {
    const auto at = static_cast<std::uint64_t>(run.rest.data() - data_.data());
    // Asks for the bytes up to the end of the header before any of them is read, or up to the end
    // of the run when less is left. The payload is not asked for here, so the header check that
    // follows tests its length against the run alone.
    if (!available_(at + std::min<std::uint64_t>(header_bytes, run.rest.size()))) return std::unexpected(out_of_range(truncated_header));
    const std::uint64_t size = TRY(check_header(run.rest));
    const VffRecord record = record_at(run.rest, run.offset, size);
    run.rest = run.rest.subspan(size);
    run.offset += size;
    return record;
}

// Finds the first record of the type but takes the run to its end, so its headers are asked for
// and checked just as `first_checked` does for the one-call reader.
DecodeResult<std::optional<VffRecord>> RootStream::first_of(const VffRecord& record, std::uint16_t type) {
    std::optional<VffRecord> found;
    Run run{record.payload, record.offset + header_bytes};
    while (!run.rest.empty()) {
        const VffRecord inner = TRY(take(run));
        if (!found && inner.type == type) found = inner;
    }
    return found;
}

// Called before a root is handed out, so the root that would pass the limit is never returned.
DecodeResult<void> RootStream::count_root() {
    if (roots_ >= limits::root_records) return std::unexpected(resource_limit(root_budget));
    ++roots_;
    return {};
}

// Yields the roots that `read_root_records` would list, in the same order, with state kept between
// calls: `level_` is the outer run and `definitions_` the nested run being emptied. Roots before a
// bad header are handed out before the error is met.
DecodeResult<std::optional<VffRecord>> RootStream::next() {
    if (!started_) {
        started_ = true;
        level_ = Run{data_, 0};
        if (!data_.empty()) {
            // A single "F401" over the whole stream is unwrapped: the stream then has no other record.
            Run whole{data_, 0};
            // Works on a copy of the run, so that if the first record is not unwrapped, `level_`
            // still starts at it and the loop reads it again.
            const VffRecord first = TRY(take(whole));
            if (whole.rest.empty() && first.type == 500) {
                level_records_ = 0;
                level_ = Run{first.payload, first.offset + header_bytes};
            }
        }
    }
    for (;;) {
        // An open definition run is finished before the outer level moves on, which keeps the
        // roots in input order.
        if (definitions_) {
            if (!definitions_->rest.empty()) {
                const VffRecord definition = TRY(take(*definitions_));
                if (definition.type != 5500) continue;
                TRY(count_root());
                appended_ = true;
                return std::optional<VffRecord>(definition);
            }
            definitions_.reset();
            // With at least one definition returned, the container has been replaced by them and
            // the outer level goes on. Otherwise the container saved earlier is returned now, once
            // its run has been read through.
            if (appended_) continue;
            TRY(count_root());
            return std::optional<VffRecord>(container_);
        }
        if (level_.rest.empty()) return std::optional<VffRecord>{};
        // Counts records of the outer level, separately from the roots handed out, because one
        // container can yield many roots.
        if (level_records_ >= limits::index_records) return std::unexpected(resource_limit(root_budget));
        ++level_records_;
        const VffRecord record = TRY(take(level_));
        if (record.type == 505 && !record.payload.empty()) {
            const auto outer = TRY(first_of(record, 6000));
            std::optional<VffRecord> inner;
            if (outer && !outer->payload.empty()) inner = TRY(first_of(*outer, 6001));
            if (inner && !inner->payload.empty()) {
                definitions_ = Run{inner->payload, inner->offset + header_bytes};
                // The container is saved because whether it is itself a root is known only once
                // `definitions_` is empty.
                container_ = record;
                appended_ = false;
                continue;
            }
        }
        TRY(count_root());
        return std::optional<VffRecord>(record);
    }
}

namespace {

// The failures of a tree's checks, made into errors once at the top.
enum class TreeFault : std::uint8_t { none, truncated, overrun, nesting, budget, unsure };

DecodeError tree_error(TreeFault fault) {
    switch (fault) {
    case TreeFault::truncated: return out_of_range(truncated_header);
    case TreeFault::overrun: return out_of_range(payload_overrun);
    case TreeFault::nesting: return out_of_range("VFF record nesting exceeds 64 levels");
    default: return resource_limit("VFF record count exceeds the model budget");
    }
}

// The checks of a tree, record by record in pre-order: the nesting and the budget of each
// record, and each container's children's headers, each before the child itself. With
// `Marking`, the headers of the records below the root whose types are in `marked` are noted on
// the way. The walk keeps where each open container ends rather than calling itself.
//
// Without `Bounded`, for a budget that the tree cannot spend (every record below the root takes
// at least a header of its bytes), the nesting is asked only as a container opens, and a
// container whose records would lie too deep gives `unsure` before anything else fails: the
// bounded walk then decides which failure comes first.
template <bool Marking, bool Bounded>
TreeFault check_tree(std::uint16_t type, const std::uint8_t* at, std::uint64_t size, std::uint64_t& budget, std::uint64_t depth,
                     const TypeSet* marked, Marks* marks) {
    // The root is tested here, for nesting and then budget, and the loop below handles what lies
    // inside it. A root that is not a container costs one record and is not looked into.
    if (depth > limits::depth) return TreeFault::nesting;
    if (budget == 0) return TreeFault::budget;
    --budget;
    if (!is_container(type)) return TreeFault::none;
    // The ends of the containers opened below the root; past 64 levels a record fails first.
    std::array<const std::uint8_t*, limits::depth + 2> ends;
    std::size_t open = 0;
    const std::uint8_t* end = at + size;
    std::uint64_t level = depth + 1;  // of the records between `at` and `end`
    // A working copy of the budget. Each return below stores it back, except the `unsure` one,
    // whose caller starts over from its own count.
    std::uint64_t left = budget;
    for (;;) {
        // A loop rather than a single test, because several containers can end at the same byte
        // and an empty one ends as soon as it opens.
        while (at == end) {
            if (open == 0) {
                budget = left;
                return TreeFault::none;
            }
            end = ends[--open];
            --level;
        }
        const std::uint64_t rest = static_cast<std::uint64_t>(end - at);
        if (rest < header_bytes) return budget = left, TreeFault::truncated;
        // The header is complete at this point, so the type and length can be read without passing
        // `end`.
        const std::uint16_t child = header_type(at);
        const std::uint64_t length = header_length(at);
        // Measured against the innermost open container, so a child cannot reach into its parent's
        // neighbour even when the input has the bytes.
        if (length > rest - header_bytes) return budget = left, TreeFault::overrun;
        bool is_open;
        if constexpr (Marking) {
            // One lookup answers both questions, so the set's container bits decide what is opened
            // here and must agree with `is_container`.
            const std::uint8_t c = marked->class_of(child);
            // The mark is the address of the header in the input, so it is valid only as long as
            // those bytes are. It is noted before nesting and budget are tested, so a failed walk
            // can leave marks behind.
            if (c & TypeSet::member) marks->push_back(at);
            is_open = (c & TypeSet::container) != 0;
        } else {
            is_open = is_container(child);
        }
        if constexpr (Bounded) {
            // Nesting and budget come after the header's own checks, so a child that is both too
            // deep and too long reports the overrun.
            if (level > limits::depth) return budget = left, TreeFault::nesting;
            if (left == 0) return budget = left, TreeFault::budget;
        }
        --left;
        if (is_open) {
            if constexpr (!Bounded)
                if (level == limits::depth && length != 0) return TreeFault::unsure;
            ends[open++] = end;
            // The new end is computed from the header's address, so it must be set before `at`
            // moves on to the first child.
            end = at + header_bytes + length;
            at += header_bytes;
            ++level;
        } else {
            at += header_bytes + length;
        }
    }
}

// `check_tree`, unbounded where the budget allows and the nesting does not fail.
template <bool Marking>
TreeFault check_whole_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth, const TypeSet* marked, Marks* marks) {
    const std::uint8_t* const at = record.payload.data();
    const std::uint64_t size = record.payload.size();
    // The root's own record and one a header of its bytes below it.
    if (depth < limits::depth && budget > size / header_bytes + 1) {
        std::uint64_t left = budget;
        const std::size_t marked_before = Marking ? marks->size() : 0;
        const TreeFault fault = check_tree<Marking, false>(record.type, at, size, left, depth, marked, marks);
        if (fault != TreeFault::unsure) {
            budget = left;
            return fault;
        }
        // Drops the marks of the abandoned walk, which the bounded one will note again, while
        // keeping those the caller already had.
        if constexpr (Marking) marks->resize(marked_before);
    }
    return check_tree<Marking, true>(record.type, at, size, budget, depth, marked, marks);
}

}  // namespace

// The budget is shared between calls: what one tree spends is gone for the next, also when the
// check fails partway. The node is made only after the whole tree has passed.
DecodeResult<VffNode> build_record_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth) {
    const TreeFault fault = check_whole_tree<false>(record, budget, depth, nullptr, nullptr);
    if (fault != TreeFault::none) return std::unexpected(tree_error(fault));
    return node_of(record.type, record.payload, record.offset);
}

// Marks are appended to those already present, in pre-order and without the root. After an error
// the list may hold headers seen before the failure, so use it only on success.
DecodeResult<VffNode> build_record_tree(const VffRecord& record, std::uint64_t& budget, std::uint64_t depth,
                                        const TypeSet& marked, Marks& marks) {
    const TreeFault fault = check_whole_tree<true>(record, budget, depth, &marked, &marks);
    if (fault != TreeFault::none) return std::unexpected(tree_error(fault));
    return node_of(record.type, record.payload, record.offset);
}

// Stops quietly at the first header that does not fit, so a match before the damage is still
// found. A match with no content gives an empty view, which differs from no match.
std::optional<Bytes> find_record(Bytes run, std::uint16_t type) {
    while (const auto size = scan(run)) {
        if (le16(run, 0) == type) return run.subspan(header_bytes, *size - header_bytes);
        run = run.subspan(*size);
    }
    return std::nullopt;
}

std::optional<Bytes> find_record(Bytes run, std::string_view tag) {
    if (tag.size() != 4) return std::nullopt;
    while (const auto size = scan(run)) {
        // Compares with upper-case hex digits, low byte first, so "F401" finds type 500 and "f401"
        // finds nothing.
        if (tag_view(tag_hex(le16(run, 0))) == tag) return run.subspan(header_bytes, *size - header_bytes);
        run = run.subspan(*size);
    }
    return std::nullopt;
}

std::vector<Entry> collect_children(Bytes payload, std::uint64_t offset, bool& malformed) {
    std::vector<Entry> entries;
    RecordCursor cursor(payload, offset);
    for (;;) {
        auto record = cursor.next();
        // Type 0 counts as damage just like a bad header. The entries read before it are returned,
        // and the flag is only ever set here, so the caller must start it at false.
        if (!record || (*record && (*record)->type == 0)) {
            malformed = true;
            return entries;
        }
        if (!*record) return entries;
        entries.push_back({(*record)->type, (*record)->payload});
    }
}

// All or nothing: one malformed child empties the list. An empty result therefore means either no
// children or a broken payload.
std::vector<Entry> child_entries(Bytes payload) {
    bool malformed = false;
    auto entries = collect_children(payload, 0, malformed);
    if (malformed) entries.clear();
    return entries;
}

// The pointer leads into the vector, so the vector must be a named object that outlives its use,
// not a temporary.
const Entry* first_of(const std::vector<Entry>& entries, std::uint16_t type) {
    for (const Entry& e : entries)
        if (e.type == type) return &e;
    return nullptr;
}

// Collects dictionaries at this level and inside the container types, stopping silently at the
// depth limit or at the first header that does not fit.
void walk_tree(Bytes run, AttributeDictionaries& dictionaries, std::uint64_t depth) {
    if (depth > limits::attribute_depth) return;
    const std::uint64_t deeper = depth + 1;
    auto size = scan(run);
    while (size) {
        const std::uint16_t type = le16(run, 0);
        const Bytes payload = run.subspan(header_bytes, *size - header_bytes);
        run = run.subspan(*size);
        if (type == 14004) {
            AttributeEntries entries;
            std::string name = text_of(payload);
            // `size` now describes the record after the name and is kept for the next turn of the
            // loop, which is why `continue` skips the scan at the bottom. A name with nothing
            // after it stores an empty dictionary.
            size = scan(run);
            if (size) attributes::read_entries(run.subspan(header_bytes, *size - header_bytes), entries, deeper);
            // A later dictionary of the same name replaces the earlier one.
            dictionaries.insert_or_assign(std::move(name), std::move(entries));
            // The record after a name is also searched for further dictionaries.
            continue;
        }
        if (attributes::is_container_tag(type)) walk_tree(payload, dictionaries, deeper);
        size = scan(run);
    }
}

// An entry needs an identifier of one to eight bytes, found under 1500 and then 1502. Name and
// path are optional.
std::optional<EnvironmentEntry> read_environment_entry(Bytes payload) {
    const auto identity = find_record(payload, 1500);
    if (!identity) return std::nullopt;
    const auto id = find_record(*identity, 1502);
    if (!id || id->empty() || id->size() > 8) return std::nullopt;
    EnvironmentEntry entry;
    entry.id = static_cast<std::int64_t>(le_number(*id));
    if (const auto name = find_record(payload, 31501)) entry.name = text_of(*name);
    // The name is the fallback, and only a usable path replaces it.
    entry.folder = entry.name;
    if (const auto location = find_record(payload, 31502); location && !location->empty()) {
        if (const auto path = find_record(*location, 8500)) {
            const std::string text = text_of(*path);
            constexpr std::string_view prefix = "environments/";
            if (text.starts_with(prefix)) {
                const std::size_t slash = text.find('/', prefix.size());
                // "environments/sky/data.bin" has its next slash at 16, past the prefix of 13, and
                // gives "sky". A path with no further slash, or with one directly after the
                // prefix, keeps the name.
                if (slash != std::string::npos && slash > prefix.size())
                    entry.folder = text.substr(prefix.size(), slash - prefix.size());
            }
        }
    }
    return entry;
}

void read_environment_list(Bytes payload, std::vector<EnvironmentEntry>& environments,
                           std::optional<std::uint64_t>& default_environment) {
    // The step moves the run and then scans again, in that order, and `continue` still passes
    // through it.
    for (auto size = scan(payload); size; payload = payload.subspan(*size), size = scan(payload)) {
        if (le16(payload, 0) != 31000 || *size == header_bytes) continue;
        Bytes list = payload.subspan(header_bytes, *size - header_bytes);
        for (auto inner = scan(list); inner; list = list.subspan(*inner), inner = scan(list)) {
            const std::uint16_t type = le16(list, 0);
            const Bytes content = list.subspan(header_bytes, *inner - header_bytes);
            if (type == 31002) {
                // The last 31002 decides: one that is empty or longer than eight bytes clears an
                // earlier value. Without such a record the caller's value is left alone.
                default_environment = content.empty() || content.size() > 8 ? std::nullopt
                                                                          : std::optional<std::uint64_t>(le_number(content));
            } else if (type == 31001) {
                Bytes entries = content;
                for (auto e = scan(entries); e; entries = entries.subspan(*e), e = scan(entries))
                    if (le16(entries, 0) == 31500)
                        if (auto entry = read_environment_entry(entries.subspan(header_bytes, *e - header_bytes)))
                            environments.push_back(std::move(*entry));
            }
        }
    }
}

void read_planes(const VffNode& record, EntitySet& set) {
    std::optional<std::uint64_t> active;
    for (const VffNode& child : record.children)
        if (child.is(5012)) {
            if (!child.payload.empty() && child.payload.size() <= 8) active = le_number(child.payload);
            // Only the first 5012 child counts, even when its size makes it unusable.
            break;
        }
    for (const VffNode& child : record.children) {
        if (!child.is(5011)) continue;
        RecordCursor cursor(child.payload, child.offset + header_bytes);
        // A bad header ends this child's list without an error, and the planes read before it stay
        // in the set.
        for (auto candidate = cursor.next(); candidate && *candidate; candidate = cursor.next()) {
            if ((*candidate)->type != 17500) continue;
            const Bytes body = (*candidate)->payload;
            const auto values = find_record(body, 17501);
            // Exactly four 8-byte doubles. A candidate is dropped when one of them is not finite
            // or when the first three are all zero, which could not serve as a normal.
            if (!values || values->size() != 32) continue;
            PlaneRecord plane;
            for (int i = 0; i < 4; ++i) plane.plane[i] = std::bit_cast<double>(korvel_base::bytes::le64(*values, 8 * i));
            if (std::any_of(plane.plane.begin(), plane.plane.end(), [](double v) { return !std::isfinite(v); }) ||
                (plane.plane[0] == 0 && plane.plane[1] == 0 && plane.plane[2] == 0))
                continue;
            if (const auto properties = find_record(body, 2000)) {
                if (const auto identity = find_record(*properties, 1500))
                    if (const auto id = find_record(*identity, 1502); id && !id->empty() && id->size() <= 8)
                        plane.id = le_number(*id);
                if (const auto flags = find_record(*properties, 2003); flags && !flags->empty())
                    plane.flag2003 = ((*flags)[0] & 1) != 0;
            }
            if (const auto text = find_record(body, 17502)) plane.text_17502 = text_of(*text);
            if (const auto text = find_record(body, 17503)) plane.text_17503 = text_of(*text);
            // Both identifiers must be present, so a plane without one is never active, even when
            // no active plane is named.
            plane.active = active && plane.id && *active == *plane.id;
            set.planes.push_back(std::move(plane));
        }
    }
}

// Longer payloads are cut to their first eight bytes, the low ones. The readers here test for one
// to eight bytes first, so that a long value is refused rather than shortened.
std::uint64_t le_number(Bytes payload) { return korvel_base::bytes::le_uint(payload.first(std::min<std::size_t>(payload.size(), 8))); }

std::string hex_text(Bytes bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts an identifier either bare or wrapped in a 1502 record and returns its bytes without the
// header. The size test stands first so that the two reads stay in bounds, and a wrapper whose
// length does not fit is returned as it is.
Bytes identifier_bytes(Bytes payload) {
    if (payload.size() >= header_bytes && le16(payload, 0) == 1502 && le32(payload, 2) <= payload.size() - header_bytes)
        return payload.subspan(header_bytes, le32(payload, 2));
    return payload;
}

// Invalid UTF-8 goes through the lossy decoder, where `tag_text` would give an empty string.
std::string text_of(Bytes payload) { return korvel_base::utf8::decode_lossy(korvel_base::bytes::as_text(payload)); }

}  // namespace korvel_skp::decode::vff::records
