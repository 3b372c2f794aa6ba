#include "control/snapshot.hpp"

#include <chrono>

namespace control::snapshot {

namespace {
constexpr korvel_base::Duration unsettled_repaint = std::chrono::milliseconds(16);
}

void update(ControlState& control, korvel_app::application::Application&, UiPort& ui, const WindowRecord&) {
    if (control.pending_capture || control.capture_in_flight) ui.request_repaint_after(unsettled_repaint);
}

}  // namespace control::snapshot
