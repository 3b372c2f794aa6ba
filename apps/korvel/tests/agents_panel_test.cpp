// The agents button, its glyph and its pop-down in scripted frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/agents/agents.hpp"
#include "ui/agents/button_style.hpp"
#include "ui_frames.hpp"

namespace agents_panel_test {
namespace {

using namespace ui_test;
using ui::agents::ActivityKind;
using ui::agents::AgentActivity;
using ui::agents::AgentsPanelState;

// Points per glyph unit: 24 units span 20 points, so a glyph painted at 100 has its middle at 100
// + 12 * 20/24 = 110, the centre the painting test expects.
constexpr float unit = 20.0f / 24.0f;

// Strips the two direction marks (U+2068 and U+2069), so that drawn text can be compared with
// plain strings even where a name is wrapped in them.
std::string bare(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
    return text;
}

// An activity that starts at the default instant; the tests that use it look at the kind, name and
// count.
AgentActivity doing(ActivityKind kind, std::string name = {}, std::uint64_t count = 0) {
    return AgentActivity{korvel_base::Instant{}, kind, std::move(name), count};
}

TEST(AgentGlyph, MotionFollowsThePulseAndTheKeyCurve) {
    const auto& p = ui::theme::light_palette();
    struct Case {
        std::uint8_t state;
        double time;
        float scale;
        std::optional<float> glow;
    };
    // The phase is the fractional part of time over period: 4.9 / 1.4 = 3.5 gives 0.5, and -0.7 /
    // 1.4 = -0.5 wraps to 0.5 as well. States 1 and 0 stay at scale 1 at the same time that puts
    // state 3 at its peak.
    const Case cases[] = {
        {3, 0.0, 0.94f, std::nullopt},  // phase 0: no pulse
        {3, 0.7, 1.08f, 11.0f},         // phase 0.5 of 1.4 s
        {3, 1.4 * 3 + 0.7, 1.08f, 11.0f},
        {3, -0.7, 1.08f, 11.0f},        // a time before zero still gives a phase in [0, 1)
        {2, 1.6, 1.05f, std::nullopt},  // phase 0.5 of 3.2 s
        {1, 0.7, 1.0f, std::nullopt},
        {0, 0.7, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto m = ui::agents::glyph_motion(c.state, c.time, p);
        EXPECT_NEAR(m.star_scale, c.scale, 1e-5) << int(c.state) << " at " << c.time;
        // This has to be an ASSERT: the block below dereferences m.glow on the strength of the
        // case having a glow.
        ASSERT_EQ(m.glow.has_value(), c.glow.has_value()) << int(c.state) << " at " << c.time;
        if (c.glow) {
            // The first value is the glow's radius in glyph units; the painting test finds it
            // again as a circle of 11 * unit.
            EXPECT_NEAR(m.glow->first, *c.glow, 1e-5);
            // The amber highlight at 0.32 of itself, premultiplied.
            EXPECT_EQ(m.glow->second, (ui::tk::Colour{77, 59, 2, 82}));
        }
    }
    struct Key {
        double t;
        float size, opacity;
    };
    // The four keys themselves, where no smoothing shows, and 1.5, which holds the last key's
    // values instead of wrapping round to 0.5.
    for (const Key& k : {Key{0, 1, 1}, Key{0.45, 0.45f, 0.35f}, Key{0.6, 1.2f, 1}, Key{1, 1, 1}, Key{1.5, 1, 1}}) {
        const auto [size, opacity] = ui::agents::key_curve(k.t);
        EXPECT_NEAR(size, k.size, 1e-5) << k.t;
        EXPECT_NEAR(opacity, k.opacity, 1e-5) << k.t;
    }
    // Halfway between two keys the smooth step is at half.
    EXPECT_NEAR(ui::agents::key_curve(0.525).first, (0.45f + 1.2f) / 2, 1e-5);
    // The dot runs half a period behind the spark.
    EXPECT_EQ(ui::agents::glyph_motion(3, 0.0, p).dot, ui::agents::key_curve(0.5));
    // Phase 0.95 plus the half period is 1.45, which must wrap to 0.45, the smallest and faintest
    // key. Without the wrap the curve would hold its last key and give 1 and 1.
    const auto late = ui::agents::glyph_motion(3, 0.95 * 1.4, p);
    EXPECT_NEAR(late.dot.first, 0.45f, 1e-4);
    EXPECT_NEAR(late.dot.second, 0.35f, 1e-4);

    // The outline is centred on the origin with y pointing down, in four quarters of 14 points.
    // Adding 14 to an index therefore gives the matching point a quarter turn on: 4 is the upper
    // tip and 18 the right one.
    const auto star = ui::agents::star_outline();
    ASSERT_EQ(star.size(), 56u);
    EXPECT_EQ(star[4], (ui::tk::Vec2{0, -10.002f}));     // the upper tip
    EXPECT_NEAR(star[14 + 4].x, 10.002f, 1e-5);          // the right tip, a quarter turn on
    EXPECT_NEAR(star[28 + 11].y, 2.585f, 1e-5);          // the lower-left corner
}

TEST(AgentGlyph, PaintsTheStarStrokedStillAndFilledWhileWorking) {
    const auto& p = ui::theme::light_palette();
    Frames f;
    // State 3 at 0.7 s is phase 0.5, so the glow is at radius 11 and the star at scale 1.08. The
    // glow has to be the first shape, or it would cover the star.
    f.run([&](Ui& ui) { ui::agents::paint_agent_glyph(ui.painter(), 100, 100, 3, 0.7, p); });
    const auto& shapes = f.ctx->shapes();
    ASSERT_FALSE(shapes.empty());
    EXPECT_EQ(shapes[0].kind, Shape::Circle);
    EXPECT_NEAR(shapes[0].radius, 11 * unit, 1e-4);
    EXPECT_EQ(shapes[0].rect.center(), (Vec2{110, 110}));
    EXPECT_EQ(shapes[1].kind, Shape::Polygon);
    EXPECT_EQ(shapes[1].colour, p.yellow);
    EXPECT_EQ(shapes[1].points.size(), 56u);
    // The upper tip, scaled about the middle: 110 - 10.002 * 1.08 * 20/24 is about 100.998.
    EXPECT_NEAR(shapes[1].points[4].y, 110 - 10.002f * 1.08f * unit, 1e-3);

    // The same moment in state 0: no glow comes first, so the star is shape 0, and its fill is
    // transparent with the colour moved to the stroke.
    f.run([&](Ui& ui) { ui::agents::paint_agent_glyph(ui.painter(), 100, 100, 0, 0.7, p); });
    const auto& still = f.ctx->shapes();
    ASSERT_EQ(still[0].kind, Shape::Polygon);
    EXPECT_EQ(still[0].colour, ui::tk::transparent);
    EXPECT_EQ(still[0].stroke_colour, p.text_secondary);
    // Switched off, the dot is only ringed.
    EXPECT_EQ(std::count_if(still.begin(), still.end(), [](const Shape& s) { return s.kind == Shape::Circle; }), 0);
}

// Each step adds one fact to the same state: 0 is switched off, 1 is on without an agent, 2 has an
// agent and 3 has an agent at work. These are the numbers that glyph_motion and paint_agent_glyph
// take.
TEST(AgentGlyph, StateFollowsTheAgentAndItsWork) {
    AgentsPanelState s;
    EXPECT_EQ(ui::agents::glyph_state(s), 0);
    s.enabled = true;
    EXPECT_EQ(ui::agents::glyph_state(s), 1);
    s.agent_name = "Helper";
    EXPECT_EQ(ui::agents::glyph_state(s), 2);
    s.current_activity = doing(ActivityKind::Look);
    EXPECT_EQ(ui::agents::glyph_state(s), 3);
}

TEST(AgentsPanel, ShellWordQuotesOnlyWhatAShellWouldSplit) {
    struct Case {
        std::string_view path, word;
    };
    // A single quote inside a quoted word closes the quotes, adds an escaped quote and opens them
    // again. The letter \xC3\xB6 needs no quotes but the no-break space does, and an empty path
    // becomes '' so that it still counts as a word. The no-break literals are split after \xA0
    // because a hex escape would swallow the "b" of "break" as another digit.
    const Case cases[] = {
        {"/usr/local/bin/tavlix-cli", "/usr/local/bin/tavlix-cli"},
        {"/opt/My Tools/tavlix-cli", "'/opt/My Tools/tavlix-cli'"},
        {"/home/o'neil/tavlix-cli", "'/home/o'\\''neil/tavlix-cli'"},
        {"/tmp/$(reboot)/cli", "'/tmp/$(reboot)/cli'"},
        {"/tmp/a;b", "'/tmp/a;b'"},
        {"/home/j\xC3\xB6rg/cli", "/home/j\xC3\xB6rg/cli"},
        {"/tmp/no\xC2\xA0" "break", "'/tmp/no\xC2\xA0" "break'"},
        {"", "''"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::agents::shell_word(c.path), c.word) << c.path;
}

// The button at the top right of an 800-point screen, as the top bar places it.
struct PanelFrames : Frames {
    // Lives across frames: a test sets it up before a frame and reads what the panel changed or
    // appended after it.
    AgentsPanelState state;
    // Reset by frame() along with popups, so both describe the last frame alone.
    bool blocked = false;
    std::vector<Rect> popups;
    bool shown = false;
    // The last frame's output, which repaint_ms() reads.
    FullOutput out;
    // Spans x 700 to 732 and y 20 to 52; the pop-down's expected place is measured against it.
    const Rect button_rect = Rect::from_min_size({700, 20}, {32, 32});

    // English is set because the tests find nodes and text by their English wording.
    PanelFrames() {
        in_english();
        state.shown = true;
    }
    // Runs one frame with the button in its place. The clock handed to the button stands at 1000 s
    // in all frames; the time that "Copied" is measured by moves on with the frames instead.
    FullOutput frame(std::vector<InputEvent> events = {}) {
        blocked = false;
        popups.clear();
        out = run(std::move(events), [&](Ui& ui) {
            ui.child(button_rect, Direction::LeftToRight, [&](Ui& bar) {
                ui::agents::ButtonEnv env{state, blocked, popups, korvel_base::Instant::from_nanos(1'000'000'000'000)};
                shown = ui::agents::button(env, bar);
            });
        });
        return out;
    }
    // Needs a frame to have run, as it looks the label up among that frame's nodes. A missing
    // label is reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value; the click then goes to the zero point.
    Vec2 centre_of(std::string_view label) const {
        auto n = node(label);
        EXPECT_TRUE(n.has_value()) << label;
        return n ? n->rect.center() : Vec2{};
    }
    // The text drawn in the last frame, without direction marks. The local list hides the member
    // of the same name.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Shape& s : ctx->shapes())
            if (s.kind == Shape::Text) out.push_back(bare(s.text));
        return out;
    }
    // Matches a whole text shape, so part of a longer sentence does not count.
    bool shows(std::string_view text) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Empty when the frame asked for no repaint, which differs from 0, a repaint at once.
    std::optional<double> repaint_ms() const {
        if (!out.repaint_delay) return std::nullopt;
        return std::chrono::duration<double, std::milli>(*out.repaint_delay).count();
    }
};

TEST(AgentsPanel, NoButtonWhileNotShown) {
    PanelFrames f;
    f.state.shown = false;
    // Starts with the pop-down open to show that hiding the button also closes it, instead of
    // leaving it to reappear later.
    f.state.popdown_open = true;
    f.frame(click(f.button_rect.center()));
    EXPECT_FALSE(f.shown);
    EXPECT_FALSE(f.node("AI agents"));
    EXPECT_FALSE(f.state.popdown_open);
    EXPECT_TRUE(f.popups.empty());
}

TEST(AgentsPanel, HoverTextAndRepaintsFollowTheAgent) {
    struct Case {
        std::optional<std::string> agent;
        std::optional<AgentActivity> activity;
        std::string_view hover;
        std::optional<double> repaint_ms;
    };
    // Without an agent nothing moves, so no repaint is asked for. A connected agent gets about 15
    // frames a second (66 ms) and a working one about 30 (33 ms).
    const Case cases[] = {
        {std::nullopt, std::nullopt, "AI agents", std::nullopt},
        {"Helper", std::nullopt, "Helper is connected", 66},
        {"Helper", doing(ActivityKind::Open, "Tower.vuve"), "Helper: Opening Tower.vuve", 33},
    };
    for (const Case& c : cases) {
        PanelFrames f;
        f.state.agent_name = c.agent;
        f.state.current_activity = c.activity;
        f.frame();
        EXPECT_TRUE(f.shown);
        EXPECT_EQ(f.repaint_ms(), c.repaint_ms) << c.hover;
        f.frame({move_to(f.button_rect.center())});
        // The tip needs the pointer to rest for a while; twelve frames of 50 ms give it 0.6 s.
        for (int i = 0; i < 12; ++i) f.frame();
        const auto tip = f.shapes_in("tavlix-tooltip#" + std::to_string(Id::from("agents-button").value));
        auto text = std::find_if(tip.begin(), tip.end(), [](const Shape& s) { return s.kind == Shape::Text; });
        // Stops here when no tip was drawn, since the next line dereferences the iterator.
        ASSERT_NE(text, tip.end()) << c.hover;
        EXPECT_EQ(bare(text->text), c.hover);
    }
}

TEST(AgentsPanel, PopDownOpensBlocksAndClosesOnAPressOutside) {
    PanelFrames f;
    f.frame();
    f.frame(click(f.button_rect.center()));
    EXPECT_TRUE(f.state.popdown_open);
    EXPECT_TRUE(f.blocked);
    ASSERT_EQ(f.popups.size(), 1u);
    // Below the top bar, its right edge at the button's.
    EXPECT_EQ(f.popups[0].min.y, 72);
    EXPECT_EQ(f.popups[0].max.x, f.button_rect.max.x);
    EXPECT_TRUE(f.shows("Let AI agents use Tavlix"));

    // A press inside must leave the pop-down open, unlike the press at {20, 500}.
    f.frame(click(f.popups[0].center()));
    EXPECT_TRUE(f.state.popdown_open);
    f.frame(click({20, 500}));
    EXPECT_FALSE(f.state.popdown_open);
    f.frame();
    EXPECT_FALSE(f.blocked);

    // The button closes it again too.
    f.frame(click(f.button_rect.center()));
    // The button ends at y 52 and the pop-down starts at 72, so this press is also one outside the
    // pop-down. The two ways of closing must not cancel out and open it again.
    f.frame(click(f.button_rect.center()));
    EXPECT_FALSE(f.state.popdown_open);
}

TEST(AgentsPanel, TheSwitchAndDisconnectOnlyAppendEvents) {
    PanelFrames f;
    // Opened through the state, so no click on the button comes into the test.
    f.state.popdown_open = true;
    f.state.notice = {ui::agents::NoticeKind::Unavailable, "the socket folder is missing"};
    f.frame();
    EXPECT_TRUE(f.shows("An AI agent on this computer can open projects, find elements, measure and export drawings for you, "
                        "and show you what it looked at."));
    // The output is kept in its own variable because the next frame overwrites `out`. Event 1 asks
    // for the switch to go on.
    const FullOutput switched = f.frame(click(f.centre_of("Let AI agents use Tavlix")));
    EXPECT_EQ(f.state.events, (std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(f.state.enabled);  // agent control writes it back
    // A still window draws the next frame at once, in which agent control takes the event.
    EXPECT_EQ(switched.repaint_delay, std::chrono::nanoseconds::zero());
    f.frame();
    EXPECT_TRUE(f.shows("AI agents can't connect: the socket folder is missing"));

    // The panel appends and does not clear, so the test empties the list itself, in the place of
    // agent control.
    f.state.events.clear();
    f.state.enabled = true;
    f.state.agent_name = "Helper";
    // A count of 1 checks the singular "sheet".
    f.state.current_activity = doing(ActivityKind::Export, "Plans.pdf", 1);
    f.frame();
    EXPECT_TRUE(f.shows("Working now"));
    EXPECT_TRUE(f.shows("Exporting 1 sheet"));
    const FullOutput disconnected = f.frame(click(f.centre_of("Disconnect")));
    EXPECT_EQ(f.state.events, (std::vector<std::uint8_t>{ui::agents::events::disconnect}));
    EXPECT_EQ(disconnected.repaint_delay, std::chrono::nanoseconds::zero());
    // The switch is still on in the state, so this click asks for off, event 0, and it lands
    // behind the disconnect (2) that nobody has taken yet.
    f.frame(click(f.centre_of("Let AI agents use Tavlix")));
    EXPECT_EQ(f.state.events, (std::vector<std::uint8_t>{2, 0}));
}

TEST(AgentsPanel, CopyingThePromptKeepsCopiedForTwoSeconds) {
    PanelFrames f;
    f.state.popdown_open = true;
    f.state.enabled = true;
    // The space in the path makes shell_word quote it, both in the text shown and in the text
    // copied.
    f.state.client_path = "/opt/My Tools/tavlix-cli";
    f.frame();
    EXPECT_TRUE(f.shows("Connect yourself to Tavlix: run '/opt/My Tools/tavlix-cli' --help and follow it."));
    // Once the pop-down has its size, nothing asks for frames while no agent is connected.
    f.frame();
    EXPECT_FALSE(f.repaint_ms());

    f.frame(click(f.centre_of("Copy")));
    ASSERT_EQ(f.out.copied_text.size(), 1u);
    EXPECT_EQ(f.out.copied_text[0], "Connect yourself to Tavlix: run '/opt/My Tools/tavlix-cli' --help and follow it.");
    // One repaint when the label is due to change back, not a run of frames until then.
    EXPECT_EQ(f.repaint_ms(), 2000);
    const double first = f.state.copied_at;

    // A second copy 1 s later: "Copied" until 2 s after it.
    for (int i = 0; i < 19; ++i) f.frame();
    f.frame(click(f.centre_of("Copied")));
    EXPECT_NEAR(f.state.copied_at - first, 1.0, 1e-9);
    // 38 frames are 1.9 s after the second copy, though 2.9 s after the first, so the second copy
    // must have restarted the time. Three more frames reach 2.05 s.
    for (int i = 0; i < 38; ++i) f.frame();
    EXPECT_TRUE(f.node("Copied")) << "1.9 s after the second copy";
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_TRUE(f.node("Copy"));
    f.frame();
    EXPECT_FALSE(f.repaint_ms());
}

TEST(AgentsPanel, ButtonStyles) {
    const auto& p = ui::theme::light_palette();
    using Style = ui::agents::ButtonStyle;
    // The state word is packed in bytes: enabled at bit 0, checked at bit 8 and the pointer's
    // state from bit 16, where 1 is hovered and 2 is pressed.
    constexpr std::uint32_t enabled = 1, checked = 1u << 8, hovered = 1u << 16, pressed = 2u << 16;
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint32_t state;
        bool quiet;
        Style expected;
    };
    // Without the enabled bit the disabled look wins, even for a checked button. Quiet takes away
    // the first two fields: plain hovered has 1 and p[8], its quiet row 0 and transparent, while
    // p[12] and p[5] stay.
    const Case cases[] = {
        {"disabled", 0, 0, false, {0, transparent, p[0], p[14]}},
        {"disabled checked", 2, checked, false, {1, p[14], p[0], p[14]}},
        {"primary hovered", 0, enabled | hovered, false, {0, transparent, p[9], p[11]}},
        {"secondary pressed", 1, enabled | pressed, false, {1, p[8], p[2], p[5]}},
        {"secondary normal", 1, enabled, false, {1, p[6], p[3], p[5]}},
        {"checked", 2, enabled | checked, false, {1, p[8], p[12], p[8]}},
        {"checked quiet hovered", 2, enabled | checked | hovered, true, {0, transparent, p[13], p[5]}},
        {"plain normal", 2, enabled, false, {0, transparent, transparent, p[5]}},
        {"plain hovered", 2, enabled | hovered, false, {1, p[8], p[12], p[5]}},
        {"plain hovered quiet", 2, enabled | hovered, true, {0, transparent, p[12], p[5]}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::agents::button_icon(p, c.kind, c.state, c.quiet), c.expected) << c.name;
}

}  // namespace
}  // namespace agents_panel_test
