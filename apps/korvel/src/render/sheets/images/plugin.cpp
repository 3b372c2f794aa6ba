#include "render/sheets/images/plugin.hpp"

#include "render/gpu_completion.hpp"

namespace render::sheets::images {

Images& plugin(host::framework::App& app) { return app.insert(Images(app.get<render::GpuCompletion>().counters())); }

}  // namespace render::sheets::images
