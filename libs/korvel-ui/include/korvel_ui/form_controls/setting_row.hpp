#pragma once
// The compact setting row: a label on the left and one value widget in a fixed-width column at
// the right edge, 32 points high (taller when the label wraps).
#include <functional>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// Returns the value widget's response, its accessibility record labelled by the row's label.
tk::Response setting_row(tk::Ui& ui, std::string_view message, float value_width, const std::function<tk::Response(tk::Ui&)>& value);

}  // namespace ui::form_controls
