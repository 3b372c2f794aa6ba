#pragma once
// The model renderer in the windowed host: its installation at assembly, the render queue over
// the device's frame fence (one fence per frame, shared with the sheet images), the bridge the
// host writes every frame, the renderer's diagnostics for the UI, and the model view's
// registration as a UI texture.
#include <expected>
#include <memory>
#include <string>

#include "host/framework.hpp"
#include "host/gpu.hpp"
#include "host/services/model_view.hpp"
#include "host/sheet_images.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/bridge.hpp"

namespace host {

struct HostUi;
struct HostApp;

// The renderer's installation inputs.
struct ModelRendererInputs {
    korvel_content::reservation::ResourceLedger ledger;  // the preparation budget's
    korvel_render::completion::GpuCompletion clock;
    korvel_render::host::Wake wake;
};

// The render world's queue: the device's frame fences through the host's pending callbacks
// (the same ones the sheet images' submissions used). Both outlive the render world's use.
class FenceQueue final : public korvel_render::gpu::Queue {
public:
    FenceQueue(gpu::Device& device, sheet_images::DeviceQueue::Pending& pending) : device_(&device), pending_(&pending) {}
    void on_submitted_work_done(std::function<void()> done) override;
    void poll() override;

private:
    gpu::Device* device_;
    sheet_images::DeviceQueue::Pending* pending_;
};

// Adds the engine's stores and, when the device offers a model device, its render world; then
// installs the model renderer and registers `render::model::register`. Without a model device
// nothing is installed and the model view shows why (`ModelViewUnavailable`); an installation
// failure is returned as it is.
std::expected<void, std::string> install_model_renderer(framework::App& app, gpu::Device& device,
                                                        sheet_images::DeviceQueue::Pending& pending,
                                                        ModelRendererInputs inputs);

// Why the model view cannot be drawn in this run.
struct ModelViewUnavailable {
    std::string reason;
};

// After the render world's frame and before the window's frame is drawn: the model view's UI
// texture follows the target's GPU texture.
void follow_model_target(framework::App& app);

// Later-frame step of `host::draw`: the application's model view state, the multisample count
// and the viewport written into the bridge (`host_flag_a`); and the renderer's diagnostics made
// readable by the UI.
void write_model_bridge(framework::App& app, HostUi& host_ui);

// Later-frame step of `host::draw` before the services' first half: the renderer's pending
// outcome taken from its report and applied with the report's fields, the model view's texture
// pair and the completion clock (`services::apply_model_report`). Without a model renderer, a
// model that waits to be shown fails with why the model view is unavailable. Gives the report
// state and generation for the first half.
services::ReportState take_model_report(framework::App& app, HostUi& host_ui);

}  // namespace host
