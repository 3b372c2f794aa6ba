#pragma once
// A link-styled button whose click asks the host to open a web link after the frame.
#include <optional>
#include <string>
#include <string_view>

#include "ui/tk.hpp"

namespace platform::open_link {

// The localised text of `message` as a link (the style's link colour, underlined while hovered
// or focused); activating it places an open-link request for `link` in `request`, replacing an
// earlier one. Returns the link's response.
ui::tk::Response link_button(ui::tk::Ui& ui, std::string_view message, std::string_view link, std::optional<std::string>& request);

}  // namespace platform::open_link
