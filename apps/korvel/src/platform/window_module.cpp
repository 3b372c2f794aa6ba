#include "platform/window_module.hpp"

#include <dlfcn.h>

#include <system_error>

#include "platform/paths.hpp"
#include "platform/words.hpp"

namespace platform::window_module {

namespace {

std::string last_load_error() {
    const char* text = ::dlerror();
    return text ? text : "unknown loader failure";
}

}  // namespace

std::expected<void, std::string> run(const cli::Options& options) {
    const auto candidates = installed_candidates(program_path(), words::window_module);
    const std::filesystem::path* found = nullptr;
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            found = &candidate;
            break;
        }
    }
    if (!found)
        return std::unexpected("The window module " + std::string(words::window_module) + " is not installed beside " +
                               "the program");
    // Loaded for the rest of the process: the window's code runs until the process ends, and a
    // module whose code may still be on a stack is never unloaded.
    void* module = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return std::unexpected("The window module cannot be loaded: " + last_load_error());
    auto* entry = reinterpret_cast<Entry>(::dlsym(module, std::string(entry_name).c_str()));
    if (!entry) return std::unexpected("The window module has no entry: " + last_load_error());
    std::string failure;
    if (!entry(&options, &failure)) return std::unexpected(std::move(failure));
    return {};
}

}  // namespace platform::window_module
