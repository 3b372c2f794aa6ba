#include "korvel_vuve/xml/document.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_vuve/xml/tokenizer.hpp"
#include "korvel_vuve/xml/values.hpp"
#include "xml/lexer.hpp"
#include "xml/namespaces.hpp"

using korvel_base::fail;

namespace korvel_vuve::xml {

namespace detail {

inline constexpr std::uint32_t none = UINT32_MAX;

struct NodeRecord {
    NodeKind kind = NodeKind::Document;
    std::uint32_t prefix_length = 0;  // elements: bytes before the colon, 0 without a prefix
    std::uint32_t parent = none;
    std::uint32_t first_child = none;
    std::uint32_t last_child = none;
    std::uint32_t next = none;
    std::uint32_t previous = none;
    std::uint32_t attribute_begin = 0;
    std::uint32_t attribute_count = 0;
    std::uint32_t namespace_begin = 0;
    std::uint32_t namespace_count = 0;
    std::string_view name;   // elements: qualified name; processing instructions: target
    std::string_view value;  // texts, comments, processing instructions; elements: namespace
    ByteSpan range;
    ByteSpan inner;
};

// Decoded texts that differ from their raw bytes, in blocks that never move.
class Arena {
public:
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        constexpr std::size_t block = 64 * 1024;
        if (s.size() > block / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
            std::memcpy(blocks_.back().get(), s.data(), s.size());
            return {blocks_.back().get(), s.size()};
        }
        if (s.size() > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
            next_ = blocks_.back().get();
            left_ = block;
        }
        std::memcpy(next_, s.data(), s.size());
        std::string_view kept(next_, s.size());
        next_ += s.size();
        left_ -= s.size();
        return kept;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

struct Tree {
    std::string_view text;
    std::vector<NodeRecord> nodes;
    std::vector<Attribute> attributes;
    std::vector<NamespaceDeclaration> namespaces;
    Arena arena;
    std::uint32_t root = none;
};

}  // namespace detail

using detail::none;
using detail::NodeRecord;
using detail::Tree;

namespace {

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

std::string_view slice(std::string_view text, ByteSpan span) { return text.substr(span.start, span.size()); }

// A failure while the tree is built; `node_limit` marks the one failure that is a resource limit.
struct BuildFault {
    bool node_limit = false;
    std::string text;
};
template <class T>
using Built = std::expected<T, BuildFault>;
std::unexpected<BuildFault> malformed(std::string text) { return std::unexpected(BuildFault{false, std::move(text)}); }

// Counts of what the token pass saw, to size the tree once.
struct TokenCounts {
    std::uint64_t nodes = 1;
    std::uint64_t attributes = 0;
};

// Step 3: every token in order, refusing what the accepted subset leaves out, before any of
// the tree is built.
VuveResult<TokenCounts> token_pass(std::string_view text, std::size_t start, std::uint64_t token_limit) {
    Tokenizer tokenizer(text, start);
    TokenCounts counts;
    std::uint64_t seen = 0;
    std::size_t depth = 0;
    for (;;) {
        auto step = tokenizer.next();
        if (step && !*step) break;
        // A broken token is still a token: the limit is reported before what is wrong with it.
        if (seen == token_limit)
            return fail(vuve_error(VuveErrorKind::ResourceLimit,
                                   "XML token resource limit exceeded (" + std::to_string(token_limit) + ")"));
        ++seen;
        if (!step) return fail(vuve_error(VuveErrorKind::Malformed, "malformed XML: " + step.error().message));
        const Token& token = **step;
        switch (token.kind) {
        case TokenKind::Declaration: {
            const std::string_view version = slice(text, token.value);
            const bool encoding_ok =
                !token.encoding || detail::equals_ignoring_ascii_case(slice(text, *token.encoding), "utf-8");
            if (version != "1.0" || !encoding_ok)
                return fail(vuve_error(VuveErrorKind::Unsupported,
                                       "unsupported XML declaration: need XML 1.0 / UTF-8"));
            break;
        }
        case TokenKind::DocumentType:
        case TokenKind::EntityDeclaration:
            return fail(vuve_error(VuveErrorKind::Unsupported, "unsupported XML DTD/entity definitions"));
        case TokenKind::ElementStart:
            if (depth == limits::depth)
                return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML depth resource limit exceeded (32)"));
            ++depth;
            ++counts.nodes;
            break;
        case TokenKind::EndTag:
        case TokenKind::EmptyElementEnd:
            if (depth == 0) return fail(vuve_error(VuveErrorKind::Malformed, "unbalanced XML end tag"));
            --depth;
            break;
        case TokenKind::Attribute: ++counts.attributes; break;
        case TokenKind::Text:
        case TokenKind::CData:
        case TokenKind::Comment:
        case TokenKind::ProcessingInstruction: ++counts.nodes; break;
        case TokenKind::StartTagEnd: break;
        }
    }
    return counts;
}

// Whether two entries of `keys` are equal; gives the index of one of them.
template <class Key>
std::optional<std::size_t> find_duplicate(std::vector<Key>& keys, std::vector<std::uint32_t>& order) {
    const std::size_t n = keys.size();
    if (n < 2) return std::nullopt;
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (keys[i] == keys[j]) return i;
        return std::nullopt;
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 1; i < n; ++i)
        if (keys[order[i]] == keys[order[i - 1]]) return std::max(order[i], order[i - 1]);
    return std::nullopt;
}

// Step 4: the tree, from a text whose tokens have all been accepted.
class Builder {
public:
    Builder(Tree& tree, std::uint32_t node_limit) : tree_(tree), node_limit_(node_limit) {}

    Built<void> build(std::size_t start) {
        Tokenizer tokenizer(tree_.text, start);
        TRY(add_node(NodeKind::Document, none));
        tree_.nodes[0].range = {0, tree_.text.size()};
        tree_.nodes[0].inner = tree_.nodes[0].range;
        for (;;) {
            auto step = tokenizer.next();
            if (!step) return malformed(step.error().message);
            if (!*step) break;
            const Token& token = **step;
            switch (token.kind) {
            case TokenKind::Declaration: break;
            case TokenKind::DocumentType:
            case TokenKind::EntityDeclaration: return malformed("document type declarations are refused");
            case TokenKind::ProcessingInstruction:
            case TokenKind::Comment: TRY(other_node(token)); break;
            case TokenKind::ElementStart: TRY(element(tokenizer, token)); break;
            case TokenKind::EndTag: TRY(end_tag(token)); break;
            case TokenKind::Text:
            case TokenKind::CData: TRY(character_data(token)); break;
            case TokenKind::Attribute:
            case TokenKind::StartTagEnd:
            case TokenKind::EmptyElementEnd: return malformed("attribute outside a start tag");
            }
        }
        TRY(flush_text());
        if (!stack_.empty())
            return malformed("unclosed element <" + std::string(tree_.nodes[stack_.back().node].name) +
                             "> at the end of the document");
        if (tree_.root == none) return malformed("no root element");
        return {};
    }

private:
    struct Open {
        std::uint32_t node;
        std::size_t scope_mark;
    };

    std::uint32_t current_parent() const { return stack_.empty() ? 0 : stack_.back().node; }

    Built<std::uint32_t> add_node(NodeKind kind, std::uint32_t parent) {
        if (tree_.nodes.size() >= node_limit_)
            return std::unexpected(
                BuildFault{true, "node limit reached (" + std::to_string(node_limit_) + " nodes)"});
        const auto index = static_cast<std::uint32_t>(tree_.nodes.size());
        NodeRecord& record = tree_.nodes.emplace_back();
        record.kind = kind;
        record.parent = parent;
        if (parent != none) {
            NodeRecord& up = tree_.nodes[parent];
            if (up.last_child == none) {
                up.first_child = index;
            } else {
                tree_.nodes[up.last_child].next = index;
                record.previous = up.last_child;
            }
            up.last_child = index;
        }
        return index;
    }

    Built<void> other_node(const Token& token) {
        TRY(flush_text());
        const NodeKind kind =
            token.kind == TokenKind::Comment ? NodeKind::Comment : NodeKind::ProcessingInstruction;
        const std::uint32_t index = TRY(add_node(kind, current_parent()));
        NodeRecord& record = tree_.nodes[index];
        record.range = token.range;
        record.value = slice(tree_.text, token.value);
        if (kind == NodeKind::ProcessingInstruction) record.name = slice(tree_.text, token.name);
        return {};
    }

    // Decodes an attribute value or a text when its raw bytes are not already its value.
    Built<std::string_view> decoded(const Token& token, bool attribute) {
        const std::string_view raw = slice(tree_.text, token.value);
        if (!token.has_reference && !token.needs_normalising) return raw;
        scratch_.clear();
        if (auto fault = detail::decode_text(raw, attribute, &scratch_))
            return malformed(detail::reference_fault_text(fault->ref, tree_.text, token.value.start + fault->at));
        return tree_.arena.keep(scratch_);
    }

    Built<void> element(Tokenizer& tokenizer, const Token& start) {
        TRY(flush_text());
        if (stack_.empty() && tree_.root != none) return malformed("second root element" + at_byte(start.range.start));
        tag_.clear();
        Token end;
        for (;;) {
            auto step = tokenizer.next();
            if (!step) return malformed(step.error().message);
            if (!*step) return malformed("unexpected end of the document in a start tag");
            if ((*step)->kind == TokenKind::Attribute) {
                tag_.push_back(**step);
                continue;
            }
            end = **step;
            break;
        }
        const std::uint32_t index = TRY(add_node(NodeKind::Element, current_parent()));
        const std::size_t mark = scope_.mark();
        const std::string_view text = tree_.text;

        // Namespace declarations first: they hold for the element's own name and attributes.
        const auto namespace_begin = static_cast<std::uint32_t>(tree_.namespaces.size());
        declarations_.assign(tag_.size(), false);
        for (std::size_t i = 0; i < tag_.size(); ++i) {
            const std::string_view name = slice(text, tag_[i].name);
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            declarations_[i] = true;
            std::string_view prefix;
            if (name.size() > 6) {
                detail::QualifiedName q;
                if (detail::check_qname(name, q) != detail::NameFault::None)
                    return malformed("invalid namespace prefix in " + std::string(name) +
                                     at_byte(tag_[i].range.start));
                prefix = q.local;
            } else if (name.size() == 6) {
                return malformed("empty namespace prefix" + at_byte(tag_[i].range.start));
            }
            const std::string_view uri = TRY(decoded(tag_[i], true));
            if (auto refused = scope_.bind(prefix, uri)) return malformed(*refused + at_byte(tag_[i].range.start));
            tree_.namespaces.push_back(NamespaceDeclaration{prefix, uri, tag_[i].range});
        }

        const std::string_view name = slice(text, start.name);
        detail::QualifiedName q;
        const auto name_fault = detail::check_qname(name, q);
        if (name_fault != detail::NameFault::None)
            return malformed(detail::name_fault_text(name_fault, "element", name) + at_byte(start.name.start));
        if (q.prefix == "xmlns") return malformed("element name with the prefix xmlns" + at_byte(start.name.start));
        const auto uri = scope_.lookup(q.prefix);
        if (!uri)
            return malformed("undeclared namespace prefix " + std::string(q.prefix) + at_byte(start.name.start));

        const auto attribute_begin = static_cast<std::uint32_t>(tree_.attributes.size());
        names_.clear();
        expanded_.clear();
        for (std::size_t i = 0; i < tag_.size(); ++i) {
            const Token& a = tag_[i];
            const std::string_view attribute_name = slice(text, a.name);
            names_.push_back(attribute_name);
            if (declarations_[i]) continue;
            detail::QualifiedName aq;
            const auto fault = detail::check_qname(attribute_name, aq);
            if (fault != detail::NameFault::None)
                return malformed(detail::name_fault_text(fault, "attribute", attribute_name) +
                                 at_byte(a.name.start));
            std::string_view attribute_uri;
            if (!aq.prefix.empty()) {
                const auto found = scope_.lookup(aq.prefix);
                if (!found)
                    return malformed("undeclared namespace prefix " + std::string(aq.prefix) + at_byte(a.name.start));
                attribute_uri = *found;
            }
            const std::string_view value = TRY(decoded(a, true));
            tree_.attributes.push_back(
                Attribute{attribute_name, aq.prefix, aq.local, attribute_uri, value, a.range, a.value});
            expanded_.emplace_back(attribute_uri, aq.local);
        }
        if (auto dup = find_duplicate(names_, order_))
            return malformed("duplicate attribute " + std::string(names_[*dup]) + at_byte(start.range.start));
        if (auto dup = find_duplicate(expanded_, order_))
            return malformed("duplicate attribute {" + std::string(expanded_[*dup].first) + "}" +
                             std::string(expanded_[*dup].second) + at_byte(start.range.start));

        NodeRecord& record = tree_.nodes[index];
        record.name = name;
        record.prefix_length = static_cast<std::uint32_t>(q.prefix.size());
        record.value = *uri;
        record.attribute_begin = attribute_begin;
        record.attribute_count = static_cast<std::uint32_t>(tree_.attributes.size() - attribute_begin);
        record.namespace_begin = namespace_begin;
        record.namespace_count = static_cast<std::uint32_t>(tree_.namespaces.size() - namespace_begin);
        record.range.start = start.range.start;
        if (stack_.empty()) tree_.root = index;
        if (end.kind == TokenKind::EmptyElementEnd) {
            record.range.end = end.range.end;
            record.inner = {end.range.end, end.range.end};
            scope_.pop_to(mark);
        } else {
            record.inner.start = end.range.end;
            stack_.push_back(Open{index, mark});
        }
        return {};
    }

    Built<void> end_tag(const Token& token) {
        TRY(flush_text());
        if (stack_.empty()) return malformed("end tag without an open element" + at_byte(token.range.start));
        const Open open = stack_.back();
        NodeRecord& record = tree_.nodes[open.node];
        const std::string_view name = slice(tree_.text, token.name);
        if (name != record.name)
            return malformed("end tag </" + std::string(name) + "> does not match <" + std::string(record.name) + ">" +
                             at_byte(token.range.start));
        record.range.end = token.range.end;
        record.inner.end = token.range.start;
        scope_.pop_to(open.scope_mark);
        stack_.pop_back();
        return {};
    }

    // Adjacent texts and CDATA sections make one text node.
    Built<void> character_data(const Token& token) {
        const bool cdata = token.kind == TokenKind::CData;
        const std::string_view raw = slice(tree_.text, token.value);
        if (stack_.empty()) {
            if (cdata) return malformed("CDATA section outside the root element" + at_byte(token.range.start));
            if (!detail::is_all_space(raw)) return malformed("text outside the root element" + at_byte(token.range.start));
            return {};
        }
        const bool plain = cdata ? !token.needs_normalising : !token.has_reference && !token.needs_normalising;
        if (!pending_) {
            pending_ = true;
            pending_range_ = token.range;
            if (plain) {
                pending_view_ = raw;
                pending_buffered_ = false;
                return {};
            }
            text_.clear();
            pending_buffered_ = true;
        } else {
            pending_range_.end = token.range.end;
            if (!pending_buffered_) {
                text_.assign(pending_view_);
                pending_buffered_ = true;
            }
        }
        if (cdata) {
            append_line_ends(raw);
        } else if (auto fault = detail::decode_text(raw, false, &text_)) {
            return malformed(detail::reference_fault_text(fault->ref, tree_.text, token.value.start + fault->at));
        }
        return {};
    }

    void append_line_ends(std::string_view raw) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\r') {
                text_ += raw[i];
            } else {
                text_ += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            }
        }
    }

    Built<void> flush_text() {
        if (!pending_) return {};
        pending_ = false;
        const std::uint32_t index = TRY(add_node(NodeKind::Text, current_parent()));
        NodeRecord& record = tree_.nodes[index];
        record.range = pending_range_;
        record.value = pending_buffered_ ? tree_.arena.keep(text_) : pending_view_;
        return {};
    }

    Tree& tree_;
    std::uint32_t node_limit_;
    detail::NamespaceScope<std::string_view> scope_;
    std::vector<Open> stack_;
    std::vector<Token> tag_;
    std::vector<bool> declarations_;
    std::vector<std::string_view> names_;
    std::vector<std::pair<std::string_view, std::string_view>> expanded_;
    std::vector<std::uint32_t> order_;
    std::string scratch_;
    bool pending_ = false;
    bool pending_buffered_ = false;
    ByteSpan pending_range_;
    std::string_view pending_view_;
    std::string text_;
};

}  // namespace

VuveResult<Document> parse_document(std::string_view bytes, std::uint64_t byte_limit, std::uint64_t token_limit,
                                    std::uint32_t node_limit) {
    if (bytes.size() > byte_limit)
        return fail(vuve_error(VuveErrorKind::ResourceLimit,
                               "XML byte resource limit exceeded (" + std::to_string(byte_limit) + " bytes)"));
    if (auto fault = detail::utf8_fault(bytes))
        return fail(vuve_error(VuveErrorKind::Malformed, "XML must be UTF-8: " + *fault));
    const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    TokenCounts counts;
    if (start < bytes.size()) counts = TRY(token_pass(bytes, start, token_limit));

    auto tree = std::make_unique<Tree>();
    tree->text = bytes;
    tree->nodes.reserve(std::min<std::uint64_t>(counts.nodes, node_limit));
    tree->attributes.reserve(counts.attributes);
    Builder builder(*tree, node_limit);
    if (auto built = builder.build(start); !built)
        return fail(vuve_error(built.error().node_limit ? VuveErrorKind::ResourceLimit : VuveErrorKind::Malformed,
                               "malformed or resource-limited XML: " + built.error().text));
    return Document(std::move(tree));
}

Document::Document(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string_view Document::text() const { return tree_->text; }
Node Document::root_element() const { return Node(tree_.get(), tree_->root); }
std::uint32_t Document::node_count() const { return static_cast<std::uint32_t>(tree_->nodes.size()); }

namespace {
const NodeRecord& record_of(const Tree* tree, std::uint32_t index) { return tree->nodes[index]; }
}  // namespace

NodeKind Node::kind() const { return record_of(tree_, index_).kind; }

std::string_view Node::name() const { return record_of(tree_, index_).name; }

std::string_view Node::prefix() const {
    const NodeRecord& r = record_of(tree_, index_);
    return r.kind == NodeKind::Element ? r.name.substr(0, r.prefix_length) : std::string_view();
}

std::string_view Node::local_name() const {
    const NodeRecord& r = record_of(tree_, index_);
    if (r.kind != NodeKind::Element) return r.name;
    return r.prefix_length == 0 ? r.name : r.name.substr(r.prefix_length + 1);
}

std::string_view Node::namespace_uri() const {
    const NodeRecord& r = record_of(tree_, index_);
    return r.kind == NodeKind::Element ? r.value : std::string_view();
}

std::string_view Node::value() const {
    const NodeRecord& r = record_of(tree_, index_);
    return r.kind == NodeKind::Element || r.kind == NodeKind::Document ? std::string_view() : r.value;
}

std::optional<std::string_view> Node::text() const {
    const NodeRecord& r = record_of(tree_, index_);
    if (r.kind == NodeKind::Text) return r.value;
    if (r.kind != NodeKind::Element || r.first_child == none) return std::nullopt;
    const NodeRecord& child = record_of(tree_, r.first_child);
    if (child.kind != NodeKind::Text) return std::nullopt;
    return child.value;
}

std::span<const Attribute> Node::attributes() const {
    const NodeRecord& r = record_of(tree_, index_);
    if (r.kind != NodeKind::Element) return {};
    return std::span<const Attribute>(tree_->attributes).subspan(r.attribute_begin, r.attribute_count);
}

std::span<const NamespaceDeclaration> Node::namespace_declarations() const {
    const NodeRecord& r = record_of(tree_, index_);
    if (r.kind != NodeKind::Element) return {};
    return std::span<const NamespaceDeclaration>(tree_->namespaces).subspan(r.namespace_begin, r.namespace_count);
}

std::optional<std::string_view> Node::attribute(std::string_view name) const {
    for (const Attribute& a : attributes())
        if (a.local_name == name && !a.has_namespace()) return a.value;
    return std::nullopt;
}

ByteSpan Node::range() const { return record_of(tree_, index_).range; }
ByteSpan Node::inner_range() const {
    const NodeRecord& r = record_of(tree_, index_);
    return r.kind == NodeKind::Element || r.kind == NodeKind::Document ? r.inner : ByteSpan{r.range.end, r.range.end};
}
std::string_view Node::raw() const { return slice(tree_->text, range()); }
std::string_view Node::inner_raw() const { return slice(tree_->text, inner_range()); }

std::optional<Node> Node::at(std::uint32_t index) const {
    if (index == none) return std::nullopt;
    return Node(tree_, index);
}
std::optional<Node> Node::parent() const { return at(record_of(tree_, index_).parent); }
std::optional<Node> Node::first_child() const { return at(record_of(tree_, index_).first_child); }
std::optional<Node> Node::last_child() const { return at(record_of(tree_, index_).last_child); }
std::optional<Node> Node::next_sibling() const { return at(record_of(tree_, index_).next); }
std::optional<Node> Node::previous_sibling() const { return at(record_of(tree_, index_).previous); }
NodeRange Node::children() const { return NodeRange(tree_, record_of(tree_, index_).first_child); }

NodeRange::iterator NodeRange::begin() const { return iterator(tree_, first_); }
NodeRange::iterator NodeRange::end() const { return iterator(tree_, none); }
NodeRange::iterator& NodeRange::iterator::operator++() {
    index_ = record_of(tree_, index_).next;
    return *this;
}

bool is_named(Node node, std::string_view name, NamespaceRule rule) {
    return node.is_element() && node.local_name() == name && (rule == NamespaceRule::Ignored || !node.has_namespace());
}

std::optional<std::string_view> attribute(Node element, std::string_view name) { return element.attribute(name); }

std::vector<Node> children_named(Node parent, std::string_view name, NamespaceRule rule) {
    std::vector<Node> found;
    for (Node child : parent.children())
        if (is_named(child, name, rule)) found.push_back(child);
    return found;
}

std::vector<Node> children_named(std::span<const Node> parents, std::string_view name, NamespaceRule rule) {
    std::vector<Node> found;
    for (Node parent : parents)
        for (Node child : parent.children())
            if (is_named(child, name, rule)) found.push_back(child);
    return found;
}

std::optional<Node> first_child_named(Node parent, std::string_view name, NamespaceRule rule) {
    for (Node child : parent.children())
        if (is_named(child, name, rule)) return child;
    return std::nullopt;
}

std::optional<std::string_view> element_text(Node element) {
    if (!element.is_element()) return std::nullopt;
    return element.text();
}

bool number_matches(Node element, std::int32_t wanted) {
    const auto text = element.attribute("number");
    if (!text) return false;
    const auto number = parse_integer<std::int32_t>(*text);
    return number && *number == wanted;
}

}  // namespace korvel_vuve::xml
