// The windowed program under a virtual X server: it opens its window, draws the themed frame
// with text, closes as a user closes it, and stops on a GPU error. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;
using window_check::close_window;
using window_check::find_window;
using window_check::Pixels;
using window_check::read_text;
using window_check::window_icon;

// This check's colour tolerance.
bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 3) { return window_check::near(got, want, tolerance); }

// Each check here starts the program itself, with a state folder of its own.
class WindowTest : public window_check::ProgramWindow {
protected:
    // A skip or fatal failure raised inside the base's SetUp returns from that function alone, so
    // the program path is still set here before gtest leaves the test body out.
    void SetUp() override {
        ProgramWindow::SetUp();
        program_ = korvel_testkit::built_program("apps/korvel/tavlix");
    }
    // Sends the program's error stream to `err`, which the tests read back after the exit. The
    // options come back by value, so a test can add a variable to `env` for its own run alone.
    korvel_testkit::BackgroundOptions options(const korvel_testkit::TempDir& state, const fs::path& err) const {
        return {.env = window_check::program_environment(state.path()), .stderr_file = err};
    }
    fs::path program_;
};

// Polls grabs of the window until one holds the complete frame, checks that last grab pixel by
// pixel, then closes the window and looks at the exit code, the error stream and the saved state.
// `state` is declared before `child`, so the folder is removed after the child object is gone.
TEST_F(WindowTest, OpensThemedFrameWithTextAndClosesWithSuccess) {
    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());

    // The version text in the status line: anti-aliased glyphs, darkest near the text colour.
    auto status_ink = [](const Pixels& s) {
        // Returns how many pixels of the 96 × 30 patch have a red value below 200, and the lowest
        // red value found. The patch starts at row 770, below the rule checked at row 768, so the
        // rule does not count as ink. A patch without text gives 0 ink.
        int ink = 0, darkest = 255;
        for (int y = 770; y < 800; ++y)
            for (int xx = 24; xx < 120; ++xx) {
                const auto c = s.at(xx, y);
                if (c[0] < 200) ++ink;
                darkest = std::min(darkest, c[0]);
            }
        return std::pair{ink, darkest};
    };
    std::optional<Window> window;
    Pixels shot;
    // Running out of time is no failure in itself: the loop just ends, and the expectations below,
    // which repeat its conditions, tell which part of the frame was absent.
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Wait until the window shows its whole frame: the home page's background beside its
    // illustration, the status line's top rule
    // and its text (glyphs a frame needs join the atlas for the frame after, so on a busy machine
    // a grab can fall between the two).
    while (std::chrono::steady_clock::now() < until) {
        // Once found, the window is kept and just grabbed again on later rounds.
        if (!window) window = find_window(display_, "Tavlix");
        if (window) {
            shot = window_check::grab(display_, *window);
            // The size is compared first, so the pixels below are read here from a grab of the
            // full 1280 × 800.
            if (shot.width == 1280 && shot.height == 800 && near(shot.at(100, 300), {0xEE, 0xF1, 0xF6}) &&
                near(shot.at(640, 768), {0xCE, 0xD5, 0xDF}, 12) && status_ink(shot).first > 20)
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Fatal, because `*window` is dereferenced at the close. The program's own error text is the
    // likeliest explanation of a window that did not appear.
    ASSERT_TRUE(window) << read_text(err);
    // Saved ahead of the expectations, so the picture is there for whichever of them fails.
    const fs::path png = window_check::save(shot, "window-shell.png");
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 800);
    EXPECT_TRUE(near(shot.at(100, 300), {0xEE, 0xF1, 0xF6})) << "the home page's background";
    EXPECT_TRUE(near(shot.at(640, 768), {0xCE, 0xD5, 0xDF}, 12)) << "status line rule";
    const auto [ink, darkest] = status_ink(shot);
    EXPECT_GT(ink, 20) << "no text in the status line; see " << png;
    EXPECT_LT(darkest, 0x80);
    // Nothing but the frame outside the status line.
    EXPECT_TRUE(near(shot.at(1270, 790), {255, 255, 255}));
    // The top bar: the logo's teal mark at its left and its rule along the bottom of 64 points.
    EXPECT_TRUE(near(shot.at(28, 38), {0x03, 0x6E, 0x78}, 24)) << "logo";
    EXPECT_TRUE(near(shot.at(640, 63), {0xCE, 0xD5, 0xDF}, 12)) << "top bar rule";
    EXPECT_TRUE(near(shot.at(640, 40), {255, 255, 255})) << "empty bar beside the title";

    close_window(display_, *window);
    // Waiting for the exit also orders the reads below: the error text and the window state are
    // complete once the process has ended.
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(err), "");
    // The window's size was new, so the window state was written at the close.
    const std::string saved = read_text(state / "Tavlix" / "window.json");
    // The text is matched without spaces, so this also depends on the compact form in which the
    // state is written.
    EXPECT_NE(saved.find("\"size\":[1280,800]"), std::string::npos) << saved;
}

// The theme comes from a settings file put in place before the start. A light frame cannot end the
// wait: its background has a red value of 0xEE where 0x18 is wanted, far beyond the tolerance of
// 3.
TEST_F(WindowTest, FollowsTheSavedDarkTheme) {
    korvel_testkit::TempDir state;
    std::filesystem::create_directories(state / "Tavlix");
    korvel_testkit::write_file(state / "Tavlix" / "settings.json",
                               std::string_view(R"({"data":{"theme":"dark"},"schema_version":1,"store":"settings"})"));
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    std::optional<Window> window;
    Pixels shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = find_window(display_, "Tavlix");
        if (window) {
            shot = window_check::grab(display_, *window);
            // Both the page and the top bar's rule must be dark, so a grab with one of them still
            // undrawn is passed over.
            if (shot.width == 1280 && near(shot.at(100, 300), {0x18, 0x1C, 0x20}) && near(shot.at(640, 63), {0x49, 0x51, 0x59}, 12)) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    const fs::path png = window_check::save(shot, "window-shell-dark.png");
    EXPECT_TRUE(near(shot.at(100, 300), {0x18, 0x1C, 0x20})) << "the home page's dark background; see " << png;
    EXPECT_TRUE(near(shot.at(640, 63), {0x49, 0x51, 0x59}, 12)) << "dark top bar rule";
    EXPECT_TRUE(near(shot.at(640, 768), {0x49, 0x51, 0x59}, 12)) << "dark status line rule";
    close_window(display_, *window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(err), "");
}

// Looks for no window: the program has to end by itself within the 20 seconds with exit code 1.
TEST_F(WindowTest, AFontOverrideThatIsNoFontEndsTheRun) {
    korvel_testkit::TempDir state;
    korvel_testkit::write_file(state / "notes.txt", std::string_view("plain text, not a font\n"));
    const fs::path err = state / "stderr.txt";
    auto with_font = options(state, err);
    with_font.env["KORVEL_FONT"] = (state / "notes.txt").string();
    Background child(program_, {}, with_font);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(20s).exit_code, 1);
    const std::string text = read_text(err);
    // The start and the end of the message are checked and the middle is left open, so the wording
    // of the reason after "Cannot read font: " may vary.
    EXPECT_TRUE(text.starts_with("Tavlix: startup/display/graphics failure: Cannot read font: ")) << text;
    EXPECT_TRUE(text.ends_with("install an OpenGL 3.3-capable GPU driver.\n")) << text;
}

// Seeds a window state, lets the program open and close with it, and requires the file to be the
// same in text and in write time. The write time is what catches a rewrite with identical content,
// which the text comparison would pass.
TEST_F(WindowTest, OpensAtSavedSizeAndLeavesUnchangedStateAlone) {
    korvel_testkit::TempDir state;
    std::filesystem::create_directories(state / "Tavlix");
    // Compared byte for byte after the run, so key order and spacing have to match what the
    // program itself would write.
    const std::string saved = "{\"data\":{\"fullscreen\":false,\"maximized\":false,\"size\":[1000,700]},\"schema_version\":1,\"store\":\"window\"}";
    korvel_testkit::write_file(state / "Tavlix" / "window.json", std::string_view(saved));
    // Taken before the program starts, so a write at any point of the run shows.
    const auto before = std::filesystem::last_write_time(state / "Tavlix" / "window.json");
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    std::optional<Window> window;
    Pixels shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = find_window(display_, "Tavlix");
        if (window) {
            shot = window_check::grab(display_, *window);
            if (shot.width == 1000 && near(shot.at(100, 300), {0xEE, 0xF1, 0xF6})) break;  // the home page is drawn
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    EXPECT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.height, 700);
    EXPECT_TRUE(near(shot.at(100, 300), {0xEE, 0xF1, 0xF6})) << "a frame was drawn at the saved size";
    close_window(display_, *window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(state / "Tavlix" / "window.json"), saved);
    EXPECT_EQ(std::filesystem::last_write_time(state / "Tavlix" / "window.json"), before) << "nothing changed, nothing written";
}

// An environment variable makes the program report a GPU error, and the run must end with code 1.
// The part between the fixed prefix and the restart advice is not compared.
TEST_F(WindowTest, InjectedGpuErrorStopsWithRenderingFailure) {
    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    auto with_error = options(state, err);
    with_error.env["KORVEL_INJECT_GPU_ERROR"] = "1";
    Background child(program_, {}, with_error);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(20s).exit_code, 1);
    const std::string text = read_text(err);
    EXPECT_TRUE(text.starts_with("Tavlix: startup/display/graphics failure: OpenGL rendering failed: ")) << text;
    EXPECT_NE(text.find(". Restart Tavlix; check the graphics driver.\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("install an OpenGL 3.3-capable GPU driver.\n")) << text;
}

// Compares the icon the window carries with the PNG from the build tree, pixel by pixel.
TEST_F(WindowTest, CarriesTheEmbeddedIcon) {
    // Without the variable the picture is looked for below the working directory.
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    auto picture = korvel_testkit::png::read_rgba(fs::path(built ? built : ".") / "apps" / "korvel" / "artwork" / "window-icon.png");
    ASSERT_TRUE(picture) << picture.error();
    ASSERT_EQ(picture->width, 256u);
    ASSERT_EQ(picture->height, 256u);

    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    std::optional<Window> window;
    std::vector<unsigned long> icon;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Ends on the icon, not on the window, since a window can be found before its icon property is
    // set.
    while (std::chrono::steady_clock::now() < until && icon.empty()) {
        if (!window) window = find_window(display_, "Tavlix");
        if (window) icon = window_icon(display_, *window);
        if (icon.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    // The property holds width, height and then one entry per pixel: 2 + 65,536 = 65,538. A second
    // size in the same property would make it longer.
    ASSERT_EQ(icon.size(), 2u + 256 * 256) << "one 256 × 256 icon";
    EXPECT_EQ(icon[0], 256u);
    EXPECT_EQ(icon[1], 256u);
    // Counted, so a wrong icon gives one failure instead of up to 65,536.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 256u * 256; ++i) {
        const std::uint8_t* p = &picture->rgba[i * 4];
        // The file has the bytes in the order R, G, B, A and the property wants ARGB: 03 6E 78 FF
        // becomes 0xFF036E78. Alpha is widened before the shift, as 0xFF shifted by 24 does not
        // fit an int.
        const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
        // Xlib hands 32-bit items over as longs, which have 64 bits on 64-bit Linux, so the upper
        // half is masked off before comparing.
        if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    close_window(display_, *window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
}

}  // namespace
