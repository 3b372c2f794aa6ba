#pragma once
// The texts of the values on the rows of a drawing's measurement export: the export asks a label
// format for each text, so that the user's panel and the agents get the notations they need.
#include <string>

namespace korvel_app::sheet::measure::exports {

class LabelFormat {
public:
    virtual ~LabelFormat() = default;
    virtual std::string length(double metres) const = 0;        // of a segment
    virtual std::string total_length(double metres) const = 0;  // of a measurement
    virtual std::string area(double square_metres) const = 0;   // of a closed measurement
    virtual std::string angle(double degrees) const = 0;
};

}  // namespace korvel_app::sheet::measure::exports

namespace korvel_app::sheet::measure {
// The panel's name for the same interface: the export texts in the user's units and language.
using MeasureTextFormatter = exports::LabelFormat;
}  // namespace korvel_app::sheet::measure
