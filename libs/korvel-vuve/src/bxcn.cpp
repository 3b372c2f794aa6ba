#include "korvel_vuve/bxcn.hpp"

#include <array>
#include <cstring>

#include "korvel_base/result.hpp"

namespace korvel_vuve::bxcn {

namespace {

bool holds(const source::Bytes& bytes, std::string_view tag) {
    return bytes.size() == tag.size() && std::memcmp(bytes.data(), tag.data(), tag.size()) == 0;
}

std::uint32_t u32_le(const source::Bytes& b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

VuveError malformed(std::string message) { return vuve_error(VuveErrorKind::Malformed, std::move(message)); }
VuveError unsupported(std::string message) { return vuve_error(VuveErrorKind::Unsupported, std::move(message)); }

}  // namespace

VuveResult<ContainerKind> detect_container_kind(const source::ByteSource& source) {
    TRY(source.ensure_unchanged());
    const std::uint64_t n = source.len();
    if (n < 4) return std::unexpected(malformed("truncated VUVe container marker"));

    const auto tail = TRY(source::read_range(source, n - 4, n, 4));
    // A legacy model file is recognised by its tail alone, whatever its head holds.
    if (holds(tail, "ZRES")) return ContainerKind::LegacyZres;

    const auto head = TRY(source::read_range(source, 0, 4, 4));
    if (holds(head, "BXCN")) {
        const auto version = TRY(source::read_range(source, 4, 5, 1));
        if (version[0] == 1) return ContainerKind::Bxcn;
        return std::unexpected(unsupported("unsupported BXCN version"));
    }
    if (n < 16) return std::unexpected(malformed("truncated VUVe container header/trailer"));
    if (!holds(tail, "KPXB")) return std::unexpected(unsupported("unsupported VUVe container signature"));
    const auto version = TRY(source::read_range(source, n - 8, n - 4, 4));
    if (u32_le(version) == 1) return ContainerKind::Bxpk;
    return std::unexpected(unsupported("unsupported BXPK trailer version"));
}

VuveResult<SourceRange> member_range(const source::ByteSource&, const BxpkMember& member) {
    if (!member.location.is_direct()) {
        // Stream members come only from BXCN containers, whose reader is not part of this build.
        return std::unexpected(unsupported("BXCN stream members cannot be read in this build"));
    }
    if (member.length > UINT64_MAX - member.offset) return std::unexpected(malformed("member range overflow"));
    return SourceRange{member.offset, member.offset + member.length};
}

}  // namespace korvel_vuve::bxcn
