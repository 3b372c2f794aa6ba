#pragma once
// Cut-outs: an RGB picture of any rectangle of a sheet, resampled from the sheet's full-resolution
// raster, optionally with measurements drawn in. The request is checked against the sheet's
// picture before any work is queued.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::sheet::cutout {

namespace limits {
inline constexpr std::uint32_t output_side = 4096;
inline constexpr std::uint64_t source_pixels = 67'108'864;
inline constexpr double magnification = 32;
}  // namespace limits

inline constexpr std::string_view unavailable_text = "sheet cut-outs are not made in this build";

// A source pixel rectangle (left, top, right, bottom) and the output size.
struct Geometry {
    std::array<std::uint32_t, 4> rect{};
    std::uint32_t width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// Measurements to draw into the cut-out: their identity (the state revision they were taken at)
// and the marks, handed on unchanged to the drawing.
struct Overlay {
    std::uint64_t identity = 0;
    std::shared_ptr<const void> marks;
};

struct Request {
    std::uint64_t sheet = 0;
    Geometry geometry;
    std::optional<Overlay> overlay;
};

// RGB pixels, rows from the top.
struct Cutout {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Nothing when the geometry fits the sheet's picture, else the refusal.
std::optional<std::string> validate_rect(const SheetImage& image, const Geometry& geometry);

// Renders the cut-out of sheet `entry` (its picture `image`), taking the session lock itself.
std::expected<std::shared_ptr<const Cutout>, failure::Failure> run_cutout(const reader::DocumentSession& session,
                                                                          std::uint64_t entry, const SheetImage& image,
                                                                          const Geometry& geometry,
                                                                          const std::optional<Overlay>& overlay,
                                                                          const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::sheet::cutout
