// Coordinate lists, a drawing's frame, transformation and placement, boxes placed and clipped on
// the sheet, element content checks, GUID attributes and drawing issues.
#include "korvel_vuve/metadata/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_vuve/raster/coordinates.hpp"
#include "metadata_fixtures.hpp"

namespace korvel_vuve::metadata {
namespace metadata_placement_test {
namespace {

using testing::ParsedXml;

// Joins kind and message into one string such as "Missing: Matrix", so a single comparison in the
// tables below checks both. Path and span are not part of it and need their own expectations.
std::string failure_text(const VuveError& e) { return std::string(kind_name(e.kind)) + ": " + e.message; }

// Reduces a result of any value type to "ok" or its failure text, which lets one table mix
// successes and failures. The value itself is dropped, so tests that care about it read it
// separately.
template <class T>
std::string outcome(const VuveResult<T>& r) {
    return r ? std::string("ok") : failure_text(r.error());
}

TEST(DrawingCoordinates, PiecesAreReadInOrder) {
    // The order of checks shows in which failure wins. A trailing separator makes a fifth, empty
    // piece and gives the count failure, while "1;2;x" fails on its bad piece before the shortage
    // is noticed. "1e400;x;1;1" reports the range failure of its first piece, not the invalid
    // second one. Empty text counts as one empty piece, hence an invalid coordinate. The bound of
    // 1e12 is inclusive on both sides.
    const struct {
        std::string_view text;
        char separator;
        std::string expected;
    } cases[] = {
        {"0;0;10;10", ';', "ok"},
        {" 0 ;\t0; 10 ;10\n", ';', "ok"},
        {"+1;-2;.5;3e2", ';', "ok"},
        {"1,2,3,4", ',', "ok"},
        {"0;0;10;10;", ';', "Malformed: Wrong drawing coordinate count"},
        {"1;2;3", ';', "Malformed: Wrong drawing coordinate count"},
        {"1;2;x", ';', "Malformed: Invalid drawing coordinate"},
        {"1;2;;4", ';', "Malformed: Invalid drawing coordinate"},
        {"", ';', "Malformed: Invalid drawing coordinate"},
        {"1;2;3;4", ',', "Malformed: Invalid drawing coordinate"},
        {"0x10;0;1;1", ';', "Malformed: Invalid drawing coordinate"},
        {"1e12;0;1;1", ';', "ok"},
        {"-1e12;0;1;1", ';', "ok"},
        {"1.0000001e12;0;1;1", ';', "Unsupported: Drawing coordinate exceeds finite range"},
        {"inf;0;1;1", ';', "Unsupported: Drawing coordinate exceeds finite range"},
        {"NaN;0;1;1", ';', "Unsupported: Drawing coordinate exceeds finite range"},
        {"1e400;x;1;1", ';', "Unsupported: Drawing coordinate exceeds finite range"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(raster::drawing_coordinates(c.text, c.separator)), c.expected) << c.text;

    // The table sees just success, so the parsed numbers are pinned here: a leading plus, padding,
    // a missing integer part and an exponent, with "3e2" read as 300.
    const auto values = raster::drawing_coordinates(" +1 ; -2 ;.5;3e2", ';');
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::array<double, 4>{1, -2, 0.5, 300}));
    // The single-value form shares the failures of the list form: "1,2" is reported as a wrong
    // count, not as an invalid number.
    EXPECT_EQ(raster::drawing_coordinate(" 2.5 "), 2.5);
    EXPECT_EQ(outcome(raster::drawing_coordinate("1,2")), "Malformed: Wrong drawing coordinate count");
}

TEST(DrawingFrame, FramePolyRules) {
    // Exactly one FramePoly is accepted, and a namespace prefix does not hide it. Text and
    // comments inside are ignored, but a child element is refused. A missing box attribute ends in
    // the same failure as empty coordinate text. In "10;0;10;5" x runs from 10 to 10, so the area
    // is zero.
    const struct {
        std::string_view name;
        std::string drawing;
        std::string expected;
    } cases[] = {
        {"box", R"(<Drawing><FramePoly box="1;2;3;4"/></Drawing>)", "ok"},
        {"prefixed element counts", R"(<Drawing xmlns:p="urn:p"><p:FramePoly box="1;2;3;4"/></Drawing>)", "ok"},
        {"text and comments inside", R"(<Drawing><FramePoly box="1;2;3;4"> t <!-- c --></FramePoly></Drawing>)", "ok"},
        {"none", "<Drawing/>", "Missing: FramePoly"},
        {"two", R"(<Drawing><FramePoly box="1;2;3;4"/><FramePoly box="1;2;3;4"/></Drawing>)", "Ambiguous: FramePoly"},
        {"points", R"(<Drawing><FramePoly box="1;2;3;4"><P/></FramePoly></Drawing>)",
         "Unsupported: Nonrectangular drawing frame unsupported"},
        {"zero width", R"(<Drawing><FramePoly box="10;0;10;5"/></Drawing>)",
         "Malformed: Drawing frame must have positive area"},
        {"no box", "<Drawing><FramePoly/></Drawing>", "Malformed: Invalid drawing coordinate"},
    };
    for (const auto& c : cases) {
        const ParsedXml xml(c.drawing);
        EXPECT_EQ(outcome(drawing_frame(xml.root())), c.expected) << c.name;
    }
    // The four numbers are two opposite corners, (1, 2) and (3, 4), not a corner followed by a
    // width and height.
    const ParsedXml xml(R"(<Drawing><FramePoly box="1;2;3;4"/></Drawing>)");
    EXPECT_EQ(*drawing_frame(xml.root()), (DrawingFrame{{1, 2}, {3, 4}}));
}

// The rows go in as raw XML without escaping, so a caller can pass too few rows or malformed ones.
// Frame text is separated by semicolons, row text by commas.
std::string drawing_with_rows(std::string_view rows, std::string_view frame = "0;0;10;10") {
    return "<Drawing><FramePoly box=\"" + std::string(frame) + "\"/><Transformation><Matrix>" + std::string(rows) +
           "</Matrix></Transformation></Drawing>";
}

TEST(DrawingPlacement, TransformationMustBePlanarAndInvertible) {
    const std::string planar = "Unsupported: Link transformation must be planar and invertible";
    // Each row holds four numbers, the last being the translation. The tolerance applies to m22
    // alone among these cases: 1 + 5e-13 passes and 1 + 2e-12 does not, whereas m02 is refused
    // even at 1e-300. The singular case has a planar determinant of 1*4 - 2*2 = 0. An empty row
    // fails as an invalid coordinate, before any count is reported.
    const struct {
        std::string_view name;
        std::string rows;
        std::string expected;
    } cases[] = {
        {"identity", "<Row>1,0,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1,0</Row>", "ok"},
        {"m22 = 1 + 5e-13", "<Row>2,0,0,5</Row><Row>0,2,0,6</Row><Row>0,0,1.0000000000005,0</Row>", "ok"},
        {"m22 = 1 + 2e-12", "<Row>1,0,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1.000000000002,0</Row>", planar},
        {"m02 = 1e-300", "<Row>1,0,1e-300,0</Row><Row>0,1,0,0</Row><Row>0,0,1,0</Row>", planar},
        {"m23 = 1", "<Row>1,0,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1,1</Row>", planar},
        {"singular", "<Row>1,2,0,0</Row><Row>2,4,0,0</Row><Row>0,0,1,0</Row>", planar},
        {"two rows", "<Row>1,0,0,0</Row><Row>0,1,0,0</Row>", "Malformed: Drawing transform needs three rows"},
        {"bad row", "<Row>1,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1,0</Row>", "Malformed: Wrong drawing coordinate count"},
        {"empty row", "<Row/><Row>0,1,0,0</Row><Row>0,0,1,0</Row>", "Malformed: Invalid drawing coordinate"},
    };
    for (const auto& c : cases) {
        const ParsedXml xml(drawing_with_rows(c.rows));
        EXPECT_EQ(outcome(drawing_placement(xml.root(), {100, 100})), c.expected) << c.name;
    }
    // A Transformation element without a Matrix is a failure; it is not taken as the identity.
    const ParsedXml no_matrix("<Drawing><FramePoly box=\"0;0;1;1\"/><Transformation/></Drawing>");
    EXPECT_EQ(outcome(drawing_placement(no_matrix.root(), {100, 100})), "Missing: Matrix");
}

// Returns by value after the parsed document is gone, so a placement must not refer back into the
// XML.
DrawingPlacement placement_of(std::string_view rows, std::string_view frame, PaperSize paper = {100, 100}) {
    const ParsedXml xml(drawing_with_rows(rows, frame));
    auto placement = drawing_placement(xml.root(), paper);
    // Throws because the fatal ASSERT macros need a function returning void; GoogleTest reports
    // the exception as a failure of the calling test.
    if (!placement) throw std::runtime_error(placement.error().message);
    return *placement;
}

// With this map drawing coordinates equal sheet coordinates, so expected outlines can be read
// straight from the box and frame numbers.
constexpr std::string_view identity_rows = "<Row>1,0,0,0</Row><Row>0,1,0,0</Row><Row>0,0,1,0</Row>";

// Shoelace sum, positive for counter-clockwise order with y pointing up. For (1,2), (3,2), (3,4),
// (1,4) the terms are -4, 6, 8 and -2, which add up to 8 and give an area of 4. An empty outline
// gives 0.
double signed_area(const std::vector<Point>& p) {
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The modulo pairs the last point with the first and so closes the polygon. With no points
        // the loop body is not entered, so there is no division by zero.
        const Point a = p[i], b = p[(i + 1) % p.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

TEST(PlaceBox, ClippedToTheFrameCounterClockwise) {
    const DrawingPlacement frame_0_10 = placement_of(identity_rows, "0;0;10;10");
    // Outlines are compared point by point, so the starting corner matters as well as the shape: a
    // box covering the frame starts at (0, 10). Sharing just an edge or a corner leaves no area
    // and yields an empty outline, which is still a success.
    const struct {
        std::string_view name;
        std::string_view box;
        std::vector<Point> outline;
    } cases[] = {
        {"inside", "1;2;3;4", {{1, 2}, {3, 2}, {3, 4}, {1, 4}}},
        {"covering the frame", "-5;-5;15;15", {{0, 10}, {0, 0}, {10, 0}, {10, 10}}},
        {"across the right edge", "8;2;12;4", {{8, 2}, {10, 2}, {10, 4}, {8, 4}}},
        {"outside", "20;20;30;30", {}},
        {"touching an edge", "10;0;20;10", {}},
        {"touching a corner", "10;10;20;20", {}},
    };
    for (const auto& c : cases) {
        const auto placed = place_box(frame_0_10, c.box, "Link");
        ASSERT_TRUE(placed) << c.name;
        EXPECT_EQ(placed->outline, c.outline) << c.name;
        // An empty outline has area 0 and would fail the strict comparison, so orientation is
        // checked for visible boxes alone.
        if (placed->visible()) {
            EXPECT_GT(signed_area(placed->outline), 0) << c.name;
        }
    }
    // The anchor is the centre of the box: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
    EXPECT_EQ(place_box(frame_0_10, "1;2;3;4", "Link")->anchor, (Point{2, 3}));

    // x' = 20 - x, y' = y + 1: a mirrored map, still counter-clockwise.
    const DrawingPlacement mirrored = placement_of("<Row>-1,0,0,20</Row><Row>0,1,0,1</Row><Row>0,0,1,0</Row>", "0;0;30;30");
    // The corners map to x from 19 down to 17 and y from 3 to 5, inside frame and paper, so four
    // points remain. Mirroring flips the winding, which the outline has to undo. The centre (2, 3)
    // lands on (20 - 2, 3 + 1) = (18, 4).
    const auto placed = place_box(mirrored, "1;2;3;4", "Label");
    ASSERT_TRUE(placed && placed->visible());
    EXPECT_EQ(placed->outline.size(), 4u);
    EXPECT_GT(signed_area(placed->outline), 0);
    EXPECT_EQ(placed->anchor, (Point{18, 4}));

    // A frame beyond the paper hides every box of the drawing.
    const DrawingPlacement beyond = placement_of(identity_rows, "120;0;130;10");
    // The box lies inside its own frame, so the paper width of 100 is what hides it. Both the
    // placement and the box still succeed; just the outline is empty.
    EXPECT_FALSE(place_box(beyond, "121;1;122;2", "Link")->visible());

    // The last argument names the element in the area failure, while coordinate failures keep
    // their general wording.
    EXPECT_EQ(outcome(place_box(frame_0_10, "3;2;3;4", "Zone stamp")), "Malformed: Zone stamp box must have positive area");
    EXPECT_EQ(outcome(place_box(frame_0_10, "1;2;3", "Link")), "Malformed: Wrong drawing coordinate count");
}

TEST(ElementContent, AttributesAndChildren) {
    const std::string refused = "Unsupported: Unsupported Zone attributes or content";
    // Attributes outside the list are refused unless they carry a namespace, in which case they
    // are ignored. Children are stricter: the permitted name in a foreign namespace is still
    // refused. Text and comments pass.
    const struct {
        std::string_view name;
        std::string zone;
        std::string expected;
    } cases[] = {
        {"allowed", R"(<Zone id="a" box="b"><PropertyList/> text <!-- c --></Zone>)", "ok"},
        {"namespaced attribute", R"(<Zone xmlns:p="urn:p" p:other="1" box="b"/>)", "ok"},
        {"unknown attribute", R"(<Zone box="b" area="1"/>)", refused},
        {"other child", R"(<Zone box="b"><Other/></Zone>)", refused},
        {"namespaced child", R"(<Zone xmlns:p="urn:p" box="b"><p:PropertyList/></Zone>)", refused},
    };
    for (const auto& c : cases) {
        const ParsedXml xml(c.zone);
        EXPECT_EQ(outcome(check_element_content(xml.root(), {"id", "box"}, "PropertyList")), c.expected) << c.name;
    }
    // Without a permitted child name every child element is refused, even one named like its
    // parent. The message takes the element's own name.
    const ParsedXml with_child(R"(<Elem id="a"><Elem/></Elem>)");
    EXPECT_EQ(outcome(check_element_content(with_child.root(), {"id"}, std::nullopt)),
              "Unsupported: Unsupported Elem attributes or content");
}

TEST(GuidAttribute, NonzeroTextForm) {
    const std::string refused = "Malformed: Elem id must be a nonzero GUID";
    // Hex digits may be in either case. The value with a shifted hyphen and the one with a leading
    // space both keep the full 36 characters, so a length check alone would let them through.
    const struct {
        std::string_view value;
        std::string expected;
    } cases[] = {
        {"0123ABCD-0123-abcd-0123-0123456789ab", "ok"},
        {"00000000-0000-0000-0000-000000000000", refused},
        {"0123ABCD0-123-abcd-0123-0123456789ab", refused},
        {" 0123ABCD-0123-abcd-0123-0123456789a", refused},
        {"{0123ABCD-0123-abcd-0123-0123456789ab}", refused},
    };
    for (const auto& c : cases) {
        const ParsedXml xml("<Elem id=\"" + std::string(c.value) + "\"/>");
        EXPECT_EQ(outcome(guid_attribute(xml.root(), "id")), c.expected) << c.value;
    }
    const ParsedXml absent("<Elem/>");
    // An absent attribute is not a failure. The outer result succeeds and the optional inside it
    // is empty, hence the two separate checks.
    const auto none = guid_attribute(absent.root(), "id");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// The index is printed as given, with no shift to counting from one. Kind and span must survive
// the new message, since callers can still sort by kind and point at the bytes.
TEST(DrawingIssue, PrefixedWithTheDrawingIndex) {
    std::vector<VuveError> issues;
    VuveError error = vuve_error(VuveErrorKind::Missing, "Missing link box");
    error.span = ByteSpan{4, 9};
    push_drawing_issue(issues, 12, error);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Drawing 12: Missing link box");
    EXPECT_EQ(issues[0].kind, VuveErrorKind::Missing);
    EXPECT_EQ(issues[0].span, (ByteSpan{4, 9}));
}

}  // namespace
}  // namespace metadata_placement_test
}  // namespace korvel_vuve::metadata
