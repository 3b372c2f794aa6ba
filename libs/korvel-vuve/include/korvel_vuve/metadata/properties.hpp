#pragma once
// The properties document of one published building element (named after its GUID): identity,
// name, layer, floor, type and groups of properties. Content the reader does not expect (other
// attributes, elements, comments, text) is kept as exact slices of the document with the place
// where each was found, so that it can still be shown.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

struct PropertyEntry {
    std::string key;
    std::string value;
    std::string unit;  // possibly empty
    bool operator==(const PropertyEntry&) const = default;
};

struct PropertyBlock {
    std::string name;
    std::vector<PropertyEntry> entries;
    bool operator==(const PropertyBlock&) const = default;
};

// Unexpected content: where it was found ("Elem", "VUVeInfo", "Block[i]", "Block[i]/Info[j]")
// and its text as written in the document.
struct ExtraFragment {
    std::string location;
    std::string xml;
    bool operator==(const ExtraFragment&) const = default;
};

struct ElementProperties {
    Guid id;
    std::string name;
    std::int32_t layer = 0;
    std::int32_t floor_number = 0;
    std::string type;
    std::vector<PropertyBlock> blocks;
    std::vector<ExtraFragment> extra_fragments;
    std::string source_text;  // the whole document
    bool operator==(const ElementProperties&) const = default;
};

// A coarse class of an element by its type code: −1 rooms; 0 windows and doors; 1 curtain walls;
// 2 other walls and ceilings.
using ElementTypeClass = std::int8_t;
inline constexpr ElementTypeClass room_class = -1;

namespace properties {

// The record, nothing when the root is not `Elem` (not an element properties document), or
// Malformed with the first problem met (no path: the caller adds the member's).
VuveResult<std::optional<ElementProperties>> read_element_properties(std::string_view bytes);

// Appends the content of `element` that is neither an expected attribute nor an expected child
// (nor blank text) to `fragments`, attributes first; a failure is its message.
std::expected<void, std::string> collect_extra(xml::Node element, std::span<const std::string_view> expected_attributes,
                                               std::optional<std::string_view> expected_child,
                                               std::string_view location, std::vector<ExtraFragment>& fragments);

// The value of the attribute without namespace, or NAME " is missing required attribute " ATTRIBUTE.
std::expected<std::string, std::string> required_attribute(xml::Node element, std::string_view name);

}  // namespace properties

// The class of the element document whose `Elem` root names `expected` as its `id`, by its
// four-character `type`: "ROOM" a room, "WIND" and "DOOR" 0, "CWAL" 1, "WAL2" and "CEIL" 2. No
// class for any other document, any other type, and a document that does not parse: it is not an
// element document.
std::optional<ElementTypeClass> read_element_class(std::string_view bytes, const Guid& expected);

}  // namespace korvel_vuve::metadata
