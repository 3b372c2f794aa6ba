#pragma once
// What the model's panels share: the heading of a tool panel by its index, and the notice over the
// model view while it is being prepared.
#include <cstdint>
#include <functional>

#include "korvel_ui/tk.hpp"

namespace ui {

// The heading of a model tool panel by its index (0 Inspect … 4 Tags).
void tool_heading(tk::Ui& ui, std::uint8_t tool);

namespace model {
// A foreground area over the model view's rectangle running the "Preparing 3D view…" notice
// (`notice`, or the notice text centred when none is given).
void preparing_view_host(tk::Context& ctx, tk::Rect view, const std::function<void(tk::Ui&)>& notice = {});
}  // namespace model

}  // namespace ui
