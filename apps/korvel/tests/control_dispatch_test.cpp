// Request dispatch against the real application core, fed through a queue of our own so that
// deadlines, the queue's end and the per-frame cap can be set up exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/actions.hpp"
#include "control/control.hpp"
#include "control/presence.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/reply.hpp"
#include "korvel_control/schema.hpp"

namespace control {
namespace control_dispatch_test {
namespace {

using korvel_app::application::Application;
using korvel_base::Duration;
using korvel_base::json::Value;
using korvel_control::QueuedRequest;
using namespace std::chrono_literals;

// Handed to the control state by the Harness and expected back in every reply. The capabilities
// test spells the same value out as a literal, so a change here has to be made there too.
constexpr std::string_view identity = "7-1";
// Compared as part of every whole-line error reply, so a change of wording in the application
// fails nearly all refusal tests at once.
constexpr std::string_view hint = "Inspect state/capabilities; do not automatically replay mutations.";

// Records what dispatch asks of the window instead of doing it. The capture test reads both
// records: the count of immediate repaints and the list of delays asked for.
class FakeUi final : public UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(Duration delay) override { delayed.push_back(delay); }
    void clear_flight_request() override {}
    int repaints = 0;
    std::vector<Duration> delayed;
};

// The upkeep before the first request advances the revision of a new session to 1.
std::string error_line(std::string_view code, std::string_view detail, std::uint64_t revision = 1) {
    // Replies are compared as text, so the order of the keys matters as much as their values, and
    // a failure must carry an explicit null result. The code and detail are pasted in unescaped; a
    // detail with a quote or backslash would have to be passed already escaped.
    return std::string(R"({"api":1,"error":{"code":")") + std::string(code) + R"(","detail":")" + std::string(detail) +
           R"(","hint":")" + std::string(hint) + R"("},"instance":")" + std::string(identity) +
           R"(","result":null,"revision":)" + std::to_string(revision) + "}";
}

// One control state over an unbounded queue, on a clock that moves only when told to.
struct Harness {
    // Shared with the control state, so advancing it here moves the time that deadlines and
    // presence are judged by. It must be declared before use in the constructor body, which passes
    // it on.
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    // Optional so that a test can reset it: that drops the sender and closes the queue while the
    // control state still holds the receiving end. No submit may follow such a reset, since it
    // sends through this member.
    std::optional<korvel_base::Sender<QueuedRequest>> queue;
    // Empty until the constructor body has made the channel whose receiving end it takes over.
    std::optional<ControlState> control;
    Application app = Application::create(korvel_app::reader::project_reading());
    FakeUi ui;
    HostRecord window{1280, 720};

    // The kind decides which refusals can be reached: StandardStreams is the headless session
    // without a window or GPU renderer, LocalSocket the live one.
    explicit Harness(EndpointKind kind = EndpointKind::StandardStreams) {
        auto [tx, rx] = korvel_base::Channel<QueuedRequest>::unbounded();
        queue.emplace(std::move(tx));
        control.emplace(session_state(std::move(rx), kind, std::string(identity), clock));
    }

    // Queues one request line with its deadline `deadline_in` from now.
    korvel_base::OneShotReceiver<Value> submit(std::string_view line, Duration deadline_in = 30s) {
        // A line that does not decode fails the test but does not stop it, because the fatal
        // assertions cannot be used in a function that returns a value. Nothing is queued in that
        // case, and the receiver is still returned.
        auto request = korvel_control::decode_request(line);
        EXPECT_TRUE(request) << line << ": " << (request ? "" : request.error().text());
        auto [reply_tx, reply_rx] = korvel_base::Channel<Value>::oneshot();
        // The deadline is absolute and fixed at submission, so a negative `deadline_in` queues a
        // request that has already expired: -1ns puts it just before now.
        if (request) (void)queue->send(QueuedRequest{std::move(*request), std::move(reply_tx), clock->now() + deadline_in});
        // The explicit move is needed: a name from a structured binding is not moved implicitly on
        // return.
        return std::move(reply_rx);
    }

    // Stands for one frame's worth of requests, subject to the per-frame cap.
    void dispatch() { dispatch_requests(*control, app, ui, window); }

    // The request's reply as written, or "(none)" while it has none.
    static std::string reply(korvel_base::OneShotReceiver<Value>& rx) {
        // Asks without waiting, so a request that is still queued, held or pending shows as
        // "(none)" instead of blocking the test. The same receiver can be asked again after a
        // later dispatch.
        auto value = rx.try_recv();
        return value ? korvel_base::json::to_text(*value) : std::string("(none)");
    }

    // One full round trip. The clock does not move between submission and dispatch, so the
    // deadline is judged against the very instant it was computed from.
    std::string answer(std::string_view line, Duration deadline_in = 30s) {
        auto rx = submit(line, deadline_in);
        dispatch();
        return reply(rx);
    }
};

// The command is a complete JSON object and goes in without quotes. No revision is named, so only
// the instance check is satisfied here.
std::string instance_line(std::string_view command) {
    return std::string(R"({"api":1,"instance":")") + std::string(identity) + R"(","command":)" + std::string(command) + "}";
}

// The number in each name is the place of the check in the order of refusals. Many requests break
// later rules as well, so the answer shows which check comes first: case 8 has a wrong api, a
// wrong instance and a stale revision and must be refused for the api, while case 9 corrects the
// api and must be refused for the instance.
TEST(ControlDispatch, RefusalsInTheirOrder) {
    // A bare member without surrounding braces, to be spliced into a request. Its session is one
    // of the two that case 3 marks as disconnected.
    const std::string agent = R"("agent":{"name":"Planner","session":"s-1"})";
    struct Case {
        std::string_view name;
        EndpointKind kind;
        // Runs on the new harness before the request is queued, so it can put the control state
        // into the condition the case needs.
        std::function<void(Harness&)> setup;
        std::string line;
        Duration deadline_in;
        std::string expected;
    };
    const auto headless = EndpointKind::StandardStreams;
    const auto live = EndpointKind::LocalSocket;
    // A callable that does nothing, because calling an empty std::function would throw.
    const auto nothing = [](Harness&) {};
    const std::string still_status = R"({"api":1,"command":{"op":"still_status","job":1}})";
    const Case cases[] = {
        {"1 deadline before now", headless, nothing, R"({"api":2,"agent":{"name":"","session":""},"command":{"op":"state"}})",
         -1ns, error_line("expired", "Request expired before dispatch")},
        {"2 agent name", headless, nothing, R"({"api":2,"agent":{"name":" ","session":""},"command":{"op":"state"}})", 30s,
         error_line("disconnected", "Agent name must be 1–64 printable characters")},
        {"2 agent session", headless, nothing, R"({"api":2,"agent":{"name":"a","session":"x\ty"},"command":{"op":"state"}})",
         30s, error_line("disconnected", "Agent session must be 1–64 printable characters")},
        {"3 disconnected by the user", headless, [](Harness& h) { h.control->disconnected_sessions = {"s-0", "s-1"}; },
         R"({"api":2,)" + agent + R"(,"command":{"op":"still_status","job":1}})", 30s,
         error_line("disconnected",
                    "The user disconnected this agent in Tavlix. Ask them before connecting again; restarting the MCP "
                    "server starts a new connection.")},
        {"4 headless still status", headless, nothing, R"({"api":2,"command":{"op":"still_status","job":1}})", 30s,
         error_line("unavailable", "Headless sessions run no ray-traced stills")},
        {"4 headless still cancel", headless, nothing, R"({"api":1,"command":{"op":"still_cancel","job":1}})", 30s,
         error_line("unavailable", "Headless sessions run no ray-traced stills")},
        {"5 needs a window", headless, nothing, R"({"api":2,"command":{"op":"capture","operation":1}})", 30s,
         error_line("unavailable",
                    "capture needs a window; this headless session has none. Use the running Tavlix app instead.")},
        {"6 needs a GPU renderer", headless, nothing, R"({"api":2,"command":{"op":"render_still","operation":1}})", 30s,
         error_line("unavailable",
                    "render_still needs a GPU renderer; this headless session has none. Use the running Tavlix app "
                    "instead.")},
        {"7 stills", live, nothing, R"({"api":2,"command":{"op":"render_still","operation":1}})", 30s,
         error_line("still_unavailable", "Ray-traced stills require a supported Mac")},
        {"7 still status", live, nothing, still_status, 30s,
         error_line("still_unavailable", "Ray-traced stills require a supported Mac")},
        {"8 api", headless, nothing, R"({"api":2,"instance":"wrong","revision":9,"command":{"op":"home"}})", 30s,
         error_line("rejected", "Tavlix 1.2.0 speaks control API 1; use the tavlix-cli installed with it")},
        {"9 instance", headless, nothing, R"({"api":1,"instance":"wrong","revision":9,"command":{"op":"state"}})", 30s,
         error_line("rejected", "Wrong or missing instance identity")},
        {"10 revision", headless, nothing, R"({"api":1,"revision":9,"command":{"op":"capabilities"}})", 30s,
         error_line("rejected", "Stale state revision; inspect state")},
        {"11 capture pending", live,
         [](Harness& h) {
             // The receiver goes away with this lambda. Nobody reads the first capture's reply;
             // what counts is that the pending slot is occupied.
             auto [tx, rx] = korvel_base::Channel<Value>::oneshot();
             auto capture = korvel_control::decode_request(R"({"api":1,"command":{"op":"capture","operation":1}})");
             // A failure here leaves only the lambda, not the test; the case then goes on without
             // a pending capture.
             ASSERT_TRUE(capture);
             h.control->pending_capture.emplace(QueuedRequest{std::move(*capture), std::move(tx), h.clock->now()});
         },
         R"({"api":1,"command":{"op":"capture","operation":2}})", 30s, error_line("busy", "A capture is already pending")},
        {"11 capture in flight", live, [](Harness& h) { h.control->capture_in_flight.emplace(ControlState::CaptureInFlight{1, h.clock->now()}); },
         R"({"api":1,"command":{"op":"capture","operation":2}})", 30s, error_line("busy", "A capture is already pending")},
        {"12 the operation failed", headless, nothing, R"({"api":1,"revision":1,"command":{"op":"list","session":3}})", 30s,
         error_line("rejected", "Stale document session")},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps the revision at 1 and stops one case's setup from
        // reaching the next.
        Harness h(c.kind);
        c.setup(h);
        EXPECT_EQ(h.answer(c.line, c.deadline_in), c.expected) << c.name;
    }
}

// The other side of the boundary from the -1ns case: with 0ns the deadline equals now, and the
// answer comes from a later check instead of being "expired".
TEST(ControlDispatch, DeadlineEqualToNowStillPasses) {
    Harness h;
    EXPECT_EQ(h.answer(R"({"api":1,"command":{"op":"still_cancel","job":1}})", 0ns),
              error_line("unavailable", "Headless sessions run no ray-traced stills"));
}

TEST(ControlDispatch, InstanceIsDemandedOfMutationsAndOfRequestsThatNameOne) {
    struct Case {
        std::string line;
        // Empty means that the request must succeed; otherwise it is the exact detail of the
        // expected error.
        std::string expected_detail;
    };
    // The same detail covers an absent instance and a wrong one. A read may leave the instance
    // out, but one that names "7-2" is refused, and render_options counts as a mutation or a query
    // depending on whether it sets a value or passes null.
    const std::string missing = "Wrong or missing instance identity";
    // No file is open in a new harness, so session 1 matches nothing. Getting this detail shows
    // that the request went past the instance check and reached its own operation.
    const std::string stale = "Stale document session";
    const Case cases[] = {
        {R"({"api":1,"command":{"op":"home"}})", missing},
        {R"({"api":1,"command":{"op":"open","path":"/x.vuve"}})", missing},
        {R"({"api":1,"command":{"op":"render_options","mipmaps":false}})", missing},
        {R"({"api":1,"instance":"7-2","command":{"op":"state"}})", missing},
        // Reads, exports and a render_options query need no instance; these reach their arms.
        {R"({"api":1,"command":{"op":"viewpoint"}})", "No file is open"},
        {R"({"api":1,"command":{"op":"render_options","instancing":null}})", ""},
        {R"({"api":1,"command":{"op":"export_sheets","session":1,"sheets":[0],"format":"pdf","path":"/tmp/a.pdf"}})", stale},
        {R"({"api":1,"command":{"op":"drawings","session":1,"occurrence":0}})", stale},
        {instance_line(R"({"op":"cancel","operation":5})"), "Unknown/expired operation"},
        {instance_line(R"({"op":"open","path":"x.vuve"})"), "Use an absolute path; x.vuve is relative"},
    };
    for (const Case& c : cases) {
        Harness h;
        const std::string reply = h.answer(c.line);
        // The search includes the quotes around the detail, so a longer message that merely begins
        // with the expected text does not match.
        if (c.expected_detail.empty())
            EXPECT_EQ(reply.find("\"error\""), std::string::npos) << c.line << "\n" << reply;
        else
            EXPECT_NE(reply.find("\"detail\":\"" + c.expected_detail + "\""), std::string::npos) << c.line << "\n" << reply;
    }
}

TEST(ControlDispatch, SuccessCarriesTheResultAndCurrentRevision) {
    Harness h;
    // Names the current revision, 1, and the right instance, so both optional checks are exercised
    // on their passing side.
    const std::string reply = h.answer(R"({"api":1,"revision":1,"instance":"7-1","command":{"op":"capabilities"}})");
    // On success the error key is left out altogether, which is why the instance follows the api
    // directly.
    EXPECT_TRUE(reply.starts_with(R"({"api":1,"instance":"7-1","result":{"api":1,"build":"1.2.0","commands":{)")) << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with(R"(},"revision":1})")) << reply.substr(reply.size() - 200);
    EXPECT_EQ(reply.find("\"error\""), std::string::npos);
}

TEST(ControlDispatch, CapabilitiesRepliesAreThoseOfAFreshlyBuiltDocument) {
    // The reply is made from the object built once per process; it is byte for byte the reply
    // of an object built anew, schema document included, on the first request and the later ones.
    auto fresh = korvel_control::reply::make(identity, 1, std::nullopt);
    fresh.result = actions::capabilities();
    const std::string expected = korvel_base::json::to_text(korvel_control::reply::send(std::move(fresh)));
    // Guards the comparison below: without it, the test would also pass if the schema were missing
    // from both sides.
    ASSERT_NE(expected.find(korvel_base::json::to_text(korvel_control::schema::document())), std::string::npos);
    Harness h;
    // The expected text holds revision 1, so the loop also shows that reading the capabilities
    // does not advance the revision.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.answer(R"({"api":1,"command":{"op":"capabilities"}})"), expected) << i;
}

TEST(ControlDispatch, AtMostSixteenRequestsPerCall) {
    Harness h;
    std::vector<korvel_base::OneShotReceiver<Value>> replies;
    // One more than the cap. With no file open each of these is refused, but a refusal is a reply
    // too and uses up a place.
    for (int i = 0; i < 17; ++i) replies.push_back(h.submit(R"({"api":1,"command":{"op":"viewpoint"}})"));
    h.dispatch();
    for (int i = 0; i < 16; ++i) EXPECT_NE(Harness::reply(replies[i]), "(none)") << i;
    // The seventeenth is neither answered nor dropped; it stays queued for the next call.
    EXPECT_EQ(Harness::reply(replies[16]), "(none)");
    h.dispatch();
    EXPECT_EQ(Harness::reply(replies[16]), error_line("rejected", "No file is open"));
}

TEST(ControlDispatch, ClosedQueueSetsEndpointClosedOnceDrained) {
    Harness h;
    auto rx = h.submit(R"({"api":1,"command":{"op":"state"}})");
    // Drops the sender while a request is still queued. That request must be answered before the
    // end of the queue is acted on.
    h.queue.reset();
    h.dispatch();
    EXPECT_NE(Harness::reply(rx), "(none)");
    EXPECT_TRUE(h.control->endpoint_closed);
    // Dispatching again after the end has been seen must be harmless and leave the mark in place.
    h.dispatch();
    EXPECT_TRUE(h.control->endpoint_closed);
}

TEST(ControlDispatch, ReadsBetweenFramesAnswerAsTheFrameWouldAndHoldTheFirstOtherRequest) {
    const std::string state = R"({"api":1,"command":{"op":"state"}})";
    // A mutation between two reads, so it needs the instance. Turning lighting off shows as
    // `unlit` becoming true in the application.
    const std::string lighting = instance_line(R"({"op":"lighting","lit":false})");
    // Answered in one frame's dispatch, as the reference.
    Harness frame;
    std::vector<korvel_base::OneShotReceiver<Value>> expected;
    for (const std::string* line : {&state, &lighting, &state}) expected.push_back(frame.submit(*line));
    frame.dispatch();

    Harness h;
    std::vector<korvel_base::OneShotReceiver<Value>> replies;
    for (const std::string* line : {&state, &lighting, &state}) replies.push_back(h.submit(*line));
    // The first read is answered, then the lighting request is taken off the queue and held. The
    // read behind it has to wait, or it would overtake the change.
    EXPECT_FALSE(dispatch_reads(*h.control, h.app, h.ui, h.window)) << "the lighting change needs a frame";
    EXPECT_EQ(Harness::reply(replies[0]), Harness::reply(expected[0]));
    EXPECT_EQ(Harness::reply(replies[1]), "(none)");
    EXPECT_TRUE(h.control->held_request.has_value());
    EXPECT_FALSE(h.app.unlit);
    // The held request goes first, then the rest of the queue, so the replies match those of the
    // reference harness one for one.
    h.dispatch();
    EXPECT_FALSE(h.control->held_request.has_value());
    EXPECT_TRUE(h.app.unlit);
    EXPECT_EQ(Harness::reply(replies[1]), Harness::reply(expected[1]));
    EXPECT_EQ(Harness::reply(replies[2]), Harness::reply(expected[2]));

    // With nothing but reads, every one is answered; an empty queue answers true, a closed one
    // false with the endpoint marked closed.
    auto read = h.submit(state);
    // The return value tells whether reading may go on without a frame: true here after the read
    // and again below on an empty queue.
    EXPECT_TRUE(dispatch_reads(*h.control, h.app, h.ui, h.window));
    EXPECT_NE(Harness::reply(read), "(none)");
    EXPECT_TRUE(dispatch_reads(*h.control, h.app, h.ui, h.window));
    h.queue.reset();
    EXPECT_FALSE(dispatch_reads(*h.control, h.app, h.ui, h.window));
    EXPECT_TRUE(h.control->endpoint_closed);
}

TEST(ControlDispatch, PresenceFollowsTheRequestsThatCarryAnAgent) {
    Harness h;
    h.answer(R"({"api":1,"command":{"op":"state"}})");
    EXPECT_FALSE(h.control->presence);

    h.answer(R"({"api":1,"agent":{"name":"Planner","session":"s-1"},"command":{"op":"state"}})");
    ASSERT_TRUE(h.control->presence);
    const auto first_seen = h.control->presence->last_seen;
    // A made-up entry that serves as a marker: it survives if the presence is kept and vanishes if
    // it is replaced.
    h.control->presence->recent.push_front(RecentActivity{AgentActivity{AgentActivity::Kind::View, {}, 0}, first_seen});

    // The same session under a new name keeps its presence; refused requests still refresh it.
    h.clock->advance(5s);
    // Refused for its api, yet the name and time are still updated, so the presence is handled
    // before the api check.
    h.answer(R"({"api":2,"agent":{"name":"Planner 2","session":"s-1"},"command":{"op":"state"}})");
    EXPECT_EQ(h.control->presence->name, "Planner 2");
    EXPECT_EQ(h.control->presence->last_seen, first_seen + 5s);
    EXPECT_EQ(h.control->presence->recent.size(), 1u);

    // A request without an agent leaves it alone; another session replaces it.
    h.answer(R"({"api":1,"command":{"op":"state"}})");
    EXPECT_EQ(h.control->presence->session, "s-1");
    h.answer(R"({"api":1,"agent":{"name":"Other","session":"s-2"},"command":{"op":"state"}})");
    EXPECT_EQ(h.control->presence->session, "s-2");
    // The marker is gone, which shows a new presence and not the old one with its session changed.
    EXPECT_TRUE(h.control->presence->recent.empty());

    // An invalid agent stops before the presence is touched.
    h.answer(R"({"api":1,"agent":{"name":"","session":"s-3"},"command":{"op":"state"}})");
    EXPECT_EQ(h.control->presence->session, "s-2");
}

TEST(ControlDispatch, AcceptedCaptureWaitsForTheFrameBoundary) {
    // Needs the live kind, since a headless session refuses a capture for want of a window.
    Harness h(EndpointKind::LocalSocket);
    auto first = h.submit(R"({"api":1,"agent":{"name":"a","session":"s"},"command":{"op":"capture","operation":1}})");
    auto second = h.submit(R"({"api":1,"command":{"op":"capture","operation":2}})");
    h.dispatch();
    // An accepted capture is parked, not answered, and a repaint is requested so that a frame
    // comes. The second request, in the same dispatch, already finds the slot taken.
    EXPECT_EQ(Harness::reply(first), "(none)");
    ASSERT_TRUE(h.control->pending_capture);
    EXPECT_EQ(h.ui.repaints, 1);
    EXPECT_EQ(Harness::reply(second), error_line("busy", "A capture is already pending"));
    ASSERT_TRUE(h.control->presence);
    // Only the accepted capture leaves an activity; the refused one carried no agent.
    ASSERT_EQ(h.control->presence->recent.size(), 1u);
    EXPECT_EQ(h.control->presence->recent.front().activity.kind, AgentActivity::Kind::Look);
    // The host's upkeep keeps frames coming while it waits.
    snapshot::update(*h.control, h.app, h.ui, h.window);
    EXPECT_FALSE(h.ui.delayed.empty());
    EXPECT_EQ(h.ui.delayed.back(), 16ms);
}

TEST(ControlDispatch, RefusalSlotIsEmptiedBeforeTheOperation) {
    Harness h;
    // Planted by hand to stand for what an earlier command left behind.
    h.app.reader->notice() = korvel_app::application::Notice{korvel_app::application::notice::FrameHome{}};
    // A failure with nothing refused carries no reason, whatever an earlier command left.
    EXPECT_EQ(h.answer(R"({"api":1,"command":{"op":"sheet_links","session":1,"occurrence":0}})"),
              error_line("rejected", "Stale document session"));
    // The operation failed without setting a notice of its own, so an empty slot here means the
    // old one was cleared.
    EXPECT_FALSE(h.app.notice());
}

}  // namespace
}  // namespace control_dispatch_test
}  // namespace control
