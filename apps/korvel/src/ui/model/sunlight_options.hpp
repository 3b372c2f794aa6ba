#pragma once
// The sunlight options of the Light & appearance panel: the study date and time, the daylight
// playback, the time options, why sunlight is not shown when it cannot be, and the published
// location; and the "Sunlight · Live" badge over the model view while the study time follows the
// clock. Nothing here changes the application state: every action is one sunlight command.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/regional.hpp"
#include "korvel_ui/date_field.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/model/sky.hpp"

namespace korvel_app::application {
class Application;
}

namespace ui::model {
struct ShellContext;
namespace compass {
struct CompassContext;
}
}  // namespace ui::model

namespace ui::model::sunlight_options {

// The slider over [min, max] (the study's minute of the day, 0 to 1439): `value` is read and
// written in place and comes back inside the range; returns the slider's response.
tk::Response time_slider(tk::Ui& ui, std::uint32_t& value, std::uint32_t min, std::uint32_t max);

// The time of day as the sunlight options show it and the user types it.
struct TimeEntry {
    std::string time_text;
    std::shared_ptr<const localization::RegionalFormatter> time_format;  // the format the text was written in
    bool time_editing = false;  // the field had keyboard focus, in a focused window, when last drawn
};

// Run each frame before the options draw: rewrites the text in the current regional format when
// the format changed, unless the user is typing or the text does not read in its old format.
void refresh_time_text(TimeEntry& entry, std::shared_ptr<const localization::RegionalFormatter> current);

// Whether a playback can start on a date at an offset, worked out once per pair.
struct PlaybackCache {
    localization::dates::Date date{};
    std::int32_t offset = 0;
    std::optional<bool> available;  // none: unknown
};

// The panel's memory, from UI set-up to teardown (made by `sky::preview_flag`).
struct SunlightPanelState {
    std::optional<std::int64_t> cached_instant;  // the study instant the texts were last filled from
    SkyPreviewChoice sky;
    DateField date;
    TimeEntry time;
    std::string error;
    PlaybackCache playback;
    std::uint64_t generation = 0;  // the application's sunlight generation of the last reset
};

// Draws the panel; `origin` is the vertical position the rows are placed from.
void show(ShellContext& context, tk::Ui& ui, float origin);
// The time row (inside a left-to-right row): the time field and Play or Stop; true when the
// time text changed in this frame.
bool playback(ShellContext& context, std::int32_t offset, tk::Ui& ui);
// The body of "Time options": duration, Now, follow the current time, summer time.
void playback_row(ShellContext& context, std::int32_t offset, tk::Ui& ui);
// Whether a playback can start for the typed date (sunrise and sunset exist at the site).
bool playback_available(SunlightPanelState& state, const korvel_app::application::Application& app);
// The "Sunlight · Live" badge, below the view's top edge `top` and left of its right edge `right`.
void live_row(compass::CompassContext& context, tk::Context& ctx, float top, float right);

// The minute label of `minute` in the table, or `literal` when the table is shorter.
std::string minute_label(const localization::dates::TimeTable& table, std::size_t minute, std::string_view literal);

namespace detail {
// The context's panel state (a scratch state when the context keeps none).
SunlightPanelState& state_of(ShellContext& context);
}  // namespace detail

}  // namespace ui::model::sunlight_options

namespace ui::model {
// Resets the sunlight panel's state when the application set its sunlight up afresh (another
// sunlight generation); run once per frame.
void status_text(const korvel_app::application::Application& app, sunlight_options::SunlightPanelState& state);
}  // namespace ui::model

namespace ui::tooltip {
// Reads the typed date and time; with an instant, leaves the follow-current-time mode and sets
// the study instant. A date or time that does not read, or gives no instant, sets the error text
// and issues nothing.
void apply_typed_time(model::ShellContext& context, const tk::Context& ctx, std::int32_t offset);
}  // namespace ui::tooltip
