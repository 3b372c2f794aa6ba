#pragma once
// The content layer's element questions as element work asks them of the open document: one
// element's record, the model's element list, its storeys and the facts of a picked face. Each
// is asked with the element session's lock held.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/element_links/reply.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_content/error.hpp"

namespace korvel_app::element_links {

// What an inspection pick hit besides the element: the mesh the hit batch places, the triangle
// (of that mesh for the facts of the face; over the whole scene as the pick reports it) and
// whether the triangle faced the camera.
struct HitDetails {
    sheet::Guid instance{};
    std::uint64_t triangle = 0;
    bool facing = false;
    bool operator==(const HitDetails&) const = default;
};

namespace reads {

// The element of model `model`: Missing when the model has no such element, Unsupported for an
// entry that is not an element, Cancelled, SourceChanged; a PDF document has none
// ("PDF files have no VUVe publishing content"). The viewer facts are left empty.
korvel_content::ContentResult<ElementRecord> element(const reader::Document& document, std::uint64_t model,
                                                     const sheet::Guid& guid, const std::function<bool()>& is_cancelled);

// The model's element identities in model order and whether the list is whole; a PDF document
// lists none.
struct ElementList {
    std::vector<sheet::Guid> guids;
    bool complete = true;
};
korvel_content::ContentResult<ElementList> elements(const reader::Document& document, std::uint64_t model,
                                                    const std::function<bool()>& is_cancelled);

// A storey as the model publishes it.
struct StoreyEntry {
    std::string name;
    std::int32_t floor = 0;
    bool operator==(const StoreyEntry&) const = default;
};
// The model's storeys in published order, or the failure of reading them; empty for other
// sources.
korvel_content::ContentResult<std::vector<StoreyEntry>> storeys(const reader::Document& document,
                                                                std::uint64_t model);

namespace texts {
inline constexpr std::string_view face_material = "Face material";
inline constexpr std::string_view inherited_suffix = " (from the placement)";
inline constexpr std::string_view default_material = "Default material";
}  // namespace texts

// The facts of the element at the hit: a SketchUp face's material as a named fact, and the side
// looked at with that material as face facts; none for other sources.
struct HitFacts {
    std::vector<ViewerFact> viewer;
    std::vector<ElementFact> face;
};
korvel_content::ContentResult<HitFacts> viewer_facts(const reader::Document& document,
                                                                    std::uint64_t model, const sheet::Guid& guid,
                                                                    const HitDetails& hit);

}  // namespace reads

}  // namespace korvel_app::element_links
