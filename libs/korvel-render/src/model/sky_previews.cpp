// The built-in sky pictures: embedded baseline JPEG files, decoded when one is selected.
#include <cstdint>
#include <span>

#include "korvel_render/model/environment.hpp"
#include "korvel_texture/codecs.hpp"
#include "korvel_texture/texture.hpp"

// The embedded files (placed by the build).
extern "C" {
// Pasting the number into both names makes KORVEL_PREVIEW(3) declare korvel_sky_preview_3_begin
// and korvel_sky_preview_3_end. The semicolon is part of the macro, so its uses have none.
#define KORVEL_PREVIEW(k) extern const std::uint8_t korvel_sky_preview_##k##_begin[], korvel_sky_preview_##k##_end[];
KORVEL_PREVIEW(0)
KORVEL_PREVIEW(1)
KORVEL_PREVIEW(2)
KORVEL_PREVIEW(3)
KORVEL_PREVIEW(4)
KORVEL_PREVIEW(5)
KORVEL_PREVIEW(6)
KORVEL_PREVIEW(7)
KORVEL_PREVIEW(8)
KORVEL_PREVIEW(9)
#undef KORVEL_PREVIEW
}

namespace korvel_render::model::environment {

namespace {

constexpr std::uint32_t preview_width = 512, preview_height = 3072;

// Borrowed bounds of one picture; end is the byte after the last.
struct File {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};
#define KORVEL_PREVIEW(k) File{korvel_sky_preview_##k##_begin, korvel_sky_preview_##k##_end}
// The position in this table is the preview's index. The checks below compare against
// preview_names, so a new picture needs a name, a declaration and an entry here, in the same
// order.
const File files[] = {KORVEL_PREVIEW(0), KORVEL_PREVIEW(1), KORVEL_PREVIEW(2), KORVEL_PREVIEW(3), KORVEL_PREVIEW(4),
                      KORVEL_PREVIEW(5), KORVEL_PREVIEW(6), KORVEL_PREVIEW(7), KORVEL_PREVIEW(8), KORVEL_PREVIEW(9)};
#undef KORVEL_PREVIEW

}  // namespace

// An index without a name gives an empty span, not an error.
std::span<const std::uint8_t> embedded_preview(std::uint8_t index) {
    if (index >= preview_names.size()) return {};
    return {files[index].begin, static_cast<std::size_t>(files[index].end - files[index].begin)};
}

// The size is checked between reading the header and allocating, so a picture of the wrong size
// costs no pixel memory. A right one takes 512 * 3072 * 4 = 6,291,456 bytes.
std::expected<engine::Image, std::string> decode_preview(std::span<const std::uint8_t> file) {
    const auto decoder = korvel_texture::codecs::open_jpeg(file, korvel_texture::limits::jpeg_max_scans);
    if (!decoder) return std::unexpected(std::string("Cannot allocate JPEG decoder"));
    std::uint32_t width = 0, height = 0;
    // Zero means failure. The message is read from the decoder and copied into a string before the
    // decoder is released on return.
    if (korvel_jpeg_read_header(decoder.get(), &width, &height) == 0)
        return std::unexpected(std::string("JPEG: ") + korvel_jpeg_message(decoder.get()));
    if (width != preview_width || height != preview_height) return std::unexpected(std::string(texts::preview_dimensions));
    auto pixels = korvel_texture::codecs::zeroed_bytes(std::uint64_t{width} * height * 4);
    if (!pixels) return std::unexpected("Cannot allocate sky preview pixels: " + pixels.error());
    if (korvel_jpeg_decode(decoder.get(), pixels->data(), pixels->size(), 1) == 0)
        return std::unexpected(std::string("JPEG: ") + korvel_jpeg_message(decoder.get()));
    engine::Image image;
    image.width = width;
    image.height = height;
    image.rgba = std::move(*pixels);
    return image;
}

// Checks the index itself, so that an unknown one gets its own message and not a JPEG error about
// an empty file.
std::expected<engine::Image, std::string> built_in_preview(std::uint8_t index) {
    if (index >= preview_names.size()) return std::unexpected(std::string(texts::unknown_preview));
    return decode_preview(embedded_preview(index));
}

}  // namespace korvel_render::model::environment
