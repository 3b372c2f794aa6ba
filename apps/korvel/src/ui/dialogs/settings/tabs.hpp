#pragma once
// The five tabs of the settings dialog and the language and regional-format rows of the first.
#include <string>

#include "korvel_app/application/application.hpp"
#include "korvel_l10n/language.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/settings/dialog.hpp"

namespace ui::settings {

struct TabEnv {
    SettingsDialog& dialog;
    const korvel_app::application::Application& app;
    const localization::LocalizationState* localization;
    DeviceFacts device;
};

void general_tab(tk::Ui& ui, TabEnv& env);
void drawings_tab(tk::Ui& ui, TabEnv& env);
void models_tab(tk::Ui& ui, TabEnv& env);
void storage_tab(tk::Ui& ui, TabEnv& env);
void advanced_tab(tk::Ui& ui, TabEnv& env);

// The UI language row and the regional format row.
void language_row(tk::Ui& ui, Settings& draft);
void region_row(tk::Ui& ui, Settings& draft);
// The language row's value text: the catalog's native name for a stored tag that negotiates to an
// available catalog, else the tag itself; "System default" without a tag.
std::string language_value_text(const Settings& draft, std::string_view system_default);

// The Storage tab's usage text.
std::string usage_text(tk::Ui& ui, const StorageStatus& storage);

}  // namespace ui::settings
