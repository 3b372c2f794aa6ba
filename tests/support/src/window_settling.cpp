/*
 * Runs a program on a virtual X display and measures how long it takes to print its first line and
 * then how long its window keeps changing. settle goes through three polling stages: wait for the
 * line, find the window by title, and compare screenshots until the picture has stayed the same
 * for long enough. The stages end differently when time runs out: no line returns an early result,
 * no window throws, and a picture that never rests returns without a settled time being set.
 */
#include "korvel_testkit/window_settling.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "korvel_testkit/background.hpp"

namespace korvel_testkit {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Looks at direct children of the root window, so a window that a window manager has put inside a
// frame would not be found. The title must match exactly, and the first viewable match wins.
std::optional<Window> viewable_window(Display* d, const std::string& title) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(d, children[i], &name) && name) {
                if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
                // Xlib allocated the name, so it is released for matching and other windows alike
                // before the loop moves on.
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

// The window's pixels as RGB; empty when it cannot be read (it is being resized or went).
bool screenshot(Display* d, Window w, Settling& into) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    // A resize between the two calls can leave the requested rectangle outside the window. The
    // request then fails and yields null, which counts as no picture this time.
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    // Set after both X calls have succeeded, so a failed attempt leaves the previous picture in
    // place.
    into.width = a.width;
    into.height = a.height;
    into.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Rows follow one another at three bytes per pixel: at width 100, the pixel x=2, y=1
            // starts at byte 306.
            std::uint8_t* out = &into.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
            // Assumes red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the casts drop
            // everything above. 0x112233 becomes 0x11, 0x22, 0x33.
            out[0] = static_cast<std::uint8_t>(p >> 16), out[1] = static_cast<std::uint8_t>(p >> 8), out[2] = static_cast<std::uint8_t>(p);
        }
    XDestroyImage(image);
    return true;
}

// Owns the connection and closes it on every way out of settle, including the exceptions. It must
// not be copied, since both copies would close the same display.
struct DisplayConnection {
    Display* display;
    explicit DisplayConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~DisplayConnection() {
        if (display) XCloseDisplay(display);
    }
};

}  // namespace

Settling settle(const std::filesystem::path& program, const std::filesystem::path& file, const SettlingOptions& options) {
    const auto& server = VirtualDisplay::shared();
    if (!server.ok()) throw std::runtime_error(server.why());
    DisplayConnection x(server.name());
    if (!x.display) throw std::runtime_error("cannot open the virtual display");
    // A window of another program may go while it is looked at; that is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const auto out = options.state / "settling-stdout.txt";
    // O_TRUNC matters: a line left over from an earlier run would otherwise be taken as this
    // program's first line.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    BackgroundOptions run{.env = {{"DISPLAY", server.name()},
                                  {"LOCALAPPDATA", options.state.string()},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                  {"LSAN_OPTIONS", "detect_leaks=0"}},
                          .stdout_fd = fd,
                          .stderr_file = options.state / "settling-stderr.txt"};
    // Applied after the defaults, so the caller's values replace them where names coincide.
    for (const auto& [name, value] : options.env) run.env[name] = value;
    const auto start = Clock::now();
    Background child(program, {"--json-events", file.string()}, run);
    ::close(fd);
    if (!child.started()) throw std::runtime_error("the program did not start");

    Settling s;
    std::optional<Window> window;
    Clock::time_point ready{};
    while (Clock::now() - start < options.limit) {
        if (!window) window = viewable_window(x.display, "Tavlix");
        const std::string text = read_text(out);
        // Waits for the newline so that a half-written line is not accepted. An empty first line
        // ends the loop too, but is then treated like no line at all.
        if (const auto end = text.find('\n'); end != std::string::npos) {
            ready = Clock::now();
            s.ready_line = text.substr(0, end);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    if (s.ready_line.empty()) return s;
    s.ready_seconds = seconds(ready - start);
    // The window gets a fresh time limit counted from the ready line, not from the start.
    while (!window && Clock::now() - ready < options.limit) {
        window = viewable_window(x.display, "Tavlix");
        std::this_thread::sleep_for(5ms);
    }
    if (!window) throw std::runtime_error("the program showed no window");

    // The time of each new picture; settled once one has stayed for still_for.
    Settling shot;
    Clock::time_point changed = Clock::now();
    while (Clock::now() - ready < options.limit) {
        // Taken before the capture, so the time spent copying pixels does not make a change look
        // later than it was.
        const auto taken = Clock::now();
        if (!screenshot(x.display, *window, shot)) continue;
        ++s.screenshots;
        // The first picture differs from the empty s.rgb and so counts as a change. Height needs
        // no test: equal width and equal byte count imply equal height.
        if (shot.rgb != s.rgb || shot.width != s.width) {
            std::swap(s.rgb, shot.rgb);
            s.width = shot.width, s.height = shot.height;
            changed = taken;
        } else if (taken - changed >= options.still_for) {
            // Reports the last change, not the moment it was recognised: a change at 0.3 s
            // followed by 0.5 s of stillness gives 0.3.
            s.settled_seconds = seconds(changed - ready);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    child.stop();
    return s;
}

}  // namespace korvel_testkit
