// The export dialog in the windowed program under the virtual X server, used as a user uses it:
// `tavlix FILE` on a generated project of six sheets, "Export…" from the menu by its label through
// the server's test extension, a range typed, the export written through a scripted file chooser
// first on PATH, the written PDF checked with the system's PDF tools, the replacement question
// and "Show in Folder" through a scripted launcher. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/programs.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_check;

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class WindowExport : public ProgramWindow {};

TEST_F(WindowExport, ARangeOfSheetsToPdfThenTheReplacementQuestionAndTheFolder) {
    for (const char* tool : {"pdfinfo", "qpdf"})
        if (korvel_testkit::program_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const fs::path bin = state_ / "bin";
    const fs::path out = state_ / "out";
    fs::create_directories(bin);
    fs::create_directories(out);
    const fs::path destination = out / "plans.pdf";
    // The chooser answers the destination and keeps its arguments; the launcher keeps its own.
    korvel_testkit::write_fake_program(bin, "zenity", "printf '%s\\n' \"$@\" > \"" + (state_ / "zenity-args").string() +
                                                          "\"\necho '" + destination.string() + "'");
    korvel_testkit::write_fake_program(bin, "xdg-open", "printf '%s\\n' \"$@\" > \"" + (state_ / "xdg-args").string() + "\"");

    namespace writer = korvel_testkit::raster_sheet;
    std::vector<writer::Sheet> sheets;
    for (int i = 1; i <= 6; ++i) sheets.push_back(writer::Sheet{.title = "Sheet " + std::to_string(i), .levels = {{20}}});
    const fs::path file = state_ / "six.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project(sheets));

    start({file.string()}, {{"PATH", korvel_testkit::path_with(bin)}});
    ASSERT_TRUE(child_->started());

    ASSERT_TRUE(eventually([&] {
        if (!window_) window_ = find_window(display_, "Tavlix");
        return window_ && shown("Menu") && shown("Sheet 1");
    })) << errors();
    // Presses the control once it holds still and waits for what the press shows.
    auto act = [&](std::string_view label, const std::function<bool()>& effect) { return press(label) && eventually(effect); };
    auto last_line = [&] {
        const std::string text = read_text(records_);
        const auto end = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        return text.substr(end == std::string::npos ? 0 : end + 1);
    };
    auto focused = [&](std::string_view label) {
        return std::regex_search(last_line(), std::regex("\"label\":\"" + std::string(label) + "\",\"rect\":\\[[^\\]]*\\],\"enabled\":true,\"focused\":true"));
    };
    auto open_export = [&] {
        ASSERT_TRUE(act("Menu", [&] { return shown("Project").has_value(); }));
        ASSERT_TRUE(eventually([&] {
            if (auto project = shown("Project")) input_->move(*window_, project->cx(), project->cy());
            return shown("Export\u2026").has_value();
        }));
        ASSERT_TRUE(act("Export\u2026", [&] { return shown("Export drawings").has_value(); })) << "the dialog opens";
    };

    open_export();
    ASSERT_TRUE(act("Custom selection", [&] { return shown("e.g. 1-3, 5").has_value(); })) << "the range field of Custom";
    ASSERT_TRUE(act("e.g. 1-3, 5", [&] { return focused("e.g. 1-3, 5"); })) << last_line();
    for (const char* key : {"1", "minus", "3", "comma", "space", "5"}) {
        input_->key(key);
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_TRUE(eventually([&] { return shown("Export 4 sheets as PDF\u2026").has_value(); }));

    // The ticks of positions 1, 2, 3 and 5 against the empty boxes of 4 and 6, once the screen
    // shows the frame the records describe.
    std::vector<Record> boxes;
    {
        const std::string text = read_text(records_);
        const auto end = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        const std::string line = text.substr(end == std::string::npos ? 0 : end + 1);
        static const std::regex box(R"re(\{"id":\d+,"role":"checkbox","label":"","rect":\[([-0-9.eE+]+),([-0-9.eE+]+),([-0-9.eE+]+),([-0-9.eE+]+)\])re");
        for (std::sregex_iterator it(line.begin(), line.end(), box), stop; it != stop; ++it)
            boxes.push_back(Record{"", std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])});
    }
    ASSERT_EQ(boxes.size(), 6u) << "one box a sheet";
    Pixels shot;
    auto inside = [&](const Record& r) { return shot.at(static_cast<int>(r.x0) + 3, static_cast<int>(r.y0) + 3); };
    const auto ticked = [&](int i) { return near(inside(boxes[i]), inside(boxes[0]), 8); };
    const bool ticks = eventually([&] {
        shot = grab();
        return shot.width > 0 && ticked(1) && ticked(2) && ticked(4) && !ticked(3) && !ticked(5);
    });
    const fs::path ticks_png = save(shot, "window-export-ticks.png");
    EXPECT_TRUE(ticks) << "see " << ticks_png;

    ASSERT_TRUE(act("Export 4 sheets as PDF\u2026", [&] { return !shown("Export 4 sheets as PDF\u2026"); }));
    ASSERT_TRUE(eventually([&] { return shown("Export complete").has_value(); })) << read_text(state_ / "stderr.txt");
    const std::string chooser = read_text(state_ / "zenity-args");
    EXPECT_NE(chooser.find("--save"), std::string::npos) << chooser;
    EXPECT_NE(chooser.find("--filename=six - Drawing Set.pdf"), std::string::npos) << chooser;
    EXPECT_EQ(chooser.find("--confirm-overwrite"), std::string::npos);
    const std::string info = output_of("pdfinfo " + quoted(destination));
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\nPages:\s+4\n)"))) << info;
    EXPECT_EQ(std::system(("qpdf --check " + quoted(destination) + " > /dev/null 2>&1").c_str()), 0);

    ASSERT_TRUE(act("Show in Folder", [&] { return fs::exists(state_ / "xdg-args"); }));
    const auto folder = korvel_testkit::wait_for_file(state_ / "xdg-args");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, out.string() + "\n") << "the folder as the one argument";
    ASSERT_TRUE(act("Done", [&] { return !shown("Export complete"); }));

    // The same path again: the question, and Cancel leaves the file as it was.
    const std::string before = read_text(destination);
    open_export();
    ASSERT_TRUE(act("All sheets", [&] { return shown("Export 6 sheets\u2026").has_value(); }));
    ASSERT_TRUE(act("Export 6 sheets\u2026", [&] { return shown("Replace the existing file?").has_value(); }))
        << read_text(state_ / "stderr.txt");
    ASSERT_TRUE(act("Cancel", [&] { return shown("Export drawings").has_value(); }));
    EXPECT_EQ(read_text(destination), before);

}

}  // namespace
