#pragma once
// The window's saved state as the host uses it: what the window opens with, and the tracker
// that records the window while it runs and saves the record when the run ends.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace host {

struct SavedWindowState {
    std::optional<std::pair<std::uint16_t, std::uint16_t>> size;  // logical pixels
    bool fullscreen = false;
    bool maximized = false;
    bool operator==(const SavedWindowState&) const = default;
};

class WindowStateTracker {
public:
    virtual ~WindowStateTracker() = default;
    // The window's inner size in logical pixels and whether it is maximized.
    virtual void observe(float width, float height, bool maximized) = 0;
    virtual bool fullscreen() const = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    // Writes what changed since the last save; a failure is the text that follows
    // "Window state could not be saved: ".
    virtual std::expected<void, std::string> save() = 0;
};

struct LoadedWindowState {
    SavedWindowState state;
    std::unique_ptr<WindowStateTracker> tracker;  // none: nothing is recorded or saved
};

// Reads the saved state from window.json (or the reason the state folder is unavailable).
LoadedWindowState load_window_state(const std::expected<std::filesystem::path, std::string>& path);

struct WindowDescriptor {
    std::string title = "Tavlix";
    std::string app_id;
    std::uint32_t width = 1280, height = 800;  // logical pixels
    std::uint32_t min_width = 800, min_height = 600;
    bool centred = true;
    bool maximized = false;
    bool fullscreen = false;  // borderless, on the current monitor
    bool operator==(const WindowDescriptor&) const = default;
};

// The product's reverse-domain identifier (20 characters).
inline constexpr std::string_view application_id = "com.tavlix.viewer.ui";

WindowDescriptor window_descriptor(const SavedWindowState& saved);

}  // namespace host
