#pragma once
// Fixture writer for BXPK packages: the payload (member contents in the order added, with gaps
// on request), the index of entries and the 16-byte trailer. Every field that a reader checks
// has a knob that writes it broken: counts, sizes, offsets, lengths, name lengths, names that
// are not UTF-8, leftover index bytes, versions and tags. Packages nest by adding a built
// package as a member.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::bxpk {

struct MemberSpec {
    Bytes name;  // raw bytes, so a name need not be UTF-8
    Bytes bytes;
    std::uint64_t carried_u64 = 0;
    std::array<std::uint8_t, 40> carried_block{};
    std::uint64_t gap_before = 0;  // zero bytes in the payload before this member
    bool write_bytes = true;       // false: nothing goes into the payload for this member
    // Written into the entry instead of the real values.
    std::optional<std::uint32_t> name_length;
    std::optional<std::uint64_t> length;
    std::optional<std::uint64_t> offset;
};

struct PackageOptions {
    std::optional<std::uint32_t> count;       // trailer member count
    std::optional<std::uint32_t> index_size;  // trailer index size
    std::uint32_t version = 1;
    Bytes tag = ascii("KPXB");
    Bytes index_tail;    // bytes after the last entry, counted in the real index size
    Bytes payload_tail;  // bytes after the last member's contents
    std::optional<Bytes> index;  // the whole index as is
};

class BxpkBuilder {
public:
    BxpkBuilder& add(std::string_view name, Bytes bytes);
    BxpkBuilder& add(std::string_view name, std::string_view text) { return add(name, ascii(text)); }
    BxpkBuilder& add(MemberSpec member);

    PackageOptions options;

    std::size_t size() const { return members_.size(); }
    MemberSpec& member(std::size_t i) { return members_.at(i); }
    const MemberSpec& member(std::size_t i) const { return members_.at(i); }
    // Where the bytes of member i go, relative to the package's first byte.
    std::uint64_t offset_of(std::size_t i) const;
    Bytes build() const;

private:
    std::vector<MemberSpec> members_;
};

// One index entry as written: u32 name length, the name, u64 carried, u64 length, u64 offset,
// the 40-byte carried block.
Bytes index_entry(std::string_view name, std::uint64_t length, std::uint64_t offset, std::uint64_t carried_u64 = 0,
                  const std::array<std::uint8_t, 40>& carried_block = {});
// The 16-byte trailer.
Bytes trailer(std::uint32_t count, std::uint32_t index_size, std::uint32_t version = 1, std::string_view tag = "KPXB");

// `levels` packages nested in each other, the returned one being level 1: the package of level k
// holds one member "p" + (k + 1), the package of the next level, and the innermost package holds
// one member "leaf" with the bytes `leaf`.
Bytes nested_packages(std::size_t levels, Bytes leaf = ascii("leaf"));

}  // namespace korvel_testkit::bxpk
