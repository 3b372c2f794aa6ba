// sheet-probe levels as a process, on generated BXPK and BXCN projects.

#include <gtest/gtest.h>

#include <string>

#include "korvel_content/display.hpp"
#include "korvel_content/sheet_image.hpp"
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
    korvel_testkit::write_file(dir / "sound.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    korvel_testkit::write_file(dir / "3_0_0.ktx2", "kept");
    const std::string sound = (dir / "sound.vuve").string(), out = dir.path().string();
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
        {"tiles of an unknown format", {"tiles", sound, "0", "--level", "0", "--format", "dxt", "--out", out}, 2, ""},
        {"tiles without a folder", {"tiles", sound, "0", "--level", "0", "--format", "bc7"}, 2, ""},
        {"tiles of a model row", {"tiles", sound, "1", "--level", "0", "--format", "bc7", "--out", out}, 1,
         "content.unsupported: "},
        {"tiles onto an existing file", {"tiles", sound, "0", "--level", "3", "--format", "bc7", "--out", out}, 1,
         (dir / "3_0_0.ktx2").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        if (c.exit_code == 2) {
            EXPECT_TRUE(r.err.starts_with("usage: sheet-probe levels")) << r.err;
        }
    }
    EXPECT_EQ(korvel_testkit::read_file(dir / "3_0_0.ktx2"), korvel_testkit::ascii("kept"));
}

// sheet-probe tiles writes one KTX 2.0 file per native tile of the level, each read back here
// with the reader of the disk tile cache.
TEST(SheetProbe, TilesOfOneLevel) {
    namespace si = korvel_content::sheet_image;
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    const struct {
        std::string level, format;
        std::uint8_t code;
        std::uint32_t width, height;
    } cases[] = {
        {"0", "astc", si::astc_4x4_srgb, 1000, 600},
        {"1", "etc2", si::etc2_rgba8_srgb, 500, 300},
        {"2", "bc7", si::bc7_srgb, 250, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto out = dir / ("level-" + c.level);
        std::filesystem::create_directory(out);
        const auto r = probe({"tiles", (dir / "plan.vuve").string(), "0", "--level", c.level, "--format", c.format,
                              "--out", out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::uint32_t columns = (c.width + 255) / 256, rows = (c.height + 255) / 256;
        EXPECT_EQ(r.out, "{\"columns\":" + std::to_string(columns) + ",\"format\":\"" + c.format +
                             "\",\"height\":" + std::to_string(c.height) + ",\"level\":" + c.level +
                             ",\"rows\":" + std::to_string(rows) + ",\"tiles\":" + std::to_string(columns * rows) +
                             ",\"width\":" + std::to_string(c.width) + "}\n");
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, std::size_t{columns} * rows);
        for (std::uint32_t row = 0; row < rows; ++row)
            for (std::uint32_t column = 0; column < columns; ++column) {
                const auto name = c.level + "_" + std::to_string(column) + "_" + std::to_string(row) + ".ktx2";
                SCOPED_TRACE(name);
                const auto tile = si::read_container(korvel_testkit::read_file(out / name));
                ASSERT_TRUE(tile);
                const auto rect = korvel_content::display::tile_grid(
                    {static_cast<std::uint32_t>(std::stoul(c.level)), column, row}, {c.width, c.height});
                ASSERT_TRUE(rect);
                EXPECT_EQ(tile->width, rect->width);
                EXPECT_EQ(tile->height, rect->height);
                EXPECT_EQ(tile->block_format, c.code);
            }
    }
}

}  // namespace
