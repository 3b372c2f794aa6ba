#pragma once
// The built-in line icons: 33 drawings on a 24-unit grid, stroked at any size and colour. The
// program carries no icon pictures or icon font; every mark on a button, row or header is one
// of these.
#include <cstdint>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui {

enum class Icon : std::uint8_t {
    Sidebar = 0, Camera = 1, List = 2, Grid = 3, ChevronDown = 4, Menu = 5, Sun = 6, Layers = 7, Fit = 8,
    Undo = 9, Reset = 10, Plus = 11, Minus = 12, Navigate = 13, File = 14, Folder = 15, FolderOpen = 16,
    Copy = 17, Box = 18, ChevronLeft = 19, ChevronRight = 20, ArrowLeft = 21, ArrowRight = 22, Close = 23,
    FolderImport = 24, Home = 25, Play = 26, Square = 27, Ruler = 28, Tag = 29, Trash = 30, Check = 31,
    Help = 32,
};
inline constexpr std::uint8_t icon_count = 33;

// Adds the shapes of `icon` in a square box of side `size` points whose top-left corner is
// `origin`: strokes of width size / 12 in `colour`. A value outside the set draws nothing.
void paint_icon(const tk::Painter& painter, Icon icon, tk::Vec2 origin, tk::Colour colour, float size);

// The points of the undo arrow's arc for the steps `first` to `last` inclusive, appended to
// `points` in increasing step order (nothing when `first` exceeds `last`): on the circle of
// radius 9 around the grid's centre, from 180 degrees in steps of 13.125 degrees towards the
// bottom, in grid units of `unit` points from `origin`. Computed in single precision, step by
// step in a fixed order, so that every caller draws the same points.
void icon_arc_points(std::uint8_t first, std::uint8_t last, tk::Vec2 origin, float unit, std::vector<tk::Vec2>& points);

}  // namespace ui
