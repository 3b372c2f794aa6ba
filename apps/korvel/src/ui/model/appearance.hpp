#pragma once
// The appearance page of the Light & appearance panel: the model view's background, the advanced
// viewer lighting (lit or unlit, a manual sun and an ambient fill), the way back to the published
// appearance and the link to the shadow and quality settings. It keeps nothing between frames:
// each frame edits a copy of the application's record, and what differs is issued at its end.
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_app/application/command.hpp"
#include "korvel_ui/tk.hpp"

namespace korvel_app::reader {
struct ResidentModel;
}

namespace ui::model {
struct ShellContext;
}

namespace ui::model::appearance {

// The values the viewer lighting rows reset to: direction 240°, altitude 35°, 10,000 lux, 350.
inline constexpr korvel_app::application::Lighting lighting_defaults{};

// The panel; true when "Shadows and quality settings" was activated in this frame.
bool panel(ShellContext& context, tk::Ui& ui);

// The viewer lighting block over the edited record and lighting mode (true: unlit).
void viewer_lighting(tk::Ui& ui, korvel_app::application::Lighting& lighting, bool& unlit,
                     const korvel_app::application::Lighting& defaults);

// The name of the model's own environment that the record references, which the background list
// offers as its sixth choice; none when it references none or one outside the model's list.
std::optional<std::string_view> named_background(const korvel_app::application::Lighting& lighting,
                                                 const korvel_app::reader::ResidentModel* model);

// Whether two records differ as the panel compares them: the four values exactly, the bytes, and
// the environment reference (equal when neither references one, whatever its index).
bool differs(const korvel_app::application::Lighting& a, const korvel_app::application::Lighting& b);

// What the panel issues at the end of a frame: the reset and Lit when reset was activated (the
// edits of that frame dropped), else the edited record when it differs, then the lighting mode
// when it differs.
std::vector<korvel_app::application::Command> frame_commands(const korvel_app::application::Lighting& edited, bool unlit,
                                                             const korvel_app::application::Lighting& current, bool current_unlit,
                                                             bool reset);

}  // namespace ui::model::appearance
