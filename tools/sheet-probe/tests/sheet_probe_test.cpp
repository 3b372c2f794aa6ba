// sheet-probe levels as a process, on generated BXPK and BXCN projects.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "korvel_content/display.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/testkit.hpp"

namespace sheet_probe_test {
namespace {

using korvel_testkit::built_program;
using korvel_testkit::run_process;
namespace writer = korvel_testkit::raster_sheet;

// Runs the built program to its end and hands back its exit code, standard output and standard
// error, which the tests compare. Standard input is left open here, and a run may take 30 seconds.
// A test that needs the program still alive while it does something else cannot use this, which is
// why the disk cache test starts a Child itself.
korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(built_program("tools/sheet-probe/sheet-probe"), args, {.close_stdin = false, .timeout_seconds = 30});
}

// A fragment without outer braces, spliced between the identity and the page of an expected line.
// Both packagings are built from the same default sheet, so both must report it. Level 1 is level
// 0 halved in pixels and dpi, so the physical size stays the same: 1000 / 100 dpi is 10 inches or
// 0.254 m, and 500 / 50 dpi gives the same.
constexpr std::string_view levels_json =
    R"("levels":[{"dpi":100.0,"height":600,"index":0,"width":1000},{"dpi":50.0,"height":300,"index":1,"width":500}])";

// The output is compared as a whole line, so key order, number formatting and the closing newline
// count as well as the values.
TEST(SheetProbe, PrintsTheLevelsAndWhatWasAsked) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    korvel_testkit::write_file(dir / "plan.bxcn", writer::bxcn_project({writer::Sheet{}}, 1));
    // The first number after --tile is the level. Stored tiles are cut at the sheet's edge: at
    // level 0, tile 1, 1 starts at pixel 512 and keeps 1000 - 512 = 488 by 600 - 512 = 88, while
    // level 1 (500 by 300) fits into one tile. The keys "complete", "tile" and "thumbnail" answer
    // options; the BXCN case does not pass --complete and has no such key, and its thumbnail was
    // asked for but comes back null.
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

// Pins the two ways to fail: exit 1 when the command was understood but could not be carried out,
// with the reason's kind or the file concerned at the start of standard output, and exit 2 with
// the usage on standard error when the command line itself is wrong.
TEST(SheetProbe, FailuresExitOne) {
    korvel_testkit::TempDir dir;
    writer::Sheet damaged;
    // The package around this picture is still well formed, so the failure can come only from
    // looking at the picture. The case below does not pass --complete, so levels has to notice the
    // damage without being asked.
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({damaged}, 1));
    // An undamaged twin, so that the tiles cases fail for the reason they name and not because of
    // the bad picture.
    korvel_testkit::write_file(dir / "sound.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    // This is the name tiles gives to level 3, column 0, row 0. Halving 1000 by 600 three times
    // gives 125 by 75, a single tile, so that run has exactly this file to write and meets it at
    // once.
    korvel_testkit::write_file(dir / "3_0_0.ktx2", "kept");
    const std::string sound = (dir / "sound.vuve").string(), out = dir.path().string();
    // An empty out_start matches any output. For the exit 2 cases the telling check is therefore
    // the one on standard error.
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
    // Checked after all the runs: a refused write must leave the old content as it was, neither
    // replaced nor emptied.
    EXPECT_EQ(korvel_testkit::read_file(dir / "3_0_0.ktx2"), korvel_testkit::ascii("kept"));
}

// sheet-probe tiles writes one KTX 2.0 file per native tile of the level, each read back here
// with the reader of the disk tile cache.
TEST(SheetProbe, TilesOfOneLevel) {
    namespace si = korvel_content::sheet_image;
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    // Each run pairs another level with another format, so three runs cover three of each. Level 2
    // lies beyond the two levels that the levels command lists for this same sheet, yet tiles must
    // still produce it.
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
        // One folder for each run, so that the file count below belongs to that run alone.
        const auto out = dir / ("level-" + c.level);
        std::filesystem::create_directory(out);
        const auto r = probe({"tiles", (dir / "plan.vuve").string(), "0", "--level", c.level, "--format", c.format,
                              "--out", out.string()});
        // Ends the test on failure, since the checks that follow need the written files.
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // Rounds up, so a partly filled last column or row still counts. 1000 by 600 gives 1255 /
        // 256 = 4 columns and 855 / 256 = 3 rows, twelve tiles; 500 by 300 gives 2 by 2; 250 by
        // 150 gives one.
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
        // The count rules out extra files and the loop below opens every expected name, so
        // together they fix the exact set of files.
        EXPECT_EQ(files, std::size_t{columns} * rows);
        for (std::uint32_t row = 0; row < rows; ++row)
            for (std::uint32_t column = 0; column < columns; ++column) {
                // The order in the name is level, column, row, although the loops run row by row.
                const auto name = c.level + "_" + std::to_string(column) + "_" + std::to_string(row) + ".ktx2";
                SCOPED_TRACE(name);
                const auto tile = si::read_container(korvel_testkit::read_file(out / name));
                ASSERT_TRUE(tile);
                // The expected size comes from the display grid, not from a fixed 256, because
                // tiles at the right and bottom are smaller: at level 0 the last column has 1000 -
                // 768 = 232 pixels left.
                const auto rect = korvel_content::display::tile_grid(
                    {static_cast<std::uint32_t>(std::stoul(c.level)), column, row}, {c.width, c.height});
                ASSERT_TRUE(rect);
                EXPECT_EQ(tile->width, rect->width);
                EXPECT_EQ(tile->height, rect->height);
                // Looks at the format recorded in the file itself; the printed line only repeats
                // the name that was asked for.
                EXPECT_EQ(tile->block_format, c.code);
            }
    }
}

// Every file below a folder with its size and last-write time.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> snapshot(const std::filesystem::path& folder) {
    // Keyed by path, so two snapshots compare equal whatever order the folder is walked in.
    // Folders below the starting one get an entry too; the starting folder does not.
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(item.path().c_str(), &st);
        // Seconds and nanoseconds are joined into one number, so 2 s and 5 ns become
        // 2'000'000'005. The time catches a file rewritten with the same size, while merely
        // reading a file does not alter it.
        out[item.path().string()] = {static_cast<std::uintmax_t>(st.st_size),
                                     std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// Two runs with one state folder, as a user would start them: while the first holds the disk
// tile cache, the second finds it busy, reads the stored tiles and changes no file; a run after
// the first has ended owns the folder and reads every tile from it.
TEST(SheetProbe, TheDiskCacheHasOneOwnerAtATime) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{}}, 1));
    // The state folder lies inside the temporary folder, so the first run starts with no stored
    // tiles and a user's own cache is not involved.
    const std::map<std::string, std::optional<std::string>> env = {{"LOCALAPPDATA", (dir / "state").string()}};
    const std::vector<std::string> args = {"tiles", (dir / "plan.vuve").string(), "0", "--level", "0",
                                           "--format", "bc7", "--cache"};
    // Builds the whole expected line; between the three runs only the sentence about the disk
    // cache differs. Twelve tiles are the 4 columns by 3 rows of level 0.
    auto line = [](std::string_view cache) {
        return R"({"cache":")" + std::string(cache) +
               R"( RAM hits bypass disk.","columns":4,"format":"bc7","height":600,"level":0,"rows":3,"tiles":12,"width":1000})"
               "\n";
    };
    const auto program = built_program("tools/sheet-probe/sheet-probe");

    std::vector<std::string> holding = args;
    // With --hold the program stays alive after printing its line, until its input is closed. The
    // other two runs leave it out and end by themselves.
    holding.push_back("--hold");
    korvel_testkit::Child first(program, holding, env);
    // Reading the line also sets the order: once it has arrived the twelve lookups are done, so
    // the snapshot and the second run come after them.
    EXPECT_EQ(first.read_line(), line("Disk tile lookups this session: 0 hits / 12 misses; read/write."));
    const auto cache = dir / "state" / "Tavlix" / "Cache";
    const auto stored = snapshot(cache);
    EXPECT_EQ(stored.size(), 14u);  // the folder, its lock and twelve tiles

    const auto second = run_process(program, args, {.env = env, .timeout_seconds = 30});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, line("Disk tile lookups this session: 12 hits / 0 misses; read-only fallback (cache busy or "
                               "unavailable)."));
    // Equal sizes and times for every entry, the lock included, show that the busy run wrote
    // nothing.
    EXPECT_EQ(snapshot(cache), stored);

    first.close_input();
    // Waiting matters as much as closing the input: without it the third run could start while the
    // first still holds the cache, and would report the read-only fallback.
    EXPECT_EQ(first.wait(), 0) << first.err();
    const auto third = run_process(program, args, {.env = env, .timeout_seconds = 30});
    EXPECT_EQ(third.exit_code, 0) << third.err;
    EXPECT_EQ(third.out, line("Disk tile lookups this session: 12 hits / 0 misses; read/write."));
}

}  // namespace

// --- links, elements and drawings -----------------------------------------------------------

namespace {

namespace layout = korvel_testkit::layout;

// Sheet 0 links to the drawing of sheet 1 and to a view point nobody publishes, and labels an
// element; sheet 1 has its drawing with a section's geometry; then a model.
korvel_testkit::Bytes metadata_project() {
    layout::Layout source;
    source.drawings.resize(1);
    auto& view = source.drawings[0].views[0];
    // The three links take three roads: the first names a drawing that sheet 1 has, the second a
    // target that is not there and is listed as unresolved, and the third has no box, so it
    // becomes an issue and not a link. A box gives two opposite corners: "1;1;3;3" becomes the
    // outline (1,1), (3,1), (3,3), (1,3) with its anchor in the middle at (2,2).
    view.link_lists = {layout::LinkList{{{.box = "1;1;3;3", .guid = "00000000-0000-0000-0000-0000000d0001", .source_marker = "1"},
                                         {.box = "2;2;4;4", .guid = "00000000-0000-0000-0000-0000000d0009", .type = "ViewPoint"},
                                         {.box = std::nullopt}}}};
    view.label_lists = {layout::labels(1, {.elem_id = "00000000-0000-0000-0000-00000000e001", .box = "5;5;6;7"})};
    layout::Layout target;
    target.drawings.resize(1);
    // Must stay equal to the guid of the first link above, or that link no longer resolves.
    target.drawings[0].id = "00000000-0000-0000-0000-0000000d0001";
    target.drawings[0].name = "Section A";
    // The 0.5 on x and y is what the drawings line reports as "scale":0.5.
    target.drawings[0].transformation = layout::Transformation{{"0.5,0,0,0", "0,0.5,0,0", "0,0,1,0"}};
    target.drawings[0].views[0].geometry = layout::Geometry{};
    target.drawings[0].views[0].transformation = layout::Transformation{};
    korvel_testkit::vuve::ProjectBuilder project;
    // The order of these calls sets the rows the cases ask for: the linking sheet is 0, its target
    // 1 and the model 2.
    project.add_sheet(layout::sheet_spec(source));
    project.add_sheet(layout::sheet_spec(target));
    project.add_model({});
    return project.build();
}

TEST(SheetProbe, SheetMetadataLines) {
    korvel_testkit::TempDir dir;
    const std::string file = (dir / "links.vuve").string();
    korvel_testkit::write_file(file, metadata_project());
    // The backslashes are meant literally: this path stands inside a JSON string of the expected
    // line, where its quotes appear escaped.
    const std::string path = R"([\"00000000-0000-0000-0000-000000000001.xml\"])";
    // The drawings line holds exact positions within the generated project (layout_member and
    // range), so a change to what the builder writes can alter them without any change in the
    // probe.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"links", file, "0"},
         R"({"issues":["Missing at )" + path + R"( None: Drawing 0: Missing link box"],"links":[)"
         R"({"anchor":[2.0,2.0],"drawing":0,"ies":false,"kind":"Drawing","marker":"shown",)"
         R"("outline":[[1.0,1.0],[3.0,1.0],[3.0,3.0],[1.0,3.0]],"target":"00000000-0000-0000-0000-0000000d0001",)"
         R"("targets":[{"drawing":{"frame":[0.0,0.0,10.0,10.0],"id":"00000000-0000-0000-0000-0000000d0001",)"
         R"("name":"Section A","number":0},"page":1,"sheet":1}]},)"
         R"({"anchor":[3.0,3.0],"drawing":0,"ies":false,"kind":"ViewPoint","marker":"unspecified",)"
         R"("outline":[[2.0,2.0],[4.0,2.0],[4.0,4.0],[2.0,4.0]],"target":"00000000-0000-0000-0000-0000000d0009",)"
         R"("unresolved":"Missing at [] None: Target was not published as a sheet"}],"page":1,"sheet":0})"},
        {{"elements", file, "0"},
         R"({"element_links":[],"issues":[],"labels":[{"box":{"anchor":[5.5,6.0],)"
         R"("outline":[[5.0,5.0],[6.0,5.0],[6.0,7.0],[5.0,7.0]]},"drawing":0,)"
         R"("element":"00000000-0000-0000-0000-00000000e001","element_box":null}],)"
         R"("summary":{"declared_scale":null,"identity":"00000000-0000-0000-0000-000000000001","name":"Plan",)"
         R"("number":"A-101","revision":null,"scale":null},"zones":[]})"},
        {{"drawings", file, "1"},
         R"({"drawings":[{"geometry":{"cut_plane":null,"floor":null,"frame":[0.0,0.0,10.0,10.0],)"
         R"("insets":[0.0,0.0,0.0,0.0],"kind":"Section","matrix":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],)"
         R"("scale":0.5},"id":"00000000-0000-0000-0000-0000000d0001","index":0,"name":"Section A",)"
         R"("range":[239,744],"view_point":null}],"layout_member":6,"name":"Plan","number":"A-101","sheet":1,"view":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out, c.line + "\n");
    }

    // Row 2 is the model, which has no links to give, and row 9 lies past the three rows. For the
    // latter only the "content." family is pinned, not the exact kind. The last case leaves out
    // the row and so is a usage error.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string out_start;
    } failures[] = {
        {{"links", file, "2"}, 1, "content.unsupported: "},
        {{"elements", file, "9"}, 1, "content."},
        {{"drawings", (dir / "missing.vuve").string(), "0"}, 1, "source.unavailable: "},
        {{"links", file}, 2, ""},
    };
    for (const auto& c : failures) {
        // The last argument is added because links occurs twice in this table and its name alone
        // would not tell which case failed.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
    }
}

}  // namespace
}  // namespace sheet_probe_test
