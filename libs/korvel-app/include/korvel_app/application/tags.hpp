#pragma once
// Showing and hiding the elements of a tag of the shown model.

#include <cstdint>
#include <set>

#include "korvel_app/reader.hpp"

namespace korvel_app::application {

class Application;

namespace tags {
// Hides (0) or shows (1) tag `tag` of the shown model (command tag 34).
void show_tag(Application& app, std::uint64_t tag, std::uint8_t show);
// Makes `hidden` the shown model's hidden tags, with the visibility lists given (an absent one
// keeps the current list), and ends an inspection whose element became hidden.
void apply_visibility(Application& app, std::set<std::uint64_t> hidden, reader::VisibilityOverrides overrides);
}  // namespace tags

}  // namespace korvel_app::application
