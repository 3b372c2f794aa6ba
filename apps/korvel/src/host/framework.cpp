/*
 * Keeps named systems per schedule and runs them in the order they were added, each receiving the
 * App itself. Exit requests are recorded beside them.
 */
#include "host/framework.hpp"

#include "korvel_base/trace.hpp"

namespace host::framework {

void App::add_system(Schedule schedule, std::string name, System system) {
    schedules_[static_cast<std::size_t>(schedule)].push_back({std::move(name), std::move(system)});
}

std::vector<std::string> App::system_names(Schedule schedule) const {
    std::vector<std::string> names;
    for (const auto& e : schedules_[static_cast<std::size_t>(schedule)]) names.push_back(e.name);
    return names;
}

void App::run_schedule(Schedule schedule) {
    for (auto& e : schedules_[static_cast<std::size_t>(schedule)]) {
        // A failed system is only logged; the ones after it still run.
        auto result = e.run(*this);
        if (!result)
            korvel_base::trace::error("korvel::host::framework", "System failed", {{"system", e.name}, {"error", result.error()}});
    }
}

void App::request_exit(int code) {
    requests_.push_back(code);
    // The first code wins: after 2 and then 0, exit_ remains 2 while requests_ holds both.
    if (!exit_) exit_ = code;
}

}  // namespace host::framework
