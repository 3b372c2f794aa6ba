// The schema document of the control protocol and the operations that build it.

#include "korvel_control/schema.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/command.hpp"

#include "schema_validator.hpp"

namespace korvel_control::schema {

// A type whose schema refers to itself, to show that a definition under way is not built again.
struct Chain {};
// Describes an object whose one property, `next`, is a nullable reference to the type itself.
// Building it asks the context for `Chain` again, so the recursion ends only if the context
// answers with a reference while a build is under way. The struct can stay empty, since the schema
// comes from this specialization and not from members.
template <>
struct Schema<Chain> {
    static constexpr std::string_view type_path = "korvel_control::schema::Chain";
    // Becomes the key under `$defs` and the last part of the reference, here `#/$defs/Chain`.
    static constexpr std::string_view name = "Chain";
    // Shared by the whole program and not tied to one context, so a test that reads it has to set
    // it to 0 first.
    static inline int builds = 0;
    static json::Value json_schema(SchemaContext& context) {
        ++builds;
        json::Value object = json::Object{};
        // The `true` marks the property as optional, so no `required` list appears. Allowing null
        // is a separate matter: `with_null` adds it as an `anyOf` around the reference.
        add_property(object, "next", true, with_null(context, context.reference_or_inline<Chain>()));
        return object;
    }
};

namespace {

using korvel_base::json::to_text;

// Malformed text is reported and replaced by a default value, so the caller goes on and may report
// a second mismatch that merely follows from the first.
json::Value parse(std::string_view text) {
    auto value = korvel_base::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// Built on the first call and kept until the program ends, so the helpers below can return
// references into it and tests can hold on to them. It is const because the tests share it.
const json::Value& the_document() {
    // The `schema::` is needed: the variable's own name is already in scope in its initializer and
    // would hide the function.
    static const json::Value document = schema::document();
    return document;
}

const json::Value& defs() { return *the_document().get("$defs"); }

// The schema of an operation by its wire name.
const json::Value& operation(std::string_view op) {
    // Works because `oneOf` keeps the order of `operation_names`, which the test of the forty-four
    // operations checks. `op` must be a known wire name, as the index is dereferenced directly.
    return the_document().get("oneOf")->if_array()->at(*operation_index(op));
}

// Gives the schema of one argument as text, so a comparison covers the whole fragment with its
// description and default. A missing argument gives `(absent)`, which is not JSON and cannot be
// mistaken for a schema.
std::string property(std::string_view op, std::string_view name) {
    const json::Value* found = operation(op).get("properties")->get(name);
    return found ? to_text(*found) : "(absent)";
}

// The list keeps the order in which the properties were added, so an expectation fixes the order
// of the arguments as well as their names.
std::string required(std::string_view op) { return to_text(*operation(op).get("required")); }

// Every object of the document at any depth, with its JSON pointer.
void walk(const json::Value& value, const std::string& at,
          const std::function<void(const json::Object&, const std::string&)>& visit) {
    // An object is visited before its members, and scalars end the descent. The first operation is
    // met at `/oneOf/0` and its arguments at `/oneOf/0/properties`. That second object maps names
    // to schemas and is not a schema itself, so a visitor must not take each key it meets for a
    // schema keyword.
    if (const json::Object* object = value.if_object()) {
        visit(*object, at);
        for (const json::Member& member : *object) walk(member.value, at + "/" + member.key, visit);
    } else if (const json::Array* array = value.if_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) walk((*array)[i], at + "/" + std::to_string(i), visit);
    }
}

// One context serves the whole table, so the check at the end covers each kind in it: a stray
// definition left by any of them would show up there.
TEST(SchemaBuilders, InlineFragments) {
    SchemaContext context;
    struct Case {
        std::string_view name;
        json::Value fragment;
        std::string_view text;
    };
    // The expected texts follow a few rules. An unsigned type has a minimum of 0 and a signed one
    // has none. A fixed array gives its length as both bounds, so four entries mean `minItems` 4
    // and `maxItems` 4, while a vector has no bounds. An optional adds "null" to `type` and keeps
    // the other keywords.
    const Case cases[] = {
        {"u32", context.reference_or_inline<std::uint32_t>(), R"({"format":"uint32","minimum":0,"type":"integer"})"},
        {"u64", context.reference_or_inline<U64>(), R"({"format":"uint64","minimum":0,"type":"integer"})"},
        {"usize", context.reference_or_inline<Usize>(), R"({"format":"uint","minimum":0,"type":"integer"})"},
        {"i32", context.reference_or_inline<std::int32_t>(), R"({"format":"int32","type":"integer"})"},
        {"i64", context.reference_or_inline<std::int64_t>(), R"({"format":"int64","type":"integer"})"},
        {"f32", context.reference_or_inline<float>(), R"({"format":"float","type":"number"})"},
        {"f64", context.reference_or_inline<double>(), R"({"format":"double","type":"number"})"},
        {"bool", context.reference_or_inline<bool>(), R"({"type":"boolean"})"},
        {"text", context.reference_or_inline<std::string>(), R"({"type":"string"})"},
        {"null", context.reference_or_inline<std::nullptr_t>(), R"({"type":"null"})"},
        {"four u32", context.reference_or_inline<std::array<std::uint32_t, 4>>(),
         R"({"items":{"format":"uint32","minimum":0,"type":"integer"},"maxItems":4,"minItems":4,"type":"array"})"},
        {"list of usize", context.reference_or_inline<std::vector<Usize>>(),
         R"({"items":{"format":"uint","minimum":0,"type":"integer"},"type":"array"})"},
        {"optional f32", context.reference_or_inline<std::optional<float>>(),
         R"({"format":"float","type":["number","null"]})"},
        {"optional pair of f32", context.reference_or_inline<std::optional<std::array<float, 2>>>(),
         R"({"items":{"format":"float","type":"number"},"maxItems":2,"minItems":2,"type":["array","null"]})"},
        {"choice value", choice_value("pdf"), R"({"const":"pdf","type":"string"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_text(c.fragment), c.text) << c.name;
    EXPECT_TRUE(context.definitions().empty()) << "inline kinds make no definitions";
}

TEST(SchemaBuilders, WithNull) {
    SchemaContext context;
    struct Case {
        std::string_view name;
        std::string_view in;
        std::string_view out;
    };
    // A schema whose `type`, `enum` or `anyOf` already lists null comes back unchanged. A plain
    // `type` is widened in place, so "integer" becomes `["integer","null"]` and keeps its format.
    // A `$ref`, a `oneOf` or an `anyOf` without null is wrapped in a new `anyOf`. With a fixed
    // value, type and value must both admit null, so `const` "pdf" turns into `enum`
    // `["pdf",null]` beside the widened type.
    const Case cases[] = {
        {"true stays", "true", "true"},
        {"false becomes null", "false", R"({"type":"null"})"},
        {"reference", R"({"$ref":"#/$defs/Target"})", R"({"anyOf":[{"$ref":"#/$defs/Target"},{"type":"null"}]})"},
        {"oneOf is wrapped", R"({"oneOf":[{"type":"string"}],"description":"d"})",
         R"({"anyOf":[{"description":"d","oneOf":[{"type":"string"}]},{"type":"null"}]})"},
        {"anyOf with null stays", R"({"anyOf":[{"type":"string"},{"type":"null"}]})",
         R"({"anyOf":[{"type":"string"},{"type":"null"}]})"},
        {"anyOf with a null type array stays", R"({"anyOf":[{"type":["string","null"]}]})",
         R"({"anyOf":[{"type":["string","null"]}]})"},
        {"anyOf without null is wrapped", R"({"anyOf":[{"type":"string"}]})",
         R"({"anyOf":[{"anyOf":[{"type":"string"}]},{"type":"null"}]})"},
        {"type text", R"({"type":"integer","format":"uint","minimum":0})",
         R"({"format":"uint","minimum":0,"type":["integer","null"]})"},
        {"type null stays", R"({"type":"null"})", R"({"type":"null"})"},
        {"type array gains null", R"({"type":["string","integer"]})", R"({"type":["string","integer","null"]})"},
        {"type array with null stays", R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
        {"const becomes enum", R"({"type":"string","const":"pdf"})", R"({"enum":["pdf",null],"type":["string","null"]})"},
        {"const null is dropped", R"({"const":null})", "{}"},
        {"enum gains null", R"({"type":"string","enum":["a","b"]})", R"({"enum":["a","b",null],"type":["string","null"]})"},
        {"enum with null stays", R"({"enum":["a",null]})", R"({"enum":["a",null]})"},
    };
    // Results are written with sorted keys, so the key order of `in` has no effect: the `oneOf`
    // case puts its description last and gets it back first.
    for (const Case& c : cases) EXPECT_EQ(to_text(with_null(context, parse(c.in))), c.out) << c.name;
}

TEST(SchemaBuilders, PropertiesAndDescriptions) {
    json::Value object = parse(R"({"type":"object"})");
    set_description(object, "");
    EXPECT_EQ(object.get("description"), nullptr) << "an empty text adds nothing";
    // The names arrive as zeta, alpha, beta, so the two orders can be told apart: `properties`
    // comes out as alpha, beta, zeta, while `required` reads zeta, beta. `alpha` is not in that
    // list because it was added as optional.
    add_property(object, "zeta", false, parse(R"({"type":"string"})"));
    add_property(object, "alpha", true, parse(R"({"type":"boolean"})"));
    add_property(object, "beta", false, parse(R"({"type":"null"})"));
    set_description(object, "Text.");
    // "required" keeps the order of adding; objects come out in byte order of their keys.
    EXPECT_EQ(to_text(object),
              R"({"description":"Text.","properties":{"alpha":{"type":"boolean"},"beta":{"type":"null"},)"
              R"("zeta":{"type":"string"}},"required":["zeta","beta"],"type":"object"})");

    // Starts without any key, so `add_property` has to create `properties` itself.
    json::Value optional_only = parse("{}");
    add_property(optional_only, "a", true, parse("{}"));
    EXPECT_EQ(to_text(optional_only), R"({"properties":{"a":{}}})") << "no empty \"required\"";
}

TEST(SchemaBuilders, NamedTypesAreDefinedOnceAndReferred) {
    // The counter outlives the test, for instance when tests are repeated in one process, so it is
    // cleared before the first build.
    Schema<Chain>::builds = 0;
    SchemaContext context;
    // Builds the definition. `json_schema` raises the counter to 1, asks for `Chain` while that
    // build is still open and gets a reference, which `with_null` wraps. The finished object is
    // filed under the type's name, and this outer call returns a plain reference too.
    json::Value first = context.reference_or_inline<Chain>();
    // The definition is present by now, so this call returns the reference without another build.
    json::Value second = context.reference_or_inline<Chain>();
    EXPECT_EQ(to_text(first), R"({"$ref":"#/$defs/Chain"})");
    EXPECT_EQ(first, second);
    EXPECT_EQ(Schema<Chain>::builds, 1) << "the reference made while building does not build again";
    EXPECT_EQ(to_text(context.definitions()),
              R"({"Chain":{"properties":{"next":{"anyOf":[{"$ref":"#/$defs/Chain"},{"type":"null"}]}}}})");
}

TEST(SchemaDocument, RootKeysAndTitle) {
    const json::Object& root = *the_document().if_object();
    std::vector<std::string> keys;
    for (const json::Member& member : root) keys.push_back(member.key);
    // `$` sorts before the letters, so the two keys that start with it come first.
    EXPECT_EQ(keys, (std::vector<std::string>{"$defs", "$schema", "description", "oneOf", "title"}));
    EXPECT_EQ(to_text(*root.find("title")), R"("Command")");
    EXPECT_EQ(to_text(*root.find("$schema")), R"("https://json-schema.org/draft/2020-12/schema")");
    EXPECT_EQ(to_text(*root.find("description")), R"("Strict allowlist. All pages are limited to 100 entries.")");
    // The expected start is 9 characters long. This looks at the written text, so it covers the
    // order the writer uses as well as that of the object.
    EXPECT_EQ(to_text(the_document()).substr(0, 9), R"({"$defs":)");
}

// Compares two fresh builds with each other and with the kept one. Output that depended on
// addresses, hashing order or state left by an earlier build could differ here.
TEST(SchemaDocument, SameBytesOnEveryCall) {
    std::string first = to_text(document());
    EXPECT_EQ(first, to_text(document()));
    EXPECT_EQ(first, to_text(the_document()));
}

TEST(SchemaDocument, SeventeenDefinitionsAllReachedAndEveryReferenceResolves) {
    std::vector<std::string> names;
    for (const json::Member& member : *defs().if_object()) names.push_back(member.key);
    // An exact list, so a new named type has to be added here and counted below. `ViewValue`
    // precedes `Viewpoint` because byte order puts a capital V before a small p.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Background", "Camera", "DrawingOverlay", "ExportFormat", "FrameRegion",
                         "GroupBy", "Look", "MagnifierMode", "MeasureAction", "Navigation",
                         "ShadowQuality", "StillOptions", "Sun", "Target", "View", "ViewValue",
                         "Viewpoint"}));

    std::set<std::string> referred;
    // A failed ASSERT inside the lambda returns from that one visit only; the walk goes on with
    // the rest of the document.
    walk(the_document(), "", [&](const json::Object& object, const std::string& at) {
        const json::Value* ref = object.find("$ref");
        if (!ref) return;
        ASSERT_TRUE(ref->is_string()) << at;
        const std::string& text = *ref->if_string();
        ASSERT_TRUE(text.starts_with("#/$defs/")) << at << ": " << text;
        // Drops the 8 characters of `#/$defs/`, which leaves `Target` from `#/$defs/Target`.
        std::string name = text.substr(8);
        EXPECT_TRUE(defs().get(name)) << at << " refers to a missing " << name;
        // A boolean is a valid JSON Schema, so one left in place of a definition would pass the
        // meta-schema check and then accept or refuse everything.
        EXPECT_FALSE(defs().get(name)->is_bool()) << name << " left as a placeholder";
        referred.insert(name);
    });
    // The set counts a name once however often it is referred to. References from inside `$defs`
    // count as well: `Look` refers to `Sun`, for example.
    EXPECT_EQ(referred.size(), 17u) << "every definition is reached";
}

TEST(SchemaDocument, FortyFourClosedOperationsInVariantOrder) {
    const json::Array& operations = *the_document().get("oneOf")->if_array();
    // Fatal, because the loop uses the same index for `operation_names`; with another count it
    // could run past the names.
    ASSERT_EQ(operations.size(), 44u);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const json::Value& op = operations[i];
        SCOPED_TRACE(std::string(operation_names[i]));
        EXPECT_EQ(to_text(*op.get("type")), R"("object")");
        // Closes the operation: a member that is not listed makes the request invalid, as in the
        // refused `state` request with `verbose`.
        EXPECT_EQ(to_text(*op.get("additionalProperties")), "false");
        // The constant is what tells the branches apart. `oneOf` demands exactly one match, and
        // with a different constant in each branch a request cannot match two operations.
        EXPECT_EQ(to_text(*op.get("properties")->get("op")),
                  R"({"const":")" + std::string(operation_names[i]) + R"(","type":"string"})");
        EXPECT_EQ(to_text(op.get("required")->if_array()->front()), R"("op")");
        ASSERT_TRUE(op.get("description") && op.get("description")->is_string());
        EXPECT_FALSE(op.get("description")->if_string()->empty());
        std::size_t keys = op.if_object()->size();
        // The five keys were looked up one by one above, so this count shows that there is no
        // sixth.
        EXPECT_EQ(keys, 5u) << "type, additionalProperties, properties, required, description";
    }

    // The common session property, the same in each of the 24 operations that carry it.
    std::size_t with_session = 0;
    for (const json::Value& op : operations) {
        const json::Value* session = op.get("properties")->get("session");
        // Operations such as `state` and `home` have no session and are left out of the count.
        if (!session) continue;
        ++with_session;
        EXPECT_EQ(to_text(*session),
                  R"({"description":"Current document identity.","format":"uint64","minimum":0,"type":"integer"})");
        // `op` holds position 0, so the session is required and comes before the operation's own
        // arguments.
        EXPECT_EQ(to_text(op.get("required")->if_array()->at(1)), R"("session")");
    }
    EXPECT_EQ(with_session, 24u);
}

TEST(SchemaDocument, OperationArguments) {
    // Operations without arguments.
    for (std::string_view op : {"capabilities", "state", "home", "diagnostics"}) {
        // Comparing the whole `properties` object, and not single names, shows that there is
        // nothing in it but `op`.
        EXPECT_EQ(to_text(*operation(op).get("properties")),
                  R"({"op":{"const":")" + std::string(op) + R"(","type":"string"}})");
        EXPECT_EQ(required(op), R"(["op"])");
    }
    // The `target` of `open` is optional and nullable; that of `activate` required and plain.
    EXPECT_EQ(property("open", "target"),
              R"({"anyOf":[{"$ref":"#/$defs/Target"},{"type":"null"}],"description":"Optional exact publishing target."})");
    // `target` is left out of this list and also has a null branch, so it may be missing or null.
    // The two are independent: the `choice` of `drawing` below is nullable and still required.
    EXPECT_EQ(required("open"), R"(["op","path"])");
    EXPECT_EQ(property("activate", "target"), R"({"$ref":"#/$defs/Target","description":"Exact kind and index."})");
    EXPECT_EQ(required("activate"), R"(["op","session","target"])");
    EXPECT_EQ(property("activate", "session"),
              R"({"description":"Current document identity.","format":"uint64","minimum":0,"type":"integer"})");

    // render_options takes over the four preferences, none required, with its own text.
    const json::Value& render = operation("render_options");
    EXPECT_EQ(render.get("properties")->if_object()->size(), 5u);
    EXPECT_EQ(required("render_options"), R"(["op"])");
    EXPECT_EQ(property("render_options", "mipmaps"), R"({"description":"Use texture mip levels.","type":["boolean","null"]})");
    EXPECT_EQ(to_text(*render.get("description")), R"("Query or update persistent model optimization preferences.")");

    // Defaults.
    for (std::string_view op : {"list", "drawings", "find_elements", "appearance"}) {
        // In JSON Schema a default is an annotation, which validation does not fill in. It tells
        // the writer of a request what leaving the key out means.
        EXPECT_EQ(to_text(*operation(op).get("properties")->get("offset")->get("default")), "0") << op;
        EXPECT_EQ(to_text(*operation(op).get("properties")->get("limit")->get("default")), "100") << op;
    }
    EXPECT_EQ(property("summarize_elements", "offset"), "(absent)");
    EXPECT_EQ(property("viewpoint", "home"),
              R"({"default":false,"description":"The model's opening view instead of the current one.","type":"boolean"})");
    // Draft 2020-12 allows other keywords beside `$ref`, so the description needs no wrapper. An
    // `anyOf` would be needed only if `options` could be null.
    EXPECT_EQ(property("render_still", "options"),
              R"({"$ref":"#/$defs/StillOptions","description":"Render options, defaulting to the viewer preset."})");
    // `minItems` and `maxItems` apply to arrays only, so null passes although the length is fixed
    // at 2.
    EXPECT_EQ(property("environment", "sun"),
              R"({"description":"Source-model azimuth and altitude in degrees.","items":{"format":"float","type":"number"},)"
              R"("maxItems":2,"minItems":2,"type":["array","null"]})");
    EXPECT_EQ(property("sunlight", "instant"),
              R"({"description":"Explicit UTC Unix seconds; pauses following.","format":"int64","type":["integer","null"]})");

    // Required but nullable indices, and nullable ones with a null default.
    EXPECT_EQ(property("drawing", "choice"),
              R"({"description":"Drawing choice index, or null to clear drawing and cut.","format":"uint","minimum":0,"type":["integer","null"]})");
    // `choice` is listed although it may be null, so a request has to write out the null. The
    // decoder also reads a missing key as null, which is one of the differences listed in
    // schema_agreement_test.cpp.
    EXPECT_EQ(required("drawing"), R"(["op","session","occurrence","choice"])");
    EXPECT_EQ(required("activate_sheet_label"), R"(["op","session","occurrence","label"])");
    EXPECT_EQ(required("activate_sheet_row"), R"(["op","session","occurrence","row"])");
    EXPECT_EQ(to_text(*operation("show_link_in_3d").get("properties")->get("model")->get("default")), "null");
    // `element` has a default and is not in the `required` list above, so unlike `row` it may be
    // left out.
    EXPECT_EQ(to_text(*operation("activate_sheet_row").get("properties")->get("element")->get("default")), "null");

    // With exclusive edges, `[0,0,640,480]` covers 640 by 480 pixels. The schema fixes the number
    // of entries and the minimum of 0; how the edges relate to each other is said only in the
    // description.
    EXPECT_EQ(property("cutout", "rect"),
              R"({"description":"Source pixels `[left, top, right, bottom]`, right and bottom exclusive.",)"
              R"("items":{"format":"uint32","minimum":0,"type":"integer"},"maxItems":4,"minItems":4,"type":"array"})");
    EXPECT_EQ(required("export_sheets"), R"(["op","session","sheets","format","path"])");
    EXPECT_EQ(property("export_sheets", "format"), R"({"$ref":"#/$defs/ExportFormat","description":"`pdf` or `png`."})");
    // The limit of 64 stands in the description only. There is no `maxItems`, so validation does
    // not count the entries. In a raw string `\n` is a backslash and an n, which matches the
    // escaped form that `to_text` writes.
    EXPECT_EQ(property("activate_sheet_link", "regions"),
              R"({"description":"Region indices from `sheet_links`: one link, or every member of a\nmerged marker; at most 64.",)"
              R"("items":{"format":"uint","minimum":0,"type":"integer"},"type":"array"})");
    EXPECT_EQ(property("find_elements", "model"),
              R"({"description":"Model occurrence; any model of the project, not only the displayed one.","format":"uint","minimum":0,"type":"integer"})");
    EXPECT_EQ(property("summarize_elements", "group_by"),
              R"({"anyOf":[{"$ref":"#/$defs/GroupBy"},{"type":"null"}],"description":)"
              R"("Group by type, name, floor or the value of `group_property`; one group when absent."})");
    EXPECT_EQ(to_text(*operation("cutout").get("description")),
              R"("A PNG of any rectangle of any sheet from its lossless finest source pixels,\noptionally with the )"
              R"(finished measurements drawn in, without displaying the\nsheet. Reports `loading` until it is ready; repeat it.")");
    EXPECT_EQ(required("project_info"), R"(["op","session"])");
}

TEST(SchemaDocument, ChoiceDefinitions) {
    EXPECT_EQ(to_text(*defs().get("ExportFormat")),
              R"({"description":"File format of exported sheets.","oneOf":[)"
              R"({"const":"pdf","description":"One or more sheets in one PDF.","type":"string"},)"
              R"({"const":"png","description":"One sheet as a PNG image.","type":"string"}]})");
    // Choices without a text of their own share one `enum`. `environment` has its own `const`
    // branch, since a description applies to a whole branch.
    EXPECT_EQ(to_text(*defs().get("Background")),
              R"({"description":"Model background.","oneOf":[{"enum":["white","black","gray","gradient","sky"],"type":"string"},)"
              R"({"const":"environment","description":"The model's own environment image, when it publishes one.","type":"string"}]})");
    // Names are limited to the six presets, so "ultra-high" is refused. The numeric branch only
    // asks for an integer from 0 up, so it also passes numbers other than the four in its
    // description.
    EXPECT_EQ(to_text(*defs().get("ShadowQuality")),
              R"({"anyOf":[{"description":"low, medium, high, very-high, ultra or extreme.",)"
              R"("enum":["low","medium","high","very-high","ultra","extreme"],"type":"string"},)"
              R"({"description":"Legacy alias: 2048 selects low, 4096 high, 8192 ultra, 16384 extreme.",)"
              R"("format":"uint32","minimum":0,"type":"integer"}],)"
              R"("description":"Named quality preset or compatible numeric shadow-resolution alias."})");
    EXPECT_EQ(to_text(defs().get("GroupBy")->get("oneOf")->if_array()->at(3)),
              R"({"const":"property","description":"The value of `group_property`.","type":"string"})");
    // The types stand in the branches of these definitions. With no `type` here to widen, a use
    // that may be null puts an `anyOf` around the reference, as `target` of `open` does.
    for (std::string_view name : {"GroupBy", "ShadowQuality", "Background", "ExportFormat", "MeasureAction",
                                  "Navigation", "FrameRegion", "Camera", "Sun", "Target", "ViewValue"})
        EXPECT_EQ(defs().get(name)->get("type"), nullptr) << name << " has no type of its own";
}

TEST(SchemaDocument, StillOptionsKeepTheirSigns) {
    const json::Value& still = *defs().get("StillOptions");
    // No option is mandatory. The key is then absent altogether, not an empty list, and an empty
    // options object is valid.
    EXPECT_EQ(still.get("required"), nullptr);
    EXPECT_EQ(still.get("properties")->if_object()->size(), 13u);
    // The minus sign is U+2212, three bytes in UTF-8, and not the ASCII hyphen. The literal is
    // split after `\x92` because a hex escape takes in as many hex digits as follow, so the 4
    // would become part of it. The same goes for the 1 in the next text.
    EXPECT_EQ(*still.get("properties")->get("exposure")->get("description")->if_string(),
              "Scene-referred exposure compensation in stops, from \xE2\x88\x92" "4 to +4.");
    EXPECT_EQ(*still.get("properties")->get("white_balance")->get("description")->if_string(),
              "White balance from cool (\xE2\x88\x92" "1) to warm (+1).");
    EXPECT_EQ(to_text(*still.get("properties")->get("size")),
              R"({"description":"Output width and height in pixels.","items":{"format":"uint32","minimum":0,"type":"integer"},)"
              R"("maxItems":2,"minItems":2,"type":["array","null"]})");
}

TEST(SchemaDocument, MeasureActionBranches) {
    // The branches are addressed by position below. The decoder also takes such a position in
    // place of the name, as the row with `kind` 12 in schema_agreement_test.cpp shows, so a kind
    // inserted in the middle would shift these checks and change what existing numeric requests
    // mean.
    const json::Array& kinds = *defs().get("MeasureAction")->get("oneOf")->if_array();
    ASSERT_EQ(kinds.size(), 14u);
    // Only `kind` is listed and the object is closed, so `clear` with an `index` is refused.
    EXPECT_EQ(to_text(kinds[8]),
              R"({"additionalProperties":false,"description":"Delete every measurement on the drawing.",)"
              R"("properties":{"kind":{"const":"clear","type":"string"}},"required":["kind"],"type":"object"})");
    EXPECT_EQ(to_text(*kinds[0].get("required")), R"(["kind","points"])");
    EXPECT_EQ(to_text(*kinds[0].get("properties")->get("points")->get("items")),
              R"({"items":{"format":"uint32","minimum":0,"type":"integer"},"maxItems":2,"minItems":2,"type":"array"})");
    EXPECT_EQ(to_text(*kinds[2].get("properties")->get("index")),
              R"({"description":"Zero-based index from `measurements`, or null.","format":"uint","minimum":0,"type":["integer","null"]})");
    // `index` is nullable and also optional, so this action may be sent with a number, with null
    // or with `kind` alone.
    EXPECT_EQ(to_text(*kinds[2].get("required")), R"(["kind"])");
    EXPECT_EQ(to_text(*kinds[10].get("properties")->get("points")->get("default")), "[]");
    EXPECT_EQ(to_text(*kinds[13].get("properties")->get("mode")),
              R"({"$ref":"#/$defs/MagnifierMode","description":"Magnifier mode."})");
    EXPECT_EQ(*defs().get("MagnifierMode")->get("oneOf")->if_array()->at(0).get("description")->if_string(),
              "A round 15 \xC3\x97 15 pixel specimen beside the pointer (default).");
}

TEST(SchemaDocument, NavigationViewAndViewpointDefinitions) {
    const json::Array& actions = *defs().get("Navigation")->get("oneOf")->if_array();
    ASSERT_EQ(actions.size(), 9u);
    // The branch has no `value` and is closed, so the schema refuses even a null value for `fit`,
    // while the decoder lets it pass.
    EXPECT_EQ(to_text(actions[0]),
              R"({"additionalProperties":false,"description":"Fit visible content.",)"
              R"("properties":{"action":{"const":"fit","type":"string"}},"required":["action"],"type":"object"})");
    EXPECT_EQ(to_text(*actions[3].get("properties")->get("value")),
              R"({"items":{"format":"float","type":"number"},"maxItems":2,"minItems":2,"type":"array"})");
    // `sheet` and `margin` may be left out; a frame needs only its region.
    EXPECT_EQ(to_text(*actions[7].get("properties")->get("value")->get("required")), R"(["region"])");
    EXPECT_EQ(to_text(*actions[7].get("properties")->get("value")->get("properties")->get("sheet")),
              R"({"description":"Sheet entry (catalog index); absent frames the displayed sheet.","format":"uint","minimum":0,"type":["integer","null"]})");
    // Split after `\xB1` because the 2 is a hex digit. `\xCF\x80` needs no split, since the full
    // stop after it ends the escape.
    EXPECT_EQ(*actions[5].get("properties")->get("value")->get("properties")->get("look")->get("description")->if_string(),
              "Yaw/pitch deltas in radians, each within \xC2\xB1" "2\xCF\x80. Negative yaw turns right.");
    // The branch is closed around its single key, so a region that gives `rect` beside `zone` does
    // not match it.
    EXPECT_EQ(to_text(defs().get("FrameRegion")->get("oneOf")->if_array()->at(1)),
              R"({"additionalProperties":false,"description":"Zone by its `index` from `sheet_zones`: its box and stamp.",)"
              R"("properties":{"zone":{"format":"uint","minimum":0,"type":"integer"}},"required":["zone"],"type":"object"})");

    EXPECT_EQ(to_text(defs().get("Target")->get("oneOf")->if_array()->at(1)),
              R"({"additionalProperties":false,"description":"Sheet occurrence.","properties":{"index":)"
              R"({"format":"uint","minimum":0,"type":"integer"},"kind":{"const":"sheet","type":"string"}},)"
              R"("required":["kind","index"],"type":"object"})");
    EXPECT_EQ(to_text(*defs().get("View")->get("required")),
              R"(["schema","session","fingerprint","occurrence","viewport","scale","value"])");
    // The sheet form comes first and the model form second, the reverse of `Camera` below, so
    // index 0 means a different form in each. This order also counts for the decoder, which reads
    // a view value with `kind` 1 and angles as the model form.
    const json::Array& values = *defs().get("ViewValue")->get("oneOf")->if_array();
    EXPECT_EQ(to_text(*values[0].get("required")), R"(["kind","fitted","zoom","center"])");
    EXPECT_EQ(to_text(*values[1].get("required")), R"(["kind","angles","target","zoom"])");
    EXPECT_EQ(*values[1].get("properties")->get("diagonal_fov")->get("description")->if_string(),
              "Diagonal FOV in radians; absent uses the viewer's 60\xC2\xB0 vertical FOV.");

    const json::Value& viewpoint = *defs().get("Viewpoint");
    EXPECT_EQ(to_text(*viewpoint.get("required")), R"(["schema","fingerprint","entry","camera"])");
    // The reference is wrapped so that null is allowed, and `look` is not in the `required` list
    // above, so a viewpoint on a sheet can leave it out.
    EXPECT_EQ(to_text(*viewpoint.get("properties")->get("look")),
              R"({"anyOf":[{"$ref":"#/$defs/Look"},{"type":"null"}],)"
              R"("description":"Background, sun and drawing overlay of a model view; absent for sheets."})");
    const json::Value& look = *defs().get("Look");
    EXPECT_EQ(to_text(*look.get("properties")->get("sun")), R"({"$ref":"#/$defs/Sun"})");
    // Compares the string itself and not its JSON text, so `\n` here is a real line break in an
    // ordinary literal, unlike in the raw strings compared with `to_text`.
    EXPECT_EQ(*look.get("description")->if_string(),
              "How a model looks from the viewpoint. Shadow and shading quality are the\n"
              "user's saved preferences, so viewpoints neither carry nor change them.");
    // The model form comes first here. The sheet form asks for `width` where the sheet form of
    // `ViewValue` asks for `zoom`, so the two are not interchangeable.
    const json::Array& cameras = *defs().get("Camera")->get("oneOf")->if_array();
    EXPECT_EQ(to_text(*cameras[0].get("required")), R"(["kind","angles","target","zoom"])");
    EXPECT_EQ(to_text(*cameras[1].get("required")), R"(["kind","fitted","center","width"])");
    const json::Array& suns = *defs().get("Sun")->get("oneOf")->if_array();
    EXPECT_EQ(to_text(*suns[1].get("properties")->get("summer_time")),
              R"({"description":"One-hour summer-time correction, when one was chosen.","type":["boolean","null"]})");
    EXPECT_EQ(to_text(*defs().get("DrawingOverlay")->get("required")), R"(["choice","cut"])");
}

TEST(SchemaDocument, TextsHoldNoOtherControlCharacters) {
    walk(the_document(), "", [](const json::Object& object, const std::string& at) {
        const json::Value* description = object.find("description");
        // The walk also visits maps of arguments, where a key named `description` would hold a
        // schema and not a text; the check for a string passes over such a case.
        if (!description || !description->is_string()) return;
        const std::string& text = *description->if_string();
        EXPECT_FALSE(text.empty()) << at;
        for (char c : text)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << at;
        EXPECT_FALSE(text.ends_with("\n")) << at;
    });
}

TEST(SchemaDocument, ValidAgainstTheMetaSchema) {
    // Called without requests, the helper has only the schema document itself to check.
    auto verdicts = korvel_control::testing::validate_with_python(the_document());
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    EXPECT_FALSE(verdicts.failure) << *verdicts.failure;

    // The check itself must be able to fail.
    auto broken = korvel_control::testing::validate_with_python(parse(R"({"type":5})"));
    // `type` takes a string or a list of strings, so 5 has to be rejected. Without this check, a
    // validator that never reported a failure would let the test pass for any document.
    EXPECT_TRUE(broken.failure);
}

}  // namespace
}  // namespace korvel_control::schema
