// Cut-outs from a drawing's finest source level: the request check, the box resampling over the
// source tiles that meet the rectangle, and the measurement marks drawn over the result.

#include "korvel_app/sheet/cutout.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "korvel_base/overloaded.hpp"
#include "korvel_content/sheet_raster.hpp"

namespace korvel_app::sheet::cutout {

namespace marks = korvel_content::marks;
using failure::Failure;
using failure::UserFailure;

std::string texts::outside_drawing(std::uint32_t width, std::uint32_t height) {
    return "rect must lie within the drawing's " + std::to_string(width) + " \u00D7 " + std::to_string(height) +
           " source pixels with left < right and top < bottom";
}

std::optional<SourceLevel> SessionDrawing::source_level() const {
    if (!content_ || content_->levels.empty()) return std::nullopt;
    return SourceLevel{content_->levels.front().width, content_->levels.front().height};
}

std::expected<SourceTile, Failure> SessionDrawing::read_tile(std::uint32_t column, std::uint32_t row) {
    if (!content_ || content_->levels.empty()) return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, texts::no_source_level));
    auto guard = session_->lock();
    if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::session_poisoned));
    auto tile = (*guard)->read_raster_tile(entry_, {content_->levels.front().index, column, row});
    if (!tile) return std::unexpected(Failure::from_content_error(tile.error()));
    return std::move(*tile);
}

std::expected<void, std::string> validate_rect(const std::optional<SourceLevel>& level, const CutoutRequest& r) {
    auto refuse = [](std::string text) { return std::unexpected(std::move(text)); };
    if (!level) return refuse(std::string(texts::no_source_level));
    if (!(r.left < r.right && r.top < r.bottom && r.right <= level->width && r.bottom <= level->height))
        return refuse(texts::outside_drawing(level->width, level->height));
    if (r.width < 1 || r.width > limits::output_side || r.height < 1 || r.height > limits::output_side)
        return refuse(std::string(texts::size_range));
    if (std::uint64_t{r.right - r.left} * (r.bottom - r.top) > limits::source_pixels)
        return refuse(std::string(texts::too_many_pixels));
    if (double(r.width) / (r.right - r.left) > limits::magnification ||
        double(r.height) / (r.bottom - r.top) > limits::magnification)
        return refuse(std::string(texts::magnifies));
    return {};
}

namespace {

// The output pixels [first, end) one source pixel covers along an axis: from (s · out / span) to
// max((s + 1) · out / span, first + 1), at most `out`; s counted from the rectangle's edge.
struct Cover {
    std::uint32_t first, end;
};

Cover cover(std::uint64_t s, std::uint64_t out, std::uint64_t span) {
    const std::uint64_t first = s * out / span;
    const std::uint64_t end = std::min(std::max((s + 1) * out / span, first + 1), out);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
}

// Colour sums and counts of every output pixel. A u32 sum holds 16,843,009 pixels of 255; the
// sums are 64-bit whenever more source pixels than that can fall into one output pixel.
template <class Sum>
class Accumulator {
public:
    Accumulator(const CutoutRequest& r) : request_(r), sums_(std::size_t{r.width} * r.height * 3), counts_(std::size_t{r.width} * r.height) {}

    // Adds the pixels of the tile at source (x0, y0) that lie inside the rectangle.
    void add(const SourceTile& tile, std::uint32_t x0, std::uint32_t y0) {
        const CutoutRequest& r = request_;
        const std::uint32_t from_x = std::max(r.left, x0), to_x = std::min(r.right, x0 + tile.width);
        const std::uint32_t from_y = std::max(r.top, y0), to_y = std::min(r.bottom, y0 + tile.height);
        if (from_x >= to_x || from_y >= to_y) return;
        columns_.clear();
        for (std::uint32_t x = from_x; x < to_x; ++x) columns_.push_back(cover(x - r.left, r.width, r.right - r.left));
        for (std::uint32_t y = from_y; y < to_y; ++y) {
            const Cover rows = cover(y - r.top, r.height, r.bottom - r.top);
            const std::uint8_t* source = &tile.pixels[(std::size_t{y - y0} * tile.width + (from_x - x0)) * 3];
            for (std::uint32_t j = rows.first; j < rows.end; ++j) {
                Sum* sums = &sums_[std::size_t{j} * r.width * 3];
                std::uint32_t* counts = &counts_[std::size_t{j} * r.width];
                const std::uint8_t* p = source;
                for (const Cover& c : columns_) {
                    for (std::uint32_t i = c.first; i < c.end; ++i) {
                        sums[i * 3] += p[0];
                        sums[i * 3 + 1] += p[1];
                        sums[i * 3 + 2] += p[2];
                        ++counts[i];
                    }
                    p += 3;
                }
            }
        }
    }

    std::vector<std::uint8_t> finish() const {
        std::vector<std::uint8_t> out(sums_.size());
        for (std::size_t k = 0; k < counts_.size(); ++k) {
            const std::uint64_t n = std::max<std::uint32_t>(counts_[k], 1);
            for (std::size_t c = 0; c < 3; ++c)
                out[k * 3 + c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sums_[k * 3 + c] / n, 255));
        }
        return out;
    }

private:
    CutoutRequest request_;
    std::vector<Sum> sums_;
    std::vector<std::uint32_t> counts_;
    std::vector<Cover> columns_;
};

// The most source pixels that fall into one output pixel.
std::uint64_t pixels_per_output(const CutoutRequest& r) {
    auto per_axis = [](std::uint64_t span, std::uint64_t out) { return (span + out - 1) / out; };
    return per_axis(r.right - r.left, r.width) * per_axis(r.bottom - r.top, r.height);
}

template <class Sum>
std::expected<std::vector<std::uint8_t>, Failure> resample(DrawingSource& source, const SourceLevel& level,
                                                           const CutoutRequest& r, const CancelCheck& cancelled) {
    Accumulator<Sum> sums(r);
    for (std::uint32_t row = r.top / limits::tile; row <= (r.bottom - 1) / limits::tile; ++row) {
        for (std::uint32_t column = r.left / limits::tile; column <= (r.right - 1) / limits::tile; ++column) {
            if (cancelled && cancelled()) return std::unexpected(Failure(UserFailure::Cancelled));
            auto tile = source.read_tile(column, row);
            if (!tile) return std::unexpected(std::move(tile.error()));
            const std::uint32_t x0 = column * limits::tile, y0 = row * limits::tile;
            // A tile that does not fill its cell exactly would misplace or overrun its pixels.
            if (tile->width != std::min(limits::tile, level.width - x0) ||
                tile->height != std::min(limits::tile, level.height - y0) ||
                tile->pixels.size() != std::size_t{tile->width} * tile->height * 3)
                return std::unexpected(
                    Failure::with_detail(UserFailure::ContentDamaged, korvel_content::sheet_raster::texts::tile_mismatch));
            sums.add(*tile, x0, y0);
        }
    }
    return sums.finish();
}

// The marks moved so that the rectangle's top-left corner is their origin: mapped with the
// canvas's scale alone, points far out on a large sheet keep their precision.
std::expected<marks::MarkList, std::string> moved(const marks::MarkList& list, double dx, double dy) {
    auto shift = [&](marks::Point p) {
        return marks::Point{static_cast<float>(p.x - dx), static_cast<float>(p.y - dy)};
    };
    marks::MarkList out;
    for (const marks::Mark& mark : list.marks()) {
        marks::Mark copy = mark;
        std::visit(korvel_base::Overloaded{
                       [&](marks::Stroke& s) { std::ranges::transform(s.points, s.points.begin(), shift); },
                       [&](marks::Area& a) {
                           for (auto& ring : a.rings) std::ranges::transform(ring, ring.begin(), shift);
                       },
                   },
                   copy);
        if (auto added = marks::add_mark(out, std::move(copy)); !added) return std::unexpected(std::move(added.error()));
    }
    return out;
}

}  // namespace

std::expected<void, std::string> render_cutout(std::span<std::uint8_t> pixels, const CutoutRequest& r,
                                               const CutoutMarks& m) {
    // x_out = (x_mm / mm per pixel − left) × width / (right − left), likewise y.
    const double scale_x = double(r.width) / ((r.right - r.left) * m.mm_per_pixel_x);
    const double scale_y = double(r.height) / ((r.bottom - r.top) * m.mm_per_pixel_y);
    auto canvas = marks::raster::check_canvas(pixels, r.width, r.height, marks::raster::PixelFormat::Rgb,
                                              static_cast<float>(scale_x), static_cast<float>(scale_y), 0);
    if (!canvas) return std::unexpected(std::move(canvas.error()));
    auto local = moved(m.marks, r.left * m.mm_per_pixel_x, r.top * m.mm_per_pixel_y);
    if (!local) return std::unexpected(std::move(local.error()));
    marks::raster::rasterize(*local, *canvas);
    return {};
}

std::expected<Cutout, Failure> run_cutout(DrawingSource& source, const CutoutRequest& r, const CutoutMarks* marks,
                                          const CancelCheck& cancelled) {
    const std::optional<SourceLevel> level = source.source_level();
    if (auto valid = validate_rect(level, r); !valid)
        return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, valid.error()));

    std::expected<std::vector<std::uint8_t>, Failure> pixels;
    try {
        constexpr std::uint64_t u32_pixels = std::numeric_limits<std::uint32_t>::max() / 255;
        pixels = pixels_per_output(r) <= u32_pixels ? resample<std::uint32_t>(source, *level, r, cancelled)
                                                    : resample<std::uint64_t>(source, *level, r, cancelled);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Failure(UserFailure::LimitResource));
    }
    if (!pixels) return std::unexpected(std::move(pixels.error()));

    Cutout cut{std::move(*pixels), r.width, r.height};
    if (marks && !marks->marks.empty()) {
        if (auto drawn = render_cutout(cut.pixels, r, *marks); !drawn)
            return std::unexpected(Failure::with_detail(UserFailure::Internal, drawn.error()));
    }
    return cut;
}

}  // namespace korvel_app::sheet::cutout
