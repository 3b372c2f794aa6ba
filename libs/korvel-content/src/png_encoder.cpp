/*
 * Turns rows of RGB pixels into a PNG stream by driving libpng, whose output goes through a
 * callback into the caller's sink. The calls must come in the order start, one write_row for each
 * row, then finish. A failure in libpng or the sink jumps out of the library to the small guarded
 * function that made the call, which returns false, and the public method then builds the error
 * from what the callbacks stored in the shared Writer. The whole-picture function runs the same
 * sequence over a memory sink.
 */
#include "png_encoder.hpp"

#include <png.h>

#include <optional>
#include <string>

namespace korvel_content::png_encoder {

namespace {

using korvel_base::IoError;

}  // namespace

// The encoder with what its callbacks leave behind. libpng reports its own failures by jumping
// back to the setjmp of the call that met them; each call into it below is guarded on its own,
// in a function that holds nothing that needs destroying.
struct RowEncoder::Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    sheet_pdf::OutputSink* sink = nullptr;
    std::optional<IoError> sink_error;
    std::string encoder_error;

    ~Writer() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }

    IoError error() const {
        // The sink's error goes first because a failed write also sets encoder_error, to "output
        // failed", when on_write raises it through libpng.
        if (sink_error) return *sink_error;
        return IoError::other("PNG encoder failed: " + encoder_error);
    }
};

namespace {

// libpng requires that its error handler never return, so this one stores the text and jumps to
// the latest setjmp.
void on_error(png_structp png, png_const_charp message) {
    static_cast<RowEncoder::Writer*>(png_get_error_ptr(png))->encoder_error = message ? message : "";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t length) {
    auto* writer = static_cast<RowEncoder::Writer*>(png_get_io_ptr(png));
    // Only this flag outlives the block below. The jump made by png_error skips destructors, so
    // the write result must be destroyed before it.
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

// Must exist although it does nothing: given a null flush function, libpng falls back to one that
// treats the io pointer as a FILE.
void on_flush(png_structp) {}

bool write_head(RowEncoder::Writer& w, std::uint32_t width, std::uint32_t height) {
    // A jump target is valid only while the function that set it is still running, so the guard
    // cannot be set once in start and reused for later rows.
    if (setjmp(png_jmpbuf(w.png))) return false;
    // The encoder's own size limits are for reading untrusted pictures; the callers bound ours.
    png_set_user_limits(w.png, 0x7fffffff, 0x7fffffff);
    // The limits above must be set first, because this call checks the size against them.
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    return true;
}

bool write_one_row(RowEncoder::Writer& w, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_write_row(w.png, row);
    return true;
}

bool write_end(RowEncoder::Writer& w) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

RowEncoder::RowEncoder(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
// The moves and the destructor are defined here because Writer is incomplete in the header. A
// moved-from encoder has no Writer and must not be used to write.
RowEncoder::RowEncoder(RowEncoder&&) noexcept = default;
RowEncoder& RowEncoder::operator=(RowEncoder&&) noexcept = default;
RowEncoder::~RowEncoder() = default;

std::expected<RowEncoder, IoError> RowEncoder::start(sheet_pdf::OutputSink& sink, std::uint32_t width,
                                                     std::uint32_t height) {
    auto w = std::make_unique<Writer>();
    // Only the address is kept, so the sink must outlive the encoder.
    w->sink = &sink;
    // libpng keeps this Writer's address for its callbacks. The Writer lives on the heap, so the
    // address stays valid when the RowEncoder is moved.
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w.get(), on_error, on_warning);
    if (w->png) w->info = png_create_info_struct(w->png);
    if (!w->png || !w->info) return std::unexpected(IoError::other("PNG encoder failed: out of memory"));
    png_set_write_fn(w->png, w.get(), on_write, on_flush);
    if (!write_head(*w, width, height)) return std::unexpected(w->error());
    return RowEncoder(std::move(w));
}

std::expected<void, IoError> RowEncoder::write_row(const std::uint8_t* row) {
    if (!write_one_row(*writer_, row)) return std::unexpected(writer_->error());
    return {};
}

std::expected<void, IoError> RowEncoder::finish() {
    if (!write_end(*writer_)) return std::unexpected(writer_->error());
    return {};
}

ContentResult<std::vector<std::uint8_t>> encode_rgb(const korvel_vuve::image::RgbImage& image) {
    const auto internal = [](const IoError& error) {
        return std::unexpected(ContentError(ContentErrorKind::Internal, error.text()));
    };
    const std::size_t row_bytes = std::size_t{image.width} * 3;
    // This keeps the row pointers below in bounds. A 2 × 2 picture has 6 bytes a row and must hold
    // 12, with rows starting at 0 and 6.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height)
        return std::unexpected(ContentError(ContentErrorKind::Internal, "PNG encoder failed: invalid picture"));
    sheet_pdf::MemorySink sink;
    auto encoder = RowEncoder::start(sink, image.width, image.height);
    if (!encoder) return internal(encoder.error());
    for (std::uint32_t y = 0; y < image.height; ++y)
        if (auto row = encoder->write_row(&image.pixels[y * row_bytes]); !row) return internal(row.error());
    if (auto done = encoder->finish(); !done) return internal(done.error());
    return sink.bytes();
}

}  // namespace korvel_content::png_encoder
