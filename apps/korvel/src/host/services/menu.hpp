#pragma once
// The main-menu services: what each menu action does to the host's UI state and the application,
// and where the keyboard focus goes afterwards.
#include <cstdint>
#include <optional>

#include "ui/menu/menu.hpp"

namespace host {
struct HostUi;
}

namespace ui::menu {

// The menu's view of the host: the application state, the shell's open-dialog byte, the
// fullscreen state (2 without a window record), the export-busy flag and the model help flags.
MenuContext context_for(host::HostUi& host);

// Opens the settings dialog as the menu's Settings… entry does: the focus returns to the menu
// button, the working copies start from the current settings, pending tile work is dropped. The
// tab shown last stays unless `tab` names one (the model appearance panel's link opens Models).
void open_settings_dialog(host::HostUi& host, std::optional<std::uint8_t> tab = std::nullopt);

// Carries out the action (kind and payload); kind 255 does nothing more. Each call first applies
// the automatic 3D quality tier; the frame calls it every frame with the menu's keys, the menu's
// entry only with what was chosen there.
void main_menu_services(host::HostUi& host, tk::Context& ctx, std::uint8_t kind, std::uint8_t payload);

}  // namespace ui::menu
