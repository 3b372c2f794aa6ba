#pragma once
// What the application asks of the model renderer (`ModelBridge`, written by the host every
// frame) and what the renderer reports back (`ModelReport`, read by the host after each frame),
// with the host's two steps over them: the bridge update and the report hand-over.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/engine/assets.hpp"

namespace korvel_render::model::bridge {

using Scene = korvel_app::model::scene::Scene;

enum class Lighting : std::uint8_t { Lit = 0, Unlit = 1 };

// The view's environment: background (0 white, 1 black, 2 gray, 3 sky, 4 gradient, 5 the scene's
// environment), the sun, the manual light and the shadow settings.
struct Environment {
    std::uint8_t background = 3;
    float azimuth = 240.0f;   // degrees; 0 is the world's +x axis, 90 the −z axis
    float altitude = 35.0f;   // degrees; shadows only above 0
    float illuminance = 10'000.0f;
    float ambient = 350.0f;
    bool shadows = true;
    bool enhanced_shading = true;
    std::uint8_t quality = 2;  // shadow quality: 0 low … 5 extreme
    std::optional<std::uint64_t> image;  // the scene's own environment picture; blocks daylight
    bool operator==(const Environment&) const = default;
};

struct Viewport {
    std::uint32_t width = 800;
    std::uint32_t height = 600;
    bool operator==(const Viewport&) const = default;
};

struct ModelBridge {
    Environment environment;
    korvel_app::camera::OrbitView camera = korvel_app::camera::default_view();
    std::uint64_t generation = 0;          // raised by the application for every new scene
    std::uint64_t token = 0;               // the application's request number, echoed in the report
    std::shared_ptr<const Scene> scene;    // compared by identity
    Viewport viewport;
    Lighting lighting = Lighting::Lit;
    korvel_content::reservation::ResourceLedger ledger;
    bool instancing = true;
    bool frustum_culling = true;
    bool occlusion_culling = true;
    bool mipmaps = true;
    std::uint8_t texture_detail = 0;       // top mip levels skipped
    bool view_active = false;
    bool transition_trace = false;         // with a scene, this or `view_active` wants the viewport
    std::optional<std::array<std::uint8_t, 16>> regional_highlight;
    std::vector<std::uint8_t> hidden_sources;
    bool glass_reflections = false;
    bool zone_visibility = false;
    std::array<std::uint8_t, 4> fill_style{};
    std::uint8_t transparency = 0;
    std::uint32_t max_texture_side = 8'192;
    bool bc_compression = false;           // the device samples BC textures
    std::optional<std::uint8_t> sky_preview;
    std::uint32_t samples = 4;             // requested; 2, 4, 8 honoured, else 1
    std::uint8_t edge_smoothing = 0;       // 0 automatic … 6 temporal
    std::uint8_t resident_hint = 0;
    bool release_requested = false;
    bool reduced_effects = false;

    explicit ModelBridge(korvel_content::reservation::ResourceLedger ledger_handle) : ledger(std::move(ledger_handle)) {}
};

// The whole view state the host hands over once per frame (`host_flag_a`).
struct BridgeUpdate {
    Environment environment;
    korvel_app::camera::OrbitView camera = korvel_app::camera::default_view();
    std::uint64_t generation = 0;
    std::uint64_t token = 0;
    std::shared_ptr<const Scene> scene;
    std::vector<std::uint8_t> hidden_sources;
    Lighting lighting = Lighting::Lit;
    bool instancing = true;
    bool frustum_culling = true;
    bool occlusion_culling = true;
    bool mipmaps = true;
    std::uint8_t texture_detail = 0;
    std::optional<std::array<std::uint8_t, 16>> regional_highlight;
    bool glass_reflections = false;
    bool zone_visibility = false;
    std::array<std::uint8_t, 4> fill_style{};
    std::uint8_t transparency = 0;
    std::optional<std::uint64_t> sky_preview;  // taken only below 10
    std::uint8_t resident_hint = 0;
    bool release_requested = false;
    bool reduced_effects = false;
    Viewport viewport;
    std::uint32_t samples = 4;
    std::uint8_t edge_smoothing = 0;
    bool view_active = false;
    bool transition_trace = false;
};

struct ModelReport {
    std::optional<std::uint64_t> presented_token;
    std::optional<std::uint64_t> released;
    std::optional<std::uint64_t> scene_token;
    std::optional<std::string> pipeline_failure;
    std::optional<std::string> failure;              // the latest upload, appearance or drawing failure
    std::optional<std::uint64_t> failure_generation;
    std::optional<std::string> pause;                // why the viewport or its shadows are paused
    std::optional<std::uint64_t> presented_generation;
    std::shared_ptr<const Scene> presented_scene;    // holds the presented scene alive
    bool drawing_ready = false;
    std::optional<std::chrono::nanoseconds> redraw_after;  // none: no request
    std::optional<engine::Handle<engine::Image>> image;  // the image the application shows
    korvel_base::json::Value diagnostics;            // the render status object
    std::uint64_t upload_counter = 0;
    bool whole_model_presented = true;
    bool resident_allowed = true;
    std::optional<std::string> last_reported;
};

// The bridge update: the previous hidden-source mask and scene are let go and the whole view
// state taken over; `sky_preview` only when below 10.
void host_flag_a(ModelBridge& bridge, BridgeUpdate update);

struct ReportedFailure {
    std::string text;
    std::optional<std::uint64_t> generation;
    bool operator==(const ReportedFailure&) const = default;
};
struct ReportedPresentation {
    std::uint64_t generation = 0;
    bool operator==(const ReportedPresentation&) const = default;
};
using HandOver = std::variant<std::monostate, ReportedFailure, ReportedPresentation>;

// The report hand-over. The text to report is the pause while one is shown, else the pending
// failure, taken out with its generation. With a text, `presented_generation` is cleared, the
// text becomes the last reported one, and the result is the failure when a failure generation is
// known (otherwise nothing). Without one, a set `presented_generation` is taken out as a
// presentation. A failure that arrives while the pause is shown stays pending and is reported
// once the pause clears, so the user learns why the model never appeared.
HandOver host_flag_b(ModelReport& report);

}  // namespace korvel_render::model::bridge
