#pragma once
// `sheet-probe show`: one sheet drawn by the tile renderer in a window, step by step.
#include <string_view>
#include <vector>

namespace sheet_probe {

// `args` starts with "show"; gives the exit code (2 for a usage error).
int show(const std::vector<std::string_view>& args);

}  // namespace sheet_probe
