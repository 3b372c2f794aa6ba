// Every real PDF file of the fixtures through tavlix-pdf and our engine, checked against other
// tools: page counts, sizes and rotations (pdfinfo), labels and links within the document
// (qpdf --json), and the first pages drawn as mutool draw and pdftoppm draw them.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "korvel_base/json.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/qpdf.hpp"
#include "korvel_testkit/testkit.hpp"
#include "helper_session.hpp"

namespace real_pdf_test {
namespace {

namespace fs = std::filesystem;
namespace json = korvel_base::json;
namespace protocol = korvel_pdf::protocol;
using protocol::Request;
using protocol::Response;

// Checks a PDF helper against independent tools, with one test for each real fixture. A test opens
// the document in a helper session, then asks for labels, page facts, links and tiles, so the open
// request has to come first. What the answers should be comes from pdfinfo's text and from qpdf's
// JSON, whose objects are walked here to find link targets. Page boxes from pdfinfo also feed the
// link check, because link rectangles must be turned and shifted into displayed coordinates. Drawn
// pages are compared by correlation, and a page passes when it is close to at least one of two
// other renderers.
std::vector<std::string> real_pdfs() { return korvel_testkit::real_fixture_names("pdf", ".pdf"); }

// Throws when the program is not found, so a missing tool fails the test that needed it instead of
// quietly skipping the comparison.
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

// Sizes the list from the "Pages:" line, then fills it from the per-page lines, which need a page
// range to be printed; the last page asked for is merely a large bound. Page numbers start at 1
// and the list at 0, so "Page 3 rot: 90" sets pages[2].rotate. A number outside the count throws
// through at(), and a page without a matching line keeps its zeros.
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
        // The "qpdf" entry is an array whose second element maps names to objects, with keys such
        // as "obj:12 0 R" next to "trailer".
        const auto& objects = *root_.get("qpdf")->if_array()->at(1).if_object();
        for (const auto& member : objects) {
            if (!member.key.starts_with("obj:")) continue;
            const json::Value* v = member.value.get("value");
            // A stream keeps its dictionary under "stream", so both kinds of object end up in the
            // map as the value that lookups want.
            if (!v) v = member.value.get("stream") ? member.value.get("stream")->get("dict") : nullptr;
            // Dropping the four characters of "obj:" leaves "12 0 R", which is exactly how a
            // reference is spelt elsewhere in the JSON, so a reference can serve directly as the
            // map key.
            if (v) objects_[member.key.substr(4)] = v;
        }
        trailer_ = objects.find("trailer")->get("value");
        // References are kept in page order, so a position in this list is the zero-based page
        // number that destination() returns.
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
    // Resolves both the dictionary and the value found in it. Null or a value that is not a
    // dictionary gives null, so calls can be nested without a check at each level.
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
            // The first element is deliberately not resolved: its reference text is what
            // identifies the page. With page references "4 0 R" and "9 0 R", the array ["9 0 R",
            // "/Fit"] gives 1. A plain number is taken as a zero-based page index.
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
            // The key and the names in the tree both go through text_of, so they are compared in
            // the same form.
            const std::string key = korvel_testkit::qpdf::text_of(*s);
            if (const json::Value* found = in_name_tree(lookup(lookup(catalog, "/Names"), "/Dests"), key, 0))
                return destination(found);
        }
        return std::nullopt;
    }

private:
    // Searches the tree depth first and returns the first match. It ignores /Limits, so it does
    // not rely on the ranges being right or the keys being sorted.
    const json::Value* in_name_tree(const json::Value* node, const std::string& key, int depth) const {
        node = resolve(node);
        // The depth limit ends the search in a tree whose kids lead back to a parent.
        if (!node || depth > 32) return nullptr;
        if (const json::Value* names = lookup(node, "/Names"); names && names->if_array()) {
            const auto& a = *names->if_array();
            // Keys and values alternate in the array; the i + 1 bound leaves out a last key that
            // has no value.
            for (std::size_t i = 0; i + 1 < a.size(); i += 2)
                if (a[i].if_string() && korvel_testkit::qpdf::text_of(*a[i].if_string()) == key) return resolve(&a[i + 1]);
        }
        if (const json::Value* kids = lookup(node, "/Kids"); kids && kids->if_array())
            for (const auto& kid : *kids->if_array())
                if (const json::Value* found = in_name_tree(&kid, key, depth + 1)) return found;
        return nullptr;
    }

    json::Value root_;
    // These pointers, like trailer_, point into root_, so they hold only while that tree stays
    // alive and unchanged.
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
        // Array elements may themselves be references, so each coordinate is resolved before it is
        // read.
        for (int i = 0; i < 4; ++i) r[i] = doc.resolve(&(*rect->if_array())[static_cast<std::size_t>(i)])->if_number()->as_f64();

        std::optional<int> target = doc.destination(doc.lookup(annot, "/Dest"));
        // The action counts only when /Dest leads nowhere. Links with another kind of action, such
        // as a web address, are left out; a /GoTo whose destination cannot be found stays in the
        // list, with no target set.
        if (!target) {
            const json::Value* action = doc.lookup(annot, "/A");
            const json::Value* kind = doc.lookup(action, "/S");
            if (!kind || !kind->if_string() || *kind->if_string() != "/GoTo") continue;
            target = doc.destination(doc.lookup(action, "/D")).value_or(-1);
        }
        // /Rect may name any two opposite corners, so they are sorted first, and sorted again
        // below because a turn swaps them. On a 600 by 800 page turned by 90, the rectangle 100
        // 700 200 750 maps to (750, 100) and (700, 200), giving left 700, right 750, top 100 and
        // bottom 200.
        const auto [x1, y1] = displayed(box, std::min(r[0], r[2]), std::max(r[1], r[3]));
        const auto [x2, y2] = displayed(box, std::max(r[0], r[2]), std::min(r[1], r[3]));
        protocol::Link link;
        link.left = std::clamp(static_cast<float>(std::min(x1, x2)), 0.0f, width);
        link.right = std::clamp(static_cast<float>(std::max(x1, x2)), 0.0f, width);
        link.top = std::clamp(static_cast<float>(std::min(y1, y2)), 0.0f, height);
        link.bottom = std::clamp(static_cast<float>(std::max(y1, y2)), 0.0f, height);
        // Clamping flattens a rectangle that lies wholly off the page: on a page 600 wide, 610 to
        // 650 becomes 600 to 600 and the link is dropped.
        if (!(link.right > link.left && link.bottom > link.top)) continue;
        if (*target >= 0 && static_cast<std::size_t>(*target) < doc.page_count())
            link.target = static_cast<std::uint32_t>(*target);
        out.push_back(link);
    }
    return out;
}

// A grey picture, one byte a pixel, rows top to bottom.
struct Grey {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// A binary PGM picture of depth 255, as mutool draw and pdftoppm write them.
Grey read_pgm(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = korvel_testkit::read_file(file);
    std::size_t at = 0;
    // Reads one header word, skipping white space and # comments before it. It stops on the byte
    // after the word without consuming it.
    auto field = [&] {
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#'))
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        std::string text;
        while (at < bytes.size() && !std::isspace(bytes[at])) text.push_back(static_cast<char>(bytes[at++]));
        return text;
    };
    if (field() != "P5") throw std::runtime_error(file.string() + " is not a binary PGM picture");
    Grey out;
    out.width = std::stoi(field());
    out.height = std::stoi(field());
    if (field() != "255") throw std::runtime_error(file.string() + " is not of depth 255");
    // Exactly one white-space byte separates the header from the pixels. Skipping more would eat
    // picture data, since a grey value of 32 or 35 looks like a space or a #.
    ++at;
    const auto size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    if (bytes.size() < at + size) throw std::runtime_error(file.string() + " is cut short");
    out.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return out;
}

void write_pgm(const fs::path& file, const Grey& picture) {
    std::string bytes = "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    bytes.append(picture.pixels.begin(), picture.pixels.end());
    korvel_testkit::write_file(file, korvel_testkit::Bytes(bytes.begin(), bytes.end()));
}

// The normalised cross-correlation of two pictures of one size: 1 for the same picture (also for
// two of one flat grey), about 0 for unrelated ones, -1 when the sizes differ.
double correlation(const Grey& a, const Grey& b) {
    // An empty picture is also answered with -1, which keeps the means below from dividing by
    // zero.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    const double n = static_cast<double>(a.pixels.size());
    double mean_a = 0, mean_b = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) mean_a += a.pixels[i], mean_b += b.pixels[i];
    mean_a /= n, mean_b /= n;
    double ab = 0, aa = 0, bb = 0;
    // Subtracting the means and dividing by the spread makes the result ignore an even change of
    // brightness or contrast: pixels 0, 100 against 50, 100 give 2500 / sqrt(5000 * 1250) = 1.
    // Shifted or turned content does lower it.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double da = a.pixels[i] - mean_a, db = b.pixels[i] - mean_b;
        ab += da * db, aa += da * da, bb += db * db;
    }
    // A flat picture has no spread to divide by. Two flat ones match when their greys differ by
    // less than 1, and a flat one against a varied one scores 0.
    if (aa == 0 || bb == 0) return aa == bb && std::abs(mean_a - mean_b) < 1 ? 1 : 0;
    return ab / std::sqrt(aa * bb);
}

// A page drawn by the helper at `scale` in four tiles that meet off the middle, in grey.
Grey helper_picture(pdf_helper_test::HelperSession& helper, std::uint32_t page, int width, int height, double scale) {
    Grey out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    // A picture of 900 by 1200 is split at x = 337 and y = 750, so the four tiles differ in size
    // and a mistake in a tile's offset shows up in the joined picture.
    const int split_x = width * 3 / 8, split_y = height * 5 / 8;
    for (auto [x0, x1] : {std::pair{0, split_x}, {split_x, width}})
        for (auto [y0, y1] : {std::pair{0, split_y}, {split_y, height}}) {
            // A very narrow picture gives an empty tile, such as a width of 2 with its split at 0;
            // no request is sent for it.
            if (x1 <= x0 || y1 <= y0) continue;
            const Response r = helper.ask(Request{Request::RenderTile{
                {page, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                 static_cast<std::uint32_t>(y1 - y0), scale}}});
            const auto* tile = std::get_if<Response::Tile>(&r.value);
            if (!tile) throw std::runtime_error("no tile of page " + std::to_string(page + 1));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    // Tile rows are counted from the tile's own corner, while the output is
                    // indexed by the whole page.
                    const std::uint8_t* p = &tile->pixels[(static_cast<std::size_t>(y - y0) * tile->width + (x - x0)) * 4];
                    out.pixels[static_cast<std::size_t>(y) * width + x] =
                        static_cast<std::uint8_t>((p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000);
                }
        }
    return out;
}

class RealPdf : public testing::TestWithParam<std::string> {};

// Leaves a visible skip in the results when there are no fixtures, since the parameterized suite
// below is then allowed to be empty.
TEST(RealPdfFixtures, Present) {
    if (real_pdfs().empty()) GTEST_SKIP() << "no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)";
}

TEST_P(RealPdf, MatchesOtherTools) {
    const fs::path file = *korvel_testkit::real_fixtures() / "pdf" / GetParam();
    const auto bytes = korvel_testkit::read_file(file);
    pdf_helper_test::HelperSession helper;
    const Response opened = helper.ask(Request{Request::Open{bytes}});

    // For a locked document the one thing checked is that the helper asks for a password. The test
    // ends here, before the other tools are run on a file they could not read without it.
    if (!korvel_testkit::qpdf::opens_without_password(file)) {
        EXPECT_TRUE(opened == Response{Response::Failure{protocol::PdfErrorKind::PasswordRequired}});
        helper.finish();
        return;
    }
    const auto* count = std::get_if<Response::Opened>(&opened.value);
    ASSERT_TRUE(count) << "the document did not open";
    const auto boxes = pdfinfo_pages(file);
    // The helper, pdfinfo and qpdf must agree on the page count before anything is indexed by
    // page; these are assertions because the loops below use one index for all three.
    ASSERT_EQ(count->page_count, boxes.size());
    const QpdfDocument doc(file);
    ASSERT_EQ(doc.page_count(), boxes.size());

    // Labels: none at all without a page-label tree; each trimmed and cut as the helper sends it.
    std::vector<std::string> labels = korvel_testkit::qpdf::page_labels(doc.root());
    // Trimming comes before cutting, so leading spaces do not use up the length a label may have.
    for (std::string& label : labels) label = std::string(protocol::cut_label(korvel_base::unicode::trim(label)));
    EXPECT_TRUE(helper.ask(Request{Request::Labels{}}) == Response{Response::Labels{labels}});

    std::vector<protocol::PageInfo> infos;
    for (std::uint32_t p = 0; p < boxes.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const Response r = helper.ask(Request{Request::PageInfo{p}});
        const auto* info = std::get_if<Response::PageInfo>(&r.value);
        ASSERT_TRUE(info);
        const PageBox& box = boxes[p];
        // An odd number of quarter turns swaps the sides: a 595 by 842 page turned by 90 must be
        // reported as 842 by 595.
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
        // Stops the test on a different count, because the loop below reads both lists with the
        // same index.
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
    // The first pages (up to ten) at about 900 pixels along their longer side, against mutool draw
    // and pdftoppm at the same size: a wrong scale, offset or turn leaves the pictures unlike.
    korvel_testkit::TempDir dir;
    for (std::uint32_t p = 0; p < std::min<std::size_t>(infos.size(), 10); ++p) {
        SCOPED_TRACE("drawing page " + std::to_string(p + 1));
        // A page of 612 by 792 points gets a scale of 900 / 792, about 1.136, and so a picture of
        // 695 by 900 pixels.
        const double scale = 900.0 / std::max(infos[p].width, infos[p].height);
        const int width = static_cast<int>(std::round(infos[p].width * scale));
        const int height = static_cast<int>(std::round(infos[p].height * scale));
        const Grey ours = helper_picture(helper, p, width, height, scale);
        const std::string number = std::to_string(p + 1);
        // With -f the picture gets exactly the width and height given, whatever the aspect ratio.
        // Rounding could otherwise leave it a pixel off, and correlation() answers -1 for unequal
        // sizes.
        run("mutool", {"draw", "-q", "-F", "pnm", "-c", "gray", "-w", std::to_string(width), "-h", std::to_string(height),
                       "-f", "-o", (dir / "mutool.pgm").string(), file.string(), number});
        // -cropbox draws the same area that the helper's page size is checked against, and
        // -singlefile keeps the page number out of the file name, so the result can be read back
        // as pdftoppm.pgm.
        run("pdftoppm", {"-gray", "-cropbox", "-singlefile", "-f", number, "-l", number, "-scale-to-x", std::to_string(width),
                         "-scale-to-y", std::to_string(height), file.string(), (dir / "pdftoppm").string()});
        const double against_mutool = correlation(ours, read_pgm(dir / "mutool.pgm"));
        const double against_pdftoppm = correlation(ours, read_pgm(dir / "pdftoppm.pgm"));
        // Agreeing with one renderer is enough, so a page that the two tools draw differently from
        // each other can still pass.
        const bool alike = std::max(against_mutool, against_pdftoppm) >= 0.98;
        // The pictures of a page that is unlike both are kept in the build tree's testing folder.
        fs::path kept;
        if (!alike) {
            kept = fs::path(KORVEL_TEST_BINARY_DIR) / "testing" / ("real-pdf-" + GetParam().substr(0, 7) + "-" + number);
            fs::create_directories(kept.parent_path());
            write_pgm(kept.string() + "-ours.pgm", ours);
            // The copies are made now because the next page writes to the same two temporary
            // names. Overwriting is needed since a copy left by an earlier run would otherwise
            // make copy_file throw.
            fs::copy_file(dir / "mutool.pgm", kept.string() + "-mutool.pgm", fs::copy_options::overwrite_existing);
            fs::copy_file(dir / "pdftoppm.pgm", kept.string() + "-pdftoppm.pgm", fs::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(alike) << "correlation with mutool draw " << against_mutool << ", with pdftoppm " << against_pdftoppm
                           << "; see " << kept << "-*.pgm";
    }
    helper.finish();
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    // The search starts after "pdf-" and so finds the second hyphen: "pdf-001-plan.pdf" is cut to
    // "pdf-001". GoogleTest accepts only letters, digits and underscores in these names and wants
    // them unique, so the hyphen is replaced next and no two fixtures may share a number.
    std::string name = info.param.substr(0, info.param.find('-', 4));  // "pdf-001"
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealPdf, testing::ValuesIn(real_pdfs()), test_name);
// Without this line GoogleTest reports a failure for a parameterized suite that ends up with no
// tests, as happens when the fixture list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealPdf);

}  // namespace
}  // namespace real_pdf_test
