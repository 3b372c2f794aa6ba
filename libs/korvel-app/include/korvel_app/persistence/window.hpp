#pragma once
// The window's size, maximized and fullscreen state between runs (window.json). Loaded before
// the window exists, observed while it lives, saved when it closes; a save writes only what
// changed, on the thread "korvel-window-save" while the caller waits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/persistence/state.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"

namespace korvel_app::persistence::window {

namespace json = korvel_base::json;

namespace limits {
inline constexpr std::uint32_t min_width = 800;
inline constexpr std::uint32_t min_height = 600;
inline constexpr std::uint32_t max_side = 32768;
}  // namespace limits

struct Size {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const Size&) const = default;
};

struct WindowState {
    std::optional<Size> size;  // only within 800..32768 by 600..32768
    bool fullscreen = false;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

struct WindowPersistence {
    // The path of window.json, or why the state folder is unavailable (state.unreadable).
    std::variant<std::filesystem::path, failure::Failure> target;
    std::optional<failure::Failure> load_failure;
    WindowState saved;
    WindowState current;
};

// The window rules for the data of a window document.
std::expected<void, std::string> validate(const json::Value& document);

// Reads window.json (`target` is its path, or the text explaining why the state folder is
// unavailable). A file that cannot be used leaves the defaults with the failure beside them.
WindowPersistence load(const std::expected<std::filesystem::path, std::string>& target);

// Records the window's inner size in logical pixels and its maximized flag.
void observe(WindowPersistence& record, float width, float height, bool maximized);

// One member of window.json's data to set.
using Change = std::pair<std::string, json::Value>;
// The members that differ between the saved and the current state, in writing order.
std::vector<Change> changes(const WindowState& saved, const WindowState& current);

// Writes the changes since the last save on the thread "korvel-window-save" and waits for it.
std::expected<void, failure::Failure> save(WindowPersistence& record,
                                           korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace korvel_app::persistence::window

namespace korvel_app::persistence {

// Sets each changed member of window.json's data, keeping the others as they are on disk.
std::expected<void, failure::Failure> write_window(const std::filesystem::path& path, StateStore store,
                                                   const std::vector<window::Change>& changes);

}  // namespace korvel_app::persistence
