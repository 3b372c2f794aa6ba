#pragma once
// Checks the schema document with an independent JSON Schema implementation: Debian's
// python3-jsonschema, run once per batch. Tests skip when it is not installed.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel_base/json_value.hpp"

namespace korvel_control::testing {

struct SchemaVerdicts {
    // Set when the validator could not be run; the test skips with it.
    std::optional<std::string> unavailable;
    // Set when the document is no valid 2020-12 schema, or the run failed otherwise.
    std::optional<std::string> failure;
    // One verdict per instance, in order: true when the instance validates against the document.
    std::vector<bool> valid;
    // The validator's first error for each instance that does not validate (empty otherwise).
    std::vector<std::string> reasons;
};

// Checks `document` against the 2020-12 meta-schema, then validates each instance (one JSON text
// without line breaks) against it.
SchemaVerdicts validate_with_python(const korvel_base::json::Value& document,
                                    std::span<const std::string> instances = {});

}  // namespace korvel_control::testing
