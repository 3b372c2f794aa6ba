#pragma once
// The host's per-frame services, which connect the application state with the rest of the system
// in two halves around the agent requests and the UI pass; and which multisample counts the GPU
// adapter takes for every format that multisampled drawing of the 3D view uses.
#include <array>
#include <cstdint>

#include "korvel_app/application/application.hpp"
#include "korvel_app/settings.hpp"
#include "host/services/model_view.hpp"
#include "platform/memory_probe.hpp"
#include "ui/dialogs/information/information.hpp"
#include "ui/dialogs/settings/dialog.hpp"
#include "korvel_content/preparation_budget.hpp"

namespace ui::tk {
class Context;
}
namespace host {
struct HostUi;
struct HostApp;
}
namespace korvel_app::application {
class Application;
}
namespace render::sheets::overview {
struct OverviewTexture;
}

namespace host::services {

// The formats of multisampled drawing, in the order they are asked about: 8-bit BGRA in sRGB,
// four 16-bit floating-point channels, and 32-bit floating-point depth.
enum class SampleFormat : std::uint8_t { Bgra8UnormSrgb, Rgba16Float, Depth32Float };
inline constexpr std::array<SampleFormat, 3> multisample_formats{SampleFormat::Bgra8UnormSrgb, SampleFormat::Rgba16Float,
                                                                 SampleFormat::Depth32Float};

// The multisample flags of one format: 2, 4, 8 and 16 samples per pixel (one sample needs none).
struct SampleFlags {
    bool x2 = false, x4 = false, x8 = false, x16 = false;
    bool operator==(const SampleFlags&) const = default;
};

// The adapter's per-format feature query.
class FormatFeatures {
public:
    virtual ~FormatFeatures() = default;
    virtual SampleFlags sample_flags(SampleFormat format) const = 0;
};

// One sample is always supported; 2, 4, 8 and 16 when every multisample format has the flag
// (asked in order, stopping at the first without it); any other count never.
bool sample_count_supported(const FormatFeatures& adapter, std::uint32_t samples);

// The host's three answers: 2, 4 and 8 samples.
std::array<bool, 3> multisample_support(const FormatFeatures& adapter);

// The model view's samples per pixel for the edge-smoothing setting and the three answers.
std::uint32_t multisample_count(korvel_app::settings::EdgeSmoothing setting, const std::array<bool, 3>& support);

// Run once when a host's services start (windowed and headless): the recent files, then the
// settings, reach the application as commands; the wake hook is installed; the memory probe
// ("korvel-memory") starts, replacing an earlier one; the disk tile cache takes the settings'
// byte limit and enabled flag.
void start_background(HostUi& host, korvel_app::application::Application& app, korvel_app::application::WakeHook wake);

// Makes the session's tile renderer (windowed and headless alike) and lends it to the shell with
// the plan canvas and the sheet toolbar of the floating navigation.
void install_tile_renderer(HostUi& host);

// The first half, before the agent requests and the UI: the background poll (dialogs, dropped
// files, the export job, the saving service), the memory allowances, the preparation budget's
// state, the shell's preparation, the application's work pump and the cache indicators. `report_state` is
// 1 when the model renderer reports the current model as ready, for `report_generation`.
void update_memory_and_history(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t report_state, std::uint64_t report_generation);

// The settings dialog's drawing-cache maintenance: a pending request starts a run on the disk
// tile cache (a request that meets a running job waits for it to end, so that a confirmed clear
// always runs), and the job's status (a finished run taken by the background poll) is copied
// into the dialog.
void cache_maintenance_step(HostUi& host, ::ui::tk::Context& ctx);

// The memory report's reading of the device from what the memory probe or the tile state
// observed.
::ui::information::DriverMemoryReading driver_reading(const korvel_content::preparation_budget::DeviceMemory& device);

// What the settings dialog reads of the device in use.
::ui::settings::DeviceFacts device_facts(const HostUi& host);

// What the host tells the memory probe on each pass: what the ledger and the tile renderer hold,
// whether there is unmet demand, and whether drawing textures were refused since the last pass.
// The refused sums of the drawing memory are taken, so each refusal is told once.
struct ProbeReport {
    platform::memory_probe::Ownership ownership;
    bool busy = false;
    bool cache_rejected = false;
};
ProbeReport probe_report(HostUi& host, const ::ui::tk::Context& ctx);

// The sheet tile state's memory reservations for this frame (nothing without a tile state that
// sizes its memory, or without a preparation budget to reserve from). The memory the drawing
// textures of `ctx` wait for is left free.
void reserve_tile_memory(HostUi& host, const ::ui::tk::Context* ctx = nullptr);
// A sheet is viewed steadily: no home page, no model view and no opening under way.
bool steady_viewing(const korvel_app::application::Application& app);

// The report step over the host's record (see `apply_model_report` of the model view): a model
// that the report finished starts settling (marker 1).
void apply_model_report(HostApp& record, ReportFields fields, korvel_render::model::bridge::HandOver pending,
                        ViewportTextures viewport, const korvel_render::completion::GpuCompletion& clock);

// Whether the sheet on view has settled: finished sheet texture memory released through the
// clock's handles, the tiles trimmed; false while the tiles have work in flight, else true when
// the clock reports all submitted GPU work complete or the record holds no clock.
bool sheet_settled(HostUi& host, ::ui::tk::Context& ctx);

// The activation's settling: at 0 (a sheet) settled once `sheet_settled` says so and the load
// generation did not change meanwhile; at 1 (a model) once the renderer presented the model of
// the current generation and no inspection runs or waits.
void settle_activation(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t report_state, std::uint64_t report_generation);

// Takes the sheet content the work pump left parked: SheetLoaded, then the previous overview let
// go and the tiles reset; a sheet taken starts settling (marker 0).
void finish_sheet_activation(HostUi& host, ::ui::tk::Context& ctx);
// The overview of the sheet on view, when its content came with one; none for any other content.
const render::sheets::overview::OverviewTexture* sheet_overview(const HostApp& record);

// The second half, after the UI: the waiting host request, the saving service's step, the host's
// flags again, the repaint unless the host is idle and no load is pending, and what the host
// holds reported to the memory probe.
void release_and_pace(HostUi& host, ::ui::tk::Context& ctx);

}  // namespace host::services
