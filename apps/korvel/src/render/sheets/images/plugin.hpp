#pragma once
// Installs the native sheet images into the host's application: the native sheet host, made
// with the counters of the GPU completion clock, which must be installed first.
#include "host/framework.hpp"
#include "render/sheets/images/native.hpp"

namespace render::sheets::images {

// Inserts `Images` as a resource; a missing `korvel_render::completion::GpuCompletion` resource is a fault of the
// host's assembly (the framework's missing-resource failure). The host adds `prepare` to its UI
// pass and `acknowledge` to its render step, where the device is at hand.
Images& plugin(host::framework::App& app);

}  // namespace render::sheets::images
