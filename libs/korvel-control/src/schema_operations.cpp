// The schema of korvel_control::Command: one closed object schema per operation, in the order of
// the variants, with the texts that tell agents what each operation and argument means.

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "schema_types.hpp"

namespace korvel_control::schema {

namespace {

using build::field;
using build::Need;

// These two go in as the fourth argument of field. Need is separate from the value type: a
// required property may still be a std::optional, and then null is a value the client has to write
// out.
constexpr Need r = Need::Required;
constexpr Need o = Need::Optional;

using Sizes = std::vector<Usize>;
using PixelPair = std::array<std::uint32_t, 2>;

// Builds the argument properties of one operation into its object schema.
using Arguments = void (*)(SchemaContext&, json::Value&);

// One row of the table below. The operation's name is not held here; json_schema takes it from
// operation_names by index.
struct Operation {
    std::string_view text;
    // json_schema calls this pointer without a test. A row left out of the array would be
    // value-initialised with a null pointer and still compile, so an operation without arguments
    // names none.
    Arguments arguments;
};

// Has the signature of Arguments, so it works as a helper in the lambdas and also directly as a
// table entry, as for project_info.
void session(SchemaContext& c, json::Value& s) {
    field<U64>(c, s, "session", r, "Current document identity.");
}
// The text is a parameter because the same key means a model in some operations and a sheet in
// others. The extra parameter also means that this helper needs a lambda around it in the table.
void occurrence(SchemaContext& c, json::Value& s, std::string_view text) {
    field<Usize>(c, s, "occurrence", r, text);
}
void page(SchemaContext& c, json::Value& s, std::string_view offset_text, std::string_view limit_text) {
    // The last argument is the default that the text mentions. Offset 200 with limit 100 asks for
    // rows 200 to 299.
    field<Usize>(c, s, "offset", o, offset_text, 0);
    // 100 is passed as the default, not as an upper bound; the maximum is told to the client
    // through limit_text.
    field<Usize>(c, s, "limit", o, limit_text, 100);
}
void operation_id(SchemaContext& c, json::Value& s, std::string_view text) {
    // The key is "operation", which is distinct from the "op" key that json_schema adds to name
    // the operation itself.
    field<U64>(c, s, "operation", r, text);
}
void still_job(SchemaContext& c, json::Value& s) {
    // Like session, this matches Arguments, so still_cancel uses it directly while still_status
    // adds a field after it.
    field<U64>(c, s, "job", r, "Still job identifier from `render_still`.");
}
void none(SchemaContext&, json::Value&) {}

// The element filters that `find_elements` and `summarize_elements` share; their `property` and
// `value` texts differ.
void element_filters(SchemaContext& c, json::Value& s, std::string_view property_text,
                     std::string_view value_text) {
    using Text = std::optional<std::string>;
    // The filters are optional and their types can be empty, so a client may leave out the ones it
    // does not need. The texts state how matching works, whole for kind and storey but by part for
    // name, and have to follow the search if that changes.
    field<Text>(c, s, "kind", o, "Published element type tag, matched whole ignoring case.");
    field<Text>(c, s, "name", o, "Text the element name contains, ignoring case.");
    field<std::optional<std::int32_t>>(c, s, "floor", o, "Published numeric floor reference.");
    field<Text>(c, s, "storey", o,
                "Storey name from the model's published storeys, matched whole ignoring case.");
    // Both texts come from the caller, because in one operation the property narrows a search and
    // in the other it is a condition for being counted.
    field<Text>(c, s, "property", o, property_text);
    field<Text>(c, s, "value", o, value_text);
}

// These texts tell a client which occurrences an operation takes. Choose by what the operation
// needs: the active entry, the displayed sheet, or a sheet that need not be shown.
constexpr std::string_view active_model = "Active model occurrence.";
constexpr std::string_view active_sheet = "Active sheet occurrence.";
constexpr std::string_view displayed_sheet = "Displayed sheet occurrence.";
constexpr std::string_view any_sheet = "Sheet occurrence; it need not be displayed.";

// In variant order; `render_options` (11) takes the properties of RenderOptions instead.
const std::array<Operation, Command::operation_count> operations = {{
    // 1 capabilities
    {"Discover identity, limits and supported operations.", none},
    // 2 state
    {"Read a coherent snapshot.", none},
    // 3 list
    {"List current-session publishing occurrences.",
     [](SchemaContext& c, json::Value& s) {
         // The session comes with the page because rows belong to the current document.
         session(c, s);
         page(c, s, "Zero-based page offset.", "Maximum 100 rows. Defaults to 100.");
     }},
    // 4 open
    {"Open a regular local source by absolute path.",
     [](SchemaContext& c, json::Value& s) {
         field<std::string>(c, s, "path", r, "Absolute local source path.");
         // The target may be left out here, while activate requires it.
         field<std::optional<view::Target>>(c, s, "target", o, "Optional exact publishing target.");
     }},
    // 5 activate
    {"Activate an exact publishing occurrence.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // The same type as in open, but required: without a target there would be nothing to
         // activate.
         field<view::Target>(c, s, "target", r, "Exact kind and index.");
     }},
    // 6 navigate
    {"Navigate the active view.",
     [](SchemaContext& c, json::Value& s) {
         field<navigation::Navigation>(c, s, "action", r, "Fit, pixel, reset, pan, orbit, fly or zoom.");
     }},
    // 7 view_set
    {"Restore a validated snapshot without persistent bookmarks.",
     [](SchemaContext& c, json::Value& s) {
         // This snapshot is bound to the session and viewport it came from. The portable form is
         // the viewpoint of the next two operations.
         field<view::View>(c, s, "view", r, "Snapshot from state, scoped to current session and viewport.");
     }},
    // 8 viewpoint
    {"Read the current position and look as a portable viewpoint, or with `home`\n"
     "the active model's opening (published Home) view. Reports `loading` while\n"
     "the open file is fingerprinted the first time.",
     [](SchemaContext& c, json::Value& s) {
         // False and an omitted key mean the same, so a request without arguments reads the
         // current position.
         field<bool>(c, s, "home", o, "The model's opening view instead of the current one.", false);
     }},
    // 9 viewpoint_set
    {"Restore a viewpoint read from the same file. Its entry must be active.",
     [](SchemaContext& c, json::Value& s) {
         // Takes the value that `viewpoint` returns, so the two operations have to keep using the
         // same type.
         field<viewpoint::Viewpoint>(c, s, "viewpoint", r, "A viewpoint from `viewpoint`.");
     }},
    // 10 viewport
    {"Request physical content viewport dimensions.",
     [](SchemaContext& c, json::Value& s) {
         // The type fixes two unsigned numbers, for example [1280, 720]. The range 64..2048 is
         // told in the text, as PixelPair itself carries no such bounds.
         field<PixelPair>(c, s, "size", r, "Width and height, each 64..2048 physical pixels.");
     }},
    // 11 render_options
    {"Query or update persistent model optimization preferences.",
     [](SchemaContext& c, json::Value& s) {
         // The options lie beside "op" in the operation object, not under a key of their own. The
         // schema is therefore built here and its properties are copied over one by one, so a
         // property added to the RenderOptions schema shows up without a change to this row.
         json::Value options = Schema<render_options::RenderOptions>::json_schema(c);
         if (const json::Value* properties = options.get("properties"))
             for (const json::Member& member : *properties->if_object())
                 add_property(s, member.key, true, member.value);
     }},
    // 12 lighting
    {"Change existing viewer lighting.",
     [](SchemaContext& c, json::Value& s) {
         // Required, so a request names the wanted state and does not toggle.
         field<bool>(c, s, "lit", r, "True for lit, false for unlit.");
     }},
    // 13 environment
    {"Update current model environment; omitted values retain current settings.",
     [](SchemaContext& c, json::Value& s) {
         // The std::optional fields keep "omitted" apart from false: a missing key retains the
         // setting, false switches it off.
         field<std::optional<bool>>(c, s, "enhanced_shading", o,
                                    "Viewer contact shading, environment illumination and filmic response.");
         field<std::optional<choices::Background>>(
             c, s, "background", o, "white, black, gray, gradient, sky or environment (a model's own).");
         // Two floats in the order azimuth, altitude; for example [180, 45] is an azimuth of 180
         // degrees and an altitude of 45.
         field<std::optional<std::array<float, 2>>>(c, s, "sun", o,
                                                    "Source-model azimuth and altitude in degrees.");
         field<std::optional<bool>>(c, s, "shadows", o, "Cast shadows on/off.");
         field<std::optional<shadow::ShadowQuality>>(
             c, s, "quality", o, "Named quality preset, or compatible numeric resolution alias.");
         // Reset comes before the other fields, so reset with shadows true gives the defaults with
         // shadows on. As a plain bool with a default, false is the same as leaving it out.
         field<bool>(c, s, "reset", o, "Restore published/default settings before applying fields.", false);
     }},
    // 14 sunlight
    {"Set the geographic Sunlight workflow; exactly one action must be supplied.",
     [](SchemaContext& c, json::Value& s) {
         // The five actions are declared optional one by one, so these fields do not express that
         // exactly one must be given. The operation text carries that rule, and it has to stay
         // there.
         field<std::optional<std::int64_t>>(c, s, "instant", o, "Explicit UTC Unix seconds; pauses following.");
         // follow and summer_time need three states, since false is an action of its own and
         // differs from an absent key.
         field<std::optional<bool>>(c, s, "follow", o, "Start or stop current-time following.");
         field<std::optional<bool>>(c, s, "summer_time", o,
                                    "Explicit one-hour summer-time correction, preserving displayed local time.");
         // now and noon are plain switches: false asks for nothing, so it can be the default.
         field<bool>(c, s, "now", o, "Return to the current instant without enabling following.", false);
         field<bool>(c, s, "noon", o, "Select solar transit on the displayed local date.", false);
     }},
    // 15 home
    {"Show Home, retaining the source session.", none},
    // 16 operation
    {"Query a retained operation; waiting is implemented by the client.",
     [](SchemaContext& c, json::Value& s) {
         // Reads the operation's state and returns; a client that wants to wait has to ask again.
         operation_id(c, s, "Operation identifier from a mutation reply.");
     }},
    // 17 cancel
    {"Cancel only the identified pending load.",
     [](SchemaContext& c, json::Value& s) { operation_id(c, s, "Operation identifier."); }},
    // 18 capture
    {"Capture a settled operation's composited frame and matching state.",
     [](SchemaContext& c, json::Value& s) { operation_id(c, s, "Operation identifier."); }},
    // 19 render_still
    {"Start a ray-traced PNG from the current settled model view.",
     [](SchemaContext& c, json::Value& s) {
         // The identifier ties the still to a view that has settled, so one from an earlier,
         // replaced view does not meet the condition in this text.
         operation_id(c, s, "Current settled operation identifier from open, camera, or another view mutation.");
         // The options form a nested object of their own type, unlike render_options, whose
         // properties lie directly in the operation.
         field<still::StillOptions>(c, s, "options", o, "Render options, defaulting to the viewer preset.");
     }},
    // 20 still_status
    {"Read progress or the completed PNG for the current still job.",
     [](SchemaContext& c, json::Value& s) {
         still_job(c, s);
         // Off by default, so polling for progress returns the metadata without asking for the
         // PNG.
         field<bool>(c, s, "image", o, "Request the finished PNG alongside the job metadata.", false);
     }},
    // 21 still_cancel
    {"Cancel the identified still before completion.", still_job},
    // 22 diagnostics
    {"Read available diagnostics with explicit missing probes.", none},
    // 23 drawings
    {"List published drawing placements for the active model.",
     [](SchemaContext& c, json::Value& s) {
         // Session and occurrence go together from here on: the occurrence is an index, which has
         // a meaning only within one document.
         session(c, s);
         occurrence(c, s, active_model);
         page(c, s, "Zero-based choice offset.", "Maximum 100 choices. Defaults to 100.");
     }},
    // 24 drawing
    {"Show/remove a drawing overlay in the explicitly addressed active model.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_model);
         // Required although the type can be empty, so clearing has to be written out as "choice":
         // null. Leaving the key out does not fit the schema and cannot clear the overlay by
         // accident.
         field<std::optional<Usize>>(c, s, "choice", r,
                                     "Drawing choice index, or null to clear drawing and cut.");
         field<bool>(c, s, "cut", o, "Apply the source drawing's clipping plane with supported colored caps.",
                     false);
     }},
    // 25 link_models
    {"Rank the models a link region's destination drawing can be shown in. Starts the\n"
     "ranking when needed and reports `loading` until it is ready; repeat to read it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // The region below is an index on this sheet, so both values are needed to address one
         // link.
         occurrence(c, s, displayed_sheet);
         field<Usize>(c, s, "region", r, "Link region index on that sheet.");
     }},
    // 26 show_link_in_3d
    {"Show a link region's destination drawing in 3D with overlay, cut and framed camera.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, displayed_sheet);
         field<Usize>(c, s, "region", r, "Link region index on that sheet.");
         // With a null default, omitting the key and sending null both ask for the ranked choice.
         // link_models is the operation that starts the ranking and reports when it is ready.
         field<std::optional<Usize>>(c, s, "model", o,
                                     "Model occurrence; omitted uses the ranked choice, which must be ready.",
                                     nullptr);
     }},
    // 27 measurements
    {"List measurements on the active drawing with values in metres and degrees.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // Measurements are addressed through the active sheet, while sheet_links and the other
         // reading operations take a sheet that is not displayed.
         occurrence(c, s, active_sheet);
     }},
    // 28 measure
    {"Add points to, close/finish or clear measurements on the active drawing,\n"
     "change measure mode or choose the measuring magnifier.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // Adding, closing, clearing and changing mode share this one field; MeasureAction tells
         // them apart, so a new edit belongs in that type and not in a new property here.
         field<measure::MeasureAction>(c, s, "action", r, "Measurement edit.");
     }},
    // 29 sheet_links
    {"List link regions of any sheet with their destinations, without displaying\n"
     "it. Reports `loading` while the sheet is read; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // Reading takes any_sheet, while the operations that follow or activate a link take
         // active_sheet.
         occurrence(c, s, any_sheet);
     }},
    // 30 open_sheet_link
    {"Open in 2D: follow a link region of the active sheet to its destination\n"
     "sheet, framed on the target drawing, as one Back/Forward history step.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // Takes a single index, because following a link leads to one destination;
         // activate_sheet_link takes a list.
         field<Usize>(c, s, "region", r, "Region index from `sheet_links`.");
     }},
    // 31 activate_sheet_link
    {"Activate link regions of the active sheet as a click or Enter would,\n"
     "opening the destination popup; an empty list closes it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // An empty list is a valid value with its own meaning, closing the popup, so the key is
         // required and closing is sent as []. The limit of 64 is stated in the text, as Sizes is
         // a plain vector without a length.
         field<Sizes>(c, s, "regions", r,
                      "Region indices from `sheet_links`: one link, or every member of a\n"
                      "merged marker; at most 64.");
     }},
    // 32 sheet_zones
    {"List the zones (rooms) any sheet publishes, with name, number, category,\n"
     "properties and their area and stamp in finest source pixels, without\n"
     "displaying it. Reports `loading` while the sheet is read; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, any_sheet);
     }},
    // 33 cutout
    {"A PNG of any rectangle of any sheet from its lossless finest source pixels,\n"
     "optionally with the finished measurements drawn in, without displaying the\n"
     "sheet. Reports `loading` until it is ready; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, any_sheet);
         // Corners, not a width and height: [10, 20, 110, 70] covers 100 by 50 pixels, columns 10
         // to 109 and rows 20 to 69.
         field<std::array<std::uint32_t, 4>>(
             c, s, "rect", r, "Source pixels `[left, top, right, bottom]`, right and bottom exclusive.");
         // Output pixels, independent of the source pixels in rect, so a size that differs from
         // the rectangle's own scales the picture.
         field<std::optional<PixelPair>>(c, s, "size", o,
                                         "Output width and height; by default the largest size a standard-tier\n"
                                         "vision model sees without rescaling (about 1568 visual tokens).");
         field<bool>(c, s, "measurements", o, "Draw the sheet's finished measurements.", false);
     }},
    // 34 export_sheets
    {"Write sheets to a new file at `path`, with the same PDF and PNG writer as\n"
     "Export: one sheet as PNG, one or more as one PDF. Never replaces a file.\n"
     "Reports `loading` with its progress until the file is written; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // The order of the list is the order of the pages: [5, 3] writes entry 5 first. No
         // occurrence is needed, since the indices name the sheets themselves.
         field<Sizes>(c, s, "sheets", r, "Sheet entry indices from `list`, in the order to write them.");
         // The format depends on the number of sheets: [3] can be written as PNG or PDF, [3, 5] as
         // PDF. The fields are declared separately, so the operation text has to state this.
         field<choices::ExportFormat>(c, s, "format", r, "`pdf` or `png`.");
         // Must name a file that does not exist yet, because an existing one is not replaced.
         field<std::string>(c, s, "path", r, "Absolute path of the new file, including its name.");
         field<bool>(c, s, "measurements", o, "Draw each sheet's finished measurements.", false);
     }},
    // 35 sheet_labels
    {"List element labels of any sheet that open Element info: those whose\n"
     "element a published 3D model describes, without displaying the sheet.\n"
     "Reports `loading` while the sheet is read; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // The indices a client later sends to activate_sheet_label come from this reply, and that
         // operation needs the sheet to be active.
         occurrence(c, s, any_sheet);
     }},
    // 36 activate_sheet_label
    {"Open Element info for a label of the active sheet as a click or Enter\n"
     "would; `null` closes it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // Required and nullable as choice is in drawing: closing is an explicit null, and a
         // forgotten label is not taken for it.
         field<std::optional<Usize>>(c, s, "label", r, "Label index from `sheet_labels`, or `null`.");
     }},
    // 37 sheet_rows
    {"List schedule rows of any sheet that open Element info: those with an\n"
     "element a published 3D model describes, with the listed elements, without\n"
     "displaying the sheet. Reports `loading` while the sheet is read; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, any_sheet);
     }},
    // 38 activate_sheet_row
    {"Open a schedule row as a click or Enter would: one element's Element\n"
     "info, or the list of several; `element` opens that list entry; a `null`\n"
     "row closes Element info.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // A null row closes the panel, whereas a null element in the next field means that the
         // row as a whole is opened.
         field<std::optional<Usize>>(c, s, "row", r, "Row index from `sheet_rows`, or `null`.");
         // A position within the list of the given row, not an element identifier; the `element`
         // operation uses the same key for a GUID string.
         field<std::optional<Usize>>(
             c, s, "element", o,
             "Position in the row's element list from `sheet_rows`; omitted opens the row.", nullptr);
     }},
    // 39 show_element_in_3d
    {"Show in 3D from the open Element info: open a model containing the\n"
     "element and inspect it there.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_sheet);
         // The element is not an argument: it is the one shown in the open Element info, so a
         // label or row has to be activated first.
         field<std::optional<Usize>>(c, s, "model", o,
                                     "Model occurrence; omitted uses the element's first model.", nullptr);
     }},
    // 40 find_elements
    {"Search one model's published elements by type, name or property. Reports\n"
     "`loading` until the search is ready; repeat it, or page through a ready one.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         // Written with field and not with occurrence because the key here is "model". The model
         // need not be active, so the active_model text would not fit either.
         field<Usize>(c, s, "model", r,
                      "Model occurrence; any model of the project, not only the displayed one.");
         element_filters(c, s, "Published property key, matched whole ignoring case.",
                         "Text the property's value contains, ignoring case.");
         // The page counts matches after filtering, so the filters have to stay the same while a
         // client pages through the result.
         page(c, s, "Zero-based match offset.", "Maximum 100 matches. Defaults to 100.");
     }},
    // 41 summarize_elements
    {"Count one model's matching elements by group and sum one published\n"
     "property per unit. Only values that are one unambiguous number are summed;\n"
     "nothing is converted or recalculated. Reports `loading` until it is ready.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         field<Usize>(c, s, "model", r, "Model occurrence.");
         // The same filters as in find_elements, so a client can count with the arguments it
         // searched with. No page is added, since the reply holds groups and not elements.
         element_filters(c, s, "Published property key elements must have, matched whole ignoring case.",
                         "Text that property's value contains, ignoring case.");
         // The absent state matters: without group_by the matching elements form a single group.
         field<std::optional<query::GroupBy>>(
             c, s, "group_by", o,
             "Group by type, name, floor or the value of `group_property`; one group when absent.");
         // Has a meaning with `group_by: property`, where it names the key to group on. The fields
         // do not express that link, so both texts mention it.
         field<std::optional<std::string>>(c, s, "group_property", o,
                                           "Property key whose value names the group, with `group_by: property`.");
         // Sums stay apart by unit: values of 2 m, 3 m and 50 mm give 5 m and 50 mm, not one
         // converted total.
         field<std::optional<std::string>>(c, s, "sum", o,
                                           "Property key whose published numbers are summed per unit.");
     }},
    // 42 project_info
    {"Published project identity, the source format and the entry counts.", session},
    // 43 element
    {"One element's published information: identity, type, property blocks with\n"
     "their units, and facts the viewer reads from the file. Reports `loading`\n"
     "until it is ready; repeat it.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         field<Usize>(c, s, "model", r, "Model occurrence that describes the element.");
         // A string, not an index, so it names the same element whether it came from a search or
         // from a sheet label.
         field<std::string>(c, s, "element", r, "Element GUID, as `find_elements` and sheet labels give it.");
     }},
    // 44 appearance
    {"Inspect normalized source appearance without texture/geometry payloads.",
     [](SchemaContext& c, json::Value& s) {
         session(c, s);
         occurrence(c, s, active_model);
         // The page applies to each category by itself, so one reply can hold more than 100
         // entries in total.
         page(c, s, "Zero-based material/texture page offset.",
              "Maximum 100 entries per category. Defaults to 100.");
     }},
}};

}  // namespace

// Walks the table once and turns each row into a closed object: arguments first, then the "op" tag
// and the description. Index i must mean the same operation in operations and in operation_names;
// a row inserted in just one of them would give later operations the wrong name.
json::Value Schema<Command>::json_schema(SchemaContext& context) {
    json::Array members;
    members.reserve(operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        json::Value operation = build::closed_object();
        // The context is shared by the whole loop, so a type that several operations use through
        // place is defined once and then referred to.
        operations[i].arguments(context, operation);
        // This constant is what separates operations with equal arguments, such as sheet_links and
        // sheet_zones. Without it a request could match several members and oneOf would refuse it.
        build::tag(operation, "op", operation_names[i]);
        set_description(operation, operations[i].text);
        members.push_back(std::move(operation));
    }
    // The text describes the union as a whole; what concerns a single operation belongs in its
    // table row.
    return build::one_of(std::move(members), "Strict allowlist. All pages are limited to 100 entries.");
}

}  // namespace korvel_control::schema
