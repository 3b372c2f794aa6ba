#pragma once
// Texts, linear dimensions and construction lines keep objects inside them that are located by
// structural checks rather than read field by field.

#include <cstdint>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::annotations {

DecodeResult<DimensionEnd> read_dimension_end(LegacyArchive& archive);
// The length of the bytes after a construction line's fixed part: 0, 4 or 7.
std::uint64_t trailer_length_probe(const LegacyArchive& archive);

}  // namespace korvel_skp::decode::legacy::archive::annotations
