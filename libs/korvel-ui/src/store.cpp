/*
 * Keeps the shared localization handle in the context's temporary storage under one fixed id, and
 * resolves messages through it.
 */
#include "korvel_ui/store.hpp"

namespace ui {

namespace {
const tk::Id localization_id = tk::Id::from("localization");
using Handle = std::shared_ptr<const localization::Localization>;
}  // namespace

void store_localization(tk::Context& ctx, Handle localization) { ctx.insert_temp<Handle>(localization_id, std::move(localization)); }

// Gives a null handle when nothing has been stored yet, so callers must be ready for null.
Handle ContextLocalization::stored_localization() const { return ctx_.get_temp<Handle>(localization_id).value_or(nullptr); }

std::string text(const tk::Context& ctx, const localization::UiMessage& message) {
    return localization::text(ContextLocalization(ctx), message);
}

}  // namespace ui
