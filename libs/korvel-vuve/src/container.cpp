#include "korvel_vuve/container.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_vuve {

std::string_view label(BxpkMemberKind kind) {
    switch (kind) {
    case BxpkMemberKind::Bxpk: return "BXPK";
    case BxpkMemberKind::Xml: return "XML";
    case BxpkMemberKind::Png: return "PNG";
    case BxpkMemberKind::Sda: return "SDA (opaque)";
    case BxpkMemberKind::Zres: return "ZRES (unsupported)";
    case BxpkMemberKind::Qlz: return "QLZ (unsupported)";
    case BxpkMemberKind::Opaque: break;
    }
    return "opaque";
}

namespace container {

namespace {

VuveError failure(VuveErrorKind kind, std::string message) { return vuve_error(kind, std::move(message)); }

using korvel_base::bytes::as_text;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

// One parsed index entry, offsets still relative to its package; the name and the carried block
// lie in the index bytes, which outlive the entries.
struct IndexEntry {
    std::string_view name;
    std::uint64_t carried_u64 = 0;
    std::uint64_t length = 0;
    std::uint64_t offset = 0;
    const std::uint8_t* carried_block = nullptr;  // 40 bytes
};

// The names of one package, checked for repeats as they are read: open addressing over the
// positions of the entries already read, so that a package of 100,000 names costs one small
// allocation. The names come from the file, which could choose them to share slots: a probe
// that runs long moves the check to an ordered set of the names, which answers the same in
// logarithmic time whatever the names are.
class NameSet {
public:
    NameSet(std::size_t count, const std::vector<IndexEntry>& entries)
        : slots_(std::bit_ceil(std::max<std::size_t>(2 * count, 16))), entries_(entries) {}

    // False when the name of entry `at` is there already; entries are inserted in order, each
    // once. Slots hold positions plus one, so a zero slot is free.
    bool insert(std::size_t at) {
        const std::string_view name = entries_[at].name;
        if (ordered_) return ordered_->insert(name).second;
        const std::size_t mask = slots_.size() - 1;
        std::size_t probes = 0;
        for (std::size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                slots_[i] = static_cast<std::uint32_t>(at + 1);
                return true;
            }
            if (entries_[slots_[i] - 1].name == name) return false;
            if (++probes == longest_probe) break;
        }
        ordered_.emplace();
        for (std::size_t before = 0; before < at; ++before) ordered_->insert(entries_[before].name);
        slots_ = {};
        return ordered_->insert(name).second;
    }

private:
    // Far beyond what names that fall into slots by chance reach at half load.
    static constexpr std::size_t longest_probe = 64;

    std::vector<std::uint32_t> slots_;
    const std::vector<IndexEntry>& entries_;
    std::optional<std::set<std::string_view>> ordered_;
};

// Step 11: every entry of the index, its fields taken in turn; a field that the index is too
// short for is "truncated binary field", whichever it is.
VuveResult<std::vector<IndexEntry>> parse_entries(std::span<const std::uint8_t> index, std::uint32_t count,
                                                  std::uint64_t payload) {
    // What follows each name: the carried value, the length, the offset and the carried block.
    constexpr std::size_t fixed_fields = 8 + 8 + 8 + 40;
    const auto truncated = [] { return std::unexpected(failure(VuveErrorKind::Malformed, "truncated binary field")); };
    std::vector<IndexEntry> entries;
    entries.reserve(count);
    NameSet names(count, entries);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (index.size() - at < 4) return truncated();
        const std::uint32_t name_length = le32(index, at);
        at += 4;
        if (name_length == 0 || name_length > limits::name_bytes)
            return std::unexpected(failure(VuveErrorKind::Malformed, "empty or oversized member name"));
        if (index.size() - at < name_length) return truncated();
        const std::string_view name = as_text(index.subspan(at, name_length));
        at += name_length;
        if (!korvel_base::utf8::is_valid(name))
            return std::unexpected(failure(VuveErrorKind::Malformed, "member name is not UTF-8"));
        IndexEntry& entry = entries.emplace_back();
        entry.name = name;
        if (!names.insert(entries.size() - 1))
            return std::unexpected(failure(VuveErrorKind::Malformed, "duplicate member name"));
        if (index.size() - at < fixed_fields) return truncated();
        entry.carried_u64 = le64(index, at);
        entry.length = le64(index, at + 8);
        entry.offset = le64(index, at + 16);
        entry.carried_block = index.data() + at + 24;
        at += fixed_fields;
        if (entry.length > UINT64_MAX - entry.offset || entry.offset + entry.length > payload)
            return std::unexpected(
                failure(VuveErrorKind::Malformed, "member " + std::string(entry.name) + " extends outside payload"));
    }
    if (at != index.size()) return std::unexpected(failure(VuveErrorKind::Malformed, "unconsumed BXPK index bytes"));
    return entries;
}

// Step 13. Entries are ordered by offset and then by length, stably, so a zero-length member at
// the offset of a non-empty one is judged the same way whatever order the index lists them in.
VuveResult<void> check_overlap(const std::vector<IndexEntry>& entries) {
    const auto before = [](const IndexEntry& a, const IndexEntry& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
    };
    const auto overlapping = [](const auto& ordered) -> VuveResult<void> {
        std::uint64_t previous_end = 0;
        for (const auto& entry : ordered) {
            const IndexEntry& e = entry;
            if (e.offset < previous_end)
                return std::unexpected(failure(VuveErrorKind::Malformed, "overlapping BXPK members"));
            previous_end = e.offset + e.length;
        }
        return {};
    };
    // A writer lays members out in index order, and a list in order is its own stable ordering.
    if (std::is_sorted(entries.begin(), entries.end(), before)) return overlapping(entries);
    std::vector<std::reference_wrapper<const IndexEntry>> sorted(entries.begin(), entries.end());
    std::stable_sort(sorted.begin(), sorted.end(), before);
    return overlapping(sorted);
}

// The first rule that holds wins.
BxpkMemberKind classify(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    static constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (as_text(tail) == "KPXB") return BxpkMemberKind::Bxpk;
    if (as_text(head).starts_with("<?xml")) return BxpkMemberKind::Xml;
    if (head.size() == 8 && std::equal(head.begin(), head.end(), png_signature.begin()))
        return BxpkMemberKind::Png;
    if (as_text(head).starts_with("ADS.")) return BxpkMemberKind::Sda;
    if (as_text(tail) == "ZRES") return BxpkMemberKind::Zres;
    if (as_text(head).starts_with("QLZ")) return BxpkMemberKind::Qlz;
    return BxpkMemberKind::Opaque;
}

}  // namespace

VuveResult<std::uint32_t> read_u32_le(std::span<const std::uint8_t>& rest) {
    const auto bytes = TRY(read_bytes(rest, 4));
    return le32(bytes, 0);
}

VuveResult<std::uint64_t> read_u64_le(std::span<const std::uint8_t>& rest) {
    const auto bytes = TRY(read_bytes(rest, 8));
    return korvel_base::bytes::le64(bytes, 0);
}

VuveResult<std::span<const std::uint8_t>> read_bytes(std::span<const std::uint8_t>& rest, std::size_t n) {
    if (rest.size() < n) return std::unexpected(failure(VuveErrorKind::Malformed, "truncated binary field"));
    const auto field = rest.first(n);
    rest = rest.subspan(n);
    return field;
}

VuveResult<std::array<std::uint8_t, 40>> read_block40(std::span<const std::uint8_t>& rest) {
    const auto bytes = TRY(read_bytes(rest, 40));
    std::array<std::uint8_t, 40> block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

namespace {

// The names of the members read so far and the path of the package being read.
struct Paths {
    // A package's path: its node in the table and how many names it has.
    struct Package {
        std::uint32_t node = PathTable::no_parent;
        std::size_t depth = 0;
    };
    std::shared_ptr<PathTable> table = std::make_shared<PathTable>();
    Package package;  // the enclosing names

    explicit Paths(const std::vector<std::string>& enclosing) {
        for (const std::string& name : enclosing) enter(table->add_node(package.node, table->add_name(name)));
    }
    void enter(std::uint32_t node) { package = {node, package.depth + 1}; }
    std::vector<std::string> enclosing() const { return MemberPath(table, package.node, package.depth).names(); }
};

// What a reading of part of a source took from the limits that the whole source shares. A
// worker of a parallel reading sees only its own part: it notes how long its list grew, so that
// its part can be checked against what came before it once that is known, and it gives up when
// all workers together have gone past what a reading of the whole could take.
struct Tally {
    struct Shared {
        std::uint64_t budget = 0;  // the aggregate index budget left when the workers started
        std::atomic<std::uint64_t> charged{0};
        std::atomic<std::uint64_t> records{0};  // records made, dropped ones included
        std::atomic<std::uint64_t> retain_left{0};
        std::atomic<bool> stop{false};  // the runs still being read are not wanted any more
        std::atomic<std::size_t> next_run{0};
    };
    std::size_t busiest = 0;    // the longest the list was when the member limit was checked
    bool gave_up = false;
    Shared* shared = nullptr;   // none when reading alone

    // False when the workers together pass what one reading could take: the part is then read
    // again in order.
    bool share(std::uint64_t index_bytes, std::uint64_t records) {
        if (shared == nullptr) return true;
        if (shared->stop.load(std::memory_order_relaxed)) {
            gave_up = true;
            return false;
        }
        const std::uint64_t charged = shared->charged.fetch_add(index_bytes, std::memory_order_relaxed) + index_bytes;
        const std::uint64_t made = shared->records.fetch_add(records, std::memory_order_relaxed) + records;
        const bool within = charged <= shared->budget && made <= 2 * limits::total_members;
        if (!within) gave_up = true;
        return within;
    }
};

// Ends a worker's part without a failure of its own; never seen outside this file.
VuveError given_up() { return failure(VuveErrorKind::Cancelled, "parallel member reading gave up"); }

// A package's index, read and checked: everything done before its members are visited. The
// entries refer to the index bytes, which are `held` or, when the window holds the whole
// package, the window's own.
struct PackageIndex {
    source::Bytes held;
    std::vector<IndexEntry> entries;
};

VuveResult<PackageIndex> read_index(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end, std::size_t depth,
                                    std::uint64_t& aggregate_budget, Tally& tally) {
    if (depth >= limits::nesting)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK nesting resource limit exceeded"));
    if (end < limits::trailer_bytes || end - limits::trailer_bytes < start)
        return std::unexpected(failure(VuveErrorKind::Malformed, "truncated BXPK trailer"));

    // The whole package when it fits in the window, else its last part, where the trailer and
    // (most often) the index are.
    TRY(reads.load(end - std::min(end - start, reads.capacity()), end));
    std::array<std::uint8_t, limits::trailer_bytes> trailer{};
    const auto trailer_bytes = TRY(reads.view(end - limits::trailer_bytes, end, limits::trailer_bytes));
    std::copy(trailer_bytes.begin(), trailer_bytes.end(), trailer.begin());
    const std::uint32_t count = le32(trailer, 0);
    const std::uint64_t index_size = le32(trailer, 4);
    const std::uint32_t version = le32(trailer, 8);
    if (index_size > limits::index_bytes)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK index resource limit exceeded"));
    if (aggregate_budget < index_size)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "aggregate BXPK index resource limit exceeded"));
    if (!tally.share(index_size, count)) return std::unexpected(given_up());
    // Charged now and never given back, so a hostile file cannot make the reader re-read the
    // same index bytes without bound through failing nested packages.
    aggregate_budget -= index_size;

    const std::uint64_t index_end = end - limits::trailer_bytes;
    if (index_end < index_size || index_end - index_size < start)
        return std::unexpected(failure(VuveErrorKind::Malformed, "index outside input"));
    const std::uint64_t index_start = index_end - index_size;
    const std::uint64_t payload = index_start - start;

    // One read, from the window or of the index alone. A package the window holds whole stays
    // there while its members are read (their ranges lie inside it), so its index is used in place.
    PackageIndex package;
    std::span<const std::uint8_t> index;
    if (const auto whole = reads.in_window(start, end)) {
        index = whole->subspan(static_cast<std::size_t>(index_start - start), static_cast<std::size_t>(index_size));
    } else {
        package.held = TRY(reads.read(index_start, index_end, limits::index_bytes));
        index = package.held;
    }
    if (version != 1 || as_text(std::span(trailer).subspan(12)) != "KPXB")
        return std::unexpected(
            failure(VuveErrorKind::Unsupported, "unsupported container: need BXPK trailer tag 1 / KPXB"));
    if (count > limits::members_per_package)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK member/index resource limit exceeded"));
    if (index_size / limits::min_entry_bytes < count)
        return std::unexpected(failure(VuveErrorKind::Malformed, "member count cannot fit in index"));

    package.entries = TRY(parse_entries(index, count, payload));
    TRY(check_overlap(package.entries));
    return package;
}

VuveResult<void> read_package(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end, Paths& paths,
                              std::vector<BxpkMember>& members, std::uint64_t& aggregate_budget, const MemberSeen& seen,
                              Tally& tally);

// The visit of `entries`, members of the package that starts at `start`, in their order: each
// member's record, and a nested package's members after it.
VuveResult<void> read_entries(source::ReadAhead& reads, std::uint64_t start, std::span<const IndexEntry> entries,
                              Paths& paths, std::vector<BxpkMember>& members, std::uint64_t& aggregate_budget,
                              const MemberSeen& seen, Tally& tally) {
    for (const IndexEntry& entry : entries) {
        tally.busiest = std::max(tally.busiest, members.size());
        if (members.size() >= limits::total_members)
            return std::unexpected(failure(VuveErrorKind::ResourceLimit, "total member resource limit exceeded"));
        if (entry.offset > UINT64_MAX - start)
            return std::unexpected(failure(VuveErrorKind::Malformed, "absolute offset overflow"));
        const std::uint64_t absolute = start + entry.offset;
        if (entry.length > UINT64_MAX - absolute)
            return std::unexpected(failure(VuveErrorKind::Malformed, "absolute end overflow"));
        const std::uint64_t absolute_end = absolute + entry.length;

        // A member that fits comes into the window whole: its signature, and for a nested
        // package everything its reading needs, are then read from memory.
        TRY(reads.load(absolute, absolute_end));
        const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(entry.length, 8));
        const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(entry.length, 4));
        std::array<std::uint8_t, 8> head_bytes{};
        std::span<const std::uint8_t> head;
        std::span<const std::uint8_t> tail;
        if (const auto whole = reads.in_window(absolute, absolute_end)) {
            head = whole->first(head_size);
            tail = whole->last(tail_size);
        } else {
            // The head is copied out before the tail is asked for, since a view lasts until the next.
            const auto head_view = TRY(reads.view(absolute, absolute + head_size, 8));
            std::copy(head_view.begin(), head_view.end(), head_bytes.begin());
            head = std::span<const std::uint8_t>(head_bytes.data(), head_view.size());
            tail = TRY(reads.view(absolute_end - tail_size, absolute_end, 4));
        }

        // The record is made in its place; its path is its own name after the enclosing names,
        // kept in the shared table.
        const std::size_t own_record = members.size();
        BxpkMember& member = members.emplace_back();
        const std::uint32_t own_path = paths.table->add_node(paths.package.node, paths.table->add_name(entry.name));
        member.path = MemberPath(paths.table, own_path, paths.package.depth + 1);
        member.location = MemberLocation::direct();
        member.offset = absolute;
        member.length = entry.length;
        member.carried_u64 = entry.carried_u64;
        std::copy_n(entry.carried_block, member.carried_block.size(), member.carried_block.begin());
        member.kind = classify(head, tail);
        if (seen) seen(own_record, members[own_record]);

        if (members[own_record].kind == BxpkMemberKind::Bxpk) {
            const Paths::Package enclosing = paths.package;
            paths.enter(own_path);
            auto nested = read_package(reads, absolute, absolute_end, paths, members, aggregate_budget, seen, tally);
            if (!nested) {
                if (tally.gave_up || ends_reading(nested.error().kind)) return std::unexpected(std::move(nested.error()));
                // A damaged nested package stays listed, with nothing of its contents.
                members.resize(own_record + 1);
                VuveError problem = std::move(nested.error());
                problem.path = paths.enclosing();
                members[own_record].problems.push_back(std::move(problem));
            }
            paths.package = enclosing;
        }
    }
    return {};
}

VuveResult<void> read_package(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end, Paths& paths,
                              std::vector<BxpkMember>& members, std::uint64_t& aggregate_budget, const MemberSeen& seen,
                              Tally& tally) {
    const PackageIndex index = TRY(read_index(reads, start, end, paths.package.depth, aggregate_budget, tally));
    return read_entries(reads, start, index.entries, paths, members, aggregate_budget, seen, tally);
}

VuveResult<void> read_package(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end, Paths& paths,
                              std::vector<BxpkMember>& members, std::uint64_t& aggregate_budget, const MemberSeen& seen) {
    Tally alone;
    return read_package(reads, start, end, paths, members, aggregate_budget, seen, alone);
}

}  // namespace

VuveResult<void> read_bxpk_index(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::string>& path, std::vector<BxpkMember>& members,
                                 std::uint64_t& aggregate_budget, const MemberSeen& seen) {
    Paths paths(path);
    return read_package(reads, start, end, paths, members, aggregate_budget, seen);
}

VuveResult<void> read_bxpk_index(const source::ByteSource& source, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::string>& path, std::vector<BxpkMember>& members,
                                 std::uint64_t& aggregate_budget) {
    source::ReadAhead reads(source);
    return read_bxpk_index(reads, start, end, path, members, aggregate_budget);
}

namespace {

// The list of a whole source begins empty, with room for the most a source may hold, so that
// records are never moved as it grows; room that is never written costs address space only,
// and a short list gives it back.
struct WholeList {
    std::uint64_t aggregate_budget = limits::aggregate_index_bytes;
    std::vector<BxpkMember> members;
    Paths paths{{}};

    WholeList() { members.reserve(limits::total_members); }
    // Room for every member's path, so that the table is never moved as it grows, when this
    // thread makes all of them.
    void paths_made_here() { paths.table->reserve(limits::total_members); }
    VuveResult<std::vector<BxpkMember>> finish(source::ReadAhead& reads) {
        TRY(reads.source().ensure_unchanged());
        if (members.size() < limits::total_members / 2) members.shrink_to_fit();
        return std::move(members);
    }
};

constexpr std::string_view worker_thread = "korvel-members";
// A worker pays for itself from about this much of a file onwards; more than eight share the
// machine's memory bandwidth without gaining.
constexpr std::uint64_t bytes_per_worker = 4ull << 20;
constexpr std::size_t most_workers = 8;
// Runs of one worker: enough that the workers end together and the list takes in the runs while
// later ones are read, few enough that each is worth a handing over.
constexpr std::size_t runs_per_worker = 4;
// A file of small members holds about a member per this many bytes; a list sized by it that
// turns out short merely grows.
constexpr std::uint64_t bytes_per_member = 400;

std::size_t workers_for(const source::ReadAhead& reads, const MemberReading& reading, std::size_t entries) {
    const source::ByteSource& source = reads.source();
    if (!source.reads_in_batches() || !source.reads_from_threads() || reads.len() < reading.parallel_from_bytes)
        return 1;
    std::size_t workers = reading.workers;
    if (workers == 0) {
        const std::uint64_t processors = std::max(1u, std::thread::hardware_concurrency());
        workers = static_cast<std::size_t>(
            std::min<std::uint64_t>({processors, most_workers, reads.len() / bytes_per_worker}));
    }
    // Each worker takes two members at least.
    return std::max<std::size_t>(1, std::min(workers, entries / 2));
}

// A run of the file's own members [first, last), read by whichever worker takes it next, and
// what reading it gave; `done` tells the caller that the rest is there.
struct Run {
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<BxpkMember> members;
    Tally tally;
    std::uint64_t charged = 0;  // index bytes the run charged to the aggregate budget
    std::unique_ptr<MemberNotes> notes;  // of the run's members, when the reading takes notes
    std::optional<VuveError> failure;
    std::atomic<bool> done{false};
};

// Runs of about equal bytes, in order, none empty; `count` is at most the number of entries.
std::vector<Run> runs_of(std::span<const IndexEntry> entries, std::size_t count) {
    std::uint64_t total = 0;
    for (const IndexEntry& entry : entries) total += entry.length;
    std::vector<Run> runs(count);
    std::uint64_t covered = 0;
    std::size_t at = 0;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t still_needed = count - r - 1;  // an entry for each run after this one
        const auto goal = static_cast<std::uint64_t>(static_cast<long double>(total) * static_cast<long double>(r + 1) /
                                                     static_cast<long double>(count));
        runs[r].first = at;
        do covered += entries[at++].length;
        while (at < entries.size() - still_needed && (covered < goal || still_needed == 0));
        runs[r].last = at;
    }
    return runs;
}

// Keeps the bytes of member `i`, and tells the notes (if any) of them when they were kept.
void keep(source::ReadAhead& reads, MemberNotes* notes, std::size_t i, const BxpkMember& member) {
    if (!reads.retain(member.offset, member.offset + member.length) || notes == nullptr) return;
    if (const auto bytes = reads.in_window(member.offset, member.offset + member.length)) notes->kept(i, member, *bytes);
}

void read_run(source::ReadAhead& reads, std::span<const IndexEntry> entries, const MemberReading& reading,
              Tally::Shared& shared, std::size_t run_room, Run& run) {
    run.tally.shared = &shared;
    const std::span<const IndexEntry> own = entries.subspan(run.first, run.last - run.first);
    const std::uint64_t bytes = own.back().offset + own.back().length - own.front().offset;
    run.members.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(run_room, bytes / bytes_per_member)));
    // Every worker keeps within what the caller's reading may still retain, taken from one budget.
    const MemberSeen kept = [&](std::size_t i, const BxpkMember& member) {
        if (run.notes) run.notes->note(i, member);
        if (!reading.keep || !reading.keep(member)) return;
        std::uint64_t left = shared.retain_left.load(std::memory_order_relaxed);
        do {
            if (left < member.length) return;
        } while (!shared.retain_left.compare_exchange_weak(left, left - member.length, std::memory_order_relaxed));
        keep(reads, run.notes.get(), i, member);
    };
    Paths paths({});
    std::uint64_t budget = shared.budget;
    auto read = read_entries(reads, 0, own, paths, run.members, budget, kept, run.tally);
    run.charged = shared.budget - budget;
    if (!read) {
        run.failure = std::move(read.error());
    } else if (run.notes) {
        run.notes->complete(run.members.size());
    }
}

// A worker: takes the next run not yet taken until none is left, each through its own window.
// A run that ends in an exception (no memory) is given up, never left undone.
void read_runs(source::ReadAhead& reads, std::span<const IndexEntry> entries, const MemberReading& reading,
               Tally::Shared& shared, std::size_t run_room, std::vector<Run>& runs) {
    for (;;) {
        const std::size_t r = shared.next_run.fetch_add(1, std::memory_order_relaxed);
        if (r >= runs.size()) return;
        Run& run = runs[r];
        if (shared.stop.load(std::memory_order_relaxed)) {
            run.tally.gave_up = true;
        } else {
            try {
                read_run(reads, entries, reading, shared, run_room, run);
            } catch (...) {
                run.tally.gave_up = true;
            }
        }
        run.done.store(true, std::memory_order_release);
    }
}

// Gives the pages of [data, data + bytes) their memory now, so that records moved there later
// do not wait for it; the system may decline.
void prefault(std::uint8_t* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The list's room gets its memory while the workers read, as far as the records they have made
// so far will need, so that moving their records there does not wait for it.
class Prefault {
public:
    Prefault(std::vector<BxpkMember>& members, const Tally::Shared& shared)
        : room_(reinterpret_cast<std::uint8_t*>(members.data())),
          room_bytes_(members.capacity() * sizeof(BxpkMember)),
          shared_(shared) {}

    // Until `done` holds: more memory when the records made call for it, else a short wait.
    template <class Done>
    void until(const Done& done) {
        while (!done()) {
            const std::uint64_t made = shared_.records.load(std::memory_order_relaxed);
            const auto records = static_cast<std::size_t>(std::min<std::uint64_t>(made, limits::total_members));
            const std::size_t wanted = std::min(room_bytes_, records * sizeof(BxpkMember));
            if (wanted >= faulted_ + step) {
                prefault(room_ + faulted_, wanted - faulted_);
                faulted_ = wanted;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }

private:
    static constexpr std::size_t step = std::size_t{2} << 20;
    std::uint8_t* room_;
    std::size_t room_bytes_;
    const Tally::Shared& shared_;
    std::size_t faulted_ = 0;
};

// The file's own members in runs of about equal bytes, a few for each worker, which take them in
// turn; the runs are taken into the list in order as each is done. A run is the reading in
// order's own when the limits it shares with the runs before it held for it: the index bytes it
// charged fitted in what they left, and its list never reached the member limit with theirs in
// front. The first run for which that is not sure, and all after it, are read again in order; so
// are the runs when no worker could start, and a run that its worker gave up.
VuveResult<void> read_in_runs(source::ReadAhead& reads, const PackageIndex& root, std::size_t workers,
                              const MemberReading& reading, WholeList& list, const MemberSeen& kept) {
    const std::span<const IndexEntry> entries = root.entries;
    std::vector<Run> runs = runs_of(entries, std::min(entries.size(), workers * runs_per_worker));
    Tally::Shared shared;
    shared.budget = list.aggregate_budget;
    shared.records = entries.size();
    shared.retain_left = reads.retain_budget();
    // A run's list starts with room for twice its share of the most a source may hold, at most.
    const std::size_t run_room = 2 * limits::total_members / runs.size();
    if (reading.notes)
        for (Run& run : runs) run.notes = reading.notes->fresh();
    const source::ByteSource& source = reads.source();

    std::vector<std::unique_ptr<source::ReadAhead>> windows;
    std::vector<korvel_base::JoinHandle<void>> handles;
    // The workers use what lies here, so every one that started is waited for, whatever happens;
    // once the runs left are to be read again, those still reading give up.
    struct JoinAll {
        std::vector<korvel_base::JoinHandle<void>>& handles;
        Tally::Shared& shared;
        void now() {
            shared.stop.store(true, std::memory_order_relaxed);
            for (auto& handle : handles)
                if (handle.joinable()) (void)handle.join();
        }
        ~JoinAll() { now(); }
    } join_all{handles, shared};
    windows.reserve(workers);
    handles.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        auto window = std::make_unique<source::ReadAhead>(source, reads.retain_budget());
        auto started = korvel_base::spawn(*reading.spawner, std::string(worker_thread),
                                          [&, into = window.get()] { read_runs(*into, entries, reading, shared, run_room, runs); });
        if (!started) continue;
        handles.push_back(std::move(*started));
        windows.push_back(std::move(window));
    }
    // The copies the workers retained, for the reads that follow.
    const auto adopt_retained = [&] {
        join_all.now();
        for (auto& window : windows) reads.adopt_retained(*window);
    };

    Prefault prefault(list.members, shared);
    std::uint64_t charged_before = 0;
    for (Run& run : runs) {
        if (!handles.empty()) prefault.until([&] { return run.done.load(std::memory_order_acquire); });
        const bool as_in_order = !handles.empty() && !run.tally.gave_up &&
                                 charged_before + run.charged <= shared.budget &&
                                 list.members.size() + run.tally.busiest < limits::total_members;
        if (!as_in_order) {
            adopt_retained();
            list.aggregate_budget = shared.budget - charged_before;
            Tally alone;
            // The root index is still where it was read: in `root.held`, or in the window, which
            // then holds the whole file and is not refilled by loads of ranges inside it.
            return read_entries(reads, 0, entries.subspan(run.first), list.paths, list.members, list.aggregate_budget,
                                kept, alone);
        }
        if (run.failure) return std::unexpected(std::move(*run.failure));
        if (reading.notes) reading.notes->append(std::move(*run.notes), list.members.size());
        list.members.insert(list.members.end(), std::make_move_iterator(run.members.begin()),
                            std::make_move_iterator(run.members.end()));
        run.members = {};
        charged_before += run.charged;
    }
    adopt_retained();
    list.aggregate_budget = shared.budget - charged_before;
    return {};
}

}  // namespace

VuveResult<std::vector<BxpkMember>> read_bxpk_members(source::ReadAhead& reads, const MemberSeen& seen) {
    WholeList list;
    list.paths_made_here();
    TRY(read_package(reads, 0, reads.len(), list.paths, list.members, list.aggregate_budget, seen));
    return list.finish(reads);
}

VuveResult<std::vector<BxpkMember>> read_bxpk_members(source::ReadAhead& reads, const MemberReading& reading) {
    WholeList list;
    const MemberSeen kept = [&](std::size_t i, const BxpkMember& member) {
        if (reading.notes) reading.notes->note(i, member);
        if (!reading.keep || !reading.keep(member)) return;
        keep(reads, reading.notes, i, member);
    };
    Tally alone;
    const PackageIndex root = TRY(read_index(reads, 0, reads.len(), 0, list.aggregate_budget, alone));
    const std::size_t workers = workers_for(reads, reading, root.entries.size());
    if (workers > 1) {
        TRY(read_in_runs(reads, root, workers, reading, list, kept));
    } else {
        list.paths_made_here();
        TRY(read_entries(reads, 0, root.entries, list.paths, list.members, list.aggregate_budget, kept, alone));
    }
    if (reading.notes) reading.notes->complete(list.members.size());
    return list.finish(reads);
}

VuveResult<std::vector<BxpkMember>> read_bxpk_members(const source::ByteSource& source) {
    source::ReadAhead reads(source);
    return read_bxpk_members(reads);
}

}  // namespace container
}  // namespace korvel_vuve
