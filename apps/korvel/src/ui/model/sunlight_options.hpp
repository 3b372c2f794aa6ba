#pragma once
// The sunlight options' time-of-day slider: the minute of the day on a full-width rail.
#include <cstdint>
#include <memory>
#include <string>

#include "korvel_l10n/regional.hpp"
#include "korvel_ui/tk.hpp"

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

}  // namespace ui::model::sunlight_options
