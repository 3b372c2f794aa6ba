#pragma once
// The shared objects the shell keeps in the UI context's data store, and the message lookup over
// the context: every panel formats its texts through the localisation kept there under
// "localization".
#include <memory>
#include <optional>
#include <string>

#include "korvel_l10n/messages.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/texture_memory.hpp"
#include "ui/tk.hpp"

namespace ui {

// Stores the localisation under "localization", replacing (and releasing) an earlier one.
void store_localization(tk::Context& ctx, std::shared_ptr<const localization::Localization> localization);

// The native sheet host under "native-sheet-images", and the drawing memory handle under
// "drawing-memory", where the tile renderer and panels find them during the frame.
void store_native_sheet_images(tk::Context& ctx, render::sheets::images::Images images);
std::optional<render::sheets::images::Images> native_sheet_images(const tk::Context& ctx);
void store_drawing_memory(tk::Context& ctx, render::sheets::texture_memory::DrawingMemory memory);
std::optional<render::sheets::texture_memory::DrawingMemory> drawing_memory(const tk::Context& ctx);

// The context seen by the message lookup: the stored localisation, or nothing.
class ContextLocalization final : public localization::LocalizationStore {
public:
    explicit ContextLocalization(const tk::Context& ctx) : ctx_(ctx) {}
    std::shared_ptr<const localization::Localization> stored_localization() const override;

private:
    const tk::Context& ctx_;
};

// `localization::text` over the context: the fixed English sentence of an unavailable message
// when nothing is stored.
std::string text(const tk::Context& ctx, const localization::UiMessage& message);
inline std::string text(const tk::Ui& ui, const localization::UiMessage& message) { return text(ui.ctx(), message); }

}  // namespace ui
