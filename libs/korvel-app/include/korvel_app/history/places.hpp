#pragma once
// The navigation history of the open document: the places the user has looked at (a sheet with
// its zoom and position, or a model with its camera and placed drawing), so that Back and
// Forward return to them. It lives only in memory and belongs to one document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/sheet/view.hpp"

namespace korvel_app::history {

namespace limits {
inline constexpr std::size_t places = 50;
}

struct ModelPlace {
    camera::OrbitView camera;
    std::uint64_t drawing = 0;       // the placed drawing's index
    std::uint8_t drawing_kind = 2;   // 2: no drawing placed
    std::uint64_t model = 0;         // the model's catalog index
    bool operator==(const ModelPlace&) const = default;
};

struct SheetPlace {
    std::uint64_t sheet = 0;
    sheet::view::SheetView view;
    bool operator==(const SheetPlace&) const = default;
};

using Place = std::variant<ModelPlace, SheetPlace>;

// Both sheet places of one sheet, or both model places of one model.
bool same_content(const Place& a, const Place& b);
// The catalog entry a place names.
std::uint64_t content_index(const Place& place);

enum class TransitionState : std::uint8_t { HistoryMove = 0, GoToPlace = 1, Idle = 2 };

// A move through the history (or to a place) that waits for its content to load.
struct Transition {
    TransitionState state = TransitionState::Idle;
    std::size_t target = 0;  // the entry a history move goes to
    std::optional<Place> place;
    std::uint64_t load_generation = 0;
    std::size_t skipped = 0;  // unavailable entries passed over
    bool idle() const { return state == TransitionState::Idle; }
};

struct NavigationHistory {
    std::optional<std::uint64_t> document;  // the revision of the document it belongs to
    std::vector<Place> entries;
    std::size_t current = 0;
    Transition transition;

    bool can_go_back() const { return current > 0; }
    bool can_go_forward() const { return current + 1 < entries.size(); }
};

}  // namespace korvel_app::history
