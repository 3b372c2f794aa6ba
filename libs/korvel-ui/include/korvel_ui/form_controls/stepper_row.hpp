#pragma once
// Number fields in the user's regional number format: the value field of a stepper, and a
// framed field for a whole number with a unit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// The stepper's field, exactly `width` by 32 points, shown as plain text until it is pressed or
// typed into; its number is written and read in the regional format of `localization`. While it
// has keyboard focus it keeps the format it started editing with (kept with the focus flag under
// the field's id and "regional-number-edit").
void stepper_row(tk::Ui& ui, std::shared_ptr<const localization::Localization> localization, tk::DragValueSpec field, float width);

// An 80 by 32 outlined field over `value`, kept inside [min, max], fractions dropped, written
// without decimals in the stored regional format (no text when that fails) and read as the
// stepper reads; `unit` follows the number. Returns the field's response.
tk::Response whole_number_field(tk::Ui& ui, std::uint32_t& value, std::string_view unit, std::uint32_t min, std::uint32_t max);

// A number typed in the regional format of `localization` (the plain reading without one).
std::optional<double> regional_number(const localization::Localization* localization, std::string_view text);

}  // namespace ui::form_controls
