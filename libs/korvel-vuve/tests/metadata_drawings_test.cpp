// The drawings of a sheet: drawing entries of a layout, a sheet's drawings read from its project
// with their byte ranges, and the sheet descriptor of a layout whose drawings carry views.
#include "korvel_vuve/metadata/drawings.hpp"

#include <gtest/gtest.h>

#include "metadata_fixtures.hpp"

namespace korvel_vuve::metadata {
namespace metadata_drawings_test {
namespace {

namespace layout = korvel_testkit::layout;
using korvel_testkit::vuve::ProjectBuilder;
using testing::open_project;
using testing::ParsedXml;
using testing::sheet_spec;

// Both ids are also written out in the XML literal of OnePerDrawing, so a change here has to be
// repeated there.
const std::string drawing_id = "00000000-0000-0000-0000-0000000d0001";
const std::string view_point = "00000000-0000-0000-0000-0000000d0002";

TEST(DrawingEntries, OnePerDrawing) {
    const ParsedXml xml(R"(<Layout xmlns:p="urn:p">)"
                        R"(<Drawing id="00000000-0000-0000-0000-0000000d0001" name="Plan">)"
                        R"(<View viewPointId="00000000-0000-0000-0000-0000000d0002"/></Drawing>)"
                        R"(<Drawing id="{00000000-0000-0000-0000-0000000d0001}" name=""/>)"
                        R"(<p:Drawing><View viewPointId="00000000-0000-0000-0000-0000000d0002"/><View/></p:Drawing>)"
                        R"(<Other/></Layout>)");
    // Two ranges for three drawings. The numbers deliberately disagree with the text, where the
    // first drawing starts at offset 24, so the checks show that the first two entries take their
    // range from this list.
    const std::vector<xml::stream::DrawingRange> ranges = {{100, 200}, {300, 400}};
    const auto entries = read_drawing_entries(xml.root(), ranges);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[0].name, "Plan");
    EXPECT_EQ(entries[0].id, Guid::parse(drawing_id).value());
    EXPECT_EQ(entries[0].view_point, Guid::parse(view_point).value());
    EXPECT_EQ(entries[0].range, (ByteSpan{100, 200}));
    // The view is there but holds no geometry. That failure stays inside the entry's placement,
    // and the entry is still listed with its name, ids and range.
    EXPECT_EQ(entries[0].placement.error(), vuve_error(VuveErrorKind::Missing, "Geometry"));
    // A name that is present but empty stays empty; the "Untitled drawing" text expected below is
    // for a drawing with no name attribute.
    EXPECT_EQ(entries[1].name, "");
    // This drawing repeats the first one's id in braces and ends up without an id, yet it keeps
    // its place in the list.
    EXPECT_FALSE(entries[1].id);
    EXPECT_EQ(entries[1].range, (ByteSpan{300, 400}));
    // A namespaced drawing is listed; with two views it has no view point.
    EXPECT_EQ(entries[2].name, "Untitled drawing");
    EXPECT_FALSE(entries[2].view_point);
    // No range was supplied for the third drawing, so its start has to point at its own tag.
    // Subtracting the root's start turns it into an index into the root's raw text, and 10 is the
    // length of "<p:Drawing".
    EXPECT_EQ(xml.root().raw().substr(entries[2].range.start - xml.root().range().start, 10), "<p:Drawing");

    const ParsedXml empty("<Layout><Other/></Layout>");
    EXPECT_TRUE(read_drawing_entries(empty.root()).empty());
}

// Writes to views[0] without adding a view, so it relies on a default layout::Drawing already
// having one.
layout::Drawing placed_drawing() {
    layout::Drawing d;
    d.id = drawing_id;
    d.name = "Ground floor";
    d.views[0].view_point_id = view_point;
    d.views[0].transformation = layout::Transformation{};
    d.views[0].geometry = layout::Geometry{};
    // The 0.01 on the first two rows is the value TheSheetsDrawings expects as geometry.scale;
    // keep the two in step.
    d.transformation = layout::Transformation{{"0.01,0,0,0", "0,0.01,0,0", "0,0,1,0"}};
    return d;
}

TEST(ReadDrawing, TheSheetsDrawings) {
    layout::Layout sheet;
    // The default drawing beside the placed one covers the fallbacks: no name and no geometry.
    sheet.drawings = {placed_drawing(), layout::Drawing{}};
    layout::Layout large = sheet;
    large.pad_to = 1'100'000;  // streamed and selected, not kept by the catalog
    layout::Layout view = sheet;
    view.direct_view = true;
    ProjectBuilder project;
    // Rows follow the order of these calls: 0 is the small sheet, 1 the padded one, 2 the direct
    // view. The first two hold the same drawings, so one loop can check both.
    const std::string id = project.add_sheet(sheet_spec(sheet));
    project.add_sheet(sheet_spec(large));
    project.add_sheet(sheet_spec(view));
    const auto opened = open_project(project.build());

    // The descriptor of a layout whose drawings have views of their own is read by the catalog.
    ASSERT_TRUE(opened.project->opened.publisher_items.at(0).record);

    for (const std::uint64_t row : {0u, 1u}) {
        SCOPED_TRACE(row);
        const auto read = read_drawing(*opened.project, row, NeverCancelled{});
        ASSERT_TRUE(read) << read.error().diagnostic_text();
        EXPECT_EQ(read->entry, row);
        EXPECT_EQ(read->item.name, "Plan");
        ASSERT_EQ(read->drawings.size(), 2u);
        const DrawingEntry& first = read->drawings[0];
        EXPECT_EQ(first.name, "Ground floor");
        ASSERT_TRUE(first.placement) << first.placement.error().diagnostic_text();
        EXPECT_EQ(first.placement->geometry.scale, 0.01);
        EXPECT_EQ(read->drawings[1].name, "Untitled drawing");
        EXPECT_EQ(read->drawings[1].placement.error().message, "Geometry");
        // The ranges are the drawings' bytes in the layout member, whichever way it was read.
        const BxpkMember& member = opened.project->opened.members.at(read->layout_member);
        EXPECT_EQ(read->layout_length, member.length);
        for (const DrawingEntry& entry : read->drawings) {
            const auto& bytes = opened.source->bytes();
            // An entry's range counts from the start of the layout member, so member.offset is
            // added to reach the source's bytes; the end is exclusive.
            const std::string at(bytes.begin() + member.offset + entry.range.start,
                                 bytes.begin() + member.offset + entry.range.end);
            EXPECT_TRUE(at.starts_with("<Drawing") && at.ends_with("</Drawing>")) << at.substr(0, 40);
        }
    }
    // layout_text keeps what stands before the element: 39 characters come ahead of the first
    // "<PublisherItem".
    EXPECT_EQ(read_drawing(*opened.project, 0, NeverCancelled{})->layout_text.find("<PublisherItem"), 39u);
    EXPECT_EQ(read_drawing(*opened.project, 0, NeverCancelled{})->item.member_identity.text(), id);

    const auto direct = read_drawing(*opened.project, 2, NeverCancelled{});
    // A direct view is read successfully and gives an empty list, although its layout was given
    // the same two drawings.
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->item.is_view);
    EXPECT_TRUE(direct->drawings.empty());
}

TEST(ReadDrawing, Refusals) {
    ProjectBuilder project;
    project.add_sheet(sheet_spec(layout::Layout{.drawings = {placed_drawing()}}));
    layout::Layout twice;
    // A second Layout element ahead of the regular one is what makes row 1 ambiguous.
    twice.before_layout = "<Layout id=\"x\" name=\"n\" number=\"1\"/>";
    project.add_sheet(sheet_spec(twice));
    project.add_model({});
    const auto opened = open_project(project.build());

    // Asked first, by the layout reading, and once more after the last byte.
    int asked = 0;
    // True on the third call alone. The count still being 3 afterwards shows that the reading
    // stopped there and did not ask again.
    const CallbackProbe third([&] { return ++asked == 3; });
    EXPECT_EQ(read_drawing(*opened.project, 0, third).error(), vuve_error(VuveErrorKind::Cancelled, "Drawing loading canceled"));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(read_drawing(*opened.project, 1, NeverCancelled{}).error().kind, VuveErrorKind::Ambiguous);
    EXPECT_EQ(read_drawing(*opened.project, 2, NeverCancelled{}).error(),
              vuve_error(VuveErrorKind::Unsupported, "publishing entry is not a 2D sheet"));
    // Comes last because the change affects the source shared by all rows. Row 0 is otherwise
    // readable, so the error can be put down to the change.
    opened.source->set_changed(true);
    EXPECT_EQ(read_drawing(*opened.project, 0, NeverCancelled{}).error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace metadata_drawings_test
}  // namespace korvel_vuve::metadata
