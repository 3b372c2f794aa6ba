#pragma once
// The viewing compass: a small floating face in one corner of the model view that shows which
// way the camera looks, in four styles, dragged to any corner, with its style choice and a reset
// of its position in a context menu. Style and corner are view settings and persist with them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model::compass {

using korvel_app::settings::CompassDock;
using korvel_app::settings::CompassStyle;

// What the compass reads and keeps in the viewer's overlay record.
struct CompassContext {
    korvel_app::application::Application& app;
    std::uint8_t explore_state = 0;
    std::vector<tk::Rect>& taken;
    std::optional<tk::Rect>& compass_rect;
    std::optional<tk::Vec2>& compass_drag;
    // The Light & appearance panel's page, which the sunlight badge turns to Sunlight.
    std::uint8_t* light_tab = nullptr;
};

struct FaceSize {
    float width, height, radius;
};
FaceSize face_size(CompassStyle style);

// The direction name's index 0 (N) to 7 (NW) of a heading.
std::uint8_t direction_index(double heading);
// The heading's whole degrees, 0 to 359 (halves away from zero).
int whole_degrees(double heading);
// "ddd° NAME" with the degrees right-aligned in three characters, or "—" without a heading.
std::string heading_text(const tk::Context& ctx, std::optional<double> heading);
std::string heading_text(tk::Ui& ui, std::optional<double> heading);

// The compass's top-left corner at `dock` in the viewer, staying below `below` in the upper left.
tk::Vec2 dock_position(tk::Rect viewer, CompassStyle style, CompassDock dock, std::optional<tk::Rect> below = std::nullopt);
// The corner whose quadrant holds the compass rectangle's centre.
CompassDock quadrant(tk::Rect viewer, tk::Rect compass);
// A colour at `percent` % opacity (all four premultiplied channels, rounded).
tk::Colour at_opacity(tk::Colour colour, int percent);

struct Colours {
    tk::Colour surface, text, muted, divider, accent;
};
Colours colours(bool dark);

// Paints the face of `style` inside `rect`.
void directions(const tk::Painter& painter, const tk::Context& ctx, tk::Rect rect, CompassStyle style, std::optional<double> heading,
                const Colours& colours);
// The heading text below the dial of the needle and view-cone styles.
void readout(const tk::Painter& painter, const tk::Context& ctx, tk::Rect rect, std::optional<double> heading, const Colours& colours);

// The context menu's body: the four styles and, away from the lower right, "Reset position".
std::optional<korvel_app::application::Command> menu(tk::Ui& ui, CompassStyle style, CompassDock dock);

// The compass's floating area (drop targets while dragged, frame, face); the face's response.
tk::Response area(CompassContext& context, tk::Context& ctx, tk::Rect viewer, tk::Vec2 corner, CompassStyle style,
                  std::optional<double> heading, bool interactive, tk::Rect& shown);

// One frame of the compass. A secondary click opens its context menu, which `context_menu`
// shows once the other floating controls of the frame are drawn, so that it lies over them.
void show(CompassContext& context, tk::Ui& ui, tk::Rect viewer, std::optional<tk::Rect> below);
// The open context menu beside the compass, toward the inside of the view; a pick issues its
// command and closes it, and so do a click elsewhere and Escape.
void context_menu(CompassContext& context, tk::Context& ctx, tk::Rect viewer);

}  // namespace ui::model::compass
