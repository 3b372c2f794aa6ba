// The bounded XML tree reader under each of its four limit sets (small, standard, publication,
// large), picked by the first byte.
//
// Invariants: a failure has a text and any byte range it names lies in the document; a tree keeps
// the node and depth limits, every node's and attribute's byte ranges lie in the document (an
// element's inner range inside its range), parents come before their children, and walking the
// sibling chains reaches every node below the document node once.

#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace xml = korvel_vuve::xml;

namespace {

constexpr xml::Limits limit_sets[] = {xml::limits::small, xml::limits::standard, xml::limits::publication,
                                      xml::limits::large};

void check_span(const korvel_vuve::ByteSpan& span, std::size_t size) {
    FUZZ_CHECK(span.start <= span.end);
    FUZZ_CHECK(span.end <= size);
}

// Walks the subtree of `node`; returns the number of nodes below it.
std::size_t walk(const xml::Node& node, std::size_t depth, std::size_t size, std::vector<bool>& seen) {
    FUZZ_CHECK(node.index() < seen.size());
    FUZZ_CHECK(!seen[node.index()]);
    seen[node.index()] = true;
    if (node.is_element()) FUZZ_CHECK(depth < xml::limits::depth);  // depth: the elements above
    check_span(node.range(), size);
    if (node.kind() == xml::NodeKind::Element) {
        const korvel_vuve::ByteSpan inner = node.inner_range();
        check_span(inner, size);
        FUZZ_CHECK(inner.start >= node.range().start && inner.end <= node.range().end);
        FUZZ_CHECK(!node.name().empty());
        for (const xml::Attribute& attribute : node.attributes()) {
            check_span(attribute.range(), size);
            check_span(attribute.value_range(), size);
            FUZZ_CHECK(!attribute.name().empty());
        }
        for (const xml::NamespaceDeclaration& declaration : node.namespace_declarations())
            check_span(declaration.range, size);
    }
    std::size_t below = 0;
    std::optional<xml::Node> previous;
    for (const xml::Node child : node.children()) {
        FUZZ_CHECK(child.index() > node.index());
        FUZZ_CHECK(child.parent() && *child.parent() == node);
        FUZZ_CHECK(child.previous_sibling() == previous);
        previous = child;
        below += 1 + walk(child, depth + (node.kind() == xml::NodeKind::Element ? 1 : 0), size, seen);
    }
    FUZZ_CHECK(node.last_child() == previous);
    return below;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(limit_sets));
    const xml::Limits& limits = limit_sets[input.choice];
    auto document = xml::parse_document(input.text(), limits);
    if (!document) {
        FUZZ_CHECK(!document.error().message.empty());
        if (document.error().span) check_span(*document.error().span, input.size);
        return 0;
    }
    FUZZ_CHECK(input.size <= limits.bytes);
    FUZZ_CHECK(document->text().size() == input.size);
    const std::uint32_t count = document->node_count();
    FUZZ_CHECK(count >= 2 && count <= limits.nodes);
    FUZZ_CHECK(document->root_element().is_element());
    FUZZ_CHECK(document->document_node().kind() == xml::NodeKind::Document);
    std::vector<bool> seen(count, false);
    FUZZ_CHECK(walk(document->document_node(), 0, input.size, seen) + 1 == count);
    return 0;
}
