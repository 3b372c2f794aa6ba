// The PNG pass and the export run over a scripted export source: pictures read back with
// libpng, the admissions the run takes, and its failures.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <regex>

#include "export_source_fixture.hpp"
#include "korvel_content/sheet_raster/export_pass.hpp"
#include "korvel_content/sheet_raster/run.hpp"
#include "korvel_testkit/pdf_walker.hpp"

namespace sheet_raster_export_test {
namespace {

using namespace export_fixture;
namespace pdf = korvel_content::sheet_pdf;
namespace budget = korvel_content::preparation_budget;
namespace reservation = korvel_content::reservation;
using korvel_base::IoErrorKind;

// Three bytes per pixel, rows from the top down with no padding, so pixel (x, y) starts at (y *
// width + x) * 3.
struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A file that libpng cannot open is recorded as a test failure and gives an empty picture, so the
// comparisons in the caller fail as well instead of reading stray memory.
Png decode(const std::vector<std::uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png out;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        ADD_FAILURE() << image.message;
        return out;
    }
    // Checked before the next line overwrites it. Here the field tells how the file itself is
    // stored; once it is set, libpng converts to that format and would hide an alpha channel or a
    // grey picture.
    EXPECT_EQ(image.format, PNG_FORMAT_RGB);
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    // The size depends on the format, so the format has to be set first. The zero passed as row
    // stride below means tightly packed rows.
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) << image.message;
    return out;
}

// The end chunk closes a PNG, so its absence shows that a stopped export did not finish the file
// as if it were whole.
bool has_end_chunk(const std::vector<std::uint8_t>& file) {
    static const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
    return std::search(file.begin(), file.end(), std::begin(iend), std::end(iend)) != file.end();
}

// A refused mark fails the test but does not stop the loop; the list then simply lacks it.
marks::MarkList marks_of(std::vector<marks::Mark> items) {
    marks::MarkList list;
    for (auto& m : items) EXPECT_TRUE(marks::add_mark(list, std::move(m)));
    return list;
}

// Runs the PNG pass directly, without the admissions that raster::run takes. The tile callback
// holds a pointer to this object, so it must stay where it was built and must not be copied or
// moved.
struct PngRun {
    ScriptedSource source;
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    std::vector<std::uint32_t> done_at_each_tile;

    explicit PngRun(std::uint32_t width, std::uint32_t height) {
        source.sheets[5] = {sheet(width, height)};
        // Notes how many tiles were counted as done at the moment another one is read.
        source.on_tile = [this](std::uint32_t, std::uint32_t) { done_at_each_tile.push_back(progress.done); };
    }
    std::expected<void, korvel_base::IoError> run(const raster::ExportMarks* marks = nullptr,
                                                  raster::CancelCheck cancelled = {}) {
        const auto& r = source.sheets[5].raster;
        const auto grid = *raster::tile_grid(r);
        // The pass is called directly here, so the total is filled in by hand from the grid.
        progress.total = grid.columns * grid.rows;
        return raster::export_pass(grid, sink, marks, {source, 5, r, std::nullopt}, cancelled, progress);
    }
};

TEST(SheetRasterPng, PicturesComeBackWhole) {
    // Sizes around the tile edge of 512: cut tiles on both sides, a height of exactly one band, a
    // single pixel, and 513 × 1030, whose last column is one pixel wide and whose last band has
    // 1030 - 1024 = 6 rows.
    for (auto [width, height] : {std::pair{1000u, 700u}, {1000u, 512u}, {1u, 1u}, {513u, 1030u}}) {
        PngRun png(width, height);
        auto written = png.run();
        ASSERT_TRUE(written) << written.error().text();
        const Png back = decode(png.sink.bytes());
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_TRUE(back.rgb == pattern_picture(width, height)) << width << "x" << height;
        std::vector<std::uint32_t> counted(png.done_at_each_tile.size());
        // Expects 0, 1, 2 and so on: a tile is counted after it has been read, so the first read
        // sees 0 and the last sees the total less one.
        for (std::size_t i = 0; i < counted.size(); ++i) counted[i] = static_cast<std::uint32_t>(i);
        EXPECT_EQ(png.done_at_each_tile, counted);
        EXPECT_EQ(png.progress.done, png.progress.total);
    }
}

TEST(SheetRasterPng, MarksAcrossBandsLandAsOnTheWholePicture) {
    const std::uint32_t width = 1000, height = 1100;  // bands of 512, 512 and 76 rows
    // The square runs from 40 to 60 mm, which is rows 400 to 600 and so crosses the band edge at
    // 512. The stroke runs from 10 to 105 mm, rows 100 to 1050, and crosses the edges at 512 and
    // 1024.
    raster::ExportMarks drawn{
        marks_of({marks::Stroke{{{10, 10}, {90, 100}, {20, 105}}, 1.5f, marks::rgba(200, 10, 10, 180), false},
                  marks::Area{{{{40, 40}, {60, 40}, {60, 60}, {40, 60}}}, marks::rgba(0, 0, 255, 255)}}),
        100, 110};  // millimetres: 10 pixels per millimetre both ways
    PngRun png(width, height);
    ASSERT_TRUE(png.run(&drawn));
    auto expected = pattern_picture(width, height);
    // The reference draws the same marks in one go on the full picture, with the same scale of 10
    // and a row offset of 0.
    auto canvas = marks::raster::check_canvas(expected, width, height, marks::raster::PixelFormat::Rgb, 10, 10, 0);
    ASSERT_TRUE(canvas);
    marks::raster::rasterize(drawn.marks, *canvas);
    const Png back = decode(png.sink.bytes());
    ASSERT_EQ(back.rgb.size(), expected.size());
    // A strip maps its points with its own row offset in 32-bit floats, so an edge pixel may
    // round one level apart; nothing more.
    int differ = 0, worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int{back.rgb[i]} - int{expected[i]});
        differ += d != 0;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differ, 40);
    // Pixel (500, 500) lies at 50 mm both ways. This guards against a pass in which both pictures
    // agree because neither of them has marks.
    EXPECT_EQ(back.rgb[(500 * width + 500) * 3 + 2], 255);  // inside the blue square
}

TEST(SheetRasterPng, CancelAndFailures) {
    // Cancelled while the rows of the first band go out: no end chunk.
    {
        PngRun png(1000, 700);
        int asked = 0;
        // The first 102 questions are answered with no and the next one with yes. By then the two
        // tiles of the first band have been read and none of the second.
        auto written = png.run(nullptr, [&] { return ++asked > 2 + 100; });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, IoErrorKind::Interrupted);
        EXPECT_EQ(written.error().text(), "Export canceled");
        EXPECT_EQ(png.source.tile_reads, 2u);
        EXPECT_FALSE(has_end_chunk(png.sink.bytes()));
    }
    {
        PngRun png(1000, 700);
        // The last of the four tiles fails, so part of the picture has already been written. The
        // source records the failure, and the text it gives back becomes the error of the export.
        png.source.sheets[5].tile_failures[{1, 1}] = "source.changed";
        auto written = png.run();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, IoErrorKind::Other);
        EXPECT_EQ(written.error().text(), "recorded: source.changed");
        EXPECT_EQ(png.source.recorded, (std::vector<Recorded>{{"source.changed", std::nullopt}}));
    }
    {
        PngRun png(1000, 700);
        // 511 fits neither the column of 512 pixels nor the one of 488.
        png.source.sheets[5].tile_widths[{0, 1}] = 511;
        auto written = png.run();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), "Source tile dimensions disagree with the sheet grid");
    }
    {
        PngRun png(100, 100);
        // The paper width is zero, so no scale from millimetres to pixels can be found. This is
        // refused even though the list holds no marks.
        raster::ExportMarks unusable{marks_of({}), 0, 100};
        auto written = png.run(&unusable);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), "Mark canvas scale must be positive");
    }
    // The sink's own failure comes back as it is.
    for (int fail_at : {0, 3}) {
        // Fails once at the very first write and once further into the file, so both the start and
        // the middle of the output are covered.
        PngRun png(600, 600);
        sheet_pdf_fixtures::FailingSink failing(fail_at);
        const auto& r = png.source.sheets[5].raster;
        const auto grid = *raster::tile_grid(r);
        auto written = raster::export_pass(grid, failing, nullptr, {png.source, 5, r, std::nullopt}, {}, png.progress);
        ASSERT_FALSE(written) << fail_at;
        EXPECT_EQ(written.error().kind, IoErrorKind::Other) << fail_at;  // ENOSPC has no kind of its own
        EXPECT_EQ(written.error().os_code, 28) << fail_at;
    }
}

// A budget whose host bytes are `host` in all.
budget::PreparationBudget budget_of(std::uint64_t host) {
    return budget::PreparationBudget(reservation::ResourceLedger(host, 0, false));
}

std::uint64_t host_in_use(const budget::PreparationBudget& b) { return b.ledger().snapshot(false)->host_used; }

// Runs the whole export with its admissions. Memory in use is sampled when tiles are read, so
// peak_host shows what is held at those moments and not what is taken and released between them.
// The callback holds a pointer to this object, which therefore must not be copied or moved.
struct ExportRun {
    ScriptedSource source;
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    // 2^40 bytes, far more than the exports here ask for; tests of refusals replace it with a
    // tight one.
    budget::PreparationBudget budget = budget_of(std::uint64_t{1} << 40);
    std::uint64_t peak_host = 0;

    ExportRun() {
        source.on_tile = [this](std::uint32_t, std::uint32_t) { peak_host = std::max(peak_host, host_in_use(budget)); };
    }
    std::expected<void, raster::RunFailure> operator()(const raster::SheetJob& job, raster::CancelCheck cancelled = {}) {
        return raster::run(job, budget, source, sink, cancelled, progress);
    }
};

TEST(SheetRasterRun, AdmissionsAreHeldForTheRunOnly) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        raster::ExportFormat format;
        std::uint64_t held;  // host bytes admitted while tiles are read
    };
    // Each run holds 12 MiB. A PNG adds a strip of one band: 1000 × 300 × 3 + 1000 × 24 = 924,000
    // bytes. For 2000 × 5000 the band stops at 512 rows: 2000 × 512 × 3 + 2000 × 24 = 3,120,000. A
    // PDF takes no strip.
    const Case cases[] = {
        {"PNG 1000 by 300", 1000, 300, raster::ExportFormat::Png, 12'582'912 + 924'000},
        {"PNG 2000 by 5000", 2000, 5000, raster::ExportFormat::Png, 12'582'912 + 3'120'000},
        {"PDF", 1000, 300, raster::ExportFormat::Pdf, 12'582'912},
    };
    for (const auto& c : cases) {
        ExportRun run;
        run.source.sheets[1] = {sheet(c.width, c.height)};
        ASSERT_TRUE(run(raster::SingleSheet{1, c.format})) << c.name;
        EXPECT_EQ(run.peak_host, c.held) << c.name;
        // The budget has to be back at zero while it is still alive, or later exports sharing it
        // would run short.
        EXPECT_EQ(host_in_use(run.budget), 0u) << c.name;
    }
    ExportRun set;
    set.source.sheets[1] = {sheet(512, 512)};
    set.source.sheets[2] = {sheet(512, 512)};
    ASSERT_TRUE(set(raster::SheetSet{{{1, "One"}, {2, "Two"}}}));
    // A set adds 4 MiB once, not per sheet: the peak is the same sum although two sheets are
    // exported.
    EXPECT_EQ(set.peak_host, 12'582'912u + 4'194'304u);
    EXPECT_EQ(host_in_use(set.budget), 0u);
    EXPECT_EQ(set.progress.done, 2u);
    // Progress runs over the whole set: two sheets of one tile each.
    EXPECT_EQ(set.progress.total, 2u);
}

// Covers refusals in the order the run meets them, from memory through raster, geometry and marks
// to the tiles. A case damages one thing on an otherwise good sheet, so the expected text can come
// from that step alone.
TEST(SheetRasterRun, Failures) {
    const std::uint64_t strip = 924'000;
    struct Case {
        const char* name;
        std::uint64_t budget;
        std::function<void(ScriptedSheet&)> damage;
        raster::SheetJob job;
        std::optional<std::string> recorded;  // nothing: the pass's own text ends the run
        std::string text;
    };
    const auto png = raster::SingleSheet{1, raster::ExportFormat::Png};
    const auto pdf_job = raster::SingleSheet{1, raster::ExportFormat::Pdf};
    const auto set = raster::SheetSet{{{1, "One"}}};
    const auto none = [](ScriptedSheet&) {};
    // The refused budgets are one byte short of the step they aim at. For the strip, 12,582,912
    // bytes are granted first, which leaves 923,999 of the 924,000 needed. A side of 33,000 pixels
    // takes 65 tiles, since 64 × 512 is 32,768, so that sheet would need 65 × 65 = 4,225.
    const Case cases[] = {
        {"12 MiB refused", 12'582'911, none, pdf_job,
         "content ResourceLimit: Resource allocation needs 12582912 host/shared bytes; 12582911 bytes available", ""},
        {"strip refused", 12'582'912 + strip - 1, none, png, "content ResourceLimit: Resource allocation needs 924000 "
                                                             "host/shared bytes; 923999 bytes available", ""},
        {"4 MiB refused", 12'582'912 + 4'194'303, none, set,
         "content ResourceLimit: Resource allocation needs 4194304 host/shared bytes; 4194303 bytes available", ""},
        {"raster unavailable", 1ull << 40, [](ScriptedSheet& s) { s.raster_failure = "source.changed"; }, png,
         "source.changed", ""},
        {"33000 square", 1ull << 40, [](ScriptedSheet& s) { s.raster.levels[0] = {7, 33000, 33000}; }, pdf_job,
         "geometry too many tiles", ""},
        {"no paper for a PDF", 1ull << 40, [](ScriptedSheet& s) { s.raster.paper = std::string("none"); }, pdf_job,
         "geometry no paper size: none", ""},
        {"marks unavailable", 1ull << 40, [](ScriptedSheet& s) { s.marks_failure = "no font"; }, png, "marks no font",
         ""},
        {"tile unavailable", 1ull << 40, [](ScriptedSheet& s) { s.tile_failures[{0, 0}] = "content.damaged"; },
         pdf_job, "content.damaged", ""},
        {"wrong tile size", 1ull << 40, [](ScriptedSheet& s) { s.tile_widths[{0, 0}] = 3; }, png, std::nullopt,
         "Source tile dimensions disagree with the sheet grid"},
    };
    for (const auto& c : cases) {
        ExportRun run;
        run.budget = budget_of(c.budget);
        run.source.sheets[1] = {sheet(1000, 300)};
        c.damage(run.source.sheets[1]);
        auto result = run(c.job);
        ASSERT_FALSE(result) << c.name;
        EXPECT_FALSE(result.error().cancelled) << c.name;
        // A recorded failure has to be recorded exactly once, and the run returns the text the
        // source gave for it. Otherwise the source must have heard nothing.
        if (c.recorded) {
            ASSERT_EQ(run.source.recorded.size(), 1u) << c.name;
            EXPECT_EQ(run.source.recorded[0].failure, *c.recorded) << c.name;
            EXPECT_EQ(result.error().text, "recorded: " + *c.recorded) << c.name;
        } else {
            EXPECT_TRUE(run.source.recorded.empty()) << c.name;
            EXPECT_EQ(result.error().text, c.text) << c.name;
        }
        EXPECT_EQ(host_in_use(run.budget), 0u) << c.name;
        // These cases stop before the first tile and the first output byte. They are picked by
        // name, so a new refusal needs a name that ends in "refused" to get this check.
        if (std::string_view(c.name).ends_with("refused") || std::string_view(c.name) == "33000 square") {
            EXPECT_EQ(run.source.tile_reads, 0u) << c.name;
            EXPECT_TRUE(run.sink.bytes().empty()) << c.name;
        }
    }
    // With no room for 12 MiB nothing is read at all.
    ExportRun starved;
    starved.budget = budget_of(1);
    starved.source.sheets[1] = {sheet(10, 10)};
    ASSERT_FALSE(starved(png));
    EXPECT_EQ(starved.source.raster_reads, 0u);
}

TEST(SheetRasterRun, CancellationWinsOverThePassFailure) {
    for (const auto format : {raster::ExportFormat::Pdf, raster::ExportFormat::Png}) {
        ExportRun run;
        run.source.sheets[1] = {sheet(1000, 1000)};
        std::atomic<bool> cancel = false;
        std::vector<std::uint32_t> progress_at_first_tile;
        // The first tile of the second column is delivered normally and sets the flag while it is
        // read, so the cancellation falls in the middle of the pass.
        run.source.on_tile = [&](std::uint32_t column, std::uint32_t row) {
            if (column == 0 && row == 0) progress_at_first_tile = {run.progress.done, run.progress.total};
            if (column == 1) cancel = true;
        };
        auto result = run(raster::SingleSheet{1, format}, [&] { return cancel.load(); });
        ASSERT_FALSE(result);
        // The result must say that it was cancelled, so that a caller can tell a stop asked for by
        // the user from a broken export.
        EXPECT_TRUE(result.error().cancelled);
        // 1000 × 1000 pixels make 2 × 2 tiles, and the total of 4 is already set when the first
        // one is read.
        EXPECT_EQ(progress_at_first_tile, (std::vector<std::uint32_t>{0, 4}));
    }
}

TEST(SheetRasterRun, MarksLandAtTheSamePlaceInPngAndPdf) {
    // A 1000 × 600 sheet on 100 × 60 mm paper; the marks come laid out on paper twice as large.
    const std::uint32_t width = 1000, height = 600;
    const marks::Colour blue = marks::rgba(0, 0, 255);
    // On the paper of 200 × 120 mm the rectangle spans 100 to 160 by 40 to 80. Scaled to the real
    // paper of half that size it spans 50 to 80 by 20 to 40 mm, which at 10 pixels per millimetre
    // is 500 to 800 by 200 to 400.
    raster::ExportMarks drawn{marks_of({marks::Area{{{{100, 40}, {160, 40}, {160, 80}, {100, 80}}}, blue}}), 200, 120};
    std::vector<std::uint8_t> files[2];
    for (const auto format : {raster::ExportFormat::Png, raster::ExportFormat::Pdf}) {
        ExportRun run;
        // The paper size is given in metres here: 0.1 by 0.06 is 100 × 60 mm.
        run.source.sheets[1] = {sheet(width, height, 0.1, 0.06)};
        run.source.sheets[1].marks = drawn;
        ASSERT_TRUE(run(raster::SingleSheet{1, format}));
        // The comparison serves as the index: the PNG goes to 0 and the PDF to 1.
        files[format == raster::ExportFormat::Pdf] = run.sink.bytes();
    }

    // In the picture: the blue pixels' box.
    const Png png = decode(files[0]);
    // Starts as an inverted box, so the first blue pixel sets all four sides. Right and bottom lie
    // one past the last blue pixel. With no blue at all the box stays inverted and the comparison
    // fails.
    std::uint32_t left = width, right = 0, top = height, bottom = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &png.rgb[(std::size_t{y} * width + x) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 255)
                left = std::min(left, x), right = std::max(right, x + 1), top = std::min(top, y), bottom = std::max(bottom, y + 1);
        }
    EXPECT_EQ((std::vector<std::uint32_t>{left, top, right, bottom}), (std::vector<std::uint32_t>{500, 200, 800, 400}));

    // On the page: the fill's corners in millimetres, seen as raster pixels.
    namespace walker = korvel_testkit::pdf;
    const auto doc = walker::walk(files[1]);
    const auto& contents = doc.object(3).value.at("Contents").array();
    ASSERT_EQ(contents.size(), 2u);
    // The second content stream is the vector layer; the first one places the tiles.
    const auto stream = walker::inflate(*doc.object(contents[1].ref()).stream);
    const std::string text(stream.begin(), stream.end());
    std::vector<std::pair<double, double>> corners;
    // Picks the two numbers in front of a move or line operator. The matrix line ends in "cm" and
    // does not match, so the points are still in millimetres counted down from the top, and y
    // needs no turning.
    const std::regex point(R"(([-0-9.]+) ([-0-9.]+) [ml]\n)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it)
        corners.emplace_back(std::stod((*it)[1]) * width / 100, std::stod((*it)[2]) * height / 60);
    // The corners come back as 50 × 1000 / 100 = 500 and 20 × 600 / 60 = 200, the same box as in
    // the picture. These are whole numbers, so they can be compared exactly.
    EXPECT_EQ(corners, (std::vector<std::pair<double, double>>{{500, 200}, {800, 200}, {800, 400}, {500, 400}}));
}

}  // namespace
}  // namespace sheet_raster_export_test
