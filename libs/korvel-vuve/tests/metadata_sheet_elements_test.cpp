// Sheet element records: zones with stamps and properties, labels, element links, the order of
// their issues, the sheet-wide limits and cancellation, and a sheet's records in its project.
#include "korvel_vuve/metadata/sheet_elements.hpp"

#include <gtest/gtest.h>

#include "korvel_vuve/metadata/drawings.hpp"
#include "metadata_fixtures.hpp"

namespace korvel_vuve::metadata::sheet_elements {
namespace metadata_sheet_elements_test {
namespace {

namespace layout = korvel_testkit::layout;
using korvel_testkit::vuve::ProjectBuilder;
using testing::open_project;
using testing::ParsedXml;
using testing::messages;
using testing::sheet_spec;

// Keeps the result beside the records, so a test can look at what was collected before a failure.
struct ElementsRead {
    VuveResult<void> result;
    SheetElements elements;
    SheetElementCounts counts;
};

// All drawings add to the same elements and counts, which is what makes the limits hold for the
// sheet and not for each drawing. The running index, from 0, is the number seen in messages such
// as "Drawing 1: ...".
ElementsRead read_layout_elements(const layout::Layout& sheet, const CancelProbe& cancel = NeverCancelled{}) {
    const ParsedXml xml(sheet.text(), xml::limits::large);
    ElementsRead out;
    std::uint64_t index = 0;
    for (const xml::Node drawing : layout_drawings(xml.find("Layout"))) {
        out.result = read_elements(drawing, index++, out.elements, {100, 100}, out.counts, cancel);
        // The first failure ends the sheet, and the records read up to then stay in the output.
        if (!out.result) break;
    }
    return out;
}

// Assigning the list replaces the view a new drawing starts with. Adding to it would give two
// views, which the reader reports as ambiguous.
layout::Layout one_view(layout::View view) {
    layout::Layout sheet;
    sheet.drawings.push_back({});
    sheet.drawings[0].views = {std::move(view)};
    return sheet;
}

const std::string element_a = "00000000-0000-0000-0000-00000000e00a";
const std::string element_b = "00000000-0000-0000-0000-00000000e00b";

TEST(SheetElementsReader, Zones) {
    layout::View view;
    layout::ZoneList list;
    // 0: a stamp only, inside the frame; 1: box and stamp outside; 2: a bad identity; 3: another
    // child; 4: neither box; 5: properties; 6: a flat box beside a stamp.
    list.zones.push_back({.box = std::nullopt, .stamp_box = "2;2;3;3"});
    // Leaves neither a record nor an issue: lying outside the frame is not an error. It still
    // counts as a record read.
    list.zones.push_back({.box = "50;50;60;60", .stamp_box = "70;70;80;80"});
    // The bad id costs the zone only its link to an element. The zone stays, with its name
    // trimmed.
    list.zones.push_back({.id = "not a GUID", .name = "  Kitchen  "});
    list.zones.push_back({.content = "<Other/>"});
    list.zones.push_back({.box = std::nullopt});
    layout::Zone with_properties{.id = element_a, .name = std::string(300, 'n'), .number = "   ", .category = "Wet"};
    // The value is cut from 2000 to 1024 characters. The property with a blank name keeps its
    // place as an empty one, while the one with an unknown attribute is reported and left out.
    with_properties.property_lists = {{{.name = "Area", .value = std::string(2000, 'v')}, {.name = "  "}},
                                      {{.name = "Bad", .extra = {{"unit", "m2"}}}}};
    list.zones.push_back(with_properties);
    // From x = 4 to x = 4 the box has no width, so it is reported and dropped. The stamp alone
    // then keeps the zone.
    list.zones.push_back({.box = "4;4;4;5", .stamp_box = "2;2;3;3"});
    view.zone_lists = {list};

    const ElementsRead read = read_layout_elements(one_view(view));
    ASSERT_TRUE(read.result);
    // One issue each for zones 2 to 6, in the order they are written. Zones 0 and 1 add none.
    EXPECT_EQ(messages(read.elements.diagnostics),
              (std::vector<std::string>{"Malformed: Drawing 0: Zone id must be a nonzero GUID",
                                        "Unsupported: Drawing 0: Unsupported Zone attributes or content",
                                        "Missing: Drawing 0: Zone has neither box nor stampBox",
                                        "Unsupported: Drawing 0: Unsupported Property attributes or content",
                                        "Malformed: Drawing 0: Zone box must have positive area"}));
    const auto& zones = read.elements.zones;
    // Zones 0, 2, 5 and 6 of the input remain, so zones[1] below is input zone 2, zones[2] is 5
    // and zones[3] is 6.
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_FALSE(zones[0].box);
    ASSERT_TRUE(zones[0].stamp);
    // The anchor is the middle of the box: halfway between 2 and 3 on both axes.
    EXPECT_EQ(zones[0].stamp->anchor, (Point{2.5, 2.5}));
    EXPECT_EQ(zones[1].name, "Kitchen");
    EXPECT_FALSE(zones[1].element);
    EXPECT_EQ(zones[2].element, Guid::parse(element_a).value());
    EXPECT_EQ(zones[2].name, std::string(256, 'n'));
    EXPECT_EQ(zones[2].number, std::nullopt);
    EXPECT_EQ(zones[2].category, "Wet");
    EXPECT_EQ(zones[2].properties, (std::vector<ZoneProperty>{{"Area", std::string(1024, 'v')}, {}}));
    EXPECT_FALSE(zones[3].box);
    EXPECT_TRUE(zones[3].stamp);
    // All three properties count, also the refused one.
    EXPECT_EQ(read.counts.references, 3u);
    // All seven zones count, also those that gave no record.
    EXPECT_EQ(read.counts.records, 7u);
}

TEST(SheetElementsReader, LabelsAndElementLinks) {
    layout::View view;
    // The first and third are reported and dropped for want of an id or a box. The second has a
    // flat element box, which costs it only that box. The fourth lies outside and vanishes
    // silently, so the second and the fifth remain.
    view.label_lists = {layout::LabelList{{
        {.elem_id = std::nullopt},
        {.elem_id = element_a, .box = "1;1;2;2", .elem_box = "5;5;5;6"},
        {.elem_id = element_b, .box = std::nullopt},
        {.elem_id = element_b, .box = "40;40;50;50"},
        {.elem_id = element_b, .box = "1;1;2;2", .elem_box = "3;3;4;4"},
    }}};
    // An Elem without an id is reported by itself, and a link left with no element gets one more
    // issue, so the second link causes three messages. The third is dropped for its missing box.
    view.element_link_lists = {layout::ElemLinkList{{
        {.elems = {{.id = element_b}, {.id = element_a}, {.id = element_b}}},
        {.elems = {{.id = std::nullopt}, {.id = std::nullopt}}},
        {.box = std::nullopt},
    }}};
    const ElementsRead read = read_layout_elements(one_view(view));
    ASSERT_TRUE(read.result);
    EXPECT_EQ(messages(read.elements.diagnostics),
              (std::vector<std::string>{"Missing: Drawing 0: Label requires an elem_id",
                                        "Malformed: Drawing 0: Label element box must have positive area",
                                        "Missing: Drawing 0: Missing Label box",
                                        "Missing: Drawing 0: Element link Elem requires an id",
                                        "Missing: Drawing 0: Element link Elem requires an id",
                                        "Missing: Drawing 0: Element link has no usable element",
                                        "Missing: Drawing 0: Missing Element link box"}));
    const auto& labels = read.elements.labels;
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_FALSE(labels[0].element_box);
    EXPECT_EQ(labels[1].element, Guid::parse(element_b).value());
    ASSERT_TRUE(labels[1].element_box);
    // The middle of "3;3;4;4".
    EXPECT_EQ(labels[1].element_box->anchor, (Point{3.5, 3.5}));
    ASSERT_EQ(read.elements.element_links.size(), 1u);
    // The repeated element is listed once, and the order is that of first appearance: b, then a.
    EXPECT_EQ(read.elements.element_links[0].elements,
              (std::vector<Guid>{Guid::parse(element_b).value(), Guid::parse(element_a).value()}));
}

TEST(SheetElementsReader, DrawingRulesAndIssueOrder) {
    layout::Layout sheet;
    sheet.drawings.resize(3);
    // 0: an empty zone list needs no frame; 1: two views; 2: element links written before zones.
    sheet.drawings[0].frame.reset();
    sheet.drawings[0].views[0].zone_lists = {layout::ZoneList{}};
    // The second view is empty and still makes the drawing ambiguous. That is one issue for the
    // drawing, and the sheet goes on to the next one.
    sheet.drawings[1].views = {layout::View{.label_lists = {layout::labels(1)}}, layout::View{}};
    sheet.drawings[2].views[0].element_link_lists = {layout::element_links(1, {.box = std::nullopt})};
    // The zone box has two numbers where four are needed, and the label has no id. Each of the
    // three lists thus yields one issue.
    sheet.drawings[2].views[0].content = "<ZoneList><Zone box=\"1;1\"/></ZoneList><LabelList><Label/></LabelList>";
    const ElementsRead read = read_layout_elements(sheet);
    ASSERT_TRUE(read.result);
    // Issues come by drawing, then zones, labels and element links, whatever the order in the
    // document: the link issue is last although its list is written first. Drawing 0 adds nothing,
    // since a frame is needed only once there is a record to place.
    EXPECT_EQ(messages(read.elements.diagnostics),
              (std::vector<std::string>{"Ambiguous: Drawing 1: Drawing has multiple element record views",
                                        "Malformed: Drawing 2: Wrong drawing coordinate count",
                                        "Missing: Drawing 2: Label requires an elem_id",
                                        "Missing: Drawing 2: Missing Element link box"}));
}

TEST(SheetElementsReader, SheetLimits) {
    // The records are split over two drawings and two kinds, so the limit is reached only if one
    // count serves the whole sheet: 16,000 labels + 384 zones = 16,384 still pass, and one more
    // zone fails. Their boxes lie outside the frame, which shows that records count even when
    // nothing is kept.
    const auto records_over = [](std::size_t second) {
        layout::Layout sheet;
        sheet.drawings.resize(2);
        sheet.drawings[0].views[0].label_lists = {layout::labels(16'000, {.box = "50;50;60;60"})};
        sheet.drawings[1].views[0].zone_lists = {layout::zones(second, {.box = "50;50;60;60"})};
        return read_layout_elements(sheet).result;
    };
    EXPECT_TRUE(records_over(384));
    EXPECT_EQ(records_over(385).error(),
              vuve_error(VuveErrorKind::WorkLimit, "More than 16384 element records on the source sheet"));

    // Takes the total wanted: two references come from the Elems of one link and the rest are
    // properties of one zone. For 131,072 that is 131,070 + 2. The argument must be at least 2, as
    // the unsigned subtraction would wrap around below that.
    const auto references_over = [](std::size_t properties) {
        layout::Zone zone;
        zone.property_lists = {std::vector<layout::Property>(properties - 2)};
        layout::View view{.zone_lists = {layout::ZoneList{{zone}}}, .element_link_lists = {layout::element_links(1, {.elems = {{}, {}}})}};
        return read_layout_elements(one_view(view)).result;
    };
    EXPECT_TRUE(references_over(131'072));
    EXPECT_EQ(references_over(131'073).error(),
              vuve_error(VuveErrorKind::WorkLimit, "More than 131072 element references on the source sheet"));
}

TEST(SheetElementsReader, CancellationEvery256Records) {
    // Two full groups of 256 and one more record, so a third question is asked only if the count
    // carries on past the second group.
    layout::View view{.label_lists = {layout::labels(513)}};
    int asked = 0;
    // Counts the questions and would cancel only after 100 of them, far more than are expected.
    const CallbackProbe counting([&] { return ++asked > 100; });
    EXPECT_TRUE(read_layout_elements(one_view(view), counting).result);
    EXPECT_EQ(asked, 3);  // before the 1st, 257th and 513th record

    // Both probes capture this counter by reference, so it has to start again at zero.
    asked = 0;
    const CallbackProbe second([&] { return ++asked == 2; });
    const ElementsRead read = read_layout_elements(one_view(view), second);
    EXPECT_EQ(read.result.error(), vuve_error(VuveErrorKind::Cancelled, "Sheet element reading canceled"));
    // The second question comes before the 257th record, so exactly the first group was read, and
    // cancelling doesn't discard it.
    EXPECT_EQ(read.elements.labels.size(), 256u);
}

TEST(SheetElementGeometry, ALargeLayoutOfItsProject) {
    // Over 1 MiB of layout, so it is streamed and selected, and the records read with the large
    // limits.
    layout::Layout sheet;
    sheet.drawings.resize(2);
    sheet.drawings[0].views[0].label_lists = {layout::labels(9'000)};
    sheet.drawings[1].views[0].zone_lists = {layout::zones(2, {.box = std::nullopt})};
    sheet.drawings[1].views[0].link_lists = {layout::links(3)};
    // Well above 1 MiB, which is 1,048,576 bytes, so the size doesn't hinge on how long the
    // generated records happen to be.
    sheet.pad_to = 2'000'000;
    ProjectBuilder project;
    const std::string id = project.add_sheet(sheet_spec(sheet));
    const auto opened = open_project(project.build());

    const auto elements = read_sheet_element_geometry(*opened.project, 0, NeverCancelled{});
    ASSERT_TRUE(elements) << elements.error().diagnostic_text();
    EXPECT_EQ(elements->labels.size(), 9'000u);
    // The index is that of the drawing on the sheet, counted from 0.
    EXPECT_EQ(elements->labels.back().drawing, 0u);
    // One for each of the two zones without boxes. The links in the same view add none.
    ASSERT_EQ(elements->diagnostics.size(), 2u);
    EXPECT_EQ(elements->diagnostics[0].message, "Drawing 1: Zone has neither box nor stampBox");
    // Read through the project, an issue also names the layout file of its sheet, made from the
    // sheet's id.
    EXPECT_EQ(elements->diagnostics[0].path, (std::vector<std::string>{id + ".xml"}));

    // Cancelling from the very first question gives the same error as the direct reader, so
    // callers see one message on either route.
    const CallbackProbe cancelled([] { return true; });
    EXPECT_EQ(read_sheet_element_geometry(*opened.project, 0, cancelled).error(),
              vuve_error(VuveErrorKind::Cancelled, "Sheet element reading canceled"));
}

}  // namespace
}  // namespace metadata_sheet_elements_test
}  // namespace korvel_vuve::metadata::sheet_elements
