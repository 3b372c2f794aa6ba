// Cut-outs from a drawing's finest source level: the request check, the box resampling over the
// source tiles that meet the rectangle (or, for a PDF page, the rectangle drawn at its output
// size in one pass), and the measurement marks drawn over the result.

#include "korvel_app/sheet/cutout.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "korvel_base/overloaded.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/pdf/document.hpp"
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

std::expected<std::vector<SourceTile>, Failure> DrawingSource::read_tiles(std::uint32_t row, std::uint32_t first_column,
                                                                         std::uint32_t last_column,
                                                                         const CancelCheck& cancelled) {
    std::vector<SourceTile> tiles;
    tiles.reserve(last_column - first_column + 1);
    for (std::uint32_t column = first_column; column <= last_column; ++column) {
        if (cancelled && cancelled()) return std::unexpected(Failure(UserFailure::Cancelled));
        auto tile = read_tile(column, row);
        if (!tile) return std::unexpected(std::move(tile.error()));
        tiles.push_back(std::move(*tile));
    }
    return tiles;
}

namespace {

// Helper threads that decode a cut-out's tiles beside its own.
constexpr std::size_t most_decode_helpers = 7;

std::expected<SourceTile, Failure> read_locked(const korvel_content::lib::Source& source, std::uint64_t entry,
                                               std::uint64_t level, std::uint32_t column, std::uint32_t row) {
    // A PDF page's tiles are drawn by its helpers; they go through the source's tile cache, as
    // the display's do. A published raster's are read as they stand.
    if (source.kind() == korvel_content::lib::SourceKind::Pdf) {
        auto drawn = source.source_tile(entry, level, column, row);
        if (!drawn) return std::unexpected(Failure::from_content_error(drawn.error()));
        return **drawn;
    }
    auto tile = source.read_raster_tile(entry, {level, column, row});
    if (!tile) return std::unexpected(Failure::from_content_error(tile.error()));
    return std::move(*tile);
}

}  // namespace

std::expected<SourceTile, Failure> SessionDrawing::read_tile(std::uint32_t column, std::uint32_t row) {
    auto tiles = read_tiles(row, column, column, {});
    if (!tiles) return std::unexpected(std::move(tiles.error()));
    return std::move(tiles->front());
}

std::expected<std::vector<SourceTile>, Failure> SessionDrawing::read_tiles(std::uint32_t row, std::uint32_t first_column,
                                                                           std::uint32_t last_column,
                                                                           const CancelCheck& cancelled) {
    if (!content_ || content_->levels.empty()) return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, texts::no_source_level));
    const std::uint64_t level = content_->levels.front().index;
    std::vector<SourceTile> tiles;
    tiles.reserve(last_column - first_column + 1);
    // A published raster's tiles are read as they are stored under the lock and decoded after it,
    // over a few cores; up to the first that could not be read.
    std::vector<korvel_vuve::raster::tiles::EncodedTile> stored;
    std::optional<Failure> unread;
    {
        auto guard = session_->lock();
        if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::session_poisoned));
        const korvel_content::lib::Source& source = **guard;
        for (std::uint32_t column = first_column; column <= last_column; ++column) {
            if (cancelled && cancelled()) return std::unexpected(Failure(UserFailure::Cancelled));
            if (source.kind() == korvel_content::lib::SourceKind::Pdf) {
                auto tile = read_locked(source, entry_, level, column, row);
                if (!tile) return std::unexpected(std::move(tile.error()));
                tiles.push_back(std::move(*tile));
                continue;
            }
            auto bytes = source.read_raster_tile_bytes(entry_, {level, column, row});
            if (!bytes) {
                unread = Failure::from_content_error(bytes.error());
                break;
            }
            stored.push_back(std::move(*bytes));
        }
    }
    if (stored.empty()) {
        if (unread) return std::unexpected(std::move(*unread));
        return tiles;
    }
    tiles.resize(stored.size());
    std::vector<std::optional<Failure>> undecoded(stored.size());
    const std::size_t helpers = std::min<std::size_t>(korvel_base::parallel::helper_threads(), most_decode_helpers);
    const bool ran = korvel_base::parallel::for_each_index("korvel-cutout-tiles", stored.size(), helpers, [&](std::size_t k) {
        auto decoded = korvel_content::lib::Source::decode_raster_tile(stored[k]);
        if (decoded)
            tiles[k] = std::move(*decoded);
        else
            undecoded[k] = Failure::from_content_error(decoded.error());
    });
    if (!ran) return std::unexpected(Failure(UserFailure::LimitResource));
    // The failure of the first tile that failed, as reading them one by one would give it.
    for (auto& failure : undecoded)
        if (failure) return std::unexpected(std::move(*failure));
    if (unread) return std::unexpected(std::move(*unread));
    return tiles;
}

std::optional<std::expected<std::vector<std::uint8_t>, Failure>> SessionDrawing::drawn(const Geometry& geometry,
                                                                                      const CancelCheck& cancelled) {
    if (!content_ || content_->levels.empty()) return std::nullopt;
    auto guard = session_->lock();
    if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::session_poisoned));
    const korvel_content::lib::Source& source = **guard;
    const auto* pdf = source.pdf_document();
    if (source.kind() != korvel_content::lib::SourceKind::Pdf || !pdf) return std::nullopt;
    // Drawn between two checks of the file, as its tiles are.
    if (auto unchanged = source.revalidate(); !unchanged) return std::unexpected(Failure::from_content_error(unchanged.error()));
    const auto [left, top, right, bottom] = geometry.rect;
    auto region = korvel_content::pdf::level_region(*pdf, entry_, content_->levels.front().index,
                                                    {left, top, right, bottom, geometry.width, geometry.height}, cancelled);
    if (!region) return std::unexpected(Failure::from_content_error(region.error()));
    if (auto unchanged = source.revalidate(); !unchanged) return std::unexpected(Failure::from_content_error(unchanged.error()));
    return std::move(region->rgb);
}

std::optional<std::string> validate_rect(const std::optional<SourceLevel>& level, const Geometry& g) {
    const auto [left, top, right, bottom] = g.rect;
    if (!level) return std::string(texts::no_source_level);
    if (!(left < right && top < bottom && right <= level->width && bottom <= level->height))
        return texts::outside_drawing(level->width, level->height);
    if (g.width < 1 || g.width > limits::output_side || g.height < 1 || g.height > limits::output_side)
        return std::string(texts::size_range);
    if (std::uint64_t{right - left} * (bottom - top) > limits::source_pixels) return std::string(texts::too_many_pixels);
    if (double(g.width) / (right - left) > limits::magnification || double(g.height) / (bottom - top) > limits::magnification)
        return std::string(texts::magnifies);
    return std::nullopt;
}

std::optional<std::string> validate_rect(const SheetImage& image, const Geometry& geometry) {
    const bool pixels = image.width > 0 && image.height > 0;
    return validate_rect(pixels ? std::optional(SourceLevel{image.width, image.height}) : std::nullopt, geometry);
}

namespace {

// The geometry spelled out.
struct Box {
    std::uint32_t left, top, right, bottom, width, height;
};
Box box_of(const Geometry& g) { return {g.rect[0], g.rect[1], g.rect[2], g.rect[3], g.width, g.height}; }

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

// How many source pixels along an axis fall into output pixel i: enlarging (or one to one)
// every output pixel takes exactly one; shrinking, output pixel i takes the source pixels s with
// s · out / span = i, those from ceil(i · span / out) up to ceil((i + 1) · span / out).
std::vector<std::uint64_t> axis_counts(std::uint64_t out, std::uint64_t span) {
    std::vector<std::uint64_t> counts(out, 1);
    if (out >= span) return counts;
    auto start = [&](std::uint64_t i) { return (i * span + out - 1) / out; };
    for (std::uint64_t i = 0; i < out; ++i) counts[i] = start(i + 1) - start(i);
    return counts;
}

// Colour sums of the output rows that a row of tiles reaches, kept as a band that moves down
// with the tile rows: an output row is divided out once no later source row falls into it. A u32
// sum holds 16,843,009 pixels of 255; the sums are 64-bit whenever more source pixels than that
// can fall into one output pixel. The counts are the products of the two axes' counts.
template <class Sum>
class Accumulator {
public:
    explicit Accumulator(const Box& r)
        : request_(r), across_(axis_counts(r.width, r.right - r.left)), down_(axis_counts(r.height, r.bottom - r.top)),
          out_(std::size_t{r.width} * r.height * 3) {}

    // Makes room for the output rows that source rows [from_y, to_y) fall into.
    void begin_rows(std::uint32_t to_y) {
        const std::uint32_t last = cover(to_y - 1 - request_.top, request_.height, request_.bottom - request_.top).end;
        if (last > band_end_) {
            sums_.resize(std::size_t{last - band_first_} * request_.width * 3, 0);
            band_end_ = last;
        }
    }

    // Adds the pixels of the tile at source (x0, y0) that lie inside the rectangle.
    void add(const SourceTile& tile, std::uint32_t x0, std::uint32_t y0) {
        const Box& r = request_;
        const std::uint32_t from_x = std::max(r.left, x0), to_x = std::min(r.right, x0 + tile.width);
        const std::uint32_t from_y = std::max(r.top, y0), to_y = std::min(r.bottom, y0 + tile.height);
        if (from_x >= to_x || from_y >= to_y) return;
        // Shrinking across, every source pixel falls into exactly one output column, and the
        // pixels of one output column follow each other: they are summed as runs.
        const bool single = r.width <= r.right - r.left;
        columns_.clear();
        runs_.clear();
        for (std::uint32_t x = from_x; x < to_x; ++x) {
            const Cover c = cover(x - r.left, r.width, r.right - r.left);
            if (!single)
                columns_.push_back(c);
            else if (!runs_.empty() && runs_.back().column == c.first)
                ++runs_.back().length;
            else
                runs_.push_back({c.first, 1});
        }
        for (std::uint32_t y = from_y; y < to_y; ++y) {
            const Cover rows = cover(y - r.top, r.height, r.bottom - r.top);
            const std::uint8_t* source = &tile.pixels[(std::size_t{y - y0} * tile.width + (from_x - x0)) * 3];
            for (std::uint32_t j = rows.first; j < rows.end; ++j) {
                Sum* sums = &sums_[std::size_t{j - band_first_} * r.width * 3];
                const std::uint8_t* p = source;
                if (single) {
                    for (const Run& run : runs_) {
                        Sum red = 0, green = 0, blue = 0;
                        for (std::uint32_t k = 0; k < run.length; ++k, p += 3) {
                            red += p[0];
                            green += p[1];
                            blue += p[2];
                        }
                        Sum* s = sums + std::size_t{run.column} * 3;
                        s[0] += red;
                        s[1] += green;
                        s[2] += blue;
                    }
                    continue;
                }
                for (const Cover& c : columns_) {
                    for (std::uint32_t i = c.first; i < c.end; ++i) {
                        sums[i * 3] += p[0];
                        sums[i * 3 + 1] += p[1];
                        sums[i * 3 + 2] += p[2];
                    }
                    p += 3;
                }
            }
        }
    }

    // The source rows above `next_y` are all added: the output rows only they fall into are final.
    void end_rows(std::uint32_t next_y) {
        const Box& r = request_;
        const std::uint32_t done =
            next_y >= r.bottom ? r.height : cover(next_y - r.top, r.height, r.bottom - r.top).first;
        if (done <= band_first_) return;
        const std::size_t row = std::size_t{r.width} * 3;
        for (std::uint32_t j = band_first_; j < done; ++j) {
            const Sum* sums = &sums_[std::size_t{j - band_first_} * row];
            std::uint8_t* out = &out_[std::size_t{j} * row];
            for (std::uint32_t i = 0; i < r.width; ++i) {
                const Sum n = static_cast<Sum>(std::max<std::uint64_t>(across_[i] * down_[j], 1));
                for (std::size_t c = 0; c < 3; ++c)
                    out[i * 3 + c] = static_cast<std::uint8_t>(std::min<Sum>(sums[i * 3 + c] / n, 255));
            }
        }
        // Rows still open move to the front of the band.
        sums_.erase(sums_.begin(), sums_.begin() + static_cast<std::ptrdiff_t>(std::size_t{done - band_first_} * row));
        band_first_ = done;
    }

    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    Box request_;
    std::vector<std::uint64_t> across_, down_;
    std::vector<std::uint8_t> out_;
    std::vector<Sum> sums_;  // output rows band_first_ to band_end_
    std::uint32_t band_first_ = 0, band_end_ = 0;
    // The columns of the tile: their covers, or (shrinking across) runs of source pixels that
    // fall into one output column.
    struct Run {
        std::uint32_t column, length;
    };
    std::vector<Cover> columns_;
    std::vector<Run> runs_;
};

// The most source pixels that fall into one output pixel.
std::uint64_t pixels_per_output(const Box& r) {
    auto per_axis = [](std::uint64_t span, std::uint64_t out) { return (span + out - 1) / out; };
    return per_axis(r.right - r.left, r.width) * per_axis(r.bottom - r.top, r.height);
}

// Tiles read together, at most: 16 tiles of 512 × 512 hold 12 MiB.
constexpr std::uint32_t tiles_per_read = 16;

template <class Sum>
std::expected<std::vector<std::uint8_t>, Failure> resample(DrawingSource& source, const SourceLevel& level,
                                                           const Box& r, const CancelCheck& cancelled) {
    Accumulator<Sum> sums(r);
    for (std::uint32_t row = r.top / limits::tile; row <= (r.bottom - 1) / limits::tile; ++row) {
        const std::uint32_t y0 = row * limits::tile;
        const std::uint32_t to_y = std::min(r.bottom, y0 + limits::tile);
        sums.begin_rows(to_y);
        const std::uint32_t last = (r.right - 1) / limits::tile;
        for (std::uint32_t first = r.left / limits::tile; first <= last; first += tiles_per_read) {
            const std::uint32_t end = std::min(last, first + (tiles_per_read - 1));
            auto tiles = source.read_tiles(row, first, end, cancelled);
            if (!tiles) return std::unexpected(std::move(tiles.error()));
            for (std::uint32_t column = first; column <= end; ++column) {
                const std::uint32_t x0 = column * limits::tile;
                // A tile that does not fill its cell exactly would misplace or overrun its pixels.
                if (tiles->size() != std::size_t{end - first} + 1)
                    return std::unexpected(
                        Failure::with_detail(UserFailure::ContentDamaged, korvel_content::sheet_raster::texts::tile_mismatch));
                const SourceTile& tile = (*tiles)[column - first];
                if (tile.width != std::min(limits::tile, level.width - x0) ||
                    tile.height != std::min(limits::tile, level.height - y0) ||
                    tile.pixels.size() != std::size_t{tile.width} * tile.height * 3)
                    return std::unexpected(
                        Failure::with_detail(UserFailure::ContentDamaged, korvel_content::sheet_raster::texts::tile_mismatch));
                sums.add(tile, x0, y0);
            }
        }
        sums.end_rows(to_y);
    }
    return sums.take();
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

std::expected<void, std::string> render_cutout(std::span<std::uint8_t> pixels, const Geometry& geometry,
                                               const CutoutMarks& m) {
    const Box r = box_of(geometry);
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

std::expected<Cutout, Failure> cut_out(DrawingSource& source, const Geometry& geometry, const CutoutMarks* marks,
                                          const CancelCheck& cancelled) {
    const std::optional<SourceLevel> level = source.source_level();
    if (auto refusal = validate_rect(level, geometry))
        return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, *refusal));

    const Box r = box_of(geometry);
    std::expected<std::vector<std::uint8_t>, Failure> pixels;
    // A picture of the rectangle's aspect (to within half an output row) that does not enlarge it
    // is drawn at its size where the drawing can do so.
    const std::uint64_t span_x = r.right - r.left, span_y = r.bottom - r.top;
    const bool one_pass = r.width <= span_x && r.height <= span_y &&
                          2 * std::max(std::uint64_t{r.height} * span_x, span_y * r.width) -
                                  2 * std::min(std::uint64_t{r.height} * span_x, span_y * r.width) <=
                              span_x;
    if (auto drawn = one_pass ? source.drawn(geometry, cancelled) : std::nullopt) {
        if (!*drawn) return std::unexpected(std::move(drawn->error()));
        if ((*drawn)->size() != std::size_t{r.width} * r.height * 3)
            return std::unexpected(Failure::with_detail(UserFailure::ContentDamaged, korvel_content::sheet_raster::texts::tile_mismatch));
        pixels = std::move(**drawn);
    } else {
        try {
            constexpr std::uint64_t u32_pixels = std::numeric_limits<std::uint32_t>::max() / 255;
            pixels = pixels_per_output(r) <= u32_pixels ? resample<std::uint32_t>(source, *level, r, cancelled)
                                                        : resample<std::uint64_t>(source, *level, r, cancelled);
        } catch (const std::bad_alloc&) {
            return std::unexpected(Failure(UserFailure::LimitResource));
        }
    }
    if (!pixels) return std::unexpected(std::move(pixels.error()));

    Cutout cut{r.width, r.height, std::move(*pixels)};
    if (marks && !marks->marks.empty()) {
        if (auto drawn = render_cutout(cut.pixels, geometry, *marks); !drawn)
            return std::unexpected(Failure::with_detail(UserFailure::Internal, drawn.error()));
    }
    return cut;
}

std::expected<std::shared_ptr<const Cutout>, Failure> run_cutout(const reader::DocumentSession& session,
                                                                 std::uint64_t entry, const SheetImage& image,
                                                                 const Geometry& geometry,
                                                                 const std::optional<Overlay>& overlay,
                                                                 const CancelCheck& cancelled) {
    if (auto refusal = validate_rect(image, geometry))
        return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, *refusal));
    // The sheet's levels, for the finest one's tiles.
    korvel_content::lib::SheetDescription content;
    {
        auto guard = session->lock();
        if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::session_poisoned));
        auto resolved = (*guard)->resolve_occurrence(entry, cancelled);
        if (!resolved) return std::unexpected(Failure::from_content_error(resolved.error()));
        content = std::move(*resolved);
    }
    SessionDrawing drawing(session, entry, std::move(content));
    auto cut = cut_out(drawing, geometry, overlay && overlay->marks ? overlay->marks.get() : nullptr, cancelled);
    if (!cut) return std::unexpected(std::move(cut.error()));
    return std::make_shared<const Cutout>(std::move(*cut));
}

}  // namespace korvel_app::sheet::cutout
