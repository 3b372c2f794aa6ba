#pragma once
// JSON lines and messages on the standard streams.

#include <string_view>

#include "korvel_base/io.hpp"

namespace cli {

// Writes one line of compact JSON text and a line feed on standard output under the
// standard-output lock, in one write where possible.
korvel_base::IoResult<void> emit_json_text(std::string_view compact_json);

// Writes text on standard error; failures are ignored.
void print_err(std::string_view text);
// Writes text on standard output under the standard-output lock; failures are ignored.
void print_out(std::string_view text);

}  // namespace cli
