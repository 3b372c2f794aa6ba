// The window's agents switch: the switch read from its state file, the start-up record with its
// notice, the panel's events applied frame by frame with the live endpoint slot (filled here by
// a control session of the test's own), Disconnect and the connected agent's view.
#include "control/agent_access.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "control/control.hpp"
#include "control/endpoint_availability.hpp"
#include "host/services/agents.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/testkit.hpp"

namespace agent_access_test {
namespace {

using korvel_app::failure::UserFailure;

// Only the members after the schema version vary between the cases. A missing file and a missing
// `enabled` both read as off, while an `enabled` of another type is an error and never falls back
// to a default.
TEST(AgentAccessFile, SwitchOrUnreadableWithItsReason) {
    struct Case {
        const char* name;
        const char* data;  // the members after "store" and "schema_version"; null: no file
        // None when the read must fail; the failure's code and detail are then checked instead.
        std::optional<bool> enabled;
        const char* failure;  // how the failure's detail begins when it fails (the file's path follows)
    };
    const Case cases[] = {
        {"no file is the default, off", nullptr, false, nullptr},
        {"an empty data object is off", R"(,"data":{})", false, nullptr},
        {"on", R"(,"data":{"enabled":true})", true, nullptr},
        {"off", R"(,"data":{"enabled":false,"folders":[]})", false, nullptr},
        {"a string switch", R"(,"data":{"enabled":"yes"})", std::nullopt, "Invalid agent access switch"},
        {"a number switch", R"(,"data":{"enabled":1})", std::nullopt, "Invalid agent access switch"},
        // The state reader refuses a document without its data before the switch is read.
        {"no data", "", std::nullopt, "Invalid state schema or payload"},
    };
    for (const auto& c : cases) {
        // Each case has a folder of its own, so a file written for one case cannot be found by the
        // case that expects none.
        korvel_testkit::TempDir dir;
        const auto path = dir / "agent-access.json";
        if (c.data)
            korvel_testkit::write_file(path, std::string(R"({"store":"agent_access","schema_version":1)") + c.data + "}");
        const auto read = control::agent_access::read_file(path);
        if (c.enabled) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().fmt();
            EXPECT_EQ(*read, *c.enabled) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().code, UserFailure::StateUnreadable) << c.name;
            ASSERT_TRUE(read.error().detail) << c.name;
            EXPECT_TRUE(read.error().detail->starts_with(c.failure)) << c.name << ": " << *read.error().detail;
        }
    }
}

// Errors found before the switch is looked at keep their own code. The first document has a valid
// switch, so its schema number alone causes StateNewer; the second belongs to another store and is
// StateUnreadable.
TEST(AgentAccessFile, FailuresOfTheFileItselfPassUnchanged) {
    korvel_testkit::TempDir dir;
    const auto path = dir / "agent-access.json";
    korvel_testkit::write_file(path, R"({"store":"agent_access","schema_version":7,"data":{"enabled":true}})");
    auto read = control::agent_access::read_file(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, UserFailure::StateNewer);
    EXPECT_EQ(read.error().detail, "schema 7");

    korvel_testkit::write_file(path, R"({"store":"settings","schema_version":1,"data":{}})");
    read = control::agent_access::read_file(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, UserFailure::StateUnreadable);
    ASSERT_TRUE(read.error().detail);
    EXPECT_LE(read.error().detail->size(), 2051u);
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using control::AgentAccessState;
using control::AgentAccessStatus;
using Kind = control::AgentAccessStatus::Kind;
namespace events = control::switch_events;

// The two texts tell the start paths apart: the first is the refusal when the switch or the run's
// wish asks for the endpoint, the second when a control socket path was given.
constexpr std::string_view unavailable_here = "Agent control of this window is unavailable in this build";
constexpr std::string_view live_refused = "Live local control is unavailable in this build";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests compare whole file texts, so the order of these members must match the order in which
// the store writes them.
std::string document(std::string_view data) {
    return std::string(R"({"data":)") + std::string(data) + R"(,"schema_version":1,"store":"agent_access"})";
}

// The record as the window builds it at start, with its one reconcile.
struct Window {
    AgentAccessState state;
    control::LiveEndpointSlot slot;
    control::WakeHandle wake = std::make_shared<const std::function<void()>>([] {});

    // The reconcile runs inside the constructor, so the first state a test sees already holds the
    // notice of a refused start. An error in place of the path stands for a missing state folder.
    explicit Window(const std::expected<fs::path, std::string>& store, std::optional<fs::path> socket = std::nullopt,
                    bool run_access = false)
        : state(control::endpoint_availability(store, std::move(socket), run_access)) {
        control::endpoint_availability_twin(state, slot, wake);
    }
    // Takes the events by value with an empty default, so a call without arguments is a frame in
    // which nothing was pressed.
    control::AgentsPanelView frame(std::vector<std::uint8_t> queued = {}) {
        return control::agent_access::apply_switch(state, queued, slot, wake);
    }
};

// The file decides the first notice: off gives none, on gives a refused start, and an unreadable
// file leaves the switch off with a NotSaved notice.
TEST(AgentAccessStart, TheSwitchAndTheNoticeOfTheFirstFrame) {
    struct Case {
        const char* name;
        const char* file;  // the document; null: no file
        bool enabled;
        // Whether the state still has a path to save to. It is dropped after an unreadable file,
        // so later events cannot overwrite what the user has there.
        bool store_kept;
        AgentAccessStatus status;
    };
    const Case cases[] = {
        {"first run", nullptr, false, true, {}},
        {"switched on", R"({"enabled":true,"folders":[]})", true, true, {Kind::Unavailable, std::string(unavailable_here)}},
        // The state reader refuses a document whose data is no object before the switch is read.
        {"data a number", "5", false, false, {Kind::NotSaved, "state.unreadable: Invalid state schema or payload; file: "}},
        {"a text switch", R"({"enabled":"yes"})", false, false, {Kind::NotSaved, "state.unreadable: Invalid agent access switch"}},
    };
    for (const auto& c : cases) {
        korvel_testkit::TempDir dir;
        const fs::path path = dir / "agent-access.json";
        if (c.file) korvel_testkit::write_file(path, document(c.file));
        Window w(path);
        EXPECT_EQ(w.state.enabled, c.enabled) << c.name;
        EXPECT_EQ(w.state.store_path.has_value(), c.store_kept) << c.name;
        EXPECT_EQ(w.state.status.kind, c.status.kind) << c.name;
        // An unreadable file's notice ends with the file it names.
        EXPECT_TRUE(w.state.status.text.starts_with(c.status.text)) << c.name << ": " << w.state.status.text;
        // The reason is recorded in every case, also where the switch is off and no notice shows
        // it.
        EXPECT_EQ(w.state.default_endpoint, unavailable_here);
        EXPECT_FALSE(w.slot);
        const auto view = w.frame();
        EXPECT_EQ(view.status, w.state.status) << c.name;
        EXPECT_FALSE(view.endpoint_running);
        EXPECT_FALSE(view.connected_agent);
    }

    // Without a state folder the switch works for the run only.
    Window none(std::unexpected(std::string("Settings storage requires LOCALAPPDATA")));
    EXPECT_EQ(none.state.status, (AgentAccessStatus{Kind::NotSaved, "Settings storage requires LOCALAPPDATA"}));
    // The on event leads to a refused start, whose notice replaces the one about storage.
    none.frame({events::on});
    EXPECT_TRUE(none.state.enabled);
    EXPECT_EQ(none.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(unavailable_here)}));
}

TEST(AgentAccessSwitch, EventsOfOneFrameAreStoredInOrder) {
    korvel_testkit::TempDir dir;
    const fs::path path = dir / "agent-access.json";
    // `folders` and `x` are there to show that storing the switch changes `enabled` alone and
    // keeps the members beside it.
    korvel_testkit::write_file(path, document(R"({"enabled":false,"folders":["/home/a"],"x":1})"));
    Window w(path);
    // On and off end at the text the file began with, so this comparison cannot tell whether
    // anything was written. The next frame, which ends at on, shows that the store works.
    w.frame({events::on, events::off});
    EXPECT_FALSE(w.state.enabled);
    EXPECT_EQ(read_text(path), document(R"({"enabled":false,"folders":["/home/a"],"x":1})"));
    EXPECT_EQ(w.state.status, AgentAccessStatus{}) << "the off event leaves nothing to try";

    const auto view = w.frame({events::on, events::off, events::on});
    EXPECT_TRUE(w.state.enabled);
    EXPECT_EQ(read_text(path), document(R"({"enabled":true,"folders":["/home/a"],"x":1})"));
    // The reconcile acts on the last state: one refused start, not repeated by later frames.
    EXPECT_EQ(view.status, (AgentAccessStatus{Kind::Unavailable, std::string(unavailable_here)}));
    EXPECT_TRUE(w.state.start_attempted);
    // The notice is cleared by hand so that a repeated start would show: a second refusal would
    // put it back.
    w.state.status = {};
    w.frame();
    EXPECT_EQ(w.state.status, AgentAccessStatus{});

    // An unreadable file at start is never written; its notice stays until a start replaces it.
    korvel_testkit::write_file(path, document(R"({"enabled":"yes"})"));
    const std::string before = read_text(path);
    Window unreadable(path);
    unreadable.frame({events::on});
    EXPECT_EQ(read_text(path), before);
    // The switch still turns on for this run, although its file is left as it was.
    EXPECT_TRUE(unreadable.state.enabled);
    EXPECT_EQ(unreadable.state.status.kind, Kind::Unavailable);
}

TEST(AgentAccessSwitch, AFailedStoreKeepsTheSwitchAndSaysWhy) {
    korvel_testkit::TempDir dir;
    const fs::path folder = dir / "state";
    // Built while the folder does not exist yet, which counts as a first run and keeps the store
    // path. The file takes the folder's place only afterwards, so the failure comes from writing
    // and not from the read at start.
    Window w(folder / "agent-access.json");
    ASSERT_TRUE(w.state.store_path);
    // The state folder is a file now: nothing can be written under it.
    korvel_testkit::write_file(folder, std::string_view("not a folder"));
    w.state.start_attempted = true;  // as after a refused start: only the store speaks
    w.state.enabled = false;
    w.state.run_access = true;
    const auto view = w.frame({events::on});
    EXPECT_TRUE(w.state.enabled);
    // Both the store and the start fail in this frame. The reconcile runs after the events, so the
    // notice of the refused start is the one that remains.
    EXPECT_EQ(view.status.kind, Kind::Unavailable) << "the on event asks for a start again";

    // Off also withdraws the run access set above, so no start follows and the notice of the
    // failed write stays visible.
    w.frame({events::off});
    EXPECT_FALSE(w.state.enabled);
    EXPECT_EQ(w.state.status.kind, Kind::NotSaved);
    EXPECT_TRUE(w.state.status.text.starts_with("state.write: ")) << w.state.status.text;
}

// A wish from the command line asks for a start although the stored switch is off, and an off
// event withdraws it. The second half needs a socket path to show that its refusal differs from
// the default endpoint's.
TEST(AgentAccessSwitch, CommandLineChoices) {
    korvel_testkit::TempDir dir;
    const fs::path path = dir / "agent-access.json";

    // --agent-access with the switch off; turning it off forgets the run's wish, on retries once.
    Window run(path, std::nullopt, true);
    EXPECT_EQ(run.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(unavailable_here)}));
    run.frame({events::on, events::off});
    EXPECT_FALSE(run.state.run_access);
    // Cleared so that a start made by the following empty frame would be seen.
    run.state.status = {};
    run.frame();
    EXPECT_EQ(run.state.status, AgentAccessStatus{});
    run.frame({events::on});
    EXPECT_EQ(run.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(unavailable_here)}));

    // --control-socket starts (and is refused) with the switch off; off forgets the path.
    fs::remove(path);
    Window socket(path, dir / "tavlix.sock");
    EXPECT_EQ(socket.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(live_refused)}));
    EXPECT_TRUE(socket.state.start_attempted);
    // While the socket path is held it decides which start is tried, so on repeats the socket's
    // refusal.
    socket.frame({events::on});
    EXPECT_EQ(socket.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(live_refused)}));
    socket.frame({events::off});
    EXPECT_FALSE(socket.state.control_socket);
    EXPECT_EQ(socket.state.status.text, live_refused) << "turning off leaves the last notice";
    // With the path forgotten, the same event now reaches the default endpoint and gets its
    // different refusal.
    socket.frame({events::on});
    EXPECT_EQ(socket.state.status, (AgentAccessStatus{Kind::Unavailable, std::string(unavailable_here)}));
    EXPECT_FALSE(socket.slot);
}

TEST(AgentAccessSwitch, TheRefusedStartReleasesTheWakeHandle) {
    auto wake = std::make_shared<const std::function<void()>>([] {});
    const auto started = control::start_live_endpoint("/tmp/tavlix.sock", wake);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), live_refused);
    // A count of 1 shows that the refused start left no copy of the handle behind, which would
    // otherwise keep the callback alive.
    EXPECT_EQ(wake.use_count(), 1);
}

// The folder, the link and the regular file are tried under the same client name, so each has to
// be removed before the next is made.
TEST(AgentAccessClient, OnlyARegularFileBesideTheProgram) {
    korvel_testkit::TempDir dir;
    const fs::path program = dir / "tavlix";
    korvel_testkit::write_file(program, std::string_view("program"));
    const fs::path client = dir / "tavlix-cli";
    EXPECT_EQ(control::client_path(program), std::nullopt) << "no client";
    fs::create_directory(client);
    EXPECT_EQ(control::client_path(program), std::nullopt) << "a folder";
    fs::remove(client);
    korvel_testkit::write_file(dir / "elsewhere", std::string_view("client"));
    // The target is a regular file, so the refusal comes from the link itself and not from what it
    // points to.
    fs::create_symlink(dir / "elsewhere", client);
    EXPECT_EQ(control::client_path(program), std::nullopt) << "a symbolic link";
    fs::remove(client);
    korvel_testkit::write_file(client, std::string_view("client"));
    // The expected path is made canonical because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(control::client_path(program), fs::canonical(client).string());
    // The program reached through a link is looked beside its own file.
    fs::create_directory(dir / "bin");
    // `bin` holds no client, so a search beside the link instead of beside its target would find
    // nothing.
    fs::create_symlink(program, dir / "bin" / "tavlix");
    EXPECT_EQ(control::client_path(dir / "bin" / "tavlix"), fs::canonical(client).string());
    EXPECT_EQ(control::client_path(""), std::nullopt);
    // A client does lie in this folder, but the program named does not exist, so no path is given.
    EXPECT_EQ(control::client_path(dir / "missing"), std::nullopt);
}

// A live endpoint's control session of the test's own in the slot, over a queue it feeds.
struct Filled : Window {
    // Shared with the control session, so advancing it in a test also ages the agent's presence.
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    // The sending end of the session's request queue. It is optional because the channel is only
    // made in the constructor's body.
    std::optional<korvel_base::Sender<korvel_control::QueuedRequest>> queue;

    explicit Filled(const fs::path& store) : Window(store) {
        auto [tx, rx] = korvel_base::Channel<korvel_control::QueuedRequest>::unbounded();
        queue.emplace(std::move(tx));
        // The base constructor has already reconciled with an empty slot and the switch off; from
        // here on the window has a running endpoint.
        slot = std::make_shared<control::ControlState>(
            control::session_state(std::move(rx), control::EndpointKind::LocalSocket, "7-1", clock));
        // Switched on: the reconcile keeps the running endpoint.
        state.enabled = true;
    }
    // Puts an agent straight into the slot, last seen at the fake clock's present time and without
    // activities, replacing the one before.
    void present(std::string session, std::string name = "Planner") {
        slot->presence = control::Presence{std::move(name), std::move(session), {}, std::nullopt, clock->now(), std::nullopt};
    }
};

// Gives dispatch the UI port it needs without a window: a scale of 1, and repaint requests that go
// nowhere.
class FakeUi final : public control::UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// Disconnecting clears the presence but keeps the session's id in a bounded list, and dispatch
// uses that list to refuse the session later.
TEST(AgentAccessLive, DisconnectForgetsTheAgentAndItsSession) {
    korvel_testkit::TempDir dir;
    Filled w(dir / "agent-access.json");
    w.present("s-1");
    auto view = w.frame();
    EXPECT_TRUE(view.endpoint_running);
    ASSERT_TRUE(view.connected_agent);
    EXPECT_EQ(view.connected_agent->name, "Planner");

    view = w.frame({events::disconnect});
    EXPECT_FALSE(w.slot->presence);
    EXPECT_FALSE(view.connected_agent);
    EXPECT_EQ(w.slot->disconnected_sessions, (std::deque<std::string>{"s-1"}));
    w.frame({events::disconnect});
    EXPECT_EQ(w.slot->disconnected_sessions.size(), 1u) << "nobody to disconnect";

    // With s-1 these make 17 sessions for a list that holds 16, so the oldest, s-1, drops out and
    // s-2 becomes the front.
    for (int i = 2; i <= 17; ++i) {
        w.present("s-" + std::to_string(i));
        w.frame({events::disconnect});
    }
    ASSERT_EQ(w.slot->disconnected_sessions.size(), 16u);
    EXPECT_EQ(w.slot->disconnected_sessions.front(), "s-2");
    EXPECT_EQ(w.slot->disconnected_sessions.back(), "s-17");

    // Dispatch refuses the disconnected session's next request.
    auto request = korvel_control::decode_request(R"({"api":1,"agent":{"name":"Planner","session":"s-17"},"command":{"op":"state"}})");
    ASSERT_TRUE(request);
    auto [reply_tx, reply_rx] = korvel_base::Channel<korvel_base::json::Value>::oneshot();
    ASSERT_TRUE(w.queue->send(korvel_control::QueuedRequest{std::move(*request), std::move(reply_tx), w.clock->now() + 30s}));
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    FakeUi ui;
    control::HostRecord window{1280, 720};
    control::dispatch_requests(*w.slot, app, ui, window);
    // Dispatch answers within the call, so the reply is polled without waiting.
    const auto reply = reply_rx.try_recv();
    ASSERT_TRUE(reply);
    EXPECT_NE(korvel_base::json::to_text(*reply).find(R"("code":"disconnected")"), std::string::npos)
        << korvel_base::json::to_text(*reply);
    // A refused request must not make the agent present again.
    EXPECT_FALSE(w.slot->presence);

    // The switch turned off with no socket stops the endpoint.
    w.frame({events::on});
    EXPECT_TRUE(w.slot) << "a running endpoint is not started again";
    view = w.frame({events::off});
    EXPECT_FALSE(w.slot);
    EXPECT_FALSE(view.endpoint_running);
    // No attempt counts as made after the stop, which leaves a later on event free to start the
    // endpoint.
    EXPECT_FALSE(w.state.start_attempted);
}

TEST(AgentAccessLive, TheConnectedAgentWhileRecentAndItsWork) {
    korvel_testkit::TempDir dir;
    Filled w(dir / "agent-access.json");
    using control::AgentActivity;
    const AgentActivity measured{AgentActivity::Kind::Measure, {}, 0};
    const AgentActivity opening{AgentActivity::Kind::Open, "a.vuve", 0};
    w.present("s-1");
    // The only recent activity, so a case that expects `measured` as the current one can only get
    // it from here.
    w.slot->presence->recent.push_front({measured, w.clock->now()});

    const auto seen = w.clock->now();
    // The limit is inclusive: at exactly 45 s the agent is still shown, and one millisecond later
    // it is not.
    w.clock->advance(45s);
    EXPECT_TRUE(w.frame().connected_agent) << "45.0 s ago";
    w.clock->advance(1ms);
    EXPECT_FALSE(w.frame().connected_agent) << "45.001 s ago";
    w.slot->presence->last_seen = w.clock->now() + 10s;
    EXPECT_TRUE(w.frame().connected_agent) << "a last-seen instant after now";
    // Now is 45.001 s after `seen`, so this puts the last sight 1 ms ago and the agent is shown in
    // all the cases below.
    w.slot->presence->last_seen = seen + 45s;

    struct Case {
        const char* name;
        std::optional<control::OperationPhase> newest;  // the newest retained operation's phase
        bool highlighted;
        bool in_progress;
        std::optional<AgentActivity> current;
    };
    // Work in progress is current unless the newest operation has settled. Without such work, the
    // newest recent activity is current while the newest operation is queued or the highlight
    // lasts; with neither, nothing is.
    const Case cases[] = {
        {"idle", std::nullopt, false, false, std::nullopt},
        {"newest settled", control::OperationPhase::Settled, false, true, std::nullopt},
        {"newest queued", control::OperationPhase::Queued, false, false, measured},
        {"queued and loading", control::OperationPhase::Queued, false, true, opening},
        {"highlighted", std::nullopt, true, false, measured},
    };
    for (const auto& c : cases) {
        w.slot->operations.clear();
        if (c.newest) {
            // Operation 3 stays queued beside operation 4, so the settled case shows that only the
            // newest one counts.
            w.slot->operations[3].status = control::OperationPhase::Queued;
            w.slot->operations[4].status = *c.newest;
        }
        w.slot->presence->highlight_until = c.highlighted ? std::optional(w.clock->now() + 1s) : std::nullopt;
        w.slot->presence->in_progress = c.in_progress ? std::optional(opening) : std::nullopt;
        const auto view = w.frame();
        ASSERT_TRUE(view.connected_agent) << c.name;
        EXPECT_EQ(view.connected_agent->current, c.current) << c.name;
        // The recent list keeps its entry in every case, also when nothing is current.
        ASSERT_EQ(view.connected_agent->recent.size(), 1u);
        EXPECT_EQ(view.connected_agent->recent.front().activity, measured);
    }

    // The panel's form: the agent's name, its activities by the panel's kinds.
    w.slot->presence->highlight_until = w.clock->now() + 1s;
    // Set together with the highlight, the work in progress wins: the panel shows Open as current,
    // and Measure only among the recent activities.
    w.slot->presence->in_progress = opening;
    ui::agents::AgentsPanelState panel;
    // An event left waiting before the write, to show that filling the panel does not empty its
    // queue.
    panel.events = {events::on};
    host::services::write_agents_panel(panel, w.frame(), true, w.clock->now());
    EXPECT_TRUE(panel.shown);
    EXPECT_TRUE(panel.enabled);
    EXPECT_EQ(panel.agent_name, "Planner");
    ASSERT_EQ(panel.recent_activities.size(), 1u);
    EXPECT_EQ(panel.recent_activities[0].kind, ui::agents::ActivityKind::Measure);
    ASSERT_TRUE(panel.current_activity);
    EXPECT_EQ(panel.current_activity->kind, ui::agents::ActivityKind::Open);
    EXPECT_EQ(panel.current_activity->name, "a.vuve");
    EXPECT_EQ(panel.events, (std::vector<std::uint8_t>{events::on})) << "the queue is the host's to take";
}

}  // namespace
}  // namespace agent_access_test
