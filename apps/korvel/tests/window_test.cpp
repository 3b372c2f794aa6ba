// The windowed program under a virtual X server: it opens its window, draws the themed frame
// with text, closes as a user closes it, and stops on a GPU error. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;

struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

class X {
public:
    explicit X(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
    ~X() {
        if (d_) XCloseDisplay(d_);
    }
    Display* d() const { return d_; }

    // The viewable top-level window titled `title`.
    std::optional<Window> find(const std::string& title) {
        Window root = DefaultRootWindow(d_), parent, *children = nullptr;
        unsigned n = 0;
        std::optional<Window> found;
        if (XQueryTree(d_, root, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a;
                if (XFetchName(d_, children[i], &name) && name) {
                    if (title == name && XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        return found;
    }

    Screen grab(Window w) {
        XWindowAttributes a;
        XGetWindowAttributes(d_, w, &a);
        Screen s;
        s.width = a.width;
        s.height = a.height;
        XImage* img = XGetImage(d_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!img) return s;
        s.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
                s.rgb[i] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
                s.rgb[i + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
                s.rgb[i + 2] = static_cast<std::uint8_t>(p & 0xFF);
            }
        XDestroyImage(img);
        return s;
    }

    // The window's _NET_WM_ICON: width, height and ARGB pixels, one per 32-bit item.
    std::vector<unsigned long> icon(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            out.assign(longs, longs + items);
        }
        if (data) XFree(data);
        return out;
    }

    // Asks the window to close, as a window manager does for the user.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }

private:
    Display* d_;
};

void write_png(const fs::path& path, const Screen& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) png_write_row(png, const_cast<png_bytep>(&s.rgb[static_cast<std::size_t>(y) * s.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
        program_ = korvel_testkit::built_program("apps/korvel/tavlix");
    }
    korvel_testkit::BackgroundOptions options(const korvel_testkit::TempDir& state, const fs::path& err) const {
        // The system's D-Bus and GL driver libraries, which the windowing layer loads and unloads,
        // keep small allocations until the process ends, with stacks no suppression can name; in
        // sanitizer builds leak checking of the windowed process is left to the in-process tests
        // of the same code.
        return {.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                        {"LOCALAPPDATA", state.path().string()},
                        {"SDL_VIDEODRIVER", "x11"},
                        {"LIBGL_ALWAYS_SOFTWARE", "1"},
                        {"LSAN_OPTIONS", "detect_leaks=0"}},
                .stderr_file = err};
    }
    fs::path program_;
};

TEST_F(WindowTest, OpensThemedFrameWithTextAndClosesWithSuccess) {
    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    X x(VirtualDisplay::shared().name());
    ASSERT_NE(x.d(), nullptr);

    // The version text in the status line: anti-aliased glyphs, darkest near the text colour.
    auto status_ink = [](const Screen& s) {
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
    Screen shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Wait until the window shows its whole frame: the home page's background beside its
    // illustration, the status line's top rule
    // and its text (glyphs a frame needs join the atlas for the frame after, so on a busy machine
    // a grab can fall between the two).
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = x.find("Tavlix");
        if (window) {
            shot = x.grab(*window);
            if (shot.width == 1280 && shot.height == 800 && near(shot.at(100, 300), {0xEE, 0xF1, 0xF6}) &&
                near(shot.at(640, 768), {0xCE, 0xD5, 0xDF}, 12) && status_ink(shot).first > 20)
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    const fs::path png = fs::path(std::getenv("KORVEL_BINARY_DIR") ? std::getenv("KORVEL_BINARY_DIR") : ".") / "testing" / "window-shell.png";
    write_png(png, shot);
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

    x.close(*window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(err), "");
    // The window's size was new, so the window state was written at the close.
    const std::string saved = read_text(state / "Tavlix" / "window.json");
    EXPECT_NE(saved.find("\"size\":[1280,800]"), std::string::npos) << saved;
}

TEST_F(WindowTest, FollowsTheSavedDarkTheme) {
    korvel_testkit::TempDir state;
    std::filesystem::create_directories(state / "Tavlix");
    korvel_testkit::write_file(state / "Tavlix" / "settings.json",
                               std::string_view(R"({"data":{"theme":"dark"},"schema_version":1,"store":"settings"})"));
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    X x(VirtualDisplay::shared().name());
    std::optional<Window> window;
    Screen shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = x.find("Tavlix");
        if (window) {
            shot = x.grab(*window);
            if (shot.width == 1280 && near(shot.at(100, 300), {0x18, 0x1C, 0x20}) && near(shot.at(640, 63), {0x49, 0x51, 0x59}, 12)) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    const fs::path png = fs::path(std::getenv("KORVEL_BINARY_DIR") ? std::getenv("KORVEL_BINARY_DIR") : ".") / "testing" / "window-shell-dark.png";
    write_png(png, shot);
    EXPECT_TRUE(near(shot.at(100, 300), {0x18, 0x1C, 0x20})) << "the home page's dark background; see " << png;
    EXPECT_TRUE(near(shot.at(640, 63), {0x49, 0x51, 0x59}, 12)) << "dark top bar rule";
    EXPECT_TRUE(near(shot.at(640, 768), {0x49, 0x51, 0x59}, 12)) << "dark status line rule";
    x.close(*window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(err), "");
}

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
    EXPECT_TRUE(text.starts_with("Tavlix: startup/display/graphics failure: Cannot read font: ")) << text;
    EXPECT_TRUE(text.ends_with("install an OpenGL 3.3-capable GPU driver.\n")) << text;
}

TEST_F(WindowTest, OpensAtSavedSizeAndLeavesUnchangedStateAlone) {
    korvel_testkit::TempDir state;
    std::filesystem::create_directories(state / "Tavlix");
    const std::string saved = "{\"data\":{\"fullscreen\":false,\"maximized\":false,\"size\":[1000,700]},\"schema_version\":1,\"store\":\"window\"}";
    korvel_testkit::write_file(state / "Tavlix" / "window.json", std::string_view(saved));
    const auto before = std::filesystem::last_write_time(state / "Tavlix" / "window.json");
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    X x(VirtualDisplay::shared().name());
    std::optional<Window> window;
    Screen shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = x.find("Tavlix");
        if (window) {
            shot = x.grab(*window);
            if (shot.width == 1000 && near(shot.at(500, 300), {255, 255, 255})) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    EXPECT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.height, 700);
    x.close(*window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
    EXPECT_EQ(read_text(state / "Tavlix" / "window.json"), saved);
    EXPECT_EQ(std::filesystem::last_write_time(state / "Tavlix" / "window.json"), before) << "nothing changed, nothing written";
}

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

TEST_F(WindowTest, CarriesTheEmbeddedIcon) {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    auto picture = korvel_testkit::png::read_rgba(fs::path(built ? built : ".") / "apps" / "korvel" / "artwork" / "window-icon.png");
    ASSERT_TRUE(picture) << picture.error();
    ASSERT_EQ(picture->width, 256u);
    ASSERT_EQ(picture->height, 256u);

    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    Background child(program_, {}, options(state, err));
    ASSERT_TRUE(child.started());
    X x(VirtualDisplay::shared().name());
    std::optional<Window> window;
    std::vector<unsigned long> icon;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && icon.empty()) {
        if (!window) window = x.find("Tavlix");
        if (window) icon = x.icon(*window);
        if (icon.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    ASSERT_EQ(icon.size(), 2u + 256 * 256) << "one 256 × 256 icon";
    EXPECT_EQ(icon[0], 256u);
    EXPECT_EQ(icon[1], 256u);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 256u * 256; ++i) {
        const std::uint8_t* p = &picture->rgba[i * 4];
        const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
        if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    x.close(*window);
    EXPECT_EQ(child.wait(10s).exit_code, 0) << read_text(err);
}

}  // namespace
