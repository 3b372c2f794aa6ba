#pragma once
// The host's UI resource and the host's application record in their first form: what the
// window frame needs each frame beyond the UI context.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.hpp"
#include "host/window_state.hpp"
#include "korvel_base/clock.hpp"
#include "platform/disk_cache.hpp"
#include "runtime/launch/cache_maintenance.hpp"
#include "ui/tk.hpp"

namespace host {

struct HostApp {
    std::string graphics_description = "unavailable (no device selected)";
    std::string graphics_summary;
    std::uint32_t max_texture_side = 8192;
    std::optional<double> frames_per_second;
    std::uint16_t frame_limit = 0;  // frames per second; 0 is no limit
    std::uint8_t adapter_class = 2;
    float render_scale = 1.0f;
    korvel_base::Instant frame_clock;
    bool window_occluded = false;
    bool suspended = false;
    bool maximized = false;
    std::array<bool, 3> sample_support{};  // 2, 4 and 8 samples per pixel
    std::unique_ptr<WindowStateTracker> window_state;
};

// Lives on the main thread for the whole run.
struct HostUi {
    cli::Options launch;
    std::optional<HostApp> app;
    std::unique_ptr<WindowStateTracker> window_state;  // until the first frame moves it into the record
    std::shared_ptr<::ui::tk::Context> ui;
    // The run's disk tile cache (none without a state folder), handed to every project opened and
    // to the saving service as its limits; and its maintenance runs.
    std::shared_ptr<platform::disk_cache::DiskCache> disk_cache;
    runtime::launch::CacheMaintenance cache_maintenance;
};

// Builds the record once the UI context and the device exist, installing into the context what
// every later frame needs: the fonts and the two theme palettes.
std::expected<HostApp, std::string> build_app(::ui::tk::Context& ctx, std::uint32_t max_texture_side);

}  // namespace host
