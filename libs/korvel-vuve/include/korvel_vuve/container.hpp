#pragma once
// BXPK packages: a flat archive whose index sits at the end of the file, just before a 16-byte
// trailer; members are plain byte ranges of the payload in front of the index, and a member may
// itself be a whole package. This module reads every index of a source, validates it strictly,
// sniffs each member's kind from at most 12 of its bytes and hands back one flat member list,
// depth first. The member record also describes BXCN container members and the single member of
// a legacy standalone file.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/thread.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/member_path.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/source/read_ahead.hpp"

namespace korvel_vuve {

// What a member's first and last bytes say it holds.
enum class BxpkMemberKind : std::uint8_t {
    Bxpk = 0,
    Xml = 1,
    Png = 2,
    Sda = 3,
    Zres = 4,
    Qlz = 5,
    Opaque = 6,
};

// "BXPK", "XML", "PNG", "SDA (opaque)", "ZRES (unsupported)", "QLZ (unsupported)", "opaque":
// quoted by the catalog readers when a member lacks the signature expected of it.
std::string_view label(BxpkMemberKind kind);

// Where a member's bytes are. Direct members are [offset, offset + length) of the source. A
// member held in a BXCN stream records the stream's 12 descriptor bytes and the container's page
// size; its `offset` and `length` then address those descriptor bytes, and the stream itself is
// located only when the member is read.
struct MemberLocation {
    enum class Tag : std::uint8_t { Direct = 0, BxcnStream = 1 };
    Tag tag = Tag::Direct;
    std::array<std::uint8_t, 12> descriptor{};
    std::uint64_t page_size = 0;

    static MemberLocation direct() { return {}; }
    bool is_direct() const { return tag == Tag::Direct; }
    bool operator==(const MemberLocation&) const = default;
};

// Failures of a nested package, kept with its member. Almost every member has none, so the list is
// held apart and an empty one costs one pointer.
class MemberProblems {
public:
    MemberProblems() = default;
    MemberProblems(const MemberProblems& other)
        : list_(other.list_ ? std::make_unique<std::vector<VuveError>>(*other.list_) : nullptr) {}
    MemberProblems(MemberProblems&&) noexcept = default;
    MemberProblems& operator=(const MemberProblems& other) {
        if (this != &other) *this = MemberProblems(other);
        return *this;
    }
    MemberProblems& operator=(MemberProblems&&) noexcept = default;

    std::span<const VuveError> items() const { return list_ ? std::span<const VuveError>(*list_) : std::span<const VuveError>(); }
    bool empty() const { return !list_ || list_->empty(); }
    std::size_t size() const { return list_ ? list_->size() : 0; }
    const VuveError& operator[](std::size_t i) const { return (*list_)[i]; }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

    void push_back(VuveError problem) {
        if (!list_) list_ = std::make_unique<std::vector<VuveError>>();
        list_->push_back(std::move(problem));
    }

    friend bool operator==(const MemberProblems& a, const MemberProblems& b) {
        return std::ranges::equal(a.items(), b.items());
    }

private:
    std::unique_ptr<std::vector<VuveError>> list_;
};

struct BxpkMember {
    // The enclosing package members' names, outermost first, then the member's own name. A name
    // is one segment whatever it holds ("/" included) and is never used as a file-system path.
    MemberPath path;
    MemberProblems problems;
    MemberLocation location;
    std::uint64_t offset = 0;  // absolute, in the source
    std::uint64_t length = 0;
    std::uint64_t carried_u64 = 0;
    std::array<std::uint8_t, 40> carried_block{};
    BxpkMemberKind kind = BxpkMemberKind::Opaque;

    bool operator==(const BxpkMember&) const = default;
};

namespace container {

namespace limits {
inline constexpr std::size_t nesting = 8;
inline constexpr std::uint64_t index_bytes = 8'388'608;
inline constexpr std::uint64_t aggregate_index_bytes = 16'777'216;
inline constexpr std::uint32_t members_per_package = 100'000;
inline constexpr std::size_t total_members = 100'000;
inline constexpr std::uint32_t name_bytes = 1024;
inline constexpr std::uint64_t trailer_bytes = 16;
inline constexpr std::uint64_t min_entry_bytes = 69;
}  // namespace limits

// Every member of every package of the source, a package before its contents.
VuveResult<std::vector<BxpkMember>> read_bxpk_members(const source::ByteSource& source);

// Told of each member and its index in the list as soon as its record is made, while its bytes
// are likely still in the read-ahead window (so that the caller may retain the ones it reads
// next). A damaged nested package keeps nothing of its contents: after its contents were told,
// the next member told (if any) takes the index that followed the package's own.
using MemberSeen = std::function<void(std::size_t index, const BxpkMember&)>;

// The same through a read-ahead window: a package that fits in the window is taken in one read,
// with its index, the signatures of its members and its nested packages.
VuveResult<std::vector<BxpkMember>> read_bxpk_members(source::ReadAhead& reads, const MemberSeen& seen = {});

// Notes a caller takes of the members as their records are made, so that it needs no pass of its
// own over the finished list. Workers that read runs of the list each note their run in notes of
// its own, made by `fresh` and told on the worker's thread with indexes counted from the run's
// first member; the runs' notes are then appended in order.
class MemberNotes {
public:
    virtual ~MemberNotes() = default;
    // Empty notes of the same kind, for a part of the list read on its own.
    virtual std::unique_ptr<MemberNotes> fresh() const = 0;
    // The member at `index`. The contents of a damaged nested package are told and then dropped:
    // the member told next takes the index that followed the package's own, and what was noted of
    // that index and those after it is to be forgotten.
    virtual void note(std::size_t index, const BxpkMember& member) = 0;
    // Told after `note` of a member whose bytes the reading keeps (`MemberReading::keep`), with
    // those bytes, which last as long as the reading's window.
    virtual void kept(std::size_t index, const BxpkMember& member, std::span<const std::uint8_t> bytes) {
        (void)index;
        (void)member;
        (void)bytes;
    }
    // Told once the list, or a part read on its own, is complete with `size` members. A damaged
    // nested package at its end had its contents told with no member after them to say they were
    // dropped: what was noted of `size` and the indexes after it is to be forgotten.
    virtual void complete(std::size_t size) = 0;
    // The notes of the part that follows, whose first member lies at `offset`, taken in.
    virtual void append(MemberNotes&& later, std::size_t offset) = 0;
};

// How a member list is read through a read-ahead window.
struct MemberReading {
    // The members whose bytes are kept for later reads of `reads` (within its retain budget).
    // Asked from several threads at once, so it looks at nothing but the member.
    std::function<bool(const BxpkMember&)> keep;
    // A source of `parallel_from_bytes` or more that may be read from several threads (a file) is
    // read by several workers, which take runs of the file's own members, with everything nested
    // in them, in turn: as many workers as `workers`, or as the machine and the file's size suggest
    // when it is 0. The list is the one a reading in order gives, failures and limits included: a
    // run that limits shared with the runs before it could have changed is read again, in order.
    std::size_t workers = 0;
    std::uint64_t parallel_from_bytes = 8ull << 20;
    // Starts the workers; when it starts none, the members are read in order.
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    // Told of every member of the list the reading gives, when set.
    MemberNotes* notes = nullptr;
};
VuveResult<std::vector<BxpkMember>> read_bxpk_members(source::ReadAhead& reads, const MemberReading& reading);

// The recursive step over one package [start, end) of the source. Members are appended to
// `members`; `path` holds the names of the enclosing package members; `aggregate_budget` is the
// index byte budget left for the whole source, reduced in place.
VuveResult<void> read_bxpk_index(const source::ByteSource& source, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::string>& path, std::vector<BxpkMember>& members,
                                 std::uint64_t& aggregate_budget);
VuveResult<void> read_bxpk_index(source::ReadAhead& reads, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::string>& path, std::vector<BxpkMember>& members,
                                 std::uint64_t& aggregate_budget, const MemberSeen& seen = {});

// Cursor reads over index bytes held in memory: each takes its field from the front of `rest`,
// or fails with "truncated binary field".
VuveResult<std::uint32_t> read_u32_le(std::span<const std::uint8_t>& rest);
VuveResult<std::uint64_t> read_u64_le(std::span<const std::uint8_t>& rest);
VuveResult<std::span<const std::uint8_t>> read_bytes(std::span<const std::uint8_t>& rest, std::size_t n);
VuveResult<std::array<std::uint8_t, 40>> read_block40(std::span<const std::uint8_t>& rest);

}  // namespace container
}  // namespace korvel_vuve
