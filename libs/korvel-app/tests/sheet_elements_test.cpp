// The elements placed on a sheet: the paper-to-raster conversion with its limits, unusable
// records dropped and counted, element resolution through a generated project, the outline test
// (with the inner corner of an L-shaped room), property lookups, zero-area texts, and the small
// list helpers beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_app/helpers.hpp"
#include "korvel_app/sheet/elements.hpp"
#include "korvel_app/sheet/reading.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace sheet_elements_test {
namespace {

using namespace korvel_app::sheet;
namespace records = korvel_vuve::metadata::sheet_elements;
namespace layout = korvel_testkit::layout;
namespace mdp = korvel_testkit::mdp;
using korvel_testkit::vuve::guid_text;
using korvel_vuve::metadata::PlacedBox;
using korvel_vuve::metadata::Point;

const float nan = std::numeric_limits<float>::quiet_NaN();

korvel_vuve::Guid vuve_guid(std::uint64_t n) { return *korvel_vuve::Guid::parse(guid_text(n)); }
Guid guid(std::uint64_t n) { return vuve_guid(n).bytes; }

// A box of the paper as the reader places it: counter-clockwise from the lower left.
PlacedBox box(double x0, double y0, double x1, double y1) {
    return PlacedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {(x0 + x1) / 2, (y0 + y1) / 2}};
}

PlacedBox points(std::size_t n) {
    PlacedBox out;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        out.outline.push_back({50 + 10 * std::cos(a), 25 + 10 * std::sin(a)});
    }
    return out;
}

records::SheetElements sheet_records() {
    records::SheetElements r;
    r.paper = {100, 50};
    return r;
}

TEST(SheetElements, PaperPointsOnTheRaster) {
    const auto transform = SheetTransform::make({100, 50}, {1000, 500});
    ASSERT_TRUE(transform);
    const auto outline = elements::polygon(box(10, 40, 20, 45).outline, *transform);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->points.front(), (RasterPoint{100, 100}));  // y turned downwards
    EXPECT_EQ(outline->bounds, (Box{100, 50, 200, 100}));
    for (auto [paper, raster] : {std::pair{korvel_vuve::metadata::PaperSize{0, 50}, std::pair{1000u, 500u}},
                                 std::pair{korvel_vuve::metadata::PaperSize{100, std::nan("")}, std::pair{1000u, 500u}},
                                 std::pair{korvel_vuve::metadata::PaperSize{100, 50}, std::pair{0u, 500u}}})
        EXPECT_FALSE(SheetTransform::make(paper, raster));
    // Conversion stops at the first point that reaches 1e9, keeping those before it; just
    // below 1e9 is 1e9 once stored in single precision.
    bool failed = false;
    const std::vector<Point> line = {{1, 0}, {1e9 - 100, 0}, {1e9, 0}, {5, 0}};
    EXPECT_EQ(to_sheet_points(line, 1, 1, 0, failed).size(), 2u);
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(to_sheet_points(std::vector<Point>{{1e9 - 1, 0}}, 1, 1, 0, failed).size(), 0u);
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_TRUE(to_sheet_points(std::vector<Point>{{std::nan(""), 0}}, 1, 1, 0, failed).empty());
    EXPECT_TRUE(failed);
    // Outlines of 3 to 64 points with an area.
    EXPECT_TRUE(elements::polygon(points(3).outline, *transform));
    EXPECT_TRUE(elements::polygon(points(64).outline, *transform));
    EXPECT_FALSE(elements::polygon(points(2).outline, *transform));
    EXPECT_FALSE(elements::polygon(points(65).outline, *transform));
    EXPECT_FALSE(elements::polygon(std::vector<Point>{{0, 0}, {10, 0}, {20, 0}}, *transform));  // no height
}

TEST(SheetElements, UnusableRecordsAreDroppedAndCounted) {
    records::SheetElements r = sheet_records();
    r.labels = {
        {box(1, 1, 2, 2), PlacedBox{{{0, 0}, {1, 1}}, {}}, 0, vuve_guid(1)},  // keeps its box, loses the element's
        {points(65), std::nullopt, 0, vuve_guid(2)},                          // dropped
        {box(1, 1, 2, 2), box(3, 3, 4, 4), 0, vuve_guid(3)},
    };
    r.element_links = {{box(1, 1, 2, 2), {}, 0}, {box(5, 5, 6, 6), {vuve_guid(4), vuve_guid(5)}, 0}};
    records::SheetZone stamp_only;
    stamp_only.box = PlacedBox{{{0, 0}, {1, 0}}, {}};
    stamp_only.stamp = box(10, 10, 20, 20);
    stamp_only.name = "Kitchen";
    records::SheetZone gone;
    gone.box = PlacedBox{};
    r.zones = {stamp_only, gone};

    const SheetTables tables = elements::convert_elements(r, {1000, 500});
    ASSERT_EQ(tables.labels.size(), 2u);
    EXPECT_EQ(tables.labels[0].element, guid(1));
    EXPECT_EQ(tables.labels[0].box, (Box{10, 480, 20, 490}));
    ASSERT_EQ(tables.elements.size(), 1u);  // only the third label placed its element
    EXPECT_EQ(tables.elements[0].guid, guid(3));
    ASSERT_EQ(tables.rows.size(), 1u);
    EXPECT_EQ(tables.rows[0].elements, (std::vector<Guid>{guid(4), guid(5)}));
    ASSERT_EQ(tables.zones.size(), 1u);
    EXPECT_FALSE(tables.zones[0].box);
    EXPECT_EQ(tables.zones[0].stamp, (Box{100, 300, 200, 400}));
    EXPECT_EQ(tables.zones[0].name, "Kitchen");
    EXPECT_EQ(tables.warning, "Skipped 3 unusable sheet element records");

    r.diagnostics = {korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Malformed, "Drawing 0: Missing label box"),
                     korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Malformed, "later")};
    EXPECT_EQ(elements::convert_elements(r, {1000, 500}).warning, "Drawing 0: Missing label box");
    const SheetTables unplaced = elements::convert_elements(r, {0, 500});
    EXPECT_TRUE(unplaced.labels.empty() && unplaced.zones.empty() && unplaced.rows.empty());
    EXPECT_EQ(unplaced.warning, "Sheet element paper size is unavailable");
    EXPECT_EQ(elements::convert_elements(sheet_records(), {1000, 500}).warning, std::nullopt);
}

// The inner corner of an L-shaped room is outside; its inner arm, which the edge-by-edge test
// reads as outside, is inside.
TEST(SheetElements, PointsInOutlines) {
    const std::vector<RasterPoint> ell = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    const std::vector<RasterPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Box bounds{0, 0, 10, 10};
    struct Case {
        const std::vector<RasterPoint>* outline;
        RasterPoint p;
        bool inside;
    } cases[] = {
        {&ell, {2, 8}, true},       // the inner arm
        {&ell, {8, 2}, true},
        {&ell, {7, 7}, false},      // the notch
        {&ell, {4, 7}, true},       // on the inner edge
        {&ell, {10, 8}, false},     // on an edge's line, past its end
        {&ell, {7, 4}, true},
        {&square, {5, 5}, true},
        {&square, {10, 3}, true},   // on an edge
        {&square, {10.0001f, 3}, false},
        {&square, {nan, 3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elements::polygon_contains(*c.outline, bounds, c.p), c.inside) << c.p.x << ", " << c.p.y;
    // Without points an outline holds its whole bounds.
    EXPECT_TRUE(elements::polygon_contains({}, bounds, {10, 10}));
    EXPECT_FALSE(elements::polygon_contains({}, bounds, {11, 10}));
    // Paper outlines (y up) by the same rule.
    const std::vector<Point> paper_ell = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    EXPECT_TRUE(elements::polygon_contains(paper_ell, Point{2, 8}));
    EXPECT_FALSE(elements::polygon_contains(paper_ell, Point{7, 7}));
}

TEST(SheetElements, PropertyValuesAndZeroAreas) {
    using korvel_vuve::metadata::PropertyBlock;
    const std::vector<PropertyBlock> groups = {
        {"General", {{"type", "lower case"}, {"Type", "   "}}},
        {"More", {{"Type", " Wall \t"}, {"Type", "Later"}, {"Library Part Name", "Door 18"}}},
    };
    EXPECT_EQ(elements::find_by_name(groups, "Type"), "Wall");
    EXPECT_EQ(elements::find_by_name(groups, "Library Part Name"), "Door 18");
    EXPECT_EQ(elements::find_by_name(groups, "Name"), std::nullopt);

    const struct {
        std::string_view text;
        bool zero;
    } texts[] = {
        {"0.00 m²", true}, {"0,0 sq ft", true}, {"000 SF", true}, {"Area: 0 m2", true}, {"0ft²", true},
        {"0.5 m²", false}, {"0 m", false},       {"m² 0", false},  {"none", false},     {"0.00 mm", false},
    };
    for (const auto& t : texts) EXPECT_EQ(elements::is_zero_area_text(t.text), t.zero) << t.text;
}

TEST(SheetElements, SortedItemsAndGroupCentres) {
    // Stable for short and long lists alike.
    for (std::size_t n : {5u, 20u, 21u, 200u}) {
        std::vector<std::pair<int, std::size_t>> items;
        for (std::size_t i = 0; i < n; ++i) items.push_back({static_cast<int>((i * 7) % 3), i});
        const auto sorted =
            elements::sorted_items(std::span<const std::pair<int, std::size_t>>(items),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(sorted.size(), n);
        for (std::size_t i = 1; i < n; ++i)
            EXPECT_TRUE(sorted[i - 1]->first < sorted[i]->first ||
                        (sorted[i - 1]->first == sorted[i]->first && sorted[i - 1]->second < sorted[i]->second));
    }
    const std::vector<RasterPoint> pts = {{0, 0}, {10, 20}, {20, 40}};
    const auto centres = elements::group_centres({{4, {0, 1, 2}}, {7, {2}}, {9, {1, 5}}}, pts);
    ASSERT_EQ(centres.size(), 3u);
    EXPECT_EQ(centres[0].centre, (RasterPoint{10, 20}));
    EXPECT_EQ(centres[1].centre, (RasterPoint{20, 40}));
    EXPECT_EQ(centres[2].centre, (RasterPoint{5, 10}));  // a number past the points adds nothing
    EXPECT_EQ(centres[2].key, 9u);
}

TEST(SheetElements, MarkMatches) {
    using Item = korvel_app::helpers::MarkItem<int, char>;
    const std::vector<Item> items = {{{1, 2}, {}}, {{3}, {{'z', 5}}}, {{}, {{'r', 5}}}, {{}, {}}};
    const std::vector<bool> marked = korvel_app::helpers::mark_matches<int, char>(items, {2}, {{'z', {5}}});
    EXPECT_EQ(marked, (std::vector<bool>{true, true, false, false}));
}

// ---- Through a generated project -------------------------------------------------------------

struct Project {
    std::shared_ptr<korvel_testkit::MemorySource> bytes;
    korvel_content::lib::Source source;
};

// Sheet 0 labels and links the elements `labels` and `links` name; model 1 publishes 0xe001
// with properties, 0xe002 as a document that is no element's, and 0xe003 twice. With `over`,
// model 2's package lists more documents than its member index may hold; its GUID goes there.
Project project(std::vector<std::uint64_t> labels, std::vector<std::uint64_t> links = {},
                std::string* over = nullptr) {
    layout::Layout sheet;
    sheet.drawings.resize(1);
    auto& view = sheet.drawings[0].views[0];
    layout::LabelList list;
    for (std::uint64_t n : labels) list.labels.push_back({.elem_id = guid_text(n), .elem_box = "1;1;3;3"});
    view.label_lists = {list};
    if (!links.empty()) {
        layout::ElemLink link;
        link.elems.clear();
        for (std::uint64_t n : links) link.elems.push_back({.id = guid_text(n)});
        view.element_link_lists = {layout::ElemLinkList{{link}}};
    }
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.add_sheet(layout::sheet_spec(sheet));
    builder.add_model({.mdp_payload = [](const std::string&) {
        return mdp::MdpBuilder()
            .element({.id = guid_text(0xe001),
                      .name = "Door 1",
                      .type = "DOOR",
                      .blocks = {{"General", {{"Type", " D1 ", ""}, {"Library Part Name", "Door 18", ""}}}}})
            .add(guid_text(0xe002) + ".xml", "<Other/>")
            .add(guid_text(0xe003) + ".xml", "<Elem/>")
            .add(guid_text(0xe003) + ".XML", "<Elem/>")
            .build();
    }});
    if (over)
        *over = builder.add_model({.mdp_payload = [](const std::string&) {
            return mdp::MdpBuilder().element({.id = guid_text(0xe004)}).padded_to_index_size(8'388'609).build();
        }});
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(builder.build());
    auto source = korvel_content::lib::Source::open(bytes, 1 << 20);
    if (!source) throw std::runtime_error(source.error().display_text());
    return {bytes, std::move(*source)};
}

TEST(SheetElements, ResolvedAgainstTheProjectsModels) {
    const Project p = project({0xe001, 0xe002, 0xe001, 0xe003, 0xe004}, {0xe004, 0xe001});
    const auto read = elements::reader_helper(p.source, 0, {1000, 1000}, {});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->labels.size(), 5u);
    EXPECT_EQ(read->elements.size(), 4u);  // one per element, from the labels' element boxes
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->warning, std::nullopt);
    // Found with details; found without them; ambiguous and missing ones get no entry.
    ASSERT_EQ(read->described.size(), 2u);
    const DescribedElement* door = elements::find_by_guid(*read, guid(0xe001));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->models, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(door->name, "Door 1");
    EXPECT_EQ(door->type_tag, "DOOR");
    EXPECT_EQ(door->type, "D1");
    EXPECT_EQ(door->library_part_name, "Door 18");
    const DescribedElement* other = elements::find_by_guid(*read, guid(0xe002));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->type, std::nullopt);
    EXPECT_FALSE(elements::find_by_guid(*read, guid(0xe003)));

    EXPECT_EQ(elements::reader_helper(p.source, 0, {1000, 1000}, [] { return true; }).error(), "Canceled");
    // A sheet that cannot be read shows no elements and says why.
    const auto model = elements::reader_helper(p.source, 1, {1000, 1000}, {});
    ASSERT_TRUE(model);
    EXPECT_EQ(model->warning, "publishing entry is not a 2D sheet");
    // A changed file fails the resolution.
    SheetTables tables = *read;
    tables.described.clear();
    p.bytes->set_changed(true);
    EXPECT_FALSE(elements::resolve_elements(tables, p.source, {}));
}

// A model whose element documents cannot be listed is skipped, and the sheet says so.
TEST(SheetElements, AModelThatCannotBeSearchedIsTheWarning) {
    std::string over;
    const Project p = project({0xe001, 0xe004}, {}, &over);
    const auto read = elements::reader_helper(p.source, 0, {1000, 1000}, {});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->warning, over + ".mdp: BXPK index resource limit exceeded");
    const DescribedElement* door = elements::find_by_guid(*read, guid(0xe001));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->models, (std::vector<std::uint64_t>{1}));
    EXPECT_FALSE(elements::find_by_guid(*read, guid(0xe004)));
}

TEST(SheetElements, AtMostTheFirst4096Resolved) {
    std::vector<std::uint64_t> labels;
    for (std::uint64_t n = 0; n < 4096; ++n) labels.push_back(0x10000 + n);
    labels.push_back(0x10000);  // a repeated identity counts once
    labels.push_back(0xe001);   // the 4,097th distinct one
    const Project p = project(labels);
    const auto read = elements::reader_helper(p.source, 0, {1000, 1000}, {});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->warning, "Resolved the first 4096 of 4097 sheet elements");
    EXPECT_TRUE(read->described.empty());  // 0xe001 lay past the first 4,096
}

}  // namespace
}  // namespace sheet_elements_test
