// Layout summaries (name, number, revision, declared and geometric scales) and the geometry
// record of one drawing with its scale.
#include "korvel_vuve/metadata/layouts.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "metadata_fixtures.hpp"

namespace korvel_vuve::metadata {
namespace metadata_layouts_test {
namespace {

namespace layout = korvel_testkit::layout;
using testing::ParsedXml;

// Each alternative of the variant gets its own spelling, so a test can tell a whole scale from a
// fractional one by text alone. A whole 100 gives "1:100", while a double of 100 would give "1:100
// fraction" and fail the comparison. The final std::get<double> throws if the variant ever holds a
// further alternative, so a new one needs its own line above it.
std::string scale_text(const SheetScale& s) {
    if (std::holds_alternative<std::monostate>(s)) return "absent";
    if (std::holds_alternative<MixedScale>(s)) return "mixed";
    if (const auto* whole = std::get_if<std::uint32_t>(&s)) return "1:" + std::to_string(*whole);
    // The longest text is "1:", 13 characters for %.6g (such as -1.23457e-308) and " fraction", 24
    // in all, so 32 bytes hold it with its terminator. Six significant digits also hide rounding
    // noise: 1 / 0.4 prints as 2.5.
    char text[32];
    std::snprintf(text, sizeof text, "1:%.6g fraction", std::get<double>(s));
    return text;
}

// A declared scale has no fractional form here: what is neither absent nor mixed must be a
// std::uint32_t, and std::get throws otherwise.
std::string declared_text(const DeclaredScale& s) {
    if (std::holds_alternative<std::monostate>(s)) return "absent";
    if (std::holds_alternative<MixedScale>(s)) return "mixed";
    return "1:" + std::to_string(std::get<std::uint32_t>(s));
}

// A drawing of the given kind placed at scale s (no transformation when s is 0), declaring
// `declared` in its settings.
layout::Drawing scaled(double s, std::optional<std::string> declared = std::nullopt, std::string type = "Story") {
    layout::Drawing d;
    // Indexing views[0] relies on a default Drawing already having one view. The type defaults to
    // "Story", a kind that counts towards the sheet's scale, so a case must name another type to
    // test the filtering.
    d.views[0].geometry = layout::Geometry{.type = type};
    d.views[0].settings_scale = std::move(declared);
    // The exact comparison works because callers pass a literal 0 to ask for a drawing without a
    // transformation, which differs from one whose matrix is unusable.
    if (s == 0) {
        d.transformation.reset();
    } else {
        char row0[64], row1[64];
        // %.17g prints enough digits for the parser to get back the same double, so a case such as
        // 1 / 333.3 is tested with that value and not a rounded one. The 5 and the 7 are
        // translations: they vary between the axes to show that placement has no effect on the
        // scale.
        std::snprintf(row0, sizeof row0, "%.17g,0,0,5", s);
        std::snprintf(row1, sizeof row1, "0,%.17g,0,7", s);
        d.transformation = layout::Transformation{{row0, row1, "0,0,1,0"}};
    }
    return d;
}

// Builds the sheet's XML and reads it back, so the table exercises parsing as well as the
// arithmetic.
SheetSummary summary_of(std::vector<layout::Drawing> drawings) {
    layout::Layout sheet;
    sheet.drawings = std::move(drawings);
    auto summary = read_layouts(sheet.text());
    // A sheet that can't be read is an error of the test itself, not an expected result. The
    // exception ends the test with the reader's message, where dereferencing the failed result
    // would be undefined behaviour.
    if (!summary) throw std::runtime_error(summary.error().message);
    return *summary;
}

TEST(ReadLayouts, Scales) {
    // The two columns follow different rules. The scale is the reciprocal of the matrix scale, so
    // 0.01 gives 100 and 0.0100003 (1:99.997) still reads as 1:100. The declared value stands in
    // when a drawing has no transformation, but not when it has a skewed one. One drawing without
    // either value makes the whole sheet absent, not 1:100 from the other.
    const struct {
        std::string_view name;
        std::vector<layout::Drawing> drawings;
        std::string scale;
        // A declared 0 or 1000001 is out of range and counts as undeclared; the geometric scale
        // stays 1:100. One undeclared drawing is enough to make the sheet's declared scale absent,
        // even if the other one declares 100. Drawings of type Detail take part in both columns,
        // those of type Sketch in neither.
        std::string declared;
    } cases[] = {
        {"0.01", {scaled(0.01, "100")}, "1:100", "1:100"},
        {"0.0100003", {scaled(0.0100003)}, "1:100", "absent"},
        // 1/333.3 lies within 6e-6 of 1/333 (and within 0.1 %), so it reads as the whole 1:333.
        {"1/333.3", {scaled(1 / 333.3)}, "1:333", "absent"},
        {"0.4", {scaled(0.4)}, "1:2.5 fraction", "absent"},
        {"1:100 and 1:50", {scaled(0.01, "100"), scaled(0.02, "50")}, "mixed", "mixed"},
        {"a Detail counts", {scaled(0.01, "100"), scaled(0.01, "100"), scaled(0.05, "20", "Detail")}, "mixed", "mixed"},
        {"other types are ignored", {scaled(0.01, "100"), scaled(0.05, "20", "Sketch")}, "1:100", "1:100"},
        {"declared only", {scaled(0, "100")}, "1:100", "1:100"},
        {"neither", {scaled(0.01, "100"), scaled(0)}, "absent", "absent"},
        {"declared 0", {scaled(0.01, "0")}, "1:100", "absent"},
        {"declared 1000001", {scaled(0.01, "1000001")}, "1:100", "absent"},
        {"one undeclared", {scaled(0.01, "100"), scaled(0.01)}, "1:100", "absent"},
        {"rotated", {scaled(0.01, "100"), [] {
             layout::Drawing d = scaled(0.01, "100");
             // A quarter turn: the columns (0, 0.01) and (-0.01, 0) are perpendicular and both
             // 0.01 long, so the scale is still 1:100 although the diagonal is zero. The geometry
             // record below is stricter and refuses rotation.
             d.transformation = layout::Transformation{{"0,-0.01,0,0", "0.01,0,0,0", "0,0,1,0"}};
             return d;
         }()}, "1:100", "1:100"},
        {"skewed", {scaled(0.01, "100"), [] {
             layout::Drawing d = scaled(0.01, "100");
             // The columns (0.01, 0) and (0.001, 0.01) are not perpendicular, so no single scale
             // describes the drawing. The sheet's scale becomes absent while the declared 1:100
             // survives.
             d.transformation = layout::Transformation{{"0.01,0.001,0,0", "0,0.01,0,0", "0,0,1,0"}};
             return d;
         }()}, "absent", "1:100"},
        {"two views", {scaled(0.01, "100"), [] {
             layout::Drawing d = scaled(0.01, "100");
             // The second view is an exact copy, so nothing disagrees; having two views is what
             // voids both values for the sheet.
             d.views.push_back(d.views[0]);
             return d;
         }()}, "absent", "absent"},
        {"no drawings", {}, "absent", "absent"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing case, and the
    // streamed name tells which one it was.
    for (const auto& c : cases) {
        const SheetSummary summary = summary_of(c.drawings);
        EXPECT_EQ(scale_text(summary.scale), c.scale) << c.name;
        EXPECT_EQ(declared_text(summary.declared_scale), c.declared) << c.name;
    }
}

TEST(ReadLayouts, TextsAndTheSheetElement) {
    // The bodies go inside a PublisherItem root, so a case spells out just the sheet element and
    // its neighbours.
    const auto read = [](std::string body) { return read_layouts("<PublisherItem>" + body + "</PublisherItem>"); };
    // Layout and View are alternative sheet elements. One of each is an error, but two Layouts are
    // not: they give an empty summary, with neither "A" nor "B" taken as the name.
    EXPECT_EQ(read("<Layout/><View/>").error(), vuve_error(VuveErrorKind::Ambiguous, "Ambiguous sheet Layout/View"));
    EXPECT_EQ(*read("<Layout name=\"A\"/><Layout name=\"B\"/>"), SheetSummary{});

    // Blanks around the name and around revID are trimmed, and the revision is taken from a
    // Revision whose Issue has text.
    const auto summary = read(R"(<View name="  Ground floor  " number="A-1"/>)"
                              R"(<RevisionList><Revision revID=" C "><Issue>Issued</Issue></Revision></RevisionList>)");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Ground floor");
    EXPECT_EQ(summary->number, "A-1");
    EXPECT_EQ(summary->revision, "C");
    EXPECT_EQ(scale_text(summary->scale), "absent");

    // With an Issue of blanks the same revision C is not reported, so revID alone is not enough.
    EXPECT_EQ(read(R"(<View/><RevisionList><Revision revID="C"><Issue>  </Issue></Revision></RevisionList>)")->revision,
              std::nullopt);
    // The limit is 1024 characters. A longer name is dropped as a whole and not cut to fit, so
    // 1025 gives no name and 1024 comes back in full.
    EXPECT_EQ(read("<View name=\"" + std::string(1025, 'n') + "\"/>")->name, std::nullopt);
    EXPECT_EQ(read("<View name=\"" + std::string(1024, 'n') + "\"/>")->name, std::string(1024, 'n'));
    // A name that is empty after trimming is reported as absent, not as an empty string.
    EXPECT_EQ(read("<View name=\"   \"/>")->name, std::nullopt);
    // The unclosed root is a failure of kind Malformed, unlike the bad texts above, which cost one
    // field.
    EXPECT_EQ(read_layouts("<PublisherItem>").error().kind, VuveErrorKind::Malformed);
}

// A drawing whose geometry reads, with changes.
std::string geometry_drawing(const std::function<void(layout::Drawing&)>& change = {}) {
    // The defaults form a drawing that reads without error, so a refusal case that changes one
    // thing can blame its error on that change.
    layout::Drawing d;
    d.frame = layout::FramePoly{"0.1;0.1;0.14;0.14"};
    // The two diagonal entries are equal and the off-diagonal ones zero, as the geometry reader
    // demands; 0.01 is what the record reports as its scale. The translations 3 and 4 are allowed.
    d.transformation = layout::Transformation{{"0.01,0,0,3", "0,0.01,0,4", "0,0,1,0"}};
    d.views[0].floor = "-3";
    // The view must carry a transformation of its own, and it must be the identity. Leaving it out
    // is a separate error, covered by "view without transformation".
    d.views[0].transformation = layout::Transformation{};
    d.views[0].geometry = layout::Geometry{.type = "Story",
                                           .rows = {"2,0,0,10", "0,2,0,20", "0,0,-1,30", "0,0,0,1"},
                                           .inset = {{"left", "0.1"}, {"bottom", "0"}, {"right", "0.2"}, {"top", "0"}},
                                           .cut_plane_z = "0.5"};
    // The default argument is an empty std::function, and calling that would throw
    // std::bad_function_call. The change must run before the drawing is copied into the sheet, or
    // the XML would not show it.
    if (change) change(d);
    layout::Layout sheet;
    sheet.drawings = {d};
    return sheet.text();
}

// Folds the result into one string, "ok" or the kind followed by the message, so a case checks
// both parts of an error with a single comparison.
std::string geometry_outcome(const std::function<void(layout::Drawing&)>& change) {
    const ParsedXml xml(geometry_drawing(change));
    const auto read = read_drawing_geometry(xml.find("Drawing"));
    return read ? "ok" : std::string(kind_name(read.error().kind)) + ": " + read.error().message;
}

// The values come from the unchanged drawing of geometry_drawing. Exact comparison of doubles is
// fine here: the decimal texts and the literals denote the same numbers, and the reader hands them
// on without arithmetic.
TEST(ReadDrawingGeometry, TheRecord) {
    const ParsedXml xml(geometry_drawing());
    const auto read = read_drawing_geometry(xml.find("Drawing"));
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->floor, -3);
    const DrawingGeometry& g = read->geometry;
    EXPECT_EQ(g.kind, "Story");
    // The rows are stored one after another, so the translation 10, 20, 30 sits at indexes 3, 7
    // and 11.
    EXPECT_EQ(g.matrix, (std::array<double, 16>{2, 0, 0, 10, 0, 2, 0, 20, 0, 0, -1, 30, 0, 0, 0, 1}));
    EXPECT_EQ(g.frame, (std::array<double, 4>{0.1, 0.1, 0.14, 0.14}));
    EXPECT_EQ(g.insets, (DrawingInsets{0.1, 0, 0.2, 0}));
    EXPECT_EQ(g.cut_plane, 0.5);
    EXPECT_EQ(g.scale, 0.01);
}

TEST(ReadDrawingGeometry, Refusals) {
    using D = layout::Drawing;
    // Dereferences the optional geometry that geometry_drawing sets before it runs the change. The
    // table's lambdas capture this helper by reference, so it has to be declared before them and
    // live as long.
    const auto geometry = [](D& d) -> layout::Geometry& { return *d.views[0].geometry; };
    // Tolerances differ by entry. The two diagonal values may differ by 5e-7, but an off-diagonal
    // 1e-9 is refused, and so is a view moved by 1e-9. Insets of 0.5 and 0.5 add up to 1 and leave
    // no width. A floor must be a plain integer within 32 bits, so 2.0 and 2147483648, one above
    // the maximum, both fail.
    const struct {
        std::string_view name;
        // The two "two ..." cases add raw content next to the element the drawing already writes,
        // which makes a duplicate. For the same reason "cut plane without z" first resets the
        // regular cut plane; otherwise the error would be Ambiguous and not Missing.
        std::function<void(D&)> change;
        std::string expected;
    } cases[] = {
        {"no view", [](D& d) { d.views.clear(); }, "Missing: View"},
        {"two geometries", [](D& d) { d.views[0].content = "<Geometry/>"; }, "Ambiguous: Geometry"},
        {"a Detail", [&](D& d) { geometry(d).type = "Detail"; }, "Unsupported: Drawing geometry profile not supported"},
        {"no type", [&](D& d) { geometry(d).type.reset(); }, "Unsupported: Drawing geometry profile not supported"},
        {"three rows", [&](D& d) { geometry(d).rows.pop_back(); }, "Malformed: Drawing geometry needs four rows"},
        {"projective", [&](D& d) { geometry(d).rows[3] = "0,0,1,1"; }, "Unsupported: Projective drawing placement unsupported"},
        {"bad row", [&](D& d) { geometry(d).rows[0] = "2,0,0"; }, "Malformed: Wrong drawing coordinate count"},
        {"no frame", [](D& d) { d.frame.reset(); }, "Missing: FramePoly"},
        {"insets 0.5 and 0.5", [&](D& d) { geometry(d).inset = {{"left", "0.5"}, {"bottom", "0"}, {"right", "0.5"}, {"top", "0"}}; },
         "Unsupported: Invalid drawing inset"},
        {"no top", [&](D& d) { geometry(d).inset.pop_back(); }, "Missing: top"},
        {"cut plane without z", [&](D& d) { geometry(d).cut_plane_z.reset(), geometry(d).content = "<CutPlane/>"; }, "Missing: z"},
        {"two cut planes", [&](D& d) { geometry(d).content = "<CutPlane z=\"1\"/>"; }, "Ambiguous: CutPlane"},
        {"floor 2.0", [](D& d) { d.views[0].floor = "2.0"; }, "Malformed: Invalid drawing floor"},
        {"floor 2147483648", [](D& d) { d.views[0].floor = "2147483648"; }, "Malformed: Invalid drawing floor"},
        {"m11 = 1.0000005", [](D& d) { d.transformation = layout::Transformation{{"1,0,0,0", "0,1.0000005,0,0", "0,0,1,0"}}; }, "ok"},
        {"m01 = 1e-9", [](D& d) { d.transformation = layout::Transformation{{"1,1e-9,0,0", "0,1,0,0", "0,0,1,0"}}; },
         "Unsupported: Rotated, reflected or skewed layout drawing unsupported"},
        {"reflected", [](D& d) { d.transformation = layout::Transformation{{"-1,0,0,0", "0,-1,0,0", "0,0,1,0"}}; },
         "Unsupported: Rotated, reflected or skewed layout drawing unsupported"},
        {"view moved", [](D& d) { d.views[0].transformation = layout::Transformation{{"1,0,0,1e-9", "0,1,0,0", "0,0,1,0"}}; },
         "Unsupported: Nonidentity drawing view transformation unsupported"},
        {"view without transformation", [](D& d) { d.views[0].transformation.reset(); }, "Missing: Transformation"},
    };
    for (const auto& c : cases) EXPECT_EQ(geometry_outcome(c.change), c.expected) << c.name;
}

TEST(ReadSheetElements, TheSheetsSummary) {
    layout::Layout sheet;
    sheet.name = "Ground floor";
    sheet.drawings = {scaled(0.01, "100")};
    korvel_testkit::vuve::ProjectBuilder project;
    // The id returned here is the identity the metadata must report. As the first item added, the
    // sheet is entry 0, the number passed to the reader.
    const std::string id = project.add_sheet(testing::sheet_spec(sheet));
    const auto opened = testing::open_project(project.build());
    // Runs the summary through a whole project, which shows that the sheet's layout member is
    // found and that its name and scale reach the caller unchanged.
    const auto metadata = read_sheet_elements(*opened.project, 0, NeverCancelled{});
    ASSERT_TRUE(metadata) << metadata.error().diagnostic_text();
    EXPECT_EQ(metadata->identity.text(), id);
    EXPECT_EQ(metadata->summary.name, "Ground floor");
    EXPECT_EQ(scale_text(metadata->summary.scale), "1:100");
}

}  // namespace
}  // namespace metadata_layouts_test
}  // namespace korvel_vuve::metadata
