#pragma once
// The sunlight options' time-of-day slider: the minute of the day on a full-width rail.
#include <cstdint>

#include "ui/tk.hpp"

namespace ui::model::sunlight_options {

// The slider over [min, max] (the study's minute of the day, 0 to 1439): `value` is read and
// written in place and comes back inside the range; returns the slider's response.
tk::Response time_slider(tk::Ui& ui, std::uint32_t& value, std::uint32_t min, std::uint32_t max);

}  // namespace ui::model::sunlight_options
