#pragma once
// What one element read answers: the element's record as the project publishes it, the element
// missing from the model, nothing under the point of a pick, or a failure that concerns only
// this element. Records are shared and never changed once made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::element_links {

struct Property {
    std::string key;
    std::string value;
    std::string unit;  // possibly empty
    bool operator==(const Property&) const = default;
};

struct PropertyGroup {
    std::string name;
    std::vector<Property> properties;
    bool operator==(const PropertyGroup&) const = default;
};

// What a published 3D model says of the element.
struct ModelEntry {
    std::string type;
    std::int32_t floor = 0;
    std::int32_t layer = 0;
    bool operator==(const ModelEntry&) const = default;
};

// A fact the source reads for the element at a picked face (a SketchUp face's material).
struct ViewerFact {
    std::string name;
    std::string value;
    bool operator==(const ViewerFact&) const = default;
};

// A fact about the element as a whole or about its picked face, each shown as one labelled row.
namespace fact {
struct Tag {
    std::optional<std::string> name;  // none: the element is untagged
    bool operator==(const Tag&) const = default;
};
struct Definition {
    std::string text;
    bool operator==(const Definition&) const = default;
};
struct Placements {
    std::uint64_t count = 0;
    bool operator==(const Placements&) const = default;
};
struct Material {
    std::string text;
    bool operator==(const Material&) const = default;
};
struct Side {
    bool back = false;
    bool operator==(const Side&) const = default;
};
// The picked face's material: its own, the one its placement gives it, or the default.
struct FaceMaterial {
    enum class Origin : std::uint8_t { Named, FromPlacement, Default } origin = Origin::Default;
    std::string name;  // empty for the default
    bool operator==(const FaceMaterial&) const = default;
};
}  // namespace fact
using ElementFact = std::variant<fact::Tag, fact::Definition, fact::Placements, fact::Material, fact::Side, fact::FaceMaterial>;

struct ElementRecord {
    std::string name;
    std::vector<PropertyGroup> groups;  // in published order
    sheet::Guid guid{};
    std::optional<ModelEntry> model;
    std::vector<ViewerFact> viewer_facts;
    // Facts about the element and about the picked face (the side looked at and its material).
    std::vector<ElementFact> facts;
    std::vector<ElementFact> face_facts;
    bool operator==(const ElementRecord&) const = default;
};

namespace reply {
// Nothing under the point of a pick.
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
struct Found {
    std::shared_ptr<const ElementRecord> record;
};
// The element is not in the model: the content layer's explanation.
struct Missing {
    std::string text;
    bool operator==(const Missing&) const = default;
};
// A failure of this element only; the request itself went through.
struct Failed {
    failure::Failure failure;
    bool operator==(const Failed&) const = default;
};
}  // namespace reply

using ElementReply = std::variant<reply::Nothing, reply::Found, reply::Missing, reply::Failed>;

// The record of a reply that found one, else none.
inline const ElementRecord* record_of(const ElementReply& reply) {
    const auto* found = std::get_if<reply::Found>(&reply);
    return found ? found->record.get() : nullptr;
}

}  // namespace korvel_app::element_links
