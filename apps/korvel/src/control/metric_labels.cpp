#include "control/metric_labels.hpp"

#include <charconv>
#include <string_view>

namespace control {

namespace {

// Fixed-point digits as `to_chars` writes them, independent of the process locale; values that
// are not finite as it writes them ("inf", "-nan").
std::string fixed(double value, int digits) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::string MetricLabels::length(double metres) const { return fixed(metres, 3) + " m"; }
std::string MetricLabels::total_length(double metres) const { return "\xCE\xA3 " + fixed(metres, 3) + " m"; }
std::string MetricLabels::area(double square_metres) const { return fixed(square_metres, 2) + " m\xC2\xB2"; }
std::string MetricLabels::angle(double degrees) const { return fixed(degrees, 1) + "\xC2\xB0"; }

const MetricLabels& metric_labels() {
    static const MetricLabels instance;
    return instance;
}

}  // namespace control
