// The window module: tavlix loads SDL2 and OpenGL only with the windowed host, from
// libtavlix-window.so beside it; the listing and the headless session run without them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace window_module_test {
namespace {

namespace fs = std::filesystem;

std::string mapped_files(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

TEST(WindowModule, HeadlessSessionRunsWithoutTheWindowLibraries) {
    korvel_testkit::TempDir home;
    korvel_testkit::Child session(korvel_testkit::built_program("apps/korvel/tavlix"), {"--agent-stdio"},
                                  {{"LOCALAPPDATA", home.path().string()}});
    // One reply shows the session is serving, with every library it needs loaded.
    ASSERT_TRUE(session.write("{\"api\":1,\"command\":{\"op\":\"state\"}}\n"));
    ASSERT_TRUE(session.read_line());
    const std::string maps = mapped_files(session.pid());
    ASSERT_NE(maps.find("libstdc++"), std::string::npos) << maps;
    for (const char* library : {"libSDL2", "libOpenGL", "libGLX", "libtavlix-window"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    session.close_input();
    EXPECT_EQ(session.wait(), 0) << session.err();
}

// The module binds every symbol when it loads, so one that needs something the program does not
// carry fails to load; without a display the run gets as far as the host inside the module.
TEST(WindowModule, LoadsWholeAndReachesTheHostWithoutADisplay) {
    korvel_testkit::ProcessOptions options;
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    options.env["SDL_VIDEODRIVER"] = std::nullopt;
    auto r = korvel_testkit::run_process(korvel_testkit::built_program("apps/korvel/tavlix"), {}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Tavlix: startup/display/graphics failure: The window and graphics host stopped: "
                                  "no desktop display"))
        << r.err;
}

// A program without its module lists projects as before and fails to open a window with a
// start-up failure that names the module.
TEST(WindowModule, ProgramWithoutItsModule) {
    korvel_testkit::TempDir dir;
    const fs::path program = dir / "tavlix";
    std::error_code error;
    fs::create_hard_link(korvel_testkit::built_program("apps/korvel/tavlix"), program, error);
    if (error) fs::copy_file(korvel_testkit::built_program("apps/korvel/tavlix"), program);

    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "S"});
    korvel_testkit::write_file(dir / "p.vuve", project.build());
    auto listed = korvel_testkit::run_process(program, {"--list", (dir / "p.vuve").string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("{\"entries\":[{")) << listed.out;

    auto windowed = korvel_testkit::run_process(program, {});
    EXPECT_EQ(windowed.exit_code, 1);
    EXPECT_EQ(windowed.out, "");
    EXPECT_EQ(windowed.err,
              "Tavlix: startup/display/graphics failure: The window module libtavlix-window.so is not installed "
              "beside the program\n"
              "Check the desktop session (DISPLAY or WAYLAND_DISPLAY) and install an OpenGL 3.3-capable GPU driver.\n");
}

}  // namespace
}  // namespace window_module_test
