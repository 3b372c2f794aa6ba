#pragma once
// The sheet metadata answers of sheet-probe, one JSON object each.

#include <cstdint>
#include <expected>

#include "korvel_base/json_value.hpp"
#include "korvel_content/lib.hpp"

namespace sheet_probe {

// The sheet's links with their targets and issues.
korvel_content::ContentResult<korvel_base::json::Object> links(const korvel_content::lib::Source& document,
                                                                std::uint64_t row);
// The sheet's summary, element records and issues.
korvel_content::ContentResult<korvel_base::json::Object> elements(const korvel_content::lib::Source& document,
                                                                   std::uint64_t row);
// The sheet's descriptor and drawings with their geometry or its failure.
korvel_content::ContentResult<korvel_base::json::Object> drawings(const korvel_content::lib::Source& document,
                                                                   std::uint64_t row);

}  // namespace sheet_probe
