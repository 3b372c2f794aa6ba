#pragma once
// Element reads against the open document: one element's published information under the
// element session's lock, the element under a point of the 3D view, and the links written
// inline in an element's property values.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/element_links/reads.hpp"
#include "korvel_app/element_links/reply.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::model::scene {
struct Scene;
}

namespace korvel_app::element_links {

namespace texts {
inline constexpr std::string_view lock_poisoned = "element session lock poisoned";
inline constexpr std::string_view invalid_coordinates = "Invalid inspection coordinates";
inline constexpr std::string_view canceled = "Inspection canceled";
inline constexpr std::string_view invalid_triangle = "Invalid scene triangle";
inline constexpr std::string_view action_unsupported = "The VUVe action {} is not supported";
inline constexpr std::string_view no_layout = "The action names no layout";
inline constexpr std::string_view invalid_layout = "The layout GUID is not valid";
inline constexpr std::string_view not_a_link = "Not a web address or a VUVe action";
}  // namespace texts

namespace limits {
// Below this many triangles a pick searches the instances in order, which takes well under a
// millisecond, rather than keeping a hierarchy of about 60 bytes a triangle.
inline constexpr std::uint64_t hierarchy_triangles_from = 16'384;
}  // namespace limits

namespace hit {
struct Nothing {};
struct Error {
    std::string text;
};
struct Element {
    sheet::Guid guid{};
    HitDetails details;
};
}  // namespace hit
using InspectionHit = std::variant<hit::Nothing, hit::Error, hit::Element>;

// ---- Reading one element ------------------------------------------------------------------------

// Reads one element of model `model` under the element session's lock: a hard failure (a
// poisoned lock, a changed or unreadable file, a cancelled or stale read), or the reply. With
// `details` the element's viewer facts are those of the picked face (empty when their question
// fails).
std::expected<ElementReply, failure::Failure> session_run(const reader::DocumentSession& session, std::uint64_t model,
                                                          const sheet::Guid& guid, std::optional<HitDetails> details,
                                                          const std::function<bool()>& is_cancelled);

// ---- Picking ------------------------------------------------------------------------------------

// What the view hides from a pick: the scene's excluded elements (its room volumes) unless they
// are shown, and the elements whose tags are hidden.
struct PickVisibility {
    bool excluded_shown = false;
    std::set<sheet::Guid> hidden;
};

// The element under `point` (0 to 1 across and down the view) of the scene seen through
// `camera` in a view of `aspect`: the nearest counting triangle hit in double precision, past
// the near distance and on the kept side of the section plane, through transparent texels of
// alpha masks; nothing when the point lies inside a solid cut by the plane. Of triangles hit at
// the same distance, the one first in the scene's order (instance by instance, triangle by
// triangle) is the hit.
//
// A scene of at least `limits::hierarchy_triangles_from` triangles is searched through a
// hierarchy over all of its triangles, made by its first pick and kept with the scene (and its
// copies) for the next ones: `is_cancelled` is asked before the search, by the hierarchy's
// making, and every 1,024th leaf. A smaller scene, one too large for a hierarchy or one with a
// triangle that cannot be placed is searched instance by instance in order: `is_cancelled` is
// asked before every instance and every 1,024th triangle.
InspectionHit inspect_worker_step(const model::scene::Scene& scene, const camera::OrbitView& camera,
                                  std::array<float, 2> point, float aspect, const PickVisibility& visibility,
                                  const std::function<bool()>& is_cancelled);

// The same pick searched one way whatever the scene's size (a hierarchy that cannot be made
// leaves the search in order), so that the two can be compared.
enum class PickSearch : std::uint8_t { InOrder, Hierarchy };
InspectionHit inspect_worker_step(const model::scene::Scene& scene, const camera::OrbitView& camera,
                                  std::array<float, 2> point, float aspect, const PickVisibility& visibility,
                                  const std::function<bool()>& is_cancelled, PickSearch search);

// ---- Links in property values ---------------------------------------------------------------------

namespace limits {
inline constexpr std::size_t links = 64;
}

namespace target {
struct Web {
    bool operator==(const Web&) const = default;
};
struct Layout {
    sheet::Guid layout{};
    std::optional<std::string> hypermodel;
    bool operator==(const Layout&) const = default;
};
struct Unsupported {
    std::string message;
    bool operator==(const Unsupported&) const = default;
};
}  // namespace target
using LinkTarget = std::variant<target::Web, target::Layout, target::Unsupported>;

struct ElementLink {
    std::string group;
    std::string key;
    std::string label;    // as written
    std::string address;  // trimmed of white space, otherwise as written
    LinkTarget target;
    bool operator==(const ElementLink&) const = default;
};

// Every "[label](address)" in the element's property values, in property order and text order
// within a value, at most 64.
std::vector<ElementLink> extract_links(const ElementRecord& element);
// The value of the first parameter of `query` ("a=1&b=2") named `name` (10 bytes, ASCII letters
// in any case), or none.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name);
// How an address is followed.
LinkTarget classify_address(std::string_view address);

}  // namespace korvel_app::element_links
