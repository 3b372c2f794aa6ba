#pragma once
// Cut-outs: an RGB picture of any rectangle of a drawing, resampled from the drawing's finest
// source raster (never from screen tiles), optionally with the drawing's measurements drawn in.
// Agents look at parts of a drawing this way without showing it. The check runs before the work
// is queued; the cut-out itself runs on a reader worker and reads the source tiles it needs
// through the drawing source, each under the reading session's lock.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/lib/fwd.hpp"
#include "korvel_content/marks.hpp"
#include "korvel_vuve/image.hpp"

namespace korvel_app::sheet::cutout {

namespace limits {
inline constexpr std::uint32_t tile = 512;                    // source tiles are read in cells of this side
inline constexpr std::uint32_t output_side = 4096;
inline constexpr std::uint64_t source_pixels = 67'108'864;    // 64 Mi
inline constexpr double magnification = 32;
}  // namespace limits

namespace texts {
inline constexpr std::string_view no_source_level = "Drawing has no source level";
inline constexpr std::string_view size_range = "size must be 1..4096 on each side";
inline constexpr std::string_view too_many_pixels = "rect covers more than 64 Mi source pixels; cut out a smaller area";
inline constexpr std::string_view magnifies = "size magnifies more than 32 times; cut out a larger area";
inline constexpr std::string_view session_poisoned = "cutout session lock poisoned";
// "rect must lie within the drawing's W × H source pixels with left < right and top < bottom"
std::string outside_drawing(std::uint32_t width, std::uint32_t height);
}  // namespace texts

// A rectangle of source pixels (left, top, right, bottom; right and bottom exclusive) and the
// output size.
using CancelCheck = std::function<bool()>;

struct Geometry {
    std::array<std::uint32_t, 4> rect{};
    std::uint32_t width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// The size of a drawing's finest source level, in source pixels.
struct SourceLevel {
    std::uint32_t width = 0, height = 0;
    bool operator==(const SourceLevel&) const = default;
};

// One source tile: 8-bit RGB, rows from the top; tile (c, r) covers source columns 512·c to
// 512·c + 511 and rows likewise, edge tiles being smaller.
using SourceTile = korvel_vuve::image::RgbImage;

class DrawingSource {
public:
    virtual ~DrawingSource() = default;
    // The finest level, or none when the drawing has no source raster.
    virtual std::optional<SourceLevel> source_level() const = 0;
    // One tile, read while holding the cut-out session's lock.
    virtual std::expected<SourceTile, failure::Failure> read_tile(std::uint32_t column, std::uint32_t row) = 0;
    // Tiles `first_column` to `last_column` of one row, in order, `cancelled` asked before each:
    // one read each unless the drawing reads them together.
    virtual std::expected<std::vector<SourceTile>, failure::Failure> read_tiles(std::uint32_t row, std::uint32_t first_column,
                                                                               std::uint32_t last_column,
                                                                               const CancelCheck& cancelled);
    // The rectangle drawn straight at the output size, the output keeping the rectangle's
    // aspect and not enlarging it, for a drawing whose pixels are drawn on request rather than
    // stored (a PDF page): what the page shows at that size, in one pass instead of its finest
    // tiles drawn and then shrunk. None for a drawing read tile by tile.
    virtual std::optional<std::expected<std::vector<std::uint8_t>, failure::Failure>> drawn(const Geometry&,
                                                                                             const CancelCheck&) {
        return std::nullopt;
    }
};

// The finest level of a sheet of the open document, read through the reading session.
class SessionDrawing final : public DrawingSource {
public:
    SessionDrawing(reader::DocumentSession session, std::uint64_t entry, korvel_content::lib::SheetDescription content)
        : session_(std::move(session)), entry_(entry), content_(std::move(content)) {}
    std::optional<SourceLevel> source_level() const override;
    std::expected<SourceTile, failure::Failure> read_tile(std::uint32_t column, std::uint32_t row) override;
    // The tiles' stored bytes read under one hold of the session's lock and decoded after it over
    // a few cores: the display's own tile preparation holds the lock in turns, and a cut-out that
    // waited for it once a tile waited for most of the display's work.
    std::expected<std::vector<SourceTile>, failure::Failure> read_tiles(std::uint32_t row, std::uint32_t first_column,
                                                                       std::uint32_t last_column,
                                                                       const CancelCheck& cancelled) override;
    std::optional<std::expected<std::vector<std::uint8_t>, failure::Failure>> drawn(const Geometry& geometry,
                                                                                     const CancelCheck& cancelled) override;

private:
    reader::DocumentSession session_;
    std::uint64_t entry_;
    korvel_content::lib::SheetDescription content_;
};

// Marks to draw into a cut-out: in the drawing's paper millimetres, with the millimetres one
// source pixel spans on each axis.
struct CutoutMarks {
    korvel_content::marks::MarkList marks;
    double mm_per_pixel_x = 0, mm_per_pixel_y = 0;
};

// The measurements drawn into a cut-out, with the identity (the measuring state's revision they
// were taken at) that tells one overlay from another.
struct Overlay {
    std::uint64_t identity = 0;
    std::shared_ptr<const CutoutMarks> marks;
};

// A cut-out as the application asks for it.
struct Request {
    std::uint64_t sheet = 0;
    Geometry geometry;
    std::optional<Overlay> overlay;
};

// The picture: width × height RGB pixels, rows from the top.
struct Cutout {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Nothing when the geometry fits the drawing, else the refusal. Checks in this order: a source
// level, the rectangle within it, the output size, the source pixels covered, the magnification.
std::optional<std::string> validate_rect(const std::optional<SourceLevel>& level, const Geometry& geometry);
// The same against the read sheet's picture (no source level when it has no pixels).
std::optional<std::string> validate_rect(const SheetImage& image, const Geometry& geometry);


// Shrinking averages every source pixel that falls into an output pixel (rounded down); enlarging
// repeats a source pixel over the output pixels it covers. The cancellation test is asked before
// each tile. Failures: the check's text (source.unavailable), cancelled, the tile read's failure,
// a poisoned session (internal, "cutout session lock poisoned"), or the marks rasteriser's text.
std::expected<Cutout, failure::Failure> cut_out(DrawingSource& source, const Geometry& geometry,
                                                const CutoutMarks* marks, const CancelCheck& cancelled);

// The cut-out of sheet `entry` of the open document, whose picture is `image`, with the overlay's
// marks drawn in: the sheet's finest level is found and its tiles read under the session's lock.
std::expected<std::shared_ptr<const Cutout>, failure::Failure> run_cutout(const reader::DocumentSession& session,
                                                                          std::uint64_t entry, const SheetImage& image,
                                                                          const Geometry& geometry,
                                                                          const std::optional<Overlay>& overlay,
                                                                          const CancelCheck& cancelled);

// Draws the marks over the cut-out's pixels, paper millimetres mapped onto output pixels.
std::expected<void, std::string> render_cutout(std::span<std::uint8_t> pixels, const Geometry& geometry,
                                               const CutoutMarks& marks);

}  // namespace korvel_app::sheet::cutout
