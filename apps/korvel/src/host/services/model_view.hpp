#pragma once
// The model view as the host keeps it: what the model renderer last reported (taken into the
// host's record and, for a model that is opening, into the application), and the adaptive render
// scale that follows the camera's motion.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "korvel_app/camera.hpp"
#include "korvel_app/model/adaptive_scale.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_ui/tk.hpp"

namespace korvel_app::application {
class Application;
}

namespace host::services {

// The model view's texture pair: the UI texture id the target is drawn under and the GPU texture
// given to the UI for it (either none until the renderer registered its target).
struct ViewportTextures {
    std::optional<::ui::tk::TextureId> texture;
    std::optional<korvel_render::engine::device::NativeTexture> native;
};

// The flag byte of the report.
namespace report_flags {
inline constexpr std::uint8_t drawing_ready = 1;           // a placed drawing is on the GPU
inline constexpr std::uint8_t whole_model_presented = 2;   // nothing of the scene was left out
inline constexpr std::uint8_t resident_allowed = 4;        // the resident view may be kept
}  // namespace report_flags

// The report's fields besides its pending outcome, as the host copies them.
struct ReportFields {
    korvel_base::json::Value status;       // the renderer's status record, copied whole
    std::uint8_t flags = 0;                // `report_flags`
    std::uint64_t value = 0;               // the report's upload counter
    std::shared_ptr<const void> object;    // the presented scene, held alive
};

// The renderer's report fields of `report` (the pending outcome is taken separately).
ReportFields report_fields(const korvel_render::model::bridge::ModelReport& report);

// What the host's record keeps of the model renderer's last report.
struct ModelViewState {
    ReportFields report;
    ViewportTextures viewport;
    // The clock's seven handles as the last report step took them; none before the first.
    std::optional<korvel_render::completion::GpuCompletion> clock;
    // The load generation whose model the renderer last presented.
    std::optional<std::uint64_t> presented_generation;
};

// The report step of every later frame. While a model opens (its load phase at most 2), a text
// in the clock's failure cell is taken and fails the opening with `viewer.failed`, and a pending
// outcome is dropped. Otherwise a pending outcome of the current load generation finishes the
// opening (a presentation) or fails it with `viewer.failed` and the renderer's text; an outcome of
// another generation is dropped. Then the report's fields, the texture pair and fresh clock
// handles replace the kept ones.
void apply_model_report(ModelViewState& state, korvel_app::application::Application& app, ReportFields fields,
                        korvel_render::model::bridge::HandOver pending, ViewportTextures viewport,
                        const korvel_render::completion::GpuCompletion& clock);

// 1 when the renderer presented the model of the current load generation, else 0; and that
// generation, for the host's settling step.
struct ReportState {
    std::uint8_t state = 0;
    std::uint64_t generation = 0;
};
ReportState report_state(const ModelViewState& state, const korvel_app::application::Application& app);

// The adaptive render scale of the model view: the camera of the previous step, the adaptive
// state (made at the adapter class's start scale), when it was made, the adapter class and the
// scale the model view renders at now.
struct RenderScale {
    std::optional<korvel_app::camera::OrbitView> previous;
    korvel_app::model::adaptive_scale::AdaptiveScale adaptive{1.0f};
    korvel_base::Instant made;
    std::uint8_t adapter_class = 2;
    float current = 1.0f;

    // The state for an adapter class at `now`: the class's start scale, current 1.0.
    static RenderScale start(std::uint8_t adapter_class, korvel_base::Instant now);
};

// Whether `next` moved from `previous`: none before counts as moved; every value compared exactly
// (a NaN always differs), the optional zoom and field of view by presence and, when both are
// present, by value.
bool camera_moved(const std::optional<korvel_app::camera::OrbitView>& previous, const korvel_app::camera::OrbitView& next);

// One step of the adaptive scale with the application's camera at `now`: the camera replaces the
// previous one, the scale advances, and the delay after which the adaptive state wants the next
// frame comes back (none when it wants none).
std::optional<korvel_base::Duration> update_render_scale(RenderScale& scale, const korvel_app::camera::OrbitView& camera,
                                                         korvel_base::Instant now);

}  // namespace host::services
