#pragma once
// What the window checks share: the program's accessibility records of its last drawn frame (the
// file KORVEL_UI_RECORDS names), screenshots of a window of the virtual X server, colour
// comparison, bounded waits, the windows by title, and a fixture that starts the windowed program
// on the virtual display and works it through the server's test extension.
#include <gtest/gtest.h>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/x_input.hpp"
// The X headers last: their macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace window_check {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file's text, empty when it cannot be read. A /proc file of a thread or process that ends
// while it is read fails the read ("No such process"): that reads as gone.
inline std::string read_text(const fs::path& p) {
    try {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// A process's processor time so far (user and system, all threads), in seconds; none once it
// has gone.
inline std::optional<double> cpu_seconds(pid_t pid) {
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name is in parentheses and may hold spaces: count fields after its end.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 on: state, ppid, …; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A child of this process that runs `program` and is not among `known`, found through /proc (the
// test kit keeps the process id to itself).
inline std::optional<pid_t> child_running(const fs::path& program, const std::vector<pid_t>& known) {
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::istringstream children(read_text(task.path() / "children"));
        for (pid_t pid = 0; children >> pid;) {
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe == wanted && std::find(known.begin(), known.end(), pid) == known.end()) return pid;
        }
    }
    return std::nullopt;
}

struct Record {
    std::string label;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool enabled = true;
    bool focused = false;
    std::optional<bool> toggled;
    std::optional<bool> checked;  // a check box's check
    std::string role;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

// The records of one line of the records file.
inline std::vector<Record> parse_records(const std::string& line) {
    static const std::regex one(
        R"re(\{"id":\d+,"role":"([^"]*)","label":"((?:[^"\\]|\\.)*)","rect":\[([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null)\],"enabled":(true|false),"focused":(true|false)(?:,"toggled":(true|false))?(?:,"checked":(true|false))?\})re");
    std::vector<Record> out;
    for (std::sregex_iterator it(line.begin(), line.end(), one), stop; it != stop; ++it) {
        const auto& m = *it;
        Record r;
        r.role = m[1];
        r.label = m[2];
        auto number = [](const std::string& t) { return t == "null" ? 0.0f : std::strtof(t.c_str(), nullptr); };
        r.x0 = number(m[3]);
        r.y0 = number(m[4]);
        r.x1 = number(m[5]);
        r.y1 = number(m[6]);
        r.enabled = m[7] == "true";
        r.focused = m[8] == "true";
        if (m[9].matched) r.toggled = m[9] == "true";
        if (m[10].matched) r.checked = m[10] == "true";
        out.push_back(r);
    }
    return out;
}

// The last `count` complete lines of the records file, oldest first (fewer while fewer are written).
inline std::vector<std::string> last_lines(const fs::path& file, std::size_t count) {
    const std::string text = read_text(file);
    std::vector<std::string> lines;
    std::size_t end = text.find_last_of('\n');
    while (end != std::string::npos && lines.size() < count) {
        const std::size_t begin = end == 0 ? std::string::npos : text.find_last_of('\n', end - 1);
        const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
        lines.insert(lines.begin(), text.substr(from, end - from));
        end = begin;
    }
    return lines;
}

// The records of the last frame written.
inline std::vector<Record> last_records(const fs::path& file) {
    const auto lines = last_lines(file, 1);
    return lines.empty() ? std::vector<Record>{} : parse_records(lines.back());
}

// The label without the isolation marks that messages put around their values.
inline std::string plain(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// The record labelled `label`, with or without the isolation marks around a message's values.
inline std::optional<Record> find(const std::vector<Record>& records, std::string_view label) {
    for (const auto& r : records)
        if (r.label == label || plain(r.label) == label) return r;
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

// The window's pixels; none (width 0) while the window cannot be read.
inline Pixels grab(Display* d, Window w) {
    XWindowAttributes a;
    Pixels s;
    if (!XGetWindowAttributes(d, w, &a)) return s;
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

inline void write_png(const fs::path& path, const Pixels& s) {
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

inline bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

// Pixels of the rectangle [x0, x1) × [y0, y1), clipped to the picture, for which `pick` holds.
template <class Pick>
int count(const Pixels& s, int x0, int y0, int x1, int y1, Pick pick) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x)
            if (pick(s.at(x, y))) ++n;
    return n;
}

// Pixels of the rectangle, clipped to the picture, within `tolerance` of `colour`.
inline int count_near(const Pixels& s, int x0, int y0, int x1, int y1, std::array<int, 3> colour, int tolerance) {
    return count(s, x0, y0, x1, y1, [&](std::array<int, 3> c) { return near(c, colour, tolerance); });
}

// Waits up to `limit` for `ready`, looking every 50 ms. The bound only ends a check that would
// never pass: the sanitizer build's program, several at a time on a busy machine, can take tens
// of seconds to start and to draw.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

inline std::optional<Window> find_window(Display* d, const std::string& title) {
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

// The window's _NET_WM_ICON: width, height and ARGB pixels, one per 32-bit item.
inline std::vector<unsigned long> window_icon(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        out.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return out;
}

// Asks the window to close, as a window manager does for the user.
inline void close_window(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

inline fs::path testing_dir() {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    return fs::path(built ? built : ".") / "testing";
}

// Writes the screenshot into the build tree's testing folder, for a look when a check fails, and
// answers its path.
inline fs::path save(const Pixels& s, const std::string& name) {
    const fs::path folder = testing_dir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    write_png(folder / name, s);
    return folder / name;
}

using Environment = std::map<std::string, std::optional<std::string>>;

// The windowed program's environment on the virtual display, its state under `state`. The
// system's D-Bus and GL driver libraries, which the windowing layer loads and unloads, keep small
// allocations until the process ends, with stacks no suppression can name; in sanitizer builds
// leak checking of the windowed process is left to the in-process tests of the same code.
inline Environment program_environment(const fs::path& state) {
    return {{"DISPLAY", korvel_testkit::VirtualDisplay::shared().name()},
            {"LOCALAPPDATA", state.string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"LSAN_OPTIONS", "detect_leaks=0"}};
}

// A check of the windowed program: the display and its test extension are open for the test
// (skipped without the virtual display), launch() starts `tavlix` with its state in state_ and its
// records in records_, and the program is stopped when the test ends.
class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override {
        using korvel_testkit::VirtualDisplay;
        if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
        display_ = XOpenDisplay(VirtualDisplay::shared().name().c_str());
        ASSERT_NE(display_, nullptr);
        // A window of another program may go while it is looked at; that is no reason to stop.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        input_ = korvel_testkit::XInput::open(VirtualDisplay::shared().name());
        ASSERT_TRUE(input_) << "the X server has no test extension";
    }
    void TearDown() override {
        if (child_) child_->stop();
        if (display_) XCloseDisplay(display_);
    }

    // Starts `tavlix args` (after stopping one started before), with `extra` added to its
    // environment; its standard output goes to `stdout_fd` (-1: nowhere), its standard error to
    // stderr.txt in the state folder.
    void start(const std::vector<std::string>& args = {}, const Environment& extra = {}, int stdout_fd = -1) {
        if (child_) child_->stop();
        child_.reset();
        window_.reset();
        std::error_code ec;
        fs::remove(records_, ec);
        // Unless a check wrote its own settings, the model help does not open by itself over
        // the model view when a model opens.
        if (const fs::path settings = state_ / "Tavlix" / "settings.json"; !fs::exists(settings)) {
            fs::create_directories(settings.parent_path());
            korvel_testkit::write_file(
                settings, R"({"data":{"navigation_help":{"automatic":false}},"schema_version":1,"store":"settings"})");
        }
        korvel_testkit::BackgroundOptions options{
            .env = program_environment(state_.path()), .stdout_fd = stdout_fd, .stderr_file = state_ / "stderr.txt"};
        options.env["KORVEL_UI_RECORDS"] = records_.string();
        for (const auto& [name, value] : extra) options.env[name] = value;
        child_.emplace(program_ ? *program_ : korvel_testkit::built_program("apps/korvel/tavlix"), args, options);
    }
    // Starts the program and waits, up to `limit`, for its window to draw a record labelled `label`.
    void launch(const std::vector<std::string>& args, std::string_view label, const Environment& extra = {},
                std::chrono::milliseconds limit = 60s) {
        start(args, extra);
        ASSERT_TRUE(child_->started());
        ASSERT_TRUE(eventually(
            [&] {
                if (!window_) window_ = find_window(display_, "Tavlix");
                return window_ && shown(label);
            },
            limit))
            << errors();
    }

    // What the program wrote to its standard error.
    std::string errors() const { return read_text(state_ / "stderr.txt"); }
    std::vector<Record> records() const { return last_records(records_); }
    std::optional<Record> shown(std::string_view label) const { return find(records(), label); }
    Pixels grab() const { return window_check::grab(display_, *window_); }

    void point(int x, int y) {
        input_->move(*window_, x, y);
        input_->sync();
    }
    // Moves the pointer there, lets the program see it rest for `rest` and clicks.
    void click_at(int x, int y, std::chrono::milliseconds rest = 100ms) {
        point(x, y);
        std::this_thread::sleep_for(rest);
        input_->click();
        input_->sync();
    }
    void click(const Record& r) { click_at(r.cx(), r.cy()); }
    // Clicks the widget labelled `label` once it is shown, enabled and holding still: in the same
    // place in the last two frames written (the program writes one more frame after each change;
    // a dialog settles on its centre in its second frame, and on a busy machine that frame can
    // outlast any fixed wait); false when it never is. Two looks at the last frame some time apart
    // are no such proof: a window drawn on demand writes no frame until something happens, and a
    // press aimed at a dialog's first frame lands beside its settled button. The pointer goes to
    // the widget when it is first seen, so that a window drawn on demand draws that next frame. A
    // widget that just took the keyboard focus reports that instead of its record, so while the
    // label stays missing the pointer moves over empty space and a later frame shows it.
    bool press(std::string_view label) { return press_where([&](const std::vector<Record>& r) { return find(r, label); }); }
    // The same for the record that `pick` finds among a frame's records.
    bool press_where(const std::function<std::optional<Record>(const std::vector<Record>&)>& pick) {
        std::optional<Record> r, pointed;
        int tries = 0;
        const auto same_place = [](const Record& a, const Record& b) {
            return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
        };
        if (!eventually([&] {
                const auto lines = last_lines(records_, 2);
                r = lines.empty() ? std::nullopt : pick(parse_records(lines.back()));
                if (r && r->enabled) {
                    const auto before = lines.size() == 2 ? pick(parse_records(lines.front())) : std::nullopt;
                    if (before && same_place(*before, *r)) return true;
                    if (!pointed || !same_place(*pointed, *r)) {
                        pointed = r;
                        point(r->cx(), r->cy());
                    }
                }
                if (++tries % 20 == 0) input_->move(*window_, 8 + (tries / 20) % 2, 400);
                return false;
            }))
            return false;
        click_at(r->cx(), r->cy());
        return true;
    }
    // Presses the key named by its X keysym ("m", "Escape"); false when the server has no such key.
    bool key(std::string_view keysym, bool shift = false, bool ctrl = false, bool alt = false) {
        return input_->key(keysym, shift, ctrl, alt);
    }

    Display* display_ = nullptr;
    std::optional<korvel_testkit::XInput> input_;
    korvel_testkit::TempDir state_;
    fs::path records_ = state_ / "records.jsonl";
    std::optional<korvel_testkit::Background> child_;
    std::optional<Window> window_;
    // Another copy of the program to start instead of the built one.
    std::optional<fs::path> program_;
};

}  // namespace window_check
