// control-probe --decode as a shell test would run it.

#include <gtest/gtest.h>

#include <string>

#include "korvel_testkit/testkit.hpp"

namespace control_probe_test {
namespace {

using korvel_testkit::built_program;
using korvel_testkit::ProcessOptions;
using korvel_testkit::run_process;

// Runs the built program as a child process with the given text on standard input, then compares
// its exit code and output streams literally. The decode tests cover one command a run: accepted,
// refused, or stopped by an input or usage error. The serve tests send several lines in one run
// and expect the replies in the same order. Key order and error positions are part of the expected
// text, so a change in the JSON code shows up here too.
korvel_testkit::ProcessResult probe(std::string input, std::vector<std::string> args = {"--decode"}) {
    ProcessOptions options;
    options.input = std::move(input);
    options.timeout_seconds = 20;
    return run_process(built_program("tools/control-probe/control-probe"), args, options);
}

// The positional form leaves out `measurements`, yet the output shows it as false, with the keys
// in alphabetical order.
TEST(ControlProbe, PrintsTheDecodedCommand) {
    const auto r = probe("[\"cutout\",4,0,[0,0,640,480]]\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"measurements":false,"occurrence":0,"op":"cutout","rect":[0,0,640,480],"session":4})"
                     "\n");
}

TEST(ControlProbe, PrintsTheRefusal) {
    // The second line is a command too, but reading stops at the first line feed, so it has no
    // effect. Column 42 is the closing brace of the first object; the `offset` key itself ends at
    // column 39.
    const auto r = probe("{\"op\":\"sheet_rows\",\"session\":1,\"offset\":0}\r\n{\"op\":\"state\"}\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out,
              "Invalid control request: unknown field `offset`, expected `session` or `occurrence` "
              "at line 1 column 42\n");
}

TEST(ControlProbe, LastLineWithoutLineFeed) {
    // End of input ends the line just as a line feed would. 1e39 is beyond the largest 32-bit
    // float, about 3.4e38, and comes out as null instead of being refused.
    const auto r = probe("{\"op\":\"navigate\",\"action\":[\"zoom\",1e39]}");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"action":{"action":"zoom","value":null},"op":"navigate"})"
                     "\n");
}

TEST(ControlProbe, RefusesOverlongLinesAndBadUsage) {
    // The limit of 65536 bytes is checked after each read, so the run ends with an input error
    // before anything is decoded.
    auto r = probe(std::string(70000, ' ') + "\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "control-probe: Request exceeds 64 KiB\n");
    const std::string usage =
        "usage: control-probe --decode < line\n"
        "       control-probe --serve [--instance ID]\n";
    // No mode at all, `--instance` without its ID, a stray argument after `--serve`, and two modes
    // together. The arguments are judged before standard input is read.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--serve", "--instance"}, {"--serve", "x"}, {"--decode", "--serve"}}) {
        r = probe("{}\n", args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, usage);
    }
    // Empty input is not a read error: the empty text goes to the decoder, so the exit code is 1,
    // not 2.
    r = probe("");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Invalid control request: EOF while parsing a value at line 1 column 0\n");
}

// --serve: one reply line per request line, in order, until standard input ends.
TEST(ControlProbe, ServesRequestLines) {
    // Object and positional forms, a request too short, an empty line, and a last line without a
    // line feed. The fourth has four of the five elements and is still accepted, with its agent
    // null.
    const std::string input =
        "{\"api\":1,\"revision\":3,\"command\":{\"op\":\"render_options\"},\"agent\":[\"P\",\"s\"]}\r\n"
        "[1]\n"
        "\n"
        "[2,\"x\",null,[\"home\"]]";
    const auto r = probe(input, {"--serve", "--instance", "9-9"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string hint = R"("hint":"Inspect state/capabilities; do not automatically replay mutations.")";
    EXPECT_EQ(r.out,
              R"({"api":1,"instance":"9-9","result":{"agent":{"name":"P","session":"s"},"api":1,)"
              R"("command":{"op":"render_options"},"instance":null,"mutation":false,"revision":3},"revision":0})"
              "\n"
              R"({"api":1,"error":{"code":"transport","detail":"Invalid control request: invalid length 1, )"
              R"(expected struct Request with 5 elements at line 1 column 3",)" + hint +
                  R"(},"instance":"9-9","result":null,"revision":null})"
                  "\n"
                  R"({"api":1,"error":{"code":"transport","detail":"Invalid control request: EOF while parsing )"
                  R"(a value at line 2 column 0",)" + hint +
                  R"(},"instance":"9-9","result":null,"revision":null})"
                  "\n"
                  R"({"api":1,"instance":"9-9","result":{"agent":null,"api":2,"command":{"op":"home"},)"
                  R"("instance":"x","mutation":true,"revision":null},"revision":0})"
                  "\n");
}

// The valid request after the long line gets no reply: the refusal is the last output, and the
// program still ends with exit code 0.
TEST(ControlProbe, ServeStopsAfterAnOverlongLine) {
    const auto r = probe(std::string(70000, ' ') + "\n{\"api\":1,\"command\":[\"state\"]}\n", {"--serve"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              R"({"api":1,"error":{"code":"transport","detail":"Request exceeds 64 KiB","hint":"Inspect )"
              R"(state/capabilities; do not automatically replay mutations."},"instance":"probe","result":null,)"
              R"("revision":null})"
              "\n");
}

}  // namespace
}  // namespace control_probe_test
