// control-probe --decode as a shell test would run it.

#include <gtest/gtest.h>

#include <string>

#include "korvel_testkit/testkit.hpp"

namespace {

using korvel_testkit::built_program;
using korvel_testkit::ProcessOptions;
using korvel_testkit::run_process;

korvel_testkit::ProcessResult probe(std::string input, std::vector<std::string> args = {"--decode"}) {
    ProcessOptions options;
    options.input = std::move(input);
    options.timeout_seconds = 20;
    return run_process(built_program("tools/control-probe/control-probe"), args, options);
}

TEST(ControlProbe, PrintsTheDecodedCommand) {
    const auto r = probe("[\"cutout\",4,0,[0,0,640,480]]\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"measurements":false,"occurrence":0,"op":"cutout","rect":[0,0,640,480],"session":4})"
                     "\n");
}

TEST(ControlProbe, PrintsTheRefusal) {
    const auto r = probe("{\"op\":\"sheet_rows\",\"session\":1,\"offset\":0}\r\n{\"op\":\"state\"}\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out,
              "Invalid control request: unknown field `offset`, expected `session` or `occurrence` "
              "at line 1 column 42\n");
}

TEST(ControlProbe, LastLineWithoutLineFeed) {
    const auto r = probe("{\"op\":\"navigate\",\"action\":[\"zoom\",1e39]}");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"action":{"action":"zoom","value":null},"op":"navigate"})"
                     "\n");
}

TEST(ControlProbe, RefusesOverlongLinesAndBadUsage) {
    auto r = probe(std::string(70000, ' ') + "\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "control-probe: Request exceeds 64 KiB\n");
    r = probe("{}\n", {});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "usage: control-probe --decode < line\n");
    r = probe("");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Invalid control request: EOF while parsing a value at line 1 column 0\n");
}

}  // namespace
