#pragma once
// The settings dialog: five tabs of rows over a working copy of the preferences, applied to the
// application as one command. Close discards what was not applied; clearing the drawing cache is
// the one action that runs at once, after its own question.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/application.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_l10n/language.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::shell {
class SheetTiles;
}

namespace ui::settings {

using korvel_app::settings::QualityPreset;
using korvel_app::settings::Settings;

namespace tab {
inline constexpr std::uint8_t general = 0, drawings = 1, models = 2, storage = 3, advanced = 4;
}

// The drawing cache on disk as the Storage tab shows it, copied from the host's maintenance job
// every frame.
struct StorageStatus {
    std::optional<std::uint64_t> usage;  // bytes, when known
    std::optional<std::string> location;
    std::optional<std::string> failure;  // of the last run, when it did not finish
    bool busy = false;
    bool clearing = false;
    bool cleared = false;
    bool operator==(const StorageStatus&) const = default;
};

enum class MaintenanceRequest : std::uint8_t { None, Measure, Clear };
enum class Confirm : std::uint8_t { Closed, Opening, Open };

// Kept in the host's UI resource for the whole run.
struct SettingsDialog {
    Settings draft;
    std::optional<Settings> base;  // none after "Restore all defaults"
    std::uint8_t tab = tab::general;
    StorageStatus storage;
    MaintenanceRequest maintenance_request = MaintenanceRequest::None;
    Confirm confirm = Confirm::Closed;
    std::optional<tk::Id> return_focus;
};

enum class SystemAppearance : std::uint8_t { Light, Dark, Unavailable };

// What the dialog reads of the device in use.
struct DeviceFacts {
    std::optional<QualityPreset> matched_preset;  // Best, Balanced, Faster or Fastest; none: unknown
    std::uint32_t shadow_limit = 16384;           // the largest shadow map edge
    std::array<bool, 3> samples{};                // 2×, 4× and 8× multisampling
    SystemAppearance appearance = SystemAppearance::Unavailable;
};

// Opens the dialog: the working copy and its base become the current settings, the question is
// closed, a measurement of the cache is requested and the sheet tiles are reset. `tab` none
// keeps the tab shown when the dialog last closed. The caller has already committed a pending
// drawing style (see `commit_drawing_style`) and sets the shell's open dialog.
void open(SettingsDialog& dialog, const korvel_app::application::Application& app, std::optional<std::uint8_t> tab,
          shell::SheetTiles* tiles);

// Commits a drawing style the drawing-style panel changed but did not commit yet, and clears
// the flag: command 57 with the current transparency, section fill and store-now.
void commit_drawing_style(korvel_app::application::Application& app, bool& pending);

// What `show` needs besides the dialog state.
struct Env {
    korvel_app::application::Application& app;
    localization::LocalizationState* localization = nullptr;
    shell::SheetTiles* tiles = nullptr;
    DeviceFacts device;
};

// Once per frame: draws nothing unless `open_dialog` is the settings kind; Close sets it to none.
void show(tk::Context& ctx, SettingsDialog& dialog, std::uint8_t& open_dialog, Env env);

// Closes the clear-cache question when it is open and gives the focus back to what opened it;
// true when it was open.
bool close_clear_confirmation(SettingsDialog& dialog, tk::Context& ctx);

// ---- The dialog's rules, apart from drawing ----

// The record Apply hands to the application, or none when nothing is to be sent.
std::optional<Settings> apply_record(const SettingsDialog& dialog, const Settings& current);
// Whether Apply is enabled: the working copy differs from the base, or from the current settings
// once defaults were restored.
bool apply_enabled(const SettingsDialog& dialog, const Settings& current);
// The working copy after "Restore all defaults".
Settings restore_defaults(const Settings& draft);
// The working copy after the user chose preset `chosen` (unchanged for the current preset,
// Custom, or Automatic on a device with no matched preset).
Settings choose_preset(const Settings& draft, QualityPreset chosen, std::optional<QualityPreset> device);
// The stored mouse sensitivity for an edited value (shown divided by 10), or none for a value
// that is not finite.
std::optional<std::uint8_t> mouse_sensitivity_from(double shown);
// The cache usage in GiB as decimal text with two digits, hundredths rounded down.
std::string usage_gib_text(std::uint64_t bytes);
// The edge-smoothing options offered on a device, in order.
std::vector<korvel_app::settings::EdgeSmoothing> edge_smoothing_options(const std::array<bool, 3>& samples,
                                                                        korvel_app::settings::EdgeSmoothing stored);

}  // namespace ui::settings
