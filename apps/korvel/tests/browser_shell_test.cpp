// The content browser where the shell places it: the real section in the panel beside the
// central area, the width handle on the panel's edge, the shell's upkeep feeding the thumbnail
// schedule, and the toggle of the top bar.
#include <gtest/gtest.h>

#include "shell_frames.hpp"

namespace browser_shell_test {
namespace {

using namespace shell_test;

// A project of `n` sheets named "Sheet 0", "Sheet 1", … as the browser titles them.
void open_named_sheets(ShellFrames& f, std::size_t n) {
    f.app().execute(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
    auto entries = korvel_app::testing::sheets(n);
    for (auto& e : entries) e.name = e.label = e.title;
    f.reader->finish_open(std::move(entries));
    f.app().home_shown = false;
}

TEST(BrowserInTheShell, ListsTheCatalogBesideTheCentralArea) {
    ShellFrames f;
    open_named_sheets(f, 3);
    f.run();
    f.run();
    const auto first = f.node("Sheet 0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect.min.x, 16);
    EXPECT_EQ(first->rect.max.x, 360 - 16) << "the panel's content is its width less 32";
    ASSERT_FALSE(f.reader->thumbnail_requests.empty());
    EXPECT_EQ(f.reader->thumbnail_requests.back(), (std::vector<std::uint64_t>{0, 1, 2})) << "what the last frame drew";

    // A click selects; the toggle hides the panel.
    f.run(click(f.node("Sheet 1")->rect.center()));
    EXPECT_EQ(f.app().reading().browser_selection, 1u);
    f.time += 1;
    f.run(click(f.node("Content browser")->rect.center()));
    f.run();
    EXPECT_FALSE(f.node("Sheet 1"));
    EXPECT_EQ(f.host.shell.viewer_rect.min.x, 0);

    // Items take no input while a dialog is open.
    f.app().execute(cmd::ShowBrowser{true});
    f.host.shell.open_dialog = ui::shell::dialog::settings;
    f.run();
    f.time += 1;
    f.run(click(f.node("Sheet 2")->rect.center()));
    EXPECT_EQ(f.app().reading().browser_selection, 1u);
}

TEST(BrowserInTheShell, TheWidthHandleOnThePanelsEdge) {
    ShellFrames f;
    open_named_sheets(f, 1);
    f.run();
    const Vec2 edge{360, 400};
    EXPECT_EQ(f.run({move_to(edge)}).cursor_icon, CursorIcon::ResizeHorizontal);
    f.run({PointerButtonEvent{edge, PointerButton::Primary, true, {}}});
    f.run({move_to({430, 400})});
    EXPECT_EQ(f.app().settings.browser_width, 430);
    EXPECT_TRUE(f.host.shell.browser_layout_dirty);
    EXPECT_FALSE(f.app().settings_to_save);
    f.run({PointerButtonEvent{{430, 400}, PointerButton::Primary, false, {}}});
    EXPECT_TRUE(f.app().settings_to_save) << "let go: the layout is saved";
    f.run();
    EXPECT_EQ(f.host.shell.viewer_rect.min.x, 430);
}

}  // namespace
}  // namespace browser_shell_test
