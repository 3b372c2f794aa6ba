#pragma once
// What a 3D model's own descriptor document (root `PublisherItem`) says about how to show it:
// the environment it was published with (background, the home view's sun; read tolerantly, every
// problem a note), its bounding box and its home camera (read strictly: what cannot be used
// exactly is refused).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/published_time.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr double model_coordinate_magnitude = 1e12;
inline constexpr std::size_t background_text_chars = 64;
}  // namespace limits

enum class PublishedBackground : std::uint8_t { White, Black, Gray, Sky, Gradient };

struct SunAngles {
    float azimuth = 0;   // degrees, [0, 360)
    float altitude = 0;  // degrees, [-90, 90]
    bool operator==(const SunAngles&) const = default;
};

struct PublishedEnvironment {
    std::vector<std::string> notes;  // in the order they arise
    std::optional<PublishedBackground> background;
    std::optional<SunAngles> sun_angles;
    std::optional<CalendarDateTime> sun_moment;
    std::optional<bool> sun_given_by_date;
    std::optional<bool> summer_time;
    bool operator==(const PublishedEnvironment&) const = default;
};

// Fails only when the document cannot be read or its root is not `PublisherItem`.
VuveResult<PublishedEnvironment> read_background_sun(std::string_view bytes);

// The one child named `name` without namespace, or the note "Missing published NAME" or
// "Ambiguous published NAME".
std::expected<xml::Node, std::string> published_child(xml::Node element, std::string_view name);

// Minimum x, y, z, then maximum x, y, z, in model units.
struct ModelBounds {
    std::array<double, 6> values{};
    bool operator==(const ModelBounds&) const = default;
};
VuveResult<ModelBounds> read_model_bounding_box(std::string_view bytes);

struct HomeCamera {
    enum class FieldOfView : std::uint8_t { Present, Absent, Invalid };
    FieldOfView field_of_view_state = FieldOfView::Absent;
    double field_of_view = 0;  // diagonal, radians; meaningful when present
    std::array<double, 3> position{};
    std::array<double, 3> direction{};  // unit
    bool operator==(const HomeCamera&) const = default;
};
VuveResult<HomeCamera> read_home_view(std::string_view bytes);

// The one child named `name`: Missing "Missing camera NAME", Ambiguous "Multiple camera NAME
// records".
VuveResult<xml::Node> camera_child(xml::Node element, std::string_view name);
// Attributes x, y and z, each a finite number of magnitude at most 1e12.
VuveResult<std::array<double, 3>> camera_triple(xml::Node element);
// The published field of view of a `HomeView`, as the diagonal angle.
std::pair<HomeCamera::FieldOfView, double> home_field_of_view(xml::Node home_view);
// The position and viewing direction of a `KeyFrame`, with the given field of view.
VuveResult<HomeCamera> home_camera_pose(xml::Node key_frame, HomeCamera::FieldOfView state, double field_of_view);

}  // namespace korvel_vuve::metadata
