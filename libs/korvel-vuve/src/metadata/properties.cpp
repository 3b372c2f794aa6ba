/*
 * Reads the XML record of one element into typed properties and keeps whatever it does not
 * recognise as verbatim source fragments. `read_element_properties` parses the bytes and hands the
 * root to `read_elem`, which descends from `Elem` through `VUVeInfo` and `Block` to `Info`. At
 * each of these levels `collect_extra` gets the names that are expected there and appends the rest
 * to one shared list, labelled with its location. The separate `read_element_class` needs just the
 * id and type, and answers none where the full reader would report an error.
 */
#include "korvel_vuve/metadata/properties.hpp"

#include <algorithm>
#include <array>

#include "korvel_base/result.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

using Message = std::expected<void, std::string>;

// These lists decide what is left out of the extra fragments. An attribute that gets a field of
// its own must be added here too, or it is stored twice.
constexpr std::array<std::string_view, 5> elem_attributes = {"id", "name", "layer", "floornum", "type"};
constexpr std::array<std::string_view, 1> block_attributes = {"name"};
constexpr std::array<std::string_view, 3> info_attributes = {"key", "value", "unit"};

// Covers the four XML white space characters; a no-break space counts as content. Empty text is
// blank.
bool is_blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Tells whether a cut at `at` would split a UTF-8 character. Continuation bytes have the form
// 10xxxxxx: in C3 A9, offset 1 gives A9 & C0 = 80, so it is refused, while offsets 0 and 2 pass.
// The end of the text is a valid cut.
bool on_boundary(std::string_view text, std::uint64_t at) {
    if (at > text.size()) return false;
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The whole text of the document holding `node`: the document node's own bytes.
std::string_view document_text(xml::Node node) {
    while (const auto parent = node.parent()) node = *parent;
    return node.raw();
}

// Must hold before a range reaches `substr`: a start past the end would throw, and a reversed
// range has no meaningful size.
bool usable_range(std::string_view text, ByteSpan range) {
    return range.start <= range.end && on_boundary(text, range.start) && on_boundary(text, range.end);
}

// `refusal` covers both text that is no integer and a number outside 32 bits. A missing attribute
// keeps the message of `required_attribute`.
std::expected<std::int32_t, std::string> integer_attribute(xml::Node element, std::string_view name,
                                                           std::string_view refusal) {
    const std::string value = TRY(properties::required_attribute(element, name));
    const auto number = xml::parse_integer<std::int32_t>(value);
    if (!number) return std::unexpected(std::string(refusal));
    return *number;
}

// Stops at the first error, so a record is complete or not returned at all. Fragments come out
// parent first: `Elem`, then `VUVeInfo`, then each block followed by its entries.
std::expected<ElementProperties, std::string> read_elem(const xml::Document& document, xml::Node elem) {
    using properties::collect_extra;
    using properties::required_attribute;
    ElementProperties out;
    const std::string id = TRY(required_attribute(elem, "id"));
    out.id = TRY(Guid::parse(id));
    out.name = TRY(required_attribute(elem, "name"));
    out.layer = TRY(integer_attribute(elem, "layer", "Elem layer must fit i32"));
    out.floor_number = TRY(integer_attribute(elem, "floornum", "Elem floornum must fit i32"));
    out.type = TRY(required_attribute(elem, "type"));
    // Keeps a copy of the whole document, so the record stays usable after the parsed document is
    // gone.
    out.source_text = std::string(document.text());

    TRY(collect_extra(elem, elem_attributes, "VUVeInfo", "Elem", out.extra_fragments));
    const auto containers = xml::children_named(elem, "VUVeInfo");
    // `collect_extra` passes over every `VUVeInfo` child as expected, so a second container would
    // otherwise vanish from both the blocks and the fragments.
    if (containers.size() > 1) return std::unexpected(std::string("duplicate VUVeInfo containers are unsupported"));
    if (containers.empty()) return out;
    // With no expected attributes given, whatever attribute the container has is kept as a
    // fragment.
    TRY(collect_extra(containers.front(), {}, "Block", "VUVeInfo", out.extra_fragments));
    std::size_t i = 0;
    for (xml::Node block : xml::children_named(containers.front(), "Block")) {
        // The index counts `Block` elements alone, from zero, not all children. The third entry of
        // the first block is located as "Block[0]/Info[2]".
        const std::string block_location = "Block[" + std::to_string(i++) + "]";
        TRY(collect_extra(block, block_attributes, "Info", block_location, out.extra_fragments));
        PropertyBlock record{.name = TRY(required_attribute(block, "name"))};
        std::size_t j = 0;
        for (xml::Node info : xml::children_named(block, "Info")) {
            const std::string info_location = block_location + "/Info[" + std::to_string(j++) + "]";
            // `Info` has no expected child, so anything inside it except blank text is kept as a
            // fragment.
            TRY(collect_extra(info, info_attributes, std::nullopt, info_location, out.extra_fragments));
            PropertyEntry entry;
            entry.key = TRY(required_attribute(info, "key"));
            entry.value = TRY(required_attribute(info, "value"));
            entry.unit = TRY(required_attribute(info, "unit"));
            record.entries.push_back(std::move(entry));
        }
        out.blocks.push_back(std::move(record));
    }
    return out;
}

}  // namespace

namespace properties {

// The value is copied, so the result doesn't depend on how long the document lives.
std::expected<std::string, std::string> required_attribute(xml::Node element, std::string_view name) {
    if (const auto value = xml::attribute(element, name)) return std::string(*value);
    return std::unexpected(std::string(element.name()) + " is missing required attribute " + std::string(name));
}

// Works in two passes: the first gathers byte ranges, attributes before children, and the second
// checks and copies them. If a range is refused in the second pass, fragments of earlier ranges
// are already in `fragments`, so callers must discard the list on failure.
Message collect_extra(xml::Node element, std::span<const std::string_view> expected_attributes,
                      std::optional<std::string_view> expected_child, std::string_view location,
                      std::vector<ExtraFragment>& fragments) {
    // Node ranges are offsets into the whole document, so the slices are taken from its text and
    // not from the element's own bytes.
    const std::string_view text = document_text(element);
    std::vector<ByteSpan> ranges;
    for (const xml::Attribute& attribute : element.attributes()) {
        // A namespaced attribute is extra even when its local name is on the list, since the
        // readers ask for the plain name.
        const bool expected = !attribute.has_namespace() &&
                              std::find(expected_attributes.begin(), expected_attributes.end(), attribute.name()) !=
                                  expected_attributes.end();
        if (!expected) ranges.push_back(attribute.range());
    }
    // Found on demand and then reused; it is needed just when the last child is text.
    std::optional<std::uint64_t> closing_tag;
    for (xml::Node child : element.children()) {
        if (expected_child && xml::is_named(child, *expected_child)) continue;
        if (child.is_text() && is_blank_text(child.value())) continue;
        if (!child.is_text()) {
            ranges.push_back(child.range());
            continue;
        }
        // A text fragment runs from its start to the next sibling or, for the last child, to the
        // parent's closing tag. For `<Info>ab</Info>` at offset 10, the text starts at 16 and "</"
        // is at 8 within the element, so the range is 16 to 18.
        std::uint64_t end = 0;
        if (const auto next = child.next_sibling()) {
            end = next->range().start;
        } else {
            if (!closing_tag) {
                if (!usable_range(text, element.range())) return std::unexpected(std::string("invalid XML parent range"));
                // The last "</" is the element's own closing tag, because closing tags of nested
                // elements come before it.
                const auto at = element.raw().rfind("</");
                if (at == std::string_view::npos) return std::unexpected(std::string("missing XML closing tag"));
                closing_tag = element.range().start + at;
            }
            end = *closing_tag;
        }
        ranges.push_back(ByteSpan{child.range().start, end});
    }
    for (const ByteSpan& range : ranges) {
        if (!usable_range(text, range)) return std::unexpected(std::string("invalid XML source range"));
        fragments.push_back(ExtraFragment{std::string(location), std::string(text.substr(range.start, range.size()))});
    }
    return {};
}

}  // namespace properties

// Another root name is not an error: it gives success with an empty optional, so callers can tell
// "not an element record" from a malformed one.
VuveResult<std::optional<ElementProperties>> properties::read_element_properties(std::string_view bytes) {
    auto document = xml::parse_document(bytes, xml::limits::small);
    if (!document) return fail(document.error().kind, std::move(document.error().message));
    const xml::Node root = document->root_element();
    if (!xml::is_named(root, "Elem")) return std::optional<ElementProperties>{};
    auto record = read_elem(*document, root);
    if (!record) return fail(VuveErrorKind::Malformed, std::move(record.error()));
    return std::optional<ElementProperties>{std::move(*record)};
}

// The id in the record has to equal `expected`, so a record that belongs to another element gets
// no class even if its type is known.
std::optional<ElementTypeClass> read_element_class(std::string_view bytes, const Guid& expected) {
    const auto document = xml::parse_document(bytes, xml::limits::small);
    if (!document) return std::nullopt;
    const xml::Node root = document->root_element();
    if (!xml::is_named(root, "Elem")) return std::nullopt;
    const auto id = xml::attribute(root, "id");
    if (!id) return std::nullopt;
    const auto guid = Guid::parse(*id);
    if (!guid || *guid != expected) return std::nullopt;
    const auto type = xml::attribute(root, "type");
    if (!type) return std::nullopt;
    // Types are compared exactly and several share a class: "WIND" and "DOOR" both give 0. An
    // unlisted type gives none, which must not be confused with class 0.
    if (*type == "ROOM") return room_class;
    if (*type == "WIND" || *type == "DOOR") return 0;
    if (*type == "CWAL") return 1;
    if (*type == "WAL2" || *type == "CEIL") return 2;
    return std::nullopt;
}

}  // namespace korvel_vuve::metadata
