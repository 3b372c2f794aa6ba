// Every real PDF file of the fixtures through tavlix-pdf and our engine, checked against the
// Poppler and qpdf tools: page counts, sizes and rotations (pdfinfo), labels and links within
// the document (qpdf --json), and a 150 dpi tile (pdftocairo of the same region).

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "korvel_base/json.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/qpdf.hpp"
#include "korvel_testkit/testkit.hpp"
#include "helper_session.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = korvel_base::json;
namespace protocol = korvel_pdf::protocol;
using protocol::Request;
using protocol::Response;

std::vector<std::string> real_pdfs() { return korvel_testkit::real_fixture_names("pdf", ".pdf"); }

std::string run(const std::string& program, const std::vector<std::string>& args) {
    const auto path = korvel_testkit::find_program(program);
    if (!path) throw std::runtime_error(program + " is not installed");
    korvel_testkit::ProcessOptions options;
    options.close_stdin = false;
    return korvel_testkit::run_process(*path, args, options).out;
}

// What pdfinfo says of each page.
struct PageBox {
    double crop[4] = {};  // x1 y1 x2 y2
    int rotate = 0;
};

std::vector<PageBox> pdfinfo_pages(const fs::path& file) {
    const std::string out = run("pdfinfo", {"-box", "-f", "1", "-l", "100000", file.string()});
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)"))) throw std::runtime_error("pdfinfo: no page count");
    std::vector<PageBox> pages(std::stoul(m[1]));
    const std::regex rot("Page\\s+(\\d+) rot:\\s+(-?\\d+)"), crop("Page\\s+(\\d+) CropBox:\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)");
    for (std::sregex_iterator it(out.begin(), out.end(), rot), end; it != end; ++it)
        pages.at(std::stoul((*it)[1]) - 1).rotate = std::stoi((*it)[2]);
    for (std::sregex_iterator it(out.begin(), out.end(), crop), end; it != end; ++it)
        for (int i = 0; i < 4; ++i) pages.at(std::stoul((*it)[1]) - 1).crop[i] = std::stod((*it)[i + 2]);
    return pages;
}

// The objects of a document as qpdf --json gives them, with references followed.
class QpdfDocument {
public:
    explicit QpdfDocument(const fs::path& file) {
        root_ = korvel_testkit::qpdf::document_json(file);
        const auto& objects = *root_.get("qpdf")->if_array()->at(1).if_object();
        for (const auto& member : objects) {
            if (!member.key.starts_with("obj:")) continue;
            const json::Value* v = member.value.get("value");
            if (!v) v = member.value.get("stream") ? member.value.get("stream")->get("dict") : nullptr;
            if (v) objects_[member.key.substr(4)] = v;
        }
        trailer_ = objects.find("trailer")->get("value");
        for (const auto& page : *root_.get("pages")->if_array()) page_refs_.push_back(*page.get("object")->if_string());
    }

    std::size_t page_count() const { return page_refs_.size(); }
    const json::Value* page(std::size_t i) const { return objects_.at(page_refs_[i]); }
    const json::Value& root() const { return root_; }

    // A value with a reference followed.
    const json::Value* resolve(const json::Value* v) const {
        if (v && v->if_string()) {
            static const std::regex ref("\\d+ \\d+ R");
            if (std::regex_match(*v->if_string(), ref)) {
                auto it = objects_.find(*v->if_string());
                return it == objects_.end() ? nullptr : it->second;
            }
        }
        return v;
    }
    const json::Value* lookup(const json::Value* dict, std::string_view key) const {
        dict = resolve(dict);
        return dict && dict->if_object() ? resolve(dict->get(key)) : nullptr;
    }

    // The page a destination shows: -1 for no page, nothing when the destination is not found.
    std::optional<int> destination(const json::Value* dest) const {
        dest = resolve(dest);
        if (!dest) return std::nullopt;
        if (dest->if_object()) return destination(lookup(dest, "/D"));
        if (const auto* array = dest->if_array()) {
            if (array->empty()) return -1;
            const json::Value& first = (*array)[0];
            if (const auto* n = first.if_number()) return static_cast<int>(n->as_f64());
            if (const auto* s = first.if_string()) {
                auto it = std::find(page_refs_.begin(), page_refs_.end(), *s);
                return it == page_refs_.end() ? -1 : static_cast<int>(it - page_refs_.begin());
            }
            return -1;
        }
        if (const auto* s = dest->if_string()) {
            const json::Value* catalog = lookup(trailer_, "/Root");
            if (s->starts_with("/")) {  // a name: the catalog's /Dests
                if (const json::Value* found = lookup(lookup(catalog, "/Dests"), *s)) return destination(found);
                return std::nullopt;
            }
            const std::string key = korvel_testkit::qpdf::text_of(*s);
            if (const json::Value* found = in_name_tree(lookup(lookup(catalog, "/Names"), "/Dests"), key, 0))
                return destination(found);
        }
        return std::nullopt;
    }

private:
    const json::Value* in_name_tree(const json::Value* node, const std::string& key, int depth) const {
        node = resolve(node);
        if (!node || depth > 32) return nullptr;
        if (const json::Value* names = lookup(node, "/Names"); names && names->if_array()) {
            const auto& a = *names->if_array();
            for (std::size_t i = 0; i + 1 < a.size(); i += 2)
                if (a[i].if_string() && korvel_testkit::qpdf::text_of(*a[i].if_string()) == key) return resolve(&a[i + 1]);
        }
        if (const json::Value* kids = lookup(node, "/Kids"); kids && kids->if_array())
            for (const auto& kid : *kids->if_array())
                if (const json::Value* found = in_name_tree(&kid, key, depth + 1)) return found;
        return nullptr;
    }

    json::Value root_;
    std::map<std::string, const json::Value*, std::less<>> objects_;
    const json::Value* trailer_ = nullptr;
    std::vector<std::string> page_refs_;
};

// Page space to the displayed page's top-left corner, y downwards, in points.
std::pair<double, double> displayed(const PageBox& box, double x, double y) {
    const double w = box.crop[2] - box.crop[0], h = box.crop[3] - box.crop[1];
    const double u = x - box.crop[0], v = box.crop[3] - y;
    switch (((box.rotate / 90) % 4 + 4) % 4) {
    case 1: return {h - v, u};
    case 2: return {w - u, h - v};
    case 3: return {v, w - u};
    default: return {u, v};
    }
}

// The links within the document that a page shows, as the request loop sends them.
std::vector<protocol::Link> expected_links(const QpdfDocument& doc, std::size_t page, const PageBox& box,
                                           float width, float height) {
    std::vector<protocol::Link> out;
    const json::Value* annots = doc.lookup(doc.page(page), "/Annots");
    if (!annots || !annots->if_array()) return out;
    for (const auto& entry : *annots->if_array()) {
        const json::Value* annot = doc.resolve(&entry);
        const json::Value* subtype = doc.lookup(annot, "/Subtype");
        if (!subtype || !subtype->if_string() || *subtype->if_string() != "/Link") continue;
        const json::Value* rect = doc.lookup(annot, "/Rect");
        if (!rect || !rect->if_array() || rect->if_array()->size() != 4) continue;
        double r[4];
        for (int i = 0; i < 4; ++i) r[i] = doc.resolve(&(*rect->if_array())[static_cast<std::size_t>(i)])->if_number()->as_f64();

        std::optional<int> target = doc.destination(doc.lookup(annot, "/Dest"));
        if (!target) {
            const json::Value* action = doc.lookup(annot, "/A");
            const json::Value* kind = doc.lookup(action, "/S");
            if (!kind || !kind->if_string() || *kind->if_string() != "/GoTo") continue;
            target = doc.destination(doc.lookup(action, "/D")).value_or(-1);
        }
        const auto [x1, y1] = displayed(box, std::min(r[0], r[2]), std::max(r[1], r[3]));
        const auto [x2, y2] = displayed(box, std::max(r[0], r[2]), std::min(r[1], r[3]));
        protocol::Link link;
        link.left = std::clamp(static_cast<float>(std::min(x1, x2)), 0.0f, width);
        link.right = std::clamp(static_cast<float>(std::max(x1, x2)), 0.0f, width);
        link.top = std::clamp(static_cast<float>(std::min(y1, y2)), 0.0f, height);
        link.bottom = std::clamp(static_cast<float>(std::max(y1, y2)), 0.0f, height);
        if (!(link.right > link.left && link.bottom > link.top)) continue;
        if (*target >= 0 && static_cast<std::size_t>(*target) < doc.page_count())
            link.target = static_cast<std::uint32_t>(*target);
        out.push_back(link);
    }
    return out;
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Rgb read_png(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) throw std::runtime_error("cannot read " + file.string());
    image.format = PNG_FORMAT_RGB;
    Rgb out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + file.string());
    return out;
}

// Mean absolute difference of the colour channels of the tile (BGRA) against the reference
// (RGB) moved by (dx, dy), over the pixels both cover.
double difference(const Response::Tile& tile, const Rgb& reference, int dx, int dy) {
    double sum = 0;
    std::size_t count = 0;
    for (int y = std::max(0, -dy); y < static_cast<int>(tile.height) && y + dy < reference.height; ++y)
        for (int x = std::max(0, -dx); x < static_cast<int>(tile.width) && x + dx < reference.width; ++x) {
            const std::uint8_t* a = &tile.pixels[(static_cast<std::size_t>(y) * tile.width + x) * 4];
            const std::uint8_t* b = &reference.pixels[(static_cast<std::size_t>(y + dy) * reference.width + x + dx) * 3];
            sum += std::abs(a[2] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[0] - b[2]);
            count += 3;
        }
    return count ? sum / static_cast<double>(count) : 0;
}

class RealPdf : public testing::TestWithParam<std::string> {};

TEST(RealPdfFixtures, Present) {
    if (real_pdfs().empty()) GTEST_SKIP() << "no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)";
}

TEST_P(RealPdf, MatchesThePopplerAndQpdfTools) {
    const fs::path file = *korvel_testkit::real_fixtures() / "pdf" / GetParam();
    const auto bytes = korvel_testkit::read_file(file);
    pdf_helper_test::HelperSession helper;
    const Response opened = helper.ask(Request{Request::Open{bytes}});

    if (!korvel_testkit::qpdf::opens_without_password(file)) {
        EXPECT_TRUE(opened == Response{Response::Failure{protocol::PdfErrorKind::PasswordRequired}});
        helper.finish();
        return;
    }
    const auto* count = std::get_if<Response::Opened>(&opened.value);
    ASSERT_TRUE(count) << "the document did not open";
    const auto boxes = pdfinfo_pages(file);
    ASSERT_EQ(count->page_count, boxes.size());
    const QpdfDocument doc(file);
    ASSERT_EQ(doc.page_count(), boxes.size());

    // Labels: none at all without a page-label tree; each trimmed and cut as the helper sends it.
    std::vector<std::string> labels = korvel_testkit::qpdf::page_labels(doc.root());
    for (std::string& label : labels) label = std::string(protocol::cut_label(korvel_base::unicode::trim(label)));
    EXPECT_TRUE(helper.ask(Request{Request::Labels{}}) == Response{Response::Labels{labels}});

    std::vector<protocol::PageInfo> infos;
    for (std::uint32_t p = 0; p < boxes.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const Response r = helper.ask(Request{Request::PageInfo{p}});
        const auto* info = std::get_if<Response::PageInfo>(&r.value);
        ASSERT_TRUE(info);
        const PageBox& box = boxes[p];
        const bool sideways = (box.rotate / 90) % 2 != 0;
        const double w = box.crop[2] - box.crop[0], h = box.crop[3] - box.crop[1];
        // pdfinfo gives boxes to 0.01 point.
        EXPECT_NEAR(info->info.width, sideways ? h : w, 0.011);
        EXPECT_NEAR(info->info.height, sideways ? w : h, 0.011);
        EXPECT_EQ(info->info.rotation, ((box.rotate / 90) % 4 + 4) % 4);
        infos.push_back(info->info);

        const Response links = helper.ask(Request{Request::Links{p}});
        const auto* got = std::get_if<Response::Links>(&links.value);
        ASSERT_TRUE(got);
        const auto want = expected_links(doc, p, box, info->info.width, info->info.height);
        ASSERT_EQ(got->links.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("link " + std::to_string(i));
            // Corners are mapped on a raster of 16 pixels per point.
            EXPECT_NEAR(got->links[i].left, want[i].left, 0.1);
            EXPECT_NEAR(got->links[i].top, want[i].top, 0.1);
            EXPECT_NEAR(got->links[i].right, want[i].right, 0.1);
            EXPECT_NEAR(got->links[i].bottom, want[i].bottom, 0.1);
            EXPECT_EQ(got->links[i].target, want[i].target);
        }
    }
    if (infos.empty()) return helper.finish();

    // A 150 dpi tile against pdftocairo of the same region: the tile of the 512-pixel grid with
    // the most drawn on it, found on pictures of the first pages at an eighth of the scale.
    const double scale = 150.0 / 72.0;
    korvel_testkit::TempDir dir;
    std::uint32_t page = 0;
    int raster_w = 0, raster_h = 0, x = 0, y = 0;
    std::size_t most = 0;
    for (std::uint32_t p = 0; p < std::min<std::size_t>(infos.size(), 4) && most == 0; ++p) {
        page = p;
        raster_w = static_cast<int>(std::round(infos[p].width * scale));
        raster_h = static_cast<int>(std::round(infos[p].height * scale));
        const std::string number = std::to_string(p + 1);
        run("pdftocairo", {"-png", "-singlefile", "-cropbox", "-f", number, "-l", number, "-scale-to-x",
                           std::to_string((raster_w + 7) / 8), "-scale-to-y", std::to_string((raster_h + 7) / 8),
                           file.string(), (dir / "page").string()});
        const Rgb picture = read_png(dir / "page.png");
        x = y = 0;
        for (int ty = 0; ty < raster_h; ty += 512)
            for (int tx = 0; tx < raster_w; tx += 512) {
                std::size_t drawn = 0;
                for (int py = ty / 8; py < std::min(picture.height, (ty + 512) / 8); ++py)
                    for (int px = tx / 8; px < std::min(picture.width, (tx + 512) / 8); ++px) {
                        const std::uint8_t* c = &picture.pixels[(static_cast<std::size_t>(py) * picture.width + px) * 3];
                        drawn += c[0] < 250 || c[1] < 250 || c[2] < 250;
                    }
                if (drawn > most) most = drawn, x = tx, y = ty;
            }
    }
    const int tile_w = std::min(512, raster_w - x), tile_h = std::min(512, raster_h - y);
    const Response r = helper.ask(Request{Request::RenderTile{{page, static_cast<std::uint32_t>(x),
                                                                static_cast<std::uint32_t>(y),
                                                                static_cast<std::uint32_t>(tile_w),
                                                                static_cast<std::uint32_t>(tile_h), scale}}});
    const auto* tile = std::get_if<Response::Tile>(&r.value);
    ASSERT_TRUE(tile);
    helper.finish();

    // One pixel more on each side, to measure the tile against its neighbours too.
    const int mx = x > 0 ? 1 : 0, my = y > 0 ? 1 : 0;
    const std::string number = std::to_string(page + 1);
    run("pdftocairo", {"-png", "-singlefile", "-cropbox", "-f", number, "-l", number, "-scale-to-x", std::to_string(raster_w),
                       "-scale-to-y", std::to_string(raster_h), "-x", std::to_string(x - mx), "-y", std::to_string(y - my),
                       "-W", std::to_string(tile_w + mx + 1), "-H", std::to_string(tile_h + my + 1), file.string(),
                       (dir / "tile").string()});
    const Rgb reference = read_png(dir / "tile.png");
    const double same = difference(*tile, reference, mx, my);
    double shifted = 1e9;
    for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {-1, 0}, {0, -1}})
        if (mx + dx >= 0 && my + dy >= 0) shifted = std::min(shifted, difference(*tile, reference, mx + dx, my + dy));
    // Both draw with Poppler's cairo output at the same transform; what differs is where the tile
    // is cut (0.05 at most over the fixtures). The same content one pixel away differs by 0.48
    // and more, so a tolerance of 0.1 sees a shift, a wrong scale or a missing rotation.
    constexpr double tolerance = 0.1;
    EXPECT_LT(same, tolerance) << "against pdftocairo; moved by a pixel: " << shifted;
    if (most > 0) {
        EXPECT_GT(shifted, tolerance) << "the tile shows too little to tell a shift";
    }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find('-', 4));  // "pdf-001"
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealPdf, testing::ValuesIn(real_pdfs()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealPdf);

}  // namespace
