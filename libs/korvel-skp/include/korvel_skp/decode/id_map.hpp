#pragma once
// An ordered map from entity numbers to values, for the entity tables of a decoded model.
//
// A decoder meets the numbers of a definition's vertices, edges and faces mostly in increasing
// order, so the entries are kept in one array sorted by number and a new number above the last
// one is appended. A number that arrives out of order waits in a small ordered side table; it is
// merged into the array by `seal` and by the first lookup by position (`find`, iteration),
// whereas `contains`, `at` and `operator[]` see both without merging. One number is in one of
// the two, never both.
//
// Unlike `std::map`, a reference or iterator into the map stays valid only until the next
// insertion or merge, as with a vector. A decoded model is sealed before it is handed on, so that
// readers on several threads never merge.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvel_skp::decode {

template <class T>
class IdMap {
public:
    using key_type = std::uint64_t;
    using mapped_type = T;
    using value_type = std::pair<std::uint64_t, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using reverse_iterator = typename std::vector<value_type>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<value_type>::const_reverse_iterator;

    IdMap() = default;
    // The entries in any order; of two with one number, the first is kept.
    IdMap(std::initializer_list<value_type> entries) {
        for (const auto& [key, value] : entries) try_emplace(key, value);
    }

    std::size_t size() const { return sorted_.size() + pending_.size(); }
    bool empty() const { return sorted_.empty() && pending_.empty(); }
    void clear() {
        sorted_.clear();
        pending_.clear();
    }
    // Room for `n` more entries in order, growing the array at least twofold when it grows.
    void reserve_more(std::size_t n) {
        const std::size_t wanted = sorted_.size() + n;
        if (wanted > sorted_.capacity()) sorted_.reserve(std::max(wanted, 2 * sorted_.capacity()));
    }

    bool contains(std::uint64_t key) const { return locate(key) != nullptr; }
    std::size_t count(std::uint64_t key) const { return contains(key) ? 1 : 0; }

    T& at(std::uint64_t key) {
        if (T* found = locate(key)) return *found;
        throw std::out_of_range("map::at");
    }
    const T& at(std::uint64_t key) const {
        if (const T* found = locate(key)) return *found;
        throw std::out_of_range("map::at");
    }
    T& operator[](std::uint64_t key) { return place(key).first; }

    // Adds the entry unless the number is taken; true when it was added.
    template <class... Args>
    bool try_emplace(std::uint64_t key, Args&&... args) {
        return place(key, std::forward<Args>(args)...).second;
    }
    template <class... Args>
    bool emplace(std::uint64_t key, Args&&... args) {
        return try_emplace(key, std::forward<Args>(args)...);
    }
    // Adds an entry whose number the caller knows to lie above every number of the map, with no
    // search: for a table written in number order.
    template <class... Args>
    void append_above(std::uint64_t key, Args&&... args) {
        sorted_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(args)...));
    }
    // Sets the number's value, adding the entry when it is new; true when it was added.
    template <class V>
    bool insert_or_assign(std::uint64_t key, V&& value) {
        if (T* found = locate(key)) {
            *found = std::forward<V>(value);
            return false;
        }
        add(key, std::forward<V>(value));
        return true;
    }

    iterator find(std::uint64_t key) {
        seal();
        const auto at = lower(key);
        return at != sorted_.end() && at->first == key ? at : sorted_.end();
    }
    const_iterator find(std::uint64_t key) const {
        seal();
        const auto at = lower(key);
        return at != sorted_.cend() && at->first == key ? at : sorted_.cend();
    }
    iterator erase(const_iterator at) {
        seal();
        return sorted_.erase(at);
    }

    iterator begin() { return seal(), sorted_.begin(); }
    iterator end() { return seal(), sorted_.end(); }
    const_iterator begin() const { return seal(), sorted_.cbegin(); }
    const_iterator end() const { return seal(), sorted_.cend(); }
    reverse_iterator rbegin() { return seal(), sorted_.rbegin(); }
    reverse_iterator rend() { return seal(), sorted_.rend(); }
    const_reverse_iterator rbegin() const { return seal(), sorted_.crbegin(); }
    const_reverse_iterator rend() const { return seal(), sorted_.crend(); }

    // Merges the numbers that arrived out of order into the array.
    void seal() const {
        if (pending_.empty()) return;
        const std::size_t middle = sorted_.size();
        sorted_.reserve(middle + pending_.size());
        for (auto& [key, value] : pending_) sorted_.emplace_back(key, std::move(value));
        pending_.clear();
        std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(middle), sorted_.end(),
                           [](const value_type& a, const value_type& b) { return a.first < b.first; });
    }

    // Merges (`seal`) and gives back the array's unused room: for a table that is complete, since
    // an array grown by doubling may hold up to twice what it needs.
    void fit() const {
        seal();
        sorted_.shrink_to_fit();
    }

private:
    auto lower(std::uint64_t key) const {
        return std::lower_bound(sorted_.begin(), sorted_.end(), key, [](const value_type& e, std::uint64_t k) { return e.first < k; });
    }
    T* locate(std::uint64_t key) const {
        if (!sorted_.empty()) {
            // Every waiting number lies below the array's last: one above it is in neither part.
            if (key > sorted_.back().first) return nullptr;
            if (key == sorted_.back().first) return &sorted_.back().second;
            if (const auto at = lower(key); at->first == key) return &at->second;
        }
        if (pending_.empty()) return nullptr;
        const auto found = pending_.find(key);
        return found == pending_.end() ? nullptr : &found->second;
    }
    // Adds a number that is in neither part.
    template <class... Args>
    T& add(std::uint64_t key, Args&&... args) {
        if (sorted_.empty() || key > sorted_.back().first) {
            sorted_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(args)...));
            return sorted_.back().second;
        }
        return pending_.try_emplace(key, std::forward<Args>(args)...).first->second;
    }
    template <class... Args>
    std::pair<T&, bool> place(std::uint64_t key, Args&&... args) {
        if (T* found = locate(key)) return {*found, false};
        return {add(key, std::forward<Args>(args)...), true};
    }

    mutable std::vector<value_type> sorted_;
    mutable std::map<std::uint64_t, T> pending_;
};

}  // namespace korvel_skp::decode
