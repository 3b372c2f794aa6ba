// The application menu over the real application core: its keys, its entries by state, the
// pointer rules of the cascade and the main-menu services with the focus after them.
#include <gtest/gtest.h>

#include "host/services/menu.hpp"
#include "korvel_app/model/scene.hpp"
#include "shell_frames.hpp"
#include "ui/menu/menu.hpp"
#include "ui/shell/shell.hpp"

namespace menu_test {
namespace {

using namespace shell_test;
namespace menu = ui::menu;
namespace dialog = ui::shell::dialog;

// Stands in for the window record when a test installs it as the application's window_state. The
// fullscreen flag is its one working part: observe drops what it is told, and save reports success
// without writing anything.
class FakeWindow final : public host::WindowStateTracker {
public:
    void observe(float, float, bool) override {}
    bool fullscreen() const override { return fullscreen_; }
    void set_fullscreen(bool f) override { fullscreen_ = f; }
    std::expected<void, std::string> save() override { return {}; }

private:
    bool fullscreen_ = false;
};

// A model on view, with tags and placeable drawings as asked.
void show_model(ShellFrames& f, bool tags, bool drawings) {
    // The order of the calls matters. The document is opened before the reader delivers its
    // entries, the model is filled in completely before it is handed over, and ModelLoaded comes
    // last, after which the model must be on view.
    f.app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
    f.reader->finish_open({korvel_app::testing::model_entry("Tower"), korvel_app::testing::sheet_entry("Plan")});
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    // Tags decide whether the View list has a "ui-tags" entry at all; without them it is absent
    // rather than disabled.
    if (tags) model->tags = {"Walls", "Roof"};
    if (drawings) {
        auto scene = std::make_shared<korvel_app::model::scene::Scene>();
        // One default drawing is enough to make "ui-drawing-style" appear in the View list.
        scene->drawings.resize(1);
        model->scene = scene;
    }
    f.reader->finish_model(model);
    f.app().execute(cmd::ModelLoaded{});
    // A failed ASSERT returns from this helper only. The calling test goes on with the failure
    // recorded, so its later expectations may fail as well.
    ASSERT_TRUE(f.app().model_on_view());
}

// Keeps the order of the list, so a label's position here is also the highlight index of its
// entry.
std::vector<std::string_view> labels(const std::vector<menu::MenuEntry>& entries) {
    std::vector<std::string_view> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

// Returns a pointer into the vector passed in, or null when no entry has the label. When the
// argument is a temporary, as in find(items(...), ...), the pointer must be used within the same
// full expression. Tests rely on null to show that an entry is absent, which is different from
// present but disabled.
const menu::MenuEntry* find(const std::vector<menu::MenuEntry>& entries, std::string_view label) {
    for (const auto& e : entries)
        if (e.label == label) return &e;
    return nullptr;
}

// Builds the menu context anew on each call, so a state changed between two calls shows in the
// second one without a frame being run.
std::vector<menu::MenuEntry> items(ShellFrames& f, menu::MenuLevel level) { return menu::menu_items(menu::context_for(f.host), level); }

// The menu open as a keyboard user finds it: no list open, no highlight.
void open_menu(ShellFrames& f) {
    // Sets the state directly instead of pressing the button, because Enter on the button would
    // already light the root's first entry. The frame at the end lets the shell draw the open menu
    // before a test sends its first key.
    f.host.shell.open_dialog = dialog::menu;
    f.host.shell.menu = {};
    f.run();
}

// Changes the highlight alone: the open levels and keyboard mode stay as they were, and the index
// is not checked against the list. A caller that highlights a sub-list entry has to have that
// sub-list open already.
void highlight(ShellFrames& f, menu::MenuLevel level, std::size_t index) {
    f.host.shell.menu.highlight_level = level;
    f.host.shell.menu.highlight_index = index;
}

// ---- Keys ----

TEST(MenuKeys, WalkTheRootAndChooseOnlyWhatIsHighlighted) {
    // The last two fields are what must hold after the single key. The root has four entries, 0
    // Project, 1 View, 2 Settings… and 3 Help, so wrapping joins 3 and 0.
    struct Case {
        const char* name;
        std::optional<std::size_t> start;  // the root's highlight before the key
        Key key;
        std::size_t highlighted;
        std::uint8_t open_dialog;
    };
    const Case cases[] = {
        {"ArrowDown from no highlight selects Project", std::nullopt, Key::ArrowDown, 0, dialog::menu},
        {"ArrowUp from no highlight selects Help", std::nullopt, Key::ArrowUp, 3, dialog::menu},
        {"ArrowDown on Help wraps to Project", 3, Key::ArrowDown, 0, dialog::menu},
        {"ArrowUp on Project wraps to Help", 0, Key::ArrowUp, 3, dialog::menu},
        {"ArrowRight on Settings… does nothing", 2, Key::ArrowRight, 2, dialog::menu},
        {"Enter on Settings… chooses the settings", 2, Key::Enter, 2, dialog::settings},
        {"Space on Settings… chooses the settings too", 2, Key::Space, 2, dialog::settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        open_menu(f);
        // Without a start the highlight stays cleared, and the first arrow then lands on an end of
        // the list: index 0 for down, 3 for up.
        if (c.start) highlight(f, menu::level::root, *c.start);
        f.run({press(c.key)});
        const auto& nav = f.host.shell.menu;
        // These hold for the cases that choose an entry too: after Enter on Settings… the
        // highlight still reads root, 2, although another dialog is now open. Keyboard mode is on
        // even after a key that moved nothing.
        EXPECT_TRUE(nav.open_levels.empty());
        EXPECT_EQ(nav.highlight_level, menu::level::root);
        EXPECT_EQ(nav.highlight_index, c.highlighted);
        EXPECT_TRUE(nav.keyboard_mode);
        EXPECT_EQ(f.host.shell.open_dialog, c.open_dialog);
    }
}

TEST(MenuKeys, EnterOnSettingsOpensTheDialogWithItsWorkingCopy) {
    ShellFrames f;
    // Set before the menu opens, so finding 125 in the draft shows that the dialog copies the
    // application's settings at the moment it opens.
    f.app().settings.interface_scale = 125;
    open_menu(f);
    highlight(f, menu::level::root, 2);
    f.run({press(Key::Enter)});
    EXPECT_EQ(f.host.shell.open_dialog, dialog::settings);
    EXPECT_EQ(f.host.settings_dialog.draft.interface_scale, 125);
    // Base and draft agree right after opening, which means no edit is pending yet.
    EXPECT_EQ(f.host.settings_dialog.base, f.host.settings_dialog.draft);
    EXPECT_EQ(f.host.shell.focus_return, Id::from("main-menu"));
}

TEST(MenuKeys, EscapeWalksBackFromThemeAndThenClosesOnTheButton) {
    ShellFrames f;
    open_menu(f);
    // All three keys go into one frame and are applied in order: none to 0, 0 to 1, then the list
    // of entry 1 opens.
    f.run({press(Key::ArrowDown), press(Key::ArrowDown), press(Key::ArrowRight)});  // View, opened
    // A reference, so the expectations below read the live state after each further frame.
    auto& nav = f.host.shell.menu;
    ASSERT_EQ(nav.open_levels, std::vector<menu::MenuLevel>{menu::level::view});
    const auto view = labels(items(f, menu::level::view));
    // The position is looked up because the contents of the View list depend on the application
    // state. If the label were missing, this would be the list's size, one past its last entry.
    const auto theme_at = static_cast<std::size_t>(std::ranges::find(view, "ui-theme") - view.begin());
    highlight(f, menu::level::view, theme_at);
    f.run({press(Key::Enter)});
    // Opening a sub-list by key appends its level to the open ones and moves the highlight to its
    // first entry.
    ASSERT_EQ(nav.open_levels, (std::vector<menu::MenuLevel>{menu::level::view, menu::level::theme}));
    EXPECT_EQ(nav.highlight_level, menu::level::theme);
    EXPECT_EQ(nav.highlight_index, 0u);

    // Each Escape undoes one level and puts the highlight back on the entry that opened it:
    // theme_at in the View list, then 1, View itself, in the root. Only with no sub-list open does
    // Escape close the menu.
    f.run({press(Key::Escape)});
    EXPECT_EQ(nav.open_levels, std::vector<menu::MenuLevel>{menu::level::view});
    EXPECT_EQ(nav.highlight_level, menu::level::view);
    EXPECT_EQ(nav.highlight_index, theme_at);
    f.run({press(Key::Escape)});
    EXPECT_TRUE(nav.open_levels.empty());
    EXPECT_EQ(nav.highlight_level, menu::level::root);
    EXPECT_EQ(nav.highlight_index, 1u);
    EXPECT_EQ(f.host.shell.open_dialog, dialog::menu);
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.host.shell.open_dialog, dialog::none);
    // The focus is read one empty frame after the menu closes, here and in the tests below, to
    // give the move to the button a frame to take effect.
    f.run();
    EXPECT_EQ(f.ctx().focused(), Id::from("main-menu"));
}

TEST(MenuKeys, TheMenuTakesItsKeysBeforeTheButtonAndLeavesModifiedOnes) {
    ShellFrames f;
    f.run();
    f.ctx().request_focus(Id::from("main-menu"));
    f.run();
    // Enter on the focused button opens the menu by keyboard, with the root's first entry lit.
    f.run({press(Key::Enter)});
    ASSERT_EQ(f.host.shell.open_dialog, dialog::menu);
    EXPECT_TRUE(f.host.shell.menu.keyboard_mode);
    EXPECT_EQ(f.host.shell.menu.highlight_level, menu::level::root);
    EXPECT_EQ(f.host.shell.menu.highlight_index, 0u);
    // With the button still focused, Enter chooses the lit entry once and does not toggle the menu.
    highlight(f, menu::level::root, 2);
    // Makes sure that the button could still receive the Enter that follows; otherwise the next
    // step would not show that the menu takes the key first.
    ASSERT_EQ(f.ctx().focused(), Id::from("main-menu"));
    f.run({press(Key::Enter)});
    EXPECT_EQ(f.host.shell.open_dialog, dialog::settings);

    ShellFrames g;
    open_menu(g);
    Modifiers alt;
    alt.alt = true;
    std::vector<KeyEvent> left_over;
    // A key release for the same arrow that is pressed after it: the menu has to take releases as
    // well as presses.
    const KeyEvent released{Key::ArrowDown, Key::ArrowDown, false, false, {}};
    // The callback runs inside the frame and collects the key events the menu has not taken. Of
    // the three sent, only Alt+ArrowLeft may remain.
    g.run({press(Key::ArrowLeft, alt), released, press(Key::ArrowDown)}, [&](Ui& root) {
        for (const auto& e : root.ctx().input().events())
            if (auto* k = std::get_if<KeyEvent>(&e)) left_over.push_back(*k);
    });
    ASSERT_EQ(left_over.size(), 1u);
    EXPECT_EQ(left_over[0].key, Key::ArrowLeft);
    EXPECT_TRUE(left_over[0].modifiers.alt);
    // Set because the menu handled a key in this frame, even though another key was passed on.
    EXPECT_TRUE(g.host.shell.menu.keys_handled);
}

// ---- The pointer ----

TEST(MenuPointer, TheButtonTogglesAndHoverOpensOnlyEnabledSubLists) {
    ShellFrames f;
    f.run();
    // The rectangle is read once and used for every later click on the button, so the test relies
    // on the button staying in place while the menu opens and closes.
    const auto button = f.node("Menu");
    ASSERT_TRUE(button);
    f.run(click(button->rect.center()));
    ASSERT_EQ(f.host.shell.open_dialog, dialog::menu);
    // Opening by pointer lights no entry, unlike Enter on the button, which lights the first one.
    EXPECT_FALSE(f.host.shell.menu.keyboard_mode);
    EXPECT_EQ(f.host.shell.menu.highlight_level, menu::level::none);

    // The root hangs below the button, right edges aligned.
    const auto project = f.node("Project");
    ASSERT_TRUE(project);
    // The entry ends 4 short of the button's right edge because the popup, whose own edge is
    // aligned with the button, keeps a margin of 4 around its rows. The tolerance of 0.5 allows
    // for rounding.
    EXPECT_NEAR(project->rect.max.x, button->rect.max.x - 4, 0.5);
    EXPECT_GT(project->rect.min.y, button->rect.max.y);

    // Moving the pointer is enough to open the list; no click is sent.
    f.run({move_to(project->rect.center())});
    EXPECT_EQ(f.host.shell.menu.open_levels, std::vector<menu::MenuLevel>{menu::level::project});
    f.run();
    // On the home page Project Home is disabled: hovering it moves nothing.
    const auto home = f.node("Project Home");
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->enabled);
    EXPECT_LT(home->rect.max.x, project->rect.min.x);  // the sub-list opens on the left
    // Project Home is index 0, so the highlight is first put on index 1. A hover that wrongly took
    // effect would move it to 0 and be noticed.
    highlight(f, menu::level::project, 1);
    // A copy, not a reference, so it keeps the state from before the hover.
    const auto before = f.host.shell.menu;
    f.run({move_to(home->rect.center())});
    EXPECT_EQ(f.host.shell.menu.highlight_level, before.highlight_level);
    EXPECT_EQ(f.host.shell.menu.highlight_index, before.highlight_index);
    EXPECT_EQ(f.host.shell.menu.open_levels, before.open_levels);

    // The button again closes the menu once.
    f.run(click(button->rect.center()));
    EXPECT_EQ(f.host.shell.open_dialog, dialog::none);
    // A click elsewhere closes an open menu and gives the button the focus.
    f.run(click(button->rect.center()));
    ASSERT_EQ(f.host.shell.open_dialog, dialog::menu);
    f.run(click({400, 600}));
    EXPECT_EQ(f.host.shell.open_dialog, dialog::none);
    f.run();
    EXPECT_EQ(f.ctx().focused(), Id::from("main-menu"));
}

TEST(MenuPointer, ANarrowScreenPutsTheListsOnTheOtherSide) {
    const Rect screen{{0, 0}, {300, 400}};
    const Vec2 size{264, 200};
    // Right-aligned, the list would start at 232 - 264 = -32, off the screen, so it starts at the
    // button's left edge, 200. The top is the button's bottom, 42.
    EXPECT_EQ(menu::root_position(Rect{{200, 10}, {232, 42}}, size, screen), (Vec2{200, 42}));
    // Here right alignment fits: 932 - 264 = 668.
    EXPECT_EQ(menu::root_position(Rect{{900, 10}, {932, 42}}, size, Rect{{0, 0}, {1000, 400}}), (Vec2{668, 42}));
    // On the left the sub-list would start at 20 - 4 - 264 = -248, so it goes to the right of the
    // row with a gap of 4: 276 + 4 = 280. Its top is the top of the row.
    EXPECT_EQ(menu::sublist_position(Rect{{20, 50}, {276, 86}}, size, screen), (Vec2{280, 50}));
    // There is room on the left, with the same gap: 600 - 4 - 264 = 332.
    EXPECT_EQ(menu::sublist_position(Rect{{600, 50}, {856, 86}}, size, Rect{{0, 0}, {1000, 400}}), (Vec2{332, 50}));
    // Rows of 36, separators of 4 + 1 + 4, a margin of 4 around.
    std::vector<menu::MenuEntry> entries(3);
    entries[1].separator_before = true;
    // The height comes to 8 + 108 + 9 = 125: only the one entry marked separator_before adds a
    // separator.
    EXPECT_EQ(menu::popup_size(entries), (Vec2{264, 8 + 3 * 36 + 9}));
}

// ---- Entries by state ----

TEST(MenuEntries, FollowTheApplicationState) {
    {
        SCOPED_TRACE("the home page");
        ShellFrames f;
        // With the middle of three entries current there is a step in both directions, so back and
        // forward being disabled below comes from the home page and not from an empty history.
        f.app().history.entries.resize(3);
        f.app().history.current = 1;
        const auto project = items(f, menu::level::project);
        EXPECT_EQ(labels(project), (std::vector<std::string_view>{"ui-project-home", "ui-open-vuve", "ui-history-back", "ui-history-forward",
                                                                    "ui-return-to-sheet", "ui-export-drawings", "ui-quit"}));
        EXPECT_FALSE(find(project, "ui-project-home")->enabled);
        EXPECT_FALSE(find(project, "ui-history-back")->enabled);
        EXPECT_FALSE(find(project, "ui-history-forward")->enabled);
        EXPECT_TRUE(find(project, "ui-open-vuve")->enabled);
        EXPECT_TRUE(find(project, "ui-quit")->enabled);
        EXPECT_EQ(find(project, "ui-open-vuve")->shortcut, "Ctrl+O");
        const auto view = items(f, menu::level::view);
        EXPECT_EQ(find(view, "ui-tags"), nullptr);
        EXPECT_FALSE(find(view, "ui-fullscreen")->enabled) << "headless";
        const auto root = items(f, menu::level::root);
        // This order fixes the root indices that the key tests use as bare numbers.
        EXPECT_EQ(labels(root), (std::vector<std::string_view>{"ui-project", "ui-view", "ui-settings-alt", "ui-help"}));
        EXPECT_EQ(find(items(f, menu::level::help), "ui-model-controls"), nullptr);
    }
    {
        SCOPED_TRACE("a window record");
        ShellFrames f;
        // A ShellFrames starts without a window record, which is the headless state checked above;
        // installing one is what enables the entry.
        f.host.app->window_state = std::make_unique<FakeWindow>();
        f.host.app->window_state->set_fullscreen(true);
        // The entry is copied out because the list it points into is destroyed at the end of this
        // statement.
        const auto full = *find(items(f, menu::level::view), "ui-fullscreen");
        EXPECT_TRUE(full.enabled);
        EXPECT_TRUE(full.ticked);
    }
    {
        SCOPED_TRACE("the ticked theme");
        ShellFrames f;
        f.app().settings.theme = korvel_app::settings::Theme::Dark;
        const auto theme = items(f, menu::level::theme);
        ASSERT_EQ(theme.size(), 3u);
        EXPECT_FALSE(theme[0].ticked);
        EXPECT_TRUE(theme[1].ticked);
        EXPECT_FALSE(theme[2].ticked);
    }
    {
        SCOPED_TRACE("a model without tags, then with tags");
        ShellFrames f;
        show_model(f, false, false);
        auto view = items(f, menu::level::view);
        EXPECT_EQ(find(view, "ui-tags"), nullptr);
        EXPECT_EQ(find(view, "ui-drawing-style"), nullptr) << "neither drawings nor room volumes";
        EXPECT_TRUE(find(view, "ui-light-appearance")->enabled);
        ShellFrames g;
        show_model(g, true, true);
        view = items(g, menu::level::view);
        ASSERT_NE(find(view, "ui-tags"), nullptr);
        ASSERT_NE(find(view, "ui-drawing-style"), nullptr);
        EXPECT_NE(find(items(g, menu::level::help), "ui-model-controls"), nullptr);
    }
    {
        SCOPED_TRACE("model controls: ticked while the help is open, away while the view is too narrow for it");
        ShellFrames f;
        show_model(f, false, false);
        EXPECT_FALSE(find(items(f, menu::level::help), "ui-model-controls")->ticked);
        // NavigationHelp 2 leaves the help open and 4 closes it again. The service cases below use
        // the same pair to prepare an open or a closed help.
        f.app().execute(cmd::NavigationHelp{2});
        EXPECT_TRUE(find(items(f, menu::level::help), "ui-model-controls")->ticked);
        f.app().execute(cmd::NavigationHelp{4});
        EXPECT_FALSE(find(items(f, menu::level::help), "ui-model-controls")->ticked) << "closed after the button opened it";
        // A view that is too narrow removes the entry, where a closed help only removes its tick.
        f.host.shell.model_help.too_narrow = true;
        EXPECT_EQ(find(items(f, menu::level::help), "ui-model-controls"), nullptr);
    }
    {
        SCOPED_TRACE("a sheet on view");
        ShellFrames f;
        f.open_sheet();
        const auto project = items(f, menu::level::project);
        EXPECT_TRUE(find(project, "ui-project-home")->enabled);
        EXPECT_TRUE(find(project, "ui-export-drawings")->enabled);
        EXPECT_FALSE(find(project, "ui-return-to-sheet")->enabled);
        EXPECT_TRUE(find(items(f, menu::level::view), "ui-content-browser")->ticked);
    }
}

// ---- Services ----

TEST(MenuServices, EachActionAndTheFocusAfterIt) {
    // The meaning of payload depends on kind: a menu level for open_level, a theme for theme, a
    // tool for model_tool. Setup and check may be empty, and the loop tests them before the call,
    // since calling an empty std::function throws.
    struct Case {
        const char* name;
        std::uint8_t kind, payload;
        std::function<void(ShellFrames&)> setup;
        std::function<void(ShellFrames&)> check;
        std::uint8_t open_dialog;
        // True in exactly the cases that end with no dialog open. When another dialog opens or the
        // menu stays, the button must not have the focus.
        bool focus_on_button;
    };
    const Case cases[] = {
        {"project home", menu::kind::project_home, 0, [](ShellFrames& f) { f.open_sheet(); },
         [](ShellFrames& f) { EXPECT_TRUE(f.app().home_shown); }, dialog::none, true},
        {"open a file", menu::kind::open_file, 0, {}, [](ShellFrames& f) { EXPECT_TRUE(f.host.shell.picker_request); }, dialog::none, true},
        {"open a file while the picker shows", menu::kind::open_file, 0, [](ShellFrames& f) { f.host.shell.picker_open = true; },
         [](ShellFrames& f) { EXPECT_FALSE(f.host.shell.picker_request); }, dialog::none, true},
        {"a history step leaves explore mode", menu::kind::history_step, 1,
         [](ShellFrames& f) { f.host.shell.explore.state = ui::shell::explore::exploring; },
         [](ShellFrames& f) { EXPECT_EQ(f.host.shell.explore.state, ui::shell::explore::off); }, dialog::none, true},
        {"content browser", menu::kind::content_browser, 0, [](ShellFrames& f) { f.open_sheet(); },
         [](ShellFrames& f) { EXPECT_FALSE(f.app().browser_shown); }, dialog::none, true},
        {"fullscreen flips the window record", menu::kind::fullscreen, 0,
         [](ShellFrames& f) { f.host.app->window_state = std::make_unique<FakeWindow>(); },
         [](ShellFrames& f) { EXPECT_TRUE(f.host.app->window_state->fullscreen()); }, dialog::none, true},
        {"fullscreen headless changes nothing", menu::kind::fullscreen, 0, {}, [](ShellFrames& f) { EXPECT_FALSE(f.host.app->window_state); },
         dialog::none, true},
        {"dark theme", menu::kind::theme, 1, {},
         [](ShellFrames& f) {
             // The choice has to reach both the stored settings and the interface context, within
             // the frame that ran the service.
             EXPECT_EQ(f.app().settings.theme, korvel_app::settings::Theme::Dark);
             EXPECT_EQ(f.ctx().theme(), Theme::Dark);
         },
         dialog::none, true},
        {"the current theme again still stores the settings", menu::kind::theme, 0,
         [](ShellFrames& f) { f.app().settings_to_save.reset(); },
         [](ShellFrames& f) {
             // Setup cleared the pending save, so a value here can only come from choosing the
             // theme, even though the theme did not change. The ASSERT guards the dereference that
             // follows.
             ASSERT_TRUE(f.app().settings_to_save);
             EXPECT_EQ(f.app().settings_to_save->theme, korvel_app::settings::Theme::Light);
         },
         dialog::none, true},
        {"settings", menu::kind::settings, 0, {}, [](ShellFrames& f) { EXPECT_EQ(f.host.shell.focus_return, Id::from("main-menu")); },
         dialog::settings, false},
        {"shortcuts", menu::kind::shortcuts, 0, {}, {}, dialog::shortcuts, false},
        {"diagnostics", menu::kind::diagnostics, 0, {}, {}, dialog::diagnostics, false},
        {"about", menu::kind::about, 0, {}, {}, dialog::about, false},
        {"a sub-list keeps the menu open", menu::kind::open_level, menu::level::help, {},
         [](ShellFrames& f) { EXPECT_EQ(f.host.shell.menu.open_levels, std::vector<menu::MenuLevel>{menu::level::help}); }, dialog::menu, false},
        {"the open model tool again closes it", menu::kind::model_tool, 2,
         [](ShellFrames& f) {
             show_model(f, true, true);
             // Tool 2 is open before the service chooses 2 again; the mode must then be 255, the
             // value for no open tool.
             f.app().execute(cmd::SetInspectTool{2});
         },
         [](ShellFrames& f) { EXPECT_EQ(f.app().inspection.mode, 255); }, dialog::none, true},
        {"another model tool opens it", menu::kind::model_tool, 4, [](ShellFrames& f) { show_model(f, true, true); },
         [](ShellFrames& f) { EXPECT_EQ(f.app().inspection.mode, 4); }, dialog::none, true},
        {"model controls show the help", menu::kind::model_controls, 0, [](ShellFrames& f) { show_model(f, false, false); },
         [](ShellFrames& f) {
             EXPECT_NE(f.app().navigation_help.progress[3], 0);
             EXPECT_EQ(f.host.shell.model_help_focus_return, Id::from("main-menu"));
         },
         dialog::none, true},
        {"model controls open a help closed before", menu::kind::model_controls, 0,
         [](ShellFrames& f) {
             show_model(f, false, false);
             f.app().execute(cmd::NavigationHelp{2});
             f.app().execute(cmd::NavigationHelp{4});
         },
         [](ShellFrames& f) {
             // Compares the whole array, so progress left over from the earlier opening and
             // closing would fail the case.
             EXPECT_EQ(f.app().navigation_help.progress, (std::array<std::uint8_t, 4>{0, 0, 0, 2}));
             EXPECT_EQ(f.host.shell.model_help_focus_return, Id::from("main-menu"));
         },
         dialog::none, true},
        {"model controls again close the help as its own closing does", menu::kind::model_controls, 0,
         [](ShellFrames& f) {
             show_model(f, false, false);
             f.app().execute(cmd::NavigationHelp{2});
             // The return target names a different button on purpose. Closing through the menu
             // must clear it along with focus_inside, and the focus still ends on the menu button.
             f.host.shell.model_help_focus_return = Id::from("model-help-button");
             f.host.shell.model_help.focus_inside = true;
         },
         [](ShellFrames& f) {
             EXPECT_EQ(f.app().navigation_help.progress[0], 2);
             EXPECT_FALSE(f.host.shell.model_help_focus_return) << "the focus return is used up";
             EXPECT_FALSE(f.host.shell.model_help.focus_inside);
         },
         dialog::none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        f.run();
        if (c.setup) c.setup(f);
        // Set after setup, so every case starts with the menu open whatever its setup commands did
        // to the dialog.
        f.host.shell.open_dialog = dialog::menu;
        // The service needs the context of a running frame, so it is called from inside one.
        f.run({}, [&](Ui& root) { menu::main_menu_services(f.host, root.ctx(), c.kind, c.payload); });
        // Checked before the next frame, so the check sees what the service itself left behind.
        if (c.check) c.check(f);
        EXPECT_EQ(f.host.shell.open_dialog, c.open_dialog);
        f.run();
        // Compares two truth values, so a case that expects false fails if the button does hold
        // the focus.
        EXPECT_EQ(f.ctx().focused() == Id::from("main-menu"), c.focus_on_button);
    }
}

TEST(MenuServices, QuitAsksTheWindowToClose) {
    ShellFrames f;
    f.run();
    // The close request is part of the output of the frame in which the service ran, so that
    // output is kept.
    const auto out = f.run({}, [&](Ui& root) { menu::main_menu_services(f.host, root.ctx(), menu::kind::quit, 0); });
    EXPECT_TRUE(out.close_requested);
}

TEST(MenuServices, ApplyTheAutomaticQualityTierEveryFrame) {
    ShellFrames f;
    f.run();
    // A precondition: the first half of the test depends on automatic quality being on by default.
    ASSERT_TRUE(f.app().settings.quality_automatic);
    // No menu action is chosen: the frame alone applies the tier the core holds.
    f.app().automatic_quality_tier = 3;
    f.run();
    EXPECT_EQ(f.app().settings.texture_resolution, korvel_app::settings::TextureResolution::Half);
    EXPECT_EQ(f.app().settings.edge_smoothing, korvel_app::settings::EdgeSmoothing::Off);
    // Applying a tier must not switch to manual quality, or later tier changes would no longer be
    // followed.
    EXPECT_TRUE(f.app().settings.quality_automatic);
    // Manual quality is left alone.
    f.app().settings.quality_automatic = false;
    // Copied after the flag is cleared, so the final comparison covers every setting, the flag
    // included.
    const auto manual = f.app().settings;
    // Differs from the tier applied above, so the next frame has a change it must ignore.
    f.app().automatic_quality_tier = 1;
    f.run();
    EXPECT_EQ(f.app().settings, manual);
}

}  // namespace
}  // namespace menu_test
