#pragma once
// What a pointer drag on a drawing's measurements holds on to.
#include <cstdint>

namespace korvel_app::sheet::measure::edit {

// The handle under the pointer: a point of a measurement, the midpoint of one of its segments
// (point index i stands for the segment from point i to point i + 1, the closing one included),
// or nothing.
enum class HandleKind : std::uint8_t { Point = 0, Midpoint = 1, Nothing = 2 };

struct DragTarget {
    std::uint64_t measurement = 0;
    HandleKind kind = HandleKind::Nothing;
    std::uint64_t point = 0;
};

}  // namespace korvel_app::sheet::measure::edit
