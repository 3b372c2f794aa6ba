#pragma once
// The home page as the shell runs it: its preparation before every frame's UI, and its body in
// the central area while the home page is shown, with the clear-history question after it.
#include "korvel_ui/tk.hpp"

namespace host {
struct HostUi;
}

namespace ui::home {

void shell_prepare(host::HostUi& host, tk::Context& ctx);
void shell_page(tk::Ui& area, host::HostUi& host);

}  // namespace ui::home
