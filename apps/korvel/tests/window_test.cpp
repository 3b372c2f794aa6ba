// The windowed program under a virtual X server: it opens its window, draws the themed frame
// with text, closes as a user closes it, and stops on a GPU error. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvel_testkit/testkit.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
    Child& operator=(Child&& o) noexcept {
        std::swap(pid, o.pid);
        return *this;
    }
    // Waits for the child to end; -1 when it had to be killed.
    int wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

Child spawn(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& stderr_file, int stdout_fd = -1) {
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool replaced = false;
        for (const auto& add : env)
            if (kv.substr(0, kv.find('=') + 1) == std::string_view(add).substr(0, add.find('=') + 1)) replaced = true;
        if (!replaced) env_s.emplace_back(kv);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One virtual X server for the whole suite.
class VirtualDisplay {
public:
    static VirtualDisplay& get() {
        static VirtualDisplay d;
        return d;
    }
    bool ok() const { return !display_.empty(); }
    const std::string& name() const { return display_; }
    const std::string& why() const { return why_; }
    ~VirtualDisplay() = default;

private:
    VirtualDisplay() {
        auto xvfb = find_program("Xvfb");
        if (!xvfb) {
            why_ = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        log_ = fs::path(std::getenv("KORVEL_BINARY_DIR") ? std::getenv("KORVEL_BINARY_DIR") : ".") / "testing" / "xvfb.log";
        fs::create_directories(log_.parent_path());
        server_ = spawn(*xvfb, {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, log_, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) > 0) {
                char buf[16];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why_ = "Xvfb did not start: " + read_text(log_);
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    Child server_;
    fs::path log_;
    std::string display_;
    std::string why_;
};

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
        if (!VirtualDisplay::get().ok()) GTEST_SKIP() << VirtualDisplay::get().why();
        program_ = korvel_testkit::built_program("apps/korvel/tavlix");
    }
    std::vector<std::string> env(const korvel_testkit::TempDir& state) const {
        // The system's D-Bus and GL driver libraries, which the windowing layer loads and unloads,
        // keep small allocations until the process ends, with stacks no suppression can name; in
        // sanitizer builds leak checking of the windowed process is left to the in-process tests
        // of the same code.
        (void)state;
        return {"DISPLAY=" + VirtualDisplay::get().name(), "LOCALAPPDATA=" + state.path().string(), "SDL_VIDEODRIVER=x11",
                "LIBGL_ALWAYS_SOFTWARE=1", "LSAN_OPTIONS=detect_leaks=0"};
    }
    fs::path program_;
};

TEST_F(WindowTest, OpensThemedFrameWithTextAndClosesWithSuccess) {
    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    Child child = spawn(program_, {}, env(state), err);
    ASSERT_GT(child.pid, 0);
    X x(VirtualDisplay::get().name());
    ASSERT_NE(x.d(), nullptr);

    std::optional<Window> window;
    Screen shot;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Wait until the window shows its frame: white background and the status line's top rule.
    while (std::chrono::steady_clock::now() < until) {
        if (!window) window = x.find("Tavlix");
        if (window) {
            shot = x.grab(*window);
            if (shot.width == 1280 && shot.height == 800 && near(shot.at(640, 300), {255, 255, 255}) && near(shot.at(640, 768), {0xCE, 0xD5, 0xDF}, 12))
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window) << read_text(err);
    const fs::path png = fs::path(std::getenv("KORVEL_BINARY_DIR") ? std::getenv("KORVEL_BINARY_DIR") : ".") / "testing" / "window-shell.png";
    write_png(png, shot);
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 800);
    EXPECT_TRUE(near(shot.at(640, 300), {255, 255, 255})) << "background";
    EXPECT_TRUE(near(shot.at(640, 768), {0xCE, 0xD5, 0xDF}, 12)) << "status line rule";
    // The version text in the status line: anti-aliased glyphs, darkest near the text colour.
    int ink = 0, darkest = 255;
    for (int y = 770; y < 800; ++y)
        for (int xx = 24; xx < 120; ++xx) {
            const auto c = shot.at(xx, y);
            if (c[0] < 200) ++ink;
            darkest = std::min(darkest, c[0]);
        }
    EXPECT_GT(ink, 20) << "no text in the status line; see " << png;
    EXPECT_LT(darkest, 0x80);
    // Nothing but the frame outside the status line.
    EXPECT_TRUE(near(shot.at(1270, 790), {255, 255, 255}));

    x.close(*window);
    EXPECT_EQ(child.wait(10s), 0) << read_text(err);
    EXPECT_EQ(read_text(err), "");
    // The window's size was new, so the window state was written at the close.
    const std::string saved = read_text(state / "Tavlix" / "window.json");
    EXPECT_NE(saved.find("\"size\":[1280,800]"), std::string::npos) << saved;
}

TEST_F(WindowTest, OpensAtSavedSizeAndLeavesUnchangedStateAlone) {
    korvel_testkit::TempDir state;
    std::filesystem::create_directories(state / "Tavlix");
    const std::string saved = "{\"data\":{\"fullscreen\":false,\"maximized\":false,\"size\":[1000,700]},\"schema_version\":1,\"store\":\"window\"}";
    korvel_testkit::write_file(state / "Tavlix" / "window.json", std::string_view(saved));
    const auto before = std::filesystem::last_write_time(state / "Tavlix" / "window.json");
    const fs::path err = state / "stderr.txt";
    Child child = spawn(program_, {}, env(state), err);
    ASSERT_GT(child.pid, 0);
    X x(VirtualDisplay::get().name());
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
    EXPECT_EQ(child.wait(10s), 0) << read_text(err);
    EXPECT_EQ(read_text(state / "Tavlix" / "window.json"), saved);
    EXPECT_EQ(std::filesystem::last_write_time(state / "Tavlix" / "window.json"), before) << "nothing changed, nothing written";
}

TEST_F(WindowTest, InjectedGpuErrorStopsWithRenderingFailure) {
    korvel_testkit::TempDir state;
    const fs::path err = state / "stderr.txt";
    auto e = env(state);
    e.push_back("KORVEL_INJECT_GPU_ERROR=1");
    Child child = spawn(program_, {}, e, err);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.wait(20s), 1);
    const std::string text = read_text(err);
    EXPECT_TRUE(text.starts_with("Tavlix: startup/display/graphics failure: OpenGL rendering failed: ")) << text;
    EXPECT_NE(text.find(". Restart Tavlix; check the graphics driver.\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("install an OpenGL 3.3-capable GPU driver.\n")) << text;
}

}  // namespace
