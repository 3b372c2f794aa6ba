// Opening files in the window as a user does, under the virtual X server: `tavlix --json-events
// FILE` (and `--model N`) on generated projects and on the real files, and Ctrl+O with a scripted
// file chooser first on PATH. Skipped without Xvfb.
#include <gtest/gtest.h>

// The model fixtures reach the project readers' headers, which the X headers' macros (None) would
// break: they come first.
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/vuve_project.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_base/hex.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;
using window_check::close_window;
using window_check::find_window;
using window_check::read_text;

// Dark pixels in the top bar right of the logo: the project's title once a project is open.
int title_ink(Display* d, Window w) {
    XImage* img = XGetImage(d, w, 140, 12, 1000, 40, AllPlanes, ZPixmap);
    if (!img) return -1;
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 1000; ++x)
            if (((XGetPixel(img, x, y) >> 8) & 0xFF) < 0x80) ++ink;
    XDestroyImage(img);
    return ink;
}

// Ctrl+O typed on the real keyboard of the X server through its test extension, loaded at run
// time (the system has its library but not its header).
bool type_ctrl_o(Display* d, Window w) {
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    static void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (!library) return false;
    auto fake = reinterpret_cast<FakeKey>(dlsym(library, "XTestFakeKeyEvent"));
    if (!fake) return false;
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const unsigned control = XKeysymToKeycode(d, XStringToKeysym("Control_L"));
    const unsigned o = XKeysymToKeycode(d, XStringToKeysym("o"));
    fake(d, control, True, 0);
    fake(d, o, True, 0);
    fake(d, o, False, 0);
    fake(d, control, False, 0);
    XFlush(d);
    return true;
}

class WindowLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
        program_ = korvel_testkit::built_program("apps/korvel/tavlix");
        display_ = XOpenDisplay(VirtualDisplay::shared().name().c_str());
        ASSERT_NE(display_, nullptr);
        // The display is shared with the checks running beside this one: a window of another
        // program may go while it is looked at, which is no reason to stop.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    struct Run {
        std::string out, err;
        int exit_code = -1;
        std::string recents;
        int title_ink = -1;  // in the top bar, once the line had come
        bool settled = false;  // the window settled before the run's time was up
    };

    // Starts the program with `args` (its records in records_), waits for `until` to hold over its
    // standard output (or for the window, when `until` is empty), runs `act` on the window until it
    // answers true, waits for `settled` to hold on the window and measures its top bar, closes it
    // and collects.
    Run run(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& until,
            const std::function<bool(Window)>& act = {}, window_check::Environment env = {},
            const std::function<bool(Window)>& settled = {}) {
        const fs::path out_file = state_ / "stdout.txt", err_file = state_ / "stderr.txt";
        std::error_code ec;
        fs::remove(records_, ec);
        const int out_fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        korvel_testkit::BackgroundOptions options{
            .env = window_check::program_environment(state_.path()), .stdout_fd = out_fd, .stderr_file = err_file};
        options.env["KORVEL_UI_RECORDS"] = records_.string();
        for (auto& [k, v] : env) options.env[k] = v;
        Background child(program_, args, options);
        ::close(out_fd);
        Run result;
        if (!child.started()) return result;
        std::optional<Window> window;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool acted = !act, done = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!window) window = find_window(display_, "Tavlix");
            if (window && !acted) acted = act(*window);
            if (window && acted && !done) done = !until || until(read_text(out_file));
            if (done && (!settled || settled(*window))) {
                result.settled = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (window) {
            result.title_ink = title_ink(display_, *window);
            close_window(display_, *window);
        }
        result.exit_code = child.wait(20s).exit_code;
        result.out = read_text(out_file);
        result.err = read_text(err_file);
        result.recents = read_text(state_ / "Tavlix" / "recents.json");
        return result;
    }

    static bool has_line(const std::string& out) { return out.find('\n') != std::string::npos; }
    // Whether the window shows `text` in a frame that is on the screen: the last two lines of its
    // records both hold it (after a frame whose records changed the program writes a line for the
    // next frame, which it draws only once the changed one has been shown). The pointer is moved
    // over the window meanwhile, so that a window drawn on demand draws that next frame.
    bool settled_on(Window w, std::string_view text) {
        const auto lines = window_check::last_lines(records_, 2);
        if (lines.size() == 2 && lines[0].find(text) != std::string::npos && lines[1].find(text) != std::string::npos)
            return true;
        nudges_ = (nudges_ + 1) % 8;
        XWarpPointer(display_, None, w, 0, 0, 0, 0, 600 + nudges_, 400);
        XFlush(display_);
        return false;
    }
    // A record's label as the records file writes it.
    static std::string label(std::string_view text) { return "\"label\":\"" + std::string(text) + "\""; }
    // A file name as the recent-file store keeps it: the path's bytes in hexadecimal.
    static std::string remembered(std::string_view name) { return korvel_base::hex::encode(name); }

    fs::path program_;
    Display* display_ = nullptr;
    korvel_testkit::TempDir state_;
    fs::path records_ = state_ / "records.jsonl";
    int nudges_ = 0;
};

TEST_F(WindowLaunch, AGeneratedProjectGivesOneReadyLinePerSheetAsked) {
    namespace writer = korvel_testkit::raster_sheet;
    const fs::path file = state_ / "tower.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({writer::Sheet{.title = "Plan"}, writer::Sheet{.title = "Roof"}}));
    struct Case {
        std::vector<std::string> args;
        std::string expected_start;
    };
    const Case cases[] = {
        {{"--json-events", file.string()}, R"({"diagnostics":null,"elapsed_ms":)"},
        {{"--json-events", "--sheet", "1", file.string()}, R"({"diagnostics":null,"elapsed_ms":)"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].args[1]);
        const Run r = run(cases[i].args, has_line, {}, {}, [&](Window w) { return title_ink(display_, w) > 20; });
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(r.out.ends_with("\n")) << r.out << r.err;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "exactly one line: " << r.out;
        EXPECT_TRUE(r.out.starts_with(cases[i].expected_start)) << r.out;
        const std::string tail = i == 0 ? R"(,"event":"ready","kind":"sheet","materials":null,"occurrence":0,"textures":null})"
                                        : R"(,"event":"ready","kind":"sheet","materials":null,"occurrence":1,"textures":null})";
        EXPECT_TRUE(r.out.ends_with(tail + "\n")) << r.out;
        EXPECT_NE(r.recents.find(remembered("tower.vuve")), std::string::npos) << "the opened file is remembered: " << r.recents;
        EXPECT_TRUE(r.settled) << "the open project's title in the top bar";
        EXPECT_GT(r.title_ink, 20) << "the open project's title in the top bar";
    }
}

// A model asked for on the command line opens: its ready line names it with its materials,
// prepared textures and notes (what the model view draws is the renderer's).
// The ready line follows the renderer's first presentation of the model.
TEST_F(WindowLaunch, AGeneratedModelGivesAModelReadyLine) {
    namespace lx = korvel_testkit::legacy_export;
    lx::ExportSpec legacy;
    legacy.materials = {lx::Material{1}, lx::Material{2}};
    legacy.materials[0].texture = 7;
    legacy.textures = {lx::Texture{7, korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, "DXT1")), 1}};
    legacy.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1)};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = lx::store(lx::write(legacy), true)});
    const fs::path file = state_ / "models.vuve";
    korvel_testkit::write_file(file, project.build());
    for (const std::string index : {"0", "1"}) {
        SCOPED_TRACE(index);
        const Run r = run({"--json-events", "--model", index, file.string()}, has_line);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "exactly one line: " << r.out;
        EXPECT_TRUE(r.out.starts_with(R"({"diagnostics":[)")) << r.out;
        EXPECT_TRUE(r.out.ends_with(R"(,"event":"ready","kind":"model","materials":2,"occurrence":)" + index +
                                    R"(,"textures":1})" "\n"))
            << r.out;
    }
}

TEST_F(WindowLaunch, AMissingFileGivesSourceUnavailableAndTheHomePage) {
    // Measured once the home page tells of the failure.
    const Run r = run({"--json-events", (state_ / "absent.vuve").string()}, has_line, {}, {},
                      [&](Window w) { return settled_on(w, label("Couldn\u2019t open project")); });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(R"({"detail":"source.unavailable: absent.vuve: )")) << r.out;
    EXPECT_TRUE(r.out.ends_with(R"(","event":"error","reason":"source.unavailable"})"
                                "\n"))
        << r.out;
    EXPECT_TRUE(r.settled) << "the home page tells of the failure";
    EXPECT_EQ(r.title_ink, 0) << "the home page: no project title";
}

TEST_F(WindowLaunch, CtrlOOpensWhatTheChooserAnswersAndACancelledOneChangesNothing) {
    namespace writer = korvel_testkit::raster_sheet;
    const fs::path file = state_ / "chosen.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({writer::Sheet{}}));
    korvel_testkit::TempDir bin;
    const fs::path asked = bin / "asked";
    korvel_testkit::write_fake_program(bin.path(), "zenity",
                                       "printf '%s\\n' \"$@\" > \"" + asked.string() + ".part\"; mv \"" + asked.string() +
                                           ".part\" \"" + asked.string() + "\"\n"
                                           "if [ -f \"$(dirname \"$0\")/cancel\" ]; then exit 1; fi\n"
                                           "echo \"" + file.string() + "\"");
    const auto env = window_check::Environment{{"PATH", korvel_testkit::path_with(bin.path())}};
    // Typed once the window shows the home page and reads its input.
    auto typed = [&](Window w) { return settled_on(w, label("Open file")) && type_ctrl_o(display_, w); };
    const std::string chosen_name = remembered("chosen.vuve");
    auto opened = [&](const std::string&) { return read_text(state_ / "Tavlix" / "recents.json").find(chosen_name) != std::string::npos; };
    const Run chosen = run({}, opened, typed, env);
    EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
    EXPECT_NE(read_text(asked).find("--file-selection"), std::string::npos) << read_text(asked);
    EXPECT_NE(chosen.recents.find(chosen_name), std::string::npos) << "the chosen file opened: " << chosen.recents;
    EXPECT_EQ(chosen.out, "") << "no launch line without a file on the command line";

    fs::remove(state_ / "Tavlix" / "recents.json");
    fs::remove(asked);
    korvel_testkit::write_file(bin / "cancel", std::string_view(""));
    auto answered = [&](const std::string&) { return fs::exists(asked); };
    const Run cancelled = run({}, answered, typed, env);
    EXPECT_EQ(cancelled.exit_code, 0) << cancelled.err;
    EXPECT_TRUE(fs::exists(asked));
    EXPECT_EQ(cancelled.recents.find(chosen_name), std::string::npos) << cancelled.recents;
}

// Without a file chooser on PATH, Ctrl+O over an open project tells the user which program it
// needs, in the status line (read from the window's accessibility records).
TEST_F(WindowLaunch, CtrlOWithoutAChooserSaysWhichProgramItNeeds) {
    namespace writer = korvel_testkit::raster_sheet;
    const fs::path file = state_ / "open.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({writer::Sheet{.title = "Plan"}}));
    korvel_testkit::TempDir bin;
    const auto env = window_check::Environment{{"PATH", bin.path().string()}};
    // The last frame's records.
    auto last_frame = [&] {
        const std::string text = read_text(records_);
        const auto last = text.rfind("{\"frame\"");
        return last == std::string::npos ? std::string() : text.substr(last);
    };
    // Typed once the project is open (its title drawn in the top bar) and the window reads input.
    auto typed = [&](Window w) { return settled_on(w, "open.vuve") && type_ctrl_o(display_, w); };
    auto told = [&](const std::string&) { return last_frame().find("zenity") != std::string::npos; };
    const Run r = run({file.string()}, told, typed, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The message isolates its values with U+2068 and U+2069, which the window draws as nothing.
    EXPECT_NE(last_frame().find("\"label\":\"Could not open content \xC2\xB7 \xE2\x81\xA8The file chooser needs "
                                "\xE2\x81\xA8zenity\xE2\x81\xA9. Install it and try again.\xE2\x81\xA9\""),
              std::string::npos)
        << last_frame();
}

// Every real file gives one ready line, or an error line whose reason is the key that the listing
// fails with; a SketchUp file lists as its one model even when that model cannot be read, and
// its error line then stands alone. Every SketchUp file whose scene builds gets a ready line of
// kind "model". Six windows run at a time; each is stopped once its line has come
// and the next one starts.
class RealFiles : public WindowLaunch, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealFiles, GiveOneLineEachMatchingTheListing) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    const fs::path root = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / GetParam();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no real fixture folder at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no files under " << root;

    struct Started {
        std::size_t index;
        Background child;
        std::chrono::steady_clock::time_point deadline;
    };
    auto line_of = [&](std::size_t i) { return state_ / ("out-" + std::to_string(i) + ".txt"); };
    // Each window's line is waited for this long. The largest model opens in a few seconds on a
    // quiet machine, and in about ten without the driver's shader cache; beside a check on every
    // core, under the sanitizers or with an empty cache, it once gave none within a minute. The
    // limit only stops a window that never gives its line.
    constexpr auto line_limit = 180s;
    const auto start = [&](std::size_t i) {
        const int fd = ::open(line_of(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const fs::path own = state_ / ("state-" + std::to_string(i));
        // The models are drawn at half the window's resolution and without edge smoothing: the
        // line is what is checked here, and every real model's first pictures in full were most of
        // the suite's processor time (the largest model took 18 s to settle its smoothed picture on
        // the software rasteriser, 1.6 s without).
        fs::create_directories(own / "Tavlix");
        korvel_testkit::write_file(
            own / "Tavlix" / "settings.json",
            std::string_view(R"({"data":{"edge_smoothing":"off","quality":"manual","render_scale":"50"},"schema_version":1,"store":"settings"})"));
        Started started{i,
                        Background(program_, {"--json-events", files[i].string()},
                                   {.env = window_check::program_environment(own), .stdout_fd = fd, .stderr_file = own / "stderr.txt"}),
                        std::chrono::steady_clock::now() + line_limit};
        ::close(fd);
        return started;
    };
    // Six windows at a time: as soon as one has written its line (or run out of time) it is
    // stopped and the next file's window starts.
    std::vector<std::string> lines(files.size());
    std::vector<Started> running;
    std::size_t next = 0;
    while (next < files.size() || !running.empty()) {
        while (running.size() < 6 && next < files.size()) running.push_back(start(next++));
        bool stopped = false;
        for (auto it = running.begin(); it != running.end();) {
            if (has_line(read_text(line_of(it->index))) || std::chrono::steady_clock::now() >= it->deadline) {
                it->child.stop();
                lines[it->index] = read_text(line_of(it->index));
                it = running.erase(it);
                stopped = true;
            } else {
                ++it;
            }
        }
        if (!stopped) std::this_thread::sleep_for(50ms);
    }
    std::size_t models = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const std::string& out = lines[i];
        ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1)
            << out << read_text(state_ / ("state-" + std::to_string(i)) / "stderr.txt");
        if (out.find(R"("event":"ready")") != std::string::npos) {
            if (out.find(R"("kind":"model")") != std::string::npos) ++models;
            continue;
        }
        // The listing's error line: {"detail":"key: ...","event":"error"}.
        const fs::path listed = state_ / "list.txt";
        const int fd = ::open(listed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Background lister(program_, {"--list", "--json-events", files[i].string()}, {.stdout_fd = fd});
        ::close(fd);
        lister.wait(60s);
        const std::string listing = read_text(listed);
        if (std::string_view(GetParam()) == "skp" && listing.find(R"("kind":"model")") != std::string::npos) continue;
        const auto start = listing.find(R"({"detail":")");
        ASSERT_NE(start, std::string::npos) << "the listing failed too: " << listing;
        const auto key_start = start + 11;
        const std::string key = listing.substr(key_start, listing.find_first_of(":\"", key_start) - key_start);
        EXPECT_NE(out.find("\"reason\":\"" + key + "\""), std::string::npos) << out << " vs " << listing;
    }
    if (std::string_view(GetParam()) == "skp") EXPECT_EQ(models, 87u);
}

// Each case is named by its kind.
std::string kind_name(const testing::TestParamInfo<const char*>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Kinds, RealFiles, ::testing::Values("pdf", "png"), kind_name);
// A SketchUp model's ready line follows the renderer's first presentation.
INSTANTIATE_TEST_SUITE_P(Models, RealFiles, ::testing::Values("skp"), kind_name);

}  // namespace
