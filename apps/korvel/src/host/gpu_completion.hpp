#pragma once
// The GPU completion clock as the hosts make it.
#include "korvel_render/completion.hpp"

namespace host {

// Seven fresh cells: five serials at 0, no pipeline failure text, the flag clear. The windowed
// host leaves the flag clear; the headless session sets it to mark a run without a device.
korvel_render::completion::GpuCompletion gpu_completion();

}  // namespace host
