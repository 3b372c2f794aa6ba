#pragma once
// The sheet objects the shell keeps in the UI context's data store: the native sheet host under
// "native-sheet-images" and the drawing memory handle under "drawing-memory", where the tile
// renderer and panels find them during the frame.
#include <optional>

#include "korvel_ui/tk.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/texture_memory.hpp"

namespace ui {

void store_native_sheet_images(tk::Context& ctx, render::sheets::images::Images images);
std::optional<render::sheets::images::Images> native_sheet_images(const tk::Context& ctx);
void store_drawing_memory(tk::Context& ctx, render::sheets::texture_memory::DrawingMemory memory);
std::optional<render::sheets::texture_memory::DrawingMemory> drawing_memory(const tk::Context& ctx);

}  // namespace ui
