// A sheet's links on its raster: regions and markers, destinations among the sheets that can be
// shown (the sheet being read offered last), unusable links counted, markers grouped by zoom,
// and the region under the pointer; through a generated project as the reader reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_app/sheet/links.hpp"
#include "korvel_app/sheet/reading.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace sheet_links_test {
namespace {

using namespace korvel_app::sheet;
namespace vlinks = korvel_vuve::metadata::sheet_links;
using korvel_content::lib::CatalogItem;
using korvel_vuve::metadata::Point;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Catalog: 0 and 2 are sheets that can be shown, 1 a model, 3 a sheet that cannot.
const std::vector<CatalogItem> catalog = {
    {.kind = CatalogItem::Kind::Sheet, .available = true},
    {.kind = CatalogItem::Kind::Model, .available = true},
    {.kind = CatalogItem::Kind::Sheet, .available = true},
    {.kind = CatalogItem::Kind::Sheet, .available = false},
};

vlinks::SheetLink record(std::vector<Point> outline, std::vector<std::uint64_t> targets = {2}) {
    vlinks::SheetLink link;
    link.outline = std::move(outline);
    link.anchor = {5, 5};
    if (!targets.empty()) link.unresolved.reset();
    for (std::uint64_t t : targets) link.targets.push_back({.sheet = t});
    return link;
}

std::vector<Point> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::vector<Point> ring(std::size_t n) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        out.push_back({50 + 10 * std::cos(a), 50 + 10 * std::sin(a)});
    }
    return out;
}

vlinks::SheetLinks sheet(std::vector<vlinks::SheetLink> links) {
    vlinks::SheetLinks out{.sheet = 0};
    out.paper = {100, 100};
    out.links = std::move(links);
    return out;
}

// Paper of 100 × 100 on a raster of 1000 × 1000.
SheetLinks convert(std::vector<vlinks::SheetLink> links) {
    return links::convert_links(sheet(std::move(links)), {1000, 1000}, catalog, 0);
}

TEST(SheetLinks, RegionsAndUnusableLinks) {
    auto huge = record(square(0, 0, 100, 100));
    huge.outline[1].x = 1e8;  // converted to exactly 1e9
    const SheetLinks links = convert({record(ring(2)), record(ring(3)), record(ring(64)), record(ring(65)), huge});
    ASSERT_EQ(links.entries.size(), 2u);
    EXPECT_EQ(links.entries[0].outline.size(), 3u);
    EXPECT_EQ(links.entries[1].outline.size(), 64u);
    EXPECT_EQ(links.note, "Skipped 3 unusable link regions");
    const SheetLinks one = convert({record(square(10, 10, 20, 30))});
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0].region, (Box{100, 700, 200, 900}));
    EXPECT_EQ(one.note, std::nullopt);

    // The reader's first warning wins, skipped links or not.
    auto warned = sheet({record(ring(2))});
    warned.diagnostics = {korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Unsupported, "Drawing 0: first"),
                          korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Unsupported, "second")};
    EXPECT_EQ(links::convert_links(warned, {1000, 1000}, catalog, 0).note, "Drawing 0: first");
    const SheetLinks unplaced = links::convert_links(sheet({record(ring(3))}), {1000, 0}, catalog, 0);
    EXPECT_TRUE(unplaced.entries.empty());
    EXPECT_EQ(unplaced.note, "Sheet link paper size is unavailable");
}

TEST(SheetLinks, Markers) {
    auto inside = record(square(0, 0, 10, 10));  // anchor (5, 5)
    auto outside = record(square(20, 20, 40, 30));
    auto hidden = record(square(0, 0, 10, 10));
    hidden.source_marker = vlinks::SourceMarker::Hidden;
    auto far = record(square(0, 0, 10, 10));
    far.anchor = {std::nan(""), 5};
    // An L-shaped region whose anchor lies in its inner arm keeps it there.
    auto ell = record({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}});
    ell.anchor = {2, 8};
    const SheetLinks links = convert({inside, outside, hidden, far, ell});
    ASSERT_EQ(links.entries.size(), 5u);
    EXPECT_EQ(links.entries[0].marker, (RasterPoint{50, 950}));
    EXPECT_EQ(links.entries[1].marker, (RasterPoint{300, 750}));  // the centre of the region's bounds
    EXPECT_EQ(links.entries[2].marker, std::nullopt);
    EXPECT_EQ(links.entries[3].marker, (RasterPoint{50, 950}));
    EXPECT_EQ(links.entries[4].marker, (RasterPoint{20, 920}));
    EXPECT_EQ(links::link_marker_anchor(ell), (Point{2, 8}));
    EXPECT_EQ(links::link_marker_anchor(outside), (Point{30, 25}));
    auto bare = record({});
    EXPECT_EQ(links::link_marker_anchor(bare), (Point{5, 5}));
    bare.anchor = {INFINITY, 0};
    EXPECT_EQ(links::link_marker_anchor(bare), std::nullopt);
    auto extreme = record(square(-1.7e308, 0, 1.7e308, 1));
    extreme.anchor = {std::nan(""), 0};
    EXPECT_EQ(links::link_marker_anchor(extreme), (Point{0, 0.5}));  // halved before they are added
}

TEST(SheetLinks, Destinations) {
    auto unpublished = record(square(0, 0, 10, 10), {});
    unpublished.unresolved = korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Missing, "Target was not published as a sheet");
    auto ambiguous = record(square(0, 0, 10, 10), {});
    ambiguous.unresolved = korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Ambiguous, "several");
    auto unchecked = record(square(0, 0, 10, 10), {});
    unchecked.unresolved = korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Unsupported, "unchecked");
    const SheetLinks links = convert({
        record(square(0, 0, 10, 10), {0}),        // only the sheet being read
        record(square(0, 0, 10, 10), {0, 2}),     // another first, the sheet itself after
        record(square(0, 0, 10, 10), {1, 3, 9}),  // a model, a sheet that cannot show, nothing
        unpublished, ambiguous, unchecked,
    });
    ASSERT_EQ(links.entries.size(), 6u);
    EXPECT_EQ(links.entries[0].target.sheet, 0u);
    EXPECT_TRUE(links.entries[0].alternatives.empty());
    EXPECT_EQ(links.entries[1].target.sheet, 2u);
    ASSERT_EQ(links.entries[1].alternatives.size(), 1u);
    EXPECT_EQ(links.entries[1].alternatives[0].sheet, 0u);
    const auto both = links::destinations(links.entries[1]);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->sheet, 2u);
    EXPECT_EQ(both[1]->sheet, 0u);
    struct {
        std::size_t index;
        UnavailableKind kind;
        std::string reason;
    } unavailable[] = {
        {2, UnavailableKind::NotDisplayable, "Destination sheet cannot be displayed"},
        {3, UnavailableKind::NotPublished, "Target was not published as a sheet"},
        {4, UnavailableKind::Ambiguous, "several"},
        {5, UnavailableKind::Unsupported, "unchecked"},
    };
    for (const auto& u : unavailable) {
        const LinkEntry& link = links.entries[u.index];
        EXPECT_FALSE(link.target.resolved());
        EXPECT_EQ(link.target.unavailable, u.kind);
        EXPECT_EQ(link.target.reason, u.reason);
        EXPECT_TRUE(link.alternatives.empty());
        EXPECT_TRUE(links::destinations(link).empty());
    }
}

LinkEntry marked(float x, float y) {
    LinkEntry link;
    link.region = Box{x - 1, y - 1, x + 1, y + 1};
    link.marker = RasterPoint{x, y};
    return link;
}

TEST(SheetLinks, Clusters) {
    // (-27, 57) and (27, 57) join first; their mean (0, 57) lies 57 from (0, 0), which joins next.
    const std::vector<LinkEntry> three = {marked(-27, 57), marked(27, 57), marked(0, 0)};
    const auto joined = links::cluster_links(three, 60);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].position, (RasterPoint{0, 38}));
    EXPECT_EQ(joined[0].members, (std::vector<std::size_t>{2, 0, 1}));  // by marker, y first
    // Exactly one radius apart is not close.
    EXPECT_EQ(links::cluster_links(std::vector<LinkEntry>{marked(0, 0), marked(60, 0)}, 60).size(), 2u);
    EXPECT_EQ(links::cluster_links(std::vector<LinkEntry>{marked(0, 0), marked(0, 59.99f)}, 60).size(), 1u);
    // Identical markers group at any valid radius, never without one; clusters come by position.
    const std::vector<LinkEntry> same = {marked(5, 9), marked(5, 9), marked(1, 2)};
    for (float radius : {1e-40f, 1.0f, 8.0f}) {  // (1, 2) lies 8.06 from (5, 9)
        const auto c = links::cluster_links(same, radius);
        ASSERT_EQ(c.size(), 2u) << radius;
        EXPECT_EQ(c[0].members, (std::vector<std::size_t>{2}));
        EXPECT_EQ(c[1].members, (std::vector<std::size_t>{0, 1}));
    }
    for (float radius : {inf, nan, 0.0f, -5.0f}) {
        const auto c = links::cluster_links(same, radius);
        ASSERT_EQ(c.size(), 3u) << radius;
        EXPECT_EQ(c[0].members, (std::vector<std::size_t>{0}));  // in link order
    }
    // Links without a marker are not grouped.
    std::vector<LinkEntry> mixed = same;
    mixed[0].marker.reset();
    EXPECT_EQ(links::cluster_links(mixed, 1000).size(), 1u);

    EXPECT_FLOAT_EQ(links::cluster_radius(1), 60);
    EXPECT_FLOAT_EQ(links::cluster_radius(2), 30);
    EXPECT_FLOAT_EQ(links::cluster_radius(1.5f), 60 / std::sqrt(2.0f));  // rounded down to 2^(1/2)
    EXPECT_EQ(links::cluster_radius(0), inf);
    EXPECT_EQ(links::cluster_radius(nan), inf);
}

TEST(SheetLinks, ClustersAreKeptWhileLinksAndRadiusStay) {
    auto list = std::make_shared<SheetLinks>();
    list->entries = {marked(0, 0), marked(10, 0)};
    const std::shared_ptr<const SheetLinks> shared = list;
    links::ClusterCache cache;
    const auto* first = &cache.clusters(shared, 20);
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(&cache.clusters(shared, 20), first);
    // The cache holds the list it clustered: the same list changed in place is not noticed, a
    // new list or radius is.
    list->entries.push_back(marked(500, 500));
    EXPECT_EQ(cache.clusters(shared, 20).size(), 1u);
    EXPECT_EQ(cache.clusters(shared, 5).size(), 3u);
    EXPECT_EQ(cache.clusters(std::make_shared<const SheetLinks>(*list), 5).size(), 3u);
    EXPECT_TRUE(cache.clusters(nullptr, 5).empty());
}

TEST(SheetLinks, RegionUnderThePointer) {
    std::vector<LinkEntry> list = convert({record(square(0, 0, 50, 50)), record(square(20, 20, 60, 60)),
                                           record({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}})})
                                      .entries;
    for (LinkEntry& link : list) link.marker.reset();
    // Raster points: paper (x, y) is (10x, 1000 - 10y).
    EXPECT_EQ(links::region_at(list, {300, 700}), 1u);  // the topmost of two
    EXPECT_EQ(links::region_at(list, {100, 900}), 0u);
    EXPECT_EQ(links::region_at(list, {20, 920}), 2u);   // the inner arm of the L
    EXPECT_EQ(links::region_at(list, {70, 930}), 0u);   // its notch: the link below
    EXPECT_EQ(links::region_at(list, {900, 100}), std::nullopt);
    EXPECT_EQ(links::region_at(list, {nan, 500}), std::nullopt);
    list[1].marker = RasterPoint{400, 600};  // a link with a marker is found by its marker
    EXPECT_EQ(links::region_at(list, {300, 700}), 0u);
}

// Through a generated project as the reader reads it: sheet 0 links to a drawing of sheet 1 and
// to sheet 0's own drawing; one link has no box.
TEST(SheetLinks, ReadFromAProject) {
    namespace layout = korvel_testkit::layout;
    const std::string section = "00000000-0000-0000-0000-0000000d0001";
    const std::string own = "00000000-0000-0000-0000-0000000d0002";
    layout::Layout source_sheet;
    source_sheet.drawings.resize(1);
    source_sheet.drawings[0].id = own;
    source_sheet.drawings[0].views[0].link_lists = {
        layout::links(1, {.box = "1;2;3;4", .guid = section, .source_marker = "1"}),
        layout::links(1, {.guid = own, .source_marker = "0"}), layout::links(1, {.box = std::nullopt})};
    layout::Layout target_sheet;
    target_sheet.drawings.resize(1);
    target_sheet.drawings[0].id = section;
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.add_sheet(layout::sheet_spec(source_sheet));
    builder.add_sheet(layout::sheet_spec(target_sheet));
    auto source = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(builder.build()), 0);
    ASSERT_TRUE(source) << source.error().display_text();
    const auto records = source->sheet_links(0);
    ASSERT_TRUE(records) << records.error().display_text();

    const SheetLinks links = ratio_over_list(*records, {1000, 1000}, source->catalog());
    EXPECT_EQ(links.note, "Drawing 0: Missing link box");
    ASSERT_EQ(links.entries.size(), 2u);
    const LinkEntry& to_section = links.entries[0];
    EXPECT_EQ(to_section.region, (Box{10, 960, 30, 980}));  // paper 100 × 100
    EXPECT_EQ(to_section.marker, (RasterPoint{20, 970}));
    EXPECT_EQ(to_section.target.sheet, 1u);
    EXPECT_EQ(to_section.target.kind, LinkKind::Area);
    EXPECT_EQ(to_section.target.area, (std::array<double, 4>{0, 0, 10, 10}));  // the drawing's frame
    EXPECT_EQ(to_section.target.drawing, (DrawingRef{1, 0}));
    EXPECT_EQ(links.entries[1].target.sheet, 0u);
    EXPECT_EQ(links.entries[1].marker, std::nullopt);

    // Agents open sources with a 24 MiB cache budget; a failure is the user's failure.
    const auto control = open_source_for_control(std::make_shared<korvel_testkit::MemorySource>(builder.build()));
    ASSERT_TRUE(control) << control.error().fmt();
    EXPECT_EQ(control->cache_budget(), 25'165'824u);
    const auto refused = open_source_for_control(std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::ascii("not a project")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, korvel_app::failure::UserFailure::ContentDamaged);
}

}  // namespace
}  // namespace sheet_links_test
