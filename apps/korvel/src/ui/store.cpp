/*
 * Keeps the shell's shared objects in the UI context's temporary store and reads them back by type
 * and id. Each getter names the same type and id as its setter, so the two must change together.
 * Message lookup wraps the context in a short-lived adapter and passes that to the localisation
 * library.
 */
#include "ui/store.hpp"

namespace ui {

namespace {
const tk::Id localization_id = tk::Id::from("localization");
using Handle = std::shared_ptr<const localization::Localization>;
}  // namespace

void store_localization(tk::Context& ctx, Handle localization) { ctx.insert_temp<Handle>(localization_id, std::move(localization)); }

// A missing entry becomes a null handle, which is how the message lookup learns that nothing is
// stored.
Handle ContextLocalization::stored_localization() const { return ctx_.get_temp<Handle>(localization_id).value_or(nullptr); }

void store_native_sheet_images(tk::Context& ctx, render::sheets::images::Images images) {
    ctx.insert_temp(tk::Id::from(render::sheets::images::store_id), std::move(images));
}

std::optional<render::sheets::images::Images> native_sheet_images(const tk::Context& ctx) {
    return ctx.get_temp<render::sheets::images::Images>(tk::Id::from(render::sheets::images::store_id));
}

void store_drawing_memory(tk::Context& ctx, render::sheets::texture_memory::DrawingMemory memory) {
    ctx.insert_temp(tk::Id::from(render::sheets::texture_memory::store_id), std::move(memory));
}

std::optional<render::sheets::texture_memory::DrawingMemory> drawing_memory(const tk::Context& ctx) {
    return ctx.get_temp<render::sheets::texture_memory::DrawingMemory>(tk::Id::from(render::sheets::texture_memory::store_id));
}

std::string text(const tk::Context& ctx, const localization::UiMessage& message) {
    return localization::text(ContextLocalization(ctx), message);
}

}  // namespace ui
