#pragma once
// The legacy (ZRES) model being turned into a resident model, as far as its published Home view
// and its note are concerned.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "korvel_vuve/error.hpp"

namespace korvel_app::model::legacy {

// The camera a legacy model opens with: the eye point and a unit view direction, in model
// coordinates (z up).
struct HomeView {
    std::array<double, 3> eye{};
    std::array<double, 3> direction{};
    bool operator==(const HomeView&) const = default;
};

// The parts of the model being built that the Home view touches.
struct LegacyModel {
    std::optional<HomeView> home_view;
    // The last problem with published data that did not stop the build; a new one replaces it.
    std::optional<std::string> note;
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

// Reads the Home view and keeps it in the model when it is usable. A failure of the source, a
// cancellation or a resource limit is returned (kind ResourceLimit, Cancelled, Io or
// SourceChanged, the reader's text, no path); any other problem, and a view that looks almost
// straight up or down, becomes the model's note instead.
korvel_vuve::VuveResult<void> adopt_home_view(LegacyModel& model, const HomeViewReader& read);

}  // namespace korvel_app::model::legacy
