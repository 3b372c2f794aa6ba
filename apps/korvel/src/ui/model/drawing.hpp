#pragma once
// Drawings in the model: the "Drawing & section" panel (the drawings that can be placed, the card
// of the placed or prepared drawing, the cut, the section fill, room volumes) and the strip at the
// bottom centre of the model view while a drawing is placed. Both read the application state and
// issue placement commands; the panel keeps only the host's `choosing_drawing` flag.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model {
struct ShellContext;
}

namespace ui::model::drawing {

enum class DrawingKind : std::uint8_t { Plan, SectionOrElevation };

struct DrawingRow {
    std::string title;
    std::string detail;
    std::uint64_t index = 0;  // the drawing's place in the model's drawing list
    DrawingKind kind = DrawingKind::Plan;
    bool operator==(const DrawingRow&) const = default;
};

// A publishing occurrence as the rows name a drawing by it.
struct OccurrenceNames {
    std::optional<std::string> title;
    std::optional<std::string> second_title;
    std::optional<std::string> reference;
};
// The occurrences of the open project's catalog.
std::vector<OccurrenceNames> occurrence_names(const korvel_app::application::Application& app);

namespace placement {

// The rows of the drawings that can be placed: named by their sheet, repeated (title, detail)
// pairs numbered " 1", " 2", …, plans first, each kind in catalog order.
std::vector<DrawingRow> rows(const std::vector<korvel_app::model::drawing::PlaceableDrawing>& entries,
                             const std::vector<OccurrenceNames>& occurrences);
// "Couldn’t place …" in the error colour and the failure in muted text.
void failure(tk::Ui& ui, const std::vector<DrawingRow>& rows, std::uint64_t index, const korvel_app::failure::Failure& failure);
// A group's header in muted text.
void group_header(tk::Ui& ui, std::string_view message_id);

}  // namespace placement

// The card of the current drawing; true when its button was clicked.
bool current_card(tk::Ui& ui, std::string_view title, std::string_view subtitle, tk::Colour title_colour,
                  tk::Colour subtitle_colour, std::string_view button_message_id);

// Whether a newly requested drawing is being prepared (the placement job is running for another
// drawing than the placed one), and for which index.
std::optional<std::uint64_t> preparing(const korvel_app::application::Application& app);

// The "Drawing & section" panel's body.
void panel(ShellContext& context, tk::Ui& ui);

// The strip's title column width for the viewer rectangle and the compass to keep clear of:
// 2 × half − 360 within 48 to 260.
float strip_title_width(tk::Rect viewer, std::optional<float> taken_top, std::optional<tk::Rect> compass);

// The strip over the model view while a drawing is placed.
void active_strip(ShellContext& context, tk::Ui& ui, tk::Rect viewer);
// The strip's row: icon, title and detail in `width`, "Cut", the transparency steps, "Clear".
void strip_child(ShellContext& context, tk::Ui& ui, std::string_view title, std::string_view detail, float width,
                 std::uint64_t drawing, std::uint8_t cut_mode);

}  // namespace ui::model::drawing

namespace ui::model {

// An entry of the model-side panel's lists, found by its key pair or, for a = 0, by one of its
// identifiers.
struct KeyedEntry {
    bool empty = false;
    std::pair<std::uint64_t, std::uint64_t> key{};
    std::vector<std::uint64_t> identifiers;
    std::string label;
    bool operator==(const KeyedEntry&) const = default;
};
// The first entry (skipping empty ones) whose key is (a, b), or, when a is 0, whose identifiers
// hold b; the others are released.
std::optional<KeyedEntry> entry_for_key(std::vector<KeyedEntry> entries, std::uint64_t a, std::uint64_t b);

}  // namespace ui::model
