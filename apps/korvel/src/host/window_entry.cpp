// The window module's entry (see platform/window_module.hpp): the windowed host behind a plain
// function the program finds by name.
#include <exception>
#include <type_traits>
#include <string>

#include "host/host.hpp"
#include "platform/window_module.hpp"

extern "C" __attribute__((visibility("default"))) bool korvel_window_run(const cli::Options* options,
                                                                        std::string* failure) {
    // Nothing may leave the module as an exception; host::run reports its own failures as text.
    try {
        auto result = host::run(*options);
        if (result) return true;
        *failure = std::move(result.error());
    } catch (const std::exception& e) {
        *failure = std::string("The window and graphics host stopped: ") + e.what();
    } catch (...) {
        *failure = "The window and graphics host stopped: unknown host failure";
    }
    return false;
}

// The entry's type is the one the program calls it through.
static_assert(std::is_same_v<decltype(&korvel_window_run), platform::window_module::Entry>);
