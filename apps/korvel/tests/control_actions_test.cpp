// The executor frame: the capabilities reply, the arms this build has and the answers of the
// others, and the activity history an operation leaves in the agent's presence.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "korvel_app/reader/project_reader.hpp"
#include "control/actions.hpp"
#include "control/presence.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/schema.hpp"

namespace control {
namespace control_actions_test {
namespace {

using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::Command;
using namespace std::chrono_literals;

class NoUi final : public UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// Returns the member names in the order the object holds them, so a comparison pins the order as
// well as the names. The value must be an object, since the pointer from `if_object` is
// dereferenced unchecked.
std::vector<std::string> keys(const Value& value) {
    std::vector<std::string> out;
    for (const auto& member : *value.if_object()) out.push_back(member.key);
    return out;
}

TEST(ControlCapabilities, MembersAndLimits) {
    const Value caps = actions::capabilities();
    EXPECT_EQ(keys(caps), (std::vector<std::string>{"api", "build", "commands", "commit", "limits", "still",
                                                    "unavailable", "units"}));
    const Object& object = *caps.if_object();
    // Compared with the schema document itself rather than with literal text, so a change to the
    // schema needs no edit here.
    EXPECT_EQ(*object.find("commands"), korvel_control::schema::document());
    // The commit differs from build to build, so only its form is checked: 40 characters, none
    // outside lowercase hexadecimal.
    const std::string commit = *object.find("commit")->if_string();
    EXPECT_EQ(commit.size(), 40u);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << commit;

    // A copy without the two members checked above. What is left is compared as exact text, so a
    // change to a limit, a unit's wording or the build number has to be repeated here.
    Object rest = object;
    rest.erase("commands");
    rest.erase("commit");
    EXPECT_EQ(korvel_base::json::to_text(rest),
              R"({"api":1,"build":"1.2.0","limits":{"capture_pixels":4000000,"capture_png_bytes":16777216,)"
              R"("clients_served_concurrently":1,"dispatch_deadline_ms":30000,"flight_travel_metres":80,)"
              R"("operation_history":128,"page":100,"queue":16,"reply_bytes":25165824,"request_bytes":65536,)"
              R"("viewport_side_physical":[64,2048]},"still":{"platform":null},)"
              R"("unavailable":{"gpu_memory":"no driver probe","phase_timings":"not separately instrumented",)"
              R"("viewport":"effective size may be constrained by window manager; inspect state"},)"
              R"("units":{"camera_target":"centered Y-up model radius units; source Z-up metres",)"
              R"("flight":"local right/building-up/forward metres, normalized combined direction; look yaw/pitch )"
              R"(radians, negative yaw turns right; turn then travel","orbit":"radians",)"
              R"("pan":"viewport height fractions","sheet_center":"source pixels",)"
              R"("zoom":"positive factor; viewport center anchor"}})");
}

// Every operation with its fields at their defaults (sessions 0, no document open).
template <std::size_t... I>
std::vector<Command> every_command(std::index_sequence<I...>) {
    // The pack expands to one value-initialised command for each index, so the list follows the
    // variant's own order and a new alternative joins without an edit. Each alternative must be
    // default constructible.
    return {Command{std::variant_alternative_t<I, Command::Value>{}}...};
}

// Sorts each operation by the answer it must give; each group ends in `continue`, so only
// operations that no group claims reach the checks at the bottom. One control state and one
// application serve the whole loop, so the commands that succeed act on the same state the later
// ones see.
TEST(ControlActions, EveryArmAnswers) {
    // The queue stays empty throughout, because the commands go straight to `execute`.
    auto [tx, rx] = korvel_base::Channel<korvel_control::QueuedRequest>::bounded(1);
    ControlState control = session_state(std::move(rx), EndpointKind::StandardStreams, "1-1", korvel_base::system_clock());
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    NoUi ui;
    const HostRecord window{1280, 720};

    // Both calls must yield the same container, since one supplies the beginning of the range and
    // the other its end.
    const std::set<std::string_view> unavailable(actions::unavailable_operations().begin(),
                                                 actions::unavailable_operations().end());
    EXPECT_EQ(unavailable.size(), 0u);
    for (const Command& command : every_command(std::make_index_sequence<Command::operation_count>{})) {
        const std::string_view op = command.op();
        auto result = actions::execute(control, command, app, ui, window);
        // These operations need no document. The `&&` keeps `tree` from being called on a failed
        // result.
        if (op == "capabilities" || op == "state" || op == "diagnostics" || op == "home" || op == "lighting" ||
            op == "render_options") {
            EXPECT_TRUE(result && snapshot::tree(*result).is_object()) << op;
            continue;
        }
        // Has to be an assertion and not an expectation: the next line reads the error, which a
        // successful result does not hold.
        ASSERT_FALSE(result) << op;
        const auto& failure = result.error();
        // The executor does not carry these out itself. A capture, for one, is parked in the
        // control state and taken up by `capture::finish_frame` at the end of a frame.
        if (op == "capture" || op == "render_still" || op == "still_status" || op == "still_cancel") {
            EXPECT_EQ(failure.message, "Capture must use the host frame boundary") << op;
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        // The message prints the path between "path;" and "is", so the empty default path leaves
        // two spaces side by side in the expected text.
        if (op == "open") {
            // An empty path is no absolute path.
            EXPECT_EQ(failure.message, "Use an absolute path;  is relative");
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        // Session 0 matches nothing while no document is open, so the refusal is about the session
        // whatever the other fields hold.
        if (op == "list" || op == "find_elements" || op == "summarize_elements" || op == "element" ||
            op == "project_info" || op == "show_element_in_3d" || op == "sheet_zones" || op == "cutout" ||
            op == "sheet_links" || op == "sheet_labels" || op == "sheet_rows" || op == "open_sheet_link" ||
            op == "activate_sheet_link" || op == "activate_sheet_label" || op == "activate_sheet_row" ||
            op == "export_sheets" || op == "measurements" || op == "measure") {
            EXPECT_EQ(failure.message, "Stale document session");
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        // A fresh control state retains no operations, so no number can be found. The two commands
        // share the code but not the wording.
        if (op == "operation" || op == "cancel") {
            EXPECT_EQ(failure.message, op == "operation" ? "Operation expired or unknown in this instance" : "Unknown/expired operation");
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        // A default sunlight command picks none of the four actions and is refused for that, not
        // for the missing model, which is what `environment` reports.
        if (op == "environment" || op == "sunlight") {
            EXPECT_EQ(failure.message, op == "environment" ? "Environment requires an active model"
                                                           : "Choose exactly one Sunlight action: instant, follow, now or noon");
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        if (op == "activate" || op == "navigate" || op == "view_set" || op == "viewpoint" || op == "viewpoint_set" ||
            op == "viewport") {
            // Nothing is open and the home page is shown; this test's port has no window.
            const std::string_view expected = op == "activate"   ? "Stale document session"
                                              : op == "navigate" ? "Navigation requires active content"
                                              : op == "view_set" ? "No active restorable view"
                                              : op == "viewport" ? "This session has no window to resize"
                                                                 : "No file is open";
            EXPECT_EQ(failure.message, expected) << op;
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
            continue;
        }
        // The operations that may get this far. The set of unavailable names is empty, so
        // `contains` is false for each and the check below passes only when this is true: an
        // operation that is not listed here or handled above fails the test.
        const bool places_or_inspects = op == "appearance" || op == "drawings" || op == "drawing" || op == "link_models" ||
                                        op == "show_link_in_3d";
        EXPECT_NE(unavailable.contains(op), places_or_inspects) << op;
        // With no document open, an operation that names a session is refused for it first.
        const bool names_session = korvel_base::json::to_text(korvel_control::to_json(command)).find("\"session\"") !=
                                   std::string::npos;
        if (names_session && op != "view_set") {
            EXPECT_EQ(failure.message, "Stale document session") << op;
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Rejected);
        } else {
            EXPECT_EQ(failure.message, std::string(op) + " is not available in this build");
            EXPECT_EQ(failure.code, korvel_control::ControlErrorCode::Unavailable);
        }
    }
}

TEST(ControlActions, RefusalTextIsTheRefusalElseTheStatusLine) {
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    // With no notice set, the text falls back to the status line.
    EXPECT_EQ(refusal_text(app), korvel_app::application::status::text(app.status()));
    app.reader->notice() = korvel_app::application::Notice{korvel_app::application::notice::LinkUnknown{7}};
    EXPECT_EQ(refusal_text(app), "Sheet link 7 does not exist");
    // Reading the refusal must leave the notice in place.
    EXPECT_TRUE(app.notice());
}

// Feeds commands to the activity history of one connected agent under a clock that moves only when
// the test advances it. `clock` must stay declared before `control`: members are initialised in
// that order, and `make` hands the clock to the control state.
struct PresenceHarness {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    ControlState control;
    PresenceHarness() : control(make()) {
        // The same agent and session that `record` sends by default; commands from another session
        // leave no trace.
        control.presence = Presence{"Planner", "s-1", {}, std::nullopt, clock->now(), std::nullopt};
    }
    ControlState make() {
        auto [tx, rx] = korvel_base::Channel<korvel_control::QueuedRequest>::bounded(1);
        return session_state(std::move(rx), EndpointKind::StandardStreams, "1-1", clock);
    }
    // Builds a request line and puts it through the real decoder, then records it with the given
    // result. Nothing is executed, so paths and sessions need not exist. An empty session leaves
    // out the agent altogether. The assertion ends only this helper, not the calling test.
    void record(std::string_view command, const Value& result = Value(), std::string_view session = "s-1") {
        std::string line = R"({"api":1,"command":)" + std::string(command);
        if (!session.empty()) line += R"(,"agent":{"name":"Planner","session":")" + std::string(session) + "\"}";
        line += "}";
        auto request = korvel_control::decode_request(line);
        ASSERT_TRUE(request) << line;
        presence::activity(control, *request, result);
    }
    // Drops the times so that histories compare by kind, name and count alone. The newest entry
    // comes first.
    std::vector<AgentActivity> recent() const {
        std::vector<AgentActivity> out;
        for (const auto& r : control.presence->recent) out.push_back(r.activity);
        return out;
    }
};

// Text that does not parse becomes a default value rather than a failure, so a typing error in a
// test shows up only as a wrong count or kind.
Value parse(std::string_view text) {
    auto v = korvel_base::json::parse(text);
    return v ? *v : Value();
}

TEST(ControlPresence, ActivityHistory) {
    using Kind = AgentActivity::Kind;
    const AgentActivity view{Kind::View, {}, 0};
    {
        // Three navigations in a row merge into one entry that takes the time of the last. With
        // the start at t, the entry stands at t+2s and the highlight ends at t+4s.
        PresenceHarness h;
        h.record(R"({"op":"navigate","action":{"action":"fit"}})");
        h.clock->advance(1s);
        h.record(R"({"op":"navigate","action":{"action":"pixel"}})");
        h.clock->advance(1s);
        h.record(R"({"op":"navigate","action":{"action":"fit"}})");
        ASSERT_EQ(h.recent(), std::vector<AgentActivity>{view});
        EXPECT_EQ(h.control.presence->recent.front().at, h.clock->now());
        EXPECT_EQ(*h.control.presence->highlight_until, h.clock->now() + 2s);
    }
    {
        // Four different kinds go in and the three newest remain, so the open, being the oldest,
        // is gone.
        PresenceHarness h;
        h.record(R"({"op":"open","path":"/work/plans/Tower.vuve"})");
        h.record(R"({"op":"view_set","view":{"schema":1,"session":1,"fingerprint":"f","occurrence":0,"viewport":[64,64],"scale":1,"value":{"kind":"sheet","fitted":true,"zoom":1,"center":[0,0]}}})");
        h.record(R"({"op":"find_elements","session":1,"model":0})", parse(R"({"matches":[]})"));
        h.record(R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,1,1]})");
        EXPECT_EQ(h.recent(), (std::vector<AgentActivity>{{Kind::Look, {}, 0}, {Kind::Find, {}, 0}, view}));
    }
    {
        PresenceHarness h;
        // The count is the number of sheets, three here, and the name is the last part of the
        // path.
        h.record(R"({"op":"export_sheets","session":1,"sheets":[0,2,5],"format":"png","path":"/tmp/out/Set.pdf"})");
        // Adds up the group counts: 3 + 4 = 7. The negative count and the group without one add
        // nothing; subtracting the -1 would give 6.
        h.record(R"({"op":"summarize_elements","session":1,"model":0})",
                 parse(R"({"groups":[{"count":3},{"count":4},{"count":-1},{"name":"x"}]})"));
        // A path ending in a separator names its last folder, as `open` names its source.
        h.record(R"({"op":"open","path":"/work/plans/"})");
        EXPECT_EQ(h.recent(), (std::vector<AgentActivity>{{Kind::Open, "plans", 0},
                                                          {Kind::Find, {}, 7},
                                                          {Kind::Export, "Set.pdf", 3}}));
    }
}

TEST(ControlPresence, LoadingGoesInProgressAndReadsRecordNothing) {
    using Kind = AgentActivity::Kind;
    PresenceHarness h;
    // A result that is still loading is held as the activity in progress and does not enter the
    // history.
    h.record(R"({"op":"find_elements","session":1,"model":0})", parse(R"({"status":"loading"})"));
    ASSERT_TRUE(h.control.presence->in_progress);
    EXPECT_EQ(h.control.presence->in_progress->kind, Kind::Find);
    EXPECT_TRUE(h.recent().empty());
    // Four commands that must leave both the history and the activity in progress alone: two plain
    // reads, a change from another session and a change without an agent.
    h.record(R"({"op":"render_options"})");
    h.record(R"({"op":"state"})");
    h.record(R"({"op":"lighting","lit":true})", Value(), "another");
    h.record(R"({"op":"lighting","lit":true})", Value(), "");
    EXPECT_TRUE(h.recent().empty());
    EXPECT_TRUE(h.control.presence->in_progress);
    // With a field set, the same operation is a change. It enters the history and ends the
    // activity in progress, though that was of another kind.
    h.record(R"({"op":"render_options","mipmaps":true})");
    EXPECT_FALSE(h.control.presence->in_progress);
    EXPECT_EQ(h.recent(), (std::vector<AgentActivity>{{Kind::Light, {}, 0}}));
}

}  // namespace
}  // namespace control_actions_test
}  // namespace control
