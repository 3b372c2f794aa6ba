// Typed reading: the refusal grammar, the object and array forms, tagged values and the positions
// of refusals, checked on a small model of the control request and a few of its operations.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>

#include "korvel_base/json.hpp"

namespace json_decode_test {
using namespace korvel_base;
using namespace korvel_base::json;

namespace {

// ---- A model of the request envelope and some operations ----

constexpr std::string_view op_names[] = {
    "capabilities", "state", "list", "open", "activate", "navigate", "view_set", "viewpoint",
    "viewpoint_set", "viewport", "render_options", "lighting", "environment", "sunlight", "home",
    "operation", "cancel", "capture", "render_still", "still_status", "still_cancel", "diagnostics",
    "drawings", "drawing", "link_models", "show_link_in_3d", "measurements", "measure",
    "sheet_links", "open_sheet_link", "activate_sheet_link", "sheet_zones", "cutout",
    "export_sheets", "sheet_labels", "activate_sheet_label", "sheet_rows", "activate_sheet_row",
    "show_element_in_3d", "find_elements", "summarize_elements", "project_info", "element",
    "appearance"};
constexpr TaggedShape command_shape{"op", "internally tagged enum Command", op_names};

enum class Kind { U64, Usize, Rect, OptSize, Bool, Indices, Format, Text, OptUsize };
struct FieldSpec {
    Field field;
    Kind kind;
};

constexpr std::string_view formats[] = {"pdf", "png"};

std::string camel(std::string_view op) {
    std::string out;
    bool upper = true;
    for (char c : op) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

std::vector<FieldSpec> fields_of(std::string_view op) {
    const Field session{"session"}, occurrence{"occurrence"};
    if (op == "list")
        return {{session, Kind::U64},
                {{"offset", Presence::Defaulted}, Kind::Usize},
                {{"limit", Presence::Defaulted}, Kind::Usize}};
    if (op == "sheet_links" || op == "sheet_rows") return {{session, Kind::U64}, {occurrence, Kind::Usize}};
    if (op == "cutout")
        return {{session, Kind::U64},
                {occurrence, Kind::Usize},
                {{"rect"}, Kind::Rect},
                {{"size", Presence::Defaulted}, Kind::OptSize},
                {{"measurements", Presence::Defaulted}, Kind::Bool}};
    if (op == "export_sheets")
        return {{session, Kind::U64},
                {{"sheets"}, Kind::Indices},
                {{"format"}, Kind::Format},
                {{"path"}, Kind::Text},
                {{"measurements", Presence::Defaulted}, Kind::Bool}};
    if (op == "activate_sheet_label")
        return {{session, Kind::U64}, {occurrence, Kind::Usize}, {{"label", Presence::Nullable}, Kind::OptUsize}};
    return {};
}

JsonResult<std::string> read_field(Kind kind, Input in) {
    auto number = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
    case Kind::U64: return number(TRY(read_u64(in)));
    case Kind::Usize: return number(TRY(read_usize(in)));
    case Kind::Rect: {
        auto r = TRY(read_array<4>(in, read_u32));
        return "[" + number(r[0]) + "," + number(r[1]) + "," + number(r[2]) + "," + number(r[3]) + "]";
    }
    case Kind::OptSize: {
        auto s = TRY(read_option(in, [](Input v) { return read_array<2>(v, read_u32); }));
        return s ? "[" + number((*s)[0]) + "," + number((*s)[1]) + "]" : "-";
    }
    case Kind::Bool: return std::string(TRY(read_bool(in)) ? "true" : "false");
    case Kind::Indices: {
        auto v = TRY(read_vector(in, read_usize));
        std::string out = "[";
        for (auto i : v) out += (out.size() > 1 ? "," : "") + number(i);
        return out + "]";
    }
    case Kind::Format: return std::string(formats[TRY(read_choice(in, formats))]);
    case Kind::Text: return TRY(read_string(in));
    case Kind::OptUsize: {
        auto v = TRY(read_option(in, read_usize));
        return v ? number(*v) : "-";
    }
    }
    return std::string();
}

// A decoded command as text: the op and its fields in declaration order ("-" for absent,
// "false" for a defaulted boolean).
JsonResult<std::string> read_command(Input in) {
    Tagged tagged = TRY(read_tagged(in, command_shape));
    const std::string_view op = op_names[tagged.variant];
    const auto specs = fields_of(op);
    std::vector<Field> fields;
    std::vector<std::string> values;
    for (const auto& s : specs) {
        fields.push_back(s.field);
        values.push_back(s.kind == Kind::Bool ? "false" : "-");
    }
    const std::string expecting = "struct variant Command::" + camel(op);
    const RecordShape shape{expecting, fields};
    TRY(read_record(Input(tagged.rest), shape, [&](std::size_t i, Input value) -> JsonResult<void> {
        values[i] = TRY(read_field(specs[i].kind, value));
        return {};
    }));
    std::string out(op);
    for (std::size_t i = 0; i < specs.size(); ++i)
        out += " " + std::string(specs[i].field.name) + "=" + values[i];
    return out;
}

constexpr Field agent_fields[] = {{"name"}, {"session"}};
constexpr RecordShape agent_shape{"struct Agent", agent_fields};

JsonResult<std::string> read_agent(Input in) {
    std::string name, session;
    TRY(read_record(in, agent_shape, [&](std::size_t i, Input value) -> JsonResult<void> {
        (i == 0 ? name : session) = TRY(read_string(value));
        return {};
    }));
    return name + "/" + session;
}

constexpr Field request_fields[] = {{"api"},
                                    {"instance", Presence::Nullable},
                                    {"revision", Presence::Nullable},
                                    {"command"},
                                    {"agent", Presence::Defaulted}};
constexpr RecordShape request_shape{"struct Request", request_fields};

JsonResult<std::string> read_request(Input in) {
    std::string api, instance = "-", revision = "-", command, agent = "-";
    TRY(read_record(in, request_shape, [&](std::size_t i, Input value) -> JsonResult<void> {
        switch (i) {
        case 0: api = std::to_string(TRY(read_u32(value))); break;
        case 1: instance = TRY(read_option(value, read_string)).value_or("-"); break;
        case 2: {
            auto r = TRY(read_option(value, read_u64));
            revision = r ? std::to_string(*r) : "-";
            break;
        }
        case 3: command = TRY(read_command(value)); break;
        case 4: agent = TRY(read_option(value, read_agent)).value_or("-"); break;
        }
        return {};
    }));
    return "api=" + api + " instance=" + instance + " revision=" + revision + " agent=" + agent +
           " command=(" + command + ")";
}

std::string request(std::string_view line) {
    auto r = decode(line, read_request);
    return r ? *r : "refused: " + r.error().text();
}

std::string command_line(std::string_view command) {
    return "{\"api\":1,\"command\":" + std::string(command) + "}";
}

// ---- Request envelope ----

struct LineCase {
    std::string_view line;
    std::string_view expected;  // the summary, or "refused: " and the text with its position
};

const LineCase request_cases[] = {
    {R"({"api":1,"command":{"op":"state"}})", "api=1 instance=- revision=- agent=- command=(state)"},
    {R"({"api":1,"instance":null,"revision":null,"agent":null,"command":{"op":"state"}})",
     "api=1 instance=- revision=- agent=- command=(state)"},
    {R"([1,null,null,{"op":"state"}])", "api=1 instance=- revision=- agent=- command=(state)"},
    {R"({"api":1,"instance":"4242-1","revision":7,"command":{"op":"home"},"agent":{"name":"Planner","session":"s-1"}})",
     "api=1 instance=4242-1 revision=7 agent=Planner/s-1 command=(home)"},
    {R"([1,"i",3,["home"],["n","s"]])", "api=1 instance=i revision=3 agent=n/s command=(home)"},
    {R"([1,null,null])", "refused: invalid length 3, expected struct Request with 5 elements at line 1 column 13"},
    {R"([1,null,{"op":"state"}])", "refused: invalid type: map, expected u64 at line 1 column 8"},
    {R"({"api":1.0,"command":{"op":"state"}})", "refused: invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
    {R"({"api":1e0,"command":{"op":"state"}})", "refused: invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
    {R"({"api":4294967296,"command":{"op":"state"}})", "refused: invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
    {R"({"api":-1,"command":{"op":"state"}})", "refused: invalid value: integer `-1`, expected u32 at line 1 column 9"},
    {R"({"api":"1","command":{"op":"state"}})", "refused: invalid type: string \"1\", expected u32 at line 1 column 10"},
    {R"({"api":1,"revision":-1,"command":{"op":"state"}})", "refused: invalid value: integer `-1`, expected u64 at line 1 column 22"},
    {R"({"Api":1,"command":{"op":"state"}})",
     "refused: unknown field `Api`, expected one of `api`, `instance`, `revision`, `command`, `agent` at line 1 column 6"},
    {R"({"api":1,"api":1,"command":{"op":"state"}})", "refused: duplicate field `api` at line 1 column 14"},
    {R"({"api":1 , "api":1})", "refused: duplicate field `api` at line 1 column 16"},
    {R"({"command":{"op":"state"}})", "refused: missing field `api` at line 1 column 26"},
    {R"({"api":1})", "refused: missing field `command` at line 1 column 9"},
    {R"(42)", "refused: invalid type: integer `42`, expected struct Request at line 1 column 2"},
    {R"("x")", "refused: invalid type: string \"x\", expected struct Request at line 1 column 3"},
    {R"({"api":1,"command":{"op":"state"},"agent":["a","b","c"]})", "refused: trailing characters at line 1 column 52"},
    {R"({"api":1,"command":{"op":"state"},"agent":["a"]})", "refused: invalid length 1, expected struct Agent with 2 elements at line 1 column 47"},
    {R"({"api":1,"command":{"op":"state"},"agent":{"name":"n","session":"s","x":1}})",
     "refused: unknown field `x`, expected `name` or `session` at line 1 column 71"},
    {R"({"api":1,"command":{"op":"state"},"agent":5})", "refused: invalid type: integer `5`, expected struct Agent at line 1 column 43"},
    {R"({"api":1,"command":{"op":"state"},"agent":{"name":1,"session":"s"}})", "refused: invalid type: integer `1`, expected a string at line 1 column 51"},
    {R"({"api":1,"command":{"op":"state"},"agent":{"name":"n"}})", "refused: missing field `session` at line 1 column 54"},
    {R"([1,null,null,{"op":"state"},null,null])", "refused: trailing characters at line 1 column 34"},
    {R"({"api":1,"command":{"op":"state"}} {})", "refused: trailing characters at line 1 column 36"},
    {"{\"api\":1,\r\n\"command\":{\"op\":\"state\"}}\r\n", "api=1 instance=- revision=- agent=- command=(state)"},
    {"{\"api\":1,\r\n\"command\":{\"op\":\"State\"}}", "refused: unknown variant `State`, expected one of `capabilities`, `state`, `list`, `open`, `activate`, `navigate`, `view_set`, `viewpoint`, `viewpoint_set`, `viewport`, `render_options`, `lighting`, `environment`, `sunlight`, `home`, `operation`, `cancel`, `capture`, `render_still`, `still_status`, `still_cancel`, `diagnostics`, `drawings`, `drawing`, `link_models`, `show_link_in_3d`, `measurements`, `measure`, `sheet_links`, `open_sheet_link`, `activate_sheet_link`, `sheet_zones`, `cutout`, `export_sheets`, `sheet_labels`, `activate_sheet_label`, `sheet_rows`, `activate_sheet_row`, `show_element_in_3d`, `find_elements`, `summarize_elements`, `project_info`, `element`, `appearance` at line 2 column 23"},
    // A refusal in the kept members points behind the operation object (and the white space and
    // closing bracket of the request that follow it).
    {R"({"api":1,"command":{"op":"state","x":1},"agent":null})", "refused: unknown field `x`, there are no fields at line 1 column 39"},
    {R"({"api":1,"command":{"op":"state","x":1} })", "refused: unknown field `x`, there are no fields at line 1 column 41"},
    {R"([1,null,null,["state",1], null])", "refused: invalid length 1, expected 0 elements in sequence at line 1 column 26"},
};

TEST(JsonDecode, RequestEnvelope) {
    for (const auto& c : request_cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(request(c.line), c.expected);
    }
}

// ---- Operations inside a request ----

enum : std::size_t { End = 0 };  // the refusal points behind the whole line

struct CommandCase {
    std::string_view command;
    std::string_view expected;  // the decoded command, or the refusal without its position
    std::size_t column = End;   // for refusals
};

const CommandCase command_cases[] = {
    {R"({"op":"state"})", "state"},
    {R"({"session":4,"occurrence":0,"op":"sheet_links"})", "sheet_links session=4 occurrence=0"},
    {R"({"op":"sheet_links","session":4,"occurrence":0})", "sheet_links session=4 occurrence=0"},
    {R"(["sheet_links",4,0])", "sheet_links session=4 occurrence=0"},
    {R"({"o\u0070":"state"})", "state"},
    {R"({"op":"sheet_links","s\u0065ssion":4,"occurrence":0})", "sheet_links session=4 occurrence=0"},
    {R"(["cutout",4,0,[0,0,640,480]])", "cutout session=4 occurrence=0 rect=[0,0,640,480] size=- measurements=false"},
    {R"(["cutout",4,0,[0,0,640,480],[10,20],true])", "cutout session=4 occurrence=0 rect=[0,0,640,480] size=[10,20] measurements=true"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,1,1],"size":null})", "cutout session=1 occurrence=0 rect=[0,0,1,1] size=- measurements=false"},
    {R"(["cutout",4,0])", "invalid length 2, expected struct variant Command::Cutout with 5 elements"},
    {R"({"op":"cutout","session":1,"occurrence":0})", "missing field `rect`"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,1,1],"measurements":null})", "invalid type: null, expected a boolean"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,10]})", "invalid length 3, expected an array of length 4"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,10,10,10]})", "invalid length 5, expected 4 elements in sequence"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":5})", "invalid type: integer `5`, expected an array of length 4"},
    {R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,-1,5]})", "invalid value: integer `-1`, expected u32"},
    {R"({"op":"state","verbose":true})", "unknown field `verbose`, there are no fields"},
    {R"(["state",1])", "invalid length 1, expected 0 elements in sequence"},
    {R"({"op":"sheet_rows","session":1,"offset":0})", "unknown field `offset`, expected `session` or `occurrence`"},
    {R"({"op":"sheet_links"})", "missing field `session`"},
    {R"({"op":"sheet_links","occurrence":0})", "missing field `session`"},
    {R"({"op":"sheet_links","session":-1,"occurrence":0})", "invalid value: integer `-1`, expected u64"},
    {R"({"op":"sheet_links","session":18446744073709551616,"occurrence":0})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {R"({"op":"sheet_links","session":"7","occurrence":0})", "invalid type: string \"7\", expected u64"},
    {R"({"op":"sheet_links","session":1,"occurrence":1.0})", "invalid type: floating point `1.0`, expected usize"},
    {R"({"op":"sheet_links","session":1,"session":1,"occurrence":0})", "duplicate field `session`"},
    {R"({"op":"activate_sheet_label","session":1,"occurrence":2})", "activate_sheet_label session=1 occurrence=2 label=-"},
    {R"({"op":"activate_sheet_label","session":1,"occurrence":2,"label":null})", "activate_sheet_label session=1 occurrence=2 label=-"},
    {R"({"op":"activate_sheet_label","session":1,"occurrence":2,"label":null,"label":3})", "duplicate field `label`"},
    {R"(["activate_sheet_label",1,2])", "invalid length 2, expected struct variant Command::ActivateSheetLabel with 3 elements"},
    {R"(["activate_sheet_label",1,2,null])", "activate_sheet_label session=1 occurrence=2 label=-"},
    {R"({"op":"list","session":1})", "list session=1 offset=- limit=-"},
    {R"(["list",3,1])", "list session=3 offset=1 limit=-"},
    {R"(["list"])", "invalid length 0, expected struct variant Command::List with 3 elements"},
    {R"({"op":"export_sheets","session":1,"sheets":[2,0],"format":"pdf","path":"/x"})", "export_sheets session=1 sheets=[2,0] format=pdf path=/x measurements=false"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":{"png":null},"path":"/x"})", "export_sheets session=1 sheets=[0] format=png path=/x measurements=false"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":"PDF","path":"/x"})", "unknown variant `PDF`, expected `pdf` or `png`"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":5,"path":"/x"})", "invalid type: integer `5`, expected string or map"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":{},"path":"/x"})", "invalid value: map, expected map with a single key"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":{"pdf":null,"png":null},"path":"/x"})", "invalid value: map, expected map with a single key"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":{"pdf":1},"path":"/x"})", "invalid type: integer `1`, expected unit"},
    {R"({"op":"export_sheets","session":1,"sheets":5,"format":"pdf","path":"/x"})", "invalid type: integer `5`, expected a sequence"},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":"pdf","path":null})", "invalid type: null, expected a string"},
    // Found while the operation object is read: positioned inside it.
    {R"({"op":"State"})", "unknown variant `State`, expected one of `capabilities`, `state`, `list`, `open`, `activate`, `navigate`, `view_set`, `viewpoint`, `viewpoint_set`, `viewport`, `render_options`, `lighting`, `environment`, `sunlight`, `home`, `operation`, `cancel`, `capture`, `render_still`, `still_status`, `still_cancel`, `diagnostics`, `drawings`, `drawing`, `link_models`, `show_link_in_3d`, `measurements`, `measure`, `sheet_links`, `open_sheet_link`, `activate_sheet_link`, `sheet_zones`, `cutout`, `export_sheets`, `sheet_labels`, `activate_sheet_label`, `sheet_rows`, `activate_sheet_row`, `show_element_in_3d`, `find_elements`, `summarize_elements`, `project_info`, `element`, `appearance`", 32},
    {R"({"op":5})", "invalid type: integer `5`, expected variant identifier", 26},
    {R"([5])", "invalid type: integer `5`, expected variant identifier", 21},
    {R"({"op":"state","op":"state"})", "duplicate field `op`", 37},
    {R"({})", "missing field `op`", 21},
    {R"([])", "missing field `op`", 21},
    {R"(5)", "invalid type: integer `5`, expected internally tagged enum Command", 20},
    {R"(null)", "invalid type: null, expected internally tagged enum Command", 23},
    {R"("state")", "invalid type: string \"state\", expected internally tagged enum Command", 26},
    // A syntax fault comes before any refusal of the kept members.
    {R"({"op":"sheet_rows","bogus":1,"session":})", "expected value", 59},
};

TEST(JsonDecode, OperationsInARequest) {
    for (const auto& c : command_cases) {
        const std::string line = command_line(c.command);
        SCOPED_TRACE(line);
        const std::string got = request(line);
        if (c.expected.find(' ') == std::string_view::npos || c.expected.find('=') != std::string_view::npos ||
            c.expected == "state") {
            EXPECT_EQ(got, "api=1 instance=- revision=- agent=- command=(" + std::string(c.expected) + ")");
        } else {
            const std::size_t column = c.column == End ? line.size() : c.column;
            EXPECT_EQ(got, "refused: " + std::string(c.expected) + " at line 1 column " + std::to_string(column));
        }
    }
}

// ---- Value descriptions ----

struct DescriptionCase {
    std::string_view text;
    std::string_view expected;
    std::size_t column;  // of the stream refusal
};

// Each value met where a u32 is expected (numbers where a string is).
const DescriptionCase description_cases[] = {
    {"null", "invalid type: null, expected u32", 4},
    {"true", "invalid type: boolean `true`, expected u32", 4},
    {"false", "invalid type: boolean `false`, expected u32", 5},
    {"5", "invalid type: integer `5`, expected a string", 1},
    {"-5", "invalid type: integer `-5`, expected a string", 2},
    {"2.0", "invalid type: floating point `2.0`, expected u32", 3},
    {"2.5", "invalid type: floating point `2.5`, expected u32", 3},
    {"0.1", "invalid type: floating point `0.1`, expected u32", 3},
    {"1e16", "invalid type: floating point `1e16`, expected u32", 4},
    {"-0", "invalid type: floating point `-0.0`, expected u32", 2},
    {R"("a\"b\n\u0001é")", R"(invalid type: string "a\"b\n\u0001é", expected u32)", 16},
    {"[1]", "invalid type: sequence, expected u32", 0},
    {" {}", "invalid type: map, expected u32", 1},
};

TEST(JsonDecode, ValueDescriptions) {
    for (const auto& c : description_cases) {
        SCOPED_TRACE(c.text);
        const bool numeric = c.expected.ends_with("a string");
        auto read = [&](Input in) -> JsonResult<void> {
            if (numeric) {
                TRY(read_string(in));
            } else {
                TRY(read_u32(in));
            }
            return {};
        };
        const Value value = *parse(c.text);
        auto buffered = read(Input(value));
        ASSERT_FALSE(buffered);
        EXPECT_EQ(buffered.error().text(), c.expected);  // no position of its own
        auto stream = decode(c.text, read);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().text(), std::string(c.expected) + " at line 1 column " + std::to_string(c.column));
    }
}

TEST(JsonDecode, NameListForms) {
    constexpr std::string_view one[] = {"degrees"};
    constexpr std::string_view two[] = {"instant", "summer_time"};
    constexpr std::string_view three[] = {"fitted", "center", "width"};
    EXPECT_EQ(refuse::unknown_field("x", one).text(), "unknown field `x`, expected `degrees`");
    EXPECT_EQ(refuse::unknown_field("x", two).text(), "unknown field `x`, expected `instant` or `summer_time`");
    EXPECT_EQ(refuse::unknown_field("x", three).text(), "unknown field `x`, expected one of `fitted`, `center`, `width`");
    EXPECT_EQ(refuse::unknown_field("x", {}).text(), "unknown field `x`, there are no fields");
    EXPECT_EQ(refuse::unknown_variant("Model", two).text(), "unknown variant `Model`, expected `instant` or `summer_time`");
    EXPECT_EQ(refuse::unknown_variant("x", {}).text(), "unknown variant `x`, there are no variants");
    EXPECT_EQ(refuse::with_elements("struct variant Sun::Fixed", 1), "struct variant Sun::Fixed with 1 element");
    EXPECT_EQ(refuse::elements_in_sequence(1), "1 element in sequence");
    EXPECT_EQ(refuse::elements_in_sequence(2), "2 elements in sequence");
}

// ---- Integers and reals by width ----

TEST(JsonDecode, IntegerAndRealWidths) {
    auto text = [](auto read, std::string_view json) -> std::string {
        auto r = decode(json, read);
        if (!r) return r.error().message;
        if constexpr (std::is_floating_point_v<std::decay_t<decltype(*r)>>) {
            std::string out;
            write_shortest(out, static_cast<double>(*r));
            return out;
        } else {
            return std::to_string(*r);
        }
    };
    EXPECT_EQ(text(read_u64, "18446744073709551615"), "18446744073709551615");
    EXPECT_EQ(text(read_u32, "4294967295"), "4294967295");
    EXPECT_EQ(text(read_i32, "-2147483648"), "-2147483648");
    EXPECT_EQ(text(read_i32, "2147483648"), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(text(read_i32, "-2147483649"), "invalid value: integer `-2147483649`, expected i32");
    EXPECT_EQ(text(read_i64, "-9223372036854775808"), "-9223372036854775808");
    EXPECT_EQ(text(read_i64, "9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(text(read_i64, "-9223372036854775809"), "invalid type: floating point `-9.223372036854776e18`, expected i64");
    EXPECT_EQ(text(read_u8, "256"), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(text(read_f64, "2"), "2.0");
    EXPECT_EQ(text(read_f64, "-3"), "-3.0");
    EXPECT_EQ(text(read_f64, "\"2\""), "invalid type: string \"2\", expected f64");
    EXPECT_EQ(text(read_f32, "0.1"), "0.10000000149011612");
    EXPECT_EQ(text(read_f32, "16777217"), "16777216.0");
    EXPECT_EQ(text(read_f32, "3.4028234e38"), "3.4028234663852886e38");
    EXPECT_EQ(text(read_f32, "3.40282356e38"), "3.4028234663852886e38");
    EXPECT_EQ(text(read_f32, "3.40282357e38"), "inf");
    EXPECT_EQ(text(read_f32, "-1e39"), "-inf");
    EXPECT_EQ(text(read_f32, "1e-50"), "0.0");
    EXPECT_EQ(text(read_f32, "null"), "invalid type: null, expected f32");
}

// ---- Nested tagged values, enums, adjacent and untagged forms (buffered) ----

std::string buffered(std::string_view json, auto read) {
    const Value value = *parse(json);
    auto r = read(Input(value));
    if (!r) return r.error().text();
    return *r;
}

constexpr std::string_view measure_kinds[] = {
    "add", "mode", "select", "select_point", "move_point", "insert_point", "remove_point",
    "delete", "clear", "custom_scale", "start_calibration", "cancel_calibration", "calibrate",
    "magnifier"};
constexpr TaggedShape measure_shape{"kind", "internally tagged enum MeasureAction", measure_kinds};

JsonResult<std::string> read_measure_kind(Input in) {
    auto tagged = TRY(read_tagged(in, measure_shape));
    return std::string(measure_kinds[tagged.variant]) + " rest=" + to_text(tagged.rest);
}

TEST(JsonDecode, NestedTaggedValuesTakeNamesAndPositions) {
    EXPECT_EQ(buffered(R"({"kind":8})", read_measure_kind), "clear rest={}");
    EXPECT_EQ(buffered(R"({"a":1,"kind":"add","b":2})", read_measure_kind), R"(add rest={"a":1,"b":2})");
    EXPECT_EQ(buffered(R"([13,"x"])", read_measure_kind), R"(magnifier rest=["x"])");
    EXPECT_EQ(buffered(R"({"kind":14})", read_measure_kind), "invalid value: integer `14`, expected variant index 0 <= i < 14");
    EXPECT_EQ(buffered(R"({"kind":"Clear"})", read_measure_kind),
              "unknown variant `Clear`, expected one of `add`, `mode`, `select`, `select_point`, `move_point`, `insert_point`, `remove_point`, `delete`, `clear`, `custom_scale`, `start_calibration`, `cancel_calibration`, `calibrate`, `magnifier`");
    EXPECT_EQ(buffered(R"({"kind":-1})", read_measure_kind), "invalid type: integer `-1`, expected variant identifier");
    EXPECT_EQ(buffered(R"({"kind":1.0})", read_measure_kind), "invalid type: floating point `1.0`, expected variant identifier");
    EXPECT_EQ(buffered(R"({"kind":8,"kind":8})", read_measure_kind), "duplicate field `kind`");
    EXPECT_EQ(buffered(R"({"a":1})", read_measure_kind), "missing field `kind`");
    EXPECT_EQ(buffered(R"([])", read_measure_kind), "missing field `kind`");
    EXPECT_EQ(buffered(R"(true)", read_measure_kind), "invalid type: boolean `true`, expected internally tagged enum MeasureAction");
    // Read from the stream a tag must be a name.
    auto streamed = decode(R"({"kind":8})", read_measure_kind);
    EXPECT_EQ(streamed.error().text(), "invalid type: integer `8`, expected variant identifier at line 1 column 9");
}

constexpr std::string_view region_kinds[] = {"rect", "zone", "label"};

JsonResult<std::string> read_region(Input in) {
    std::string out;
    TRY(read_enum(in, region_kinds, [&](std::size_t variant, VariantContent content) -> JsonResult<void> {
        Input value = TRY(newtype_variant(content));
        if (variant == 0) {
            auto r = TRY(read_array<4>(value, read_u32));
            out = "rect " + std::to_string(r[2]) + "x" + std::to_string(r[3]);
        } else {
            out = std::string(region_kinds[variant]) + " " + std::to_string(TRY(read_usize(value)));
        }
        return {};
    }));
    return out;
}

TEST(JsonDecode, ExternallyTaggedVariants) {
    EXPECT_EQ(buffered(R"({"zone":3})", read_region), "zone 3");
    EXPECT_EQ(buffered(R"({"rect":[0,0,5,6]})", read_region), "rect 5x6");
    EXPECT_EQ(buffered(R"({"rect":[0,0,5,5],"zone":1})", read_region), "invalid value: map, expected map with a single key");
    EXPECT_EQ(buffered(R"("rect")", read_region), "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(buffered(R"({"rect":[0,0,-1,5]})", read_region), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(buffered(R"({"room":1})", read_region), "unknown variant `room`, expected one of `rect`, `zone`, `label`");
    EXPECT_EQ(buffered(R"("room")", read_region), "unknown variant `room`, expected one of `rect`, `zone`, `label`");
    EXPECT_EQ(buffered(R"(7)", read_region), "invalid type: integer `7`, expected string or map");
    auto text = [](std::string_view json) {
        auto r = decode(json, read_region);
        return r ? *r : r.error().text();
    };
    EXPECT_EQ(text(R"( {"label" : 2 } )"), "label 2");
    EXPECT_EQ(text(R"({"zone":2,"x":1})"), "expected value at line 1 column 9");
    EXPECT_EQ(text(R"({"zone":2)"), "EOF while parsing an object at line 1 column 9");
    EXPECT_EQ(text(R"(5)"), "expected value at line 1 column 1");
    EXPECT_EQ(text(R"("zone")"), "invalid type: unit variant, expected newtype variant at line 1 column 6");
    EXPECT_EQ(text(R"({"zone":"a"})"), "invalid type: string \"a\", expected usize at line 1 column 11");
}

constexpr std::string_view target_kinds[] = {"model", "sheet"};
constexpr AdjacentShape target_shape{"kind", "index", "adjacently tagged enum Target", target_kinds};

JsonResult<std::string> read_target(Input in) {
    std::string out;
    TRY(read_adjacent(in, target_shape, [&](std::size_t variant, VariantContent content) -> JsonResult<void> {
        if (!content) return fail(refuse::missing_field(target_shape.content));
        out = std::string(target_kinds[variant]) + " " + std::to_string(TRY(read_usize(*content)));
        return {};
    }));
    return out;
}

TEST(JsonDecode, AdjacentlyTaggedValues) {
    EXPECT_EQ(buffered(R"({"kind":"model","index":0})", read_target), "model 0");
    EXPECT_EQ(buffered(R"({"index":3,"kind":"sheet"})", read_target), "sheet 3");
    EXPECT_EQ(buffered(R"({"kind":{"sheet":null},"index":1})", read_target), "sheet 1");
    EXPECT_EQ(buffered(R"({"kind":{"sheet":{}},"index":1})", read_target), "sheet 1");
    EXPECT_EQ(buffered(R"([1,5])", read_target), "sheet 5");
    EXPECT_EQ(buffered(R"(["model",2])", read_target), "model 2");
    EXPECT_EQ(buffered(R"({"kind":"model","index":0,"x":1})", read_target), R"(invalid value: string "x", expected "kind" or "index")");
    EXPECT_EQ(buffered(R"({"kind":"model","kind":"model"})", read_target), "duplicate field `kind`");
    EXPECT_EQ(buffered(R"({"index":0,"index":0})", read_target), "duplicate field `index`");
    EXPECT_EQ(buffered(R"({"kind":"model","index":0,"index":0})", read_target), "duplicate field `index`");
    EXPECT_EQ(buffered(R"({"kind":"model"})", read_target), "missing field `index`");
    EXPECT_EQ(buffered(R"({"index":0})", read_target), "missing field `kind`");
    EXPECT_EQ(buffered(R"({})", read_target), "missing field `kind`");
    EXPECT_EQ(buffered(R"({"kind":"Model","index":0})", read_target), "unknown variant `Model`, expected `model` or `sheet`");
    EXPECT_EQ(buffered(R"({"kind":5,"index":0})", read_target), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(buffered(R"(["model"])", read_target), "invalid length 1, expected adjacently tagged enum Target");
    EXPECT_EQ(buffered(R"([])", read_target), "invalid length 0, expected adjacently tagged enum Target");
    EXPECT_EQ(buffered(R"(["model",0,1])", read_target), "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(buffered(R"([2,0])", read_target), "invalid value: integer `2`, expected variant index 0 <= i < 2");
    EXPECT_EQ(buffered(R"("model")", read_target), "invalid type: string \"model\", expected adjacently tagged enum Target");
    auto streamed = decode(R"( {"kind":"model"} )", read_target);
    EXPECT_EQ(streamed.error().text(), "missing field `index` at line 1 column 17");
}

JsonResult<std::string> read_shadow_quality(Input in) {
    std::string out;
    TRY(read_untagged(in, "ShadowQuality",
                      {[&](Input v) -> JsonResult<void> {
                           out = "name " + TRY(read_string(v));
                           return {};
                       },
                       [&](Input v) -> JsonResult<void> {
                           out = "resolution " + std::to_string(TRY(read_u32(v)));
                           return {};
                       }}));
    return out;
}

TEST(JsonDecode, UntaggedAlternatives) {
    EXPECT_EQ(buffered(R"("ultra")", read_shadow_quality), "name ultra");
    EXPECT_EQ(buffered(R"("Ultra!")", read_shadow_quality), "name Ultra!");
    EXPECT_EQ(buffered(R"(4096)", read_shadow_quality), "resolution 4096");
    for (std::string_view bad : {"-1", "2048.0", "4294967296", "true", "[]", "{}", "null"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(buffered(bad, read_shadow_quality), "data did not match any variant of untagged enum ShadowQuality");
    }
    auto streamed = decode("2048.0 ", read_shadow_quality);
    EXPECT_EQ(streamed.error().text(), "data did not match any variant of untagged enum ShadowQuality at line 1 column 6");
    EXPECT_EQ(*decode(" 4096 ", read_shadow_quality), "resolution 4096");
}

TEST(JsonDecode, SequencesAndUnits) {
    auto numbers = [](std::string_view json) -> std::string {
        auto r = decode(json, [](Input in) { return read_vector(in, read_u64); });
        if (!r) return r.error().text();
        return std::to_string(r->size());
    };
    EXPECT_EQ(numbers("[]"), "0");
    EXPECT_EQ(numbers(" [ 1 , 2 ] "), "2");
    EXPECT_EQ(numbers("[1,-2]"), "invalid value: integer `-2`, expected u64 at line 1 column 5");
    EXPECT_EQ(numbers("[1,2,]"), "trailing comma at line 1 column 6");
    EXPECT_EQ(numbers("{}"), "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(numbers(""), "EOF while parsing a value at line 1 column 0");
    auto unit = [](std::string_view json) {
        auto r = decode(json, read_unit);
        return r ? std::string("unit") : r.error().text();
    };
    EXPECT_EQ(unit("null"), "unit");
    EXPECT_EQ(unit("{}"), "invalid type: map, expected unit at line 1 column 0");
    const Value empty = *parse("{}");
    EXPECT_TRUE(read_unit(Input(empty)));
}

}  // namespace
}  // namespace json_decode_test
