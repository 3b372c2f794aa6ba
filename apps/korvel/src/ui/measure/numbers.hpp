#pragma once
// Numbers the measure panel shows and reads: the custom scale the user types, the scale a
// calibration gives and the known length typed while calibrating, in the regional form, or in
// the plain decimal form when no localisation is installed.
#include <cstdint>
#include <string>
#include <string_view>

#include "korvel_l10n/messages.hpp"

namespace ui::measure {

// A typed number: `value` means something only when `valid`.
struct Parsed {
    bool valid = false;
    double value = 0;
    bool operator==(const Parsed&) const = default;
};

// The shortest decimal that reads back as `x` (never an exponent; no fraction when whole), in the
// regional form without grouping; the plain form without a localisation or when the regional
// formatter refuses it (longer than 128 bytes, not finite).
std::string format_number(const localization::LocalizationStore& l10n, double x);

// A length typed in unit 0 mm, 1 cm, 2 m, 3 in or 4 ft, in metres: valid when the text is a
// number and the length is finite and above 0. Without a localisation the text is read in the
// plain form (white space around it allowed, a leading "+" too).
Parsed parse_length(std::string_view text, std::uint8_t unit, const localization::Localization* localization);

// A scale denominator: valid from 1 to 1,000,000.
Parsed parse_scale(const localization::LocalizationStore& l10n, std::string_view text);

}  // namespace ui::measure

namespace ui::pieces {

// The regional number field's text: the measuring panel's formatting of `value`.
std::string number_text(const localization::LocalizationStore& l10n, double value);

}  // namespace ui::pieces
