#pragma once
// A list made from another one value by value (a widening, a change of units), at its final
// length in one allocation and one pass: a list first sized and then written is filled twice,
// and one grown value by value checks its room at every step.

#include <compare>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace korvel_skp::prepare {

// The values of `from` through `map`, in order, as a random-access range for a vector's
// constructor or `insert` (they take its length first).
template <class From, class Map>
class MappedIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = decltype(std::declval<const Map&>()(std::declval<const From&>()));
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    MappedIterator() = default;
    MappedIterator(const From* at, const Map* map) : at_(at), map_(map) {}

    value_type operator*() const { return (*map_)(*at_); }
    value_type operator[](difference_type n) const { return (*map_)(at_[n]); }
    MappedIterator& operator++() { ++at_; return *this; }
    MappedIterator operator++(int) { MappedIterator was = *this; ++at_; return was; }
    MappedIterator& operator--() { --at_; return *this; }
    MappedIterator operator--(int) { MappedIterator was = *this; --at_; return was; }
    MappedIterator& operator+=(difference_type n) { at_ += n; return *this; }
    MappedIterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend MappedIterator operator+(MappedIterator it, difference_type n) { return it += n; }
    friend MappedIterator operator+(difference_type n, MappedIterator it) { return it += n; }
    friend MappedIterator operator-(MappedIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const MappedIterator& a, const MappedIterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const MappedIterator& a, const MappedIterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const MappedIterator& a, const MappedIterator& b) { return a.at_ <=> b.at_; }

private:
    const From* at_ = nullptr;
    const Map* map_ = nullptr;
};

// `to` becomes `map` of each value of `from`.
template <class To, class From, class Map>
void assign_mapped(std::vector<To>& to, std::span<const From> from, const Map& map) {
    to.assign(MappedIterator<From, Map>(from.data(), &map), MappedIterator<From, Map>(from.data() + from.size(), &map));
}

// `map` of each value of `from` is added at the end of `to`.
template <class To, class From, class Map>
void append_mapped(std::vector<To>& to, std::span<const From> from, const Map& map) {
    to.insert(to.end(), MappedIterator<From, Map>(from.data(), &map), MappedIterator<From, Map>(from.data() + from.size(), &map));
}

}  // namespace korvel_skp::prepare
