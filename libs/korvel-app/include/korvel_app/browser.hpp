#pragma once
// The content browser's document previews: which entry to prepare next.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>

namespace korvel_app::browser::schedule {

// How far on either side of the wanted entries the next preview is looked for, at least.
inline constexpr std::uint64_t neighbour_reach = 8;

// The entry whose preview to prepare next: the first wanted entry still pending; unless only
// wanted entries may be prepared, then the nearest pending neighbour of the wanted range (just
// past its largest entry before just below its smallest, out to the larger of 8 and the number of
// wanted entries), then the first pending entry of the whole map.
//
// `previews` is the schedule's ordered map from entry index to preview state and `is_pending`
// tells a state not yet prepared; the schedule itself stays with the reader.
template <class State, class IsPending>
std::optional<std::uint64_t> next_pending_preview(std::span<const std::uint64_t> wanted, bool wanted_only,
                                                  const std::map<std::uint64_t, State>& previews,
                                                  IsPending&& is_pending) {
    auto pending = [&](std::uint64_t entry) {
        const auto found = previews.find(entry);
        return found != previews.end() && is_pending(found->second);
    };
    for (std::uint64_t entry : wanted)
        if (pending(entry)) return entry;
    if (wanted_only) return std::nullopt;
    if (!wanted.empty()) {
        const auto [lo, hi] = std::minmax_element(wanted.begin(), wanted.end());
        const std::uint64_t reach = std::max<std::uint64_t>(neighbour_reach, wanted.size());
        for (std::uint64_t i = 1; i <= reach; ++i) {
            if (*hi <= std::numeric_limits<std::uint64_t>::max() - i && pending(*hi + i)) return *hi + i;
            if (*lo >= i && pending(*lo - i)) return *lo - i;
        }
    }
    for (const auto& [entry, state] : previews)
        if (is_pending(state)) return entry;
    return std::nullopt;
}

}  // namespace korvel_app::browser::schedule
