#pragma once
// The published Home view of a legacy (ZRES) model, adopted into the resident model being built:
// kept as its home view when usable, else turned into its home view note.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_vuve::model::legacy {

// The camera a legacy model opens with: the eye point and a unit view direction.
struct HomeView {
    std::array<double, 3> eye{};
    std::array<double, 3> direction{};
    bool operator==(const HomeView&) const = default;
};

// Why the Home view reader gave no view. Only the first four stop the build.
enum class HomeViewProblem : std::uint8_t { ResourceLimit, Cancelled, Io, SourceChanged, PublishedData };

struct HomeViewFailure {
    std::string text;
    HomeViewProblem problem = HomeViewProblem::PublishedData;
};

// Reads the published Home view of the model (the caller binds the source, the resource and the
// cancel probe).
using HomeViewReader = std::function<std::expected<HomeView, HomeViewFailure>()>;

inline constexpr std::string_view pole_note = "Published legacy Home pole pose is unsupported";
// cos(0.02 rad): a view within about 1.15 degrees of straight up or down has no usable heading.
inline constexpr double pole_limit = 0.9998000066665778;

// Reads the Home view and keeps it as the model's `home_view` (without a field of view) when it
// is usable. A failure of the source, a cancellation or a resource limit is returned (kind
// ResourceLimit, Cancelled, Io or SourceChanged, the reader's text, no path); any other problem,
// and a view that looks almost straight up or down, becomes the model's `home_view_note` instead
// (replacing an earlier one) and leaves the home view as it was.
VuveResult<void> adopt_home_view(ResidentModel& model, const HomeViewReader& read);

}  // namespace korvel_vuve::model::legacy
