// The model view in the window as a user meets it, under the virtual X server: on a driver that
// stops below OpenGL 4.5 (`MESA_GL_VERSION_OVERRIDE=3.3`) the window still opens on its 3.3
// context and draws sheets. Skipped without Xvfb.
#include <gtest/gtest.h>

#include "korvel_testkit/raster_sheet.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_check;

class WindowModelView : public ProgramWindow {
protected:
    // Starts `tavlix --json-events args…` with `extra` in its environment and waits for its
    // window and its first line.
    bool open(const std::vector<std::string>& args, const Environment& extra = {}) {
        out_ = state_ / "stdout.txt";
        const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> all{"--json-events"};
        all.insert(all.end(), args.begin(), args.end());
        ProgramWindow::start(all, extra, fd);
        ::close(fd);
        if (!child_->started()) return false;
        return eventually([&] {
            if (!window_) window_ = find_window(display_, "Tavlix");
            return window_ && read_text(out_).find('\n') != std::string::npos;
        });
    }
    // Closes the window as a user does and gives the program's exit status.
    int close() {
        close_window(display_, *window_);
        return child_->wait(20s).exit_code;
    }
    std::string line() const { return read_text(out_); }

    fs::path out_;
};

TEST_F(WindowModelView, BelowOpenGl45SheetsStillDraw) {
    namespace writer = korvel_testkit::raster_sheet;
    constexpr std::array<std::uint8_t, 3> red{0xC0, 0x20, 0x30};
    writer::Sheet sheet{.title = "Plan"};
    sheet.flat = red;
    const fs::path file = state_ / "plan.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({sheet}));
    ASSERT_TRUE(open({file.string()}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}})) << errors() << line();
    EXPECT_NE(line().find(R"("event":"ready","kind":"sheet")"), std::string::npos) << line();
    Pixels s;
    const bool drawn = eventually([&] {
        s = grab();
        return count_near(s, 0, 0, s.width, s.height, {red[0], red[1], red[2]}, 8) > 100'000;
    });
    const fs::path png = save(s, "window-model-view-gl33-sheet.png");
    EXPECT_TRUE(drawn) << "the sheet's red page on the 3.3 context; see " << png;
    EXPECT_EQ(close(), 0) << errors();
}

}  // namespace
