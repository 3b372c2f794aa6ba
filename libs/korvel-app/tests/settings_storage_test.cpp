/*
 * Pins down the refusal messages, merge results and exact output bytes of the state storage. Small
 * helpers wrap a payload in a valid envelope and reduce a read to its refusal text, so
 * table-driven cases compare a single string. The tests climb from the raw document (size,
 * nesting, numbers) through store and version checks and the three-way merge to the settings
 * reader, and end with the encoder, whose output is fed back to that reader. Many expected columns
 * depend on the exact spacing the helpers produce.
 */
#include "korvel_app/settings/storage.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvel_base/json.hpp"

namespace settings_storage_test {
using namespace korvel_app::settings;
using namespace korvel_app::settings::storage;
namespace json = korvel_base::json;
namespace storage = korvel_app::settings::storage;

namespace {

// Compact, with ascending keys and 65 characters long, so it serves both as input and as the exact
// text json::to_text must give back. Other spacing or key order would break the second use.
const std::string window_doc = R"({"data":{"fullscreen":false},"schema_version":1,"store":"window"})";

// The data is inserted as raw JSON text without escaping. The prefix before it is 8 characters
// long, so the data starts at column 9, and the columns expected below build on that.
std::string with_data(std::string_view data, std::string_view store = "window") {
    return R"({"data":)" + std::string(data) + R"(,"schema_version":1,"store":")" + std::string(store) + R"("})";
}

// Puts the separator between items and not at the ends: repeated("0", 3) gives 0,0,0, and a count
// of 0 gives an empty text.
std::string repeated(std::string_view item, std::size_t n, std::string_view separator = ",") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += separator;
        out += item;
    }
    return out;
}

// Numbered keys keep the members distinct: members(2) gives "k0":0,"k1":0. That way 257 members
// run into the count limit and not the duplicate check, which shares its message.
std::string members(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ",";
        out += "\"k" + std::to_string(i) + "\":0";
    }
    return out;
}

std::string column_text(std::string_view message, std::size_t column, std::size_t line = 1) {
    return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The document's message when refused, or "" when read.
std::string refusal(const std::string& text, std::string_view store = "window") {
    auto got = read_document(text, store, 1);
    return got ? std::string() : got.error();
}

std::string settings_refusal(std::string_view data) {
    auto got = read_settings(with_data(data, "settings"));
    return got ? std::string() : got.error();
}

Settings settings_of(std::string_view data) {
    auto got = read_settings(with_data(data, "settings"));
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The streamed error()
    // is evaluated just when the check fails, so it is not called on a successful read.
    EXPECT_TRUE(got) << data << ": " << got.error();
    // After a failed read the calling test goes on with default settings.
    return got ? *got : Settings{};
}

}  // namespace

TEST(StateDocumentLimits, BoundariesAndTheirTexts) {
    // Fills the 65 characters up with 262079 spaces to 262144 bytes. One more space is refused
    // although it is mere white space, so the limit counts the whole text and not just the value.
    const std::string padded_exact = window_doc + std::string(storage::limits::document_bytes - window_doc.size(), ' ');
    // With the root at depth 0 and data at 1, the fifteen arrays under "x" take depths 2 to 16.
    // The innermost is empty, so nothing reaches 17.
    const std::string nest15 = std::string(15, '[') + std::string(15, ']');
    // The 0 inside would be at depth 17. The refusal names column 28, the innermost bracket (8 + 5
    // + 15), one before the 0 itself.
    const std::string nest15_full = std::string(15, '[') + "0" + std::string(15, ']');
    const std::string object257 = with_data("{" + members(257) + "}");
    // find gives an offset from 0, and the quoted key has 6 characters, so adding 6 gives the
    // column, counted from 1, of its closing quote. The refusal comes as soon as the key is read,
    // before its value.
    const std::size_t key257_end = object257.find("\"k256\"") + 6;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // "" when accepted
    };
    // A refused number is reported at its last character: 1e2 after 13 leading characters fills
    // columns 14 to 16. A long array is reported at the first element too many: 14 characters up
    // to the bracket plus 4096 zeros with commas make 8206, so the 4097th zero is at 8207. A
    // misspelt literal is reported where it breaks off, here at the closing brace in column 17.
    const Case cases[] = {
        {"exactly 262144 bytes", padded_exact, ""},
        {"262145 bytes", padded_exact + " ", "State document exceeds size limit"},
        {"value at depth 16", with_data(R"({"x":)" + nest15 + "}"), ""},
        {"element at depth 17", with_data(R"({"x":)" + nest15_full + "}"), column_text("State nesting exceeds limit", 28)},
        {"4096 elements", with_data(R"({"x":[)" + repeated("0", 4096) + "]}"), ""},
        {"4097 elements", with_data(R"({"x":[)" + repeated("0", 4097) + "]}"), column_text("State array exceeds limit", 8207)},
        {"256 members", with_data("{" + members(256) + "}"), ""},
        {"257 members", object257, column_text("Duplicate key or state object exceeds limit", key257_end)},
        {"repeated key", with_data(R"({"a":1,"a":2})"), column_text("Duplicate key or state object exceeds limit", 18)},
        {"schema 1.0", R"({"data":{},"schema_version":1.0,"store":"window"})",
         column_text("Non-integer or oversized JSON number; original protected", 31)},
        {"exponent", with_data(R"({"x":1e2})"), column_text("Non-integer or oversized JSON number; original protected", 16)},
        {"negative zero", with_data(R"({"x":-0})"), column_text("Non-integer or oversized JSON number; original protected", 15)},
        {"largest unsigned", with_data(R"({"x":18446744073709551615})"), ""},
        {"beyond unsigned", with_data(R"({"x":18446744073709551616})"),
         column_text("Non-integer or oversized JSON number; original protected", 33)},
        {"smallest signed", with_data(R"({"x":-9223372036854775808})"), ""},
        {"beyond signed", with_data(R"({"x":-9223372036854775809})"),
         column_text("Non-integer or oversized JSON number; original protected", 33)},
        {"position on a later line", "{\n  \"data\": {\"x\": 0.5},\n  \"schema_version\": 1, \"store\": \"window\"}",
         column_text("Non-integer or oversized JSON number; original protected", 19, 2)},
        {"trailing letter", window_doc + " x", column_text("trailing characters", window_doc.size() + 2)},
        {"trailing white space", window_doc + " \r\n\t\n", ""},
        {"leading white space", "\n " + window_doc, ""},
        {"empty text", "", column_text("EOF while parsing a value", 0)},
        {"not a value", "#", column_text("expected value", 1)},
        {"misspelt literal", with_data(R"({"x":nul})"), column_text("expected ident", 17)},
        {"trailing comma", with_data(R"({"x":[1,]})"), column_text("trailing comma", 17)},
    };
    // EXPECT lets the remaining cases run after a failure, and the name tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.expected) << c.name;
}

TEST(StateDocumentEnvelope, StoreAndVersionPolicy) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The order of the checks shows in the messages: the store comes first, so even an array as
    // root is refused for its store, then the version, then the payload. A newer version is
    // reported as such although its data is 5, because the payload is not judged for a schema this
    // reader does not know.
    const Case cases[] = {
        {"other store", with_data("{}", "settings"), "Invalid state store identifier"},
        {"store missing", R"({"data":{},"schema_version":1})", "Invalid state store identifier"},
        {"store not a string", R"({"data":{},"schema_version":1,"store":1})", "Invalid state store identifier"},
        {"root is an array", "[]", "Invalid state store identifier"},
        {"schema missing", R"({"data":{},"store":"window"})", "Invalid state schema or payload"},
        {"schema 0", R"({"data":{},"schema_version":0,"store":"window"})", "Invalid state schema or payload"},
        {"schema negative", R"({"data":{},"schema_version":-1,"store":"window"})", "Invalid state schema or payload"},
        {"schema a string", R"({"data":{},"schema_version":"1","store":"window"})", "Invalid state schema or payload"},
        {"data missing", R"({"schema_version":1,"store":"window"})", "Invalid state schema or payload"},
        {"data an array", R"({"data":[],"schema_version":1,"store":"window"})", "Invalid state schema or payload"},
        {"newer, data not an object", R"({"data":5,"schema_version":2,"store":"window"})",
         "Newer window schema 2; temporary session values only; original protected"},
        {"unknown top-level member kept", R"({"data":{},"extra":[1],"schema_version":1,"store":"window"})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.expected) << c.name;

    // Asks check_envelope directly, since read_document turns both Newer and Older into plain
    // messages and the version number can be examined here.
    auto newer = check_envelope(R"({"data":5,"schema_version":2,"store":"window"})", "window", 1);
    // std::get throws on the wrong alternative, so the test must stop here if the answer is not
    // Newer.
    ASSERT_TRUE(std::holds_alternative<Newer>(newer));
    EXPECT_EQ(std::get<Newer>(newer).version, 2u);
    // The same schema 1 text becomes the older one when version 2 is asked for; it is refused and
    // not converted on the way.
    EXPECT_TRUE(std::holds_alternative<Older>(check_envelope(window_doc, "window", 2)));
    EXPECT_EQ(read_document(window_doc, "window", 2).error(), "Older window schema requires an explicit conversion");
    auto current = check_envelope(window_doc, "window", 1);
    ASSERT_TRUE(std::holds_alternative<Current>(current));
    // The document comes back byte for byte because window_doc was compact and sorted to begin
    // with.
    EXPECT_EQ(json::to_text(std::get<Current>(current).document), window_doc);
}

TEST(StateDocumentEnvelope, BuildsSortedCompactDocuments) {
    json::Object data;
    data.insert_or_assign("fullscreen", false);
    // envelope adds the version and the store around the data, and the result must equal the
    // hand-written text.
    EXPECT_EQ(json::to_text(envelope("window", 1, json::Value(std::move(data)))), window_doc);
    // Members read in any order are kept sorted, so writing gives ascending keys.
    auto doc = read_document(R"({"store":"window","schema_version":1,"data":{"size":[800,600],"maximized":true}})",
                             "window", 1);
    ASSERT_TRUE(doc);
    // Sorting reaches into nested objects too: maximized now stands before size. Array elements
    // keep their order.
    EXPECT_EQ(json::to_text(*doc), R"({"data":{"maximized":true,"size":[800,600]},"schema_version":1,"store":"window"})");
}

TEST(StateDocumentMerge, ThreeWay) {
    // Dereferences the parse result without a check, so the texts in the table must be valid JSON.
    auto v = [](std::string_view text) { return *json::parse(text); };
    // old_value is what was read earlier, next_value what is wanted now, and target what is stored
    // at the moment of writing, perhaps changed by someone else.
    struct Case {
        const char* name;
        const char* old_value;
        const char* next_value;
        const char* target;
        const char* expected;
    };
    // The difference between old and next is what gets applied. In the first case a goes from 1 to
    // 2 and is written, b is 1 in both so the target's 5 stays, and c, unknown to both, stays 9. A
    // member absent from next is not removed from the target. Once a value changes to something
    // other than an object, it replaces the target whole, so b is gone in the case that ends in 3.
    const Case cases[] = {
        {"changed member replaces, others stay", R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":5,"c":9})",
         R"({"a":2,"b":5,"c":9})"},
        {"nested objects merge member by member", R"({"o":{"x":1,"y":1}})", R"({"o":{"x":2,"y":1}})",
         R"({"o":{"x":1,"y":7}})", R"({"o":{"x":2,"y":7}})"},
        {"new member inserted", R"({})", R"({"n":[1]})", R"({"t":0})", R"({"n":[1],"t":0})"},
        {"member missing on disk is set", R"({"a":1})", R"({"a":2})", R"({})", R"({"a":2})"},
        {"nothing removed", R"({"a":1,"gone":1})", R"({"a":1})", R"({"gone":1})", R"({"gone":1})"},
        {"unchanged scalar keeps the target", "1", "1", "7", "7"},
        {"changed scalar replaces", "1", "2", "7", "2"},
        {"object replaced by a scalar", R"({"a":1})", "3", R"({"a":1,"b":2})", "3"},
        {"target not an object", R"({"a":1})", R"({"a":2})", "[0]", R"({"a":2})"},
    };
    for (const auto& c : cases) {
        // The merge changes its target in place, so each case starts from a newly parsed one.
        json::Value target = v(c.target);
        merge_json_changes(v(c.old_value), v(c.next_value), target);
        EXPECT_EQ(json::to_text(target), c.expected) << c.name;
    }
}

TEST(SettingsReader, RefusalsInOrder) {
    struct Case {
        const char* data;
        const char* expected;
    };
    // A number passes two checks with different messages. Opacity 300 does not fit a u8 and fails
    // as a type error, while 150 fits but exceeds the supported limit; width 70000 and 100 show
    // the same for u16. The 1.0 is refused earlier still, by the JSON parser, and so carries a
    // position: 8 characters of envelope and 15 up to the colon put it in columns 24 to 26.
    const Case cases[] = {
        {R"({"browser":[]})", "Invalid browser object"},
        {R"({"browser":null})", "Invalid browser object"},
        {R"({"navigation_help":1})", "Invalid navigation_help object"},
        {R"({"drawing_shadow":{"opacity":150}})", "Settings outside supported limits; original protected"},
        {R"({"drawing_shadow":{"opacity":300}})", "Invalid opacity: invalid value: integer `300`, expected u8"},
        {R"({"browser":{"width":70000}})", "Invalid width: invalid value: integer `70000`, expected u16"},
        {R"({"browser":{"width":100}})", "Settings outside supported limits; original protected"},
        {R"({"interface_scale":110})", "Settings outside supported limits; original protected"},
        {R"({"frame_limit":5})", "Settings outside supported limits; original protected"},
        {R"({"frame_limit":1.0})", "Non-integer or oversized JSON number; original protected at line 1 column 26"},
        {R"({"mouse_sensitivity":-1})", "Invalid mouse_sensitivity: invalid value: integer `-1`, expected u8"},
        {R"({"theme":"Dark"})", "Unknown theme; original protected"},
        {R"({"browser":{"mode":"grid"}})", "Unknown browser mode; original protected"},
        {R"({"quality":"auto"})", "Unknown 3D quality; original protected"},
        {R"({"quality":1})", "Invalid quality: invalid type: integer `1`, expected a string"},
        {R"({"render_scale":"90"})", "Unknown 3D resolution; original protected"},
        {R"({"edge_smoothing":"fxaa"})", "Unknown edge smoothing; original protected"},
        {R"({"texture_resolution":"eighth"})", "Unknown texture resolution; original protected"},
        {R"({"shadows":"none"})", "Unknown shadow quality; original protected"},
        {R"({"show_fps":null})", "Invalid show_fps: invalid type: null, expected a boolean"},
        {R"({"drawing_background_mode":"custom"})", "Custom drawing background needs RGB"},
        {R"({"drawing_background_mode":"auto"})", "Unknown drawing background mode; original protected"},
        {R"({"drawing_background":"red"})",
         "Invalid drawing_background: invalid type: string \"red\", expected an array of three integers from 0 to 255"},
        {R"({"section_fill":{"color":[1,2]}})",
         "Invalid color: invalid length 2, expected an array of three integers from 0 to 255"},
        {R"({"section_fill":{"color":[1,2,3,4]}})",
         "Invalid color: invalid length 4, expected an array of three integers from 0 to 255"},
        {R"({"section_fill":{"color":[1,2,256]}})", "Invalid color: invalid value: integer `256`, expected u8"},
        {R"({"section_fill":{"color":null}})",
         "Invalid color: invalid type: null, expected an array of three integers from 0 to 255"},
        {R"({"measurement_unit":"cm"})", "Unknown measurement unit; original protected"},
        {R"({"measurement_magnifier":"below"})", "Unknown measurement magnifier; original protected"},
        {R"({"compass_style":"arrow"})", "Unknown compass style; original protected"},
        {R"({"compass_dock":"middle"})", "Unknown compass dock; original protected"},
        {R"({"language":"en_US"})", "Invalid locale tag; use a language tag such as en-US"},
        {R"({"format_locale":"-en"})", "Invalid locale tag; use a language tag such as en-US"},
        {R"({"language":null})", "Invalid language: invalid type: null, expected a string"},
        // The locale is judged before the browser mode, the quality before both.
        {R"({"language":"en_US","browser":{"mode":"grid"}})", "Invalid locale tag; use a language tag such as en-US"},
        {R"({"quality":"x","language":"en_US"})", "Unknown 3D quality; original protected"},
        // The raw texts are read before they are judged: a type error there comes first.
        {R"({"quality":"x","theme":5})", "Invalid theme: invalid type: integer `5`, expected a string"},
    };
    // The payload itself labels a failing case, so the table needs no names.
    for (const auto& c : cases) EXPECT_EQ(settings_refusal(c.data), c.expected) << c.data;
    // A valid envelope for another store is refused before any setting is looked at.
    EXPECT_EQ(read_settings(with_data("{}", "window")).error(), "Invalid state store identifier");
    EXPECT_EQ(read_settings(R"({"data":{},"schema_version":2,"store":"settings"})").error(),
              "Newer settings schema 2; temporary session values only; original protected");
}

// Members that are absent, null or written under earlier rules each have their own meaning. These
// cases fix which combinations count as an automatic quality or a background that follows the
// theme.
TEST(SettingsReader, DefaultsAndLegacyRules) {
    const Settings empty = settings_of("{}");
    EXPECT_EQ(empty, Settings{});
    // These repeat parts of the default record by value, so a changed default is noticed even
    // though the comparison above would still hold.
    EXPECT_TRUE(empty.quality_automatic);
    EXPECT_EQ(empty.render_scale, RenderScale::Automatic);
    EXPECT_FALSE(empty.glass_reflections);

    // A single detail chosen without a quality member counts as a manual choice: quality stops
    // being automatic and the render scale becomes 100 percent instead of Automatic.
    const Settings taa = settings_of(R"({"edge_smoothing":"taa"})");
    EXPECT_FALSE(taa.quality_automatic);
    EXPECT_EQ(taa.render_scale, RenderScale::Percent100);
    // An explicit false differs from an absent member, although false is the default: it makes the
    // quality manual, while true leaves it automatic.
    EXPECT_FALSE(settings_of(R"({"glass_reflections":false})").quality_automatic);
    EXPECT_TRUE(settings_of(R"({"glass_reflections":true})").quality_automatic);
    // null is accepted for quality and means automatic, whereas other members, such as language or
    // show_fps, refuse it.
    EXPECT_TRUE(settings_of(R"({"quality":null})").quality_automatic);
    EXPECT_FALSE(settings_of(R"({"quality":"manual"})").quality_automatic);

    // Without a mode member this one colour is read as following the theme. A blue value of 243
    // instead of 242 is enough to make it a custom colour.
    EXPECT_TRUE(settings_of(R"({"drawing_background":[247,246,242]})").drawing_background.follows_theme());
    EXPECT_EQ(settings_of(R"({"drawing_background":[247,246,243]})").drawing_background.custom, (Rgb{247, 246, 243}));
    EXPECT_TRUE(settings_of(R"({"drawing_background":null})").drawing_background.follows_theme());
    // An explicit theme mode wins over a colour given beside it.
    EXPECT_TRUE(settings_of(R"({"drawing_background":[1,2,3],"drawing_background_mode":"theme"})")
                    .drawing_background.follows_theme());

    // An empty group object is valid and leaves its members at their defaults.
    EXPECT_EQ(settings_of(R"({"browser":{}})").browser_width, 360);
    // 0 is accepted although 5 is refused, so the allowed values are not one unbroken range
    // starting at 0.
    EXPECT_EQ(settings_of(R"({"frame_limit":0})").frame_limit, 0);
    EXPECT_EQ(settings_of(R"({"interface_scale":125})").interface_scale, 125);
    EXPECT_EQ(settings_of(R"({"section_fill":{}})").section_fill.color, (Rgb{255, 97, 20}));
    // The word "system" gives an empty optional and not a tag. The comparison is case-sensitive,
    // so "SYSTEM" on the next line is kept as an ordinary tag with its spelling unchanged.
    EXPECT_FALSE(settings_of(R"({"language":"system"})").language);
    EXPECT_EQ(settings_of(R"({"language":"SYSTEM"})").language->text(), "SYSTEM");
    // "off" is stored as an empty optional, not as a quality level of its own.
    EXPECT_FALSE(settings_of(R"({"shadows":"off"})").shadows);
    // Unknown members are ignored.
    EXPECT_EQ(settings_of(R"({"future_setting":{"x":1}})"), Settings{});
}

TEST(SettingsEncoder, DefaultDocumentBytes) {
    // The adjacent literals join into one line without breaks. The text fixes all defaults, the
    // spelling of their values and the ascending key order at every level, so a new setting or a
    // changed default has to be entered here at its sorted place. Empty optionals are written out:
    // the language as "system", the custom background as null next to its mode.
    EXPECT_EQ(settings_document_text(Settings{}),
              R"({"data":{"arrow_keys_walk":false,"browser":{"mode":"list","width":360},"compass_dock":"lower_right",)"
              R"("compass_style":"needle","disk_cache_enabled":true,"disk_cache_gib":8,"drawing_background":null,)"
              R"("drawing_background_mode":"theme","drawing_shadow":{"blur":12,"enabled":true,"offset":2,"opacity":11},)"
              R"("drawing_transparency":45,"edge_smoothing":"automatic","enhanced_shading":true,"explore_coached":false,)"
              R"("explore_gravity":false,"format_locale":"system","frame_limit":30,"glass_reflections":false,)"
              R"("interface_scale":100,"invert_mouse_y":false,"language":"system",)"
              R"("measurement_magnifier":"beside_pointer","measurement_unit":"regional",)"
              R"("model_optimizations":{"frustum_culling":true,"instancing":true,"mipmaps":true,"occlusion_culling":true},)"
              R"("mouse_sensitivity":10,"navigation_help":{"automatic":true},"prefetch_rings":2,"quality":"automatic",)"
              R"("render_scale":"automatic","section_fill":{"color":[255,97,20],"rainbow":false},"shadows":"high",)"
              R"("show_cache":false,"show_fps":false,"show_link_markers":true,"show_sheet_labels":true,)"
              R"("show_sheet_zones":true,"texture_resolution":"full_source","theme":"light"},"schema_version":1,)"
              R"("store":"settings"})");
}

TEST(SettingsEncoder, ReadsBackToTheSameRecord) {
    // The reader fills absent members with defaults, so a setting proves its round trip here just
    // when it is given a value other than its default.
    Settings changed;
    // parse_locale_tag is dereferenced unchecked, so the tag must be a valid one.
    changed.language = *parse_locale_tag("pt-BR");
    changed.format_locale = *parse_locale_tag("de-CH");
    changed.browser_mode = BrowserMode::Thumbnails;
    changed.browser_width = 599;
    changed.interface_scale = 175;
    changed.render_scale = RenderScale::Percent50;
    changed.edge_smoothing = EdgeSmoothing::Smaa;
    changed.texture_resolution = TextureResolution::Quarter;
    changed.glass_reflections = true;
    // Has to be written as "off"; a member left out would be read back as the default, high.
    changed.shadows = std::nullopt;
    changed.enhanced_shading = false;
    changed.quality_automatic = false;
    changed.theme = Theme::System;
    // Read without a mode, this colour would follow the theme, so the mode written beside it is
    // what keeps it custom.
    changed.drawing_background.custom = Rgb{247, 246, 242};  // custom even in the legacy colour
    changed.drawing_shadow = {false, 100, 32, 16};
    changed.section_fill = {true, {0, 0, 255}};
    // Alternating values, so that two neighbours mixed up between writer and reader would show.
    changed.model_optimizations = {false, true, false, true};
    changed.measurement_unit = MeasurementUnit::In;
    changed.measurement_magnifier = MeasurementMagnifier::AtPointer;
    changed.compass_style = CompassStyle::HeadingStrip;
    changed.compass_dock = CompassDock::LowerLeft;
    changed.frame_limit = 0;
    changed.mouse_sensitivity = 1;
    // Both records must satisfy the reader's limits, because the encoder brings values into range
    // and the comparison would then fail.
    for (const Settings& s : {Settings{}, changed}) {
        auto back = read_settings(settings_document_text(s));
        // Stops the test before *back is read from a failed result.
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, s);
    }
    // Encoding normalises: an out-of-range record is written inside the limits.
    Settings wild;
    // The reader refuses a frame limit of 5, but the encoder raises it to 10, so the written text
    // can be read again. The 0 in the record above passes unchanged.
    wild.frame_limit = 5;
    EXPECT_EQ(read_settings(settings_document_text(wild))->frame_limit, 10);
}
}  // namespace settings_storage_test
