#include "korvel_skp/decode/legacy/archive/walk.hpp"

#include "korvel_base/bytes.hpp"

namespace korvel_skp::decode::legacy::archive::walk {

namespace {

constexpr std::uint64_t marker_search = 12;
constexpr std::uint64_t count_offsets[] = {1, 5, 9, 13, 17, 21, 25, 29};

}  // namespace

std::optional<std::uint64_t> find_empty_string(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                               std::uint64_t position) {
    length = std::min<std::uint64_t>(length, bytes.size());
    for (std::uint64_t k = 0; k < marker_search; ++k) {
        const std::uint64_t at = position + k;
        if (at > length || length - at < 4) break;
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xFE && bytes[at + 2] == 0xFF) {
            if (bytes[at + 3] != 0) return std::nullopt;
            return at + 4;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> find_count(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                                  std::uint64_t position, std::uint32_t limit,
                                                                  const LegacyArchive& archive) {
    length = std::min<std::uint64_t>(length, bytes.size());
    const auto empty = find_empty_string(bytes, length, position);
    if (!empty) return std::nullopt;
    for (const std::uint64_t offset : count_offsets) {
        const std::uint64_t at = *empty + offset;
        if (at > length || length - at < 4) break;
        const std::uint32_t count = korvel_base::bytes::le32(bytes, at);
        if (count >= 1 && count <= limit && archive.object_start_at(at + 4)) return std::pair{count, at + 4};
    }
    return std::nullopt;
}

}  // namespace korvel_skp::decode::legacy::archive::walk
