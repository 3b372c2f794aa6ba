/*
 * Builds a new value-initialised completion clock on each call and keeps no reference to it.
 */
#include "host/gpu_completion.hpp"

namespace host {

korvel_render::completion::GpuCompletion gpu_completion() { return korvel_render::completion::GpuCompletion{}; }

}  // namespace host
