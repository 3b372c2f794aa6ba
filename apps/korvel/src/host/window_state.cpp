#include "host/window_state.hpp"

namespace host {

LoadedWindowState load_window_state(const std::expected<std::filesystem::path, std::string>&) {
    // The window.json reader and writer belong to the state documents; until they are part of
    // this build the window opens with the default state and nothing is recorded or saved.
    return LoadedWindowState{};
}

WindowDescriptor window_descriptor(const SavedWindowState& saved) {
    WindowDescriptor d;
    d.app_id = std::string(application_id);
    if (saved.size) {
        d.width = saved.size->first;
        d.height = saved.size->second;
    }
    d.maximized = saved.maximized;
    d.fullscreen = saved.fullscreen;
    return d;
}

}  // namespace host
