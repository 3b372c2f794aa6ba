#pragma once
// The windowed host, which needs SDL2 and OpenGL, lives in a module of its own beside the
// program (libtavlix-window.so): the program loads it only when a window opens, so that listing,
// help, version and the headless session start without SDL2, OpenGL and the libraries they
// bring.

#include <expected>
#include <string>
#include <string_view>

#include "cli/options.hpp"

namespace platform::window_module {

// The entry the module exports: runs the windowed host (host::run) with the options; false with
// the failure text in `failure` when it fails.
inline constexpr std::string_view entry_name = "korvel_window_run";
using Entry = bool (*)(const cli::Options* options, std::string* failure);

// Finds the module beside the program (or in lib/tavlix below its parent folder), loads it with
// every symbol bound at once and runs its entry. A module that is missing or does not load is a
// start-up failure that names it and says why.
std::expected<void, std::string> run(const cli::Options& options);

}  // namespace platform::window_module
