#pragma once
// The localisation in the UI context's data store, and the message lookup over the context: every
// panel formats its texts through the localisation kept there under "localization".
#include <memory>
#include <string>

#include "korvel_l10n/messages.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// Stores the localisation under "localization", replacing (and releasing) an earlier one.
void store_localization(tk::Context& ctx, std::shared_ptr<const localization::Localization> localization);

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
