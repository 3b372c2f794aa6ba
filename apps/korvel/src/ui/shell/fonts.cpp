/*
 * Supplies the window's font definitions and the font set for measurement labels from the same
 * sources. Both take the UI font from one loader, which tries the bytes in FreeType before handing
 * them on, and both add the fallback fonts behind it in table order. Fonts linked into the program
 * are borrowed for as long as it runs; a font read from a file is kept alive by a shared owner
 * that travels with its bytes. Failures come back as text, and no partial result is returned.
 */
#include "ui/shell/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_io.hpp"

// Placed in read-only data by the build (fonts_data.S); blob 0 is the UI font.
#define KORVEL_FONT_BLOB(n) extern "C" const std::uint8_t korvel_font_blob_##n##_begin[], korvel_font_blob_##n##_end[];
// Declares the begin and end symbols of a blob. A number listed here and used below needs its blob
// in the build, or linking fails.
KORVEL_FONT_BLOB(0) KORVEL_FONT_BLOB(1) KORVEL_FONT_BLOB(2) KORVEL_FONT_BLOB(3) KORVEL_FONT_BLOB(4) KORVEL_FONT_BLOB(5)
KORVEL_FONT_BLOB(6) KORVEL_FONT_BLOB(7) KORVEL_FONT_BLOB(8) KORVEL_FONT_BLOB(9) KORVEL_FONT_BLOB(10) KORVEL_FONT_BLOB(11)
KORVEL_FONT_BLOB(12) KORVEL_FONT_BLOB(13) KORVEL_FONT_BLOB(14) KORVEL_FONT_BLOB(15) KORVEL_FONT_BLOB(16) KORVEL_FONT_BLOB(17)
KORVEL_FONT_BLOB(18) KORVEL_FONT_BLOB(19) KORVEL_FONT_BLOB(20)
#undef KORVEL_FONT_BLOB

namespace ui::fonts {

namespace {

// The length comes from the distance between the two symbols, so no size is stored separately.
#define KORVEL_BLOB_SPAN(n) std::span<const std::uint8_t>(korvel_font_blob_##n##_begin, korvel_font_blob_##n##_end)

// Blob 0 is the UI font, so entry i holds blob i + 1, up to "fallback-19" with blob 20. The order
// here becomes the order in which the names are appended to the families.
const std::array<BuiltinFont, 20>& fallback_table() {
    static const std::array<BuiltinFont, 20> table = {{
        {"fallback-0", KORVEL_BLOB_SPAN(1), 0},
        // The collection's first face is the Japanese one.
        {"fallback-1", KORVEL_BLOB_SPAN(2), 0},
        {"fallback-2", KORVEL_BLOB_SPAN(3), 0},
        {"fallback-3", KORVEL_BLOB_SPAN(4), 0},
        {"fallback-4", KORVEL_BLOB_SPAN(5), 0},
        {"fallback-5", KORVEL_BLOB_SPAN(6), 0},
        {"fallback-6", KORVEL_BLOB_SPAN(7), 0},
        {"fallback-7", KORVEL_BLOB_SPAN(8), 0},
        {"fallback-8", KORVEL_BLOB_SPAN(9), 0},
        {"fallback-9", KORVEL_BLOB_SPAN(10), 0},
        {"fallback-10", KORVEL_BLOB_SPAN(11), 0},
        {"fallback-11", KORVEL_BLOB_SPAN(12), 0},
        {"fallback-12", KORVEL_BLOB_SPAN(13), 0},
        {"fallback-13", KORVEL_BLOB_SPAN(14), 0},
        {"fallback-14", KORVEL_BLOB_SPAN(15), 0},
        {"fallback-15", KORVEL_BLOB_SPAN(16), 0},
        {"fallback-16", KORVEL_BLOB_SPAN(17), 0},
        {"fallback-17", KORVEL_BLOB_SPAN(18), 0},
        {"fallback-18", KORVEL_BLOB_SPAN(19), 0},
        {"fallback-19", KORVEL_BLOB_SPAN(20), 0},
    }};
    return table;
}

std::string freetype_error_text(FT_Error error) {
#undef FTERRORS_H_
// These macros turn FreeType's own error list into the initialiser of the table below. The include
// guard is undefined first, since the header may already have been read and would otherwise expand
// to nothing. The closing entry has a null message, which the search skips.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
    static const struct {
        int code;
        const char* message;
    } table[] =
#include FT_ERRORS_H
    for (const auto& entry : table)
        if (entry.message && entry.code == error) return entry.message;
    return "unknown font error " + std::to_string(error);
}

// Whether the bytes open as a font; the reader's error text when they do not.
std::expected<void, std::string> check_font(std::span<const std::uint8_t> bytes) {
    // The library instance lives for this one call, so no FreeType state is shared between checks.
    FT_Library library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&library)) return std::unexpected(freetype_error_text(e));
    FT_Face face = nullptr;
    const FT_Error e = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    // The result is held back until the cleanup is done, so a failed open releases the library
    // too. The face goes first because it belongs to the library.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (e) return std::unexpected(freetype_error_text(e));
    return {};
}

}  // namespace

std::span<const std::uint8_t> builtin_ui_font() { return KORVEL_BLOB_SPAN(0); }

std::span<const BuiltinFont> fallback_fonts() { return fallback_table(); }

std::expected<tk::FontData, std::string> load_font_data() {
    tk::FontData font;
    // Linux paths are bytes: any value names a file, whatever its encoding.
    const char* named = std::getenv("KORVEL_FONT");
    // An empty variable counts as unset and selects the built-in font.
    if (named && *named) {
        auto read = platform::file_io::read_bounded(named, limits::font_file_bytes);
        if (!read) return std::unexpected(read.error());
        // The bytes move into their shared owner before the view is taken. The view points into
        // that vector, so whoever copies the view must copy the owner with it.
        font.owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
        font.bytes = *font.owned;
    } else {
        // The owner stays null here; label_fonts reads that as a sign that the bytes may be
        // borrowed.
        font.bytes = builtin_ui_font();
    }
    if (auto ok = check_font(font.bytes); !ok) return std::unexpected("Cannot read font: " + ok.error());
    return font;
}

// Reaches just the families present at the time of the call. The names are appended without a
// check, so a second call would list them twice.
void add_fallbacks(tk::FontDefinitions& definitions) {
    for (const auto& font : fallback_table()) {
        definitions.font_data[std::string(font.name)] = tk::FontData{nullptr, font.bytes, font.face_index, std::nullopt};
        for (auto& [family, names] : definitions.families) names.emplace_back(font.name);
    }
}

std::expected<tk::FontDefinitions, std::string> install() {
    tk::FontDefinitions d = tk::FontDefinitions::defaults();
    auto font = load_font_data();
    if (!font) return std::unexpected(font.error());
    // Both entries share the same bytes and owner and differ only in the weight, 400 or 600, so a
    // font file is held in memory once.
    d.font_data["korvel"] = tk::FontData{font->owned, font->bytes, 0, 400.0f};
    d.font_data["korvel-semibold"] = tk::FontData{font->owned, font->bytes, 0, 600.0f};
    for (auto family : {tk::FontFamily::proportional(), tk::FontFamily::monospace()}) {
        auto& names = d.families[family];
        // Removing the name before inserting it leaves it in the list once, at the front: a, b
        // becomes korvel, a, b.
        std::erase(names, std::string("korvel"));
        names.insert(names.begin(), "korvel");
    }
    // Copied after the UI font was put in front, so the semibold family reads korvel-semibold,
    // korvel, then the defaults, and falls back to regular weight before other fonts.
    std::vector<std::string> semibold{"korvel-semibold"};
    const auto& proportional = d.families[tk::FontFamily::proportional()];
    semibold.insert(semibold.end(), proportional.begin(), proportional.end());
    d.families[tk::FontFamily::named("Tavlix Semibold")] = std::move(semibold);
    // Comes last so that the semibold family added above gets the fallbacks as well.
    add_fallbacks(d);
    return d;
}

std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> label_fonts(
    std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>& holder) {
    namespace exports = korvel_app::sheet::measure::exports;
    // Once filled, the holder is returned as it is; a later change of KORVEL_FONT has no effect on
    // it.
    if (holder) return holder;
    auto ui_font = load_font_data();
    if (!ui_font) return std::unexpected(ui_font.error());
    auto fonts = std::make_shared<korvel_app::reader::export_::MeasurementSettings>();
    // The loaded font ends with this function, so bytes from a file are copied into the set, while
    // built-in bytes are passed as a view.
    if (ui_font->owned)
        fonts->add_owned(std::vector<std::uint8_t>(ui_font->bytes.begin(), ui_font->bytes.end()));
    else
        fonts->add_static(ui_font->bytes);
    // The fallbacks must follow the UI font: the checks below take the first file as the UI font
    // and the other twenty as fallbacks.
    for (const auto& fallback : fallback_fonts()) fonts->add_static(fallback.bytes);
    // Each font is parsed once: the UI font on its own, so that its failure is told apart.
    const auto files = fonts->files();
    if (exports::label_font(files.first(1)).readable_fonts() != 1)
        return std::unexpected(std::string("The UI font could not be parsed as a font"));
    if (exports::label_font(files.subspan(1)).readable_fonts() != files.size() - 1)
        return std::unexpected(std::string("A fallback font could not be parsed"));
    // Stored only after both checks have passed.
    holder = std::move(fonts);
    return holder;
}

}  // namespace ui::fonts
