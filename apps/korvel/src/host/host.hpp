#pragma once
// The windowed host and the headless agent session.

#include <expected>
#include <string>

#include "cli/options.hpp"

namespace host {

// Builds the window, the GPU device and the host systems and runs the frame loop until the
// window closes; a failure is the text that the command line reports.
std::expected<void, std::string> run(const cli::Options& options);

namespace headless {
// Serves agent requests over standard input and output until standard input ends.
std::expected<void, std::string> run();
}  // namespace headless

}  // namespace host
