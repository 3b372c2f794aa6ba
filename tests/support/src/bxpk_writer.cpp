/*
 * Assembles package bytes in memory: member data first, then an index describing the members, then
 * a trailer with count, index size, version and tag. The builder merely collects member specs, and
 * build lays them out in the order they were added. Sizes, offsets and counts are derived from the
 * members unless an override is set, so a package can be made to disagree with its own contents.
 * The free functions make a single index entry, a lone trailer, or packages stored inside
 * packages.
 */
#include "korvel_testkit/bxpk_writer.hpp"

#include <stdexcept>

namespace korvel_testkit::bxpk {

namespace {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The name length is written as given and not taken from name, so an entry can claim more or fewer
// name bytes than really follow.
Bytes entry_bytes(const Bytes& name, std::uint32_t name_length, std::uint64_t length, std::uint64_t offset,
                  std::uint64_t carried_u64, const std::array<std::uint8_t, 40>& block) {
    Bytes out;
    put_u32(out, name_length);
    append(out, name);
    put_u64(out, carried_u64);
    put_u64(out, length);
    put_u64(out, offset);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace

BxpkBuilder& BxpkBuilder::add(std::string_view name, Bytes bytes) {
    MemberSpec member;
    member.name = ascii(name);
    member.bytes = std::move(bytes);
    return add(std::move(member));
}

BxpkBuilder& BxpkBuilder::add(MemberSpec member) {
    members_.push_back(std::move(member));
    return *this;
}

// Walks the same layout as build and ignores an offset override, so it gives the place where the
// data really lands. With a first member of 10 bytes and no gap, and a second with a gap of 4,
// offset_of(1) is 10 + 4 = 14.
std::uint64_t BxpkBuilder::offset_of(std::size_t i) const {
    if (i >= members_.size()) throw std::out_of_range("BxpkBuilder::offset_of");
    std::uint64_t at = 0;
    for (std::size_t k = 0;; ++k) {
        at += members_[k].gap_before;
        if (k == i) return at;
        if (members_[k].write_bytes) at += members_[k].bytes.size();
    }
}

Bytes BxpkBuilder::build() const {
    Bytes payload;
    Bytes index;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const MemberSpec& m = members_[i];
        payload.insert(payload.end(), m.gap_before, 0);
        const std::uint64_t offset = payload.size();
        if (m.write_bytes) append(payload, m.bytes);
        // A member with write_bytes unset still gets an entry, with its full size and the offset
        // where its data would have begun.
        append(index, entry_bytes(m.name, m.name_length.value_or(static_cast<std::uint32_t>(m.name.size())),
                                  m.length.value_or(m.bytes.size()), m.offset.value_or(offset), m.carried_u64,
                                  m.carried_block));
    }
    append(payload, options.payload_tail);
    append(index, options.index_tail);
    // A replacement index drops the entries and index_tail. It must be in place before the trailer
    // is made, because the default index size is measured from it.
    if (options.index) index = *options.index;
    Bytes out = std::move(payload);
    append(out, index);
    Bytes tail;
    put_u32(tail, options.count.value_or(static_cast<std::uint32_t>(members_.size())));
    put_u32(tail, options.index_size.value_or(static_cast<std::uint32_t>(index.size())));
    put_u32(tail, options.version);
    append(tail, options.tag);
    append(out, tail);
    return out;
}

Bytes index_entry(std::string_view name, std::uint64_t length, std::uint64_t offset, std::uint64_t carried_u64,
                  const std::array<std::uint8_t, 40>& carried_block) {
    return entry_bytes(ascii(name), static_cast<std::uint32_t>(name.size()), length, offset, carried_u64,
                       carried_block);
}

Bytes trailer(std::uint32_t count, std::uint32_t index_size, std::uint32_t version, std::string_view tag) {
    Bytes out;
    put_u32(out, count);
    put_u32(out, index_size);
    put_u32(out, version);
    append(out, ascii(tag));
    return out;
}

// Levels 0 and 1 both give just the package holding the leaf. With 3, the loop wraps it as "p3"
// and then as "p2", so the outermost package holds "p2".
Bytes nested_packages(std::size_t levels, Bytes leaf) {
    BxpkBuilder innermost;
    innermost.add("leaf", std::move(leaf));
    Bytes package = innermost.build();
    for (std::size_t level = levels; level > 1; --level) {
        BxpkBuilder outer;
        outer.add("p" + std::to_string(level), std::move(package));
        package = outer.build();
    }
    return package;
}

}  // namespace korvel_testkit::bxpk
