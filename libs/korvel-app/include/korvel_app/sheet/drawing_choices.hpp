#pragma once
// The drawings of a project's sheets that can be shown inside one of its 3D models, gathered
// when the model loads, for the model's drawing panel and for saved viewpoints that name a
// drawing. Runs on the loading task's worker with the session lock held.

#include <cstdint>
#include <functional>
#include <vector>

#include "korvel_app/model/drawing.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/lib/fwd.hpp"

namespace korvel_app::sheet {

namespace drawing_choice_limits {
inline constexpr std::size_t choices = 512;
// The drawings of all sheets visited, counted before any of a sheet's drawings is read.
inline constexpr std::uint64_t drawings = 16'777'216;
}  // namespace drawing_choice_limits

inline constexpr std::string_view untitled_sheet = "Sheet";

// Every drawing of the document's single-page sheets in catalog order, labelled with its sheet
// (the sheet's title or "Sheet", " / ", the drawing's name), with where it lies in `model` or,
// marked unavailable, why it cannot be placed there. A sheet whose drawings cannot be read is
// left out; the walk stops at 512 choices, at 16,777,216 drawings counted, and when
// `is_cancelled` answers yes, keeping what it gathered.
std::vector<model::drawing::PlaceableDrawing> drawing_choices(const korvel_content::lib::Source& document,
                                                              const model::drawing::DrawingReads& reads,
                                                              std::uint64_t model,
                                                              const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::sheet
