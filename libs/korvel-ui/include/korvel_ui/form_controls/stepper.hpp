#pragma once
// The stepper: a decrease button, a number field dragged or typed into, an increase button, in
// one fixed width. Button arithmetic is done in 64-bit floating point and then stored in the
// setting's own type.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

struct StepSpec {
    double step = 1;                       // a button press, and the change per point dragged
    std::size_t min_decimals = 0;
    std::optional<std::size_t> max_decimals;
};

// The number types of number settings.
template <class T>
concept StepperValue = std::same_as<T, float> || std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t>;

// A computed result in the setting's type: the nearest 32-bit float; 8- and 16-bit values limited
// to their range, then truncated toward zero.
template <StepperValue T>
T store_number(double v) {
    if constexpr (std::same_as<T, float>) {
        return static_cast<float>(v);
    } else {
        if (std::isnan(v)) v = 0;
        constexpr double top = std::numeric_limits<T>::max();
        return static_cast<T>(std::trunc(std::clamp(v, 0.0, top)));
    }
}

// The setting as the stepper sees it: read and written as 64-bit floats.
struct NumberAccess {
    std::function<double()> get;
    std::function<void(double)> set;
    double min = 0, max = 0;
};

// Draws the stepper `width` points wide (the row's width) in a left-to-right region: `label` is
// the setting's whole label ("Cache limit (GiB)"), `unit` what follows the number ("GiB", or
// empty), `item_spacing` the region style's horizontal item spacing.
void stepper(tk::Ui& ui, float width, std::string_view label, const NumberAccess& value, const StepSpec& step, float item_spacing,
             std::shared_ptr<const localization::Localization> format, std::string_view unit);

template <StepperValue T>
void stepper(tk::Ui& ui, float width, std::string_view label, T& value, T min, T max, const StepSpec& step, float item_spacing,
             std::shared_ptr<const localization::Localization> format, std::string_view unit) {
    const NumberAccess access{[&] { return static_cast<double>(value); }, [&](double v) { value = store_number<T>(v); },
                              static_cast<double>(min), static_cast<double>(max)};
    stepper(ui, width, label, access, step, item_spacing, std::move(format), unit);
}

}  // namespace ui::form_controls
