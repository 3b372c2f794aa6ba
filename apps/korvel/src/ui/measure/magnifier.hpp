#pragma once
// The measuring magnifier: a disc showing the source pixels around the aim eight times enlarged,
// with the grid of pixel boundaries and the aimed pixel framed, beside the pointer (15 × 15
// pixels) or at it (11 × 11, with the measurements drawn into it). Everything over the image is
// placed relative to the image's own centre pixel, since the image may lag the aim.
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/canvas.hpp"
#include "ui/measure/overlay.hpp"

namespace ui::measure::magnifier {

inline constexpr std::string_view layer_id = "measure-magnifier";

namespace limits {
inline constexpr float cell = 8;  // screen points per source pixel
inline constexpr std::uint32_t beside_radius = 7;
inline constexpr std::uint32_t at_radius = 5;
inline constexpr float beside_disc = 60;
inline constexpr float at_disc = 44;
inline constexpr float beside_offset = 84;  // disc radius + 24
inline constexpr float flip = 144;
inline constexpr double chord_radius = 5.5;  // source pixels
}  // namespace limits

// What `lines` paints with: the painter, the disc's centre and the window's centre pixel.
struct DiscPainter {
    tk::Painter painter;
    tk::Vec2 centre;
    sm::MeasurePoint middle;
};

// Shadow, image and grid of a window of n × n pixels; the disc's bounding rectangle.
tk::Rect disc(const tk::Painter& painter, tk::Vec2 centre, std::uint32_t n, std::optional<tk::TextureId> texture);
// Up and to the left of the aim, flipped near the canvas's left or top edge; `offset` is the aim's
// pixel less the image's centre pixel.
void beside_pointer(tk::Ui& ui, tk::Rect canvas, tk::Vec2 aim, std::optional<tk::TextureId> texture,
                    std::array<std::int64_t, 2> offset);
// Centred on the aim, with the measurements and the aim cues drawn into it.
void at_pointer(tk::Ui& ui, tk::Rect canvas, tk::Vec2 aim, const MagnifierImage& image, const sm::DrawingMeasurements& drawing,
                const overlay::AimCue& cue);
// The part of one outline inside the window (sides clipped to 5.5 pixels around its centre).
void lines(const DiscPainter& disc, const std::vector<sm::MeasurePoint>& points, bool closed, float width);

}  // namespace ui::measure::magnifier
