#pragma once
// The geometry graph of the archive (vertices, edges, edge uses, loops, faces) is read by the
// class readers; what other readers share of it is the drawing-element header.

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::topology {

// Material, element bytes and the layer reference (kept as its raw tag; a layer given as a
// long tag or a new object leaves 0).
DecodeResult<void> read_drawbase_layer(LegacyArchive& archive, LegacyObject& record);

}  // namespace korvel_skp::decode::legacy::archive::topology
