#pragma once
// Recognising a VUVe source by its bytes, locating container members, and opening a source into
// its members and catalog. The three layouts are a BXPK package, a BXCN container and a bare
// legacy ZRES model.

#include <cstdint>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve {

enum class ContainerKind : std::uint8_t {
    Bxpk = 0,
    Bxcn = 1,
    LegacyZres = 2,
};

// An absolute byte range [start, end) of a source.
struct SourceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const SourceRange&) const = default;
};

namespace bxcn {

// Looks only at the head and the tail: a "ZRES" tail wins over everything, then a "BXCN" head
// with its version byte, then a "KPXB" tail with its trailer version.
VuveResult<ContainerKind> detect_container_kind(const source::ByteSource& source);

// The member's absolute byte range: [offset, offset + length) for a direct member, the located
// stream for a member held in a BXCN stream.
VuveResult<SourceRange> member_range(const source::ByteSource& source, const BxpkMember& member);

}  // namespace bxcn
}  // namespace korvel_vuve
