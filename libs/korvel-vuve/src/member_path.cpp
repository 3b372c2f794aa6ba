/*
 * Builds paths of names as chains of nodes: a node holds a view of its name and the index of its
 * parent, and a path is a table, its last node and a count. Name bytes are copied into blocks held
 * by pointer, so growing the block list leaves earlier segments valid. A name is added before the
 * node that uses it, and a parent before its child.
 */
#include "korvel_vuve/member_path.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvel_vuve {

namespace {
// Names are copied into blocks that double from the first size up to the last; a longer name
// gets a block of its own size.
constexpr std::size_t first_block_bytes = 256;
constexpr std::size_t last_block_bytes = 262'144;
}  // namespace

PathTable::Segment PathTable::add_name(std::string_view name) {
    // Segments store the length in 32 bits.
    if (name.size() >= std::numeric_limits<std::uint32_t>::max()) std::abort();
    if (name.empty()) return {};
    if (name.size() > room_) {
        // A 1,000-byte name arriving at block_ = 256 gets a block of exactly 1,000 bytes while
        // block_ goes to 512; what was left of the old block stays unused.
        block_ = std::clamp(2 * block_, first_block_bytes, last_block_bytes);
        const std::size_t size = std::max(block_, name.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        next_ = blocks_.back().get();
        room_ = size;
    }
    std::memcpy(next_, name.data(), name.size());
    const Segment segment{next_, static_cast<std::uint32_t>(name.size())};
    next_ += name.size();
    room_ -= name.size();
    return segment;
}

std::uint32_t PathTable::add_node(std::uint32_t parent, Segment name) {
    nodes_.push_back({name.data, name.length, parent});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

namespace {

template <typename Names>
MemberPath own_table(const Names& names) {
    auto table = std::make_shared<PathTable>();
    table->reserve(names.size());
    std::uint32_t node = PathTable::no_parent;
    for (const auto& name : names) node = table->add_node(node, table->add_name(name));
    return MemberPath(std::move(table), node, names.size());
}

}  // namespace

MemberPath::MemberPath(std::initializer_list<std::string_view> names) {
    if (names.size() != 0) *this = own_table(names);
}

MemberPath::MemberPath(const std::vector<std::string>& names) {
    if (!names.empty()) *this = own_table(names);
}

// Copies the whole path into a new table, so this path stays as it is and the cost grows with its
// length.
MemberPath MemberPath::child(std::string_view name) const {
    std::vector<std::string_view> all(begin(), end());
    all.push_back(name);
    return own_table(all);
}

std::vector<std::string> MemberPath::names() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::string_view name : *this) out.emplace_back(name);
    return out;
}

bool operator==(const MemberPath& a, const MemberPath& b) { return std::ranges::equal(a, b); }

bool operator==(const MemberPath& a, const std::vector<std::string>& b) {
    // Sizes come first because std::equal with three iterators would read past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream& operator<<(std::ostream& out, const MemberPath& path) {
    out << '[';
    for (std::size_t i = 0; i < path.size(); ++i) out << (i ? ", \"" : "\"") << path[i] << '"';
    return out << ']';
}

}  // namespace korvel_vuve
