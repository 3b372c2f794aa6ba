// The application menu in the windowed program under the virtual X server, used as a user uses
// it: pointer and keys through the server's test extension, what the window shows read from its
// accessibility records and its pixels. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/x_input.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Record {
    std::string label;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool enabled = true;
    std::optional<bool> toggled;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

// The records of the last frame written.
std::vector<Record> last_records(const fs::path& file) {
    const std::string text = read_text(file);
    if (text.empty()) return {};
    auto end = text.find_last_of('\n');
    if (end == std::string::npos) return {};
    auto begin = text.find_last_of('\n', end == 0 ? 0 : end - 1);
    const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
    static const std::regex one(
        R"re(\{"id":\d+,"role":"[^"]*","label":"((?:[^"\\]|\\.)*)","rect":\[([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null)\],"enabled":(true|false),"focused":(?:true|false)(?:,"toggled":(true|false))?\})re");
    std::vector<Record> out;
    for (std::sregex_iterator it(line.begin(), line.end(), one), stop; it != stop; ++it) {
        const auto& m = *it;
        Record r;
        r.label = m[1];
        auto number = [](const std::string& t) { return t == "null" ? 0.0f : std::strtof(t.c_str(), nullptr); };
        r.x0 = number(m[2]);
        r.y0 = number(m[3]);
        r.x1 = number(m[4]);
        r.y1 = number(m[5]);
        r.enabled = m[6] == "true";
        if (m[7].matched) r.toggled = m[7] == "true";
        out.push_back(r);
    }
    return out;
}

std::optional<Record> find(const std::vector<Record>& records, std::string_view label) {
    for (const auto& r : records)
        if (r.label == label) return r;
    return std::nullopt;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Pixels grab(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Pixels s;
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = a.width;
    s.height = a.height;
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

void write_png(const fs::path& path, const Pixels& s) {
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

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

// Waits up to 20 s for `ready`, looking every 50 ms.
bool eventually(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

std::optional<Window> find_window(Display* d, const std::string& title) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(d, children[i], &name) && name) {
                if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

fs::path testing_dir() {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    return fs::path(built ? built : ".") / "testing";
}

TEST(WindowMenu, TheCascadeTheDarkThemeEscapeAndQuit) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    korvel_testkit::TempDir state;
    const fs::path records = state / "records.jsonl";
    const korvel_testkit::BackgroundOptions options{.env = {{"DISPLAY", VirtualDisplay::shared().name()},
                                                            {"LOCALAPPDATA", state.path().string()},
                                                            {"SDL_VIDEODRIVER", "x11"},
                                                            {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                            {"LSAN_OPTIONS", "detect_leaks=0"},
                                                            {"KORVEL_UI_RECORDS", records.string()}},
                                                    .stderr_file = state / "stderr.txt"};
    Background child(korvel_testkit::built_program("apps/korvel/tavlix"), {}, options);
    ASSERT_TRUE(child.started());
    Display* d = XOpenDisplay(VirtualDisplay::shared().name().c_str());
    ASSERT_NE(d, nullptr);
    // A window of another program may go while it is looked at; that is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto input = korvel_testkit::XInput::open(VirtualDisplay::shared().name());
    ASSERT_TRUE(input) << "the X server has no test extension";

    std::optional<Window> window;
    ASSERT_TRUE(eventually([&] {
        if (!window) window = find_window(d, "Tavlix");
        return window && find(last_records(records), "Menu");
    })) << read_text(state / "stderr.txt");
    auto shown = [&](std::string_view label) { return find(last_records(records), label); };
    auto hover = [&](std::string_view label) {
        auto r = shown(label);
        if (r) input->move(*window, r->cx(), r->cy());
        return r;
    };
    // Opens the menu by pointer and hovers View, then Theme, until the Theme list shows.
    auto last_line = [&] {
        const std::string text = read_text(records);
        const auto end = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        return text.substr(end == std::string::npos ? 0 : end + 1);
    };
    auto open_cascade = [&] {
        // A frame in which a widget reports an event (the button's focus coming back) carries the
        // event instead of its record; a small pointer move draws the next frame.
        int nudge = 0;
        ASSERT_TRUE(eventually([&] {
            if (hover("Menu")) return true;
            input->move(*window, 600 + (nudge++ % 2), 500);
            return false;
        })) << read_text(records);
        input->click();
        ASSERT_TRUE(eventually([&] { return shown("View").has_value(); }));
        ASSERT_TRUE(eventually([&] {
            hover("View");
            return shown("Theme").has_value();
        }));
        ASSERT_TRUE(eventually([&] {
            hover("Theme");
            return shown("Dark").has_value();
        }));
    };
    // The pop-up's frame fill beside its rows and the window's background far from it.
    auto check_colours = [&](std::array<int, 3> popup, std::array<int, 3> background, const fs::path& png) {
        const auto theme_row = *shown("Theme");
        const auto light_row = *shown("Light");
        Pixels shot;
        const bool ok = eventually([&] {
            shot = grab(d, *window);
            return shot.width > 0 && near(shot.at(static_cast<int>(theme_row.x1) + 2, theme_row.cy()), popup) &&
                   near(shot.at(static_cast<int>(light_row.x1) + 2, light_row.cy()), popup) && near(shot.at(100, 600), background);
        });
        write_png(png, shot);
        EXPECT_TRUE(ok) << "see " << png;
        // The light list lies left of the Theme row, which lies left of the root.
        EXPECT_LT(light_row.x1, theme_row.x0);
    };

    open_cascade();
    EXPECT_EQ(shown("Light")->toggled, std::optional<bool>(true));
    EXPECT_EQ(shown("Dark")->toggled, std::nullopt);
    check_colours({0xF6, 0xF8, 0xFB}, {0xFF, 0xFF, 0xFF}, testing_dir() / "window-menu-light.png");

    hover("Dark");
    input->click();
    const fs::path settings = state / "Tavlix" / "settings.json";
    EXPECT_TRUE(eventually([&] { return read_text(settings).find("\"dark\"") != std::string::npos; })) << read_text(settings);
    EXPECT_TRUE(eventually([&] { return !shown("View"); })) << "choosing closes the menu";

    open_cascade();
    EXPECT_EQ(shown("Dark")->toggled, std::optional<bool>(true));
    check_colours({0x31, 0x35, 0x3A}, {0x28, 0x2A, 0x2D}, testing_dir() / "window-menu-dark.png");

    // Escape three times: back to View, back to the root, closed.
    input->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Dark") && shown("Drawing style"); }));
    input->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("Drawing style") && shown("View"); }));
    input->key("Escape");
    EXPECT_TRUE(eventually([&] { return !shown("View"); }));

    // Project → Quit ends the program with success.
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
        if (hover("Menu")) return true;
        input->move(*window, 600 + (nudge++ % 2), 500);
        return false;
    }));
    input->click();
    ASSERT_TRUE(eventually([&] {
        hover("Project");
        return shown("Quit").has_value();
    }));
    hover("Quit");
    input->click();
    EXPECT_EQ(child.wait(20s).exit_code, 0) << read_text(state / "stderr.txt");
    XCloseDisplay(d);
}

}  // namespace
