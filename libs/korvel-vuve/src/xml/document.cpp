/*
 * Parses UTF-8 XML into a tree and offers read-only navigation over it. parse pulls tokens from
 * the Tokenizer; check_token judges each one first, then Builder::feed resolves namespaces,
 * decodes text and appends records to a Tree. Document owns that Tree, and a Node is a pointer to
 * it with an index, so a Node must not outlive its Document. Names, and values that need no
 * decoding, are views into the caller's bytes, which therefore have to live as long as the
 * Document; decoded values are copied into the arena.
 */
#include "korvel_vuve/xml/document.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_vuve/xml/tokenizer.hpp"
#include "korvel_vuve/xml/values.hpp"
#include "xml/lexer.hpp"
#include "xml/namespaces.hpp"

namespace korvel_vuve::xml {

using korvel_base::fail;

namespace detail {

// Marks a missing link or a missing root. No node can have this index: add_node refuses an index
// that is not below the 32-bit node limit.
inline constexpr std::uint32_t none = UINT32_MAX;

// Links are indices into NodeStore, and the children of a node form a doubly linked list in
// document order. The record must stay trivially destructible, since NodeStore frees its blocks
// without running destructors; it can hold views and pointers but nothing that owns memory.
struct NodeRecord {
    NodeKind kind = NodeKind::Document;
    std::uint32_t prefix_length = 0;  // elements: bytes before the colon, 0 without a prefix
    std::uint32_t parent = none;
    std::uint32_t first_child = none;
    std::uint32_t last_child = none;
    std::uint32_t next = none;
    std::uint32_t previous = none;
    const Attribute* attributes = nullptr;
    std::uint32_t attribute_count = 0;
    // First entry and count of this element's declarations in Tree::namespaces. They lie together
    // because a tag's declarations are all added before the next element is begun.
    std::uint32_t namespace_begin = 0;
    std::uint32_t namespace_count = 0;
    std::string_view name;   // elements: qualified name; processing instructions: target
    std::string_view value;  // texts, comments, processing instructions; elements: namespace
    ByteSpan range;
    // For an element, the bytes between its tags. With a 3-byte start tag at byte 0, 2 bytes of
    // text and a 4-byte end tag, range is 0 to 9 and inner is 3 to 5.
    ByteSpan inner;
};

// Decoded texts that differ from their raw bytes, in blocks that never move.
class Arena {
public:
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        constexpr std::size_t block = 64 * 1024;
        // A text over 16 KiB gets a block of its own and leaves next_ and left_ alone, so the
        // shared block goes on being filled. It also means that less than 16 KiB is given up when
        // a shared block is replaced.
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

// Attributes in blocks that never move; the attributes of one element lie together in a block.
// Blocks start small and double up to 4,096 attributes, so that a small document costs little.
class AttributeStore {
public:
    Attribute* allocate(std::size_t count) {
        // What is left of the old block is given up, because one element's attributes must be
        // contiguous for the span that Node::attributes returns. An element with more attributes
        // than the next block size gets a block of exactly its count.
        if (count > left_) {
            next_block_ = std::min<std::size_t>(next_block_ * 2, 4096);
            const std::size_t size = std::max(count, next_block_);
            blocks_.push_back(std::make_unique<Attribute[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        Attribute* at = next_;
        next_ += count;
        left_ -= count;
        return at;
    }

private:
    std::vector<std::unique_ptr<Attribute[]>> blocks_;
    Attribute* next_ = nullptr;
    std::size_t left_ = 0;
    // Doubled before its first use, so the first block holds 16 attributes.
    std::size_t next_block_ = 8;
};

// Node records in blocks that never move: no copying as the tree grows. The first blocks hold
// 16, 32, ... 2,048 records and every later one 4,096, so that a document of a few elements
// (most layouts and tile sets) does not pay for the blocks a large one needs.
class NodeStore {
public:
    NodeRecord& operator[](std::uint32_t index) { return at(index); }
    // The cast only lets both overloads share at(), which changes nothing in the store.
    const NodeRecord& operator[](std::uint32_t index) const { return const_cast<NodeStore&>(*this).at(index); }
    std::uint32_t size() const { return count_; }
    // Blocks are taken uninitialised and each record is made as it is added: a block costs no
    // more than the records a document has.
    NodeRecord& emplace_back() {
        if (count_ == capacity_) {
            // The shift gives 16 for block 0 and 2,048 for block 7; at() repeats this layout in
            // its arithmetic, so the two have to change together.
            const std::uint32_t size = blocks_.size() < growing_blocks ? first_block << blocks_.size() : full_block;
            blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(size));
            capacity_ += size;
        }
        return *::new (static_cast<void*>(&at(count_++))) NodeRecord;
    }

private:
    static constexpr std::uint32_t first_block = 16;
    static constexpr std::uint32_t full_block = 4096;
    static constexpr std::size_t growing_blocks = 8;                  // 16 to 2,048 records
    // The growing blocks hold 16 * (2^8 - 1) = 4,080 records, which equals 4,096 - 16. The short
    // form is right only while full_block is first_block shifted by growing_blocks.
    static constexpr std::uint32_t growing_records = full_block - first_block;  // 4,080 in all

    // Room for one record; records are trivially destructible, so a block is freed as bytes.
    struct Slot {
        alignas(NodeRecord) unsigned char bytes[sizeof(NodeRecord)];
    };
    static_assert(std::is_trivially_destructible_v<NodeRecord>);

    // Finds a record without a search; the index must be below size(), which is not tested. Index
    // 50: 50 / 16 + 1 = 4 has bit width 3, so block 2, which starts at 16 * 3 = 48, and slot 2.
    // Index 5,000: 920 past the growing blocks, so block 8, slot 920.
    NodeRecord& at(std::uint32_t index) {
        if (index < growing_records) {
            const auto block = static_cast<std::size_t>(std::bit_width(index / first_block + 1) - 1);
            return slot(blocks_[block][index - first_block * ((1u << block) - 1)]);
        }
        const std::uint32_t past = index - growing_records;
        return slot(blocks_[growing_blocks + past / full_block][past % full_block]);
    }
    static NodeRecord& slot(Slot& s) { return *std::launder(reinterpret_cast<NodeRecord*>(s.bytes)); }

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
};

// Lives on the heap behind Document's pointer, so Nodes that hold its address stay usable when the
// Document is moved.
struct Tree {
    // Borrowed from the caller, not copied. Byte offsets in the tree count from its first byte.
    std::string_view text;
    NodeStore nodes;
    AttributeStore attributes;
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

// What the token pass checks of one token: the declaration, document types, the depth and end
// tags without an open element.
VuveResult<void> check_token(std::string_view text, const Token& token, std::size_t& depth) {
    switch (token.kind) {
    case TokenKind::Declaration: {
        const std::string_view version = slice(text, token.value);
        // A declaration without an encoding is accepted, and the name is compared without regard
        // to ASCII case.
        const bool encoding_ok =
            !token.encoding || detail::equals_ignoring_ascii_case(slice(text, *token.encoding), "utf-8");
        if (version != "1.0" || !encoding_ok)
            return fail(vuve_error(VuveErrorKind::Unsupported, "unsupported XML declaration: need XML 1.0 / UTF-8"));
        return {};
    }
    case TokenKind::DocumentType:
    case TokenKind::EntityDeclaration:
        return fail(vuve_error(VuveErrorKind::Unsupported, "unsupported XML DTD/entity definitions"));
    case TokenKind::ElementStart:
        if (depth == limits::depth)
            return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML depth resource limit exceeded (32)"));
        ++depth;
        return {};
    case TokenKind::EndTag:
    case TokenKind::EmptyElementEnd:
        if (depth == 0) return fail(vuve_error(VuveErrorKind::Malformed, "unbalanced XML end tag"));
        --depth;
        return {};
    default: return {};
    }
}

// Whether two entries of `keys` are equal; gives the index of one of them.
template <class Key>
std::optional<std::size_t> find_duplicate(std::vector<Key>& keys, std::vector<std::uint32_t>& order) {
    const std::size_t n = keys.size();
    if (n < 2) return std::nullopt;
    // Up to 16 keys are compared pair by pair, at most 120 comparisons, without touching order.
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (keys[i] == keys[j]) return i;
        return std::nullopt;
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    // Sorts indices, not keys, so the keys keep their places and the result can index the caller's
    // list. Equal keys end up side by side, which is what the loop below relies on.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 1; i < n; ++i)
        if (keys[order[i]] == keys[order[i - 1]]) return std::max(order[i], order[i - 1]);
    return std::nullopt;
}

}  // namespace

namespace detail {

// The tree, built from the tokens as the token pass accepts them.
class Builder {
public:
    // Call begin once, then feed for each token in order, then finish. After a failure the tree is
    // left half built and must not be fed further; parse keeps to this by holding on to the first
    // fault.
    Builder(Tree& tree, std::uint32_t node_limit) : tree_(tree), node_limit_(node_limit) {}

    Built<void> begin() {
        // The document node has to be the first one made: current_parent names it by index 0.
        TRY(add_node(NodeKind::Document, none));
        tree_.nodes[0].range = {0, tree_.text.size()};
        tree_.nodes[0].inner = tree_.nodes[0].range;
        return {};
    }

    Built<void> feed(const Token& token) {
        // Attributes are collected until the tag ends, because a namespace declaration may stand
        // after the attributes that use its prefix. The first token of another kind is taken as
        // the end of the tag.
        if (in_tag_) {
            if (token.kind == TokenKind::Attribute) {
                tag_.push_back(token);
                return {};
            }
            in_tag_ = false;
            return element(token);
        }
        switch (token.kind) {
        case TokenKind::Declaration: return {};
        case TokenKind::DocumentType:
        case TokenKind::EntityDeclaration: return malformed("document type declarations are refused");
        case TokenKind::ProcessingInstruction:
        case TokenKind::Comment: return other_node(token);
        case TokenKind::ElementStart:
            // Text before the tag must become a node first, or it would be linked after the new
            // element.
            TRY(flush_text());
            // An empty stack with a root already set means that the root element has been closed.
            if (stack_.empty() && tree_.root != none)
                return malformed("second root element" + at_byte(token.range.start));
            start_ = token;
            tag_.clear();
            in_tag_ = true;
            return {};
        case TokenKind::EndTag: return end_tag(token);
        case TokenKind::Text:
        case TokenKind::CData: return character_data(token);
        case TokenKind::Attribute:
        case TokenKind::StartTagEnd:
        case TokenKind::EmptyElementEnd: break;
        }
        return malformed("attribute outside a start tag");
    }

    static Document document(std::unique_ptr<Tree> tree) { return Document(std::move(tree)); }

    Built<void> finish() {
        if (in_tag_) return malformed("unexpected end of the document in a start tag");
        // Text is pending only inside an open element, so a node added here is always followed by
        // the unclosed-element failure below, unless the node limit is reached first.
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
        // State of scope_ before this element's own declarations; end_tag goes back to it.
        std::size_t scope_mark;
    };

    std::uint32_t current_parent() const { return stack_.empty() ? 0 : stack_.back().node; }

    Built<std::uint32_t> add_node(NodeKind kind, std::uint32_t parent) {
        // The document node counts too, so a limit of 10 leaves room for nine others.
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
                // Appends to the sibling list through last_child, so adding a child takes the same
                // time however many there are. record stays valid meanwhile, because stored
                // records do not move.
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
        // Outside the root element the parent is the document node, so comments before and after
        // the root are kept as its children.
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
        // The common case costs no copy: the value is a view of the source text.
        if (!token.has_reference && !token.needs_normalising) return raw;
        scratch_.clear();
        if (auto fault = detail::decode_text(raw, attribute, &scratch_))
            return malformed(detail::reference_fault_text(fault->ref, tree_.text, token.value.start + fault->at));
        // scratch_ is reused by the next call, so the text has to be copied to the arena before a
        // view of it is handed out.
        return tree_.arena.keep(scratch_);
    }

    // The start tag is complete: `end` is its ">" or "/>".
    Built<void> element(const Token& end) {
        const Token& start = start_;
        // The node comes first, so a reached node limit is reported ahead of anything wrong with
        // the tag's names or attributes.
        const std::uint32_t index = TRY(add_node(NodeKind::Element, current_parent()));
        // Must be taken before the first bind below, so that going back to it removes this
        // element's declarations and no others.
        const std::size_t mark = scope_.mark();
        const std::string_view text = tree_.text;

        // Namespace declarations first: they hold for the element's own name and attributes.
        const auto namespace_begin = static_cast<std::uint32_t>(tree_.namespaces.size());
        declarations_.assign(tag_.size(), 0);
        for (std::size_t i = 0; i < tag_.size(); ++i) {
            const std::string_view name = slice(text, tag_[i].name);
            // Passes over names that are not declarations: "xmlnsx" is an ordinary attribute,
            // while "xmlns" and names that begin with "xmlns:" go on.
            if (!name.starts_with("xmlns") || (name.size() > 5 && name[5] != ':')) continue;
            declarations_[i] = 1;
            std::string_view prefix;
            // Seven or more characters, as in "xmlns:p", declare the prefix after the colon.
            // Exactly six is "xmlns:" with nothing behind it and is refused. Five is the default
            // namespace, bound to the empty prefix.
            if (name.size() > 6) {
                detail::QualifiedName q;
                if (detail::split_name(name, q) != detail::NameFault::None)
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
        const auto name_fault = detail::split_name(name, q);
        if (name_fault != detail::NameFault::None)
            return malformed(detail::name_fault_text(name_fault, "element", name) + at_byte(start.name.start));
        if (q.prefix == "xmlns") return malformed("element name with the prefix xmlns" + at_byte(start.name.start));
        const auto uri = scope_.lookup(q.prefix);
        if (!uri)
            return malformed("undeclared namespace prefix " + std::string(q.prefix) + at_byte(start.name.start));

        // Sized for the whole tag, declarations included, as an upper bound. Only ordinary
        // attributes are written, and attribute_count says how many there are.
        Attribute* const attributes = tag_.empty() ? nullptr : tree_.attributes.allocate(tag_.size());
        std::uint32_t attribute_count = 0;
        names_.clear();
        expanded_.clear();
        bool any_prefix = false;
        for (std::size_t i = 0; i < tag_.size(); ++i) {
            const Token& a = tag_[i];
            const std::string_view attribute_name = slice(text, a.name);
            // Declarations are listed as well, so that the same declaration written twice in a tag
            // counts as a duplicate. It also keeps names_ in step with tag_.
            names_.push_back(attribute_name);
            if (declarations_[i]) continue;
            detail::QualifiedName aq;
            const auto fault = detail::split_name(attribute_name, aq);
            if (fault != detail::NameFault::None)
                return malformed(detail::name_fault_text(fault, "attribute", attribute_name) +
                                 at_byte(a.name.start));
            std::string_view attribute_uri;
            // An attribute without a prefix is in no namespace; unlike an element, it does not
            // take the default one.
            if (!aq.prefix.empty()) {
                any_prefix = true;
                const auto found = scope_.lookup(aq.prefix);
                if (!found)
                    return malformed("undeclared namespace prefix " + std::string(aq.prefix) + at_byte(a.name.start));
                attribute_uri = *found;
            }
            const std::string_view value = TRY(decoded(a, true));
            Attribute& out = attributes[attribute_count++];
            out.name_ = attribute_name.data();
            out.name_length_ = static_cast<std::uint32_t>(attribute_name.size());
            out.prefix_length_ = static_cast<std::uint32_t>(aq.prefix.size());
            out.namespace_ = attribute_uri.data();
            out.namespace_length_ = static_cast<std::uint32_t>(attribute_uri.size());
            out.value_ = value.data();
            out.value_length_ = value.size();
            out.start_ = a.range.start;
            out.raw_value_start_ = a.value.start;
            out.raw_value_end_ = a.value.end;
            expanded_.emplace_back(attribute_uri, aq.local);
        }
        if (auto dup = find_duplicate(names_, order_))
            return malformed("duplicate attribute " + std::string(names_[*dup]) + at_byte(start.range.start));
        // Without prefixes the expanded names differ exactly when the written names do.
        if (auto dup = any_prefix ? find_duplicate(expanded_, order_) : std::nullopt)
            return malformed("duplicate attribute {" + std::string(expanded_[*dup].first) + "}" +
                             std::string(expanded_[*dup].second) + at_byte(start.range.start));

        NodeRecord& record = tree_.nodes[index];
        record.name = name;
        record.prefix_length = static_cast<std::uint32_t>(q.prefix.size());
        // For an element this field holds the namespace, which is why Node::value gives an empty
        // view for elements.
        record.value = *uri;
        record.attributes = attributes;
        record.attribute_count = attribute_count;
        record.namespace_begin = namespace_begin;
        record.namespace_count = static_cast<std::uint32_t>(tree_.namespaces.size() - namespace_begin);
        record.range.start = start.range.start;
        // Set only after the tag has passed its checks. feed refuses a second root, so this
        // happens once.
        if (stack_.empty()) tree_.root = index;
        if (end.kind == TokenKind::EmptyElementEnd) {
            record.range.end = end.range.end;
            // An empty element has an empty inner range just behind its tag. No end tag will
            // follow, so its declarations are dropped at once.
            record.inner = {end.range.end, end.range.end};
            scope_.pop_to(mark);
        } else {
            // The ends of range and inner are still open here; end_tag fills them in.
            record.inner.start = end.range.end;
            stack_.push_back(Open{index, mark});
        }
        return {};
    }

    Built<void> end_tag(const Token& token) {
        // Pending text belongs to the element being closed, so it has to be added while that
        // element is still on the stack.
        TRY(flush_text());
        if (stack_.empty()) return malformed("end tag without an open element" + at_byte(token.range.start));
        const Open open = stack_.back();
        NodeRecord& record = tree_.nodes[open.node];
        const std::string_view name = slice(tree_.text, token.name);
        // Compares the names as written, prefix included: two prefixes bound to the same namespace
        // do not match each other.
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
            // White space around the root element is accepted but leaves no node.
            if (!detail::is_all_space(raw)) return malformed("text outside the root element" + at_byte(token.range.start));
            return {};
        }
        // References have no meaning in a CDATA section, so an ampersand there does not call for
        // decoding; only line ends can.
        const bool plain = cdata ? !token.needs_normalising : !token.has_reference && !token.needs_normalising;
        if (!pending_) {
            pending_ = true;
            pending_range_ = token.range;
            // A single piece that needs no decoding stays a view of the source. Copying starts
            // with the second piece: text "ab" followed by CDATA "cd" first copies "ab" to text_,
            // then appends "cd", and flush_text makes one node "abcd".
            if (plain) {
                pending_view_ = raw;
                pending_buffered_ = false;
                return {};
            }
            text_.clear();
            pending_buffered_ = true;
        } else {
            // The range grows to the end of the latest piece, so it also covers the CDATA markup,
            // which the value leaves out.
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

    // Turns CR LF and a lone CR into one LF each, so "a\r\nb\rc" becomes "a\nb\nc". This is all
    // that is decoded in a CDATA section.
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

    // Called before another node is added and before an element is closed, so that texts keep
    // their place among their siblings. Without pending text it does nothing.
    Built<void> flush_text() {
        if (!pending_) return {};
        pending_ = false;
        const std::uint32_t index = TRY(add_node(NodeKind::Text, current_parent()));
        NodeRecord& record = tree_.nodes[index];
        record.range = pending_range_;
        // text_ is cleared for a later run of text, so a buffered value has to move to the arena;
        // an unbuffered one already points into the source.
        record.value = pending_buffered_ ? tree_.arena.keep(text_) : pending_view_;
        return {};
    }

    Tree& tree_;
    std::uint32_t node_limit_;
    detail::NamespaceScope<std::string_view> scope_;
    std::vector<Open> stack_;
    std::vector<Token> tag_;
    bool in_tag_ = false;
    Token start_;
    // One flag per entry of tag_, nonzero for a namespace declaration. Like the four lists and
    // buffers below, it is a member so that its memory is reused from tag to tag.
    std::vector<char> declarations_;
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

}  // namespace detail

namespace {

VuveResult<Document> parse(std::string_view bytes, std::uint64_t byte_limit, std::uint64_t token_limit,
                           std::uint32_t node_limit) {
    if (bytes.size() > byte_limit)
        return fail(vuve_error(VuveErrorKind::ResourceLimit,
                               "XML byte resource limit exceeded (" + std::to_string(byte_limit) + " bytes)"));
    if (auto fault = detail::utf8_fault(bytes))
        return fail(vuve_error(VuveErrorKind::Malformed, "XML must be UTF-8: " + *fault));
    // A byte order mark is skipped but stays part of the text, so the first token after it is at
    // byte 3 in messages and ranges.
    const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;

    auto tree = std::make_unique<Tree>();
    // Must be set before begin, which takes the document node's range from its size.
    tree->text = bytes;
    detail::Builder builder(*tree, node_limit);

    // The token pass and the tree are made in one sweep. The token pass decides first: a token it
    // refuses is reported even when the tree already failed before it, exactly as if the whole
    // text had been checked before the tree was begun.
    auto tree_failure = [](const BuildFault& fault) {
        return fail(vuve_error(fault.node_limit ? VuveErrorKind::ResourceLimit : VuveErrorKind::Malformed,
                               "malformed or resource-limited XML: " + fault.text));
    };
    std::optional<BuildFault> built_fault;
    if (auto begun = builder.begin(); !begun) built_fault = begun.error();
    Tokenizer tokenizer(bytes, start);
    std::uint64_t seen = 0;
    std::size_t depth = 0;
    for (;;) {
        auto step = tokenizer.advance();
        // The end of the input is seen before the limit is tested, so a text with exactly
        // token_limit tokens passes and one more is refused.
        if (step && !*step) break;
        // A broken token is still a token: the limit is reported before what is wrong with it.
        if (seen == token_limit)
            return fail(vuve_error(VuveErrorKind::ResourceLimit,
                                   "XML token resource limit exceeded (" + std::to_string(token_limit) + ")"));
        ++seen;
        if (!step) return fail(vuve_error(VuveErrorKind::Malformed, "malformed XML: " + step.error().message));
        TRY(check_token(bytes, **step, depth));
        // After the first tree fault only the token checks go on; the fault is kept and reported
        // once the whole text has passed them.
        if (!built_fault) {
            if (auto fed = builder.feed(**step); !fed) built_fault = fed.error();
        }
    }
    if (built_fault) return tree_failure(*built_fault);
    if (auto finished = builder.finish(); !finished) return tree_failure(finished.error());
    return detail::Builder::document(std::move(tree));
}

}  // namespace

VuveResult<Document> parse_document(std::string_view bytes, std::uint64_t byte_limit, std::uint64_t token_limit,
                                    std::uint32_t node_limit) {
    return detail::without_exceptions([&] { return parse(bytes, byte_limit, token_limit, node_limit); });
}

// These four need the complete Tree, since unique_ptr destroys it, and Tree is defined only in
// this file. A Document that was moved from holds no tree, and its accessors must not be called.
Document::Document(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string_view Document::text() const { return tree_->text; }
// parse hands out no Document without a root, so the index is valid.
Node Document::root_element() const { return Node(tree_.get(), tree_->root); }
// Counts the document node, texts, comments and processing instructions as well as elements.
std::uint32_t Document::node_count() const { return tree_->nodes.size(); }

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
    // Skips the prefix and its colon: "p:item" has prefix length 1, so the name starts at position
    // 2.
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

// For an element, looks at the first child only. With text "x", a child element and text "y" the
// result is "x"; if the child element or a comment comes first, there is no result.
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
    return std::span<const Attribute>(r.attributes, r.attribute_count);
}

std::span<const NamespaceDeclaration> Node::namespace_declarations() const {
    const NodeRecord& r = record_of(tree_, index_);
    if (r.kind != NodeKind::Element) return {};
    // The list no longer grows once parsing is done, so the span stays valid as long as the tree
    // does.
    return std::span<const NamespaceDeclaration>(tree_->namespaces).subspan(r.namespace_begin, r.namespace_count);
}

std::optional<std::string_view> Node::attribute(std::string_view name) const {
    // An attribute with a namespace is passed over even if its local name fits. At most one can
    // match, since element refuses duplicates.
    for (const Attribute& a : attributes())
        if (a.local_name() == name && !a.has_namespace()) return a.value();
    return std::nullopt;
}

ByteSpan Node::range() const { return record_of(tree_, index_).range; }
ByteSpan Node::inner_range() const {
    const NodeRecord& r = record_of(tree_, index_);
    // Nodes without content get an empty range at their end, so inner_raw gives an empty view for
    // them.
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
// Copies nothing: the range follows the next links as it is iterated, and a node without children
// gives begin equal to end.
NodeRange Node::children() const { return NodeRange(tree_, record_of(tree_, index_).first_child); }

NodeRange::iterator NodeRange::begin() const { return iterator(tree_, first_); }
NodeRange::iterator NodeRange::end() const { return iterator(tree_, none); }
NodeRange::iterator& NodeRange::iterator::operator++() {
    // Must not be applied to end(), whose index is none and names no record.
    index_ = record_of(tree_, index_).next;
    return *this;
}

bool is_named(Node node, std::string_view name, NamespaceRule rule) {
    // With NamespaceRule::Ignored the local name alone decides; otherwise an element in any
    // namespace is rejected, also one that got it from a default declaration.
    return node.is_element() && node.local_name() == name && (rule == NamespaceRule::Ignored || !node.has_namespace());
}

std::optional<std::string_view> attribute(Node element, std::string_view name) { return element.attribute(name); }

std::vector<Node> children_named(Node parent, std::string_view name, NamespaceRule rule) {
    std::vector<Node> found;
    for (Node child : parent.children())
        if (is_named(child, name, rule)) found.push_back(child);
    return found;
}

// Results follow the order of parents, then document order within each one. A parent listed twice
// gives its children twice.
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
    // Node::text also answers for a text node, so other kinds are turned away here first.
    if (!element.is_element()) return std::nullopt;
    return element.text();
}

// A missing attribute, or one that parse_integer does not accept, counts as no match and not as an
// error.
bool number_matches(Node element, std::int32_t wanted) {
    const auto text = element.attribute("number");
    if (!text) return false;
    const auto number = parse_integer<std::int32_t>(*text);
    return number && *number == wanted;
}

}  // namespace korvel_vuve::xml
