#pragma once
// Small path helpers shared by failure texts and caches.

#include <string>
#include <string_view>

namespace platform {

// The last component of a path as text (invalid UTF-8 shown as U+FFFD); a path without one (a
// root, or one ending in "..") is shown whole.
std::string display_name(std::string_view path);

}  // namespace platform
