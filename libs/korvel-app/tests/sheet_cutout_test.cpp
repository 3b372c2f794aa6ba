// Cut-outs: the request check with its order and texts, box averaging and repetition across
// tile boundaries, exact sums where u32 sums would overflow, cancellation, tile and session
// failures, and measurement marks drawn into the picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korvel_app/application/measure.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/sheet/cutout.hpp"
#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "work_support.hpp"

namespace sheet_cutout_test {
namespace {

using namespace korvel_app::sheet::cutout;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
namespace marks = korvel_content::marks;

using Rgb = std::array<std::uint8_t, 3>;

// A drawing whose pixel (x, y) has the colour `colour(x, y)`, read in 512-pixel tiles.
class GeneratedDrawing final : public DrawingSource {
public:
    GeneratedDrawing(std::uint32_t width, std::uint32_t height, std::function<Rgb(std::uint32_t, std::uint32_t)> colour)
        : width_(width), height_(height), colour_(std::move(colour)) {}

    std::optional<SourceLevel> source_level() const override { return SourceLevel{width_, height_}; }
    std::expected<SourceTile, Failure> read_tile(std::uint32_t column, std::uint32_t row) override {
        tiles.push_back({column, row});
        if (failing && *failing == tiles.size()) return std::unexpected(Failure(UserFailure::SourceChanged));
        if (repeating && made) return *made;
        SourceTile t;
        t.width = std::min(limits::tile, width_ - column * limits::tile) - short_by;
        t.height = std::min(limits::tile, height_ - row * limits::tile);
        t.pixels.resize(std::size_t{t.width} * t.height * 3);
        for (std::uint32_t y = 0; y < t.height; ++y)
            for (std::uint32_t x = 0; x < t.width; ++x) {
                const Rgb c = colour_(column * limits::tile + x, row * limits::tile + y);
                std::copy(c.begin(), c.end(), &t.pixels[(std::size_t{y} * t.width + x) * 3]);
            }
        if (repeating) made = t;
        return t;
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
    std::optional<std::size_t> failing;  // the read (1-based) that fails
    std::uint32_t short_by = 0;          // tiles come this much narrower than their cell
    bool repeating = false;              // every tile is the first one (whole tiles only)
    std::optional<SourceTile> made;

private:
    std::uint32_t width_, height_;
    std::function<Rgb(std::uint32_t, std::uint32_t)> colour_;
};

Rgb pixel(const Cutout& c, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &c.pixels[(std::size_t{y} * c.width + x) * 3];
    return {p[0], p[1], p[2]};
}

const CancelCheck never;

TEST(Cutout, RequestsCheckedInOrder) {
    const std::string outside =
        "rect must lie within the drawing's 10000 \u00D7 9000 source pixels with left < right and top < bottom";
    struct Case {
        const char* name;
        std::optional<SourceLevel> level;
        Geometry request;
        std::string error;  // empty: accepted
    };
    const SourceLevel big{10000, 9000};
    const Case cases[] = {
        {"no source level before anything", std::nullopt, {{0, 0, 0, 0}, 0, 0}, "Drawing has no source level"},
        {"right at the width", big, {{9000, 0, 10000, 10}, 10, 10}, ""},
        {"right one beyond", big, {{9000, 0, 10001, 10}, 10, 10}, outside},
        {"bottom one beyond", big, {{0, 8990, 10, 9001}, 10, 10}, outside},
        {"left equals right", big, {{5, 0, 5, 10}, 10, 10}, outside},
        {"outside before the size", big, {{5, 0, 4, 10}, 0, 0}, outside},
        {"width 0", big, {{0, 0, 10, 10}, 0, 10}, "size must be 1..4096 on each side"},
        {"height 4097", big, {{0, 0, 5000, 5000}, 10, 4097}, "size must be 1..4096 on each side"},
        {"4096 each side", big, {{0, 0, 4096, 4096}, 4096, 4096}, ""},
        {"8192 × 8192 is 64 Mi", big, {{0, 0, 8192, 8192}, 16, 16}, ""},
        {"8193 × 8192", big, {{0, 0, 8193, 8192}, 16, 16}, "rect covers more than 64 Mi source pixels; cut out a smaller area"},
        {"1 × 1 to 32 × 32", big, {{7, 7, 8, 8}, 32, 32}, ""},
        {"1 × 1 to 33 × 33", big, {{7, 7, 8, 8}, 33, 33}, "size magnifies more than 32 times; cut out a larger area"},
        {"33 times on one axis", big, {{0, 0, 100, 1}, 100, 33}, "size magnifies more than 32 times; cut out a larger area"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_rect(c.level, c.request).value_or(""), c.error) << c.name;
    }
}

TEST(Cutout, RunRefusesWhatTheCheckRefuses) {
    GeneratedDrawing drawing(100, 100, [](auto, auto) { return Rgb{1, 2, 3}; });
    const auto cut = cut_out(drawing, {{0, 0, 100, 100}, 0, 0}, nullptr, never);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), Failure::with_detail(UserFailure::SourceUnavailable, "size must be 1..4096 on each side"));
    EXPECT_TRUE(drawing.tiles.empty());
}

TEST(Cutout, AveragesRoundingDownAndRepeatsWhenEnlarging) {
    // Column 0 black, column 1 white, column 2 grey 100 (red only).
    GeneratedDrawing drawing(3, 2, [](std::uint32_t x, std::uint32_t) {
        return x == 0 ? Rgb{0, 0, 0} : x == 1 ? Rgb{255, 255, 255} : Rgb{100, 0, 0};
    });
    const auto half = cut_out(drawing, {{0, 0, 2, 1}, 1, 1}, nullptr, never);
    ASSERT_TRUE(half);
    EXPECT_EQ(pixel(*half, 0, 0), (Rgb{127, 127, 127}));

    const auto enlarged = cut_out(drawing, {{1, 0, 3, 1}, 4, 3}, nullptr, never);
    ASSERT_TRUE(enlarged);
    ASSERT_EQ(enlarged->pixels.size(), 4u * 3 * 3);
    for (std::uint32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(pixel(*enlarged, 0, y), (Rgb{255, 255, 255}));
        EXPECT_EQ(pixel(*enlarged, 1, y), (Rgb{255, 255, 255}));
        EXPECT_EQ(pixel(*enlarged, 2, y), (Rgb{100, 0, 0}));
        EXPECT_EQ(pixel(*enlarged, 3, y), (Rgb{100, 0, 0}));
    }
    // Uneven: 3 source columns to 2 output columns: (0, 1) and (2).
    const auto uneven = cut_out(drawing, {{0, 0, 3, 1}, 2, 1}, nullptr, never);
    ASSERT_TRUE(uneven);
    EXPECT_EQ(pixel(*uneven, 0, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(pixel(*uneven, 1, 0), (Rgb{100, 0, 0}));
}

TEST(Cutout, NoSeamAtTileColumn512) {
    auto colour = [](std::uint32_t x, std::uint32_t y) {
        return Rgb{std::uint8_t(x * 7), std::uint8_t(y * 13), std::uint8_t(x + y)};
    };
    GeneratedDrawing drawing(1100, 600, colour);
    const Geometry request{{500, 505, 524, 520}, 24, 15};  // one to one
    const auto cut = cut_out(drawing, request, nullptr, never);
    ASSERT_TRUE(cut);
    EXPECT_EQ(drawing.tiles, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) ASSERT_EQ(pixel(*cut, x, y), colour(500 + x, 505 + y)) << x << "," << y;
}

// The resampling rule written out pixel by pixel, for the cut-outs to agree with.
std::vector<std::uint8_t> reference(const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour,
                                    const Geometry& g) {
    const auto [left, top, right, bottom] = g.rect;
    const std::uint64_t w = g.width, h = g.height, sw = right - left, sh = bottom - top;
    std::vector<std::uint64_t> sums(w * h * 3), counts(w * h);
    for (std::uint64_t y = top; y < bottom; ++y) {
        const std::uint64_t j0 = (y - top) * h / sh, j1 = std::min(std::max((y + 1 - top) * h / sh, j0 + 1), h);
        for (std::uint64_t x = left; x < right; ++x) {
            const std::uint64_t i0 = (x - left) * w / sw, i1 = std::min(std::max((x + 1 - left) * w / sw, i0 + 1), w);
            const Rgb c = colour(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            for (std::uint64_t j = j0; j < j1; ++j)
                for (std::uint64_t i = i0; i < i1; ++i) {
                    for (int k = 0; k < 3; ++k) sums[(j * w + i) * 3 + k] += c[k];
                    ++counts[j * w + i];
                }
        }
    }
    std::vector<std::uint8_t> out(w * h * 3);
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sums[k] / std::max<std::uint64_t>(counts[k / 3], 1), 255));
    return out;
}

TEST(Cutout, AgreesWithThePixelByPixelRule) {
    auto colour = [](std::uint32_t x, std::uint32_t y) {
        return Rgb{std::uint8_t(x * 7 + y), std::uint8_t(y * 13 ^ x), std::uint8_t((x * y) >> 3)};
    };
    GeneratedDrawing drawing(1100, 1100, colour);
    const Geometry requests[] = {
        {{0, 0, 1100, 1100}, 3, 3},       // output rows and columns reach across tile boundaries
        {{100, 200, 1100, 1037}, 37, 29},  // uneven shrinking
        {{500, 500, 530, 525}, 97, 311},   // enlarging, unevenly, across the tiles at 512
        {{0, 480, 1100, 560}, 40, 640},    // shrinking across, enlarging down
        {{505, 0, 520, 1100}, 300, 7},     // enlarging across, shrinking down
        {{1099, 1099, 1100, 1100}, 1, 1},
    };
    for (const Geometry& r : requests) {
        const auto cut = cut_out(drawing, r, nullptr, never);
        ASSERT_TRUE(cut) << cut.error().fmt();
        EXPECT_EQ(cut->pixels, reference(colour, r)) << r.rect[0] << "," << r.rect[1] << " → " << r.width << " × " << r.height;
    }
}

TEST(Cutout, ExactMeanOfSixtyFourMebipixelsInOnePixel) {
    // 8192 × 8192 pixels of 255 would give u32 sums of 17,112,760,320: the mean must stay exact.
    auto colour = [](std::uint32_t x, std::uint32_t y) {
        return Rgb{255, std::uint8_t((x ^ y) & 1 ? 255 : 0), std::uint8_t(x % 5 == 0 ? 254 : 253)};
    };
    GeneratedDrawing drawing(8192, 8192, colour);
    drawing.repeating = true;
    const auto cut = cut_out(drawing, {{0, 0, 8192, 8192}, 1, 1}, nullptr, never);
    ASSERT_TRUE(cut);
    // Green: half the pixels are 255 → 127 (rounded down); blue: 103 of every 512 columns are
    // 254, the rest 253 → 253.
    EXPECT_EQ(pixel(*cut, 0, 0), (Rgb{255, 127, 253}));
    EXPECT_EQ(drawing.tiles.size(), 256u);
}

TEST(Cutout, CancelledBeforeATile) {
    GeneratedDrawing drawing(2048, 512, [](auto, auto) { return Rgb{9, 9, 9}; });
    const auto cut = cut_out(drawing, {{0, 0, 2048, 512}, 64, 16}, nullptr,
                                [&] { return drawing.tiles.size() == 2; });
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), Failure(UserFailure::Cancelled));
    EXPECT_EQ(drawing.tiles.size(), 2u);
}

TEST(Cutout, TileFailures) {
    GeneratedDrawing failing(2048, 512, [](auto, auto) { return Rgb{9, 9, 9}; });
    failing.failing = 3;
    const auto read = cut_out(failing, {{0, 0, 2048, 512}, 64, 16}, nullptr, never);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), Failure(UserFailure::SourceChanged));

    GeneratedDrawing narrow(1024, 512, [](auto, auto) { return Rgb{9, 9, 9}; });
    narrow.short_by = 1;
    const auto mismatched = cut_out(narrow, {{0, 0, 1024, 512}, 64, 16}, nullptr, never);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error(),
              Failure::with_detail(UserFailure::ContentDamaged, "Source tile dimensions disagree with the sheet grid"));
}

// A drawing that draws its pixels (a PDF page) is asked for the picture in one pass when it
// keeps the rectangle's aspect (to within half an output row) and does not enlarge it; other
// sizes are resampled from its tiles. Its failure ends the cut-out.
TEST(Cutout, DrawnInOnePassWhereTheDrawingCan) {
    class Drawing final : public DrawingSource {
    public:
        std::optional<SourceLevel> source_level() const override { return SourceLevel{4000, 3000}; }
        std::expected<SourceTile, Failure> read_tile(std::uint32_t column, std::uint32_t row) override {
            ++tiles;
            SourceTile t{std::vector<std::uint8_t>(std::size_t{512} * 512 * 3, 10), std::min(512u, 4000 - column * 512),
                         std::min(512u, 3000 - row * 512)};
            t.pixels.resize(std::size_t{t.width} * t.height * 3);
            return t;
        }
        std::optional<std::expected<std::vector<std::uint8_t>, Failure>> drawn(const Geometry& g, const CancelCheck&) override {
            asked.push_back(g);
            if (failing) return std::unexpected(Failure(UserFailure::SourceChanged));
            return std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 3, 200);
        }
        int tiles = 0;
        bool failing = false;
        std::vector<Geometry> asked;
    };
    struct Case {
        Geometry request;
        bool drawn;
    };
    const Case cases[] = {
        {{{0, 0, 4000, 3000}, 1000, 750}, true},
        {{{1, 0, 4000, 3000}, 1000, 750}, true},   // 750.2 rows: within half a row
        {{{0, 0, 4000, 3000}, 1000, 751}, false},  // a row taller
        {{{0, 0, 4000, 3000}, 400, 100}, false},   // another aspect
        {{{0, 0, 100, 100}, 100, 100}, true},      // one to one
        {{{0, 0, 100, 100}, 200, 200}, false},     // enlarged
    };
    for (const Case& c : cases) {
        Drawing drawing;
        const auto cut = cut_out(drawing, c.request, nullptr, never);
        ASSERT_TRUE(cut) << cut.error().fmt();
        EXPECT_EQ(drawing.asked.size(), c.drawn ? 1u : 0u) << c.request.width << " x " << c.request.height;
        EXPECT_EQ(drawing.tiles > 0, !c.drawn);
        const Rgb want = c.drawn ? Rgb{200, 200, 200} : Rgb{10, 10, 10};
        EXPECT_EQ(pixel(*cut, c.request.width - 1, c.request.height - 1), want);
    }
    Drawing failing;
    failing.failing = true;
    EXPECT_EQ(cut_out(failing, {{0, 0, 4000, 3000}, 1000, 750}, nullptr, never).error(), Failure(UserFailure::SourceChanged));
}

TEST(Cutout, MarksDrawnAtTheirPaperPlace) {
    // 0.5 mm per source pixel; the cut-out shows source pixels 1000 to 1100 across and 2000 to
    // 2100 down at 2 output pixels per source pixel. A vertical red line at x = 525 mm (source
    // column 1050, output column 100), 2 mm (8 output pixels) wide.
    GeneratedDrawing drawing(4000, 4000, [](auto, auto) { return Rgb{255, 255, 255}; });
    CutoutMarks drawn{{}, 0.5, 0.5};
    ASSERT_TRUE(marks::add_stroke(drawn.marks, {{525, 990}, {525, 1030}}, 2, marks::rgba(255, 0, 0), false));
    const Geometry request{{1000, 2000, 1100, 2100}, 200, 200};
    const auto cut = cut_out(drawing, request, &drawn, never);
    ASSERT_TRUE(cut) << cut.error().fmt();
    EXPECT_EQ(pixel(*cut, 100, 100), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(*cut, 97, 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(*cut, 105, 100), (Rgb{255, 255, 255}));
    // The line ends at 1030 mm (output row 120) with a round cap of 4 output pixels.
    EXPECT_EQ(pixel(*cut, 100, 122), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(*cut, 100, 126), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(*cut, 100, 195), (Rgb{255, 255, 255}));

    const CutoutMarks unusable{drawn.marks, 0, 0.5};
    const auto refused = cut_out(drawing, request, &unusable, never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Failure::with_detail(UserFailure::Internal, "Mark canvas scale must be positive"));
}

// ---- Over a generated project read through the reader ----

// Texts do not matter here: labels are drawn without fonts, as boxes.
class NumberFormat final : public korvel_app::sheet::measure::exports::LabelFormat {
public:
    std::string length(double m) const override { return std::to_string(m); }
    std::string total_length(double m) const override { return std::to_string(m); }
    std::string area(double m2) const override { return std::to_string(m2); }
    std::string angle(double d) const override { return std::to_string(d); }
};

struct ReadSheet {
    korvel_app::reader::DocumentSession session;
    korvel_app::reader::ResolvedContent content;
};

// The writer's sheet of 10 × 6 inches at 100 DPI: 1000 × 600 source pixels in tiles whose pixels
// are white (255, 255, 255) in tile (0, 0) and (252, 249, 246) in tile (1, 0), crossed by lines of
// (30, 50, 70) where (x + seed) % 61 or (y + seed) % 47 is 0 (seed 0 and 3).
ReadSheet read_plan() {
    namespace writer = korvel_testkit::raster_sheet;
    auto document = korvel_app::reader::Document::open(
        std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project({writer::Sheet{.title = "Plan"}})), 25'165'824);
    EXPECT_TRUE(document) << document.error().display_text();
    auto session = korvel_app::reader::make_session(std::move(*document));
    std::atomic<bool> cancel{false};
    auto content = korvel_app::reader::resolve_sheet_content(**session->lock(), 0, cancel);
    EXPECT_TRUE(content) << content.error().fmt();
    return {session, *content};
}

TEST(CutoutThroughTheReader, SheetPixelsWithItsMeasurementsDrawnIn) {
    const ReadSheet plan = read_plan();
    SessionDrawing drawing(plan.session, 0, plan.content);
    ASSERT_EQ(drawing.source_level(), (SourceLevel{1000, 600}));

    // One to one across the tile boundary.
    const auto seam = cut_out(drawing, {{505, 0, 575, 10}, 70, 10}, nullptr, never);
    ASSERT_TRUE(seam) << seam.error().fmt();
    EXPECT_EQ(pixel(*seam, 6, 5), (Rgb{255, 255, 255}));   // source (511, 5)
    EXPECT_EQ(pixel(*seam, 7, 5), (Rgb{252, 249, 246}));   // source (512, 5)
    EXPECT_EQ(pixel(*seam, 65, 5), (Rgb{30, 50, 70}));     // source (570, 5): a line of tile (1, 0)
    EXPECT_EQ(pixel(*seam, 6, 0), (Rgb{30, 50, 70}));      // source (511, 0): a line of tile (0, 0)

    // Checked against the picture before anything is read.
    const korvel_app::sheet::SheetImage image{.width = 1000, .height = 600};
    EXPECT_EQ(run_cutout(plan.session, 0, image, {{400, 90, 1001, 110}, 10, 10}, std::nullopt, never).error(),
              Failure::with_detail(UserFailure::SourceUnavailable,
                                   "rect must lie within the drawing's 1000 \u00D7 600 source pixels with left < right "
                                   "and top < bottom"));
}

TEST(CutoutThroughTheReader, TheWorkItemDrawsTheSheetsMeasurements) {
    namespace writer = korvel_testkit::raster_sheet;
    namespace app_measure = korvel_app::application::measure;
    namespace work = korvel_app::application::work;
    using korvel_app::sheet::measure::MeasureEdit;
    auto opened = work_support::open_project(writer::bxpk_project({writer::Sheet{.title = "Plan"}}));
    auto& app = opened.app;
    // A measurement along source row 100, made as the user makes it.
    for (const MeasureEdit& e : {MeasureEdit(MeasureEdit::SetActive{true}), MeasureEdit(MeasureEdit::AddPoint{{100, 100}}),
                                 MeasureEdit(MeasureEdit::AddPoint{{900, 100}}), MeasureEdit(MeasureEdit::Finish{})})
        app.execute(korvel_app::application::commands::MeasureEdit{e});
    ASSERT_FALSE(app.measure_message) << *app.measure_message;

    // The overlay an agent's cut-out carries: the sheet's rows made into marks on its paper.
    const std::vector<std::uint64_t> sheets{0};
    const auto rows = app_measure::export_rows(app, sheets, NumberFormat{});
    ASSERT_EQ(rows.size(), 1u);
    const auto raster = app_measure::require_drawing(app)->raster;
    auto marked = korvel_app::sheet::measure::exports::export_measurements(rows.at(0), raster, {});
    ASSERT_TRUE(marked) << marked.error();
    const Overlay overlay{1, std::make_shared<const CutoutMarks>(CutoutMarks{
                                 std::move(*marked), raster.metres_per_pixel_x * 1000, raster.metres_per_pixel_y * 1000})};

    // Magnified 4 times around the line: source row 100 is output row 42.
    const Geometry geometry{{400, 90, 500, 110}, 400, 80};
    auto cut = [&](std::optional<Overlay> with) {
        const auto made = work_support::until_settled([&] { return work::sheet_cutout(app, {0, geometry, with}); });
        EXPECT_TRUE((std::holds_alternative<std::shared_ptr<const Cutout>>(made)));
        return std::holds_alternative<std::shared_ptr<const Cutout>>(made) ? *std::get<std::shared_ptr<const Cutout>>(made)
                                                                           : Cutout{};
    };
    const Cutout plain = cut(std::nullopt);
    const Cutout with_marks = cut(overlay);
    ASSERT_EQ(with_marks.pixels.size(), 400u * 80 * 3);
    ASSERT_EQ(plain.pixels.size(), with_marks.pixels.size());
    EXPECT_EQ(opened.spawner->started("sheet-cutout"), 2u);
    // The 0.4 mm orange line covers 3 output rows on each side of row 42, its white halo 8; the
    // sheet is white there, with a line of the drawing at source column 427 (output 108).
    EXPECT_EQ(pixel(plain, 10, 42), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(with_marks, 10, 42), (Rgb{194, 65, 12}));
    EXPECT_EQ(pixel(with_marks, 108, 42), (Rgb{194, 65, 12}));
    EXPECT_EQ(pixel(plain, 108, 10), (Rgb{30, 50, 70}));
    for (const std::uint32_t y : {0u, 10u, 30u, 60u, 79u})
        for (const std::uint32_t x : {0u, 10u, 108u, 200u, 399u})
            EXPECT_EQ(pixel(with_marks, x, y), pixel(plain, x, y)) << x << "," << y;
}

TEST(CutoutThroughTheReader, PoisonedSessionLock) {
    const ReadSheet plan = read_plan();
    plan.session->poison();
    SessionDrawing drawing(plan.session, 0, plan.content);
    const auto cut = cut_out(drawing, {{0, 0, 10, 10}, 10, 10}, nullptr, never);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), Failure::with_detail(UserFailure::Internal, "cutout session lock poisoned"));
    const auto asked = run_cutout(plan.session, 0, {.width = 1000, .height = 600}, {{0, 0, 10, 10}, 10, 10},
                                  std::nullopt, never);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), cut.error());

    SessionDrawing levelless(plan.session, 0, std::make_shared<korvel_vuve::RasterLevels>());
    EXPECT_EQ(levelless.source_level(), std::nullopt);
    EXPECT_EQ(cut_out(levelless, {{0, 0, 1, 1}, 1, 1}, nullptr, never).error(),
              Failure::with_detail(UserFailure::SourceUnavailable, "Drawing has no source level"));
}

}  // namespace
}  // namespace sheet_cutout_test
