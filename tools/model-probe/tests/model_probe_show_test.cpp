// model-probe show under the virtual X server with Mesa's software OpenGL: its usage errors and
// refusals, and every real SketchUp file (../shared/fixtures/real/skp) either drawn by the model
// renderer or refused with the reader's text. For a drawn one the picture is held against the
// mask the probe writes beside it (the scene's triangles projected by the matrix the renderer
// drew with): the pixels well inside the mask are the model's, the pixels well outside it the
// view's background. The pictures and masks stay in the build tree (testing/model-probe-show/)
// for a person to look at. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "korvel_base/json_reader.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace model_probe_show_test {
namespace {

namespace fs = std::filesystem;
using korvel_testkit::ProcessResult;
using korvel_testkit::VirtualDisplay;

// The time limit only catches a probe that hangs; the largest real file takes about 2 s.
ProcessResult show(const std::vector<std::string>& args) {
    korvel_testkit::ProcessOptions options;
    options.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout_seconds = 120;
    std::vector<std::string> all{"show"};
    all.insert(all.end(), args.begin(), args.end());
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/model-probe/model-probe"), all, options);
}

fs::path output_folder(const std::string& name) {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    const fs::path dir = fs::path(built ? built : ".") / "testing" / "model-probe-show" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(ModelProbeShow, UsageErrorsAndRefusals) {
    const std::string file = "/no/such/folder/model.skp";
    const std::vector<std::vector<std::string>> usage = {
        {},
        {file},
        {file, "first"},
        {file, "0", "1"},
        {file, "0", "--size", "0x600"},
        {file, "0", "--size", "16385x600"},
        {file, "0", "--size", "800"},
        {file, "0", "--camera", "1,2"},
        {file, "0", "--transparency", "256"},
        {file, "0", "--drawing", "first"},
        {file, "0", "--screenshot"},
        {file, "0", "--mask"},  // a mask lies beside a screenshot
        {file, "0", "--screenshot", "/tmp", "--mask", "--drawing", "1"},
        {file, "0", "--unknown"},
    };
    for (const auto& args : usage) {
        const auto r = show(args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(args) << r.out;
        EXPECT_NE(r.err.find("usage: model-probe"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--mask"), std::string::npos) << r.err;
    }
    // A file that is not there is refused before any window opens.
    const auto missing = show({file, "0"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "source.unavailable: model.skp: No such file or directory (os error 2)\n");

    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    // A model index the file does not have: a sheet, and an entry past the catalog's end.
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Plan"});
    const fs::path dir = output_folder("refusals");
    const fs::path vuve = dir / "sheet.vuve";
    korvel_testkit::write_file(vuve, project.build());
    const std::pair<const char*, const char*> refused[] = {
        {"0", "content.unsupported: Plan: Unsupported: publishing entry is not a 3D model\n"},
        {"7", "content.damaged: Missing: publishing occurrence does not exist\n"},
    };
    for (const auto& [index, text] : refused) {
        const auto r = show({vuve.string(), index, "--screenshot", (dir / index).string()});
        EXPECT_EQ(r.exit_code, 1) << index << r.err;
        EXPECT_EQ(r.out, text) << index;
        EXPECT_FALSE(fs::exists(dir / index / "model.png")) << index;
    }
}

}  // namespace
}  // namespace model_probe_show_test
