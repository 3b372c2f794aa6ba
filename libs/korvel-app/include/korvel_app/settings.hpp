#pragma once
// The user's preferences as one plain value record, with the rules that keep it inside the
// supported limits, the values derived from it, and the ways an edited record is combined with
// the current one. Reading and writing the settings document is in settings/storage.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel_app::settings {

namespace limits {
inline constexpr std::size_t locale_tag_bytes = 64;
}

// A language tag as the user or the document gave it, NUL-padded to 64 bytes. The system's own
// choice is the absent tag (`LocaleSetting` without a value).
struct LocaleTag {
    std::array<char, limits::locale_tag_bytes> bytes{};
    // The tag without its NUL padding.
    std::string_view text() const;
    bool operator==(const LocaleTag&) const = default;
};
using LocaleSetting = std::optional<LocaleTag>;

enum class BrowserMode : std::uint8_t { List = 0, Thumbnails = 1 };
enum class RenderScale : std::uint8_t { Automatic = 0, Percent100 = 1, Percent75 = 2, Percent50 = 3 };
enum class EdgeSmoothing : std::uint8_t { Automatic = 0, Off = 1, Sample2 = 2, Sample4 = 3, Sample8 = 4, Smaa = 5, Taa = 6 };
enum class TextureResolution : std::uint8_t { FullSource = 0, Half = 1, Quarter = 2 };
enum class ShadowQuality : std::uint8_t { Low = 0, Medium = 1, High = 2, VeryHigh = 3, Ultra = 4, Extreme = 5 };
enum class Theme : std::uint8_t { Light = 0, Dark = 1, System = 2 };
enum class MeasurementUnit : std::uint8_t { AutoMetric = 0, Mm = 1, M = 2, FtIn = 3, In = 4 };
enum class MeasurementMagnifier : std::uint8_t { BesidePointer = 0, AtPointer = 1, Off = 2 };
enum class CompassStyle : std::uint8_t { Needle = 0, RotatingDial = 1, HeadingStrip = 2, ViewCone = 3 };
enum class CompassDock : std::uint8_t { LowerRight = 0, LowerLeft = 1, UpperLeft = 2, UpperRight = 3 };

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Follows the theme when `custom` is empty; otherwise the custom colour.
struct DrawingBackground {
    std::optional<Rgb> custom;
    bool follows_theme() const { return !custom; }
    bool operator==(const DrawingBackground&) const = default;
};

struct DrawingShadow {
    bool enabled = true;
    std::uint8_t opacity = 11;  // percent
    std::uint8_t blur = 12;
    std::uint8_t offset = 2;
    bool operator==(const DrawingShadow&) const = default;
};

struct SectionFill {
    bool rainbow = false;
    Rgb color{255, 97, 20};
    bool operator==(const SectionFill&) const = default;
};

struct ModelOptimizations {
    bool instancing = true;
    bool frustum_culling = true;
    bool occlusion_culling = true;
    bool mipmaps = true;
    bool operator==(const ModelOptimizations&) const = default;
};

// Every field starts at its default; the quality is automatic, so the render scale is too.
struct Settings {
    LocaleSetting language;
    LocaleSetting format_locale;
    BrowserMode browser_mode = BrowserMode::List;
    std::uint16_t browser_width = 360;
    std::uint16_t interface_scale = 100;
    RenderScale render_scale = RenderScale::Automatic;
    EdgeSmoothing edge_smoothing = EdgeSmoothing::Automatic;
    TextureResolution texture_resolution = TextureResolution::FullSource;
    bool glass_reflections = false;
    std::optional<ShadowQuality> shadows = ShadowQuality::High;  // none: shadows off
    bool enhanced_shading = true;
    bool quality_automatic = true;
    Theme theme = Theme::Light;
    DrawingBackground drawing_background;
    DrawingShadow drawing_shadow;
    bool show_cache = false;
    std::uint8_t prefetch_rings = 2;
    bool disk_cache_enabled = true;
    std::uint16_t disk_cache_gib = 8;
    bool show_fps = false;
    std::uint16_t frame_limit = 30;  // 0: no additional limit
    SectionFill section_fill;
    ModelOptimizations model_optimizations;
    std::uint8_t drawing_transparency = 45;
    std::optional<MeasurementUnit> measurement_unit;  // none: follow the regional format
    MeasurementMagnifier measurement_magnifier = MeasurementMagnifier::BesidePointer;
    bool show_link_markers = true;
    bool show_sheet_zones = true;
    bool show_sheet_labels = true;
    std::uint8_t mouse_sensitivity = 10;
    bool invert_mouse_y = false;
    bool explore_gravity = false;
    bool arrow_keys_walk = false;
    CompassStyle compass_style = CompassStyle::Needle;
    CompassDock compass_dock = CompassDock::LowerRight;
    bool navigation_help_automatic = true;
    bool explore_coached = false;

    // The record brought inside the supported limits; only number fields change.
    Settings normalized() const;
    // Normalised mouse sensitivity × 0.002 ÷ 10, in single precision.
    float mouse_sensitivity_factor() const;
    // Normalised disk cache size in bytes.
    std::uint64_t disk_cache_bytes() const;
    // The record to install when `old` is replaced by the changed record `next`: `next` field for
    // field, with the quality turned manual when a quality field changed while automatic.
    static Settings merge_changes(const Settings& next, const Settings& old);

    bool same_as(const Settings& other) const { return *this == other; }
    bool operator==(const Settings&) const = default;
};

// The drawing-shadow part of normalisation on its own.
DrawingShadow clamp_packed_u32(DrawingShadow shadow);

enum class QualityPreset : std::uint8_t { Automatic, Best, Balanced, Faster, Fastest, Custom };

// The six fields that the named presets fix.
struct PresetRow {
    RenderScale render_scale;
    EdgeSmoothing edge_smoothing;
    TextureResolution texture_resolution;
    std::optional<ShadowQuality> shadows;
    bool glass_reflections;
    bool enhanced_shading;
};
// The row of best, balanced, faster or fastest; nothing for automatic and custom.
std::optional<PresetRow> preset_row(QualityPreset preset);
// The preset a record matches.
QualityPreset settings_flag(const Settings& settings);

// The settings dialog's apply: each setting from `edited` where it differs from `base`, else from
// `current`; then normalised.
Settings settings_panel_values(const Settings& edited, const Settings& base, const Settings& current);

// ---- Texts of the enumerated fields, as the settings document stores them ----
std::string_view text(BrowserMode v);
std::string_view text(RenderScale v);
std::string_view text(EdgeSmoothing v);
std::string_view text(TextureResolution v);
std::string_view text(ShadowQuality v);
std::string_view text(Theme v);
std::string_view text(MeasurementUnit v);
std::string_view text(MeasurementMagnifier v);
std::string_view text(CompassStyle v);
std::string_view text(CompassDock v);

// Byte-for-byte, case-sensitive parsers; nothing for an unknown text.
std::optional<BrowserMode> parse_browser_mode(std::string_view text);
std::optional<RenderScale> parse_render_scale(std::string_view text);
std::optional<EdgeSmoothing> parse_edge_smoothing(std::string_view text);
std::optional<TextureResolution> parse_texture_resolution(std::string_view text);
std::optional<Theme> parse_theme(std::string_view text);
std::optional<MeasurementUnit> parse_measurement_unit(std::string_view text);
std::optional<MeasurementMagnifier> parse_measurement_magnifier(std::string_view text);
std::optional<CompassStyle> parse_compass_style(std::string_view text);
std::optional<CompassDock> parse_compass_dock(std::string_view text);
// "low" … "extreme"; "off" is not a quality (it is the absent one) and gives nothing here.
std::optional<ShadowQuality> parse_shadow_quality(std::string_view text);

}  // namespace korvel_app::settings
