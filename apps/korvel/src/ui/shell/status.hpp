#pragma once
// The status line along the bottom of the window: one line of state text (the version, what is
// loading, the open-file prompt, an open failure, a viewer warning or the sheet's detail state),
// after the compact memory-cache figure and the frame-rate readout.
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/application.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_content/error.hpp"
#include "korvel_l10n/language.hpp"
#include "korvel_l10n/messages.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::status {

inline constexpr float bar_height = 32;
inline constexpr float side_margin = 24;

// The sheet tile renderer's detail state of the sheet on view.
struct SheetStatus {
    enum class Kind : std::uint8_t { Reduced, Loading, Failed } kind = Kind::Loading;
    std::optional<korvel_content::ContentError> failure;  // Failed only
};

// The memory-cache figure and its hover text, from the host's status snapshot.
struct CacheFigure {
    std::string mebibytes;  // the figure, without its unit
    std::string rows;       // the tile renderer's state rows
};

// What the status line reads in one frame.
struct StatusView {
    const korvel_app::application::Application& app;
    // The UI's localisation state, for the loading label; none: the plain loading text.
    const localization::LocalizationState* localization = nullptr;
    bool picker_open = false;
    std::optional<korvel_app::failure::Failure> window_failure;  // kept with the window state
    std::optional<double> frames_per_second;
    std::optional<SheetStatus> sheet;  // none: the tile renderer reports nothing
    bool sheet_warning = false;
    std::optional<CacheFigure> cache;  // none: no snapshot figure
};

// The line's text and its state.
struct StatusValue {
    std::string text;
    bool warning = false;
    bool error = false;
    bool operator==(const StatusValue&) const = default;
};

// A failure as the user is shown it: its code's key and, for the codes that take one, its
// context as the argument.
localization::ShownFailure shown(const korvel_app::failure::Failure& failure);

// The line's text and state, the first that applies: home page (the version), loading, the
// open-file prompt, the open failure, a viewer warning, the model view (the version), the
// sheet's status, else the version.
StatusValue status_value(const tk::Context& ctx, const StatusView& view);

// The loading label of what the application is loading ("Loading content…" without a
// localisation state); nothing while it loads nothing.
std::optional<std::string> loading_label(const tk::Context& ctx, const StatusView& view);

// The text of the sheet tile status.
std::string sheet_status_text(const tk::Context& ctx, const SheetStatus& status);

// The body of the "status-bar" panel: its top rule, then, outside the home page, the cache
// figure (while `show_cache`) and the frame-rate readout, then the status text.
void status_line(tk::Ui& ui, const StatusView& view);

// The frame-rate readout while `show_fps` is on; it keeps frames coming while shown.
void fps_value(tk::Ui& ui, const StatusView& view);

// Top rule and plain text colours by theme.
tk::Colour top_rule(tk::Theme theme);
tk::Colour plain_text(tk::Theme theme);

}  // namespace ui::status

namespace ui {

// The failure as one copyable text: its message, and with a detail a line feed, "Details: " and
// the detail.
std::string failure_details_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure);

}  // namespace ui
