#pragma once
// The class readers the dispatcher calls, one per class of the archive, and the small pieces
// they share. Each fills the record it is given; the dispatcher took the object's slot before.

#include <string_view>

#include "korvel_skp/decode/legacy/archive.hpp"

namespace korvel_skp::decode::legacy::archive {

using ClassReader = DecodeResult<void> (*)(LegacyArchive&, LegacyObject&, std::uint64_t own_slot);

DecodeError runtime(std::string_view fixed_text);
DecodeError out_of_range(std::string_view fixed_text);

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
