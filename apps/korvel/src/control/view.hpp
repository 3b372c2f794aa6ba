#pragma once
// The restorable view of what the application shows right now, as the state snapshot reports it
// and the upkeep and the view operations compare it.

#include <array>
#include <cstdint>
#include <optional>

#include "control/control.hpp"
#include "korvel_control/view.hpp"

namespace control::view {

// One side of the viewport in physical pixels: the extent times `scale`, rounded half away from
// zero, negative or not a number as 0, at most 16384.
std::uint32_t physical_side(float min, float max, float scale);
// Width and height of the host's view area at `scale`, by `physical_side`.
std::array<std::uint32_t, 2> physical_viewport(const HostRecord& host, float scale);

// The view of the displayed occurrence; nothing on the home page, while something loads, with no
// document open, in the model view without an open model, or in the sheet view without an active
// sheet. The model camera and sheet transform are copied unchanged; the session and the source
// fingerprint are the control state's.
std::optional<korvel_control::view::View> current(const ControlState& control,
                                                  const korvel_app::application::Application& app,
                                                  const HostRecord& host, float scale);

}  // namespace control::view
