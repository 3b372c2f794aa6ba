/*
 * Converts settings enums to and from their stored names, keeps numeric settings within limits,
 * and combines or classifies whole Settings values. Each enum has one table that its text()
 * overload and its parse function both search, so the two directions agree. The mouse factor and
 * the cache size read their number from a normalized() copy, and settings_panel_values normalizes
 * its merged result, so out-of-range input does not reach their callers. preset_row holds the
 * quality presets as data, and settings_flag compares a Settings value with them to tell which
 * preset it amounts to. No state is kept between calls.
 */
#include "korvel_app/settings.hpp"

#include <algorithm>
#include <cstring>

namespace korvel_app::settings {

namespace {

// One row of a name table. The text is what encode_settings writes and read_settings parses, so
// changing a spelling makes documents that hold the old one fail to load.
template <class E>
struct Named {
    E value;
    std::string_view text;
};

constexpr Named<BrowserMode> browser_modes[] = {{BrowserMode::List, "list"}, {BrowserMode::Thumbnails, "thumbnails"}};
// The percentages are stored as strings of bare digits: "100" parses, "100%" does not.
constexpr Named<RenderScale> render_scales[] = {{RenderScale::Automatic, "automatic"},
                                                {RenderScale::Percent100, "100"},
                                                {RenderScale::Percent75, "75"},
                                                {RenderScale::Percent50, "50"}};
// "off" is an ordinary row here, unlike in the shadow table, where off is the absence of a value.
constexpr Named<EdgeSmoothing> edge_smoothings[] = {
    {EdgeSmoothing::Automatic, "automatic"}, {EdgeSmoothing::Off, "off"},   {EdgeSmoothing::Sample2, "sample2"},
    {EdgeSmoothing::Sample4, "sample4"},     {EdgeSmoothing::Sample8, "sample8"}, {EdgeSmoothing::Smaa, "smaa"},
    {EdgeSmoothing::Taa, "taa"}};
constexpr Named<TextureResolution> texture_resolutions[] = {{TextureResolution::FullSource, "full_source"},
                                                            {TextureResolution::Half, "half"},
                                                            {TextureResolution::Quarter, "quarter"}};
// There is no row for shadows being off: the setting is then an empty optional, and the storage
// code writes and reads "off" itself. Note the hyphen in "very-high", where the texture names use
// an underscore.
constexpr Named<ShadowQuality> shadow_qualities[] = {{ShadowQuality::Low, "low"},         {ShadowQuality::Medium, "medium"},
                                                     {ShadowQuality::High, "high"},       {ShadowQuality::VeryHigh, "very-high"},
                                                     {ShadowQuality::Ultra, "ultra"},     {ShadowQuality::Extreme, "extreme"}};
constexpr Named<Theme> themes[] = {{Theme::Light, "light"}, {Theme::Dark, "dark"}, {Theme::System, "system"}};
// The regional choice has no row, since it is an empty optional that the storage code names
// itself.
constexpr Named<MeasurementUnit> measurement_units[] = {{MeasurementUnit::AutoMetric, "auto-metric"},
                                                        {MeasurementUnit::Mm, "mm"},
                                                        {MeasurementUnit::M, "m"},
                                                        {MeasurementUnit::FtIn, "ft-in"},
                                                        {MeasurementUnit::In, "in"}};
constexpr Named<MeasurementMagnifier> measurement_magnifiers[] = {{MeasurementMagnifier::BesidePointer, "beside_pointer"},
                                                                  {MeasurementMagnifier::AtPointer, "at_pointer"},
                                                                  {MeasurementMagnifier::Off, "off"}};
constexpr Named<CompassStyle> compass_styles[] = {{CompassStyle::Needle, "needle"},
                                                  {CompassStyle::RotatingDial, "rotating_dial"},
                                                  {CompassStyle::HeadingStrip, "heading_strip"},
                                                  {CompassStyle::ViewCone, "view_cone"}};
constexpr Named<CompassDock> compass_docks[] = {{CompassDock::LowerRight, "lower_right"},
                                                {CompassDock::LowerLeft, "lower_left"},
                                                {CompassDock::UpperLeft, "upper_left"},
                                                {CompassDock::UpperRight, "upper_right"}};

// Gives an empty view for a value without a row, so a new enum value needs its row before it can
// be stored and read back.
template <class E, std::size_t N>
std::string_view text_of(const Named<E> (&table)[N], E value) {
    for (const auto& row : table)
        if (row.value == value) return row.text;
    return {};
}

// The match is exact and case-sensitive: "dark" finds a theme, "Dark" gives nullopt. Callers
// decide whether that is an error.
template <class E, std::size_t N>
std::optional<E> parse_of(const Named<E> (&table)[N], std::string_view text) {
    for (const auto& row : table)
        if (row.text == text) return row.value;
    return std::nullopt;
}

// Three-way choice for one value: an edit that differs from its base wins, otherwise the current
// value stays. With base 360 and current 500, an edited 360 gives 500 and an edited 400 gives 400.
template <class T>
T decide(const T& edited, const T& base, const T& current) {
    return edited != base ? edited : current;
}

}  // namespace

// The text ends at the first zero byte, or at the end of the array when the tag fills it, so a
// full tag needs no terminator. The view points into this tag and must not outlive it.
std::string_view LocaleTag::text() const {
    const auto* end = static_cast<const char*>(std::memchr(bytes.data(), '\0', bytes.size()));
    return std::string_view(bytes.data(), end ? static_cast<std::size_t>(end - bytes.data()) : bytes.size());
}

// These views point at string literals in the tables, so unlike LocaleTag::text() they stay valid
// for the whole run.
std::string_view text(BrowserMode v) { return text_of(browser_modes, v); }
std::string_view text(RenderScale v) { return text_of(render_scales, v); }
std::string_view text(EdgeSmoothing v) { return text_of(edge_smoothings, v); }
std::string_view text(TextureResolution v) { return text_of(texture_resolutions, v); }
std::string_view text(ShadowQuality v) { return text_of(shadow_qualities, v); }
std::string_view text(Theme v) { return text_of(themes, v); }
std::string_view text(MeasurementUnit v) { return text_of(measurement_units, v); }
std::string_view text(MeasurementMagnifier v) { return text_of(measurement_magnifiers, v); }
std::string_view text(CompassStyle v) { return text_of(compass_styles, v); }
std::string_view text(CompassDock v) { return text_of(compass_docks, v); }

std::optional<BrowserMode> parse_browser_mode(std::string_view t) { return parse_of(browser_modes, t); }
std::optional<RenderScale> parse_render_scale(std::string_view t) { return parse_of(render_scales, t); }
std::optional<EdgeSmoothing> parse_edge_smoothing(std::string_view t) { return parse_of(edge_smoothings, t); }
std::optional<TextureResolution> parse_texture_resolution(std::string_view t) { return parse_of(texture_resolutions, t); }
std::optional<Theme> parse_theme(std::string_view t) { return parse_of(themes, t); }
std::optional<MeasurementUnit> parse_measurement_unit(std::string_view t) { return parse_of(measurement_units, t); }
std::optional<MeasurementMagnifier> parse_measurement_magnifier(std::string_view t) {
    return parse_of(measurement_magnifiers, t);
}
std::optional<CompassStyle> parse_compass_style(std::string_view t) { return parse_of(compass_styles, t); }
std::optional<CompassDock> parse_compass_dock(std::string_view t) { return parse_of(compass_docks, t); }
std::optional<ShadowQuality> parse_shadow_quality(std::string_view t) { return parse_of(shadow_qualities, t); }

// Only upper limits are applied, because the fields are unsigned and zero is allowed for each of
// the three. The enabled switch passes through unchanged.
DrawingShadow clamp_packed_u32(DrawingShadow shadow) {
    shadow.opacity = std::min<std::uint8_t>(shadow.opacity, 100);
    shadow.blur = std::min<std::uint8_t>(shadow.blur, 32);
    shadow.offset = std::min<std::uint8_t>(shadow.offset, 16);
    return shadow;
}

// Returns a copy with the numbers brought into range and leaves this object alone. Applying it
// twice gives the same result as once, which lets read_settings test for out-of-range values by
// comparing a record with its normalized copy.
Settings Settings::normalized() const {
    Settings s = *this;
    s.browser_width = std::clamp<std::uint16_t>(s.browser_width, 240, 600);
    s.interface_scale = std::clamp<std::uint16_t>(s.interface_scale, 100, 200);
    // Rounds down to a step of 25 after the clamp: 137 / 25 is 5, which gives 125. As 100 is
    // itself a multiple of 25, rounding cannot fall below the lower limit.
    s.interface_scale = static_cast<std::uint16_t>(s.interface_scale / 25 * 25);
    s.disk_cache_gib = std::clamp<std::uint16_t>(s.disk_cache_gib, 1, 64);
    // Zero is kept as a value of its own; without this test the clamp would raise it to 10. A
    // limit of 5 does become 10.
    if (s.frame_limit != 0) s.frame_limit = std::clamp<std::uint16_t>(s.frame_limit, 10, 240);
    s.drawing_shadow = clamp_packed_u32(s.drawing_shadow);
    s.prefetch_rings = std::min<std::uint8_t>(s.prefetch_rings, 4);
    s.drawing_transparency = std::min<std::uint8_t>(s.drawing_transparency, 100);
    s.mouse_sensitivity = std::clamp<std::uint8_t>(s.mouse_sensitivity, 1, 50);
    return s;
}

// At a sensitivity of 10 the factor is 10 * 0.002 / 10 = 0.002. The limits 1 and 50 keep it
// between 0.0002 and 0.01.
float Settings::mouse_sensitivity_factor() const {
    const float sensitivity = static_cast<float>(normalized().mouse_sensitivity);
    return sensitivity * 0.002f / 10.0f;
}

std::uint64_t Settings::disk_cache_bytes() const {
    // The cast to 64 bits must come before the shift: 8 GiB is 8589934592 bytes, which a 32-bit
    // integer cannot hold.
    return static_cast<std::uint64_t>(normalized().disk_cache_gib) << 30;
}

// Takes all fields from next and works out only quality_automatic anew. Turning automatic off or
// on explicitly is respected; when it was on before and after, a change to one of the fields it
// governs turns it off.
Settings Settings::merge_changes(const Settings& next, const Settings& old) {
    Settings merged = next;
    if (!next.quality_automatic) {
        merged.quality_automatic = false;
    } else if (!old.quality_automatic) {
        merged.quality_automatic = true;
    } else {
        // Both sides are automatic here. If shadows went from High to Low the comparison fails and
        // the result is manual, so the hand-made choice is not treated as an automatic one.
        merged.quality_automatic = next.texture_resolution == old.texture_resolution &&
                                   next.edge_smoothing == old.edge_smoothing && next.render_scale == old.render_scale &&
                                   next.glass_reflections == old.glass_reflections &&
                                   next.enhanced_shading == old.enhanced_shading && next.shadows == old.shadows;
    }
    return merged;
}

// The last two flags of a row are glass reflections and enhanced shading, in that order. Changing
// a row also changes which settings settings_flag recognises as that preset.
std::optional<PresetRow> preset_row(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::Best:
        return PresetRow{RenderScale::Percent100, EdgeSmoothing::Sample8, TextureResolution::FullSource,
                         ShadowQuality::VeryHigh, true, true};
    case QualityPreset::Balanced:
        return PresetRow{RenderScale::Percent100, EdgeSmoothing::Automatic, TextureResolution::FullSource,
                         ShadowQuality::High, false, true};
    case QualityPreset::Faster:
        return PresetRow{RenderScale::Percent75, EdgeSmoothing::Off, TextureResolution::Half, ShadowQuality::Low,
                         false, true};
    // The only row without shadows; settings_flag relies on this to pick its candidate when
    // shadows are off.
    case QualityPreset::Fastest:
        return PresetRow{RenderScale::Percent50, EdgeSmoothing::Off, TextureResolution::Quarter, std::nullopt, false,
                         false};
    // Neither stands for a fixed set of values, so there is no row to apply.
    case QualityPreset::Automatic:
    case QualityPreset::Custom: break;
    }
    return std::nullopt;
}

// Finds the preset that a Settings value amounts to. The automatic flag is tested first and wins
// over the field values, so automatic settings that happen to equal a row still report Automatic.
// Values that fit no row report Custom, such as those of Best with glass reflections turned off.
QualityPreset settings_flag(const Settings& s) {
    if (s.quality_automatic) return QualityPreset::Automatic;
    auto matches = [&](QualityPreset preset) {
        // The dereference requires a preset that has a row; Automatic and Custom must not be
        // passed here.
        const PresetRow row = *preset_row(preset);
        return s.render_scale == row.render_scale && s.edge_smoothing == row.edge_smoothing &&
               s.texture_resolution == row.texture_resolution && s.shadows == row.shadows &&
               s.glass_reflections == row.glass_reflections && s.enhanced_shading == row.enhanced_shading;
    };
    if (!s.shadows) return matches(QualityPreset::Fastest) ? QualityPreset::Fastest : QualityPreset::Custom;
    if (matches(QualityPreset::Best)) return QualityPreset::Best;
    if (matches(QualityPreset::Balanced)) return QualityPreset::Balanced;
    // These four tests and the two flags below spell out the Faster row, so a change to that row
    // in preset_row has to be repeated here.
    if (s.render_scale == RenderScale::Percent75 && s.edge_smoothing == EdgeSmoothing::Off &&
        s.shadows == ShadowQuality::Low && s.texture_resolution == TextureResolution::Half)
        return !s.glass_reflections && s.enhanced_shading ? QualityPreset::Faster : QualityPreset::Custom;
    return QualityPreset::Custom;
}

// Merges a panel's edits into settings that may have changed since the panel took its base. Each
// field goes through decide(), so an untouched field follows current and does not write back the
// old base value.
Settings settings_panel_values(const Settings& edited, const Settings& base, const Settings& current) {
    // Starts from default values, so a setting missing from the list below would lose both the
    // edit and the current value. A new setting needs its own line there.
    Settings m;
// The argument may be a path such as drawing_shadow.blur, because it is pasted after each of the
// four objects.
#define KORVEL_DECIDE(field) m.field = decide(edited.field, base.field, current.field)
    KORVEL_DECIDE(language);
    KORVEL_DECIDE(format_locale);
    KORVEL_DECIDE(browser_mode);
    KORVEL_DECIDE(browser_width);
    KORVEL_DECIDE(interface_scale);
    KORVEL_DECIDE(render_scale);
    KORVEL_DECIDE(edge_smoothing);
    KORVEL_DECIDE(texture_resolution);
    KORVEL_DECIDE(glass_reflections);
    KORVEL_DECIDE(shadows);
    KORVEL_DECIDE(enhanced_shading);
    KORVEL_DECIDE(quality_automatic);
    KORVEL_DECIDE(theme);
    KORVEL_DECIDE(drawing_background);
    // Nested members are decided one by one, so an edited opacity can be combined with a blur that
    // changed in current.
    KORVEL_DECIDE(drawing_shadow.enabled);
    KORVEL_DECIDE(drawing_shadow.opacity);
    KORVEL_DECIDE(drawing_shadow.blur);
    KORVEL_DECIDE(drawing_shadow.offset);
    KORVEL_DECIDE(show_cache);
    KORVEL_DECIDE(prefetch_rings);
    KORVEL_DECIDE(disk_cache_enabled);
    KORVEL_DECIDE(disk_cache_gib);
    KORVEL_DECIDE(show_fps);
    KORVEL_DECIDE(frame_limit);
    KORVEL_DECIDE(section_fill.rainbow);
    KORVEL_DECIDE(section_fill.color);
    KORVEL_DECIDE(model_optimizations.instancing);
    KORVEL_DECIDE(model_optimizations.frustum_culling);
    KORVEL_DECIDE(model_optimizations.occlusion_culling);
    KORVEL_DECIDE(model_optimizations.mipmaps);
    KORVEL_DECIDE(drawing_transparency);
    KORVEL_DECIDE(measurement_unit);
    KORVEL_DECIDE(measurement_magnifier);
    KORVEL_DECIDE(show_link_markers);
    KORVEL_DECIDE(show_sheet_zones);
    KORVEL_DECIDE(show_sheet_labels);
    KORVEL_DECIDE(mouse_sensitivity);
    KORVEL_DECIDE(invert_mouse_y);
    KORVEL_DECIDE(explore_gravity);
    KORVEL_DECIDE(arrow_keys_walk);
    KORVEL_DECIDE(compass_style);
    KORVEL_DECIDE(compass_dock);
    KORVEL_DECIDE(navigation_help_automatic);
    KORVEL_DECIDE(explore_coached);
#undef KORVEL_DECIDE
    // The merged numbers are limited last, whichever of the sources they came from.
    return m.normalized();
}

}  // namespace korvel_app::settings
