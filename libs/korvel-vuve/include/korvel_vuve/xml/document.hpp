#pragma once
// The bounded XML tree reader: a whole metadata document is read into an element tree within
// three limits that the caller names, and walked with a few lookups. The tree borrows the text
// it was read from: the text must outlive the document and every node taken from it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_vuve/error.hpp"

namespace korvel_vuve::xml {

// The limits of one read: the largest document in bytes, the largest number of tokens, the
// largest number of tree nodes (the document node, elements, texts, comments and processing
// instructions; attributes are not nodes).
struct Limits {
    std::uint64_t bytes = 0;
    std::uint64_t tokens = 0;
    std::uint32_t nodes = 0;
};

namespace limits {
inline constexpr std::size_t depth = 32;
// Catalog, project information and summary, stories, layer rows, tile set descriptions.
inline constexpr Limits small{65'536, 8'192, 4'096};
// Published item descriptors, sheet pages, drawings, sheet elements, link targets and the like.
inline constexpr Limits standard{1'048'576, 131'072, 32'768};
// The publication document, layouts, views and revisions.
inline constexpr Limits publication{8'388'608, 1'000'000, 250'000};
// Sheet element geometry.
inline constexpr Limits large{16'777'216, 2'000'000, 600'000};
}  // namespace limits

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment, ProcessingInstruction };

namespace detail {
struct Tree;
class Builder;
}  // namespace detail

class Attribute {
public:
    // The qualified name as written, and its parts (the prefix is empty when there is none).
    std::string_view name() const { return {name_, name_length_}; }
    std::string_view prefix() const { return {name_, prefix_length_}; }
    std::string_view local_name() const {
        return prefix_length_ == 0 ? name() : name().substr(prefix_length_ + 1);
    }
    // Empty when the attribute carries no namespace.
    std::string_view namespace_uri() const { return {namespace_, namespace_length_}; }
    bool has_namespace() const { return namespace_length_ != 0; }
    // With references decoded and white space normalised.
    std::string_view value() const { return {value_, value_length_}; }
    // name="value" in the document text, and the raw value between the quotes.
    ByteSpan range() const { return {start_, raw_value_end_ + 1}; }
    ByteSpan value_range() const { return {raw_value_start_, raw_value_end_}; }

private:
    friend class detail::Builder;
    const char* name_ = nullptr;
    const char* value_ = nullptr;
    const char* namespace_ = nullptr;
    std::uint32_t name_length_ = 0;
    std::uint32_t prefix_length_ = 0;
    std::uint32_t namespace_length_ = 0;
    std::size_t value_length_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t raw_value_start_ = 0;
    std::uint64_t raw_value_end_ = 0;
};

// A namespace declared on an element (xmlns="..." or xmlns:prefix="..."); these are not
// attributes of the element.
struct NamespaceDeclaration {
    std::string_view prefix;  // empty for the default namespace
    std::string_view uri;     // empty for xmlns="", which leaves the default namespace
    ByteSpan range;
};

class Node;

// The nodes of one sibling chain, in document order.
class NodeRange {
public:
    class iterator;
    NodeRange(const detail::Tree* tree, std::uint32_t first) : tree_(tree), first_(first) {}
    iterator begin() const;
    iterator end() const;

private:
    const detail::Tree* tree_;
    std::uint32_t first_;
};

class Node {
public:
    NodeKind kind() const;
    bool is_element() const { return kind() == NodeKind::Element; }
    bool is_text() const { return kind() == NodeKind::Text; }

    // Elements: the qualified name as written and its parts; processing instructions: the target.
    std::string_view name() const;
    std::string_view prefix() const;
    std::string_view local_name() const;
    // Elements: the namespace the element is in, empty when none.
    std::string_view namespace_uri() const;
    bool has_namespace() const { return !namespace_uri().empty(); }

    // Texts: the decoded text; comments: the content; processing instructions: the data.
    std::string_view value() const;
    // Texts: the text; elements: the text of the first child when that child is a text node.
    std::optional<std::string_view> text() const;

    std::span<const Attribute> attributes() const;
    std::span<const NamespaceDeclaration> namespace_declarations() const;
    // The value of the first attribute named `name` that carries no namespace.
    std::optional<std::string_view> attribute(std::string_view name) const;

    // The node's bytes in the document text: an element from "<" of its start tag to ">" of its
    // end tag, a text from its first to its last character data (CDATA sections included).
    ByteSpan range() const;
    // Elements: the bytes between the start tag and the end tag (empty for an empty-element
    // tag); the document: the whole text.
    ByteSpan inner_range() const;
    std::string_view raw() const;
    std::string_view inner_raw() const;

    std::optional<Node> parent() const;
    std::optional<Node> first_child() const;
    std::optional<Node> last_child() const;
    std::optional<Node> next_sibling() const;
    std::optional<Node> previous_sibling() const;
    NodeRange children() const;

    // The position of the node in the document, counted from the document node (0).
    std::uint32_t index() const { return index_; }
    bool operator==(const Node& other) const = default;

private:
    friend class Document;
    friend class NodeRange;
    Node(const detail::Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    std::optional<Node> at(std::uint32_t index) const;
    const detail::Tree* tree_;
    std::uint32_t index_;
};

class NodeRange::iterator {
public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Node operator*() const { return Node(tree_, index_); }
    iterator& operator++();
    iterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

private:
    friend class NodeRange;
    iterator(const detail::Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    const detail::Tree* tree_ = nullptr;
    std::uint32_t index_ = UINT32_MAX;
};

class Document {
public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    std::string_view text() const;
    Node document_node() const { return Node(tree_.get(), 0); }
    // A parsed document always has one.
    Node root_element() const;
    std::uint32_t node_count() const;
    Node node(std::uint32_t index) const { return Node(tree_.get(), index); }

private:
    friend class detail::Builder;
    explicit Document(std::unique_ptr<detail::Tree> tree);
    std::unique_ptr<detail::Tree> tree_;
};

// Reads a whole document within the limits. Checks, in this order: the byte limit, UTF-8, a
// token pass (declaration, document type, depth, unbalanced end tags, the token limit, broken
// markup), then the tree with namespaces, references and the node limit.
VuveResult<Document> parse_document(std::string_view bytes, std::uint64_t byte_limit, std::uint64_t token_limit,
                                    std::uint32_t node_limit);
inline VuveResult<Document> parse_document(std::string_view bytes, const Limits& limits) {
    return parse_document(bytes, limits.bytes, limits.tokens, limits.nodes);
}
inline VuveResult<Document> parse_document(std::span<const std::uint8_t> bytes, const Limits& limits) {
    return parse_document(korvel_base::bytes::as_text(bytes), limits);
}

// Lookups shared by every metadata reader. Names are compared exactly and case-sensitively.

// Whether a namespace on a child keeps it from matching a plain name.
enum class NamespaceRule : std::uint8_t { MustBeAbsent, Ignored };

// An element whose local name is `name` and that carries no namespace (or any, when ignored).
bool is_named(Node node, std::string_view name, NamespaceRule rule = NamespaceRule::MustBeAbsent);

// The value of the first attribute, in document order, whose local name is `name` and which
// carries no namespace; nothing for an element without one and for nodes other than elements.
std::optional<std::string_view> attribute(Node element, std::string_view name);

// The child elements of `parent` that match `name`, in document order.
std::vector<Node> children_named(Node parent, std::string_view name,
                                 NamespaceRule rule = NamespaceRule::MustBeAbsent);
// The matching children of each parent in turn.
std::vector<Node> children_named(std::span<const Node> parents, std::string_view name,
                                 NamespaceRule rule = NamespaceRule::MustBeAbsent);
std::optional<Node> first_child_named(Node parent, std::string_view name,
                                      NamespaceRule rule = NamespaceRule::MustBeAbsent);

// The text of the element's first child when that child is a text node.
std::optional<std::string_view> element_text(Node element);

// Whether the element's attribute `number` is a 32-bit signed decimal integer equal to `wanted`.
bool number_matches(Node element, std::int32_t wanted);

}  // namespace korvel_vuve::xml
