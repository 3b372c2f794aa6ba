#pragma once
// The host's UI resource and the host's application record: the application state together with
// what the shell needs beside it (logos, the shared built-in pictures, the graphics description,
// timing, the render-scale state), built once per process by `host::ui::build`.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.hpp"
#include "control/endpoint_availability.hpp"
#include "host/heap.hpp"
#include "host/memory.hpp"
#include "host/requests.hpp"
#include "host/services/model_view.hpp"
#include "runtime/cache_diagnostics.hpp"
#include "host/window_state.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/persistence/service.hpp"
#include "korvel_base/clock.hpp"
#include "platform/disk_cache.hpp"
#include "platform/memory_probe.hpp"
#include "runtime/launch/cache_maintenance.hpp"
#include "runtime/launch/launch.hpp"
#include "korvel_l10n/language.hpp"
#include "render/sheets/images.hpp"
#include "ui/agents/agents.hpp"
#include "ui/measure/panel.hpp"
#include "ui/dialogs/settings/dialog.hpp"
#include "ui/dialogs/sheet_export/state.hpp"
#include "render/sheets/tiles/renderer.hpp"
#include "ui/shell/shell.hpp"
#include "ui/home/home.hpp"
#include "korvel_ui/tk.hpp"


namespace render::sheets::overview {
struct OverviewTexture;
}

namespace control {
struct ControlState;
}

namespace host {

namespace canvas {
struct Parts;
}

// One logo in its two theme variants, made at the display scale of the build.
struct ThemedLogo {
    ::ui::tk::TextureHandle light, dark;
    float width = 0, height = 0;  // points
    std::uint16_t pixel_width = 0, pixel_height = 0;
    // The variant for the theme.
    ::ui::tk::TextureId texture(::ui::tk::Theme theme) const { return theme == ::ui::tk::Theme::Dark ? dark.id() : light.id(); }
};

// The built-in pictures that the home page and the plan surroundings share, decoded once per
// process.
struct SharedImages {
    std::shared_ptr<const ::ui::RgbaImage> home_illustration;  // premultiplied
    std::shared_ptr<const render::sheets::images::SurroundPictures> drawing_materials;
};

struct HostApp {
    korvel_app::application::Application app;
    std::string graphics_description = "unavailable (no device selected)";
    std::string graphics_summary;
    std::uint32_t max_texture_side = 8192;
    std::optional<double> frames_per_second;
    std::uint8_t adapter_class = 2;
    // The model view's adaptive render scale (made on the first frame from the adapter class).
    services::RenderScale render_scale;
    // What the model renderer last reported, taken every later frame.
    services::ModelViewState model_view;
    // The overview picture of the sheet on view, when its content came with one. Dropping it
    // frees the texture; its drawing memory goes back once the GPU is past it.
    std::shared_ptr<render::sheets::overview::OverviewTexture> overview;
    // The part of the sheet it shows (fractions of its width and height from the top-left
    // corner) and the sheet it belongs to (document revision and entry).
    std::array<float, 2> overview_coverage{1, 1};
    std::pair<std::uint64_t, std::uint64_t> overview_sheet{0, 0};
    // The settling of the content last activated: 0 a sheet, 1 a model, 2 settled.
    std::uint8_t settling = 2;
    korvel_base::Instant frame_clock;
    bool window_occluded = false;
    bool suspended = false;
    bool maximized = false;
    std::array<bool, 3> sample_support{};  // 2, 4 and 8 samples per pixel
    std::unique_ptr<WindowStateTracker> window_state;
    ThemedLogo header_logo, about_logo;
    SharedImages images;
    bool sky_preview = false;
    // Copied by the host's services each frame for the shell.
    bool picker_open = false;  // an open dialog is pending
    bool host_busy = false;    // host work is in flight
    ::ui::tk::Rect view_area;
    // The request the UI leaves for the host; carried out after the frame's UI pass.
    std::optional<HostRequest> host_request;
    // The memory allowances applied this frame, and what the host holds.
    MemoryObservation memory;
    MemoryUsage memory_usage;
};

// Lives on the main thread for the whole run (the window's, or the headless session's).
struct HostUi {
    cli::Options launch;
    std::shared_ptr<::ui::tk::Context> ui;
    // The application state, made once at start and moved into the record when it is built.
    std::optional<korvel_app::application::Application> application;
    localization::SystemLanguages languages;  // the system's, gathered once
    std::optional<HostApp> app;
    std::unique_ptr<WindowStateTracker> window_state;  // until the first frame moves it into the record
    std::optional<localization::LocalizationState> localization;
    // The saving service of the settings and the recent files.
    std::unique_ptr<korvel_app::persistence::PersistenceService> preferences;
    ::ui::shell::ShellState shell;
    ::ui::shell::ShellBodies bodies;
    // The live endpoint's agent control session; none while no live endpoint runs, which on this
    // platform is always (agents use the headless session). Only the agents switch fills it.
    control::LiveEndpointSlot live_control;
    // The window's agents switch with its inputs and notice (the headless session has none), and
    // the wake-up a live endpoint is handed when it starts.
    std::optional<control::AgentAccessState> agent_access;
    control::WakeHandle agent_wake;
    // The agents panel, written by agent control each frame; without it shown there is no button.
    // Its event bytes are the switch events the next frame's services apply.
    ::ui::agents::AgentsPanelState agents_panel;
    // The measure panel's own fields (custom scale and calibration entry), one for the window.
    ::ui::measure::MeasurePanelMemory measure_panel;
    std::shared_ptr<::ui::shell::SheetTiles> tiles;  // none while no tile renderer exists
    // The model renderer's diagnostics values; none until the renderer fills them.
    std::shared_ptr<const ::ui::opening_progress::RendererDiagnostics> renderer_diagnostics;
    // The host's clock: instants of the frame loop (the opening's grace period).
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    // The leases behind the tile state's memory, sized once per frame.
    reservations::Leases tile_leases;
    // The same tile renderer as the host drives it (none while none exists).
    std::shared_ptr<render::sheets::tiles::Renderer> tile_renderer;
    // What the plan canvas keeps between frames (its grain, surround and placeholder picture).
    std::shared_ptr<canvas::Parts> canvas;
    std::optional<::ui::status::CacheFigure> cache_figure;
    // The run's disk tile cache (none without a state folder), handed to every project opened and
    // to the saving service as its limits; and its maintenance runs.
    std::shared_ptr<platform::disk_cache::DiskCache> disk_cache;
    runtime::launch::CacheMaintenance cache_maintenance;
    // The command line's document until its launch has been reported.
    runtime::launch::LaunchState launch_state;
    // Dialogs, the dropped-file slot, the export job and the shipped documents.
    HostRequests requests;
    // The memory probe; none until the background services start (or when its thread could not).
    std::optional<platform::memory_probe::MemoryProbe> memory_probe;
    ::ui::settings::SettingsDialog settings_dialog;
    // The sheet export dialog, with the choices it remembers for the open document.
    ::ui::sheet_export::SheetExportDialog sheet_export;
    // The renderer as the information dialog names it, and the memory texts kept current every
    // frame with the trace throttle of the cache diagnostics.
    ::ui::information::RendererSummary renderer_summary{"None", std::nullopt, std::nullopt};
    ::ui::information::MemoryTexts memory_texts;
    runtime::cache_diagnostics::Throttle cache_trace;
    // The opening after which the freed heap was last given back.
    heap::Upkeep heap;
    // The home page's lasting state: its UI memory, its workers and its illustration.
    std::shared_ptr<::ui::home::HomeState> home = std::make_shared<::ui::home::HomeState>();
};

namespace ui {

// The texture names and sizes of the two logos, made from the same 424 × 120 artwork.
inline constexpr ::ui::tk::Vec2 header_logo_size{106, 30};
inline constexpr ::ui::tk::Vec2 about_logo_size{212, 60};

// Installs into the context what every later frame needs: the fonts, the light theme preference
// and the light and dark palettes.
std::expected<void, std::string> prepare_context(::ui::tk::Context& ctx);

// The record with the UI's localisation state, which the host keeps beside it.
struct Built {
    HostApp app;
    localization::LocalizationState localization;
};

// Builds the record around the application state: the context prepared, the localisation
// installed from the application's saved choices and the system's languages (and stored in the
// context), the two logos, the shared built-in pictures. The first failure is returned.
std::expected<Built, std::string> build(::ui::tk::Context& ctx, std::uint32_t max_texture_side,
                                        korvel_app::application::Application app,
                                        const localization::SystemLanguages& languages);

// One logo at the context's native pixels per point (not finite: 1; else 0.5 to 8), registered
// under the two names with linear filtering and clamped edges.
std::expected<ThemedLogo, std::string> load_logo(::ui::tk::Context& ctx, ::ui::tk::Vec2 logical, std::string_view light_name,
                                                 std::string_view dark_name);

// The shared built-in pictures; prepared on first use, the outcome kept for the process.
std::expected<SharedImages, std::string> shared_images();

}  // namespace ui

}  // namespace host
