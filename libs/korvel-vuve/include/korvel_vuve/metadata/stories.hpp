#pragma once
// The stories (floors) a published 3D model lists: each with a number, a name and a level (its
// elevation). The publication keeps numbers and names for display; placing a drawing of one
// story in the model asks for that story's level.

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::size_t stories = 1'024;
inline constexpr std::size_t story_name_chars = 256;
inline constexpr double story_level_magnitude = 1e12;
}  // namespace limits

struct Story {
    std::string name;  // 1 to 256 characters
    std::int32_t number = 0;
    bool operator==(const Story&) const = default;
};

// The `Story` children of a `Stories` element in document order, at most 1,024; one without a
// valid trimmed `number` or a non-blank `name` is skipped without a message.
std::vector<Story> read_story_list(xml::Node stories);

// The level of the story numbered `story` in the model metadata document of the 3D model
// occurrence at `occurrence`. Numbers are compared as written, so a padded number never matches;
// a number found twice is ambiguous.
VuveResult<double> drawing_story_level(const VuveDocument& document, std::uint64_t occurrence, std::int32_t story);

}  // namespace korvel_vuve::metadata
