#pragma once
// Lookups by entity number in one sealed entity table, for a run of many of them: when the
// table's numbers run without a gap, an entry is taken straight from its place (the number less
// the first); when they lie close together and many lookups are to come, from a list of places
// over their span; otherwise it is searched for by halving, as the table's own `find` does.
// Either way the entry found is the one `find` finds. The view is valid while the table is
// unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvel_skp/decode/id_map.hpp"

namespace korvel_skp::geometry {

template <class T>
class EntityView {
public:
    // `lookups`: about how many lookups are to come, against which the list of places is made.
    explicit EntityView(const decode::IdMap<T>& table, std::uint64_t lookups = 0) {
        const auto first = table.begin();
        const auto end = table.end();
        if (first == end) return;
        first_ = &*first;
        n_ = static_cast<std::uint64_t>(end - first);
        low_ = first->first;
        const std::uint64_t span = (end - 1)->first - low_;
        gapless_ = span == n_ - 1;
        // A place (one more than the entry's index, 0 for none) for each number of the span, when
        // the span is at most `close` times the table (or `wide` times, up to `wide_span` numbers)
        // and the lookups are a good part of it.
        const bool near = span / close < n_ || (span < wide_span && span / wide < n_);
        if (!gapless_ && n_ >= listed_from && near && lookups >= n_ / 2 && n_ < (std::uint64_t{1} << 32)) {
            places_.assign(span + 1, 0);
            for (std::uint64_t i = 0; i < n_; ++i) places_[first_[i].first - low_] = static_cast<std::uint32_t>(i + 1);
        }
    }

    using Entry = typename decode::IdMap<T>::value_type;

    const T* find(std::uint64_t key) const {
        const Entry* entry = find_entry(key);
        return entry ? &entry->second : nullptr;
    }
    // The entry of the number, or none; `place_of` gives its place in the table.
    const Entry* find_entry(std::uint64_t key) const {
        if (gapless_) return key - low_ < n_ ? &first_[key - low_] : nullptr;
        if (!places_.empty()) {
            if (key - low_ >= places_.size()) return nullptr;
            const std::uint32_t place = places_[key - low_];
            return place == 0 ? nullptr : &first_[place - 1];
        }
        const Entry* end = first_ + n_;
        const Entry* at = std::lower_bound(first_, end, key, [](const Entry& e, std::uint64_t k) { return e.first < k; });
        return at != end && at->first == key ? at : nullptr;
    }
    // The same for a run of lookups whose numbers mostly follow one another: the entry at `hint`
    // and its neighbours are asked before the table is searched, and `hint` is left at the entry
    // found.
    const Entry* find_entry(std::uint64_t key, std::size_t& hint) const {
        if (gapless_ || !places_.empty() || n_ == 0) return find_entry(key);
        if (hint < n_) {
            if (first_[hint].first == key) return &first_[hint];
            if (hint + 1 < n_ && first_[hint + 1].first == key) return &first_[++hint];
            if (hint > 0 && first_[hint - 1].first == key) return &first_[--hint];
        }
        const Entry* found = find_entry(key);
        if (found) hint = place_of(found);
        return found;
    }
    std::size_t place_of(const Entry* entry) const { return static_cast<std::size_t>(entry - first_); }
    // Whether an entry is taken from its place or a list of places, without a search.
    bool direct() const { return gapless_ || !places_.empty(); }
    std::size_t size() const { return static_cast<std::size_t>(n_); }

private:
    // A vertex table holds a third to a sixth of a set's numbers (edges, faces and loops take
    // the rest): a list of its span is then at most twice the size of its positions, and
    // one lookup in it is two loads where halving takes a dozen unpredictable steps.
    static constexpr std::uint64_t listed_from = 64, close = 16;
    // An older file's vertices may lie further apart (every seventeenth number, say): halving
    // then took a third of a mesh's building. A list of a million places is 4 MB at most, a
    // few hundredths of a millisecond to fill.
    static constexpr std::uint64_t wide = 64, wide_span = std::uint64_t{1} << 20;
    std::vector<std::uint32_t> places_;
    const Entry* first_ = nullptr;
    std::uint64_t n_ = 0;
    std::uint64_t low_ = 0;
    bool gapless_ = false;
};

}  // namespace korvel_skp::geometry
