#include "host/host.hpp"

#include <cstdint>
#include <unistd.h>

#include "korvel_base/io.hpp"

namespace host {

std::expected<void, std::string> run(const cli::Options&) {
    // The window and GPU device layer is not part of this build yet, so the windowed mode cannot
    // start; saying so is the start-up failure the command line reports.
    return std::unexpected(std::string("the window and GPU device layer is not available in this build"));
}

namespace headless {

std::expected<void, std::string> run() {
    // Until the agent endpoint serves requests, the session only waits for its parent to close
    // standard input, which ends the session.
    std::uint8_t buffer[8192];
    for (;;) {
        auto n = korvel_base::read_some(STDIN_FILENO, buffer);
        if (!n) return std::unexpected(n.error().text());
        if (*n == 0) return {};
    }
}

}  // namespace headless

}  // namespace host
