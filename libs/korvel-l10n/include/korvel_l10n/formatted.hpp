#pragma once
// A library output kept with the positions of its parts.

#include <cstddef>
#include <string>
#include <vector>

namespace localization {

// Each part has the library's category and name ("number" with "decimal", "minusSign" or
// "group"; "datetime" with "year", "month" or "day") and a byte range of `text`.
struct FormattedPart {
    std::string category;
    std::string name;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct FormattedParts {
    std::string text;
    std::vector<FormattedPart> parts;
};

}  // namespace localization
