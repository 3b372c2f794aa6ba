#pragma once
// The fixed metric notation of measurement values in agent replies: metres, square metres and
// degrees with a full stop and no grouping, whatever the user's language and regional format.
#include <string>

#include "korvel_app/sheet/measure/exports.hpp"

namespace control {

class MetricLabels final : public korvel_app::sheet::measure::exports::LabelFormat {
public:
    std::string length(double metres) const override;        // "12.346 m"
    std::string total_length(double metres) const override;  // "Σ 12.346 m"
    std::string area(double square_metres) const override;   // "12.35 m²"
    std::string angle(double degrees) const override;        // "12.3°"
};

// The one instance every export of measurements for agents uses.
const MetricLabels& metric_labels();

}  // namespace control
