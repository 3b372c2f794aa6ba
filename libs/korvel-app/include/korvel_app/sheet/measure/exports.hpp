#pragma once
// Measurements leaving the screen: the rows of texts of a drawing's finished measurements, and
// the vector marks they become on the drawing's paper (shaded areas, outlines, angle arcs, point
// dots and labels in rounded boxes with their glyph outlines), in paper millimetres, for the PDF
// writer, the PNG export and cut-outs to draw over the sheet at any resolution.
//
// The texts come from the caller's label format, so that exports show the values the measure
// panel shows; the glyphs come from the label fonts, tried in order for each character.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_content/marks.hpp"

namespace korvel_app::sheet::measure::exports {

// The texts of the values on the rows of a drawing's measurement export: the export asks a label
// format for each text, so that the user's panel and the agents get the notations they need.
class LabelFormat {
public:
    virtual ~LabelFormat() = default;
    virtual std::string length(double metres) const = 0;        // of a segment
    virtual std::string total_length(double metres) const = 0;  // of a measurement
    virtual std::string area(double square_metres) const = 0;   // of a closed measurement
    virtual std::string angle(double degrees) const = 0;
};

// ---- Rows ----

// One finished measurement with its texts.
struct MeasurementRow {
    std::vector<MeasurePoint> points;
    bool closed = false;
    std::vector<std::string> side_texts;  // one per side, in side order
    // One per vertex angle of the geometry (vertex 1 first; for a closed outline vertex 0 last),
    // none where the angle is undefined.
    std::vector<std::optional<std::string>> angle_texts;
    std::optional<std::string> total_text;  // with at least two sides
    std::optional<std::string> area_text;   // when the outline encloses an area
    bool operator==(const MeasurementRow&) const = default;
};

// The row of one measurement, measured at `scale`.
MeasurementRow measurement_row(const Measurement& measurement, const MeasureRaster& raster, const ScaleChoice& scale,
                               const LabelFormat& format);
// The rows of a drawing's finished measurements, in its measurement order.
std::vector<MeasurementRow> measurement_rows(const DrawingMeasurements& drawing, const MeasureRaster& raster,
                                             const ScaleChoice& scale, const LabelFormat& format);

// ---- Layout ----

namespace layout {
inline constexpr float unit_mm = 0.2f;      // labels are laid out in units of 0.2 mm
inline constexpr float text_size = 12;      // units (2.4 mm)
inline constexpr float box_padding_x = 12;  // units added to the text width
inline constexpr float box_padding_y = 4;   // units added to the text height
inline constexpr float ring = 1;            // units: the border ring of a label box
inline constexpr float side_label_min = 28;  // units (5.6 mm): shorter sides get no label
inline constexpr float total_push = 30;     // units: a total label beside a vertex with an angle
inline constexpr float arc_radius = 14;     // units
inline constexpr float outline_halo_mm = 1.0f, outline_mm = 0.4f, arc_mm = 0.25f;
inline constexpr float dot_halo_mm = 1.5f, dot_mm = 0.9f;
// The metrics of labels when no font can be read, in em.
inline constexpr float default_ascent = 0.9f, default_descent = -0.25f;
}  // namespace layout

namespace colours {
using korvel_content::marks::rgba;
inline constexpr korvel_content::marks::Colour orange = rgba(194, 65, 12, 255);
inline constexpr korvel_content::marks::Colour light_orange = rgba(194, 65, 12, 23);
inline constexpr korvel_content::marks::Colour half_orange = rgba(194, 65, 12, 115);
inline constexpr korvel_content::marks::Colour white = rgba(255, 255, 255, 255);
inline constexpr korvel_content::marks::Colour slate = rgba(31, 41, 51, 255);
}  // namespace colours

// ---- Label fonts ----

using FontBytes = std::span<const std::uint8_t>;

// The fonts of measurement labels in the order they are tried, as the program hands them to
// exports: its own fonts read in place, or font files it read. Immutable once made and shared by
// every export that draws measurements.
class LabelFonts {
public:
    // Bytes that stay valid as long as the program runs (fonts carried in the program).
    void add_static(FontBytes bytes) { files_.push_back(bytes); }
    void add_owned(std::vector<std::uint8_t> bytes);
    std::span<const FontBytes> files() const { return files_; }

private:
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> owned_;
    std::vector<FontBytes> files_;
};

namespace limits {
// Points of one glyph's flattened outline; a glyph beyond it is drawn without its outline.
inline constexpr std::size_t glyph_points = 65'536;
}  // namespace limits

// Measures and outlines label texts with the fonts, caching each (character, bold) glyph for as
// long as it lives. Used by one thread.
class TextMeasurer {
public:
    TextMeasurer(TextMeasurer&&) noexcept;
    TextMeasurer& operator=(TextMeasurer&&) noexcept;
    ~TextMeasurer();

    // Of the first font that can be read (em; the descent is negative), or the defaults.
    float ascent() const;
    float descent() const;
    // How many of the fonts could be read.
    std::size_t readable_fonts() const;

    struct State;
    explicit TextMeasurer(std::unique_ptr<State> state);
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The measurer over the fonts; fonts that cannot be read are skipped. The bytes must outlive it.
TextMeasurer label_font(std::span<const FontBytes> fonts);

// The sum of the characters' advance widths, in em.
float text_width(TextMeasurer& measurer, std::string_view text, bool bold);

// The glyph outlines of the text as closed paths (paper millimetres, y downwards), the text's
// left edge at `top_left.x` and its top at `top_left.y`, `size` millimetres to the em.
std::vector<std::vector<korvel_content::marks::Point>> text_outline(TextMeasurer& measurer, std::string_view text,
                                                                   bool bold, korvel_content::marks::Point top_left,
                                                                   float size);

// ---- Marks ----

// The marks of the rows on the drawing's paper (millimetres, y downwards; the page is the
// raster's width and height times its metres per pixel, times 1000), labels placed after all
// rows without overlapping each other; or the marks layer's refusal.
std::expected<korvel_content::marks::MarkList, std::string> export_measurements(std::span<const MeasurementRow> rows,
                                                                               const MeasureRaster& raster,
                                                                               std::span<const FontBytes> fonts);

}  // namespace korvel_app::sheet::measure::exports

namespace korvel_app::sheet::measure {
// The panel's name for the same interface: the export texts in the user's units and language.
using MeasureTextFormatter = exports::LabelFormat;
}  // namespace korvel_app::sheet::measure
