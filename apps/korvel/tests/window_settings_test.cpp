// The settings dialog in the windowed program under the virtual X server, used as a user uses
// it: opened from the menu, the theme changed and applied, the Storage tab's figures; what the
// window shows read from its accessibility records and its pixels. Skipped without Xvfb.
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
        R"re(\{"id":\d+,"role":"[^"]*","label":"((?:[^"\\]|\\.)*)","rect":\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\],"enabled":(true|false),"focused":(?:true|false)(?:,"toggled":(true|false))?\})re");
    std::vector<Record> out;
    for (std::sregex_iterator it(line.begin(), line.end(), one), stop; it != stop; ++it) {
        const auto& m = *it;
        Record r;
        r.label = m[1];
        r.x0 = std::stof(m[2]);
        r.y0 = std::stof(m[3]);
        r.x1 = std::stof(m[4]);
        r.y1 = std::stof(m[5]);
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

TEST(WindowSettings, OpenedFromTheMenuAppliesTheThemeAndShowsTheCache) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
    korvel_testkit::TempDir state;
    const fs::path cache = state / "Tavlix" / "Cache" / "display-p4-r1";
    fs::create_directories(cache);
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
    auto input = korvel_testkit::XInput::open(VirtualDisplay::shared().name());
    ASSERT_TRUE(input) << "the X server has no test extension";

    std::optional<Window> window;
    ASSERT_TRUE(eventually([&] {
        if (!window) window = find_window(d, "Tavlix");
        return window && find(last_records(records), "Menu");
    })) << read_text(state / "stderr.txt");
    auto shown = [&](std::string_view label) { return find(last_records(records), label); };
    // Moves the pointer onto the widget labelled `label` and clicks it, once it is shown.
    auto press = [&](std::string_view label) {
        std::optional<Record> r;
        int tries = 0;
        // A widget that just took the keyboard focus reports that instead of its record; when the
        // label stays missing the pointer moves over empty space so that a later frame shows it.
        if (!eventually([&] {
                // A dialog settles on its centre in its second frame: the place must hold still.
                if ((r = shown(label)) && r->enabled) {
                    std::this_thread::sleep_for(150ms);
                    const auto again = shown(label);
                    if (again && again->x0 == r->x0 && again->y0 == r->y0) return true;
                }
                if (++tries % 20 == 0) input->move(*window, 8 + (tries / 20) % 2, 400);
                return false;
            }))
            return false;
        input->move(*window, r->cx(), r->cy());
        input->sync();
        std::this_thread::sleep_for(100ms);
        input->click();
        input->sync();
        return true;
    };

    // Menu → Settings…: the darkened backdrop around the 736-point card.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(press("Settings…"));
    std::optional<Record> card;
    // The card is the record of the dialog's window, 736 points of content and its margins wide.
    ASSERT_TRUE(eventually([&] {
        for (const auto& r : last_records(records))
            if (r.label == "Settings" && r.x1 - r.x0 == 736 + 48) card = r;
        return card.has_value();
    }));
    Pixels shot;
    const bool darkened = eventually([&] {
        shot = grab(d, *window);
        if (shot.width == 0) return false;
        // Around the card the white window lies under the backdrop; the card itself is not darkened.
        const auto around = shot.at(100, 600), inside = shot.at(card->cx(), static_cast<int>(card->y0) + 6);
        bool ok = true;
        for (int i = 0; i < 3; ++i) ok = ok && around[i] < 0xF0 && inside[i] > around[i] + 16;
        return ok;
    });
    write_png(testing_dir() / "window-settings-light.png", shot);
    EXPECT_TRUE(darkened) << "see " << (testing_dir() / "window-settings-light.png");

    // Theme → Dark, then Apply: written to settings.json; closed, the window is dark.
    ASSERT_TRUE(press("Light"));
    ASSERT_TRUE(press("Dark"));
    ASSERT_TRUE(press("Apply"));
    const fs::path settings = state / "Tavlix" / "settings.json";
    EXPECT_TRUE(eventually([&] { return read_text(settings).find(R"("theme":"dark")") != std::string::npos; })) << read_text(settings);
    ASSERT_TRUE(press("Close"));
    const bool dark = eventually([&] {
        shot = grab(d, *window);
        return shot.width > 0 && !shown("Apply") && near(shot.at(640, 300), {0x28, 0x2A, 0x2D});
    });
    write_png(testing_dir() / "window-settings-dark.png", shot);
    EXPECT_TRUE(dark) << "see " << (testing_dir() / "window-settings-dark.png");

    // Reopened, the dialog shows the Storage tab with the cache folder's figures.
    ASSERT_TRUE(press("Menu"));
    ASSERT_TRUE(press("Settings…"));
    ASSERT_TRUE(press("Storage"));
    EXPECT_TRUE(eventually([&] { return shown(cache.string()).has_value(); })) << "the cache location";
    ASSERT_TRUE(press("Close"));
    XCloseDisplay(d);
}

}  // namespace
