#pragma once
// How soon the windowed program shows a document still: `tavlix --json-events FILE` on the
// virtual X server, the moment its ready line comes, then screenshots of its window, one after
// another, until they stop changing. The window tests check that it settles; a benchmark times it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel_testkit {

struct Settling {
    std::string ready_line;        // the program's first line of standard output; empty when none came
    double ready_seconds = -1;     // from the start to that line
    double settled_seconds = -1;   // from that line to the first screenshot of the picture that then
                                   // stayed; -1 when the picture never stayed
    int screenshots = 0;
    // The picture that stayed (or the last one), RGB rows top to bottom.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

struct SettlingOptions {
    std::filesystem::path state;  // the program's LOCALAPPDATA
    std::map<std::string, std::optional<std::string>> env;  // added to the program's environment
    std::chrono::milliseconds still_for{1500};  // unchanged this long: settled
    std::chrono::milliseconds limit{30000};     // from the ready line
};

// Runs `program --json-events FILE` on the shared virtual display until its window settles or
// the limit passes, then stops it. Throws std::runtime_error when there is no virtual display,
// the program does not start or no window appears.
Settling settle(const std::filesystem::path& program, const std::filesystem::path& file, const SettlingOptions& options);

}  // namespace korvel_testkit
