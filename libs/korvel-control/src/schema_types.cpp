// The schemas of the protocol's value types: options and choices, navigation, views,
// viewpoints and measure actions. The texts are what agents read to form requests; they are kept
// character for character, line breaks and non-ASCII signs (−, ±, π, °, ×) included.

#include <array>
#include <string_view>
#include <utility>

#include "schema_types.hpp"

namespace korvel_control::schema {

using build::closed_object;
using build::field;
using build::Need;
using build::one_of;
using build::tag;

using Pair = std::array<float, 2>;
using Triple = std::array<float, 3>;
using PixelPair = std::array<std::uint32_t, 2>;

namespace {

// A member of a choice list: the choice value with its text.
json::Value described_choice(std::string_view value, std::string_view text) {
    // The description is written into the value returned by choice_value, so the choice and its
    // text stay in one fragment and can be listed beside other members.
    json::Value member = choice_value(value);
    set_description(member, text);
    return member;
}

// Both members are views and own no text, so the characters must outlive the call that reads them.
// String literals and static name tables meet that.
struct Choice {
    std::string_view value;
    std::string_view text;
};

// Turns each value and text pair into its own member, in the order given, then hands the list to
// one_of with a text for the whole choice. Used where every value needs an explanation of its own;
// a bare list of names goes through strings instead.
json::Value choices_of(std::initializer_list<Choice> choices, std::string_view text) {
    json::Array members;
    for (const Choice& choice : choices) members.push_back(described_choice(choice.value, choice.text));
    return one_of(std::move(members), text);
}

// Builds the plain array that goes under the "enum" keyword. The names carry no text of their own,
// so their meaning has to be clear from the name or from the description of the schema around
// them.
json::Value strings(std::initializer_list<std::string_view> names) {
    json::Array values;
    for (std::string_view name : names) values.push_back(name);
    return values;
}

}  // namespace

// Options and choices.

json::Value Schema<render_options::RenderOptions>::json_schema(SchemaContext& context) {
    // Starts from an empty object with just "type" set, where the other object schemas here start
    // from closed_object(). Nothing in this function itself limits extra keys, so swapping in the
    // helper could change which requests the schema admits.
    json::Value schema = json::Object{};
    schema.if_object()->insert_or_assign("type", "object");
    // The optional bool type and Need::Optional go together: a switch may be left out, which is
    // distinct from sending false. The same pairing is used for the other three switches.
    field<std::optional<bool>>(context, schema, "instancing", Need::Optional,
                               "Batch compatible model placements into GPU instanced draws.");
    field<std::optional<bool>>(context, schema, "frustum_culling", Need::Optional,
                               "Cull geometry outside the camera frustum.");
    field<std::optional<bool>>(context, schema, "occlusion_culling", Need::Optional,
                               "Skip hidden geometry on supported GPUs.");
    field<std::optional<bool>>(context, schema, "mipmaps", Need::Optional,
                               "Use texture mip levels.");
    return schema;
}

// Every field is optional, so an empty object is a valid request for a still. The numeric limits
// are passed to field as prose only; a change of a limit must therefore be made in the text as
// well as wherever the value is checked.
json::Value Schema<still::StillOptions>::json_schema(SchemaContext& context) {
    using F = std::optional<float>;
    using U = std::optional<std::uint32_t>;
    constexpr Need o = Need::Optional;
    json::Value schema = closed_object();
    field<std::optional<PixelPair>>(context, schema, "size", o, "Output width and height in pixels.");
    field<U>(context, schema, "samples", o, "Samples per pixel, from 64 to 2048.");
    field<std::optional<bool>>(context, schema, "denoise", o,
                               "Enable the built-in HDR denoising stage when available.");
    field<F>(context, schema, "exposure", o,
             "Scene-referred exposure compensation in stops, from \u22124 to +4.");
    field<U>(context, schema, "max_bounces", o,
             "Maximum surface interactions per ray path, from 1 to 64.");
    field<F>(context, schema, "sky_light", o, "Sky illumination multiplier, from 0 to 16.");
    field<F>(context, schema, "indirect_light", o,
             "Relative intensity of light reflected between surfaces, from 0 to 16.");
    field<F>(context, schema, "sun_strength", o, "Relative sunlight intensity, from 0 to 8.");
    field<F>(context, schema, "sun_softness", o, "Apparent sun radius multiplier, from 0 to 16.");
    field<F>(context, schema, "shadows", o,
             "Shadow exposure compensation in stops, from \u22122 to +2.");
    field<F>(context, schema, "midtones", o,
             "Midtone exposure compensation in stops, from \u22122 to +2.");
    field<F>(context, schema, "highlights", o,
             "Highlight exposure compensation in stops, from \u22122 to +2.");
    field<F>(context, schema, "white_balance", o,
             "White balance from cool (\u22121) to warm (+1).");
    set_description(schema, "Optional still render settings. Omitted fields use the viewer defaults.");
    return schema;
}

// The context stays unnamed because the members are fixed choices that refer to no other type.
// "property" is the one choice whose text depends on another argument, `group_property`.
json::Value Schema<query::GroupBy>::json_schema(SchemaContext&) {
    return choices_of({{"type", "Published element type tag."},
                       {"name", "Element name."},
                       {"floor", "Published numeric floor reference."},
                       {"property", "The value of `group_property`."}},
                      "What `summarize_elements` groups by.");
}

// Accepts two forms of the same setting, a preset name or an older number. They are joined by hand
// under "anyOf" instead of through one_of, with a description on each branch and one on the whole.
json::Value Schema<shadow::ShadowQuality>::json_schema(SchemaContext& context) {
    json::Value name = context.reference_or_inline<std::string>();
    set_description(name, "low, medium, high, very-high, ultra or extreme.");
    // The pointer from if_object() is dereferenced directly, so the string fragment has to be a
    // JSON object at this point. insert_or_assign would replace an "enum" already there rather
    // than add a second one.
    name.if_object()->insert_or_assign(
        "enum", strings({"low", "medium", "high", "very-high", "ultra", "extreme"}));
    // This branch gets no "enum": the four accepted numbers stand in the description alone, so the
    // schema by itself also admits a number such as 5000. "medium" and "very-high" have no number
    // listed and are reached by name.
    json::Value number = context.reference_or_inline<std::uint32_t>();
    set_description(number, "Legacy alias: 2048 selects low, 4096 high, 8192 ultra, 16384 extreme.");
    // Members are moved in one at a time because a braced initializer list would copy each JSON
    // tree. `name` and `number` must not be read after this.
    json::Array members;
    members.push_back(std::move(name));
    members.push_back(std::move(number));
    json::Value schema = json::Object{};
    schema.if_object()->insert_or_assign("anyOf", std::move(members));
    set_description(schema, "Named quality preset or compatible numeric shadow-resolution alias.");
    return schema;
}

// The five plain names share one enum member, while "environment" gets a member of its own because
// it needs a text: it depends on the model publishing an image. The two members share no name, so
// adding "environment" to the enum too would make it match both.
json::Value Schema<choices::Background>::json_schema(SchemaContext& context) {
    json::Value plain = context.reference_or_inline<std::string>();
    plain.if_object()->insert_or_assign("enum",
                                        strings({"white", "black", "gray", "gradient", "sky"}));
    json::Array members;
    members.push_back(std::move(plain));
    members.push_back(described_choice("environment",
                                       "The model's own environment image, when it publishes one."));
    return one_of(std::move(members), "Model background.");
}

// The texts carry the rule that matters to a caller: several sheets can go into one PDF, while a
// PNG holds a single sheet.
json::Value Schema<choices::ExportFormat>::json_schema(SchemaContext&) {
    return choices_of({{"pdf", "One or more sheets in one PDF."},
                       {"png", "One sheet as a PNG image."}},
                      "File format of exported sheets.");
}

// Navigation.

json::Value Schema<navigation::Navigation>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    constexpr Need o = Need::Optional;
    struct Action {
        std::string_view name;
        std::string_view text;
    };
    static constexpr std::array<Action, 9> actions = {{
        {"fit", "Fit visible content."},
        {"pixel", "Sheet physical pixel mapping."},
        {"reset", "Model initial oblique camera."},
        {"pan", "Screen displacement in viewport-height fractions."},
        {"orbit", "Model yaw/pitch delta in radians."},
        {"fly", "Model eye-based flight; turns first, then moves, without pointer capture."},
        {"zoom", "Positive multiplier, anchored at the viewport center."},
        {"frame", "Show a region of a sheet with a margin, switching to `sheet` first when\n"
                  "another entry is shown (one history step, like following a link)."},
        {"zoom_at", "Sheet zoom around a normalized top-left anchor in `[0,1]` on each axis."},
    }};
    // Compares the lengths only. Adding an action without a text stops the build, but reordering
    // one table does not, and would pair a name with another action's text or value. Keep the
    // order and the case numbers in step by hand.
    static_assert(actions.size() == navigation::action_names.size());

    // The schema of an action's "value", for the six actions that carry one.
    auto value_of = [&](std::size_t action) -> std::optional<json::Value> {
        // Base object for the actions whose value has named fields: fly, frame and zoom_at. Pan,
        // orbit and zoom return a bare array or number instead, and this object is dropped.
        json::Value value = closed_object();
        switch (action) {
        case 3:  // pan
        case 4:  // orbit
            return context.reference_or_inline<Pair>();
        case 5:  // fly
            // The 80 m limit applies to the length of the whole vector, not to each axis: [60, 0,
            // 60] is about 84.9 m long and exceeds it, although each part is below 80. The array
            // type cannot express this, so the text has to.
            field<Triple>(context, value, "travel", r,
                          "Local right/building-up/forward travel in metres; total length at most 80 m.");
            field<Pair>(context, value, "look", r,
                        "Yaw/pitch deltas in radians, each within \u00b12\u03c0. Negative yaw turns right.");
            return value;
        case 6:  // zoom
            return context.reference_or_inline<float>();
        case 7:  // frame
            field<navigation::FrameRegion>(context, value, "region", r,
                                           "The region, in the sheet's source pixels.");
            field<std::optional<Usize>>(context, value, "sheet", o,
                                        "Sheet entry (catalog index); absent frames the displayed sheet.");
            // The margin is measured from the longer side and applied equally to all edges. A
            // region of 400 by 200 pixels with 0.1 gets 40 pixels on each edge, so 480 by 280
            // pixels are framed.
            field<std::optional<float>>(context, value, "margin", o,
                                        "Margin on every edge as a fraction of the region's longer side, 0..=1;\n"
                                        "absent uses 0.1.");
            return value;
        case 8:  // zoom_at
            field<float>(context, value, "factor", r, "Positive zoom multiplier in 0.01..100.");
            field<Pair>(context, value, "anchor", r,
                        "Normalized viewport anchor, top-left `[0,0]`, bottom-right `[1,1]`.");
            return value;
        // An empty result makes the loop leave out the "value" property altogether, rather than
        // describe it as null. An action added without a case of its own ends up here too.
        default:  // fit, pixel, reset
            return std::nullopt;
        }
    };

    json::Array members;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        json::Value member = closed_object();
        std::optional<json::Value> value = value_of(i);
        // Fit, pixel and reset skip this, so their objects hold the tag alone. The optional is
        // local to one pass of the loop, so its content can be moved out.
        if (value) add_property(member, "value", false, std::move(*value));
        tag(member, "action", navigation::action_names[i]);
        set_description(member, actions[i].text);
        members.push_back(std::move(member));
    }
    return one_of(std::move(members), "Navigation units shared by both external interfaces.");
}

// Each form is an object with a single property whose name is the kind, for example {"zone": 4}.
// There is no separate tag here, unlike the navigation actions that contain this type.
json::Value Schema<navigation::FrameRegion>::json_schema(SchemaContext& context) {
    json::Array members;
    // Takes the fragment by value so that it can be moved into the member, and appends to
    // `members` by reference. The order of the calls below is therefore the order of the choices.
    auto region = [&](std::string_view kind, json::Value fragment, std::string_view text) {
        json::Value member = closed_object();
        add_property(member, kind, false, std::move(fragment));
        set_description(member, text);
        members.push_back(std::move(member));
    };
    // The four numbers are two corners, not a corner and a size: [10, 20, 110, 70] reaches to
    // column 110 and row 70.
    region("rect", context.reference_or_inline<std::array<std::uint32_t, 4>>(),
           "Source-pixel rectangle `[left, top, right, bottom]`, as in cutouts and\n"
           "`bounds_source_px`.");
    // Zone and label both take a plain index, so the property name is what tells them apart. The
    // indices come from different lists and cannot be exchanged.
    region("zone", context.reference_or_inline<Usize>(),
           "Zone by its `index` from `sheet_zones`: its box and stamp.");
    region("label", context.reference_or_inline<Usize>(),
           "Label by its `index` from `sheet_labels`: the label and its element.");
    return one_of(std::move(members), "A region of a sheet to frame.");
}

// Views.

json::Value Schema<view::View>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    json::Value schema = closed_object();
    field<std::uint32_t>(context, schema, "schema", r, "View schema revision.");
    field<U64>(context, schema, "session", r, "Process-local document session.");
    field<std::string>(context, schema, "fingerprint", r,
                       "Source fingerprint from the pinned read-only handle.");
    field<Usize>(context, schema, "occurrence", r, "Publishing occurrence index.");
    field<PixelPair>(context, schema, "viewport", r, "Physical viewport width and height.");
    // Links the physical viewport to logical points: at a scale of 1.5, a viewport 1200 physical
    // pixels wide is 800 points wide.
    field<float>(context, schema, "scale", r, "Physical pixels per logical point.");
    field<view::ViewValue>(context, schema, "value", r, "Sheet transform or model camera.");
    set_description(schema, "Numeric view scoped to a source session, occurrence and physical viewport.");
    return schema;
}

// Two object shapes told apart by "kind". Both have a "zoom", but in different units: pixels per
// source pixel for a sheet, a multiplier of the viewing distance for a model.
json::Value Schema<view::ViewValue>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    constexpr Need o = Need::Optional;
    json::Value sheet = closed_object();
    field<bool>(context, sheet, "fitted", r, "Whether Fit follows viewport size.");
    // Depends on the size of the viewport: at a zoom of 2, a viewport 1000 pixels wide shows 500
    // source pixels, and a wider one shows more of the sheet.
    field<float>(context, sheet, "zoom", r, "Positive physical pixels per source pixel.");
    field<Pair>(context, sheet, "center", r, "Center displacement from the source center.");
    tag(sheet, "kind", "sheet");
    set_description(sheet, "Physical pixels per source pixel, center displacement in source pixels.");

    json::Value model = closed_object();
    field<Pair>(context, model, "angles", r, "Yaw and pitch in radians.");
    // Measured in bounding radii, so 3 means 30 m for a model with a radius of 10 m. Whether it is
    // present also changes the meaning of "zoom", which multiplies this distance when given and
    // the fitted one otherwise.
    field<std::optional<float>>(context, model, "distance", o,
                                "Optional radius-relative fixed orbit distance; absent uses aspect-aware fit.");
    field<std::optional<float>>(context, model, "diagonal_fov", o,
                                "Diagonal FOV in radians; absent uses the viewer's 60\u00b0 vertical FOV.");
    field<Triple>(context, model, "target", r, "Target in units of the model's bounding radius.");
    field<float>(context, model, "zoom", r,
                 "Multiplier relative to fixed distance when present, otherwise fitted distance.");
    tag(model, "kind", "model");
    set_description(model, "Y-up centered orbit camera; source coordinates are Z-up metres.");

    json::Array members;
    members.push_back(std::move(sheet));
    members.push_back(std::move(model));
    return one_of(std::move(members),
                  "Units are source pixels for sheets and normalized model-radius units for models.");
}

json::Value Schema<view::Target>::json_schema(SchemaContext& context) {
    json::Array members;
    // Only the first pair spells out its type. The element type of the list is deduced from it,
    // and the second, a bare pair of braces, is converted to it; without the explicit type the
    // loop would not compile.
    for (auto [kind, text] : {std::pair<std::string_view, std::string_view>{"model", "Model occurrence."},
                              {"sheet", "Sheet occurrence."}}) {
        json::Value member = closed_object();
        add_property(member, "kind", false, choice_value(kind));
        // The same index fragment goes into both members, so "kind" alone decides whether the
        // number is read as a model or a sheet.
        add_property(member, "index", false, context.reference_or_inline<Usize>());
        set_description(member, text);
        members.push_back(std::move(member));
    }
    return one_of(std::move(members), "Exact occurrence kind and zero-based publishing index.");
}

// Viewpoints.

json::Value Schema<viewpoint::Viewpoint>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    json::Value schema = closed_object();
    field<std::uint32_t>(context, schema, "schema", r, "Viewpoint format revision; 1.");
    field<std::string>(context, schema, "fingerprint", r,
                       "BLAKE3 hex digest of the source file's content.");
    field<view::Target>(context, schema, "entry", r, "The model or sheet it belongs to.");
    field<viewpoint::Camera>(context, schema, "camera", r, "Where the view stands.");
    // Optional because it applies to model views; a viewpoint of a sheet leaves it out.
    field<std::optional<viewpoint::Look>>(
        context, schema, "look", Need::Optional,
        "Background, sun and drawing overlay of a model view; absent for sheets.");
    set_description(schema, "A position an agent can keep and restore in a later session of the same file.");
    return schema;
}

// Close to the camera in the view schema, but with sheets described so that the result does not
// depend on the window. Changes to the model fields usually concern both, since their units and
// optional fields are the same.
json::Value Schema<viewpoint::Camera>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    constexpr Need o = Need::Optional;
    json::Value model = closed_object();
    field<Pair>(context, model, "angles", r, "Yaw and pitch in radians.");
    field<Triple>(context, model, "target", r, "Target in units of the model's bounding radius.");
    field<float>(context, model, "zoom", r,
                 "Multiplier relative to the fixed distance when present, otherwise the fitted one.");
    field<std::optional<float>>(context, model, "distance", o,
                                "Optional radius-relative fixed orbit distance.");
    field<std::optional<float>>(context, model, "diagonal_fov", o,
                                "Diagonal field of view in radians; absent uses the viewer's 60\u00b0 vertical one.");
    tag(model, "kind", "model");
    set_description(model, "Y-up orbit camera in units of the model's bounding radius.");

    json::Value sheet = closed_object();
    // When this is true, center and width have no effect, yet they are still required, so a caller
    // has to send values for them.
    field<bool>(context, sheet, "fitted", r, "Fit follows the window; center and width are then ignored.");
    field<Pair>(context, sheet, "center", r, "Center displacement from the source center, in source pixels.");
    // Stores what is visible instead of a zoom factor. A width of 500 shows 500 source pixels
    // across in any window: at 1000 physical pixels that is a zoom of 2, at 1500 a zoom of 3.
    field<float>(context, sheet, "width", r, "Source pixels across the view's width.");
    tag(sheet, "kind", "sheet");
    set_description(sheet, "A sheet region by its center and the source width across the view.");

    json::Array members;
    members.push_back(std::move(model));
    members.push_back(std::move(sheet));
    return one_of(std::move(members), "A camera that does not depend on the window's size.");
}

json::Value Schema<viewpoint::Look>::json_schema(SchemaContext& context) {
    json::Value schema = closed_object();
    // A plain string with the allowed names in the text, not a use of the Background schema above.
    // A background added or renamed there must be changed in this sentence too.
    field<std::string>(context, schema, "background", Need::Required,
                       "white, black, gray, gradient, sky or environment (the model's own).");
    // Added through add_property without a text of its own; the explanation comes from the
    // description of the Sun schema.
    add_property(schema, "sun", false, context.reference_or_inline<viewpoint::Sun>());
    field<std::optional<viewpoint::DrawingOverlay>>(context, schema, "drawing", Need::Optional,
                                                    "The drawing shown in the model, if any.");
    set_description(schema,
                    "How a model looks from the viewpoint. Shadow and shading quality are the\n"
                    "user's saved preferences, so viewpoints neither carry nor change them.");
    return schema;
}

// Either a direction given outright or a moment from which the direction follows. The second form
// relies on the model publishing a site.
json::Value Schema<viewpoint::Sun>::json_schema(SchemaContext& context) {
    json::Value fixed = closed_object();
    field<Pair>(context, fixed, "degrees", Need::Required, "Azimuth and altitude.");
    tag(fixed, "kind", "fixed");
    set_description(fixed, "Fixed azimuth and altitude in source-model degrees.");

    json::Value site = closed_object();
    // Signed 64-bit seconds, so moments before 1970 are negative and dates after January 2038,
    // where a 32-bit count ends, still fit.
    field<std::int64_t>(context, site, "instant", Need::Required, "UTC Unix seconds.");
    // Being optional keeps "no correction was chosen" apart from an explicit false.
    field<std::optional<bool>>(context, site, "summer_time", Need::Optional,
                               "One-hour summer-time correction, when one was chosen.");
    tag(site, "kind", "site");
    set_description(site, "The sun at a moment for the model's published site.");

    json::Array members;
    members.push_back(std::move(fixed));
    members.push_back(std::move(site));
    return one_of(std::move(members), "Where the sun stands.");
}

// Both fields are required, so a caller must say whether the model is cut; there is no default to
// fall back on.
json::Value Schema<viewpoint::DrawingOverlay>::json_schema(SchemaContext& context) {
    json::Value schema = closed_object();
    field<Usize>(context, schema, "choice", Need::Required, "Drawing choice index from `drawings`.");
    field<bool>(context, schema, "cut", Need::Required,
                "Whether the drawing's clipping plane cuts the model.");
    set_description(schema, "A drawing shown in the model, with or without its cut.");
    return schema;
}

// Measure actions.

json::Value Schema<measure::MeasureAction>::json_schema(SchemaContext& context) {
    constexpr Need r = Need::Required;
    constexpr Need o = Need::Optional;
    using Points = std::vector<PixelPair>;
    static constexpr std::array<std::string_view, 14> texts = {
        "Append `[column, row]` pixels to the unfinished measurement (at most 1,024).",
        "Turn measure mode on or off; turning it off finishes a usable draft.",
        "Select a finished measurement by index, or clear the selection with null.",
        "Select a finished measurement and one of its points.",
        "Move a point of a finished measurement; it cannot land on a neighbouring point.",
        "Insert a point into a side of a finished measurement (at most 1,024 points).",
        "Remove a point; a measurement keeps at least two, and a closed outline\n"
        "left with two points opens.",
        "Delete one finished measurement by index.",
        "Delete every measurement on the drawing.",
        "Measure the drawing at a custom scale `1:denominator`, as the Scale\n"
        "panel's Custom choice does.",
        "Start Calibrate from a length, finishing a measurement in progress, and\n"
        "optionally pick its ends; the panel then asks for the real length.",
        "Stop calibrating without changing the scale.",
        "Calibrate the Custom scale from two pixels a known real distance apart,\n"
        "as Calibrate from a length does; the scale is noted as calibrated.",
        "Choose where the pixel magnifier appears while measuring; remembered as\n"
        "a preference.",
    };
    // Guards the number of texts, not their order. Position i in `texts`, position i in
    // measure::kind_names and case i in fields_of must all mean the same action, so a kind
    // inserted in the middle shifts every case number after it.
    static_assert(texts.size() == measure::kind_names.size());
    constexpr std::string_view measurement_index = "Zero-based measurement index from `measurements`.";
    constexpr std::string_view point_index = "Zero-based point index within the measurement.";

    // Adds the fields to the caller's object in place. Kinds that share the same fields share a
    // case, as select_point and remove_point do.
    auto fields_of = [&](std::size_t kind, json::Value& action) {
        switch (kind) {
        case 0:  // add
            field<Points>(context, action, "points", r,
                          "Top-left-origin pixel indices; each denotes its pixel centre.");
            // The type is a plain bool, not an optional one, because leaving the field out has a
            // stated meaning: the default false passed as the last argument.
            field<bool>(context, action, "finish", o, "Finish the measurement after adding the points.",
                        false);
            // Closing also finishes the measurement, so "finish" need not be sent with it.
            field<bool>(context, action, "close", o,
                        "Close the shape back to its first point and finish (three or more points).",
                        false);
            break;
        case 1:  // mode
            field<bool>(context, action, "active", r, "Whether clicks on the drawing add points.");
            break;
        case 2:  // select
            // Optional in type and in need, so null is a legal value with a meaning of its own: it
            // clears the selection.
            field<std::optional<Usize>>(context, action, "index", o,
                                        "Zero-based index from `measurements`, or null.");
            break;
        case 3:  // select_point
        case 6:  // remove_point
            field<Usize>(context, action, "index", r, measurement_index);
            field<Usize>(context, action, "point", r, point_index);
            break;
        case 4:  // move_point
            field<Usize>(context, action, "index", r, measurement_index);
            field<Usize>(context, action, "point", r, point_index);
            field<PixelPair>(context, action, "to", r, "New `[column, row]` pixel.");
            break;
        case 5:  // insert_point
            field<Usize>(context, action, "index", r, measurement_index);
            // Sides are numbered by their starting point. In a closed outline of four points, side
            // 3 runs from point 3 back to point 0; an open line of four points has just sides 0 to
            // 2.
            field<Usize>(context, action, "side", r,
                         "Side from point `side` to the next one; a closed outline's last side\n"
                         "returns to the first point.");
            field<PixelPair>(context, action, "at", r, "`[column, row]` pixel of the new point.");
            break;
        case 7:  // delete
            field<Usize>(context, action, "index", r, "Zero-based index from `measurements`.");
            break;
        case 9:  // custom_scale
            // At 50, a length of 10 mm on paper stands for 500 mm. A double keeps fine decimals at
            // the top of the range, where neighbouring float values near 1,000,000 are 0.0625
            // apart.
            field<double>(context, action, "denominator", r,
                          "Real length per paper length, from 1 to 1,000,000; decimals allowed.");
            break;
        case 10:  // start_calibration
            // The default is an empty array, so calibration can start with no end picked. The
            // limit of two points is in the text; the type is a list of any length.
            field<Points>(context, action, "points", o, "Up to two `[column, row]` pixels already picked.",
                          json::Array{});
            break;
        case 12:  // calibrate
            field<PixelPair>(context, action, "from", r,
                             "`[column, row]` pixel at one end of the known length.");
            field<PixelPair>(context, action, "to", r,
                             "`[column, row]` pixel at the other end; not the same pixel.");
            // The scale is this distance divided by the length on paper: 5 m across 0.1 m of paper
            // gives 1:50. The two ends must differ because a paper length of zero gives no scale,
            // and the distance cannot be shorter than the paper length, since 1:1 is the lower
            // limit.
            field<double>(context, action, "metres", r,
                          "Real distance between them in metres, above zero; the resulting\n"
                          "scale must lie from 1:1 to 1:1,000,000.");
            break;
        case 13:  // magnifier
            field<measure::MagnifierMode>(context, action, "mode", r, "Magnifier mode.");
            break;
        // A new kind with fields but without a case also lands here and would be published with
        // its tag and text alone.
        default:  // clear, cancel_calibration: no fields
            break;
        }
    };

    json::Array members;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        json::Value action = closed_object();
        fields_of(i, action);
        tag(action, "kind", measure::kind_names[i]);
        set_description(action, texts[i]);
        members.push_back(std::move(action));
    }
    return one_of(std::move(members),
                  "Measurement edit on the active drawing; points are finest-raster pixel indices.");
}

json::Value Schema<measure::MagnifierMode>::json_schema(SchemaContext&) {
    // Three texts are paired with the names by index below, so a fourth mode stops the build until
    // it gets a text. A mere change of order passes this check and would swap the texts.
    static_assert(measure::magnifier_mode_names.size() == 3);
    return choices_of(
        {{measure::magnifier_mode_names[0],
          "A round 15 \u00d7 15 pixel specimen beside the pointer (default)."},
         {measure::magnifier_mode_names[1], "An 11 \u00d7 11 pixel specimen that replaces the pointer."},
         {measure::magnifier_mode_names[2], "No specimen; a crosshair pointer."}},
        "Where the measuring pixel magnifier appears.");
}

}  // namespace korvel_control::schema
