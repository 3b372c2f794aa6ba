#pragma once
// `model-probe show`: one model drawn by the model renderer in a window, through the program's
// own loading.
#include <string_view>
#include <vector>

namespace model_probe {

// `args` starts with "show"; gives the exit code (2 for a usage error).
int show(const std::vector<std::string_view>& args);

}  // namespace model_probe
