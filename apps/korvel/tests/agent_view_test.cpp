// Agents show occurrences and move the view: `activate`, `navigate` with its limits and the
// sheet's frame, the exact view of `state` put back with `view_set`, portable viewpoints and the
// viewport; through the real program's standard streams on a generated project, and in this
// process where the program cannot reach a case (a sheet that loads while a frame is asked for,
// a window to resize).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "control/actions.hpp"
#include "control/navigation.hpp"
#include "control/viewpoint.hpp"
#include "host/control_bridge.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "scripted_reader.hpp"

namespace agent_view_test {
namespace {

using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::Command;
using korvel_testkit::TempDir;
using namespace agent_process;
namespace layout = korvel_testkit::layout;

// `std::stoull` throws on text that starts with no digits, so an operation or session number
// missing from a reply fails the test here instead of passing as 0.
std::uint64_t number(const std::string& text) { return std::stoull(text); }
// NaN stands for a missing or non-numeric member. NaN fails every `EXPECT_NEAR`, so an absent
// value cannot pass a comparison by accident.
double real(const Value* value) { return value && value->if_number() ? value->if_number()->as_f64() : std::nan(""); }

// Entries 0 "Rooms" (1200 × 1100 source pixels with two zones and two labels), 1 "Section" (a
// drawing the model can show) and 2 the model "Tower" at a published site.
korvel_testkit::Bytes view_project() {
    namespace writer = korvel_testkit::raster_sheet;
    using korvel_testkit::vuve::guid_text;
    // The level's 100 pixels per paper unit turn the 12 × 11 paper into the 1200 × 1100 source
    // pixels.
    writer::Sheet rooms{.title = "Rooms", .paper_width = 12, .paper_height = 11, .levels = {{100}}};
    // The writer passes in the id and size it gave the sheet, and the layout repeats them, so the
    // two describe the same page.
    rooms.layout = [](const std::string& id, const std::string& width, const std::string& height) {
        layout::Layout sheet;
        sheet.id = id;
        sheet.width = width;
        sheet.height = height;
        sheet.name = "Rooms";
        sheet.drawings.resize(1);
        // This drawing gets an id but no placement. `ViewsAndViewpoints` relies on that: choosing
        // it in a look is refused with "Missing: Geometry".
        sheet.drawings[0].id = guid_text(0xD003);
        // The reference points into `sheet.drawings`, so the resize has to come before it; growing
        // the vector later would leave it dangling.
        auto& view = sheet.drawings[0].views[0];
        // The tests address zones by their position in this list: 0 is the Hall, 1 the Kitchen.
        // Adding, removing or reordering zones changes what `"zone":1` frames.
        view.zone_lists = {layout::ZoneList{{
            layout::Zone{.id = guid_text(0x10001), .name = "Hall", .box = "0.01;0.01;0.05;0.04", .stamp_box = "0.02;0.02;0.03;0.025"},
            layout::Zone{.id = guid_text(0x10002), .name = "Kitchen", .box = "0.06;0.05;0.10;0.09"},
        }}};
        // With two labels the valid indexes are 0 and 1. The navigation test uses 2 as the first
        // one past the end, so a third label here would turn that refusal into an accepted frame.
        view.label_lists = {layout::LabelList{{{.elem_id = guid_text(0xe000), .box = "0.10;0.10;0.12;0.11"},
                                               {.elem_id = guid_text(0xe001), .box = "0.02;0.08;0.03;0.09"}}}};
        return sheet.text();
    };
    // The placement is the centre plus and minus the half extents: x from 0 to 1, z from 0.2 to
    // 0.8, in the plane y = 0.5. Having a placement is what lets a model's look name this drawing.
    writer::Sheet section{.title = "Section", .levels = {{20}}};
    section.layout = writer::placed_drawing_layout({.centre = {0.5, 0.5, 0.5}, .half_right = {0.5, 0, 0}, .half_up = {0, 0, 0.3}});
    // Entries are numbered sheets first and models after them, which gives Rooms 0, Section 1 and
    // Tower 2. The tests write these numbers into their commands, so a sheet added here moves the
    // model's index.
    return writer::bxpk_project({rooms, section},
                                {{.title = "Tower",
                                  .sda_payload = korvel_testkit::resident::standard_payload().build(),
                                  .mdp_payload = korvel_testkit::resident::standard_package()}},
                                R"(<ProjectInfo><Place coordinates="47.5,8.5" northDirection="0" timeZone="0"/></ProjectInfo>)");
}

// Refusals are compared as whole error texts, so the error's code and its wording are checked
// together.
std::string rejected(std::string_view detail) { return error_text("rejected", detail); }

// Each test gets its own directory, project file and session. Commands go through two helpers:
// `settle` follows an accepted mutation to its outcome, while `refusal` looks at the immediate
// reply and nothing later.
class AgentView : public ::testing::Test {
protected:
    // A fatal failure in `SetUp` keeps gtest from running the test body, so no test starts on a
    // session without an identity.
    void SetUp() override {
        path_ = dir_ / "tower.vuve";
        korvel_testkit::write_file(path_, view_project());
        ASSERT_FALSE(s_.identity().empty());
    }
    // The outcome of a mutation that was accepted.
    std::string settle(std::string_view command) {
        // A mutation is answered twice: first an acknowledgement carrying an operation number,
        // then the outcome of that operation. Success comes back as the JSON text `"settled"`,
        // quotes included. Anything else comes back as the full reply line, so a failing assertion
        // prints the reason.
        auto ack = s_.mutate(command);
        if (!ack || !ack->result() || ack->error() != "(none)") return ack ? ack->line : "(no reply)";
        auto done = s_.outcome(number(ack->at("operation")));
        if (!done) return "(no reply)";
        return done->at("status") == R"("settled")" ? done->at("status") : done->line;
    }
    // Gives "(none)" when the command was accepted, so it also serves to check acceptance. It does
    // not wait for the operation's outcome; use `settle` where the next step depends on the
    // result.
    std::string refusal(std::string_view command) {
        auto reply = s_.mutate(command);
        return reply ? reply->error() : "(no reply)";
    }
    // Opens the file (showing `target` when given) and returns its session.
    std::uint64_t open(std::string_view target = {}) {
        // 0 stands for every way an open can go wrong, which is why callers assert that the
        // session is not 0. The session number is read from `state` after the open has settled.
        auto ack = s_.open(path_.string(), target);
        if (!ack || !ack->result()) return 0;
        auto done = s_.outcome(number(ack->at("operation")));
        if (!done || done->at("status") != R"("settled")") return 0;
        return number(s_.state()->at("session"));
    }
    // Returns a copy, so pointers that `member` gives into it stay good for as long as the caller
    // keeps the value. A failed request gives a default value, in which no member is found.
    Value state() {
        auto reply = s_.state();
        return reply && reply->result() ? *reply->result() : Value();
    }
    Value view() {
        const Value now = state();
        // `shown` points into the local `now`, so the view has to be copied out before returning.
        const Value* shown = member(&now, "view");
        return shown ? *shown : Value();
    }
    // The revision sits on the reply itself, beside the result and not inside it. Tests compare it
    // before and after a refusal to show that nothing changed.
    std::string revision() {
        auto reply = s_.state();
        return reply ? text_of(member(&reply->reply, "revision")) : std::string();
    }
    // The action is pasted in unquoted, so it must already be a complete JSON object.
    std::string navigate(std::string_view action) { return R"({"op":"navigate","action":)" + std::string(action) + "}"; }

    // Members are destroyed in reverse order, so the session goes first and the directory holding
    // its open file goes last.
    TempDir dir_;
    std::filesystem::path path_;
    Session s_;
};

// The test is one long walk: nothing open, the sheet, the model, the sheet again, then home. Each
// stage starts from what the stage before left on view, so steps cannot be moved freely.
TEST_F(AgentView, ActivateAndTheLimitsOfNavigation) {
    // Before anything is open.
    EXPECT_EQ(refusal(navigate(R"({"action":"fit"})")), rejected("Navigation requires active content"));
    // A frame names a region of a sheet and so asks for a project, while the other actions ask for
    // something on view; hence two different refusals for the same empty state.
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"rect":[0,0,10,10]}}})")),
              rejected("Open a project first"));

    // Opened without a target, the project shows sheet 0, which the sheet checks below depend on.
    const std::uint64_t session = open();
    ASSERT_NE(session, 0u);
    const std::string sid = std::to_string(session);
    const std::string before = revision();
    // Entry 2 exists but is a model, so the kind has to match as well as the index; entry 7 below
    // does not exist at all.
    EXPECT_EQ(refusal(R"({"op":"activate","session":)" + sid + R"(,"target":{"kind":"sheet","index":2}})"),
              rejected("Target kind/index is unavailable"));
    EXPECT_EQ(refusal(R"({"op":"activate","session":)" + sid + R"(,"target":{"kind":"model","index":7}})"),
              rejected("Target kind/index is unavailable"));
    // The target is a valid one here, which leaves the wrong session number as the sole reason for
    // the refusal.
    EXPECT_EQ(refusal(R"({"op":"activate","session":)" + std::to_string(session + 1) + R"(,"target":{"kind":"model","index":2}})"),
              rejected("Stale document session"));
    EXPECT_EQ(revision(), before) << "a refused activation changes nothing";

    // The limits hold on either kind of content; on the sheet the accepted ones then meet the
    // sheet's own refusals.
    const std::string out_of_range = rejected("Nonfinite/out-of-range navigation");
    const std::string model_only = rejected("Orbit/reset require a model");
    // `within` says that the value passes the range check, not that the command succeeds: an orbit
    // within its limits is still refused on a sheet.
    struct Case {
        std::string_view action;
        bool within;
    };
    // Pairs of values stand on and just past a limit: pan 2, zoom 0.01 and 100, orbit one full
    // turn (6.2831855 is 2π as a float). 1e39 is a valid JSON number but too large for a float.
    // The flight limit applies to the length of the travel, not to its components: [0,48,64] would
    // be exactly 80 long, so [0,48,64.01], at about 80.008, is refused although no component
    // reaches 80.
    const Case limits[] = {
        {R"({"action":"pan","value":[2,-2]})", true},
        {R"({"action":"pan","value":[2.0001,0]})", false},
        {R"({"action":"pan","value":[1e39,0]})", false},
        {R"({"action":"zoom","value":0.01})", true},
        {R"({"action":"zoom","value":100})", true},
        {R"({"action":"zoom","value":0.0099})", false},
        {R"({"action":"zoom","value":100.01})", false},
        {R"({"action":"zoom_at","value":{"factor":2,"anchor":[1.01,0.5]}})", false},
        {R"({"action":"orbit","value":[6.2831855,0]})", true},
        {R"({"action":"orbit","value":[6.3,0]})", false},
        {R"({"action":"fly","value":{"travel":[0,0,80],"look":[0,0]}})", true},
        {R"({"action":"fly","value":{"travel":[0,48,64.01],"look":[0,0]}})", false},
        {R"({"action":"fly","value":{"travel":[0,0,80.01],"look":[0,0]}})", false},
    };
    for (const Case& c : limits) {
        const std::string answer = refusal(navigate(c.action));
        // The range check comes before the check of the content's kind. An orbit of 6.3 on the
        // sheet therefore gets the range message, while 6.2831855 gets as far as "require a
        // model".
        const bool moves_model = c.action.find("orbit") != std::string_view::npos || c.action.find("fly") != std::string_view::npos;
        if (!c.within)
            EXPECT_EQ(answer, out_of_range) << c.action;
        else
            EXPECT_EQ(answer, moves_model ? model_only : "(none)") << c.action;
    }
    EXPECT_EQ(refusal(navigate(R"({"action":"reset"})")), model_only);

    // Pan on the sheet moves by fractions of the canvas height along both axes.
    ASSERT_EQ(settle(navigate(R"({"action":"fit"})")), R"("settled")");
    // The loop above left the sheet at some panned and zoomed view, so the fit just before this
    // gives a known start. The zoom then makes it a view with a centre and zoom of its own.
    ASSERT_EQ(settle(navigate(R"({"action":"zoom","value":2})")), R"("settled")");
    const Value zoomed = view();
    ASSERT_EQ(settle(navigate(R"({"action":"pan","value":[0.5,0]})")), R"("settled")");
    const Value panned = view();
    const double scale = real(member(&zoomed, "scale"));
    // `viewport` is in physical pixels; dividing by `scale` gives the canvas height in points, the
    // unit in which the pan is measured.
    const double canvas_height = real(&(*member(&zoomed, "viewport")->if_array())[1]) / scale;
    const Value* value = member(&zoomed, "value");
    const double zoom = real(member(value, "zoom"));
    // The centre moves in source pixels, so zoom and scale convert it to points. With a height of
    // 700, scale 1 and zoom 2, a pan of 0.5 moves the centre by -175, and 175 × 2 is 350, half the
    // height. The sign is negative because content pushed to the right brings a point further left
    // to the centre.
    const double moved = real(&(*member(member(&panned, "value"), "center")->if_array())[0]) -
                         real(&(*member(value, "center")->if_array())[0]);
    EXPECT_NEAR(-moved * zoom / scale, canvas_height / 2, 0.01) << text_of(&zoomed) << " then " << text_of(&panned);
    // A pan of 0 must leave the other axis untouched to the last digit, so the texts are compared
    // and no tolerance is given.
    EXPECT_EQ(text_of(&(*member(member(&panned, "value"), "center")->if_array())[1]),
              text_of(&(*member(value, "center")->if_array())[1]));

    // Framing on the sheet: the rectangle and margin checks come first, then the sheet and its
    // regions; a zone frames it.
    const std::string bad_frame = rejected("Frame needs a non-empty rectangle and a margin within 0..1");
    // The rectangle has equal left and right sides, so its width is 0. In the next command the
    // zone exists and the margin alone is at fault.
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"rect":[10,0,10,20]}}})")), bad_frame);
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"zone":0},"margin":1.5}})")), bad_frame);
    // Zone 0 exists on the Rooms sheet, but `sheet` names entry 2, the model.
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"zone":0},"sheet":2}})")),
              rejected("Entry 2 is not a sheet"));
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"zone":9}}})")),
              rejected("Sheet 0 has no such zone or label"));
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"label":2}}})")),
              rejected("Sheet 0 has no such zone or label"));
    // A margin of 0 is the lower end of the allowed range and must be accepted.
    ASSERT_EQ(settle(navigate(R"({"action":"frame","value":{"region":{"zone":1},"margin":0}})")), R"("settled")");
    const Value framed = view();
    EXPECT_EQ(text_of(member(member(&framed, "value"), "fitted")), "false") << text_of(&framed);
    // The view must differ from the panned one as well, since `fitted` was already false before
    // the frame.
    EXPECT_NE(text_of(member(&framed, "value")), text_of(member(&panned, "value")));
    ASSERT_EQ(settle(navigate(R"({"action":"fit"})")), R"("settled")");
    // `member` and `text_of` take pointers, and the address of a returned temporary cannot be
    // taken directly. The `unique_ptr` holds the value until the end of the full expression, so
    // the pointer may be used within the statement but never stored.
    EXPECT_EQ(text_of(member(member(&*std::make_unique<Value>(view()), "value"), "fitted")), "true");
    // A zone of a sheet nobody has read is left to the application.
    const auto unread = s_.mutate(navigate(R"({"action":"frame","value":{"region":{"zone":0},"sheet":1}})"));
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->error(), "(none)") << unread->line;
    // The outcome is waited for but not judged, so the operation is over before the model is
    // activated. What matters here is that the command was accepted.
    if (unread->result()) s_.outcome(number(unread->at("operation")));

    // On the model: the sheet's zooms are refused, the camera moves and flies.
    ASSERT_EQ(settle(R"({"op":"activate","session":)" + sid + R"(,"target":{"kind":"model","index":2}})"), R"("settled")");
    // The occurrence is the entry's index in the project, so 2 is the Tower.
    EXPECT_EQ(text_of(member(&*std::make_unique<Value>(view()), "occurrence")), "2");
    for (std::string_view action : {R"({"action":"pixel"})", R"({"action":"zoom_at","value":{"factor":2,"anchor":[0.5,0.5]}})"})
        EXPECT_EQ(refusal(navigate(action)), rejected("Pixel/anchored zoom are sheet-only")) << action;
    // Without `sheet` a frame means the sheet on view, and with the model shown there is none.
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"rect":[0,0,10,10]}}})")),
              rejected("Show a sheet first, or name one with sheet"));
    // Cameras are kept as text, which lets later steps compare them whole, angles, target and zoom
    // together.
    const std::string camera_before = text_of(member(&*std::make_unique<Value>(view()), "value"));
    ASSERT_EQ(settle(navigate(R"({"action":"orbit","value":[0.5,0.1]})")), R"("settled")");
    const std::string orbited = text_of(member(&*std::make_unique<Value>(view()), "value"));
    EXPECT_NE(orbited, camera_before);
    ASSERT_EQ(settle(navigate(R"({"action":"fly","value":{"travel":[0,0,0.1],"look":[0.1,0]}})")), R"("settled")");
    const Value flown = view();
    EXPECT_NE(text_of(member(&flown, "value")), orbited) << "the flight step moves the camera";
    // Flying on leaves the camera's bounds at last; the refused step leaves the camera as it was.
    std::string last_flight;
    std::string flown_to = text_of(member(&flown, "value"));
    // The cap of 400 steps makes the test end even if no step is refused; `last_flight` is then
    // "(none)" and the check after the loop fails.
    for (int step = 0; step < 400; ++step) {
        last_flight = refusal(navigate(R"({"action":"fly","value":{"travel":[0,0,80],"look":[0,0]}})"));
        if (last_flight != "(none)") break;
        // Updated after accepted steps and skipped by the `break`, so it ends as the last camera
        // before the refusal.
        flown_to = text_of(member(&*std::make_unique<Value>(view()), "value"));
    }
    EXPECT_EQ(last_flight, rejected("Flight exceeds camera travel limits; use Fit or Reset"));
    EXPECT_EQ(text_of(member(&*std::make_unique<Value>(view()), "value")), flown_to);
    // The camera stands at the edge of its bounds here, so the reset also shows that there is a
    // way back from it.
    ASSERT_EQ(settle(navigate(R"({"action":"reset"})")), R"("settled")");

    // A frame naming a sheet while the model is shown goes to that sheet.
    EXPECT_EQ(settle(navigate(R"({"action":"frame","value":{"region":{"label":0},"sheet":0}})")), R"("settled")") << text_of(&*std::make_unique<Value>(state()));
    const Value on_sheet = view();
    EXPECT_EQ(text_of(member(&on_sheet, "occurrence")), "0");
    EXPECT_EQ(text_of(member(member(&on_sheet, "value"), "kind")), R"("sheet")");

    // Home takes the content off view, so commands that worked a moment ago are refused with the
    // same messages as before anything was opened. That includes a frame that names its sheet.
    ASSERT_EQ(settle(R"({"op":"home"})"), R"("settled")");
    EXPECT_EQ(refusal(navigate(R"({"action":"zoom","value":2})")), rejected("Navigation requires active content"));
    EXPECT_EQ(refusal(navigate(R"({"action":"frame","value":{"region":{"zone":0},"sheet":0}})")), rejected("Open a project first"));
    s_.finish_and_validate();
}

// The fingerprint `b3sum` gives the file.
std::string b3sum(const std::filesystem::path& path) {
    // Error output is thrown away, so on a machine without the tool nothing is read, the result is
    // empty, and the caller leaves out its comparison.
    const std::string command = "b3sum --no-names '" + path.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    // A BLAKE3 digest is 64 hex digits, so the line with its newline fits well within the buffer.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// `value` with member `key` replaced.
Value with(Value value, std::string_view key, Value replacement) {
    // `value` was taken by copy, so the caller's original stays as it was. It must hold an object,
    // since the result of `if_object` is used unchecked; a key that is not there yet is added.
    value.if_object()->insert_or_assign(std::string(key), std::move(replacement));
    return value;
}

// Starts directly on the model. The viewpoint read first is the base for everything after it:
// altered copies are refused, and the original is used again once a sheet is on view.
TEST_F(AgentView, ViewsAndViewpoints) {
    const std::uint64_t session = open(R"({"kind":"model","index":2})");
    ASSERT_NE(session, 0u);

    // A viewpoint needs the file's fingerprint, which the agent's `open` made while reading the
    // file: the first request has it, and the file is not hashed again.
    EXPECT_EQ(refusal(R"({"op":"viewpoint_set","viewpoint":{"schema":1,"fingerprint":"00","entry":{"kind":"model","index":2},)"
                      R"("camera":{"kind":"model","angles":[0,0],"target":[0,0,0],"zoom":1}}})"),
              rejected("This viewpoint belongs to another file, or the file changed since it was read"));
    int loading = 0;
    const auto read = s_.until_ready(R"({"op":"viewpoint","home":false})", &loading);
    ASSERT_TRUE(read && read->result()) << (read ? read->line : "");
    EXPECT_EQ(loading, 0) << "the first viewpoint after an agent's open answers at once";
    ASSERT_EQ(read->error(), "(none)") << read->line;
    EXPECT_EQ(read->at("published_home"), "null");
    const Value viewpoint = *member(read->result(), "viewpoint");
    const std::string digest = b3sum(path_);
    // The member is compared as JSON text, so the digest needs quotes around it.
    if (!digest.empty()) EXPECT_EQ(text_of(member(&viewpoint, "fingerprint")), "\"" + digest + "\"");
    // Texts are compared character by character, so the keys stand in the order they are written
    // out, `index` before `kind`, not in the order in which commands send them.
    EXPECT_EQ(text_of(member(&viewpoint, "entry")), R"({"index":2,"kind":"model"})");
    // `text_of` gives "(none)" for a missing member, so this checks that a model's viewpoint
    // carries a look.
    EXPECT_NE(text_of(member(&viewpoint, "look")), "(none)");
    {
        // Valid against the schema's own definition of a viewpoint.
        const Value& schema = s_.schema();
        Object root;
        root.insert_or_assign("$schema", *member(&schema, "$schema"));
        // All definitions are copied, not just `Viewpoint`, so that references from it to other
        // definitions still resolve under the new root.
        root.insert_or_assign("$defs", *member(&schema, "$defs"));
        root.insert_or_assign("$ref", "#/$defs/Viewpoint");
        const std::vector<std::string> instances{text_of(&viewpoint)};
        const auto verdicts = korvel_control::testing::validate_with_python(Value(std::move(root)), instances);
        // Where the validator is unavailable the check is passed over. A validator that ran but
        // failed is a test failure, kept apart from a viewpoint that does not fit the schema.
        if (!verdicts.unavailable) {
            ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
            EXPECT_TRUE(verdicts.valid[0]) << verdicts.reasons[0] << ": " << text_of(&viewpoint);
        }
    }
    // The published Home is returned when asked for; the earlier request with `home` false had
    // null in its place.
    const auto home = s_.query(R"({"op":"viewpoint","home":true})");
    ASSERT_TRUE(home);
    EXPECT_NE(home->at("published_home"), "null") << home->line;

    // The viewpoint goes back; one of another file, or with a look that cannot be, is refused and
    // changes nothing.
    const std::string restore = R"({"op":"viewpoint_set","viewpoint":)";
    ASSERT_EQ(settle(restore + text_of(&viewpoint) + "}"), R"("settled")");
    EXPECT_EQ(refusal(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "fingerprint", Value("ab")))) + "}"),
              rejected("This viewpoint belongs to another file, or the file changed since it was read"));
    // Taken before the four refused looks and compared after the last of them, so a look applied
    // in part by any of them would show.
    const std::string environment_before = text_of(member(&*std::make_unique<Value>(state()), "environment"));
    const std::string before = revision();
    // One look is changed step by step, and each step replaces the part that was refused before.
    // Otherwise the earlier refusal could come first and hide the one being tested. The sun set
    // along the way stays in place and is read back after the look is accepted.
    Value look = *member(&viewpoint, "look");
    look.if_object()->insert_or_assign("background", "pink");
    EXPECT_EQ(refusal(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "look", look))) + "}"),
              rejected("Unknown background pink"));
    // `environment` is a known background, unlike `pink`, so the refusal now comes from the model,
    // which has none.
    look.if_object()->insert_or_assign("background", "environment");
    look.if_object()->insert_or_assign("sun", korvel_base::json::parse(R"({"kind":"site","instant":1719835200})").value());
    EXPECT_EQ(refusal(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "look", look))) + "}"),
              rejected("This model has no environment background"));
    // The Rooms sheet's drawing (choice 0) has no placement in the model.
    look.if_object()->insert_or_assign("background", "sky");
    look.if_object()->insert_or_assign("drawing", korvel_base::json::parse(R"({"choice":0,"cut":true})").value());
    EXPECT_EQ(refusal(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "look", look))) + "}"),
              rejected("Missing: Geometry"));
    // Choices count the drawings of the project's sheets: 0 is Rooms, 1 is Section, and 2 is the
    // first past the end.
    look.if_object()->insert_or_assign("drawing", korvel_base::json::parse(R"({"choice":2,"cut":true})").value());
    EXPECT_EQ(refusal(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "look", look))) + "}"),
              rejected("The viewpoint's drawing is not in this model"));
    EXPECT_EQ(text_of(member(&*std::make_unique<Value>(state()), "environment")), environment_before);
    EXPECT_EQ(revision(), before) << "a refused look changes nothing";
    // A look at the site's sun, with the Section drawing placed.
    look.if_object()->insert_or_assign("drawing", korvel_base::json::parse(R"({"choice":1,"cut":true})").value());
    ASSERT_EQ(settle(restore + text_of(&*std::make_unique<Value>(with(viewpoint, "look", look))) + "}"), R"("settled")");
    const auto reread = s_.query(R"({"op":"viewpoint","home":false})");
    ASSERT_TRUE(reread);
    EXPECT_EQ(text_of(member(member(member(reread->result(), "viewpoint"), "look"), "background")), R"("sky")") << reread->line;
    // `summer_time` was not sent; it comes back as false.
    EXPECT_EQ(text_of(member(member(member(reread->result(), "viewpoint"), "look"), "sun")),
              R"({"instant":1719835200,"kind":"site","summer_time":false})");
    EXPECT_EQ(text_of(member(member(member(reread->result(), "viewpoint"), "look"), "drawing")), R"({"choice":1,"cut":true})");
    // The camera too, though the drawing's placement reloaded the model with the drawing's view.
    EXPECT_EQ(text_of(member(member(reread->result(), "viewpoint"), "camera")), text_of(member(&viewpoint, "camera")));

    // The view of `state` goes back exactly; a yaw of 2π does not.
    const Value model_view = view();
    ASSERT_EQ(settle(R"({"op":"view_set","view":)" + text_of(&model_view) + "}"), R"("settled")");
    // The comparison is between texts, so the numbers must survive the way out and back without
    // losing a digit.
    EXPECT_EQ(text_of(&*std::make_unique<Value>(view())), text_of(&model_view));
    // A copy, so `model_view` stays a valid view that later cases can alter in other ways.
    Value turned = *member(&model_view, "value");
    // The same number is accepted as an orbit step, where the limit includes a full turn. As a
    // camera angle a full turn is already out of range.
    turned.if_object()->insert_or_assign("angles", korvel_base::json::parse("[6.2831855,0]").value());
    EXPECT_EQ(refusal(R"({"op":"view_set","view":)" + text_of(&*std::make_unique<Value>(with(model_view, "value", turned))) + "}"),
              rejected("Nonfinite/out-of-range camera"));
    // Used twice: on its own it draws the refusal for the kind of view, and in the loop below it
    // is the second fault that the identity check must come before.
    const Value sheet_value = korvel_base::json::parse(R"({"kind":"sheet","fitted":false,"zoom":1,"center":[0,0]})").value();
    EXPECT_EQ(refusal(R"({"op":"view_set","view":)" + text_of(&*std::make_unique<Value>(with(model_view, "value", sheet_value))) + "}"),
              rejected("Incompatible view kind/projection"));
    // The identity comes first: a view without the file's fingerprint, or of another session,
    // is refused whatever its value.
    for (const auto& [key, changed] : {std::pair<std::string_view, Value>{"fingerprint", Value("")},
                                       std::pair<std::string_view, Value>{"session", Value(session + 1)},
                                       std::pair<std::string_view, Value>{"scale", Value(1.0000001)}})
        EXPECT_EQ(refusal(R"({"op":"view_set","view":)" +
                          text_of(&*std::make_unique<Value>(with(with(model_view, "value", sheet_value), key, changed))) + "}"),
                  rejected("View source/session/occurrence/viewport/schema mismatch"))
            << key;

    // On a sheet.
    ASSERT_EQ(settle(R"({"op":"activate","session":)" + std::to_string(session) + R"(,"target":{"kind":"sheet","index":0}})"),
              R"("settled")");
    // The viewpoint is unchanged and valid for the file; restoring it does not switch to its
    // entry, so that entry has to be on view already.
    EXPECT_EQ(refusal(restore + text_of(&viewpoint) + "}"), rejected("The viewpoint belongs to model 2; activate it first"));
    const auto sheet_home = s_.query(R"({"op":"viewpoint","home":true})");
    ASSERT_TRUE(sheet_home);
    EXPECT_EQ(sheet_home->error(), rejected("Only models have a Home view"));
    ASSERT_EQ(settle(navigate(R"({"action":"zoom","value":2})")), R"("settled")");
    // Kept for the rest of the test: it is put back as a view, gives the expected width of the
    // viewpoint, and is what the restored viewpoint must lead back to.
    const Value sheet_view = view();
    ASSERT_EQ(settle(R"({"op":"view_set","view":)" + text_of(&sheet_view) + "}"), R"("settled")");
    EXPECT_EQ(text_of(&*std::make_unique<Value>(view())), text_of(&sheet_view));
    Value huge = *member(&sheet_view, "value");
    // The number is 1e306: finite as a double, so it parses, but far beyond what a float holds, so
    // the view's own check has to refuse it.
    huge.if_object()->insert_or_assign("zoom", korvel_base::json::parse("0.01e308").value());
    EXPECT_EQ(refusal(R"({"op":"view_set","view":)" + text_of(&*std::make_unique<Value>(with(sheet_view, "value", huge))) + "}"),
              rejected("Nonfinite/out-of-range sheet view"));
    const auto sheet_point = s_.query(R"({"op":"viewpoint","home":false})");
    ASSERT_TRUE(sheet_point && sheet_point->result());
    const Value* camera = member(member(sheet_point->result(), "viewpoint"), "camera");
    // A sheet's viewpoint stores the width it shows in source pixels instead of a zoom. At zoom 2,
    // a viewport 1000 pixels wide shows 500.
    EXPECT_NEAR(real(member(camera, "width")),
                real(&(*member(&sheet_view, "viewport")->if_array())[0]) / real(member(member(&sheet_view, "value"), "zoom")), 1e-3)
        << sheet_point->line;
    // Fitting first moves the sheet away from the saved view, so the restore has something to
    // change.
    ASSERT_EQ(settle(navigate(R"({"action":"fit"})")), R"("settled")");
    ASSERT_EQ(settle(restore + text_of(member(sheet_point->result(), "viewpoint")) + "}"), R"("settled")");
    // With the viewport unchanged, turning the zoom into a width and back must give the same zoom,
    // digit for digit.
    EXPECT_EQ(text_of(member(&*std::make_unique<Value>(view()), "value")), text_of(member(&sheet_view, "value")));
    s_.finish_and_validate();
}

// Every real PDF at its first page (fit, zoom, the view given back) and every real SketchUp model
// that opens (orbit, fly, its viewpoint read and put back); a file that does not open names the
// open's failure.
TEST(AgentViewRealFiles, PdfPagesAndSketchUpModelsMoveAndComeBack) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    Session s;
    ASSERT_FALSE(s.identity().empty());
    // Counts the files that went through all their steps. If it is still 0 at the end the test is
    // skipped, so a run that checked nothing does not look like a pass.
    std::size_t moved = 0;
    // Unlike the fixture's helper, this returns the error text and not the whole line, so that a
    // refused flight can be compared with `rejected` below.
    const auto settle = [&](std::string_view command) -> std::string {
        auto ack = s.mutate(command);
        if (!ack || !ack->result() || ack->error() != "(none)") return ack ? ack->error() : "(no reply)";
        auto done = s.outcome(number(ack->at("operation")));
        return done ? done->at("status") : "(no reply)";
    };
    const auto view = [&] {
        auto reply = s.state();
        return reply ? text_of(member(reply->result(), "view")) : std::string();
    };
    // The kind is used as folder name and as file extension alike.
    for (std::string_view kind : {"pdf", "skp"}) {
        for (const std::string& name : korvel_testkit::real_fixture_names(kind, "." + std::string(kind))) {
            SCOPED_TRACE(name);
            const auto file = *root / kind / name;
            // SketchUp files are opened on their model at index 0, while PDFs name no target.
            auto ack = s.open(file.string(), kind == "skp" ? R"({"kind":"model","index":0})" : "");
            ASSERT_TRUE(ack && ack->result()) << (ack ? ack->line : "");
            auto opened = s.outcome(number(ack->at("operation")));
            ASSERT_TRUE(opened);
            // A file that cannot be opened is not a failure as long as the reply says why; it is
            // printed and left out of the count.
            if (opened->at("status") != R"("settled")") {
                EXPECT_NE(opened->at("detail"), "null") << opened->line;
                std::cout << "[ does not open ] " << name << ": " << opened->at("detail") << "\n";
                continue;
            }
            if (kind == "pdf") {
                EXPECT_EQ(settle(R"({"op":"navigate","action":{"action":"fit"}})"), R"("settled")");
                EXPECT_EQ(settle(R"({"op":"navigate","action":{"action":"zoom","value":2}})"), R"("settled")");
                const std::string zoomed = view();
                ASSERT_NE(zoomed, "null");
                // Without this second fit the zoomed view would still be on show, and putting it
                // back would prove nothing.
                EXPECT_EQ(settle(R"({"op":"navigate","action":{"action":"fit"}})"), R"("settled")");
                EXPECT_EQ(settle(R"({"op":"view_set","view":)" + zoomed + "}"), R"("settled")");
                EXPECT_EQ(view(), zoomed);
                ++moved;
                continue;
            }
            // Read before the camera moves, so it describes the view the model opened with.
            const auto point = s.until_ready(R"({"op":"viewpoint","home":false})");
            ASSERT_TRUE(point && point->result());
            ASSERT_EQ(point->error(), "(none)") << point->line;
            const std::string opened_view = view();
            EXPECT_EQ(settle(R"({"op":"navigate","action":{"action":"orbit","value":[0.4,0.1]}})"), R"("settled")");
            const std::string flight = settle(R"({"op":"navigate","action":{"action":"fly","value":{"travel":[0,0,0.5],"look":[0.1,0]}}})");
            // Whether the step fits within the camera's bounds depends on the model, so that one
            // refusal is accepted too; any other is a failure.
            EXPECT_TRUE(flight == R"("settled")" || flight == rejected("Flight exceeds camera travel limits; use Fit or Reset"))
                << flight;
            // The orbit has already turned the camera, so this holds whether or not the flight was
            // accepted.
            EXPECT_NE(view(), opened_view);
            EXPECT_EQ(settle(R"({"op":"viewpoint_set","viewpoint":)" + point->at("viewpoint") + "}"), R"("settled")");
            const auto restored = korvel_base::json::parse(view());
            const auto first = korvel_base::json::parse(opened_view);
            ASSERT_TRUE(restored && first);
            // The angles alone are compared here, and as text, so they must come back digit for
            // digit.
            EXPECT_EQ(text_of(member(member(&*restored, "value"), "angles")), text_of(member(member(&*first, "value"), "angles")));
            ++moved;
        }
    }
    if (moved == 0) GTEST_SKIP() << "no real file opened under " << root->string();
    s.finish_and_validate();
}

// ---- In this process ----

class WindowUi final : public control::UiPort {
public:
    // At one pixel per point, points and physical pixels are the same numbers, which keeps the
    // sizes in the tests below easy to follow.
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
    std::expected<void, std::string> set_viewport(const control::HostRecord& host, std::uint32_t width,
                                                  std::uint32_t height) override {
        const auto& a = host.view_area;
        // The program's own resizing code runs here; the window it acts on is the one thing
        // replaced.
        return host::control_bridge::set_viewport(::ui::tk::Rect{{a[0], a[1]}, {a[2], a[3]}}, pixels_per_point(), window,
                                                  width, height, nullptr);
    }
    // Remembers the size it was given, so a test can read what the resizing code asked for.
    struct Window final : host::control_bridge::ViewportWindow {
        std::pair<std::uint32_t, std::uint32_t> size{1280, 720};
        std::pair<std::uint32_t, std::uint32_t> physical_size() const override { return size; }
        void set_physical_size(std::uint32_t w, std::uint32_t h) override { size = {w, h}; }
        void set_windowed() override {}
    } window;
};

// Runs commands straight on an application in this process, with a scripted reader whose state a
// test can set to moments that are hard to hit from outside, such as a load in progress.
struct Harness {
    // Must be declared before `app`: members are initialised in order, and `make` sets this
    // pointer while `app` is being built. Declared after it, the pointer would be set back to
    // null.
    korvel_app::testing::ScriptedReader* reader = nullptr;
    korvel_app::application::Application app = make();
    // Requests are handed to `execute` directly, so the queue given here carries nothing.
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    WindowUi ui;
    // The same size as the window in `WindowUi`, so the two start out in agreement.
    control::HostRecord host{1280, 720};

    korvel_app::application::Application make() {
        auto scripted = std::make_unique<korvel_app::testing::ScriptedReader>();
        // Taken before ownership moves into the application. Moving the `unique_ptr` leaves the
        // reader where it is, so the pointer is good for as long as `app` lives.
        reader = scripted.get();
        return korvel_app::application::Application::create(std::move(scripted));
    }
    // Sheet entry 0 of document session 4 on view, 1000 × 800 source pixels, in a view area of
    // 1000 × 700 points.
    void show_sheet() {
        auto& state = reader->edit();
        // The second sheet gives the tests another entry that can be in the middle of opening
        // while entry 0 is on view.
        state.catalog.resize(2);
        state.catalog[0].sheet = true;
        state.catalog[1].sheet = true;
        state.content_kind = korvel_app::reader::ContentKind::Sheet;
        state.content_index = 0;
        // The document revision serves as the session number; a test that needs a valid
        // fingerprint has to give it this same 4 as its source.
        state.document_revision = 4;
        auto image = std::make_shared<korvel_app::sheet::SheetImage>();
        image->width = 1000;
        image->height = 800;
        state.sheet_image = image;
        state.sheet_content = image;
        // Both flags have to be off for the sheet to count as what is on view.
        app.home_shown = false;
        app.model_shown = false;
        host.view_area = {0, 0, 1000, 700};
    }
    control::actions::ArmResult run(Command::Value op) {
        return control::actions::execute(control, Command{std::move(op)}, app, ui, host);
    }
};

TEST(AgentViewInProcess, AFrameRefusedWhileASheetLoadsIsRefusedEvenWithAnEarlierFramePending) {
    Harness h;
    h.show_sheet();
    // An earlier frame waits for its sheet, and another entry is being opened.
    h.app.sheet_view_request.mode = korvel_app::application::SheetViewRequest::Mode::Region;
    // The waiting request is for the same sheet that the new frame means, so leftover state could
    // be mistaken for a sign that the new frame was taken.
    h.app.sheet_view_request.sheet = 0;
    h.reader->edit().opening = korvel_app::reader::Opening{korvel_app::reader::opening::Entry{1}};
    korvel_control::navigation::Navigation::Frame frame;
    frame.region.value = korvel_control::navigation::FrameRegion::Rect{{0, 0, 100, 100}};
    auto result = h.run(Command::Navigate{{frame}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, control::refusal_text(h.app));
    ASSERT_TRUE(h.app.notice()) << "the reason stays for the dispatch";
    EXPECT_EQ(h.app.notice()->key(), "busy.loading");
    // Operation numbers start from 0 in a new control state, so 0 here means that none was handed
    // out.
    EXPECT_EQ(h.control.last_operation, 0u) << "no operation was opened";
}

// Goes through three states of `opening`: a drawing being placed, another entry on its way, and
// nothing pending. The same actions get different answers in each.
TEST(AgentViewInProcess, OnlyAResetPassesWhileTheModelStaysOnViewAndItWaitsForTheModel) {
    Harness h;
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    model->identity = 3;
    model->navigation_data = true;
    // A flight step moves only a model whose scene holds geometry.
    model->geometry = true;
    model->scale = 5;
    // The reference is kept, and later steps change `opening` through it while the same
    // application goes on running.
    auto& state = h.reader->edit();
    // Four entries are needed for index 3 to exist, the one that matches the model's identity.
    state.catalog.resize(4);
    state.catalog[3].model = true;
    state.content_kind = korvel_app::reader::ContentKind::Model;
    state.document_revision = 4;
    state.resident_model = model;
    h.app.home_shown = false;
    h.app.model_shown = true;
    h.host.view_area = {0, 0, 1000, 700};
    using korvel_control::navigation::Navigation;
    const auto navigate = [&](Navigation::Value action) { return h.run(Command::Navigate{{action}}); };

    // A drawing being placed keeps the model on view: a reset passes and waits for the model.
    state.opening = korvel_app::reader::Opening{korvel_app::reader::opening::Drawing{}, true};
    // Orbit and flight would move the camera at once, so they are refused while the drawing is on
    // its way; a reset can be held back until the model arrives.
    EXPECT_EQ(navigate(Navigation::Orbit{0.1f, 0}).error().message, "Navigation requires active content");
    EXPECT_EQ(navigate(Navigation::Fly{{0, 0, 1}, {0, 0}}).error().message, "Navigation requires active content");
    ASSERT_TRUE(navigate(Navigation::Reset{}));
    const auto& record = h.control.operations.at(h.control.last_operation);
    // The operation stays open and notes which session and occurrence it expects, so that it can
    // be matched with the model that arrives: session 4, entry 3.
    EXPECT_TRUE(record.awaiting);
    EXPECT_TRUE(record.expects_session);
    EXPECT_EQ(record.session, 4u);
    EXPECT_EQ(record.expected_kind, 0u);
    EXPECT_EQ(record.expected_occurrence, 3u);
    // Another entry being opened replaces the model: nothing passes.
    state.opening = korvel_app::reader::Opening{korvel_app::reader::opening::Entry{1}};
    EXPECT_EQ(navigate(Navigation::Reset{}).error().message, "Navigation requires active content");

    // With nothing pending: a zero travel only turns, the camera moves by the travel's metres.
    state.opening.reset();
    // A copy, since the flight changes `h.app.camera` itself.
    const auto before = h.app.camera;
    ASSERT_TRUE(navigate(Navigation::Fly{{0, 0, 0}, {0.25f, 0}}));
    // The turn is about the eye, which stays where it was.
    const auto eye_before = korvel_app::camera::projection_extent(before, 1, 1000.0f / 700).eye;
    const auto eye_after = korvel_app::camera::projection_extent(h.app.camera, 1, 1000.0f / 700).eye;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(eye_after[i], eye_before[i], 1e-4) << i;
    // Guards against a flight that did nothing, for which the eye would also have stayed in place.
    EXPECT_NE(h.app.camera.yaw, before.yaw);
    const auto& done = h.control.operations.at(h.control.last_operation);
    // With nothing to wait for the step is carried out at once, in contrast to the reset above.
    EXPECT_FALSE(done.awaiting);
    EXPECT_EQ(done.expected_kind, 2u);
    EXPECT_EQ(navigate(Navigation::Pixel{}).error().message, "Pixel/anchored zoom are sheet-only");
    // The application's state shares this object, so the change takes effect without another edit.
    // Flight then reports "No drawable model", while a fit falls under the general rule about
    // active content.
    model->navigation_data = false;
    EXPECT_EQ(navigate(Navigation::Fly{{0, 0, 1}, {0, 0}}).error().message, "No drawable model");
    EXPECT_EQ(navigate(Navigation::Fit{}).error().message, "Navigation requires active content");
}

// The first half goes through the commands, the second calls the check directly, which allows
// cameras to be tried without building a whole viewpoint for each.
TEST(AgentViewInProcess, ASheetViewpointKeepsItsSourceWidthAcrossViewports) {
    Harness h;
    h.show_sheet();
    // Matches the document revision set by `show_sheet`, which ties the fingerprint to the
    // document on view.
    h.control.fingerprint.source = 4;
    h.control.fingerprint.valid = true;
    h.control.fingerprint.text = "ab";
    h.app.sheet_view = korvel_app::sheet::view::SheetView{2, {10, -5}, false};
    // Read in a 1000-pixel-wide view area at zoom 2: 500 source pixels across.
    auto read = h.run(Command::Viewpoint{false});
    ASSERT_TRUE(read) << read.error().message;
    const std::string text = korvel_base::json::to_text(*read);
    EXPECT_EQ(text, R"({"published_home":null,"viewpoint":{"camera":{"center":[10.0,-5.0],"fitted":false,"kind":"sheet",)"
                    R"("width":500.0},"entry":{"index":0,"kind":"sheet"},"fingerprint":"ab","schema":1}})");
    // Restored into a view area twice as wide: twice the zoom, the same source width.
    const auto viewpoint = korvel_control::viewpoint::read_viewpoint(korvel_base::json::Input(*member(&*read, "viewpoint")));
    ASSERT_TRUE(viewpoint);
    // The stored width of 500 across 2000 pixels gives zoom 4. Had the zoom itself been stored,
    // the sheet would come back at 2 and show twice as much.
    h.host.view_area = {0, 0, 2000, 700};
    // Starts from the fitted view, so the centre and the zoom found afterwards must both come from
    // the viewpoint.
    h.app.sheet_view = korvel_app::sheet::view::fit();
    ASSERT_TRUE(h.run(Command::ViewpointSet{*viewpoint}));
    EXPECT_EQ(h.app.sheet_view, (korvel_app::sheet::view::SheetView{4, {10, -5}, false}));

    korvel_control::view::View view;
    view.viewport = {2000, 700};
    view.value.value = korvel_control::view::ViewValue::Sheet{false, 2, {10, -5}};
    // Fitted, the view's own zoom stays; a width that is no width, or a zoom past the limits, is
    // refused.
    const auto fitted = control::viewpoint::check({korvel_control::viewpoint::Camera::Sheet{true, {0, 0}, 1}}, view);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(std::get<korvel_app::application::sheet_action::Set>(
                  std::get<korvel_app::application::commands::ChangeSheetView>(*fitted).action).zoom,
              2);
    // The first three are no widths at all. 1e-4 is positive, but 2000 pixels over it would be a
    // zoom of 20,000,000, past the limits.
    for (float bad : {0.0f, -1.0f, std::nanf(""), 1e-4f})
        EXPECT_EQ(control::viewpoint::check({korvel_control::viewpoint::Camera::Sheet{false, {0, 0}, bad}}, view).error(),
                  "The viewpoint's sheet region is out of range")
            << bad;
    // A model's camera is refused when the view is a sheet's, however reasonable its numbers are.
    EXPECT_EQ(control::viewpoint::check({korvel_control::viewpoint::Camera::Model{{0, 0}, {0, 0, 0}, 1, {}, {}}}, view).error(),
              "The viewpoint's camera does not match its entry");
}

TEST(AgentViewInProcess, ViewportSidesFrom64To2048) {
    Harness h;
    h.show_sheet();
    struct Case {
        std::array<std::uint32_t, 2> size;
        bool accepted;
    };
    // Both limits are themselves allowed. The refused cases break one side at a time, so the width
    // and the height are each shown to be checked.
    const Case cases[] = {{{64, 64}, true}, {{2048, 2048}, true}, {{63, 500}, false}, {{500, 63}, false},
                          {{2049, 500}, false}, {{500, 2049}, false}};
    for (const Case& c : cases) {
        const auto before = h.control.last_operation;
        auto result = h.run(Command::Viewport{c.size});
        EXPECT_EQ(result.has_value(), c.accepted) << c.size[0] << " x " << c.size[1];
        if (!c.accepted) {
            EXPECT_EQ(result.error().message, "Viewport dimensions must be 64..2048 physical pixels");
            // A refused size hands out no operation number.
            EXPECT_EQ(h.control.last_operation, before);
            continue;
        }
        const auto& record = h.control.operations.at(h.control.last_operation);
        // The operation is still pending when the command returns, and it keeps the requested size
        // so that the two can be compared later.
        EXPECT_TRUE(record.viewport_pending);
        EXPECT_EQ(record.requested_viewport, c.size);
        // The window keeps what it has beyond the view area (280 × 20 here).
        EXPECT_EQ(h.ui.window.size, (std::pair<std::uint32_t, std::uint32_t>{c.size[0] + 280, c.size[1] + 20}));
        // The view area in `host` stays at 1000 × 700, so the window has to go back as well;
        // otherwise the next case would work out its surplus from the size this one left.
        h.ui.window.size = {1280, 720};
    }
}

}  // namespace
}  // namespace agent_view_test
