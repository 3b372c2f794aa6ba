#pragma once
// Element reads against the open document: one element's published information, and the
// element under a point of the 3D view. Both run on work items; the reply records come with
// element reading, so this build answers that it is unavailable.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::element_links {

inline constexpr std::string_view reading_unavailable_text = "element reading is unavailable in this build";
inline constexpr std::string_view picking_unavailable_text = "model picking is unavailable in this build";

// The reply of one element read (its record, the element missing from the model, or a failure
// that concerns only this element), shared and immutable. Its records come with element reading.
using ElementReply = std::shared_ptr<const void>;

// What an inspection pick hit besides the element: the instance, the triangle over the whole
// scene and whether it faced the camera.
struct HitDetails {
    sheet::Guid instance{};
    std::uint64_t triangle = 0;
    bool facing = false;
    bool operator==(const HitDetails&) const = default;
};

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

// Reads one element of model `model` under the element session's lock: a hard failure, or the
// reply.
std::expected<ElementReply, failure::Failure> session_run(const reader::DocumentSession& session, std::uint64_t model,
                                                          const sheet::Guid& guid, std::optional<HitDetails> details,
                                                          const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::element_links
