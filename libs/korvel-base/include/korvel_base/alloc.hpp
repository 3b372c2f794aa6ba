#pragma once
// Reserving memory whose size comes from a file, as a failure value instead of a thrown
// exception: the allocator's refusal (std::bad_alloc, or a length beyond what a vector can hold)
// is returned with its own text for the reader to put behind its message.
//
// Memory overcommit means that a large reservation rarely fails for real, so tests cap the bytes
// a single reservation may take on their thread (ScopedAllocationCap): above the cap the
// reservation fails exactly as a refusing allocator would.

#include <cstdint>
#include <exception>
#include <expected>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel_base::alloc {

namespace detail {
// The largest reservation this thread may make; no cap by default.
std::uint64_t& thread_cap();
}  // namespace detail

// While it lives, reservations of more than `bytes` on this thread fail as if the allocator
// refused them.
class ScopedAllocationCap {
public:
    explicit ScopedAllocationCap(std::uint64_t bytes) : saved_(detail::thread_cap()) { detail::thread_cap() = bytes; }
    ~ScopedAllocationCap() { detail::thread_cap() = saved_; }
    ScopedAllocationCap(const ScopedAllocationCap&) = delete;
    ScopedAllocationCap& operator=(const ScopedAllocationCap&) = delete;

private:
    std::uint64_t saved_;
};

// Makes room for `count` elements in `v` (its contents stay); storage grows only when its
// capacity is short. The failure is the allocator's text.
template <class T>
std::expected<void, std::string> reserve(std::vector<T>& v, std::uint64_t count) {
    if (count <= v.capacity()) return {};
    try {
        if (count > v.max_size()) throw std::length_error("capacity overflow");
        if (count * sizeof(T) > detail::thread_cap()) throw std::bad_alloc();
        v.reserve(static_cast<std::size_t>(count));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

// Empties `v` and makes it exactly `count` value-initialised elements long (zero bytes for
// integers), growing its storage only when its capacity is short.
template <class T>
std::expected<void, std::string> resize(std::vector<T>& v, std::uint64_t count) {
    v.clear();
    if (auto room = reserve(v, count); !room) return room;
    v.resize(static_cast<std::size_t>(count));
    return {};
}

}  // namespace korvel_base::alloc
