// The UI layer run headless over scripted frames: a small demo panel's shapes, responses, focus
// movement and accessibility records; and the theme tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"
#include "ui_frames.hpp"

namespace ui_tk_test {
namespace {

using namespace ui::tk;

// What the demo panel returned in the last frame. Each frame overwrites the responses, so a test
// reads them, or copies an id or a place, before it runs the next one. `check` is the value the
// check box edits in place, and it lasts from frame to frame.
struct Demo {
    Response open, save, disabled, label;
    bool check = false;
    Response checkbox;
};

// A small panel: a heading, two buttons, a disabled button and a check box.
struct Harness {
    std::shared_ptr<Context> ctx = Context::create();
    // The clock handed to the next frame. Tests set it or add to it to make a pause, since nothing
    // here reads the real time.
    double time = 1.0;
    std::optional<double> waited_since;  // given to the next frame only
    Demo last;
    Harness() {
        ui::theme::install_palette(*ctx, Theme::Light);
        ui::theme::install_palette(*ctx, Theme::Dark);
    }
    // Runs one whole frame and leaves the responses in `last`. The frame gets the current `time`,
    // which then moves on by 0.05 s, so clicks in successive frames are close enough to count as
    // double and triple clicks.
    FullOutput frame(std::vector<InputEvent> events = {}) {
        RawInput raw;
        raw.screen_rect = Rect{{0, 0}, {400, 300}};
        raw.time = time;
        time += 0.05;
        // Takes the value and clears it in one step, so a time set for one frame cannot leak into
        // the next.
        raw.waited_since = std::exchange(waited_since, std::nullopt);
        raw.events = std::move(events);
        ctx->begin_frame(std::move(raw));
        ctx->root("demo", [&](Ui& ui) {
            // The ids of the widgets come from this scope and their own names. Both stay the same
            // on each frame, which is how focus, presses and click counts find their widget again.
            ui.id_scope("panel", [&](Ui& p) {
                last.label = p.label("Demo", TextStyle::Heading);
                p.horizontal([&](Ui& row) {
                    last.open = row.button("open", "Open");
                    last.save = row.button("save", "Save");
                    // The disabled button is still laid out and returns a response, so the tests
                    // can aim at it and see that it refuses.
                    row.disabled_scope(true, [&](Ui& d) { last.disabled = d.button("off", "Off"); });
                });
                last.checkbox = p.checkbox("check", last.check, "Check");
            });
        });
        return ctx->end_frame();
    }
    Vec2 centre(const Response& r) const { return r.rect.center(); }
};

// A whole click in one frame's batch. The move comes first, so the pointer is already over the
// widget when the press arrives.
std::vector<InputEvent> click_at(Vec2 p) {
    return {PointerMoved{p}, PointerButtonEvent{p, PointerButton::Primary, true, {}}, PointerButtonEvent{p, PointerButton::Primary, false, {}}};
}
InputEvent key(Key k, bool shift = false) {
    Modifiers m;
    m.shift = shift;
    return KeyEvent{k, k, true, false, m};
}

TEST(UiLayer, LaysOutDemoPanelAndRecordsShapes) {
    Harness h;
    h.frame();
    h.frame();
    const auto& shapes = h.ctx->shapes();
    // Heading text at the top left, buttons in a row beneath it, left to right.
    EXPECT_EQ(h.last.label.rect.min, (Vec2{0, 0}));
    EXPECT_LT(h.last.open.rect.max.x, h.last.save.rect.min.x);
    EXPECT_EQ(h.last.save.rect.min.x - h.last.open.rect.max.x, 8.0f) << "item spacing";
    EXPECT_EQ(h.last.open.rect.height(), 32.0f) << "interactive height";
    EXPECT_FALSE(h.last.disabled.enabled);
    // The fill is found by exact equality with the rectangle in the response: the button paints
    // precisely the area it reports.
    auto fill = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.rect == h.last.open.rect; });
    ASSERT_NE(fill, shapes.end());
    EXPECT_EQ(fill->colour, ui::theme::light_palette()[3]) << "inactive optional fill";
    EXPECT_EQ(fill->radius, 6.0f);
    auto text = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Text && s.text == "Open"; });
    ASSERT_NE(text, shapes.end());
    EXPECT_EQ(text->colour, ui::theme::light_palette()[5]);
    EXPECT_GT(text->rect.width(), 10.0f);
    auto heading = std::find_if(shapes.begin(), shapes.end(), [](const Shape& s) { return s.kind == Shape::Text && s.text == "Demo"; });
    ASSERT_NE(heading, shapes.end());
    EXPECT_EQ(heading->text_style, TextStyle::Heading);
}

TEST(UiLayer, ClicksHoverDoubleAndTripleClicks) {
    Harness h;
    h.frame();
    auto r = h.frame({PointerMoved{h.centre(h.last.open)}});
    EXPECT_TRUE(h.last.open.hovered);
    EXPECT_FALSE(h.last.save.hovered);
    // The hovered look is checked one frame after the move, with the pointer at rest, so it has to
    // last without new input.
    h.frame();
    // The hovered look.
    const auto& shapes = h.ctx->shapes();
    auto fill = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.kind == Shape::RectFilled && s.rect == h.last.open.rect; });
    ASSERT_NE(fill, shapes.end());
    EXPECT_EQ(fill->colour, ui::theme::light_palette()[12]);

    // This click and the next two fall in successive frames, 0.05 s apart, on the same spot, so
    // they count up to a double and then a triple click.
    h.frame(click_at(h.centre(h.last.open)));
    EXPECT_TRUE(h.last.open.clicked);
    EXPECT_TRUE(h.last.open.activated());
    EXPECT_FALSE(h.last.open.double_clicked);
    h.frame(click_at(h.centre(h.last.open)));
    EXPECT_TRUE(h.last.open.double_clicked);
    h.frame(click_at(h.centre(h.last.open)));
    EXPECT_TRUE(h.last.open.triple_clicked);
    // With the usual step of 0.05 s the next click comes 1.05 s after the last, and the count
    // starts again at a single click.
    h.time += 1.0;
    h.frame(click_at(h.centre(h.last.open)));
    EXPECT_TRUE(h.last.open.clicked);
    EXPECT_FALSE(h.last.open.double_clicked) << "too late for a double click";

    // A disabled button neither hovers nor clicks.
    h.frame(click_at(h.centre(h.last.disabled)));
    EXPECT_FALSE(h.last.disabled.clicked);
    EXPECT_FALSE(h.last.disabled.hovered);

    // A press that turns into a drag is no click.
    const Vec2 c = h.centre(h.last.save);
    // A press without its release, so the button reports `pressed` and the gesture stays open for
    // the frames that follow.
    h.frame({PointerMoved{c}, PointerButtonEvent{c, PointerButton::Primary, true, {}}});
    EXPECT_TRUE(h.last.save.pressed);
    // The release comes only 0.1 s after the press, so it is the 20 points of movement, not the
    // time held, that rules out the click.
    h.frame({PointerMoved{{c.x + 20, c.y}}});
    h.frame({PointerButtonEvent{{c.x + 20, c.y}, PointerButton::Primary, false, {}}});
    EXPECT_FALSE(h.last.save.clicked);
    (void)r;
}

// A press and its release a frame apart: the time held counts from the end of the press's frame,
// which the host tells as the time it began to wait for the next frame's input.
TEST(UiLayer, AQuickClickDuringASlowFrameStaysAClickAndALongHoldIsNone) {
    // The time held is `release` less `frame_end`. For the first case that is 12.01 − 12.0 = 0.01
    // s, although the press's frame began 2.01 s before; the second gives 0.5 s and is still a
    // click. The third gives 12.02 − 10.02 = 2 s and the last 1 s, and neither is one. The limit
    // therefore lies above 0.5 s and at or below 1 s.
    struct Case {
        const char* name;
        double frame_end;  // after the press's frame began at 10.0
        double release;    // when the next frame takes the release
        bool clicked;
    };
    for (const Case& c : {Case{"released during a frame of 2 s", 12.0, 12.01, true},
                          Case{"released 0.5 s after a frame of 2 s", 12.0, 12.5, true},
                          Case{"held 2 s over an idle window", 10.02, 12.02, false},
                          Case{"held 1 s after a frame of 2 s", 12.0, 13.0, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.frame();
        // The pointer is brought over the button in a frame of its own, so the later frames carry
        // nothing but the press and the release.
        h.frame({PointerMoved{h.centre(h.last.open)}});
        const Vec2 at = h.centre(h.last.open);
        // Fixes the start of the press's frame, from which the times in the cases are counted.
        h.time = 10.0;
        h.frame({PointerButtonEvent{at, PointerButton::Primary, true, {}}});
        EXPECT_TRUE(h.last.open.pressed);
        h.time = c.release;
        // Tells the frame that takes the release when the wait for its input began, which is when
        // the press's frame ended.
        h.waited_since = c.frame_end;
        h.frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
        EXPECT_EQ(h.last.open.clicked, c.clicked);
    }
    // A click and a move away that came in one batch: the click is taken where it was made, and
    // the move waits for a frame that follows at once.
    {
        Harness h;
        h.frame();
        h.frame({PointerMoved{h.centre(h.last.open)}});
        const Vec2 at = h.centre(h.last.open);
        auto events = click_at(at);
        // 200 points further down lies far below the row of buttons, so a move taken at once would
        // leave the button before its click was reported.
        events.push_back(PointerMoved{{at.x, at.y + 200}});
        const FullOutput out = h.frame(std::move(events));
        EXPECT_TRUE(h.last.open.clicked);
        // A delay of zero asks the host for another frame straight away. Without it the move held
        // back would wait until some new input woke the window.
        EXPECT_EQ(out.repaint_delay, Duration::zero());
        // Given no events of its own, so the hover can end only through the move held back from
        // the last batch.
        h.frame();
        EXPECT_FALSE(h.last.open.hovered) << "the move came in the next frame";
        EXPECT_FALSE(h.last.open.clicked);
    }
    // Without the host's time, a release 2 s after the press is no click, however the frame went.
    Harness h;
    h.frame();
    h.frame({PointerMoved{h.centre(h.last.open)}});
    h.frame({PointerButtonEvent{h.centre(h.last.open), PointerButton::Primary, true, {}}});
    // `waited_since` stays unset here, so the time counts from the press's own frame: 2.05 s with
    // the usual step.
    h.time += 2.0;
    h.frame({PointerButtonEvent{h.centre(h.last.open), PointerButton::Primary, false, {}}});
    EXPECT_FALSE(h.last.open.clicked);
}

TEST(UiLayer, TabMovesFocusAndEnterActivates) {
    Harness h;
    h.frame();
    // With nothing focused yet, Tab goes to the first widget that can take the focus.
    h.frame({key(Key::Tab)});
    EXPECT_EQ(h.ctx->focused(), h.last.open.id);
    // The focus moves at the end of the frame that takes the Tab. The context knows it at once,
    // but the widget was already drawn, so its response tells of it only in the next frame. The
    // extra frames after the other Tabs are there for the same reason.
    h.frame();
    EXPECT_TRUE(h.last.open.has_focus);
    EXPECT_TRUE(h.last.open.gained_focus);
    h.frame({key(Key::Tab)});
    h.frame();
    EXPECT_TRUE(h.last.save.gained_focus);
    EXPECT_FALSE(h.last.open.has_focus);
    // The disabled button is passed over; the check box comes next.
    h.frame({key(Key::Tab)});
    h.frame();
    EXPECT_TRUE(h.last.checkbox.has_focus);
    // Unlike a move of the focus, an activation shows in the response of the same frame, so no
    // extra frame is needed.
    h.frame({key(Key::Space)});
    EXPECT_TRUE(h.last.checkbox.keyboard_activated);
    EXPECT_TRUE(h.last.checkbox.changed);
    // The widget has flipped the caller's own value, not just reported a change.
    EXPECT_TRUE(h.last.check);
    // Shift+Tab goes back, and wraps around at the ends.
    h.frame({key(Key::Tab, true)});
    h.frame();
    EXPECT_TRUE(h.last.save.has_focus);
    h.frame({key(Key::Enter)});
    EXPECT_TRUE(h.last.save.keyboard_activated);
    EXPECT_TRUE(h.last.save.activated());
    // A key sets `keyboard_activated` and leaves `clicked` false. Code that should answer to both
    // has to ask `activated()`.
    EXPECT_FALSE(h.last.save.clicked);
    // From "Save" the first Tab goes to the check box, and the second wraps round to "Open".
    h.frame({key(Key::Tab)});
    h.frame({key(Key::Tab)});
    h.frame();
    EXPECT_TRUE(h.last.open.has_focus) << "wrapped to the first";
}

TEST(UiLayer, AccessibilityRecordsAndActions) {
    Harness h;
    h.frame();
    h.frame();
    const auto& nodes = h.ctx->access_records();
    // `nodes` refers to the context's own list, which each frame fills anew. The search runs
    // afresh on each call, so the same lambda works after later frames, but an iterator it
    // returned must not be kept across one.
    auto find = [&](std::string_view label) {
        return std::find_if(nodes.begin(), nodes.end(), [&](const AccessNode& n) { return n.label == label; });
    };
    // Stops the test before the result is dereferenced, should the label be missing.
    ASSERT_NE(find("Demo"), nodes.end());
    EXPECT_EQ(find("Demo")->role, Role::Label);
    ASSERT_NE(find("Open"), nodes.end());
    EXPECT_EQ(find("Open")->role, Role::Button);
    EXPECT_EQ(find("Open")->rect, h.last.open.rect);
    // A disabled button stays in the records, marked as such, and does not vanish from them.
    EXPECT_FALSE(find("Off")->enabled);
    EXPECT_EQ(find("Check")->checked, false);
    // The id is copied first, because the next frame overwrites `last`.
    const Id save = h.last.save.id;
    h.frame({AccessEvent{save, AccessAction::Activate}});
    EXPECT_TRUE(h.last.save.accessibility_activated);
    // `activated()` takes in this third way too, beside the pointer and the keyboard.
    EXPECT_TRUE(h.last.save.activated());
    h.frame({AccessEvent{h.last.checkbox.id, AccessAction::Focus}});
    // A focus asked for by an assistive technology also reaches the response one frame later, as
    // with Tab.
    h.frame();
    EXPECT_TRUE(h.last.checkbox.has_focus);
    EXPECT_TRUE(find("Check")->focused);
}

TEST(UiLayer, ModalAreaTakesAllInput) {
    Harness h;
    h.frame();
    const Id modal = Id::from("dialog");
    // An entry pushed by hand stays until `close` is called, unlike those made with `keep`, which
    // have to be renewed in each frame.
    h.ctx->modals().push(modal);
    Response inside{};
    auto frame = [&](std::vector<InputEvent> events) {
        RawInput raw;
        raw.screen_rect = Rect{{0, 0}, {400, 300}};
        // The clock moves on before the frame gets it, so this frame cannot carry the same time as
        // the one before, whichever helper ran that.
        raw.time = h.time += 0.05;
        raw.events = std::move(events);
        h.ctx->begin_frame(std::move(raw));
        h.ctx->root("demo", [&](Ui& ui) { h.last.open = ui.button("open", "Open"); });
        // The area counts as the modal one because its name "dialog" gives the same id that was
        // pushed to the list of modals.
        h.ctx->area(AreaSpec{"dialog", Layer::Modal, Rect{{200, 150}, {380, 280}}, true}, [&](Ui& ui) { inside = ui.button("ok", "OK"); });
        return h.ctx->end_frame();
    };
    // A frame without input first: the button now lies elsewhere than in the demo panel, and the
    // dialog's button has no place at all yet.
    frame({});
    // The button sits at the top of the root, outside the dialog's rectangle, so the click fails
    // because of the modal and not because something covers the button.
    frame(click_at(h.centre(h.last.open)));
    EXPECT_FALSE(h.last.open.clicked) << "blocked below the modal";
    frame(click_at(inside.rect.center()));
    EXPECT_TRUE(inside.clicked);
    h.ctx->modals().close(modal);
    // The dialog's area is still drawn after the close. What held back the input was its entry in
    // the list of modals, not its layer.
    frame({});
    frame(click_at(h.centre(h.last.open)));
    EXPECT_TRUE(h.last.open.clicked);
}

TEST(UiLayer, ModalsKeptPerFramePopupsAboveThemAndScrollBetweenHeights) {
    Harness h;
    const Id a = Id::from("first"), b = Id::from("second");
    Response pick{};
    ScrollState scrolled;
    // `first` and `second` say which modals are kept in this frame, and `offset`, if given, forces
    // the scroll position for this frame alone.
    auto frame = [&](bool first, bool second, std::vector<InputEvent> events = {}, std::optional<float> offset = std::nullopt) {
        RawInput raw;
        raw.screen_rect = Rect{{0, 0}, {400, 300}};
        raw.time = h.time += 0.05;
        raw.events = std::move(events);
        h.ctx->begin_frame(std::move(raw));
        h.ctx->root("demo", [](Ui&) {});
        if (first) {
            // Keeping the modal is a promise for one frame only; a frame that leaves it out closes
            // it at its end.
            h.ctx->modals().keep(a);
            h.ctx->area(AreaSpec{"first", Layer::Modal, Rect{{0, 0}, {400, 300}}, true}, [&](Ui& ui) {
                // Content 300 points high in a view of 40 to 100 points: the view takes its full
                // 100, and 300 − 100 = 200 points are left to scroll. A forced offset of 50 is
                // taken as it is, while 1000 is cut to 200.
                scrolled = ui.scroll_area(ScrollSpec{Id::from("scroll"), 40, 100, offset}, [](Ui& inner) { inner.allocate({10, 300}); });
                ui.combo(ComboSpec{Id::from("combo"), "Pick", 120, 400, {}}, [&](Ui& list) { pick = list.button("one", "One"); });
            });
        }
        // Kept after the first, which puts it on top when both are open.
        if (second) h.ctx->modals().keep(b);
        h.ctx->end_frame();
    };
    frame(true, true);
    EXPECT_EQ(h.ctx->modals().open, (std::vector<Id>{a, b})) << "the one kept last lies on top";
    frame(true, false);
    EXPECT_EQ(h.ctx->modals().open, (std::vector<Id>{a})) << "not kept: closed when the frame ends";
    EXPECT_EQ(scrolled.viewport_height, 100);
    frame(true, false, {}, 50.0f);
    EXPECT_EQ(scrolled.offset, 50) << "the offset the caller forces";
    frame(true, false, {}, 1000.0f);
    EXPECT_EQ(scrolled.offset, 200) << "kept within the content";
    // A drop-down opened inside the top modal area takes input there.
    EXPECT_FALSE(h.ctx->popup_open());
    h.ctx->open_combo(Id::from("combo"), true);
    // The entry "One" is drawn only while the list is open, so these frames have to run before
    // `pick` holds a place to click.
    frame(true, false);
    frame(true, false);
    EXPECT_TRUE(h.ctx->popup_open());
    // The modal area takes the input from all that lies below it, so this click arrives only if
    // the list counts as lying above the area that opened it.
    frame(true, false, click_at(pick.rect.center()));
    EXPECT_TRUE(pick.clicked);
    // With neither modal kept, the list of modals is empty once the frame has ended.
    frame(false, false);
    EXPECT_TRUE(h.ctx->modals().open.empty());
}

TEST(UiLayer, ScopesStoreInputAndRepaints) {
    Harness h;
    RawInput raw;
    // Two presses of the same key in one batch. Each `consume_key` takes out one of them, so the
    // first two calls succeed and the third finds none left; a consumed press is gone for whatever
    // asks later in the frame.
    raw.events = {KeyEvent{Key::Enter, Key::Enter, true, false, {}}, KeyEvent{Key::Enter, Key::Enter, true, false, {}}};
    h.ctx->begin_frame(std::move(raw));
    EXPECT_TRUE(h.ctx->input().consume_key({}, Key::Enter));
    EXPECT_TRUE(h.ctx->input().consume_key({}, Key::Enter));
    EXPECT_FALSE(h.ctx->input().consume_key({}, Key::Enter));
    h.ctx->root("r", [&](Ui& ui) {
        const Id before = ui.id();
        // The scope's id is derived from its parent's, so equal names under different parents stay
        // apart, and the parent's own id is back in force after the body.
        ui.id_scope("inner", [&](Ui& inner) { EXPECT_EQ(inner.id(), before.with("inner")); });
        EXPECT_EQ(ui.id(), before);
        const float spacing = ui.style().item_spacing.x;
        // The change applies to a style that only the body sees; the check after it shows that the
        // surrounding spacing is untouched.
        ui.style_scope([](Style& s) { s.item_spacing.x = 2; }, [&](Ui& s) { EXPECT_EQ(s.style().item_spacing.x, 2.0f); });
        EXPECT_EQ(ui.style().item_spacing.x, spacing);
        ui.disabled_scope(true, [&](Ui& d) { EXPECT_FALSE(d.enabled()); });
        EXPECT_TRUE(ui.enabled());
        // Right to left: the first item sits at the right edge.
        ui.right_to_left([&](Ui& row) {
            // The right edge of the item is compared with that of the parent, which holds only if
            // the row starts there.
            const Rect r = row.allocate({50, 20});
            EXPECT_EQ(r.max.x, ui.max_rect().max.x);
        });
    });
    h.ctx->insert_temp<double>(Id::from("about-version-copied"), 3.5);
    EXPECT_EQ(h.ctx->get_temp<double>(Id::from("about-version-copied")), 3.5);
    // The same id asked for with another type gives nothing, so a stored double is never handed
    // out as a string.
    EXPECT_EQ(h.ctx->get_temp<std::string>(Id::from("about-version-copied")), std::nullopt) << "found by id and type";
    h.ctx->request_repaint_after(std::chrono::milliseconds(250));
    // The shorter delay wins although it was asked for last: of 250 ms and 16 ms the output
    // carries 16. A later, longer request could not push back one already made.
    h.ctx->request_repaint_after(std::chrono::milliseconds(16));
    auto out = h.ctx->end_frame();
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_EQ(*out.repaint_delay, std::chrono::milliseconds(16));
    // Another thread's request reaches the next frame's output.
    auto handle = h.ctx->repaint_handle();
    // Asked for between two frames, when none is open, so the request has to be kept until the
    // next frame collects it.
    handle.request_after(std::chrono::milliseconds(100));
    h.ctx->begin_frame({});
    out = h.ctx->end_frame();
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_EQ(*out.repaint_delay, std::chrono::milliseconds(100));
    // A registered texture reaches the output once, and its release too.
    h.ctx->begin_frame({});
    // 2 × 2 pixels of four bytes each make the 16 bytes given.
    const TextureId t = h.ctx->textures().load("tavlix-header", ImageData{2, 2, std::vector<std::uint8_t>(16, 255), {}});
    out = h.ctx->end_frame();
    ASSERT_FALSE(out.textures.set.empty());
    // Just the last entry is compared, so another texture sent in the same frame would do no harm.
    EXPECT_EQ(out.textures.set.back().first, t);
    // Released between frames; the next frame's output tells the host to drop it.
    h.ctx->textures().free(t);
    h.ctx->begin_frame({});
    out = h.ctx->end_frame();
    EXPECT_EQ(out.textures.free, std::vector<TextureId>{t});
}

TEST(UiLayer, BlockCompressedTexturesMustMatchTheirSize) {
    auto ctx = Context::create();
    ctx->set_renderer(false);
    // Builds an image whose byte count is given apart from its size, so that the two can disagree.
    // The content is mere filler.
    auto blocks = [](std::uint32_t w, std::uint32_t h, BlockCompression c, std::size_t bytes) {
        return ImageData{w, h, std::vector<std::uint8_t>(bytes, 7), {}, c};
    };
    struct Case {
        const char* name;
        ImageData image;
        bool taken;
    };
    // A block covers 4 × 4 pixels and takes 16 bytes, with part blocks rounded up. 260 / 4 = 65,
    // and 65 × 65 × 16 = 67,600 bytes. 6 × 5 pixels need 2 × 2 blocks, so 64 bytes. 8 × 8 pixels
    // need 64 as well, so 63 are refused. The plain image has the right length for its pixels but
    // no block format, and the one without a width is refused although 0 bytes would match 0
    // blocks.
    const Case cases[] = {
        {"260 × 260 ASTC", blocks(260, 260, BlockCompression::Astc4x4Srgb, 67'600), true},
        {"6 × 5 BC7 rounds up to 2 × 2 blocks", blocks(6, 5, BlockCompression::Bc7Srgb, 64), true},
        {"one byte short", blocks(8, 8, BlockCompression::Etc2Rgba8Srgb, 63), false},
        {"plain pixels", blocks(4, 4, BlockCompression::None, 64), false},
        {"no width", blocks(0, 4, BlockCompression::Astc4x4Srgb, 0), false},
    };
    for (const auto& c : cases) {
        // `add_blocks` is called inside an open frame, whose output then shows whether the texture
        // was queued.
        ctx->begin_frame({});
        auto id = ctx->textures().add_blocks("tile", c.image);
        auto out = ctx->end_frame();
        EXPECT_EQ(id.has_value(), c.taken) << c.name;
        // A refused image must leave no trace in the output, so that the host never uploads data
        // whose length does not fit its size.
        EXPECT_EQ(out.textures.set.size(), c.taken ? 1u : 0u) << c.name;
        if (id) {
            EXPECT_EQ(ctx->textures().compression(*id), c.image.compression) << c.name;
            EXPECT_EQ(out.textures.set[0].second->compression, c.image.compression) << c.name;
        }
    }
}

TEST(UiLayer, PainterRecordsShapesWithTheStrokeRule) {
    auto ctx = Context::create();
    ctx->set_renderer(false);
    const Stroke ink{1.5f, Colour::rgb(10, 20, 30)};
    // Paints through a painter clipped to 300 × 200 points, and that clip is recorded with the
    // shapes.
    auto frame = [&](const std::function<void(const Painter&)>& paint) {
        ctx->begin_frame({});
        ctx->root("r", [&](Ui& ui) { paint(ui.painter().with_clip(Rect{{0, 0}, {300, 200}})); });
        return ctx->end_frame();
    };
    auto out = frame([&](const Painter& p) {
        p.path({{1, 1}, {5, 1}, {5, 5}}, ink);
        p.circle_stroke({50, 50}, 10, ink);
        // This one call records two shapes, the fill and then the stroke. That is why the seven
        // calls give eight shapes and the later ones stand one place further on.
        p.rect(Rect{{10, 10}, {60, 40}}, CornerRadius{1, 2, 3, 4}, Colour::rgb(1, 1, 1), ink, StrokeKind::Outside);
        p.shadow(Rect{{10, 10}, {60, 40}}, CornerRadius::same(16), Shadow{{0, 3}, 5, 1, Colour::premultiplied(0, 0, 0, 91)});
        p.path({{1, 1}, {5, 1}}, Stroke{0, Colour::rgb(1, 2, 3)});
        // NaN is not above 0 either, so it has to fall under the same rule as a width of 0. A test
        // for "0 or less" would let it through, since comparisons with NaN are false.
        p.path({{1, 1}, {5, 1}}, Stroke{std::nanf(""), Colour::rgb(1, 2, 3)});
        p.circle_stroke({50, 50}, 10, Stroke{3, transparent});
    });
    const auto& shapes = ctx->shapes();
    // Stops here if the count is off, as the checks below index up to 7.
    ASSERT_EQ(shapes.size(), 8u);
    EXPECT_EQ(shapes[0].kind, Shape::Path);
    EXPECT_EQ(shapes[0].points, (std::vector<Vec2>{{1, 1}, {5, 1}, {5, 5}}));
    // The recorded rectangle is the box round the points themselves; the stroke's width of 1.5 is
    // not added.
    EXPECT_EQ(shapes[0].rect, (Rect{{1, 1}, {5, 5}}));
    EXPECT_EQ(shapes[0].clip, (Rect{{0, 0}, {300, 200}}));
    EXPECT_EQ(shapes[1].kind, Shape::CircleStroke);
    EXPECT_EQ(shapes[1].radius, 10.0f);
    EXPECT_EQ(shapes[2].kind, Shape::RectFilled);
    EXPECT_EQ(shapes[3].kind, Shape::RectStroke);
    EXPECT_EQ(shapes[3].corners, (CornerRadius{1, 2, 3, 4}));
    EXPECT_EQ(shapes[3].stroke_kind, StrokeKind::Outside);
    EXPECT_EQ(shapes[4].kind, Shape::BlurredRect);
    EXPECT_EQ(shapes[4].shadow, (Shadow{{0, 3}, 5, 1, Colour::premultiplied(0, 0, 0, 91)}));
    for (std::size_t i : {5u, 6u}) {
        EXPECT_EQ(shapes[i].width, 0.0f);
        EXPECT_EQ(shapes[i].colour, transparent) << "a width not above 0 takes the colour away";
    }
    EXPECT_EQ(shapes[7].width, 0.0f) << "a transparent colour takes the width away";
    EXPECT_TRUE(out.meshes.empty()) << "headless: recorded, not tessellated";

    // With a renderer, shapes that cannot show add no triangles.
    ctx->set_renderer(true);
    frame([&](const Painter&) {});
    // Sums the indices over all meshes; 0 means that no triangle was made.
    auto indices = [](const FullOutput& o) {
        std::size_t n = 0;
        for (const auto& m : o.meshes) n += m.indices.size();
        return n;
    };
    EXPECT_EQ(indices(frame([&](const Painter& p) { p.path({{1, 1}, {40, 1}}, Stroke{0, Colour::rgb(1, 2, 3)}); })), 0u);
    // The same path with a visible stroke does give triangles, so the 0 above comes from the
    // stroke and not from the place or the clip.
    EXPECT_GT(indices(frame([&](const Painter& p) { p.path({{1, 1}, {40, 1}}, ink); })), 0u);
    // The two points lie 0.01 apart. So short a path must not be dropped as empty.
    EXPECT_GT(indices(frame([&](const Painter& p) { p.path({{1, 1}, {1.01f, 1}}, ink); })), 0u) << "a dot is drawn";
    EXPECT_GT(indices(frame([&](const Painter& p) {
                  p.shadow(Rect{{10, 10}, {60, 40}}, CornerRadius::same(4), Shadow{{0, 3}, 5, 1, Colour::premultiplied(0, 0, 0, 91)});
              })),
              0u);
}

// Paint kept on one frame and shown again on the next is the paint as it was made: the same
// triangles (beyond one 16-bit index range too) and the same records in their place among the
// others, with and without a renderer; once the fonts are rebuilt it is refused.
TEST(UiLayer, KeptPaintShownAgainIsThePaintAsMade) {
    struct Drawn {
        std::vector<std::byte> triangles;  // the meshes' vertices in index order, one after the other
        std::vector<std::pair<Shape::Kind, Rect>> shapes;
        std::vector<std::string> texts;
    };
    auto drawn = [](const Context& ctx, const FullOutput& out) {
        Drawn d;
        for (const auto& m : out.meshes)
            for (std::uint16_t i : m.indices) {
                // The 16-bit indices count from the mesh's own `vertex_offset`, so the vertex is
                // that offset plus the index, at 20 bytes each. The offset is widened first,
                // because the sum times 20 soon leaves the 16-bit range.
                const auto* v = m.vertices.data() + (std::size_t{m.vertex_offset} + i) * 20;
                // The vertices are written out in the order they are drawn, which makes the result
                // independent of how they were shared out among meshes or numbered within them.
                d.triangles.insert(d.triangles.end(), v, v + 20);
            }
        for (const auto& s : ctx.shapes()) {
            d.shapes.emplace_back(s.kind, s.rect);
            d.texts.push_back(s.text);
        }
        return d;
    };
    for (const bool rendering : {true, false}) {
        auto ctx = Context::create();
        ctx->set_renderer(rendering);
        // Lives outside the frames, since what one frame keeps is shown again by a later one.
        KeptPaint kept;
        // Before and after the kept paint, something painted afresh every frame.
        auto frame = [&](bool keep) {
            ctx->begin_frame({});
            ctx->root("r", [&](Ui& ui) {
                const Painter p = ui.painter().with_clip(Rect{{0, 0}, {800, 600}});
                // Lies ahead of the kept paint in each frame, so the replay has to fit in behind
                // shapes that are already there.
                p.rect_filled(Rect{{1, 1}, {9, 9}}, 0, Colour::rgb(1, 2, 3));
                // With `keep` set, the replay is not even tried. Otherwise a replay that succeeds
                // stands in for all of the painting in the other branch, and one that is refused
                // falls through to painting afresh.
                if (!keep && p.replay(kept)) {
                } else {
                    // The mark has to be taken before the first shape to keep: `kept_since`
                    // gathers what was painted from here on, so the square above stays out.
                    const PaintMark mark = p.mark();
                    // 80 circles a row, 10 points apart, and rows 15 points apart: 3000 circles
                    // fill 38 rows, the last at 37 × 15 = 555, so all centres lie inside the clip
                    // of 800 × 600.
                    for (int i = 0; i < 3000; ++i)
                        p.circle_filled({static_cast<float>(i % 80) * 10, static_cast<float>(i / 80) * 15}, 4, Colour::rgb(200, 10, 10));
                    p.path({{10, 10}, {300, 200}, {500, 20}}, Stroke{2, Colour::rgb(0, 0, 255)});
                    // The text is what ties the kept paint to the fonts, and so lets the last part
                    // of the test see a refusal.
                    p.text({40, 40}, ui.layout("Kept 12.5 m", TextFormat{12, FontFamily::proportional()}), Colour::rgb(0, 0, 0));
                    kept = p.kept_since(mark);
                }
                p.circle_stroke({400, 300}, 20, Stroke{1, Colour::rgb(0, 0, 0)});
                // Opened before the next square and painted only when it is closed, so its paint
                // goes in beneath shapes that are already recorded. This checks that the places
                // stay right after a replay too.
                Underlay under = p.begin_underlay();
                p.rect_filled(Rect{{20, 20}, {30, 30}}, 0, Colour::rgb(9, 9, 9));
                p.end_underlay(std::move(under), [](const Painter& below) {
                    below.rect_filled(Rect{{15, 15}, {35, 35}}, 0, Colour::rgb(8, 8, 8));
                });
            });
            auto out = ctx->end_frame();
            return drawn(*ctx, out);
        };
        frame(true);
        // The second painted frame is the one compared, so anything that happens only in a
        // context's first frame cannot pass for a difference made by the replay.
        const Drawn made = frame(true);
        // Without kept paint the next frame would have nothing to show again.
        ASSERT_TRUE(kept);
        const Drawn shown = frame(false);
        EXPECT_EQ(shown.shapes, made.shapes) << rendering;
        EXPECT_EQ(shown.texts, made.texts) << rendering;
        // Compared inside EXPECT_TRUE, so a mismatch does not print both byte lists, which run to
        // more than a megabyte here.
        EXPECT_TRUE(shown.triangles == made.triangles) << rendering;
        if (rendering) {
            EXPECT_GT(made.triangles.size() / 20, 65536u) << "more than one index range";
        }
        // The fonts are set to the very same ones. Setting them is enough to make paint kept with
        // a renderer out of date.
        ctx->set_fonts(ctx->fonts());
        ctx->begin_frame({});
        bool replayed = true;
        ctx->root("r", [&](Ui& ui) { replayed = ui.painter().replay(kept); });
        ctx->end_frame();
        // Without a renderer the kept paint holds records and no triangles, so nothing in it
        // points at moved glyphs and the replay is still accepted.
        EXPECT_EQ(replayed, !rendering) << "rebuilt fonts move the glyphs that kept text points at";
    }
}

TEST(UiLayer, CubicFlatteningStaysWithinTolerance) {
    std::vector<Vec2> straight;
    flatten_cubic({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.1f, straight);
    EXPECT_EQ(straight, (std::vector<Vec2>{{3, 0}})) << "a straight curve is one chord, its start not repeated";
    const Vec2 p0{0, 0}, p1{0, 100}, p2{100, 100}, p3{100, 0};
    // The start goes in by hand, since `flatten_cubic` adds only the points after it.
    std::vector<Vec2> line{p0};
    flatten_cubic(p0, p1, p2, p3, 0.1f, line);
    for (std::size_t i = 1; i < line.size(); ++i) {
        // The curve between two neighbouring points stays within the tolerance of their chord.
        const float t0 = static_cast<float>(i - 1) / (line.size() - 1), t1 = static_cast<float>(i) / (line.size() - 1);
        // Seven points inside each piece are tried; its two ends are the line's own points. The
        // range t0 to t1 takes the points to be evenly spaced in t, so for five points the second
        // piece would run from 0.25 to 0.5.
        for (int k = 1; k < 8; ++k) {
            const float t = t0 + (t1 - t0) * k / 8, m = 1 - t;
            // The point on the cubic at t, worked out straight from the four control points and so
            // independent of the flattening.
            const Vec2 c = p0 * (m * m * m) + p1 * (3 * m * m * t) + p2 * (3 * m * t * t) + p3 * (t * t * t);
            const Vec2 d = line[i] - line[i - 1];
            // The cross product of the chord with the way to the point, divided by the chord's
            // length, is the point's distance from the line through the chord.
            const float cross = std::fabs((c.x - line[i - 1].x) * d.y - (c.y - line[i - 1].y) * d.x) / std::hypot(d.x, d.y);
            ASSERT_LE(cross, 0.1f) << i << " " << k;
        }
    }
}

TEST(Theme, PalettesAndStyleTables) {
    const auto& l = ui::theme::light_palette();
    const auto& d = ui::theme::dark_palette();
    EXPECT_EQ(l[0], *Colour::from_hex("#EEF1F6"));
    EXPECT_EQ(l[8], *Colour::from_hex("#036E78"));
    EXPECT_EQ(d[5], *Colour::from_hex("#EDF4FF"));
    // Premultiplied: the colour channels are already scaled by the alpha, so none of them is above
    // the 82.
    EXPECT_EQ(l[17], Colour::premultiplied(5, 7, 9, 82));
    EXPECT_EQ(d[19], Colour::premultiplied(0, 0, 0, 102));
    // The style is built from the palette passed in, so the checks below compare against entries
    // of `l` and would follow a change of its colours, while the sizes are fixed numbers.
    const Style s = ui::theme::style_for(l, Theme::Light);
    EXPECT_EQ(s.text_sizes.at(TextStyle::Small), 12);
    EXPECT_EQ(s.text_sizes.at(TextStyle::Heading), 20);
    EXPECT_EQ(s.button_padding, (Vec2{12, 6}));
    EXPECT_EQ(s.window_shadow, (Shadow{{0, 16}, 40, 0, l[19]}));
    EXPECT_EQ(s.widgets.inactive.outline, (Stroke{1, l[6]}));
    EXPECT_EQ(s.widgets.open.optional_fill, l[3]);
    EXPECT_EQ(s.selection_stroke, (Stroke{2, l[8]}));
    EXPECT_EQ(s.error, l[16]);
}

TEST(Theme, ApplyScaleAppearanceAndReadableText) {
    auto ctx = Context::create();
    // The scale is a percentage, so 150 gives a zoom of 1.5. With 2 as the choice of appearance
    // the last argument decides: true gives dark here, and false gives light in the next call.
    ui::theme::apply(*ctx, 150, 2, true);
    EXPECT_EQ(ctx->zoom_factor(), 1.5f);
    EXPECT_EQ(ctx->theme(), Theme::Dark);
    ui::theme::apply(*ctx, 150, 2, false);
    EXPECT_EQ(ctx->theme(), Theme::Light);
    // With 1 as the choice the theme is dark although the last argument is false, so that argument
    // counts for nothing here.
    ui::theme::apply(*ctx, 100, 1, false);
    EXPECT_EQ(ctx->theme(), Theme::Dark);
    EXPECT_EQ(ctx->zoom_factor(), 1.0f);
    // Given a background, the function returns a text colour: the darker grey on white and, below,
    // the lighter one on black.
    EXPECT_EQ(ui::theme::readable_text_colour(Colour::rgb(255, 255, 255)), *Colour::from_hex("#565F6A"));
    EXPECT_EQ(ui::theme::readable_text_colour(Colour::rgb(0, 0, 0)), *Colour::from_hex("#B8C2CF"));
    // Mid-grey: neither grey reaches 4.5, black wins on contrast.
    EXPECT_EQ(ui::theme::readable_text_colour(Colour::rgb(128, 128, 128)), Colour::rgb(0, 0, 0));
}

TEST(UiLayer, TextFieldTypingFocusAndHint) {
    std::shared_ptr<Context> ctx = Context::create();
    ctx->set_renderer(false);
    double time = 1.0;
    // Belongs to the test. The field edits it in place and keeps no text of its own that could
    // differ from it.
    std::string text;
    Response field;
    auto frame = [&](std::vector<InputEvent> events) {
        RawInput raw;
        raw.time = time;
        time += 0.05;
        raw.events = std::move(events);
        ctx->begin_frame(std::move(raw));
        ctx->root("root", [&](Ui& ui) { field = ui.text_edit(Id::from("field"), text, {140, "Type here"}); });
        ctx->end_frame();
    };
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& s : ctx->shapes())
            if (s.kind == Shape::Text) out.push_back(s.text);
        return out;
    };
    auto key = [](Key k) { return InputEvent{KeyEvent{k, k, true, false, {}}}; };
    frame({});
    EXPECT_EQ(field.rect.width(), 140);
    EXPECT_EQ(texts(), std::vector<std::string>{"Type here"});
    const Vec2 at = field.rect.center();
    frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}, PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    // A click gives the focus within its own frame, unlike Tab, which shows in the response one
    // frame later.
    EXPECT_TRUE(field.has_focus);
    // Space and Enter are the text's while the field has the focus; Enter then gives it up in
    // the same frame.
    frame({TextEvent{"2 56"}, key(Key::Space), key(Key::Backspace)});
    EXPECT_TRUE(field.changed);
    // Characters come in as text events only. The Space key adds nothing of its own, and Backspace
    // takes the 6 from "2 56", which leaves "2 5".
    EXPECT_EQ(text, "2 5");
    EXPECT_EQ(texts(), std::vector<std::string>{"2 5"});
    frame({TextEvent{"x"}, key(Key::Enter)});
    EXPECT_EQ(text, "2 5x");
    // The "x" before the Enter in the same batch is still taken, so the events are worked through
    // in order and the loss of focus comes after the typing.
    EXPECT_TRUE(field.lost_focus);
    EXPECT_FALSE(field.has_focus);
    EXPECT_FALSE(ctx->focused());
    // Typing reaches only a focused field; a press elsewhere ends the typing.
    frame({TextEvent{"y"}});
    EXPECT_EQ(text, "2 5x");
    frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}, PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    frame({TextEvent{"z"}});
    EXPECT_EQ(text, "z");  // the focus selects the whole text, which typing replaces
    const Vec2 away{600, 500};
    // The press alone ends the typing; no release is sent.
    frame({PointerMoved{away}, PointerButtonEvent{away, PointerButton::Primary, true, {}}});
    EXPECT_TRUE(field.lost_focus);
    // The caller's own change of the text shows at once.
    text = "42";
    // An empty frame is enough, since the field reads the text anew each time it is drawn.
    frame({});
    EXPECT_EQ(texts(), std::vector<std::string>{"42"});
}

// A move of the focus asked for during a frame steps through the focusable widgets at its end,
// as an unhandled Tab or Shift+Tab would; actions of assistive technologies are taken once.
TEST(UiTk, FocusMovesOnWhenAskedAndAccessActionsAreTakenOnce) {
    Harness h;
    h.frame();
    h.ctx->request_focus(h.last.open.id);
    h.frame();
    ASSERT_EQ(h.ctx->focused(), h.last.open.id);
    // false steps forward, from "Open" to "Save", and true steps back. Asked for between frames,
    // the step is made by the end of the next one.
    h.ctx->move_focus(false);
    h.frame();
    EXPECT_EQ(h.ctx->focused(), h.last.save.id);
    h.ctx->move_focus(true);
    h.frame();
    EXPECT_EQ(h.ctx->focused(), h.last.open.id);

    const Id mark = Id::from("mark");
    std::vector<AccessAction> first, second;
    RawInput raw;
    // An action for another id stands between the two for `mark`, to show that they are picked out
    // by id and keep their order.
    raw.events = {AccessEvent{mark, AccessAction::Focus}, AccessEvent{Id::from("other"), AccessAction::Activate},
                  AccessEvent{mark, AccessAction::Activate}};
    h.ctx->begin_frame(std::move(raw));
    // Must come after `begin_frame`, which hands over the events. The first call removes what it
    // returns, so the second finds nothing and an action cannot be carried out twice.
    first = h.ctx->input().take_access(mark);
    second = h.ctx->input().take_access(mark);
    h.ctx->end_frame();
    EXPECT_EQ(first, (std::vector<AccessAction>{AccessAction::Focus, AccessAction::Activate}));
    EXPECT_TRUE(second.empty());
}

// A widget that asks for any button is dragged with the middle and the secondary button too, and
// says which; clicks stay primary, and a widget that does not ask ignores those buttons; the
// frame's held modifiers last while only pointer moves arrive.
TEST(UiLayer, DragsWithAnyButtonAndHeldModifiers) {
    ui_test::Frames f;
    const Rect area{{100, 100}, {400, 400}};
    // A frame of its own in place of `Frames::run`, which has no way to pass the held modifiers.
    // It uses the same screen and clock and senses a bare area without painting anything.
    auto frame = [&](std::vector<InputEvent> events, bool any, std::optional<Modifiers> held = std::nullopt) {
        Response out;
        RawInput raw;
        raw.screen_rect = f.screen;
        raw.time = f.time;
        f.time += 0.05;
        raw.events = std::move(events);
        // Left unset unless the caller names the modifiers, so the check below runs only for
        // frames that were told them.
        raw.modifiers = held;
        bool shift = false;
        f.ctx->begin_frame(std::move(raw));
        f.ctx->root("test-root", [&](Ui& ui) {
            Sense sense = Sense::click_and_drag();
            sense.any_button = any;
            out = ui.interact(area, Id::from("surface"), sense);
            shift = ui.ctx().input().modifiers().shift;
        });
        f.ctx->end_frame();
        if (held) EXPECT_EQ(shift, held->shift);
        return out;
    };
    for (const PointerButton b : {PointerButton::Middle, PointerButton::Secondary}) {
        frame({PointerMoved{{200, 200}}, PointerButtonEvent{{200, 200}, b, true, {}}}, true);
        Modifiers shift;
        shift.shift = true;
        // The frame brings nothing but a move, so the Shift seen in it can come only from the held
        // modifiers. From (200, 200) to (230, 210) the drag is 30 across and 10 down.
        const Response dragged = frame({PointerMoved{{230, 210}}}, true, shift);
        EXPECT_TRUE(dragged.dragged);
        EXPECT_EQ(dragged.drag_button, b);
        EXPECT_EQ(dragged.drag_delta, (Vec2{30, 10}));
        EXPECT_FALSE(frame({PointerButtonEvent{{230, 210}, b, false, {}}}, true).clicked);
        // Without asking: no drag.
        frame({PointerButtonEvent{{200, 200}, b, true, {}}}, false);
        EXPECT_FALSE(frame({PointerMoved{{240, 220}}}, false).dragged);
        // The release leaves no button held down when the next round begins.
        frame({PointerButtonEvent{{240, 220}, b, false, {}}}, false);
    }
    // Asking for any button must not take the primary one away: it still drags, and is named as
    // the button that does.
    frame({PointerMoved{{200, 200}}, PointerButtonEvent{{200, 200}, PointerButton::Primary, true, {}}}, true);
    const Response primary = frame({PointerMoved{{230, 210}}}, true);
    EXPECT_TRUE(primary.dragged);
    EXPECT_EQ(primary.drag_button, PointerButton::Primary);
}

}  // namespace
}  // namespace ui_tk_test
