#pragma once
// The host's per-frame record for agent control: what the host holds beside the application,
// copied before each dispatch so that agent control reads no host module.
#include <cstdint>

#include "control/ui_port.hpp"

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

}  // namespace host::control_record
