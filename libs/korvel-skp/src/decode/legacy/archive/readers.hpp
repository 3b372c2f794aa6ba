#pragma once
// The class readers the dispatcher calls, one per class of the archive, and the small pieces
// they share. Each fills the record it is given; the dispatcher took the object's slot before.

#include <array>
#include <bit>
#include <string_view>

#include "korvel_base/result.hpp"
#include "korvel_skp/decode/legacy/archive.hpp"

namespace korvel_skp::decode::legacy::archive {

using ClassReader = DecodeResult<void> (*)(LegacyArchive&, LegacyObject&, std::uint64_t own_slot);

DecodeError runtime(std::string_view fixed_text);
DecodeError out_of_range(std::string_view fixed_text);
// The failures of an object read stopped before its tag: cancelled, or nested too deep.
[[gnu::cold]] DecodeError cancelled_reading();
[[gnu::cold]] DecodeError too_deep();

// The bits set in each byte value (`std::popcount` is a library call on the baseline target).
inline constexpr auto flag_counts = [] {
    std::array<std::uint8_t, 256> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint8_t>(std::popcount(i));
    return counts;
}();

// The flag bytes newer files put behind an entity's attribute container reference.
[[gnu::always_inline]] inline DecodeResult<void> skip_flag_bytes(LegacyArchive& archive) {
    if (!archive.version_above_16) return {};
    auto& cursor = archive.cursor;
    const std::uint8_t flags = TRY(cursor.read_u8());
    // A byte for each flag set; when fewer are left, the cursor stops at the end.
    const std::uint64_t count = flag_counts[flags];
    if (count > cursor.remaining()) {
        cursor.position += cursor.remaining();
        return std::unexpected(out_of_range(texts::truncated));
    }
    cursor.position += count;
    return {};
}

// `read_entity_header` for the readers that keep nothing of it, with the same failures and the
// cursor left where it leaves it. Most entities name no attribute container: that header is
// passed over here, without a header made and dropped.
[[gnu::always_inline]] inline DecodeResult<void> skip_entity_header(LegacyArchive& archive) {
    auto& cursor = archive.cursor;
    if (cursor.remaining() >= 2 && cursor.data[cursor.position] == 0 && cursor.data[cursor.position + 1] == 0) [[likely]] {
        if (archive.cancelled()) [[unlikely]]
            return std::unexpected(cancelled_reading());
        if (archive.depth >= legacy::limits::object_depth) [[unlikely]]
            return std::unexpected(too_deep());
        cursor.position += 2;
        return skip_flag_bytes(archive);
    }
    TRY(read_entity_header(archive));
    return {};
}

// Topology.
DecodeResult<Point> read_vertex(LegacyArchive& archive);
DecodeResult<void> read_edge(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_edge_use(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_loop(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_face(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

// Resources.
DecodeResult<void> read_layer(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_material(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_dib(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_font(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

// Annotations and construction geometry.
DecodeResult<void> read_text(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_dimension(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_construction_line(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_construction_point(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_section_plane(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

}  // namespace korvel_skp::decode::legacy::archive
