#pragma once
// A counted list of entities. Read speculatively (the model's top level), an entity that fails
// is undone exactly (slots, class names, counters, reserved ranges, the inline set, the cursor)
// and ends the list with a warning; a cancellation is never absorbed.

#include <cstdint>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::entity_list {

DecodeResult<std::vector<ObjectRef>> read_entity_list(LegacyArchive& archive, std::uint32_t count, bool speculative);

}  // namespace korvel_skp::decode::legacy::archive::entity_list
