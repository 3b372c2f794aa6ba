#pragma once
// Where a scene's triangles (and the drawing placed in it) fall in the picture a camera makes of
// it: every triangle projected by a view-projection matrix and filled at pixel centres, for the
// probe's `show --mask`.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/model/scene.hpp"

namespace model_probe {

// Column-major 4 × 4: clip = matrix · (x, y, z, 1) for a point in the renderer frame.
using ClipMatrix = std::array<float, 16>;

// width × height bytes, rows top to bottom: 255 where a pixel's centre lies in a triangle of the
// scene's batches (cut at the near plane, z ≤ w, and at z ≥ −w) whose material is opaque and
// untextured, else 128 where it lies only in triangles whose material may let the background
// through (a texture, or an opacity below 1), else 0.
// With a section plane (normal x, y, z and offset in the renderer frame), a batch whose placed
// positions all lie on the removed side (plane · (p, 1) < 0) is left out, as the renderer hides it,
// and the triangles of a batch the plane crosses count with their kept part only (the renderer's
// programs cut them per fragment). The cap over the cut is not part of the mask.
// The zones (room volumes) are left out unless shown; shown, their fill lets what lies behind
// through, so they count as see-through.
std::vector<std::uint8_t> scene_mask(const korvel_app::model::scene::Scene& scene, const ClipMatrix& view_projection,
                                     std::uint32_t width, std::uint32_t height,
                                     const std::optional<std::array<float, 4>>& section = std::nullopt,
                                     bool zones_shown = false);

// Adds a drawing placed in the scene: its quad (corners c0 to c3 in the renderer frame, x, y, z
// each) is marked like a triangle of an opaque material (255) when the drawing is drawn opaque,
// else like a see-through one (128, where nothing opaque falls).
void add_drawing(std::vector<std::uint8_t>& mask, const std::array<float, 12>& corners, bool opaque,
                 const ClipMatrix& view_projection, std::uint32_t width, std::uint32_t height);

// Writes the mask as a binary greyscale PGM (P5, maximum 255). False when the file cannot be
// written.
bool write_pgm(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey);

}  // namespace model_probe
