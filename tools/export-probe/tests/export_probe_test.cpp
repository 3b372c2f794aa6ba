// export-probe as a user would try it, on generated VUVe projects with two raster sheets: a PDF of
// both that qpdf accepts, whose pages pdfinfo sizes and pdftocairo renders back to the sheets'
// pixels; a PNG of one sheet that reads back as its raster; and the failures, none of which
// touches the destination or leaves a temporary file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/programs.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace export_probe_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::run_process;
namespace writer = korvel_testkit::raster_sheet;

// Runs the built export-probe on a generated project in a temporary folder and judges it by its
// exit code, its output and the files it leaves. The fixture keeps the project's bytes in memory
// and writes the same bytes to disk, so the expected pixels are read from the project's own tiles
// and not from anything the export wrote. Exported files come back as pixels, through libpng
// directly or through pdftocairo first, and are compared pixel by pixel. If a helper program is
// not on the path, a default result is returned without running anything.
korvel_testkit::ProcessResult tool(std::string_view name, const std::vector<std::string>& args) {
    const auto program = korvel_testkit::program_on_path(name);
    if (program.empty()) return {};
    return run_process(program, args);
}

// Gives the run 60 seconds and leaves its standard input open.
korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(korvel_testkit::built_program("tools/export-probe/export-probe"), args,
                       {.close_stdin = false, .timeout_seconds = 60});
}

// Three bytes per pixel, row after row without padding, so a filled picture holds width × height ×
// 3 bytes. An empty one stands for a PNG that could not be read.
struct Picture {
    std::uint32_t width = 0, height = 0;
    Bytes rgb;
};

// A sheet's full-resolution raster, put together from its tiles as the project stores them.
Picture raster_of(const Bytes& project, std::uint64_t entry) {
    auto source = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project), 25'165'824);
    EXPECT_TRUE(source);
    auto description = source->sheet_description(entry);
    EXPECT_TRUE(description);
    // The first level is taken as the full-resolution one. Its size becomes the picture's size,
    // and its index picks the tiles read below.
    const auto& level = (*description)->levels.front();
    Picture picture{level.width, level.height, Bytes(std::size_t{level.width} * level.height * 3)};
    // Tiles start every 512 pixels. A sheet of 1000 × 600 takes columns 0 and 1 and rows 0 and 1,
    // because 1024 is past both sides.
    for (std::uint32_t row = 0; row * 512 < level.height; ++row)
        for (std::uint32_t column = 0; column * 512 < level.width; ++column) {
            auto tile = source->read_raster_tile(entry, {level.index, column, row});
            EXPECT_TRUE(tile);
            // Source rows are as long as the tile and target rows as long as the level, so each is
            // stepped by its own width. With a level 1000 wide, the first row of tile (1, 1) lands
            // at pixel 512 × 1000 + 512 = 512512, byte 1537536.
            for (std::uint32_t y = 0; y < tile->height; ++y)
                std::copy_n(tile->pixels.begin() + std::ptrdiff_t{y} * tile->width * 3, tile->width * 3,
                            picture.rgb.begin() +
                                ((std::ptrdiff_t{row} * 512 + y) * level.width + std::ptrdiff_t{column} * 512) * 3);
        }
    return picture;
}

// The file's pixels as RGB, read with libpng.
Picture read_png(const std::filesystem::path& path) {
    auto image = korvel_testkit::png::read_rgba(path);
    if (!image) {
        // Records the failure but lets the test go on; the empty picture then counts as wholly
        // different in pixels_off.
        ADD_FAILURE() << "cannot read " << path << ": " << image.error();
        return {};
    }
    Picture picture{image->width, image->height, {}};
    // Takes three bytes of every four, dropping alpha, so that the result can be compared with the
    // rasters.
    for (std::size_t i = 0; i < image->rgba.size(); i += 4)
        picture.rgb.insert(picture.rgb.end(), image->rgba.begin() + std::ptrdiff_t(i), image->rgba.begin() + std::ptrdiff_t(i) + 3);
    return picture;
}

// How many pixels differ by more than `tolerance` in a channel.
std::size_t pixels_off(const Picture& got, const Picture& want, int tolerance) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    // Pictures of different size count as wrong in every wanted pixel, 600000 for 1000 × 600. This
    // also keeps the loop from reading past the end of the smaller one.
    if (got.rgb.size() != want.rgb.size()) return want.rgb.size() / 3;
    std::size_t off = 0;
    for (std::size_t i = 0; i < want.rgb.size(); i += 3) {
        int d = 0;
        // The largest channel difference decides, and a pixel counts once. (10, 20, 30) against
        // (12, 20, 33) gives 3, which is off at tolerance 2.
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int{got.rgb[i + k]} - int{want.rgb[i + k]}));
        off += d > tolerance;
    }
    return off;
}

// What pdfinfo says after `label` (its columns are padded with spaces).
std::string info_field(const std::string& info, std::string_view label) {
    // Spaces inside the label must match pdfinfo's own padding, as in "Page    1 size:"; only
    // those after it are skipped. A label that is not found gives an empty string.
    const auto at = info.find(label);
    if (at == std::string::npos) return {};
    const auto start = info.find_first_not_of(' ', at + label.size());
    return info.substr(start, info.find('\n', start) - start);
}

// Looks only at the folder itself, not below it. The prefix has to stay the one the exporter uses,
// or the checks for an empty list prove nothing.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tavlix-export-")) names.push_back(entry.path().filename());
    return names;
}

struct Project : ::testing::Test {
    // Entries 0 and 1 are sheets of 1000 × 600 and 800 × 600 pixels at 100 dpi, 2 is a model.
    Bytes bytes = writer::bxpk_project({{.title = "Plan"}, {.title = "Elevation", .paper_width = 8}}, 1);
    korvel_testkit::TempDir dir;
    // Built from dir, so it must stay declared after it.
    std::filesystem::path file = dir / "Tower.vuve";
    void SetUp() override { korvel_testkit::write_file(file, bytes); }
};

TEST_F(Project, ASetOfBothSheetsAsOnePdf) {
    const auto r = probe({file.string(), "--sheets", "all", "--format", "pdf", "--out", (dir / "set").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto pdf = dir / "set.pdf";
    // The destination was given without an extension; the printed path has it added.
    EXPECT_EQ(r.out, pdf.string() + "\n");
    EXPECT_TRUE(temporary_files(dir.path()).empty());

    const auto check = tool("qpdf", {"--check", pdf.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const auto info = tool("pdfinfo", {"-f", "1", "-l", "2", pdf.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info_field(info.out, "Pages:"), "2");
    // Points are pixels / 100 × 72: 1000 gives 720, 600 gives 432, and the second sheet's 800
    // gives 576.
    EXPECT_EQ(info_field(info.out, "Page    1 size:"), "720 x 432 pts");
    EXPECT_EQ(info_field(info.out, "Page    2 size:"), "576 x 432 pts");

    // Rendered at the rasters' 100 pixels per inch, each page gives its sheet's pixels back.
    for (const std::uint64_t page : {1u, 2u}) {
        SCOPED_TRACE(page);
        const std::string number = std::to_string(page);
        const auto out = dir / ("page" + number);
        // With -singlefile pdftocairo adds no page number to the name, so the result is the given
        // name plus ".png".
        const auto rendered = tool("pdftocairo", {"-png", "-r", "100", "-singlefile", "-f", number, "-l", number,
                                                         pdf.string(), out.string()});
        ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
        // Pages count from 1 and entries from 0. A channel may be off by 2 after rendering, while
        // the PNG export below must match exactly.
        EXPECT_EQ(pixels_off(read_png(out.string() + ".png"), raster_of(bytes, page - 1), 2), 0u);
    }
}

TEST_F(Project, OneSheetAsPngAndAsPdf) {
    const auto r = probe({file.string(), "--sheets", "1", "--format", "png", "--out", (dir / "Elevation").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, (dir / "Elevation.png").string() + "\n");
    EXPECT_EQ(pixels_off(read_png(dir / "Elevation.png"), raster_of(bytes, 1), 0), 0u);

    // An extension in capitals is kept as it is: the file is looked up below as plan.PDF.
    const auto one = probe({file.string(), "--sheets", "0", "--format", "pdf", "--out", (dir / "plan.PDF").string()});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const auto info = tool("pdfinfo", {(dir / "plan.PDF").string()});
    EXPECT_EQ(info_field(info.out, "Pages:"), "1");
    // Without a page range pdfinfo prints one size line with no page number in its label.
    EXPECT_EQ(info_field(info.out, "Page size:"), "720 x 432 pts");
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST_F(Project, FailuresLeaveTheDestinationAlone) {
    // Known content, compared after all the cases have run.
    korvel_testkit::write_file(dir / "taken.pdf", korvel_testkit::ascii("mine"));
    // Exit code 1 is a failed export, reported on standard output; 2 is a wrong command line,
    // answered with the usage on standard error, so its out stays empty.
    const struct {
        std::string_view name;
        std::vector<std::string> args;
        int exit_code;
        std::string out;  // the start of the failure line
    } cases[] = {
        {"an existing file is never replaced", {"--sheets", "0", "--format", "pdf", "--out", (dir / "taken.pdf").string()},
         1, "export.not_saved: "},
        {"a model is no sheet", {"--sheets", "0,2", "--format", "pdf", "--out", (dir / "models.pdf").string()}, 1,
         "export.nothing"},
        {"an entry past the catalog", {"--sheets", "7", "--format", "png", "--out", (dir / "seven.png").string()}, 1,
         "export.nothing"},
        {"a folder that is not there", {"--sheets", "0", "--format", "pdf", "--out", (dir / "gone" / "x.pdf").string()},
         1, "export.destination.unavailable: "},
        {"a PNG of two sheets", {"--sheets", "0,1", "--format", "png", "--out", (dir / "two.png").string()}, 2, ""},
        {"an unknown format", {"--sheets", "0", "--format", "tiff", "--out", (dir / "x.tiff").string()}, 2, ""},
        {"a list with a blank", {"--sheets", "0,", "--format", "pdf", "--out", (dir / "x.pdf").string()}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = probe(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        // Only the start is compared, so the reason after the code may vary.
        if (c.exit_code == 1) EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        if (c.exit_code == 2) EXPECT_NE(r.err.find("usage: export-probe"), std::string::npos);
        EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
    EXPECT_EQ(korvel_testkit::read_file(dir / "taken.pdf"), korvel_testkit::ascii("mine"));
    // Entry 0 in "0,2" is a valid sheet, yet the model beside it stops the whole export.
    EXPECT_FALSE(std::filesystem::exists(dir / "models.pdf"));
    EXPECT_EQ(korvel_testkit::read_file(file), bytes);

    // A project whose name ends in ".pdf" (it is recognised by its bytes) as its own destination.
    korvel_testkit::write_file(dir / "Tower.pdf", bytes);
    // This destination exists too, but the expected answer differs from the one for taken.pdf:
    // being the open project is reported in its own words.
    const auto onto = probe({(dir / "Tower.pdf").string(), "--sheets", "0", "--format", "pdf", "--out",
                             (dir / "Tower.pdf").string()});
    EXPECT_EQ(onto.exit_code, 1);
    EXPECT_EQ(onto.out, "export.destination.unavailable: The destination is the open project file\n");
    EXPECT_EQ(korvel_testkit::read_file(dir / "Tower.pdf"), bytes);

    // Here the project itself is missing, so the failure names the source and not the export.
    const auto missing = probe({(dir / "missing.vuve").string(), "--sheets", "all", "--format", "pdf", "--out",
                                (dir / "m.pdf").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.out.starts_with("source.unavailable")) << missing.out;
}

}  // namespace
}  // namespace export_probe_test
