/*
 * Turns the persisted window record into the host's own types. Loading copies out a plain state
 * for opening the window, then hands the record to a tracker, which save() later writes from. The
 * descriptor is built from that plain state and keeps its defaults where nothing was saved.
 */
#include "host/window_state.hpp"

#include "korvel_app/persistence/window.hpp"

namespace host {

namespace {

namespace window = korvel_app::persistence::window;

// The state documents' window record behind the host's tracker.
class PersistedWindow final : public WindowStateTracker {
public:
    explicit PersistedWindow(window::WindowPersistence record) : record_(std::move(record)) {}
    void observe(float width, float height, bool maximized) override { window::observe(record_, width, height, maximized); }
    bool fullscreen() const override { return record_.current.fullscreen; }
    // Changes the record in memory only; the file waits for save().
    void set_fullscreen(bool fullscreen) override { record_.current.fullscreen = fullscreen; }
    std::expected<void, std::string> save() override {
        auto saved = window::save(record_);
        if (!saved) return std::unexpected(saved.error().fmt());
        return {};
    }

private:
    window::WindowPersistence record_;
};

}  // namespace

LoadedWindowState load_window_state(const std::expected<std::filesystem::path, std::string>& path) {
    LoadedWindowState out;
    // Without a state folder there is nothing to record and nothing is saved.
    if (!path) return out;
    auto record = window::load(path);
    out.state.fullscreen = record.current.fullscreen;
    out.state.maximized = record.current.maximized;
    if (record.current.size) out.state.size = std::pair(record.current.size->width, record.current.size->height);
    // The move comes last because the lines above still read the record.
    out.tracker = std::make_unique<PersistedWindow>(std::move(record));
    return out;
}

WindowDescriptor window_descriptor(const SavedWindowState& saved) {
    WindowDescriptor d;
    d.app_id = std::string(application_id);
    // Without a saved size the descriptor keeps its default of 1280 × 800.
    if (saved.size) {
        d.width = saved.size->first;
        d.height = saved.size->second;
    }
    d.maximized = saved.maximized;
    d.fullscreen = saved.fullscreen;
    return d;
}

}  // namespace host
