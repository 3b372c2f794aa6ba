#pragma once
// The path of a container member: the enclosing package members' names, outermost first, then
// the member's own name. The members of one source share one table of names, in which each name
// is kept once and each path is its last name and the path it extends, so a list of a hundred thousand
// members holds no string of its own per member. A path made from names outside a table owns a
// small table of its own. Names are read as views that last as long as any path of the table.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_vuve {

class MemberPath;

// The shared names and the paths made over them. Filled by one reader, then only read. Names are
// kept in blocks that never move, so a name read while the table still grows stays valid as long
// as the table. A path is a node: its last name and the node of the path it extends, so the
// members of one package share their package's node and each member adds one node.
class PathTable {
public:
    struct Segment {
        const char* data = nullptr;
        std::uint32_t length = 0;
    };
    // The node a path of one name extends.
    static constexpr std::uint32_t no_parent = UINT32_MAX;

    PathTable() = default;
    PathTable(const PathTable&) = delete;
    PathTable& operator=(const PathTable&) = delete;

    // Keeps `name` and gives its segment; ends the process for a name of 4 GiB or more, far
    // beyond what the readers' limits let in.
    Segment add_name(std::string_view name);
    // Room for `nodes` nodes, so that a reader's paths are never moved as they grow.
    void reserve(std::size_t nodes) { nodes_.reserve(nodes); }
    // The path of `name` after the path of node `parent` (`no_parent`: a path of one name); gives
    // its node.
    std::uint32_t add_node(std::uint32_t parent, Segment name);

    static std::string_view name(const Segment& s) { return std::string_view(s.data, s.length); }
    std::string_view name_at(std::uint32_t node) const {
        return std::string_view(nodes_[node].data, nodes_[node].length);
    }
    std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }

private:
    struct Node {
        const char* data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t parent = no_parent;
    };

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
    std::size_t block_ = 0;  // the size of the last block
    std::vector<Node> nodes_;
};

class MemberPath {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        Iterator(const MemberPath* path, std::size_t at) : path_(path), at_(at) {}
        std::string_view operator*() const { return (*path_)[at_]; }
        std::string_view operator[](difference_type n) const { return (*path_)[at_ + static_cast<std::size_t>(n)]; }
        Iterator& operator++() { ++at_; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++at_; return old; }
        Iterator& operator--() { --at_; return *this; }
        Iterator operator--(int) { Iterator old = *this; --at_; return old; }
        Iterator& operator+=(difference_type n) { at_ += static_cast<std::size_t>(n); return *this; }
        Iterator& operator-=(difference_type n) { at_ -= static_cast<std::size_t>(n); return *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

    private:
        const MemberPath* path_ = nullptr;
        std::size_t at_ = 0;
    };

    MemberPath() = default;
    MemberPath(std::initializer_list<std::string_view> names);
    MemberPath(const std::vector<std::string>& names);  // NOLINT: a path is its names
    // The path of `count` names of `table` that ends at node `last`.
    MemberPath(std::shared_ptr<const PathTable> table, std::uint32_t last, std::size_t count)
        : table_(std::move(table)), last_(last), count_(static_cast<std::uint32_t>(count)) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](std::size_t i) const {
        std::uint32_t node = last_;
        for (std::size_t steps = count_ - 1 - i; steps != 0; --steps) node = table_->parent(node);
        return table_->name_at(node);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[count_ - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count_); }

    // This path with `name` after its own names, in a table of its own.
    MemberPath child(std::string_view name) const;

    // The names as strings of their own, for failures and other records that outlive the list.
    std::vector<std::string> names() const;
    operator std::vector<std::string>() const { return names(); }  // NOLINT: a path is its names

    friend bool operator==(const MemberPath& a, const MemberPath& b);
    friend bool operator==(const MemberPath& a, const std::vector<std::string>& b);

private:
    std::shared_ptr<const PathTable> table_;
    std::uint32_t last_ = 0;
    std::uint32_t count_ = 0;
};

std::ostream& operator<<(std::ostream& out, const MemberPath& path);

}  // namespace korvel_vuve
