#pragma once
#include <string_view>

namespace cli::build {

// The version text and the 40-digit source revision the program was built from.
extern const std::string_view version;
extern const std::string_view revision;

}  // namespace cli::build
