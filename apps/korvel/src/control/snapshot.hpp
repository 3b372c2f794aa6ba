#pragma once
// The per-frame control upkeep that dispatch runs before its first request and after each
// successful one, and the host once more after its services.

#include "control/control.hpp"

namespace control::snapshot {

// Keeps the frame repainting while a capture waits or is read back. The state snapshot, and with
// it the advance of the state revision, is not part of this build: the revision stays at 0, the
// value every reply reports.
void update(ControlState& control, korvel_app::application::Application& app, UiPort& ui, const WindowRecord& window);

}  // namespace control::snapshot
