#pragma once
// The host's per-frame record for agent control: what the host holds beside the application,
// copied before each dispatch so that agent control reads no host module.
#include <cstdint>

#include "control/ui_port.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/model/explore_state.hpp"

namespace korvel_render::completion {
struct GpuCompletion;
}

namespace host {
struct HostUi;
}

namespace host::control_record {

// Refreshes every member of `record` but the window size and the PDF engine status, which the
// host sets itself (the status once per run, as the engine lookup is made once per process).
// `completion` is the host's completion tracker, when it holds one.
void fill(control::HostRecord& record, const HostUi& host, const korvel_render::completion::GpuCompletion* completion);

// Agent control's view of a host's UI context and of the shell's Explore record.
class ContextPort final : public control::UiPort {
public:
    ContextPort(::ui::tk::Context& ctx, ::ui::model::ExploreState& explore) : ctx_(ctx), explore_(explore) {}
    float pixels_per_point() const override { return ctx_.pixels_per_point(); }
    void request_repaint() override { ctx_.request_repaint(); }
    void request_repaint_after(korvel_base::Duration delay) override { ctx_.request_repaint_after(delay); }
    void clear_flight_request() override { explore_.drop_request(); }

private:
    ::ui::tk::Context& ctx_;
    ::ui::model::ExploreState& explore_;
};

}  // namespace host::control_record
