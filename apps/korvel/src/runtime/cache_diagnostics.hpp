#pragma once
// The frame's memory report written to the structured trace at debug level, so that memory and
// cache behaviour can be followed without opening the diagnostics view. Called once per frame;
// writes at most every 3 seconds unless the tile state text changes.
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/clock.hpp"
#include "ui/dialogs/information/information.hpp"

namespace runtime::cache_diagnostics {

inline constexpr std::string_view target = "korvel::runtime::cache_diagnostics";

struct Throttle {
    std::optional<korvel_base::Instant> written_at;
    std::optional<std::string> state;
};

// `disk_status`: the disk tile cache's status text, when there is a disk cache.
void report(Throttle& throttle, korvel_base::Instant now, const ui::information::MemoryReport& report,
            std::optional<std::string_view> disk_status);

}  // namespace runtime::cache_diagnostics
