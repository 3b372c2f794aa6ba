#pragma once
// Steps shared by the reads over a source and the reads through a read-ahead window.

#include <expected>
#include <new>
#include <stdexcept>
#include <string>

#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::source::detail {

// A zero-filled buffer of exactly `size` bytes, or the allocator's refusal as text.
inline std::expected<Bytes, std::string> allocate(std::uint64_t size) {
    try {
        if (size > Bytes().max_size()) throw std::length_error("capacity overflow");
        return Bytes(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const std::length_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// The member's range read by `read(start, end, budget)`; a failure of either step carries the
// member's path.
template <class Read>
VuveResult<Bytes> member_bytes(const ByteSource& source, const BxpkMember& member, std::uint64_t budget, Read&& read) {
    auto named = [&member](VuveError error) {
        error.path = member.path;
        return std::unexpected(std::move(error));
    };
    auto range = bxcn::member_range(source, member);
    if (!range) return named(std::move(range.error()));
    auto bytes = read(range->start, range->end, budget);
    if (!bytes) return named(std::move(bytes.error()));
    return std::move(*bytes);
}

}  // namespace korvel_vuve::source::detail
