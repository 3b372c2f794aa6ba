#pragma once
// JSON lines and messages on the standard streams.

#include <string>
#include <string_view>

#include "korvel_base/io.hpp"
#include "korvel_base/json_value.hpp"

namespace cli {

// Writes the value's compact canonical JSON text and a line feed on standard output as one line,
// under the standard-output lock. Callers that must know whether the line reached its reader
// look at the result; the others drop it.
korvel_base::IoResult<void> emit_json_line(const korvel_base::json::Value& value);
// The same for a JSON text already written (without its line feed).
korvel_base::IoResult<void> emit_json_text(std::string text);

// The failure line {"detail": text, "event": "error"}.
korvel_base::json::Value error_event(std::string_view detail);

// Writes text on standard error; failures are ignored.
void print_err(std::string_view text);
// Writes text on standard output under the standard-output lock; failures are ignored.
void print_out(std::string_view text);

}  // namespace cli
