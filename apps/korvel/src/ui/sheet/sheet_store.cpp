/*
 * Passes sheet objects through the UI context's temporary store, each setter moving its argument
 * in and the matching getter asking for the same type under the same id. A getter's result may be
 * empty, so callers must test it.
 */
#include "ui/sheet/sheet_store.hpp"

namespace ui {

void store_native_sheet_images(tk::Context& ctx, render::sheets::images::Images images) {
    ctx.insert_temp(tk::Id::from(render::sheets::images::store_id), std::move(images));
}

std::optional<render::sheets::images::Images> native_sheet_images(const tk::Context& ctx) {
    return ctx.get_temp<render::sheets::images::Images>(tk::Id::from(render::sheets::images::store_id));
}

// The store_id here must stay the one drawing_memory reads, or the handle is not found.
void store_drawing_memory(tk::Context& ctx, render::sheets::texture_memory::DrawingMemory memory) {
    ctx.insert_temp(tk::Id::from(render::sheets::texture_memory::store_id), std::move(memory));
}

std::optional<render::sheets::texture_memory::DrawingMemory> drawing_memory(const tk::Context& ctx) {
    return ctx.get_temp<render::sheets::texture_memory::DrawingMemory>(tk::Id::from(render::sheets::texture_memory::store_id));
}

}  // namespace ui
