// Written files checked by programs made apart from this one: qpdf checks the structure and
// reports each link's target, pdftoppm renders the page back to pixels.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "korvel_base/json_reader.hpp"
#include "korvel_content/display/zone_shapes.hpp"
#include "korvel_content/sheet_pdf/links.hpp"
#include "korvel_testkit/programs.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace sheet_pdf_files_test {
namespace {

using namespace sheet_pdf_fixtures;
namespace display = korvel_content::display;
namespace walker = korvel_testkit::pdf;
namespace json = korvel_base::json;

constexpr double m = 0.0254 / 72;  // one point in metres

// Callers test the result for an empty path, which means the program was not found, before they
// start a process.
std::filesystem::path tool(std::string_view name) { return korvel_testkit::program_on_path(name); }

// Writes `sink`'s file to disk through the file form of the sink.
std::filesystem::path save(const korvel_testkit::TempDir& dir, std::string_view name, const pdf::MemorySink& sink) {
    const auto path = dir / name;
    // O_EXCL makes the open fail when the name is already taken, so each file saved into one
    // TempDir needs a name of its own.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    pdf::FileSink file(std::move(fd));
    EXPECT_TRUE(file.write_all(sink.bytes()));
    // The external programs read the file by its path, so every byte has to be out before the path
    // is returned. These are EXPECT checks because ASSERT cannot leave a function that returns a
    // value.
    EXPECT_TRUE(file.flush());
    return path;
}

// Asks for three signs of success, since qpdf reports mere warnings through its exit code and
// error stream as well: exit code 0, the sentence about no errors, and nothing on stderr.
void expect_qpdf_check(const std::filesystem::path& file) {
    const auto qpdf = tool("qpdf");
    if (qpdf.empty()) return;
    const auto checked = korvel_testkit::run_process(qpdf, {"--check", file.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("No syntax or stream encoding errors found"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.err, "");
}

// What write_set needs for one page: its size and tile grid, the areas that become link
// annotations, and the strokes and fills drawn by write_page.
struct SetPage {
    raster::PageGeometry geometry;
    std::vector<display::ExportArea> areas;
    std::vector<pdf::VectorItem> vectors;
};

// A bookmarked set with links, in the export's calling order.
void write_set(pdf::OutputSink& sink, const std::vector<SetPage>& set, const std::vector<std::string>& titles) {
    auto table = *pdf::ObjectTable::begin(sink);
    std::vector<std::int32_t> pages;
    // The catalog and the page tree take objects 1 and 2, so pages start at 3 and the outline root
    // follows them. Three pages get 3, 4 and 5, and the root gets 6.
    for (std::size_t i = 0; i < set.size(); ++i) pages.push_back(static_cast<std::int32_t>(3 + i));
    const auto outline_root = static_cast<std::int32_t>(set.size() + 3);
    ASSERT_TRUE(pdf::write_catalog(table, pages, outline_root));
    // These calls reserve the numbers already promised to the catalog. They must come right after
    // write_catalog and before anything else takes a number; the next check proves that the count
    // came out as planned.
    for (std::size_t i = 0; i < set.size(); ++i) ASSERT_TRUE(pdf::reference(table));
    ASSERT_EQ(pdf::reference(table), outline_root);
    ASSERT_TRUE(pdf::write_outline(table, outline_root, pages, titles));
    // One resolver serves the whole set, because a link to a later page has to wait until that
    // page's size is known.
    pdf::LinkResolver resolver(pages, pdf::export_link_style());
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& page = set[i];
        // The annotations are written before their page, which lists their object numbers. After
        // the page, resolve gets its size and can write the actions that lead to it. The tiles
        // come last, in the order in which the page named them.
        auto annotations = display::write_zone_shapes(page.geometry.width_pt, page.geometry.height_pt, page.areas,
                                                      resolver, table, [] { return false; });
        ASSERT_TRUE(annotations) << annotations.error();
        ASSERT_TRUE(pdf::write_page(page.geometry, table, pages[i], *annotations, page.vectors));
        ASSERT_TRUE(resolver.resolve(table, i, page.geometry.width_pt, page.geometry.height_pt));
        ASSERT_TRUE(write_tiles(table, page.geometry));
    }
    // Every target page has had its step by now, so an entry left here would be an action that was
    // reserved but not written.
    EXPECT_TRUE(resolver.pending().empty());
    auto finished = std::move(table).finish();
    ASSERT_TRUE(finished) << finished.error().text();
}

// Builds a four-cornered area from coordinates in points. `target` is a page index from 0. Without
// a zoom rectangle `linked` stays false and the link leads to the whole page.
display::ExportArea link_area(double x0, double y0, double x1, double y1, std::uint64_t target,
                              std::optional<pdf::TargetRect> zoom) {
    display::ExportArea area;
    area.outline = {{x0 * m, y0 * m}, {x1 * m, y0 * m}, {x1 * m, y1 * m}, {x0 * m, y1 * m}};
    area.page = target;
    area.linked = zoom.has_value();
    if (zoom) area.target = *zoom;
    return area;
}

// qpdf's view of the links: for each page (from 1), the target page (from 1) and destination kind
// of every link annotation, and the titles of the bookmarks that lead to the page.
struct QpdfPage {
    // The target page comes first, so {3, "/FitR"} is a link to a rectangle on the third page.
    std::vector<std::pair<int, std::string>> links;
    std::vector<std::string> outline_titles;
};

std::vector<QpdfPage> qpdf_links(const std::filesystem::path& file) {
    const auto qpdf = tool("qpdf");
    if (qpdf.empty()) return {};
    // Two keys are enough: "pages" gives page order and bookmarks, "qpdf" gives the objects that
    // the references point to.
    const auto out = korvel_testkit::run_process(qpdf, {"--json", "--json-key=qpdf", "--json-key=pages", file.string()});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    auto parsed = json::parse(out.out, 64);
    EXPECT_TRUE(parsed);
    if (!parsed) return {};
    const json::Value& root = *parsed;
    // The "qpdf" entry is an array with a header at index 0 and the table of objects at index 1.
    const json::Object& objects = *root.get("qpdf")->if_array()->at(1).if_object();
    // A reference such as "3 0 R" is stored under "obj:3 0 R". Only objects that are not streams
    // have a "value" entry, which holds for the pages, annotations and actions looked up here.
    auto object = [&](const std::string& ref) -> const json::Value& { return *objects.find("obj:" + ref)->get("value"); };
    // Filled for all pages before any link is read, because a link on the first page may lead to
    // the last.
    std::map<std::string, int> position;
    for (const auto& page : *root.get("pages")->if_array())
        position[*page.get("object")->if_string()] = static_cast<int>(*page.get("pageposfrom1")->if_number()->as_i64());

    std::vector<QpdfPage> result;
    for (const auto& page : *root.get("pages")->if_array()) {
        QpdfPage seen;
        for (const auto& outline : *page.get("outlines")->if_array())
            seen.outline_titles.push_back(*outline.get("title")->if_string());
        const json::Value& dict = object(*page.get("object")->if_string());
        if (const json::Value* annots = dict.get("/Annots")) {
            for (const auto& ref : *annots->if_array()) {
                const json::Value& annot = object(*ref.if_string());
                const json::Value* dest = annot.get("/Dest");
                // A link has its destination either in /Dest or in the /D entry of an action. The
                // action is looked up by reference, so it must be an object of its own.
                if (const json::Value* action = annot.get("/A")) dest = object(*action->if_string()).get("/D");
                const auto& where = *dest->if_array();
                // A destination array starts with the page reference and the kind. A reference
                // that is no page of the file gives position 0, which matches no expected link.
                seen.links.emplace_back(position[*where.at(0).if_string()], *where.at(1).if_string());
            }
        }
        result.push_back(std::move(seen));
    }
    return result;
}

TEST(SheetPdfFiles, OnePagePassesQpdf) {
    korvel_testkit::TempDir dir;
    pdf::MemorySink sink;
    const std::vector<pdf::VectorItem> marks = {pdf::Stroke{{{10, 10}, {100, 60}}, 0.5f, {200, 0, 0, 200}, false},
                                                pdf::Fill{{{{20, 20}, {40, 20}, {30, 35}}}, {0, 0, 200, 96}}};
    // 1000 × 600 pixels need two columns and two rows of tiles, so the file has several images
    // besides the two marks.
    ASSERT_TRUE(one_page(sink, geometry(1000, 600, 720, 432), marks));
    EXPECT_NO_THROW(walker::walk(sink.bytes()));
    expect_qpdf_check(save(dir, "one.pdf", sink));
}

TEST(SheetPdfFiles, BookmarkedSetWithLinksToLaterAndEarlierPages) {
    korvel_testkit::TempDir dir;
    const auto small = geometry(300, 200, 216, 144);
    // 520 rows are 8 more than one tile holds, so this page ends in a very low second row of
    // tiles, while the small page fits in one tile.
    const auto large = geometry(700, 520, 504, 374.4);
    std::vector<SetPage> set(3);
    set[0].geometry = small;
    set[0].areas = {link_area(10, 10, 60, 40, 2, pdf::TargetRect{10 * m, 10 * m, 100 * m, 80 * m}),  // later, zoomed
                    link_area(70, 10, 120, 40, 1, std::nullopt)};                                      // later, whole
    set[1].geometry = large;
    // The rectangle is one metre square and the page only about 0.178 × 0.132 m, so the zoom is
    // dropped and "/Fit" is expected below.
    set[1].areas = {link_area(10, 10, 60, 40, 1, pdf::TargetRect{0, 0, 1, 1})};  // itself, covers it: whole page
    set[1].vectors = {pdf::Stroke{{{5, 5}, {50, 50}, {5, 50}}, 0.3f, {0, 0, 0, 255}, true}};
    set[2].geometry = small;
    set[2].areas = {link_area(10, 10, 60, 40, 0, pdf::TargetRect{20 * m, 20 * m, 40 * m, 30 * m})};  // earlier
    pdf::MemorySink sink;
    write_set(sink, set, {"A-101 Plan", "A-201 Schnitt Süd", "A-301 Details"});
    // An ASSERT inside write_set leaves only that function, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());

    const auto doc = walker::walk(sink.bytes());
    EXPECT_EQ(doc.object(1).value.at("Outlines").ref().number, 6);
    const auto path = save(dir, "set.pdf", sink);
    expect_qpdf_check(path);

    const auto pages = qpdf_links(path);
    ASSERT_EQ(pages.size(), 3u);
    using Links = std::vector<std::pair<int, std::string>>;
    // The areas count pages from 0 and qpdf counts from 1: targets 2 and 1 appear as 3 and 2, in
    // the order of the areas.
    EXPECT_EQ(pages[0].links, (Links{{3, "/FitR"}, {2, "/Fit"}}));
    EXPECT_EQ(pages[1].links, (Links{{2, "/Fit"}}));
    EXPECT_EQ(pages[2].links, (Links{{1, "/FitR"}}));
    EXPECT_EQ(pages[0].outline_titles, (std::vector<std::string>{"A-101 Plan"}));
    EXPECT_EQ(pages[1].outline_titles, (std::vector<std::string>{"A-201 Schnitt Süd"}));
    EXPECT_EQ(pages[2].outline_titles, (std::vector<std::string>{"A-301 Details"}));
}

// Pixels are three bytes each, row after row from the top without padding, whichever reader filled
// them.
struct Picture {
    int width = 0, height = 0;
    korvel_testkit::Bytes rgb;
};

// pdftoppm writes P6 pictures: "P6", width, height, 255, one white-space byte, the pixels.
Picture read_ppm(const std::filesystem::path& path) {
    const auto bytes = korvel_testkit::read_file(path);
    // Only the start of the file goes through the stream, since the header is short and the pixels
    // are copied from `bytes`.
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
    std::string magic;
    int maxval = 0;
    Picture picture;
    head >> magic >> picture.width >> picture.height >> maxval;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    // The stream stands just behind "255". Exactly one byte is skipped by hand, because skipping
    // white space would also swallow first pixels whose values look like blanks.
    const auto start = static_cast<std::size_t>(head.tellg()) + 1;
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return picture;
}

Picture read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << image.message;
        return picture;
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. The row stride of 0 below means rows without padding.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) << image.message;
    return picture;
}

// Pages of 1000 × 600 pixels on 500 × 300 points: rendered at 144 pixels per inch, raster pixels
// and rendered pixels coincide, and four tiles meet at (512, 512).
class SheetPdfRendering : public ::testing::Test {
protected:
    void SetUp() override {
        pdf::MemorySink sink;
        ASSERT_TRUE(one_page(sink, g));
        file = save(dir, "raster.pdf", sink);
    }
    const raster::PageGeometry g = geometry(1000, 600, 500, 300);
    korvel_testkit::TempDir dir;
    std::filesystem::path file;
};

TEST_F(SheetPdfRendering, CairoGivesBackTheRasterSeamsIncluded) {
    const auto pdftocairo = tool("pdftocairo");
    if (pdftocairo.empty()) return;
    const auto rendered =
        korvel_testkit::run_process(pdftocairo, {"-png", "-r", "144", "-singlefile", file.string(), (dir / "page").string()});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const auto picture = read_png(dir / "page.png");
    // The sizes must hold before the loop, which indexes the picture by the raster's width.
    ASSERT_EQ(picture.width, 1000);
    ASSERT_EQ(picture.height, 600);
    int off = 0, worst = 0;
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x) {
            std::uint8_t want[3];
            pixel(x, y, want);
            const std::uint8_t* got = &picture.rgb[(std::size_t{y} * g.width + x) * 3];
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int{got[k]} - int{want[k]}));
            worst = std::max(worst, d);
            // Two levels per channel are allowed for rounding. A shifted tile goes far beyond
            // that: pixel (512, 512) is {0, 0, 255} and its right neighbour {130, 217, 0}.
            off += d > 2;
        }
    EXPECT_EQ(off, 0) << "pixels differ by up to " << worst;
}

// pdftoppm's renderer grows every image by one device pixel, so its picture drifts by up to a
// pixel inside each tile and a one-pixel gap would be covered (the cairo rendering above shows
// those); tiles placed further apart still show page white here.
TEST_F(SheetPdfRendering, PdftoppmShowsNoGapBetweenTiles) {
    const auto pdftoppm = tool("pdftoppm");
    if (pdftoppm.empty()) return;
    const auto rendered =
        korvel_testkit::run_process(pdftoppm, {"-r", "144", "-singlefile", file.string(), (dir / "page").string()});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const auto picture = read_ppm(dir / "page.ppm");
    ASSERT_EQ(picture.width, 1000);
    ASSERT_EQ(picture.height, 600);
    // Check pixels have no red and the others at most 120 of blue, so nothing drawn by the tiles
    // can pass 250 in all three channels.
    int white = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        white += picture.rgb[i] > 250 && picture.rgb[i + 1] > 250 && picture.rgb[i + 2] > 250;
    EXPECT_EQ(white, 0) << "the sheet has no white pixel; page white shows through";
}

}  // namespace
}  // namespace sheet_pdf_files_test
