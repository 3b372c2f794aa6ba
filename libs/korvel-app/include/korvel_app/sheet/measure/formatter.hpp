#pragma once
// How an export receives the texts of measured values without knowing units, languages or
// messages: the caller lends one of these for the duration of one export call.

#include <string>

namespace korvel_app::sheet::measure {

class MeasureTextFormatter {
public:
    virtual ~MeasureTextFormatter() = default;
    virtual std::string length(double metres) const = 0;  // one side
    virtual std::string total(double metres) const = 0;   // the sum of the sides
    virtual std::string area(double square_metres) const = 0;
    virtual std::string angle(double degrees) const = 0;
};

}  // namespace korvel_app::sheet::measure
