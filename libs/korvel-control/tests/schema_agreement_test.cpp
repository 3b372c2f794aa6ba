// The schema document and the command decoder agree: requests the decoder reads validate against
// the schema, requests it refuses do not, apart from the few differences listed at the end.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvel_control/command.hpp"
#include "korvel_control/schema.hpp"

#include "schema_validator.hpp"

namespace korvel_control {
namespace schema_agreement_test {
namespace {

// One request with the verdict expected from each side. The tables fill the two flags by position,
// decoder first and schema second, so `yes, no` means that the decoder reads the request and the
// schema refuses it. Swapping the members would still compile and would turn the meaning of the
// rows in `differences` around, while `agreeing`, whose two flags are equal, would not notice.
struct Row {
    // A view of a string literal, which lives as long as the program, so copies of the view stay
    // valid. It holds the text as sent and not a parsed value, because some rows depend on
    // spelling that parsing can lose, such as a repeated key or `1.0` in place of `1`.
    std::string_view command;  // the `command` member of a request
    // Compared with whether `decode_command_text` returns a value; the content of the decoded
    // command is not looked at here.
    bool decoder_accepts;
    // Compared with the validator's verdict on the same text, and so left unchecked when the
    // validator is unavailable.
    bool schema_accepts;
};

constexpr bool yes = true;
constexpr bool no = false;

// Requests on which both sides give the same verdict. That the two flags are equal is a
// convention, since the test checks each flag separately; a request with a split verdict goes into
// `differences`. Several refused rows are one step away from an accepted one, so that a single
// rule decides: `session` 1 passes while -1, 1.5 and "1" fail, and `finish` true passes while null
// fails, because that member may be left out but may not be null. Key order varies too, as a
// tagged object may carry its tag last.
const Row agreeing[] = {
    // Accepted by both.
    {R"({"op":"capabilities"})", yes, yes},
    {R"({"op":"state"})", yes, yes},
    {R"({"op":"list","session":1})", yes, yes},
    {R"({"limit":50,"op":"list","session":1,"offset":100})", yes, yes},
    {R"({"op":"open","path":"/tmp/house.skp"})", yes, yes},
    {R"({"op":"open","path":"/tmp/house.skp","target":{"kind":"sheet","index":2}})", yes, yes},
    {R"({"op":"open","path":"/x","target":null})", yes, yes},
    {R"({"op":"activate","session":3,"target":{"index":0,"kind":"model"}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"fit"}})", yes, yes},
    {R"({"op":"navigate","action":{"value":[0.25,0],"action":"pan"}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"orbit","value":[6.2831855,-1]}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"fly","value":{"travel":[0,0,5],"look":[-0.5,0]}}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"zoom","value":1.5}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"frame","value":{"region":{"rect":[120,80,960,600]},"margin":0.05}}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"frame","value":{"region":{"zone":2},"sheet":7}}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"frame","value":{"region":{"label":0},"sheet":null,"margin":null}}})", yes, yes},
    {R"({"op":"navigate","action":{"action":"zoom_at","value":{"factor":2,"anchor":[0.25,0.75]}}})", yes, yes},
    {R"({"op":"view_set","view":{"schema":1,"session":4,"fingerprint":"ab","occurrence":0,"viewport":[1920,1080],"scale":1.5,)"
     R"("value":{"kind":"sheet","fitted":false,"zoom":0.75,"center":[-120.5,40]}}})", yes, yes},
    {R"({"op":"view_set","view":{"schema":1,"session":4,"fingerprint":"ab","occurrence":1,"viewport":[800,600],"scale":1,)"
     R"("value":{"angles":[0.5,0.25],"distance":3,"target":[0,0,0],"zoom":1,"kind":"model","diagonal_fov":null}}})", yes, yes},
    {R"({"op":"viewpoint"})", yes, yes},
    {R"({"op":"viewpoint","home":true})", yes, yes},
    {R"({"op":"viewpoint_set","viewpoint":{"schema":1,"fingerprint":"00ff","entry":{"kind":"model","index":0},)"
     R"("camera":{"kind":"model","angles":[0.1,0],"target":[0,0,0],"zoom":2},)"
     R"("look":{"background":"sky","sun":{"kind":"fixed","degrees":[180,45]},"drawing":{"choice":1,"cut":true}}}})", yes, yes},
    {R"({"op":"viewpoint_set","viewpoint":{"schema":1,"fingerprint":"","entry":{"kind":"sheet","index":3},)"
     R"("camera":{"fitted":true,"center":[0,0],"width":100,"kind":"sheet"}}})", yes, yes},
    {R"({"op":"viewpoint_set","viewpoint":{"schema":2,"fingerprint":"x","entry":{"kind":"model","index":0},)"
     R"("camera":{"kind":"model","angles":[0,0],"target":[0,0,0],"zoom":1,"distance":null},)"
     R"("look":{"background":"white","sun":{"kind":"site","instant":-86400,"summer_time":null},"drawing":null}}})", yes, yes},
    {R"({"op":"viewport","size":[1280,720]})", yes, yes},
    {R"({"op":"render_options"})", yes, yes},
    {R"({"op":"render_options","instancing":true,"mipmaps":null})", yes, yes},
    {R"({"op":"lighting","lit":false})", yes, yes},
    {R"({"op":"environment"})", yes, yes},
    {R"({"op":"environment","enhanced_shading":true,"background":"sky","sun":[180,45],"shadows":true,"quality":"high","reset":true})", yes, yes},
    {R"({"op":"environment","background":"environment","quality":4096,"sun":null})", yes, yes},
    {R"({"op":"sunlight","instant":-86400,"follow":false})", yes, yes},
    {R"({"op":"sunlight","now":true,"summer_time":null})", yes, yes},
    {R"({"op":"home"})", yes, yes},
    {R"({"op":"operation","operation":7})", yes, yes},
    {R"({"op":"cancel","operation":7})", yes, yes},
    {R"({"op":"capture","operation":18446744073709551615})", yes, yes},
    {R"({"op":"render_still","operation":7})", yes, yes},
    {R"({"op":"render_still","operation":7,"options":{"size":[1024,768],"samples":256,"exposure":-1.5,"white_balance":null,"denoise":true}})", yes, yes},
    {R"({"op":"still_status","job":2,"image":true})", yes, yes},
    {R"({"op":"still_cancel","job":2})", yes, yes},
    {R"({"op":"diagnostics"})", yes, yes},
    {R"({"op":"drawings","session":1,"occurrence":0,"offset":0,"limit":10})", yes, yes},
    {R"({"op":"drawing","session":1,"occurrence":0,"choice":2,"cut":true})", yes, yes},
    {R"({"op":"drawing","session":1,"occurrence":0,"choice":null})", yes, yes},
    {R"({"op":"link_models","session":1,"occurrence":2,"region":5})", yes, yes},
    {R"({"op":"show_link_in_3d","session":1,"occurrence":2,"region":5,"model":1})", yes, yes},
    {R"({"op":"show_link_in_3d","session":1,"occurrence":2,"region":5,"model":null})", yes, yes},
    {R"({"op":"measurements","session":1,"occurrence":2})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"add","points":[[120,40],[480,40]],"finish":true}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"add","points":[]}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"select","index":null}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"select"}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"move_point","index":0,"point":1,"to":[5,5]}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"insert_point","index":0,"side":1,"at":[7,9]}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"custom_scale","denominator":0.5}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"start_calibration"}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"from":[10,10],"to":[100,10],"metres":5,"kind":"calibrate"}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"magnifier","mode":"at_pointer"}})", yes, yes},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"clear"}})", yes, yes},
    {R"({"op":"sheet_links","session":4,"occurrence":0})", yes, yes},
    {R"({"op":"open_sheet_link","session":4,"occurrence":0,"region":3})", yes, yes},
    {R"({"op":"activate_sheet_link","session":4,"occurrence":0,"regions":[]})", yes, yes},
    {R"({"op":"activate_sheet_link","session":4,"occurrence":0,"regions":[1,2,2]})", yes, yes},
    {R"({"op":"sheet_zones","session":4,"occurrence":0})", yes, yes},
    {R"({"op":"cutout","session":4,"occurrence":0,"rect":[0,0,640,480],"size":null,"measurements":true})", yes, yes},
    {R"({"op":"cutout","session":4,"occurrence":0,"rect":[0,0,640,480],"size":[320,240]})", yes, yes},
    {R"({"op":"export_sheets","session":4,"sheets":[0,2],"format":"pdf","path":"/tmp/out.pdf"})", yes, yes},
    {R"({"op":"sheet_labels","session":4,"occurrence":0})", yes, yes},
    {R"({"op":"activate_sheet_label","session":4,"occurrence":0,"label":4})", yes, yes},
    {R"({"op":"activate_sheet_label","session":4,"occurrence":0,"label":null})", yes, yes},
    {R"({"op":"sheet_rows","session":4,"occurrence":0})", yes, yes},
    {R"({"op":"activate_sheet_row","session":4,"occurrence":0,"row":3,"element":0})", yes, yes},
    {R"({"op":"show_element_in_3d","session":4,"occurrence":0})", yes, yes},
    {R"({"op":"find_elements","session":4,"model":0,"kind":"IfcWall","floor":-1,"property":"FireRating","value":"EI","limit":20})", yes, yes},
    {R"({"op":"summarize_elements","session":4,"model":0,"group_by":"property","group_property":"Material","sum":"Area"})", yes, yes},
    {R"({"op":"project_info","session":4})", yes, yes},
    {R"({"op":"element","session":4,"model":0,"element":"3cUkl32yn9qRSPvBJVyWYp"})", yes, yes},
    {R"({"op":"appearance","session":4,"occurrence":0,"offset":100})", yes, yes},

    // Refused by both.
    {R"({"op":"State"})", no, no},
    {R"({})", no, no},
    {R"({"op":"state","verbose":true})", no, no},
    {R"({"op":"list"})", no, no},
    {R"({"op":"list","session":-1})", no, no},
    {R"({"op":"list","session":1.5})", no, no},
    {R"({"op":"list","session":"1"})", no, no},
    {R"({"op":"open"})", no, no},
    {R"({"op":"activate","session":1,"target":{"kind":"room","index":0}})", no, no},
    {R"({"op":"navigate","action":{"action":"spin"}})", no, no},
    {R"({"op":"navigate","action":{"action":"pan"}})", no, no},
    {R"({"op":"navigate","action":{"action":"pan","value":[1,2,3]}})", no, no},
    {R"({"op":"navigate","action":{"action":"frame","value":{"region":{"rect":[0,0,5,5],"zone":1}}}})", no, no},
    {R"({"op":"view_set","view":{"schema":1,"session":4,"fingerprint":"ab","occurrence":0,"viewport":[1,1],"scale":1}})", no, no},
    {R"({"op":"viewpoint_set","viewpoint":{"schema":1,"fingerprint":"x","entry":{"kind":"model","index":0},)"
     R"("camera":{"kind":"Model","angles":[0,0],"target":[0,0,0],"zoom":1}}})", no, no},
    {R"({"op":"viewport","size":[800]})", no, no},
    {R"({"op":"lighting","lit":1})", no, no},
    {R"({"op":"environment","background":"purple"})", no, no},
    {R"({"op":"render_still","operation":1,"options":{"samples":-1}})", no, no},
    {R"({"op":"render_still","operation":1,"options":{"bounces":4}})", no, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"zoom"}})", no, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"delete","index":null}})", no, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"add","points":[[1,2]],"finish":null}})", no, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"magnifier","mode":"Off"}})", no, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"clear","index":0}})", no, no},
    {R"({"op":"cutout","session":4,"occurrence":0,"rect":[0,0,1.5,1]})", no, no},
    {R"({"op":"activate_sheet_link","session":4,"occurrence":0,"regions":"1"})", no, no},
    {R"({"op":"export_sheets","session":4,"sheets":[0],"format":"PDF","path":"/x"})", no, no},
    {R"({"op":"element","session":4,"model":0})", no, no},
};

// Where the two part on purpose. The schema describes the form agents are asked to write; the
// decoder is more lenient in a few ways that keep older clients working, and the schema cannot
// see a few things that the decoder checks.
const Row differences[] = {
    // The array form of records and commands: the schema describes only the object form.
    {R"(["list",1])", yes, no},
    {R"({"op":"activate","session":1,"target":["sheet",3]})", yes, no},
    // Integer variant positions in place of tag names.
    {R"({"op":"activate","session":1,"target":[1,3]})", yes, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":12,"from":[0,0],"to":[100,0],"metres":5}})", yes, no},
    {R"({"op":"navigate","action":[3,[0.5,0]]})", yes, no},
    {R"({"op":"view_set","view":{"schema":1,"session":4,"fingerprint":"ab","occurrence":1,"viewport":[800,600],"scale":1,)"
     R"("value":{"kind":1,"angles":[0,0],"target":[0,0,0],"zoom":1}}})", yes, no},
    // A required nullable member left out: the decoder reads absence as null, the schema asks for
    // the key.
    {R"({"op":"drawing","session":1,"occurrence":0})", yes, no},
    {R"({"op":"activate_sheet_row","session":1,"occurrence":2})", yes, no},
    // A null value for an action without one, and names given as one-key objects.
    {R"({"op":"navigate","action":{"action":"fit","value":null}})", yes, no},
    {R"({"op":"navigate","action":{"action":{"fit":null}}})", yes, no},
    {R"({"op":"export_sheets","session":1,"sheets":[0],"format":{"png":null},"path":"/x"})", yes, no},
    {R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"magnifier","mode":{"off":null}}})", yes, no},
    // Shadow quality names are the executor's to judge; the schema lists the presets.
    {R"({"op":"environment","quality":"ultra-high"})", yes, no},
    // Integer widths are annotations ("format") in the schema, and JSON Schema counts 1.0 as an
    // integer.
    {R"({"op":"viewport","size":[4294967296,600]})", no, yes},
    {R"({"op":"list","session":1.0})", no, yes},
    // A repeated key never reaches the validator, whose JSON reader keeps the last.
    {R"({"op":"list","session":1,"session":2})", no, yes},
};

// Puts each row through the decoder in this process and then through the Python validator, and
// compares both answers with the row's flags. The decoder half comes first and does not need the
// validator, so its mismatches are reported even where the validator cannot run. A new row in
// either table is picked up without a change here.
TEST(SchemaAgreement, DecoderAndSchemaAgree) {
    // Pointers into the two static tables, joined into one list whose positions tie the test
    // together: `rows[i]`, `texts[i]`, `verdicts.valid[i]` and `verdicts.reasons[i]` concern the
    // same request. Filtering or reordering one of them alone would charge a verdict to the wrong
    // request.
    std::vector<const Row*> rows;
    for (const Row& row : agreeing) rows.push_back(&row);
    // The split verdicts go through the same checks, so a difference that disappears fails the
    // test just as a new one does. If the schema began to accept the quality "ultra-high", the
    // `no` in that row would no longer match, and the row would belong in `agreeing`.
    for (const Row& row : differences) rows.push_back(&row);

    // Owning copies of the views, since the validator is handed a vector of strings. Refused
    // requests are included, because the schema has to judge what the decoder turned away. In the
    // viewport size `[4294967296,600]`, for example, the first number is 2^32, one past the uint32
    // range: the decoder refuses it, while the schema gives the width only as an annotation and
    // lets it through.
    std::vector<std::string> texts;
    for (const Row* row : rows) {
        // Added before the comparison and without a condition, which keeps `texts` in step with
        // `rows`. The conversion from a view to a string is explicit, so `emplace_back` works here
        // where `push_back` would not compile.
        texts.emplace_back(row->command);
        // Takes the raw text, so the decoder sees repeated keys and the spelling of numbers
        // itself. It refuses a `list` request with `session` given as 1 and again as 2, although
        // the validator's reader keeps the last one and finds a valid request.
        auto decoded = decode_command_text(row->command);
        // A mismatch is recorded without ending the test, so one run lists all the rows on which
        // the decoder differs. The text that follows is built only on a mismatch, and `error()` is
        // read only when there is no value; it then tells why a request that should pass was
        // refused.
        EXPECT_EQ(decoded.has_value(), row->decoder_accepts)
            << row->command << (decoded ? "" : "\n  refused: " + decoded.error().message);
    }

    // One call judges the whole batch, in the order of `texts`. `testing` means
    // `korvel_control::testing` here: the enclosing namespace is searched first and hides
    // GoogleTest's namespace of the same name.
    auto verdicts = testing::validate_with_python(schema::document(), texts);
    // Has to come before the verdicts are read. The skip also leaves the function, so the loop
    // below does not run. Decoder mismatches recorded above still count, because GoogleTest
    // reports a test with a failure as failed even if it is skipped later.
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    // Unlike a missing validator, a reported failure is an error; schema_test.cpp shows that an
    // invalid schema produces one. The assertion is fatal because the loop below indexes the
    // verdicts. Its message is evaluated only when the assertion fails, which is when `failure`
    // holds a text to dereference.
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    // Relies on one verdict and one reason for each text. An empty reason is printed as "valid",
    // so the output tells a schema that accepts too much from one that refuses too much. For
    // `list` with `session` 1.0 the row expects true, since JSON Schema counts 1.0 as an integer;
    // with 1.5, in `agreeing`, it expects false.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(verdicts.valid[i], rows[i]->schema_accepts)
            << rows[i]->command << "\n  " << (verdicts.reasons[i].empty() ? "valid" : verdicts.reasons[i]);
}

}  // namespace
}  // namespace schema_agreement_test
}  // namespace korvel_control
