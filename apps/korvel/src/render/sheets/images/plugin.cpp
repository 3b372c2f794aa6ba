/*
 * Builds the sheet image host around the application's GPU counters and registers it there.
 */
#include "render/sheets/images/plugin.hpp"

#include "korvel_render/completion.hpp"

namespace render::sheets::images {

Images& plugin(host::framework::App& app) { return app.insert(Images(app.get<korvel_render::completion::GpuCompletion>())); }

}  // namespace render::sheets::images
