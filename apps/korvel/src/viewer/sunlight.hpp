#pragma once
// The sunlight's per-frame step: the clock-following sun and the daylight study advance once per
// frame, and the UI is asked for the frames they need.

#include <optional>

#include "korvel_app/application/application.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_ui/tk.hpp"

namespace viewer::sunlight {

// The wall-clock time of `clock` as a local date and time in the process's time zone; none when
// the system cannot express it as a calendar time.
std::optional<korvel_app::reader::LocalDateTime> local_now(const korvel_base::Clock& clock);

// Records the frame's local time, follows the clock (when `allowed`) and advances a running
// daylight study by the time since the previous call on `clock`'s monotonic line (zero on the
// first). Asks for a repaint when the clock's next minute begins and every 16 ms while a study
// runs. Without permission the clock is not followed and a study stops; a newly shown model's
// sun is still built.
void frame_hook(korvel_app::application::Application& app, ::ui::tk::Context& ctx,
                const korvel_app::reader::LocalDateTime& now, bool allowed, const korvel_base::Clock& clock);

}  // namespace viewer::sunlight
