// The strict settings reader and the encoder of the "settings" state document.

#include "korvel_app/settings/storage.hpp"

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::settings::storage {

using korvel_base::fail;
using json::Value;

namespace {

// encode_settings writes this name and version and read_settings demands the same pair, so both
// sides take them from here.
constexpr std::string_view store_name = "settings";
constexpr std::uint64_t schema_version = 1;
// Used when the section fill has no colour stored.
constexpr Rgb default_section_color{255, 97, 20};
// The background colour that older documents stored for "follow the theme".
constexpr Rgb legacy_theme_background{247, 246, 242};

// Puts the key in front of the detail, so that a message tells which setting was refused.
std::string type_error(std::string_view key, std::string_view detail) {
    return "Invalid " + std::string(key) + ": " + std::string(detail);
}

// Turns a JSON reader's result into one with a plain text error. Only the message is carried over,
// with the key added by type_error; a value is moved through unchanged.
template <class T>
std::expected<T, std::string> keyed(std::string_view key, json::JsonResult<T> result) {
    if (!result) return fail(type_error(key, result.error().message));
    return std::move(*result);
}

// An array of exactly three integers 0 to 255.
std::expected<Rgb, std::string> read_rgb(const Value& value, std::string_view key) {
    constexpr std::string_view expected = "an array of three integers from 0 to 255";
    const json::Array* array = value.if_array();
    if (!array) return fail(type_error(key, json::refuse::invalid_type(json::Unexpected::of(value), expected).message));
    if (array->size() != 3) return fail(type_error(key, json::refuse::invalid_length(array->size(), expected).message));
    std::uint8_t parts[3];
    for (std::size_t i = 0; i < 3; ++i) parts[i] = TRY(keyed(key, json::read_u8(json::Input((*array)[i]))));
    return Rgb{parts[0], parts[1], parts[2]};
}

// A missing group becomes an empty object, so its members get their defaults in the same way as
// other absent keys. A group of another type is refused. The object is returned as a copy and does
// not depend on data afterwards.
std::expected<json::Object, std::string> nested(const json::Object& data, std::string_view key) {
    const Value* value = data.find(key);
    if (!value) return json::Object{};
    if (const json::Object* object = value->if_object()) return *object;
    return fail("Invalid " + std::string(key) + " object");
}

// Decides between automatic (true) and manual (false). A stored "quality" settles it and the other
// fields are not consulted; a null one counts as absent. The edge and texture names come in as raw
// text, as read_settings has not parsed them yet.
std::expected<bool, std::string> read_3d_quality(const json::Object& data, std::string_view raw_edge,
                                                 std::string_view raw_texture) {
    auto quality = TRY(read_optional_string(data, "quality"));
    if (quality) {
        if (*quality == "automatic") return true;
        if (*quality == "manual") return false;
        return fail(std::string("Unknown 3D quality; original protected"));
    }
    // Documents written before the quality was stored: automatic exactly when the fields it
    // governs are at their automatic values, an absent glass switch counting as on.
    const bool glass = TRY(read_bool(data, "glass_reflections", true));
    // With the three keys absent the defaults make this true; a stored glass switch of false makes
    // it manual. An unknown edge or texture name merely gives false here and is refused later by
    // judge().
    return raw_edge == "automatic" && raw_texture == "full_source" && glass;
}

// An absent key reads as "system", which check_locale turns into an empty setting.
std::expected<LocaleSetting, std::string> read_locale(const json::Object& data, std::string_view key) {
    const std::string text = TRY(read_string(data, key, "system"));
    return check_locale(text);
}

// The outer result tells whether the text was valid, the inner optional whether shadows are on.
// "off" is therefore a success that holds an empty optional, and has to be handled before the name
// table, which has no such row.
std::expected<std::optional<ShadowQuality>, std::string> read_shadows(const json::Object& data) {
    const std::string text = TRY(read_string(data, "shadows", "high"));
    if (text == "off") return std::optional<ShadowQuality>{};
    if (auto quality = parse_shadow_quality(text)) return std::optional<ShadowQuality>{*quality};
    return fail(std::string("Unknown shadow quality; original protected"));
}

// Combines a colour and a mode, either of which may be absent. An empty DrawingBackground means
// that the theme decides.
std::expected<DrawingBackground, std::string> read_drawing_background(const json::Object& data) {
    std::optional<Rgb> color;
    // The colour is read before the mode is known, so a malformed colour refuses the document even
    // when the mode is "theme".
    if (const Value* stored = data.find("drawing_background"); stored && !stored->is_null())
        color = TRY(read_rgb(*stored, "drawing_background"));
    const auto mode = TRY(read_optional_string(data, "drawing_background_mode"));
    // Without a mode the colour alone decides: none, or the legacy one, means the theme, and
    // another colour is a custom one. With the mode "custom" the legacy colour is kept like any
    // other.
    if (!mode) {
        if (color && *color != legacy_theme_background) return DrawingBackground{color};
        return DrawingBackground{};
    }
    // A colour stored beside this mode is dropped.
    if (*mode == "theme") return DrawingBackground{};
    if (*mode == "custom") {
        if (!color) return fail(std::string("Custom drawing background needs RGB"));
        return DrawingBackground{color};
    }
    return fail(std::string("Unknown drawing background mode; original protected"));
}

// Follows the pattern of read_shadows: "regional" is a valid answer that gives an empty optional,
// tested before the table because it has no row there.
std::expected<std::optional<MeasurementUnit>, std::string> read_measurement_unit(const json::Object& data) {
    const std::string text = TRY(read_string(data, "measurement_unit", "regional"));
    if (text == "regional") return std::optional<MeasurementUnit>{};
    if (auto unit = parse_measurement_unit(text)) return std::optional<MeasurementUnit>{*unit};
    return fail(std::string("Unknown measurement unit; original protected"));
}

// A named text read with its default and judged by `parse`.
template <class Parse>
auto read_named(const json::Object& data, std::string_view key, std::string_view fallback, Parse parse,
                std::string_view unknown) -> std::expected<typename std::invoke_result_t<Parse, std::string_view>::value_type, std::string> {
    // The fallback passes through parse as well, so it must be a name that the table knows;
    // otherwise documents without the key would be refused.
    const std::string text = TRY(read_string(data, key, fallback));
    if (auto value = parse(text)) return *value;
    return fail(std::string(unknown));
}

// The second half of read_named, for text that read_settings has already fetched. The result type
// follows from what parse returns, so one template serves the different enums.
template <class Parse>
auto judge(std::string_view text, Parse parse, std::string_view unknown)
    -> std::expected<typename std::invoke_result_t<Parse, std::string_view>::value_type, std::string> {
    if (auto value = parse(text)) return *value;
    return fail(std::string(unknown));
}

// Red, green, blue is also the order in which read_rgb takes the three numbers.
Value rgb_value(const Rgb& rgb) { return Value(json::Array{Value(rgb.red), Value(rgb.green), Value(rgb.blue)}); }

// The reverse of check_locale: an empty setting is written as "system".
Value locale_value(const LocaleSetting& locale) {
    return locale ? Value(locale->text()) : Value("system");
}

}  // namespace

// Only an absent key gives the fallback. A value that is present is handed to the JSON reader, and
// its refusal is returned with the key, so a wrong type is not replaced by the default.
std::expected<std::string, std::string> read_string(const json::Object& object, std::string_view key,
                                                    std::string_view fallback) {
    const Value* value = object.find(key);
    if (!value) return std::string(fallback);
    return keyed(key, json::read_string(json::Input(*value)));
}

// Differs from read_string in that null counts as absent. The fallback may itself be empty, which
// lets callers tell "not stored" from a stored text.
std::expected<std::optional<std::string>, std::string> read_optional_string(const json::Object& object,
                                                                            std::string_view key,
                                                                            std::optional<std::string> fallback) {
    const Value* value = object.find(key);
    if (!value || value->is_null()) return fallback;
    return std::optional<std::string>(TRY(keyed(key, json::read_string(json::Input(*value)))));
}

// Follows the rule of read_string, as do the two number readers below: the fallback stands for a
// missing key, not for a bad value.
std::expected<bool, std::string> read_bool(const json::Object& object, std::string_view key, bool fallback) {
    const Value* value = object.find(key);
    if (!value) return fallback;
    return keyed(key, json::read_bool(json::Input(*value)));
}

std::expected<std::uint8_t, std::string> read_u8(const json::Object& object, std::string_view key,
                                                 std::uint8_t fallback) {
    const Value* value = object.find(key);
    if (!value) return fallback;
    return keyed(key, json::read_u8(json::Input(*value)));
}

// Checks only that the number can be read as 16 bits. The narrower limits of each setting are
// applied to the finished record at the end of read_settings.
std::expected<std::uint16_t, std::string> read_u16(const json::Object& object, std::string_view key,
                                                   std::uint16_t fallback) {
    const Value* value = object.find(key);
    if (!value) return fallback;
    return keyed(key, json::read_u16(json::Input(*value)));
}

// Takes the section_fill object, not the whole data object, and looks for its "color" member.
std::expected<Rgb, std::string> read_color(const json::Object& object) {
    const Value* value = object.find("color");
    if (!value) return default_section_color;
    return read_rgb(*value, "color");
}

// Builds a Settings value from document text, or returns the first error met. Absent keys get the
// defaults given here, so an empty data object loads, while a present but unknown or malformed
// value refuses the whole document. No partly read Settings value is returned.
std::expected<Settings, std::string> read_settings(std::string_view document_text) {
    // This also refuses documents of another store or schema version, so the code below handles
    // one layout only.
    const Value document = TRY(read_document(document_text, store_name, schema_version));
    const Value* data_value = document.get("data");
    if (!data_value) return fail(std::string("Missing data"));
    // A reference into document, which therefore has to stay alive until the last field is read.
    const json::Object& data = *data_value->if_object();  // the envelope check made sure

    // The groups are fetched first, so a group of the wrong type is reported before errors in
    // single fields.
    const json::Object browser = TRY(nested(data, "browser"));
    const json::Object drawing_shadow = TRY(nested(data, "drawing_shadow"));
    const json::Object section_fill = TRY(nested(data, "section_fill"));
    const json::Object model_optimizations = TRY(nested(data, "model_optimizations"));
    const json::Object navigation_help = TRY(nested(data, "navigation_help"));

    const std::string raw_mode = TRY(read_string(browser, "mode", "list"));
    const std::string raw_theme = TRY(read_string(data, "theme", "light"));
    // The edge and texture names are needed twice: as raw text by read_3d_quality, and further
    // down by judge(), which turns them into enum values.
    const std::string raw_edge = TRY(read_string(data, "edge_smoothing", "automatic"));
    const std::string raw_texture = TRY(read_string(data, "texture_resolution", "full_source"));

    Settings s;
    // Has to be settled before render_scale, whose default depends on it.
    s.quality_automatic = TRY(read_3d_quality(data, raw_edge, raw_texture));
    s.language = TRY(read_locale(data, "language"));
    s.format_locale = TRY(read_locale(data, "format_locale"));
    s.browser_mode = TRY(judge(raw_mode, parse_browser_mode, "Unknown browser mode; original protected"));
    s.browser_width = TRY(read_u16(browser, "width", 360));
    s.theme = TRY(judge(raw_theme, parse_theme, "Unknown theme; original protected"));
    s.interface_scale = TRY(read_u16(data, "interface_scale", 100));
    // A document without this key gets the automatic scale in automatic mode and 100 percent in
    // manual mode. A stored scale is taken as it is in either mode.
    s.render_scale = TRY(read_named(data, "render_scale", s.quality_automatic ? "automatic" : "100",
                                    parse_render_scale, "Unknown 3D resolution; original protected"));
    s.edge_smoothing = TRY(judge(raw_edge, parse_edge_smoothing, "Unknown edge smoothing; original protected"));
    s.texture_resolution =
        TRY(judge(raw_texture, parse_texture_resolution, "Unknown texture resolution; original protected"));
    // An absent switch loads as off, although read_3d_quality counts it as on when it infers the
    // mode.
    s.glass_reflections = TRY(read_bool(data, "glass_reflections", false));
    s.shadows = TRY(read_shadows(data));
    s.enhanced_shading = TRY(read_bool(data, "enhanced_shading", true));
    s.model_optimizations.instancing = TRY(read_bool(model_optimizations, "instancing", true));
    s.model_optimizations.frustum_culling = TRY(read_bool(model_optimizations, "frustum_culling", true));
    s.model_optimizations.occlusion_culling = TRY(read_bool(model_optimizations, "occlusion_culling", true));
    s.model_optimizations.mipmaps = TRY(read_bool(model_optimizations, "mipmaps", true));
    s.drawing_background = TRY(read_drawing_background(data));
    s.drawing_shadow.enabled = TRY(read_bool(drawing_shadow, "enabled", true));
    s.drawing_shadow.opacity = TRY(read_u8(drawing_shadow, "opacity", 11));
    s.drawing_shadow.blur = TRY(read_u8(drawing_shadow, "blur", 12));
    s.drawing_shadow.offset = TRY(read_u8(drawing_shadow, "offset", 2));
    s.section_fill.rainbow = TRY(read_bool(section_fill, "rainbow", false));
    s.section_fill.color = TRY(read_color(section_fill));
    s.show_cache = TRY(read_bool(data, "show_cache", false));
    s.prefetch_rings = TRY(read_u8(data, "prefetch_rings", 2));
    s.disk_cache_enabled = TRY(read_bool(data, "disk_cache_enabled", true));
    s.disk_cache_gib = TRY(read_u16(data, "disk_cache_gib", 8));
    s.show_fps = TRY(read_bool(data, "show_fps", false));
    // Zero is accepted as well as 10 to 240, because normalized() leaves it alone; 5 is refused by
    // the check at the end.
    s.frame_limit = TRY(read_u16(data, "frame_limit", 30));
    s.drawing_transparency = TRY(read_u8(data, "drawing_transparency", 45));
    s.measurement_unit = TRY(read_measurement_unit(data));
    s.measurement_magnifier = TRY(read_named(data, "measurement_magnifier", "beside_pointer",
                                             parse_measurement_magnifier,
                                             "Unknown measurement magnifier; original protected"));
    s.show_link_markers = TRY(read_bool(data, "show_link_markers", true));
    s.show_sheet_zones = TRY(read_bool(data, "show_sheet_zones", true));
    s.show_sheet_labels = TRY(read_bool(data, "show_sheet_labels", true));
    s.mouse_sensitivity = TRY(read_u8(data, "mouse_sensitivity", 10));
    s.invert_mouse_y = TRY(read_bool(data, "invert_mouse_y", false));
    s.explore_gravity = TRY(read_bool(data, "explore_gravity", false));
    s.arrow_keys_walk = TRY(read_bool(data, "arrow_keys_walk", false));
    s.compass_style = TRY(read_named(data, "compass_style", "needle", parse_compass_style,
                                     "Unknown compass style; original protected"));
    s.compass_dock = TRY(read_named(data, "compass_dock", "lower_right", parse_compass_dock,
                                    "Unknown compass dock; original protected"));
    s.navigation_help_automatic = TRY(read_bool(navigation_help, "automatic", true));
    s.explore_coached = TRY(read_bool(data, "explore_coached", false));

    // Out-of-range numbers are refused, never clamped on load: the file stays as the user left it.
    if (s.normalized() != s) return fail(std::string("Settings outside supported limits; original protected"));
    return s;
}

// Builds the full document for a Settings value, with the keys and groups that read_settings looks
// up. A new setting needs a line in both functions, or it falls back to its default on the next
// load.
Value encode_settings(const Settings& record) {
    // Normalizing first means that the numbers written pass the limit check in read_settings. A
    // browser width of 100 is stored as 240; stored as it was, it would make the document
    // unreadable.
    const Settings s = record.normalized();
    json::Object data;
    data.insert_or_assign("language", locale_value(s.language));
    data.insert_or_assign("format_locale", locale_value(s.format_locale));
    json::Object browser;
    browser.insert_or_assign("mode", text(s.browser_mode));
    browser.insert_or_assign("width", s.browser_width);
    data.insert_or_assign("browser", std::move(browser));
    data.insert_or_assign("interface_scale", s.interface_scale);
    data.insert_or_assign("render_scale", text(s.render_scale));
    data.insert_or_assign("edge_smoothing", text(s.edge_smoothing));
    data.insert_or_assign("texture_resolution", text(s.texture_resolution));
    data.insert_or_assign("glass_reflections", s.glass_reflections);
    // An empty optional has no name in the table, so "off" is written for it, as read_shadows
    // expects.
    data.insert_or_assign("shadows", s.shadows ? text(*s.shadows) : std::string_view("off"));
    data.insert_or_assign("enhanced_shading", s.enhanced_shading);
    // Written in both modes, so that read_3d_quality does not have to infer the mode from other
    // fields when the document is read again.
    data.insert_or_assign("quality", s.quality_automatic ? "automatic" : "manual");
    data.insert_or_assign("theme", text(s.theme));
    const auto& background = s.drawing_background.custom;
    // Colour and mode are written from the same optional, so they agree: a colour with "custom",
    // or null with "theme". Storing the mode also keeps a custom colour equal to the legacy one
    // from being read as the theme.
    data.insert_or_assign("drawing_background", background ? rgb_value(*background) : Value());
    data.insert_or_assign("drawing_background_mode", background ? "custom" : "theme");
    json::Object shadow;
    shadow.insert_or_assign("enabled", s.drawing_shadow.enabled);
    shadow.insert_or_assign("opacity", s.drawing_shadow.opacity);
    shadow.insert_or_assign("blur", s.drawing_shadow.blur);
    shadow.insert_or_assign("offset", s.drawing_shadow.offset);
    data.insert_or_assign("drawing_shadow", std::move(shadow));
    data.insert_or_assign("show_cache", s.show_cache);
    data.insert_or_assign("prefetch_rings", s.prefetch_rings);
    data.insert_or_assign("disk_cache_enabled", s.disk_cache_enabled);
    data.insert_or_assign("disk_cache_gib", s.disk_cache_gib);
    data.insert_or_assign("show_fps", s.show_fps);
    data.insert_or_assign("frame_limit", s.frame_limit);
    json::Object fill;
    fill.insert_or_assign("rainbow", s.section_fill.rainbow);
    // Written even when rainbow is on, so the chosen colour survives while it is not selected.
    fill.insert_or_assign("color", rgb_value(s.section_fill.color));
    data.insert_or_assign("section_fill", std::move(fill));
    json::Object optimizations;
    optimizations.insert_or_assign("instancing", s.model_optimizations.instancing);
    optimizations.insert_or_assign("frustum_culling", s.model_optimizations.frustum_culling);
    optimizations.insert_or_assign("occlusion_culling", s.model_optimizations.occlusion_culling);
    optimizations.insert_or_assign("mipmaps", s.model_optimizations.mipmaps);
    data.insert_or_assign("model_optimizations", std::move(optimizations));
    data.insert_or_assign("drawing_transparency", s.drawing_transparency);
    // The counterpart of read_measurement_unit: no unit is written as "regional".
    data.insert_or_assign("measurement_unit", s.measurement_unit ? text(*s.measurement_unit) : std::string_view("regional"));
    data.insert_or_assign("measurement_magnifier", text(s.measurement_magnifier));
    data.insert_or_assign("show_link_markers", s.show_link_markers);
    data.insert_or_assign("show_sheet_zones", s.show_sheet_zones);
    data.insert_or_assign("show_sheet_labels", s.show_sheet_labels);
    data.insert_or_assign("mouse_sensitivity", s.mouse_sensitivity);
    data.insert_or_assign("invert_mouse_y", s.invert_mouse_y);
    data.insert_or_assign("explore_gravity", s.explore_gravity);
    data.insert_or_assign("arrow_keys_walk", s.arrow_keys_walk);
    data.insert_or_assign("compass_style", text(s.compass_style));
    data.insert_or_assign("compass_dock", text(s.compass_dock));
    json::Object help;
    help.insert_or_assign("automatic", s.navigation_help_automatic);
    data.insert_or_assign("navigation_help", std::move(help));
    data.insert_or_assign("explore_coached", s.explore_coached);
    // The data object is moved into the envelope, whose store name and version let read_document
    // accept it later.
    return envelope(store_name, schema_version, Value(std::move(data)));
}

}  // namespace korvel_app::settings::storage
