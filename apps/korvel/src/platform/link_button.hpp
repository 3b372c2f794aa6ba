#pragma once
// A link-styled button whose click asks the host to open a web link after the frame.
#include <optional>
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace platform::open_link {

// The localised text of `message` as a link (the style's link colour, underlined while hovered
// or focused); activating it places the link to open in `request`, replacing an earlier one.
// The panel hands it on as the host's open-link request (`host::request::OpenLink`), which the
// host carries out after the frame. Returns the link's response.
ui::tk::Response link_button(ui::tk::Ui& ui, std::string_view message, std::string_view link, std::optional<std::string>& request);

}  // namespace platform::open_link
