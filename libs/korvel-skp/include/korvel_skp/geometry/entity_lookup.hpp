#pragma once
// Lookups by entity number in one sealed entity table, for a run of many of them: when the
// table's numbers run without a gap, an entry is taken straight from its place (the number less
// the first); otherwise it is searched for by halving, as the table's own `find` does. Either
// way the entry found is the one `find` finds. The view is valid while the table is unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "korvel_skp/decode/id_map.hpp"

namespace korvel_skp::geometry {

template <class T>
class EntityView {
public:
    explicit EntityView(const decode::IdMap<T>& table) {
        const auto first = table.begin();
        const auto end = table.end();
        if (first == end) return;
        first_ = &*first;
        n_ = static_cast<std::uint64_t>(end - first);
        low_ = first->first;
        gapless_ = (end - 1)->first - low_ == n_ - 1;
    }

    const T* find(std::uint64_t key) const {
        if (gapless_) return key - low_ < n_ ? &first_[key - low_].second : nullptr;
        const Entry* end = first_ + n_;
        const Entry* at = std::lower_bound(first_, end, key, [](const Entry& e, std::uint64_t k) { return e.first < k; });
        return at != end && at->first == key ? &at->second : nullptr;
    }

private:
    using Entry = typename decode::IdMap<T>::value_type;
    const Entry* first_ = nullptr;
    std::uint64_t n_ = 0;
    std::uint64_t low_ = 0;
    bool gapless_ = false;
};

}  // namespace korvel_skp::geometry
