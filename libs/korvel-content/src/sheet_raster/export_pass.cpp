#include "korvel_content/sheet_raster/export_pass.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "korvel_base/result.hpp"

namespace korvel_content::sheet_raster {

namespace {

using korvel_base::fail;
using korvel_base::IoError;

// The encoder with what its callbacks leave behind. libpng reports its own failures by jumping
// back to the setjmp of the call that met them; each call into it below is guarded on its own,
// in a function that holds nothing that needs destroying.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    sheet_pdf::OutputSink* sink = nullptr;
    std::optional<IoError> sink_error;
    std::string encoder_error;

    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }

    IoError error() const {
        if (sink_error) return *sink_error;
        return IoError::other("PNG encoder failed: " + encoder_error);
    }
};

void on_error(png_structp png, png_const_charp message) {
    static_cast<PngWriter*>(png_get_error_ptr(png))->encoder_error = message ? message : "";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t length) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool failed = false;
    {
        auto written = writer->sink->write_all({data, length});
        if (!written) {
            writer->sink_error = std::move(written.error().error);
            failed = true;
        }
    }
    if (failed) png_error(png, "output failed");
}

void on_flush(png_structp) {}

bool start(PngWriter& w, std::uint32_t width, std::uint32_t height) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    // The encoder's own size limits are for reading untrusted pictures; the grid bounds ours.
    png_set_user_limits(w.png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    return true;
}

bool write_row(PngWriter& w, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_write_row(w.png, row);
    return true;
}

bool finish(PngWriter& w) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_write_end(w.png, nullptr);
    return true;
}

IoError canceled() { return IoError::of_kind(korvel_base::IoErrorKind::Interrupted, std::string(texts::export_canceled)); }

}  // namespace

std::expected<void, IoError> draw_marks_on_band(const TileGrid& grid, std::span<std::uint8_t> band,
                                                const ExportMarks& marks, std::uint32_t tile_row) {
    const auto scale_x = static_cast<float>(grid.width / marks.width_mm);
    const auto scale_y = static_cast<float>(grid.height / marks.height_mm);
    const std::uint32_t top = tile_edge * tile_row;
    const std::uint32_t rows = std::min(grid.height - top, tile_edge);
    auto canvas = marks::raster::check_canvas(band, grid.width, rows, marks::raster::PixelFormat::Rgb, scale_x,
                                              scale_y, static_cast<float>(top));
    if (!canvas) return fail(IoError::other(std::move(canvas.error())));
    marks::raster::rasterize(marks.marks, *canvas);
    return {};
}

std::expected<void, IoError> export_pass(const TileGrid& grid, sheet_pdf::OutputSink& sink, const ExportMarks* marks,
                                         const ReadingContext& reading, const CancelCheck& cancelled,
                                         ExportProgress& progress) {
    const std::size_t row_bytes = std::size_t{grid.width} * 3;
    std::vector<std::uint8_t> band;
    try {
        band.resize(row_bytes * std::min(grid.height, tile_edge));
    } catch (const std::bad_alloc& e) {
        return fail(IoError::other(std::string("Cannot reserve the picture band: ") + e.what()));
    }

    PngWriter w;
    w.sink = &sink;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error, on_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) return fail(IoError::other("PNG encoder failed: out of memory"));
    png_set_write_fn(w.png, &w, on_write, on_flush);
    if (!start(w, grid.width, grid.height)) return fail(w.error());

    const auto is_cancelled = [&] { return cancelled && cancelled(); };
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        for (std::uint32_t c = 0; c < grid.columns; ++c) {
            if (is_cancelled()) return fail(canceled());
            auto tile = reading.source.export_tile(reading.entry, reading.raster, c, r, reading.title);
            if (!tile) return fail(IoError::other(std::move(tile.error())));
            if (auto checked = check_tile(grid, c, r, *tile); !checked)
                return fail(IoError::other(std::move(checked.error())));
            const std::size_t tile_row_bytes = std::size_t{tile->width} * 3;
            for (std::uint32_t j = 0; j < tile->height; ++j)
                std::memcpy(&band[j * row_bytes + std::size_t{tile_edge} * c * 3], &tile->pixels[j * tile_row_bytes],
                            tile_row_bytes);
            progress.done.store(r * grid.columns + c + 1);
        }
        const std::uint32_t rows = tile_size(grid, 0, r).second;
        if (marks) TRY(draw_marks_on_band(grid, std::span(band).first(rows * row_bytes), *marks, r));
        for (std::uint32_t j = 0; j < rows; ++j) {
            if (is_cancelled()) return fail(canceled());
            if (!write_row(w, &band[j * row_bytes])) return fail(w.error());
        }
    }
    if (!finish(w)) return fail(w.error());
    return {};
}

}  // namespace korvel_content::sheet_raster
