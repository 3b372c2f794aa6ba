// The model viewport's input over the real application core with a scripted reader: every
// gesture and key gives its camera command, inspection by click and by Enter, the Inspect prompt
// and Escape's step back, the drawing lock, Explore's request, and the render target's size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/gpu.hpp"
#include "host/requests.hpp"
#include "host/services/model_view.hpp"
#include "korvel_app/camera.hpp"
#include "render/model/register.hpp"
#include "shell_frames.hpp"
#include "ui/model/preparing_view.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/viewer.hpp"

namespace model_viewport_test {
namespace {

using namespace shell_test;
namespace camera = korvel_app::camera;

// A model on view that the renderer presents, its image drawn by the host's body.
struct ModelFrames : ShellFrames {
    std::shared_ptr<render::model::Shown> shown = std::make_shared<render::model::Shown>();

    // The order matters: the scripted reader finishes the document and then the model, the
    // application is told of the load, and present() copies the load generation, so it has to come
    // after all of them. The closing frames bring the viewer rectangle and target size up to date
    // for centre(), aspect() and height(). With geometry false the model still loads, but Explore
    // is not offered.
    explicit ModelFrames(bool geometry = true) {
        shown->texture = TextureId{host::gpu::user_texture_base};
        shown->size = {1280, 700};
        // The lambda keeps a pointer to this object, so the fixture has to stay where it was
        // built; a copy would go on drawing the first object's image.
        host.bodies.model_view = [this](Ui& ui, host::HostUi& h) { render::model::model_view_body(shown, ui, h); };
        app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        reader->finish_open({korvel_app::testing::model_entry("Tower")});
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = geometry;
        model->navigation_data = true;
        reader->finish_model(model);
        app().execute(cmd::ModelLoaded{});
        // The model help that opens with the model would lie over the viewport's centre.
        app().execute(cmd::NavigationHelp{4});
        present();
        run();
        run();
    }
    void present() { host.app->model_view.presented_generation = app().reading().load_generation; }
    Vec2 centre() const { return host.shell.viewer_rect.center(); }
    float aspect() const { return ui::model::aspect_ratio(host.shell.render_target_size); }
    float height() const { return std::max(host.shell.viewer_rect.height(), 1.0f); }
    // The viewport takes the keyboard focus with a click on it.
    void focus() {
        // A click also inspects while the mode is 0 or 1, so tests that need a mode and the focus
        // set the mode after this call. The assertion below leaves this helper alone; the calling
        // test goes on.
        run(click(centre()));
        ASSERT_EQ(ctx().focused(), ui::model::viewport_id());
    }
    // An inspection may still be waiting in pick or already have a Picked result when a test
    // looks, so both places are searched. Points are fractions of the viewport, with {0.5, 0.5} at
    // its centre.
    std::optional<std::array<float, 2>> pick_point() const {
        const auto& insp = host.app->app.inspection;
        if (insp.pick && insp.pick->point) return insp.pick->point;
        if (const auto* picked = std::get_if<korvel_app::application::inspection_result::Picked>(&insp.result))
            return picked->request.point;
        return std::nullopt;
    }
};

InputEvent press_at(Vec2 p, PointerButton b, bool down, Modifiers m = {}) { return PointerButtonEvent{p, b, down, m}; }

Modifiers shift() {
    Modifiers m;
    m.shift = true;
    return m;
}

// Stricter than ==, which takes 0.0 and -0.0 for equal: a yaw that changed from one to the other
// passes the first comparison and fails the memcmp. An expected camera must therefore come from
// the same arithmetic as the real one, down to the rounding.
bool same_bits(const camera::OrbitView& a, const camera::OrbitView& b) {
    return a == b && std::memcmp(&a.yaw, &b.yaw, sizeof a.yaw) == 0 && std::memcmp(&a.pitch, &b.pitch, sizeof a.pitch) == 0 &&
           std::memcmp(&a.distance, &b.distance, sizeof a.distance) == 0 &&
           std::memcmp(a.target.data(), b.target.data(), sizeof a.target) == 0;
}

// A drag of (dx, dy) with `button` from the viewport's centre, over three frames.
void drag(ModelFrames& f, PointerButton button, Vec2 d, std::optional<Modifiers> held = std::nullopt) {
    // The centre is read once, before the first frame, so all three events use the same origin.
    // The pointer arrives before the button goes down and is released where it stopped, which puts
    // the whole of d into the middle frame. The modifiers go into the frames and into the button
    // events, and are cleared for whatever the test does next.
    const Vec2 c = f.centre();
    f.held = held;
    f.run({move_to(c), press_at(c, button, true, held.value_or(Modifiers{}))});
    f.run({move_to({c.x + d.x, c.y + d.y})});
    f.run({press_at({c.x + d.x, c.y + d.y}, button, false, held.value_or(Modifiers{}))});
    f.held.reset();
}

TEST(ModelViewport, DragsOrbitOrPanAndTheSecondaryButtonDoesNothing) {
    struct Case {
        const char* name;
        PointerButton button;
        std::optional<Modifiers> held;
        std::optional<camera::Operation> expected;  // none: the camera stays
    };
    const Vec2 d{30, 10};
    // The expected pans need the viewport's height before the cases build their own frames. This
    // extra set has the same layout and so gives the same height.
    ModelFrames probe;
    const float h = probe.height();
    // The orbit steps are written as products and not as -0.24f and 0.08f, because the comparison
    // is of bits and the rounding has to match.
    const Case cases[] = {
        {"primary: orbit (-0.008 dx, 0.008 dy)", PointerButton::Primary, std::nullopt, camera::Orbit{-0.008f * 30, 0.008f * 10}},
        {"middle: pan (dx / h, dy / h)", PointerButton::Middle, std::nullopt, camera::Pan{30 / h, 10 / h}},
        {"Shift + primary: the same pan", PointerButton::Primary, shift(), camera::Pan{30 / h, 10 / h}},
        {"secondary: nothing", PointerButton::Secondary, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFrames f;
        // The expected camera starts from the current one and goes through camera::navigate as
        // well. The test thus checks which command a gesture gives and with what numbers, not the
        // camera's own mathematics.
        camera::OrbitView expected = f.app().camera;
        if (c.expected) camera::navigate(expected, *c.expected, f.aspect());
        drag(f, c.button, d, c.held);
        EXPECT_TRUE(same_bits(f.app().camera, expected));
        if (c.button != PointerButton::Secondary) EXPECT_EQ(f.ctx().focused(), ui::model::viewport_id()) << "a drag takes the focus";
    }
}

TEST(ModelViewport, TheWheelZoomsOrPansAndIsTakenOutOfTheInput) {
    struct Case {
        const char* name;
        Vec2 scroll;
        std::optional<Modifiers> held;
        float factor;  // Shift: a pan instead
    };
    // The factor is exp(delta / 200) with the delta held between -1000 and 1000. So -1000 gives
    // exp(-5), and -5000 is first cut to -1000 and gives the same.
    const Case cases[] = {
        {"-1000 gives exp(-5)", {0, -1000}, std::nullopt, std::exp(-5.0f)},
        {"below -1000 is limited", {0, -5000}, std::nullopt, std::exp(-5.0f)},
        {"+1000 gives exp(5)", {0, 1000}, std::nullopt, std::exp(5.0f)},
        {"Shift pans by the delta over the height", {40, -20}, shift(), 0},
    };
    EXPECT_FLOAT_EQ(ui::model::wheel_zoom(-1000, 1), 0.006737947f);
    EXPECT_FLOAT_EQ(ui::model::wheel_zoom(1000, 1), 148.41316f);
    EXPECT_EQ(ui::model::wheel_zoom(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(ui::model::wheel_zoom(200, 2), 2 * std::exp(1.0f)) << "times the pinch";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFrames f;
        // The pointer reaches the viewport in a frame of its own, before the expected camera is
        // read, so the scroll is the next frame's only input.
        f.run({move_to(f.centre())});
        camera::OrbitView expected = f.app().camera;
        if (c.held)
            camera::navigate(expected, camera::Pan{c.scroll.x / f.height(), c.scroll.y / f.height()}, f.aspect());
        else
            camera::navigate(expected, camera::Zoom{c.factor}, f.aspect());
        f.held = c.held;
        // Starts away from zero, so the check below also fails if the callback is not run.
        Vec2 left{1, 1};
        f.run({ScrollEvent{c.scroll}}, [&](Ui& ui) { left = ui.ctx().input().scroll_delta(); });
        EXPECT_TRUE(same_bits(f.app().camera, expected));
        EXPECT_EQ(left, (Vec2{0, 0})) << "nothing else scrolls with it";
    }
}

TEST(ModelViewport, AFactorOfOneLeavesTheCameraBitIdenticalAndTheScaleAtRest) {
    ModelFrames f;
    f.run({move_to(f.centre())});
    const camera::OrbitView before = f.app().camera;
    for (int i = 0; i < 3; ++i) f.run({move_to({f.centre().x + i, f.centre().y})});
    EXPECT_TRUE(same_bits(f.app().camera, before));
    EXPECT_FALSE(host::services::camera_moved(f.host.app->render_scale.previous, f.app().camera))
        << "the render scale sees no movement";
}

TEST(ModelViewport, EveryViewKeyGivesItsCommandOncePerFrame) {
    struct Case {
        const char* name;
        std::vector<InputEvent> keys;
        camera::Operation expected;
    };
    // Two cases show the limit of one command per frame: two presses and a repeat of Left orbit by
    // -0.15 and not -0.45, and with Shift+Left and Left together the pan wins and the orbit is
    // dropped.
    const Case cases[] = {
        {"Shift+Left pans +0.1", {press(Key::ArrowLeft, shift())}, camera::Pan{0.1f, 0}},
        {"Left orbits -0.15", {press(Key::ArrowLeft)}, camera::Orbit{-0.15f, 0}},
        {"Shift+Right pans -0.1", {press(Key::ArrowRight, shift())}, camera::Pan{-0.1f, 0}},
        {"Right orbits 0.15", {press(Key::ArrowRight)}, camera::Orbit{0.15f, 0}},
        {"Shift+Up pans up 0.1", {press(Key::ArrowUp, shift())}, camera::Pan{0, 0.1f}},
        {"Up orbits 0.15", {press(Key::ArrowUp)}, camera::Orbit{0, 0.15f}},
        {"Shift+Down pans -0.1", {press(Key::ArrowDown, shift())}, camera::Pan{0, -0.1f}},
        {"Down orbits -0.15", {press(Key::ArrowDown)}, camera::Orbit{0, -0.15f}},
        {"two presses and a repeat of Left: one orbit",
         {press(Key::ArrowLeft), press(Key::ArrowLeft), KeyEvent{Key::ArrowLeft, Key::ArrowLeft, true, true, {}}},
         camera::Orbit{-0.15f, 0}},
        {"Shift+Left and Left in one frame: the pan alone", {press(Key::ArrowLeft, shift()), press(Key::ArrowLeft)}, camera::Pan{0.1f, 0}},
        {"= zooms in 1.25", {press(Key::Equals)}, camera::Zoom{1.25f}},
        {"+ zooms in 1.25", {press(Key::Plus)}, camera::Zoom{1.25f}},
        {"- zooms out 0.8", {press(Key::Minus)}, camera::Zoom{0.8f}},
        {"F fits", {press(Key::F)}, camera::Fit{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFrames f;
        f.focus();
        // Fit could leave the opening view as it is, and the F case would then pass without the
        // key doing anything. The expected camera is read after this frame, so it includes the Up
        // and Left steps.
        f.run({press(Key::ArrowUp), press(Key::ArrowLeft)});  // away from the opening view
        camera::OrbitView expected = f.app().camera;
        camera::navigate(expected, c.expected, f.aspect());
        bool left_over = true;
        f.run(c.keys, [&](Ui& ui) {
            // Looks for key events of any kind, so extra presses and repeats that gave no command
            // must be consumed too.
            left_over = std::ranges::any_of(ui.ctx().input().events(), [](const InputEvent& e) { return std::holds_alternative<KeyEvent>(e); });
        });
        EXPECT_TRUE(same_bits(f.app().camera, expected));
        EXPECT_FALSE(left_over) << "the keys are consumed";
    }
    // R brings back the opening camera.
    ModelFrames f;
    f.focus();
    const camera::OrbitView opening = f.app().camera;
    f.run({press(Key::ArrowLeft)});
    // Without a camera that really moved, the check on R would prove nothing. R must then match
    // the opening bits, which an orbit back by 0.15 might miss through rounding.
    ASSERT_FALSE(f.app().camera == opening);
    f.run({press(Key::R)});
    EXPECT_TRUE(same_bits(f.app().camera, opening));
}

TEST(ModelViewport, AClickInspectsOnlyWhileInspectIsOpenAndTheModelPresented) {
    // Mode 0 is Inspect waiting for a surface, 1 is Inspect once an inspection has started, and
    // 255 is no panel. In the remaining modes a click must neither inspect nor change the panel.
    for (const std::uint8_t mode : {0, 1, 2, 3, 4, 255}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ModelFrames f;
        f.app().inspection.mode = mode;
        const Rect v = f.host.shell.viewer_rect;
        // A quarter across and half way down: the two fractions differ, so swapped axes or a fixed
        // centre point would be noticed.
        const Vec2 at{v.min.x + v.width() * 0.25f, v.min.y + v.height() * 0.5f};
        f.run(click(at));
        if (mode <= 1) {
            ASSERT_TRUE(f.pick_point());
            EXPECT_FLOAT_EQ((*f.pick_point())[0], 0.25f);
            EXPECT_FLOAT_EQ((*f.pick_point())[1], 0.5f);
            EXPECT_EQ(f.app().inspection.mode, 1);
        } else {
            EXPECT_FALSE(f.pick_point());
            EXPECT_EQ(f.app().inspection.mode, mode);
        }
    }
    // Before the renderer presents the current model: no inspection, and the viewport says so.
    ModelFrames f;
    // Mode 0 would accept the click, as the loop above shows, so the refusal can come only from
    // the missing presentation.
    f.app().inspection.mode = 0;
    f.host.app->model_view.presented_generation.reset();
    f.run(click(f.centre()));
    EXPECT_FALSE(f.pick_point());
    EXPECT_TRUE(f.text_shape("Preparing 3D view…"));
}

TEST(ModelViewport, EnterInspectsAtTheCentreInEveryPanelState) {
    for (const std::uint8_t mode : {255, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ModelFrames f;
        f.focus();
        // Set after focus(), since its click in mode 0 or 1 would already leave a point behind and
        // hide an Enter that does nothing. Unlike a click, Enter must inspect from all of these
        // modes.
        f.app().inspection.mode = mode;
        f.run({press(Key::Enter)});
        ASSERT_TRUE(f.pick_point());
        EXPECT_EQ(*f.pick_point(), (std::array<float, 2>{0.5f, 0.5f}));
        EXPECT_EQ(f.app().inspection.mode, 1) << "the started inspection opens Inspect";
        EXPECT_EQ(f.host.shell.viewer_focus, ui::model::viewport_id()) << "the viewer focus record";
    }
}

TEST(ModelViewport, EscapeStepsBackThenClosesWithTheFocusOnTheViewport) {
    ModelFrames f;
    f.focus();
    f.run({press(Key::Enter)});
    ASSERT_EQ(f.app().inspection.mode, 1);
    f.run({move_to({5, 5})});
    const Id rail = ui::shell::rail_button_id("Inspect");
    // The focus is moved off the viewport to show that Escape works from the rail too. The first
    // press goes from 1 to 0 and leaves the focus alone; the second goes from 0 to 255, and the
    // focus returns to the viewport by the next frame.
    f.ctx().request_focus(rail);
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.app().inspection.mode, 0) << "back to waiting for a surface";
    EXPECT_EQ(f.ctx().focused(), rail) << "the focus stays where it is";
    EXPECT_TRUE(f.text_shape("Inspect · click a model surface")) << "the prompt stays";
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.app().inspection.mode, 255);
    f.run();
    EXPECT_EQ(f.ctx().focused(), ui::model::viewport_id());
    EXPECT_FALSE(f.text_shape("Inspect · click a model surface"));
}

TEST(ModelViewport, ThePromptsDoneEndsTheInspectionEvenWithAnElement) {
    // Done goes straight to 255 from either mode, where Escape from 1 would stop at 0 first.
    for (const std::uint8_t mode : {0, 1}) {
        ModelFrames f;
        f.app().inspection.mode = mode;
        // The mode was set directly, so a frame has to draw the prompt before its button and label
        // can be found.
        f.run();
        const auto done = f.node("Done");
        ASSERT_TRUE(done);
        const auto label = f.text_shape("Inspect · click a model surface");
        ASSERT_TRUE(label);
        EXPECT_GE(label->rect.min.x, f.host.shell.viewer_rect.min.x + 24);
        EXPECT_GE(label->rect.min.y, f.host.shell.viewer_rect.min.y + 24);
        f.run(click(done->rect.center()));
        EXPECT_EQ(f.app().inspection.mode, 255);
    }
}

TEST(ModelViewport, TheDrawingLockStopsPointerAndEnterButNotTheOtherKeys) {
    ModelFrames f;
    f.focus();
    // Inspect is open, so without the lock both the click and Enter would give a point.
    f.app().inspection.mode = 0;
    // A reference into the reader's live state: the changes made through it here and further down
    // act on the frames that follow.
    auto& reading = f.reader->edit();
    reading.running_job = true;
    reading.opening = korvel_app::reader::Opening{korvel_app::reader::opening::Drawing{}, true};
    ASSERT_TRUE(ui::model::drawing_lock(f.app()));
    const camera::OrbitView before = f.app().camera;
    drag(f, PointerButton::Primary, {30, 10});
    f.run(click(f.centre()));
    f.run({press(Key::Enter)});
    EXPECT_FALSE(f.pick_point());
    EXPECT_TRUE(same_bits(f.app().camera, before));
    for (const Key k : {Key::ArrowLeft, Key::F, Key::R, Key::Plus, Key::Equals, Key::Minus}) {
        // The loop asks whether the key was consumed and not whether the camera moved, because Fit
        // or a reset may leave the camera where it is.
        bool left_over = true;
        f.run({press(k)}, [&](Ui& ui) { left_over = ui.ctx().input().key_pressed(k); });
        EXPECT_FALSE(left_over) << key_name(k) << " still acts";
    }
    reading.running_job = false;
    reading.opening.reset();
    // The same key on the same viewport now gives a point, which shows that the lock alone held it
    // back before.
    f.run({press(Key::Enter)});
    EXPECT_TRUE(f.pick_point()) << "once placed, Enter inspects again";
}

TEST(ModelViewport, EAsksForExploreOnlyWhenItIsAvailable) {
    {
        ModelFrames f;
        f.focus();
        // An open panel and an old notice are both in place, so the request has to clear the two
        // of them as well as change the state.
        f.app().inspection.mode = 0;
        f.host.shell.explore.notice = ui::model::ExploreNotice{"no room"};
        f.run({press(Key::E)});
        EXPECT_EQ(f.host.shell.explore.state, ui::model::explore::requested);
        EXPECT_FALSE(f.host.shell.explore.notice);
        EXPECT_EQ(f.app().inspection.mode, 255) << "the open panel closes";
        // Requested: the viewport takes no gestures and no keys.
        const camera::OrbitView before = f.app().camera;
        f.run({press(Key::ArrowLeft)});
        drag(f, PointerButton::Primary, {30, 10});
        EXPECT_TRUE(same_bits(f.app().camera, before));
    }
    {
        // The model keeps its navigation data; the missing geometry alone must refuse Explore.
        ModelFrames f(false);
        f.focus();
        f.run({press(Key::E)});
        EXPECT_EQ(f.host.shell.explore.state, ui::model::explore::off) << "no geometry";
    }
    {
        ModelFrames f;
        f.focus();
        // A running job is enough here, with no opening set, unlike the drawing lock above, where
        // the test sets both.
        f.reader->edit().running_job = true;
        f.run({press(Key::E)});
        EXPECT_EQ(f.host.shell.explore.state, ui::model::explore::off) << "the reader runs a job";
    }
}

TEST(ModelViewport, TheRenderTargetFollowsTheViewScaleAndNeverFallsBelowOne) {
    struct Case {
        const char* name;
        Vec2 size;
        float ppp;
        korvel_app::settings::RenderScale scale;
        std::pair<std::uint32_t, std::uint32_t> target;
    };
    // Points times pixels per point times the scale: 800 x 2 x 0.5 = 800 and 600 x 2 x 0.5 = 600.
    // A height of 0 would give an empty target and is raised to 1.
    const Case cases[] = {
        {"800 x 600 at 50 % and 2 pixels per point", {800, 600}, 2, korvel_app::settings::RenderScale::Percent50, {800, 600}},
        {"a zero height", {800, 0}, 1, korvel_app::settings::RenderScale::Percent100, {800, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        f.ppp = c.ppp;
        f.app().settings.render_scale = c.scale;
        std::pair<std::uint32_t, std::uint32_t> target{0, 0};
        f.run({}, [&](Ui& ui) {
            ui.child(Rect::from_min_size({10, 10}, c.size), Direction::TopDown, [&](Ui& inner) {
                ui::model::ViewBody body;
                // The body takes plain pointers to the application and to the local target. Both
                // outlive the call, since the frame is run to its end inside f.run.
                body.app = &f.app();
                body.target_size = &target;
                ui::model::preparing_view(inner, body);
            });
        });
        EXPECT_EQ(target, c.target);
    }
    EXPECT_EQ(ui::model::aspect_ratio({800, 0}), 800.0f) << "a zero height counts as 1";
}


TEST(ModelElementCard, TheInspectedElementsCardAtTheTopRightAndItsActions) {
    auto record = std::make_shared<korvel_app::element_links::ElementRecord>();
    record->name = "D-12";
    // The values are chosen for what the card makes of them: the library part name becomes the
    // title, the type and the record's name the line below it, and the number is joined with its
    // unit. The note holds a single space, so its row must vanish, and the link must show its
    // label instead of the raw markup.
    record->groups = {{"", {{"Type", "Door", ""}, {"Library Part Name", "Door 90", ""}}},
                      {"Sizes", {{"Width", "0.9", "m"}, {"Note", " ", ""}}},
                      {"Links", {{"Manual", "[manual](https://example.com/m)", ""}}}};
    record->guid[0] = 0xAB;
    auto show = [&](ModelFrames& f) {
        f.app().inspection.mode = 1;
        // The reply is put in place directly, so the card can be tested without a click or an
        // answer from the renderer.
        f.app().inspection.result = korvel_app::application::inspection_result::Reply{korvel_app::element_links::reply::Found{record}, std::nullopt};
        f.run();
        f.run();
    };
    {
        ModelFrames f;
        show(f);
        const auto title = f.text_shape("Door 90");
        ASSERT_TRUE(title);
        EXPECT_TRUE(f.text_shape("Door \u00B7 D-12"));
        EXPECT_GT(title->rect.min.x, f.host.shell.viewer_rect.max.x - 424) << "at the top right";
        EXPECT_LT(title->rect.min.y, f.host.shell.viewer_rect.min.y + 100);
        EXPECT_TRUE(f.text_shape("0.9 m"));
        EXPECT_FALSE(f.text_shape("Note")) << "a blank value is left out";
        const auto link = f.node("manual");
        ASSERT_TRUE(link);
        // Filled from inside the click's frame, through the callback. Having no request or one of
        // another kind leaves it empty, and the comparison below then fails.
        std::optional<std::string> requested;
        f.run(click(link->rect.center()), [&](Ui&) {
            if (!f.host.app->host_request) return;
            if (const auto* open = std::get_if<host::request::OpenLink>(&*f.host.app->host_request)) requested = open->link;
        });
        EXPECT_EQ(requested, std::optional<std::string>("https://example.com/m")) << "the link goes to the shell";
        EXPECT_EQ(f.app().inspection.mode, 1) << "no command";
        const auto clear = f.node("Clear inspection");
        ASSERT_TRUE(clear);
        // Clearing drops the element but keeps Inspect open, in mode 0; Close in the next block
        // ends it with 255. That block builds new frames, because the element is gone from these.
        f.run(click(clear->rect.center()));
        EXPECT_EQ(f.app().inspection.mode, 0) << "back to waiting";
    }
    {
        ModelFrames f;
        show(f);
        const auto close = f.node("Close");
        ASSERT_TRUE(close);
        f.run(click(close->rect.center()));
        EXPECT_EQ(f.app().inspection.mode, 255);
    }
}

}  // namespace
}  // namespace model_viewport_test
