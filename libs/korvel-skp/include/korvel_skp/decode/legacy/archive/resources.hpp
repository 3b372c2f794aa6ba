#pragma once
// Layers, materials, bitmaps and fonts of the archive: the texture both materials and layers
// carry, and the model's run of layer objects.

#include <cstdint>
#include <utility>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::resources {

DecodeResult<void> read_texture(LegacyArchive& archive, LegacyObject& record);
// An f64 and a flag byte: the value when the flag is not 0, else 0.
DecodeResult<double> read_optional_f64(LegacyArchive& archive);
// Whether a layer object starts at `position`: a CLayer class record, a class reference to the
// CLayer class, or (when `any_class` is set) any class reference.
bool layer_start_at(const LegacyArchive& archive, std::uint64_t position, bool any_class);
// Consecutive layer objects (null tags between them skipped), appended to the lists given.
DecodeResult<void> read_layer_list(LegacyArchive& archive, bool any_class, std::vector<std::uint64_t>* slots,
                                   std::vector<std::pair<std::uint64_t, SharedObject>>* layers);

}  // namespace korvel_skp::decode::legacy::archive::resources
