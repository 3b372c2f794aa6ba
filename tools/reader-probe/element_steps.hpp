#pragma once
// reader-probe's element steps on the model on view: `element GUID` (its published record),
// `pick X Y` (the element under a point of a square view, 0 to 1 across and down), `find` (every
// element), `summarize` (counts by type tag) and `links GUID` (the links in its property values).
// Each adds one member of its name to the step's line; a failure is {"failure": TEXT}.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_base/json_value.hpp"

namespace reader_probe::element_steps {

// The step's further words when `name` is an element step and they are valid, taking them from
// args after position i (advanced past them); none for another step or invalid words.
std::optional<std::vector<std::string>> parse(std::string_view name, const std::vector<std::string_view>& args,
                                              std::size_t& i);
bool is_element_step(std::string_view name);

// Runs the step, turning the work pump until it has settled; `failed` tells whether it failed.
korvel_base::json::Object run(korvel_app::application::Application& app, std::string_view name,
                              const std::vector<std::string>& words, bool& failed);

}  // namespace reader_probe::element_steps
