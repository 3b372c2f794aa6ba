#include "platform/paths.hpp"

#include <vector>

#include "korvel_base/utf8.hpp"

namespace platform {

std::string display_name(std::string_view path) {
    // Components as the path's reader sees them: repeated separators and "." steps carry no name.
    std::string_view last;
    bool any = false;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(at, next - at);
        if (!part.empty() && part != ".") {
            last = part;
            any = true;
        }
        at = next + 1;
    }
    if (!any || last == "..") return korvel_base::utf8::decode_lossy(path);
    return korvel_base::utf8::decode_lossy(last);
}

}  // namespace platform
