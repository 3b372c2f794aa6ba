// sheet-probe levels as a process, on generated BXPK and BXCN projects.

#include <gtest/gtest.h>

#include <string>

#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using korvel_testkit::built_program;
using korvel_testkit::run_process;
namespace writer = korvel_testkit::raster_sheet;

korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(built_program("tools/sheet-probe/sheet-probe"), args, {.close_stdin = false, .timeout_seconds = 30});
}

constexpr std::string_view levels_json =
    R"("levels":[{"dpi":100.0,"height":600,"index":0,"width":1000},{"dpi":50.0,"height":300,"index":1,"width":500}])";

TEST(SheetProbe, PrintsTheLevelsAndWhatWasAsked) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    korvel_testkit::write_file(dir / "plan.bxcn", writer::bxcn_project({writer::Sheet{}}, 1));
    const struct {
        std::string_view name;
        std::string file;
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        // Identity 512: the package is member 2, after the preview and the layout.
        {"BXPK", "plan.vuve", {"--complete", "--tile", "0", "1", "1", "--thumbnail"},
         "{\"complete\":true,\"identity\":512," + std::string(levels_json) +
             R"(,"page":1,"physical_size":{"height":0.15239999999999998,"width":0.254},"thumbnail":{"height":6,"width":8},)"
             R"("tile":{"column":1,"height":88,"level":0,"row":1,"width":488}})"},
        {"BXCN", "plan.bxcn", {"--tile", "1", "0", "0", "--thumbnail"},
         "{\"identity\":0," + std::string(levels_json) +
             R"(,"page":1,"physical_size":{"height":0.15239999999999998,"width":0.254},"thumbnail":null,)"
             R"("tile":{"column":0,"height":300,"level":1,"row":0,"width":500}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"levels", (dir / c.file).string(), "0"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = probe(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out, c.line + "\n");
    }
}

TEST(SheetProbe, FailuresExitOne) {
    korvel_testkit::TempDir dir;
    writer::Sheet damaged;
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({damaged}, 1));
    const struct {
        std::string_view name;
        std::vector<std::string> args;
        int exit_code;
        std::string out_start;
    } cases[] = {
        {"a model row", {"levels", (dir / "plan.vuve").string(), "1"}, 1, "content.unsupported: "},
        {"a damaged sheet", {"levels", (dir / "plan.vuve").string(), "0"}, 1, "content.damaged: "},
        {"no such file", {"levels", (dir / "missing.vuve").string(), "0"}, 1, "source.unavailable: "},
        {"usage", {"levels", (dir / "plan.vuve").string()}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        if (c.exit_code == 2) EXPECT_TRUE(r.err.starts_with("usage: sheet-probe levels")) << r.err;
    }
}

}  // namespace
