#include "korvel_vuve/container.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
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

// One parsed index entry, offsets still relative to its package.
struct IndexEntry {
    std::string name;
    std::uint64_t carried_u64 = 0;
    std::uint64_t length = 0;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 40> carried_block{};
};

// Step 11: every entry of the index, each field by the cursor reads.
VuveResult<std::vector<IndexEntry>> parse_entries(std::span<const std::uint8_t> index, std::uint32_t count,
                                                  std::uint64_t payload) {
    std::vector<IndexEntry> entries;
    entries.reserve(count);
    std::unordered_set<std::string> names;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        IndexEntry entry;
        const auto name_length = TRY(read_u32_le(index));
        if (name_length == 0 || name_length > limits::name_bytes)
            return std::unexpected(failure(VuveErrorKind::Malformed, "empty or oversized member name"));
        const auto name = TRY(read_bytes(index, name_length));
        entry.name = korvel_base::bytes::as_text(name);
        if (!korvel_base::utf8::is_valid(entry.name))
            return std::unexpected(failure(VuveErrorKind::Malformed, "member name is not UTF-8"));
        if (!names.insert(entry.name).second)
            return std::unexpected(failure(VuveErrorKind::Malformed, "duplicate member name"));
        entry.carried_u64 = TRY(read_u64_le(index));
        entry.length = TRY(read_u64_le(index));
        entry.offset = TRY(read_u64_le(index));
        entry.carried_block = TRY(read_block40(index));
        if (entry.length > UINT64_MAX - entry.offset || entry.offset + entry.length > payload)
            return std::unexpected(
                failure(VuveErrorKind::Malformed, "member " + entry.name + " extends outside payload"));
        entries.push_back(std::move(entry));
    }
    if (!index.empty()) return std::unexpected(failure(VuveErrorKind::Malformed, "unconsumed BXPK index bytes"));
    return entries;
}

// Step 13. Entries are ordered by offset and then by length, stably, so a zero-length member at
// the offset of a non-empty one is judged the same way whatever order the index lists them in.
VuveResult<void> check_overlap(const std::vector<IndexEntry>& entries) {
    std::vector<const IndexEntry*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const IndexEntry* a, const IndexEntry* b) {
        return a->offset != b->offset ? a->offset < b->offset : a->length < b->length;
    });
    std::uint64_t previous_end = 0;
    for (const IndexEntry* entry : sorted) {
        if (entry->offset < previous_end)
            return std::unexpected(failure(VuveErrorKind::Malformed, "overlapping BXPK members"));
        previous_end = entry->offset + entry->length;
    }
    return {};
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

VuveResult<void> read_bxpk_index(const source::ByteSource& source, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::string>& path, std::vector<BxpkMember>& members,
                                 std::uint64_t& aggregate_budget) {
    if (path.size() >= limits::nesting)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK nesting resource limit exceeded"));
    if (end < limits::trailer_bytes || end - limits::trailer_bytes < start)
        return std::unexpected(failure(VuveErrorKind::Malformed, "truncated BXPK trailer"));

    const auto trailer = TRY(source::read_range(source, end - limits::trailer_bytes, end, limits::trailer_bytes));
    const std::uint32_t count = le32(trailer, 0);
    const std::uint64_t index_size = le32(trailer, 4);
    const std::uint32_t version = le32(trailer, 8);
    if (index_size > limits::index_bytes)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK index resource limit exceeded"));
    if (aggregate_budget < index_size)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "aggregate BXPK index resource limit exceeded"));
    // Charged now and never given back, so a hostile file cannot make the reader re-read the
    // same index bytes without bound through failing nested packages.
    aggregate_budget -= index_size;

    const std::uint64_t index_end = end - limits::trailer_bytes;
    if (index_end < index_size || index_end - index_size < start)
        return std::unexpected(failure(VuveErrorKind::Malformed, "index outside input"));
    const std::uint64_t index_start = index_end - index_size;
    const std::uint64_t payload = index_start - start;

    const auto index = TRY(source::read_range(source, index_start, index_end, limits::index_bytes));
    if (version != 1 || as_text(std::span(trailer).subspan(12)) != "KPXB")
        return std::unexpected(
            failure(VuveErrorKind::Unsupported, "unsupported container: need BXPK trailer tag 1 / KPXB"));
    if (count > limits::members_per_package)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "BXPK member/index resource limit exceeded"));
    if (index_size / limits::min_entry_bytes < count)
        return std::unexpected(failure(VuveErrorKind::Malformed, "member count cannot fit in index"));

    const auto entries = TRY(parse_entries(index, count, payload));
    TRY(check_overlap(entries));

    for (const IndexEntry& entry : entries) {
        if (members.size() >= limits::total_members)
            return std::unexpected(failure(VuveErrorKind::ResourceLimit, "total member resource limit exceeded"));
        if (entry.offset > UINT64_MAX - start)
            return std::unexpected(failure(VuveErrorKind::Malformed, "absolute offset overflow"));
        const std::uint64_t absolute = start + entry.offset;
        if (entry.length > UINT64_MAX - absolute)
            return std::unexpected(failure(VuveErrorKind::Malformed, "absolute end overflow"));
        const std::uint64_t absolute_end = absolute + entry.length;

        const auto head = TRY(source::read_range(source, absolute, absolute + std::min<std::uint64_t>(entry.length, 8), 8));
        const auto tail = TRY(source::read_range(source, absolute_end - std::min<std::uint64_t>(entry.length, 4),
                                                 absolute_end, 4));

        path.push_back(entry.name);
        BxpkMember member;
        member.path = path;
        member.location = MemberLocation::direct();
        member.offset = absolute;
        member.length = entry.length;
        member.carried_u64 = entry.carried_u64;
        member.carried_block = entry.carried_block;
        member.kind = classify(head, tail);
        const std::size_t own_record = members.size();
        members.push_back(std::move(member));

        if (members[own_record].kind == BxpkMemberKind::Bxpk) {
            const std::size_t depth = path.size();
            auto nested = read_bxpk_index(source, absolute, absolute_end, path, members, aggregate_budget);
            path.resize(depth);
            if (!nested) {
                if (ends_reading(nested.error().kind)) return std::unexpected(std::move(nested.error()));
                // A damaged nested package stays listed, with nothing of its contents.
                members.resize(own_record + 1);
                VuveError problem = std::move(nested.error());
                problem.path = path;
                members[own_record].problems.push_back(std::move(problem));
            }
        }
        path.pop_back();
    }
    return {};
}

VuveResult<std::vector<BxpkMember>> read_bxpk_members(const source::ByteSource& source) {
    std::uint64_t aggregate_budget = limits::aggregate_index_bytes;
    std::vector<std::string> path;
    std::vector<BxpkMember> members;
    TRY(read_bxpk_index(source, 0, source.len(), path, members, aggregate_budget));
    TRY(source.ensure_unchanged());
    return members;
}

}  // namespace container
}  // namespace korvel_vuve
