// The layout builder checked against a layout written out by hand, and its padding.

#include "korvel_testkit/layout_builder.hpp"

#include <gtest/gtest.h>

namespace layout_builder_test {
namespace {

namespace layout = korvel_testkit::layout;

// One view carries a link, zone, label and element link, and the whole text is compared, so line
// breaks and attribute order count too. Fields left unset show the builder's defaults: pages 1, a
// 100 by 100 sheet, the Plan / A-101 names, the frame polygon and the identity matrix.
TEST(LayoutBuilder, OneDrawingWrittenOut) {
    layout::Layout sheet;
    sheet.id = "00000000-0000-0000-0000-000000000001";
    layout::Drawing drawing;
    drawing.id = "d";
    drawing.views[0].view_point_id = "v";
    drawing.views[0].link_lists = {layout::links(1, {.box = "1;2;3;4", .guid = "g", .type = "Layout", .subtype = "IES"})};
    // An empty box drops the attribute altogether, leaving only name and stampBox on the zone. The
    // ampersand and angle brackets must come out as entities, in the zone's name as well as in the
    // nested property value.
    drawing.views[0].zone_lists = {layout::ZoneList{{{.name = "A&B", .box = std::nullopt, .stamp_box = "5;5;6;6",
                                                      .property_lists = {{{.name = "n", .value = "<v>"}}}}}}};
    drawing.views[0].label_lists = {layout::labels(1, {.elem_id = "e", .elem_box = "0;0;1;1"})};
    // An element without an id still yields an empty Elem tag, so the link keeps two entries. Its
    // box is not set here and prints as 1;1;2;2, as the label's does.
    drawing.views[0].element_link_lists = {layout::element_links(1, {.elems = {{.id = "e"}, {.id = std::nullopt}}})};
    sheet.drawings = {drawing};
    EXPECT_EQ(sheet.text(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<PublisherItem vuveFile_FormatVersion=\"1.1\" id=\"00000000-0000-0000-0000-000000000001\" pages=\"1\" "
              "width=\"100\" height=\"100\">\n"
              "<Layout id=\"00000000-0000-0000-0000-00000000ffff\" name=\"Plan\" number=\"A-101\">\n"
              "<Drawing id=\"d\">\n"
              "<View viewPointId=\"v\">\n"
              "<LinkList>\n<Link box=\"1;2;3;4\" guid=\"g\" type=\"Layout\" subtype=\"IES\"/></LinkList>\n"
              "<ZoneList>\n<Zone name=\"A&amp;B\" stampBox=\"5;5;6;6\"><PropertyList><Property name=\"n\" "
              "value=\"&lt;v&gt;\"/></PropertyList></Zone></ZoneList>\n"
              "<LabelList>\n<Label elem_id=\"e\" box=\"1;1;2;2\" elem_box=\"0;0;1;1\"/></LabelList>\n"
              "<ElemLinkList>\n<Link box=\"1;1;2;2\"><Elem id=\"e\"/><Elem/></Link></ElemLinkList></View>\n"
              "<FramePoly box=\"0;0;10;10\"/>\n"
              "<Transformation><Matrix><Row>1,0,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1,0</Row></Matrix></Transformation>"
              "</Drawing>\n"
              "</Layout>\n"
              "</PublisherItem>\n");
}

TEST(LayoutBuilder, PaddedToAnExactSize) {
    layout::Layout sheet;
    sheet.direct_view = true;
    // Measured while pad_to still has its default, this is the unpadded length that the sizes
    // below build on.
    const std::size_t plain = sheet.text().size();
    // The shortest XML comment takes 7 bytes, so plain + 1 and plain + 6 cannot be reached with a
    // comment, while plain + 7 just fits an empty one. 1,048,579 is 1 MiB plus 3: a full comment
    // would leave 3 bytes, again too few for another. 3,000,001 is nearly three times the comment
    // limit.
    for (const std::size_t size : {plain, plain + 1, plain + 6, plain + 7, plain + 1'048'579, std::size_t{3'000'001}}) {
        sheet.pad_to = size;
        const std::string text = sheet.text();
        EXPECT_EQ(text.size(), size);
        // Comments of at most 1 MiB each: one token of the streaming reader.
        for (std::size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at + 1))
            EXPECT_LE(text.find("-->", at) + 3 - at, 1'048'576u);
        // The padding has to sit before the closing root tag, so the document ends the same way at
        // every size.
        EXPECT_TRUE(text.ends_with("</PublisherItem>\n"));
    }
    // Padding can only add bytes, so a target one below the unpadded length must throw rather than
    // cut the document.
    sheet.pad_to = plain - 1;
    EXPECT_THROW((void)sheet.text(), std::length_error);
}

}  // namespace
}  // namespace layout_builder_test
