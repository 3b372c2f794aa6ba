#pragma once
// The card over the central area while a project or an occurrence opens: what is loading, how far
// the opening has come (never backwards within one opening) and Cancel. Short openings with a
// compact progress show no bar for their first 0.4 seconds; for a model the upload counts the
// draw batches the renderer has admitted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/application/opening_progress.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::opening_progress {

using korvel_app::application::OpeningProgress;

namespace limits {
inline constexpr float card_min_width = 160;
inline constexpr float card_max_width = 380;
inline constexpr float card_radius = 10;
inline constexpr float card_margin = 12;
inline constexpr float title_size = 20;
inline constexpr korvel_base::Duration compact_grace{400'000'000};
inline constexpr double indeterminate_period = 1.4;  // seconds
inline constexpr float indeterminate_share = 0.35f;
}  // namespace limits

// The renderer's diagnostics values by name; the card reads "whole_model". Filled by the model
// renderer; none of it exists before the renderer does.
class RendererDiagnostics {
public:
    virtual ~RendererDiagnostics() = default;
    virtual std::optional<korvel_base::json::Value> value(std::string_view name) const = 0;
};

// The progress of the model's upload from the renderer's "whole_model" value (absent or no object:
// uploading without counts; all admitted: the first view without counts).
OpeningProgress renderer_progress(const std::optional<korvel_base::json::Value>& whole_model);

// Kept by the shell between frames, one per window.
struct Memory {
    std::optional<std::uint64_t> generation;
    std::optional<OpeningProgress> shown;
    korvel_base::Instant start;
};

// What one frame hands the card.
struct Feed {
    std::string title;                         // the loading label, or "Loading content…"
    std::optional<OpeningProgress> published;  // the application's progress
    std::uint64_t generation = 0;              // of the opening under way
    bool model = false;                        // the content being opened is a model
    const RendererDiagnostics* renderer = nullptr;
    korvel_base::Instant now;
};

enum class Presentation : std::uint8_t { None, ThinBar, FullRow };
struct Shown {
    std::optional<OpeningProgress> progress;
    Presentation presentation = Presentation::None;
};

// Steps the memory by one frame's feed and answers what the card shows.
Shown advance(Memory& memory, const Feed& feed);

// The card's width for a central area of that width.
float card_width(float area_width);

// The phase's text id ("ui-opening-phase-…").
std::string_view phase_message(std::uint8_t phase);

// The card's content: the title at 20 points, the progress, then Cancel; true when Cancel was
// activated.
bool card(tk::Ui& ui, const tk::Galley& title, const Shown& shown);

// The whole view over `area`; its card's rectangle is added to `overlays`. True when Cancel was
// activated (the caller stops the opening).
bool show(tk::Ui& ui, tk::Rect area, Memory& memory, const Feed& feed, std::vector<tk::Rect>& overlays);

// The bars alone, as the card draws them in `rect` (also for the gallery).
void thin_bar(const tk::Ui& ui, tk::Rect rect, std::optional<float> fraction);
void full_row(const tk::Ui& ui, tk::Rect rect, const OpeningProgress& progress);

}  // namespace ui::opening_progress

namespace ui::pieces {

// The opening-progress card in the container's width less 24, in a child scope.
bool progress_card_area(tk::Ui& ui, float width, const tk::Galley& title, const opening_progress::Shown& shown);
bool progress_card(tk::Ui& ui, const tk::Galley& title, const opening_progress::Shown& shown);

}  // namespace ui::pieces
