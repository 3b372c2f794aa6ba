// The command line of the built program, run as a process: every row checks standard output,
// standard error and the exit code byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace cli_test {
namespace {

using korvel_testkit::run_process;

const std::string usage =
    "Usage: tavlix [OPTIONS] [FILE]\n"
    "--model INDEX     Open this zero-based publishing model occurrence\n"
    "--sheet INDEX     Open this zero-based publishing sheet occurrence\n"
    "--unlit           Inspect source colors/textures without viewer lighting\n"
    "--json-events     Emit launch readiness/error JSON lines on stdout\n"
    "--list FILE       Print publishing occurrence JSON without opening a window\n"
    "--agent-access    Let AI agents use this run of Tavlix\n"
    "--control-socket PATH       Opt in to live local control (private parent)\n"
    "--version         Show build version and commit\n"
    "--help            Show this help\n"
    "Use -- before a file beginning with a dash. No file opens Home.";

// Runs the built program once with the given arguments and input and returns its exit code and
// both outputs. The input is empty by default, so a mode that reads standard input sees its end at
// once.
korvel_testkit::ProcessResult tavlix(const std::vector<std::string>& args, std::string input = {}) {
    korvel_testkit::ProcessOptions options;
    options.input = std::move(input);
    // No display: the windowed mode must fail the same way on every machine.
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    options.env["SDL_VIDEODRIVER"] = std::nullopt;
    return run_process(korvel_testkit::built_program("apps/korvel/tavlix"), args, options);
}

std::string usage_error(const std::string& message) { return "Tavlix: " + message + "\n" + usage + "\n"; }

}  // namespace

TEST(CommandLine, UsageTextIs654Bytes) { EXPECT_EQ(usage.size(), 654u); }

TEST(CommandLine, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The rows also fix which complaint wins. --model and --sheet take the next argument as their
    // value whatever it looks like, so --model --sheet reports a bad index, not a missing one. The
    // index 18446744073709551616 is 2^64, one past the largest 64-bit value. A second
    // --control-socket without a path reports the missing path before the repetition. Conflicts
    // with --list are found even when --help came first, and the rule of --agent-stdio comes
    // before those of --list.
    const Case cases[] = {
        {{"-file.vuve"}, "Unknown option -file.vuve"},
        {{"--bogus"}, "Unknown option --bogus"},
        {{"--list=a.vuve"}, "Unknown option --list=a.vuve"},
        {{"-hV"}, "Unknown option -hV"},
        {{"a.vuve", "b.vuve"}, "Only one project file is accepted"},
        {{"--", "a.vuve", "b.vuve"}, "Only one project file is accepted"},
        {{"--model", "-1", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--model", "", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--model", "+", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--model", "1x", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--sheet", "18446744073709551616", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--model", "\xff", "a.vuve"}, "Publishing index must be a nonnegative integer"},
        {{"--model", "1", "--sheet", "2"}, "Choose only one --model or --sheet occurrence"},
        {{"--model", "--sheet"}, "Publishing index must be a nonnegative integer"},
        {{"--model"}, "--model requires a publishing index"},
        {{"a.vuve", "--sheet"}, "--sheet requires a publishing index"},
        {{"--json-events"}, "This option requires a project file"},
        {{"--model", "0"}, "This option requires a project file"},
        {{"--list"}, "This option requires a project file"},
        {{"--help", "--list", "--unlit"}, "--list cannot select a view or lighting"},
        {{"--list", "a.vuve", "--sheet", "1"}, "--list cannot select a view or lighting"},
        {{"--list", "a.vuve", "--agent-stdio"}, "--agent-stdio serves one parent and opens files only on request"},
        {{"--list", "a.vuve", "--agent-access"}, "--list cannot run a control endpoint"},
        {{"--list", "a.vuve", "--control-socket", "/tmp/s"}, "--list cannot run a control endpoint"},
        {{"--agent-stdio", "a.vuve"}, "--agent-stdio serves one parent and opens files only on request"},
        {{"--agent-stdio", "--agent-access"}, "--agent-stdio serves one parent and opens files only on request"},
        {{"--version", "--agent-stdio", "--control-socket", "s"}, "--agent-stdio serves one parent and opens files only on request"},
        {{"--control-socket"}, "--control-socket requires a path"},
        {{"--control-socket", "a", "--control-socket", "b"}, "Only one control socket is allowed"},
        {{"--control-socket", "a", "--control-socket"}, "--control-socket requires a path"},
    };
    for (const auto& c : cases) {
        auto r = tavlix(c.args);
        std::string shown;
        // Brackets keep empty arguments and the borders between arguments visible in a failure
        // message.
        for (auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(r.exit_code, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, usage_error(c.message)) << shown;
    }
}

TEST(CommandLine, HelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        bool version;
    };
    // When --help and --version are both given, the last one decides. Either lifts the need for a
    // file: --model 3 passes next to --help, while --model 0 alone is a usage error.
    const Case cases[] = {
        {{"--help"}, false},
        {{"-h"}, false},
        {{"--version", "--help"}, false},
        {{"--help", "--version"}, true},
        {{"-V"}, true},
        {{"--version", "--json-events"}, true},   // no file needed when not running
        {{"--help", "--model", "3"}, false},
        {{"--version", "a.vuve", "--unlit"}, true},
    };
    // regex_match must cover the whole output, so nothing may precede or follow this line. The
    // version number is written out here and has to be changed together with the program's.
    const std::regex version_line("Tavlix 1\\.2\\.0 \\([0-9a-f]{40}\\)\n");
    for (const auto& c : cases) {
        auto r = tavlix(c.args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        if (c.version) EXPECT_TRUE(std::regex_match(r.out, version_line)) << r.out;
        else EXPECT_EQ(r.out, usage + "\n");
    }
}

TEST(CommandLine, WindowedModeWithoutDisplayFailsAtStartup) {
    // Each of these parses and reaches the windowed host, which cannot start here.
    const std::vector<std::vector<std::string>> accepted = {
        {},
        {"--", "-file.vuve"},
        {"--model", "+3", "a.vuve"},
        {"--sheet", "18446744073709551615", "a.vuve"},
        {"--unlit"},
        {"--agent-access"},
        {"\xff\xfe.vuve"},
        {""},
        {"a.vuve", "--control-socket", "--x"},
    };
    for (const auto& args : accepted) {
        auto r = tavlix(args);
        // Exit code 1 means the arguments were accepted and the run failed; a usage error would
        // give 2.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Tavlix: startup/display/graphics failure: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(
            "\nCheck the desktop session (DISPLAY or WAYLAND_DISPLAY) and install an OpenGL 3.3-capable GPU driver.\n"))
            << r.err;
    }
    // The error event goes to standard output as one JSON line whose detail varies, so just its
    // beginning and end are compared.
    auto with_events = tavlix({"--json-events", "a.vuve"});
    EXPECT_EQ(with_events.exit_code, 1);
    EXPECT_TRUE(with_events.out.starts_with("{\"detail\":\"")) << with_events.out;
    EXPECT_TRUE(with_events.out.ends_with("\",\"event\":\"error\"}\n")) << with_events.out;
}

TEST(CommandLine, HeadlessSessionEndsWithItsInput) {
    // Standard input is empty, so the session ends straight away with success, although no display
    // is available.
    auto r = tavlix({"--agent-stdio", "--unlit"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, ListingFailures) {
    korvel_testkit::TempDir dir;
    // The full path is passed, yet the message names just the file, which lets the expected text
    // stay fixed while the temporary folder varies.
    const auto missing = (dir / "missing.vuve").string();
    auto r = tavlix({"--list", missing, "--json-events"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string text = "source.unavailable: missing.vuve: No such file or directory (os error 2)";
    EXPECT_EQ(r.out, "{\"detail\":\"" + text + "\",\"event\":\"error\"}\n");
    EXPECT_EQ(r.err, "Tavlix: cannot list project: " + text + "\n");

    // The file may stand before --list as well. The reason for the failure is left open here; the
    // checks fix the exit code, the silent standard output and the beginning of the message.
    auto folder = tavlix({dir.path().string(), "--list"});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_EQ(folder.out, "");
    EXPECT_TRUE(folder.err.starts_with("Tavlix: cannot list project: source.unavailable: ")) << folder.err;
}
}  // namespace cli_test
