// The drawings a model can show, gathered over a generated project's catalog with scripted
// drawing reads: labels, availability and placement, the sheets left out, the limit of 512 and
// cancellation.
#include "korvel_app/sheet/drawing_choices.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvel_content/lib.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "work_support.hpp"

namespace sheet_drawing_choices_test {
namespace {

using namespace korvel_app;
using model::drawing::DrawingReads;
using model::drawing::PlaceableDrawing;
using model::drawing::SheetDrawing;
using model::drawing::SheetDrawingData;
namespace writer = korvel_testkit::raster_sheet;

// What a scripted sheet holds: its drawings, or a failure to read them.
struct ScriptedSheet {
    std::vector<SheetDrawing> drawings;
    std::optional<std::string> failure;
};

SheetDrawingData data(std::optional<std::int32_t> story = std::nullopt, std::string kind = "Section") {
    SheetDrawingData d;
    d.story = story;
    d.geometry.kind = std::move(kind);
    d.page_width = 1;
    d.page_height = 1;
    return d;
}

// `n` readable drawings numbered from 0, named "D0", "D1", ...
std::vector<SheetDrawing> plain(std::size_t n) {
    std::vector<SheetDrawing> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({i, data(), "D" + std::to_string(i)});
    return out;
}

// Reads over scripted sheets; every read sheet entry is noted in `visited`. Only model 5 has
// stories; its story 7 has no level, the others stand at half their number; a record of kind "Detail" cannot
// be placed; a placed drawing's page corners lie at its level (0 without a story).
struct Scripted {
    std::map<std::uint64_t, ScriptedSheet> sheets;
    std::vector<std::uint64_t> visited;

    DrawingReads reads() {
        DrawingReads r = model::drawing::default_drawing_reads();
        r.sheet_drawings = [this](const reader::Document&, std::uint64_t sheet, const std::function<bool()>&)
            -> korvel_content::ContentResult<std::vector<SheetDrawing>> {
            visited.push_back(sheet);
            const auto found = sheets.find(sheet);
            if (found == sheets.end() || found->second.failure)
                return std::unexpected(korvel_content::ContentError(
                    korvel_content::ContentErrorKind::Unsupported,
                    found == sheets.end() ? "no drawings scripted" : *found->second.failure));
            return found->second.drawings;
        };
        r.story_level = [](const reader::Document&, std::uint64_t model, std::int32_t story)
            -> korvel_content::ContentResult<double> {
            if (model != 5) return std::unexpected(korvel_content::ContentError(korvel_content::ContentErrorKind::Malformed, "wrong model"));
            if (story == 7)
                return std::unexpected(korvel_content::ContentError(korvel_content::ContentErrorKind::Missing, "Story 7"));
            return story / 2.0;
        };
        r.geometry_check = [](const SheetDrawingData& d, std::optional<double>) -> std::optional<std::string> {
            if (d.geometry.kind == "Detail") return "Drawing geometry profile not supported";
            return std::nullopt;
        };
        r.place = [](const SheetDrawingData&, std::optional<double> level)
            -> std::expected<korvel_vuve::metadata::DrawingModelPlacement, std::string> {
            korvel_vuve::metadata::DrawingModelPlacement placed;
            const double z = level.value_or(0);
            placed.page_corners = {{{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}};
            placed.frame_corners = {{{0.25, 0.25, z}, {0.75, 0.25, z}, {0.75, 0.75, z}, {0.25, 0.75, z}}};
            placed.normal = {0, 0, 1};
            placed.offset = -z;
            return placed;
        };
        return r;
    }
};

const auto never = [] { return false; };

std::string summary(const PlaceableDrawing& d) {
    return d.label + " [" + std::to_string(d.sheet) + ":" + std::to_string(d.drawing) + "] " +
           (d.available ? "available" : "unavailable: " + d.reason);
}

std::vector<std::string> summaries(const std::vector<PlaceableDrawing>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(summary(c));
    return out;
}

reader::Document document_of(const std::vector<writer::Sheet>& sheets, std::size_t models) {
    auto source = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project(sheets, models));
    auto document = work_support::document_over(source);
    EXPECT_TRUE(document);
    return std::move(*document);
}

TEST(DrawingChoices, LabelledWithTheirSheetAndPlacedInTheModel) {
    // Entries: 0 "Plan", 1 and 2 the pages of "Sections", 3 "Damaged", 4 "Roof", 5 the model.
    const reader::Document document =
        document_of({{.title = "Plan"}, {.title = "Sections", .pages = 2}, {.title = "Damaged"}, {.title = "Roof"}}, 1);
    const auto& catalog = document.catalog();
    ASSERT_EQ(catalog.size(), 6u);
    ASSERT_EQ(catalog[5].kind, korvel_content::lib::CatalogItem::Kind::Model);

    Scripted script;
    script.sheets[0].drawings = {{4, data(), "Ground floor"},
                                 {5, data(2, "Story"), "Level 1"},
                                 {6, data(7, "Story"), "Level 7"},
                                 {8, data(std::nullopt, "Detail"), "Detail A"},
                                 {9, std::unexpected(std::string("Invalid drawing inset")), "Broken"}};
    script.sheets[1].drawings = plain(2);  // a two-page sheet: never read
    script.sheets[3].failure = "Drawing loading failed";
    script.sheets[4].drawings = plain(1);
    const auto choices = sheet::drawing_choices(document, script.reads(), 5, never);

    EXPECT_EQ(summaries(choices), (std::vector<std::string>{
                                      "Plan / Ground floor [0:4] available",
                                      "Plan / Level 1 [0:5] available",
                                      "Plan / Level 7 [0:6] unavailable: Missing: Story 7",
                                      "Plan / Detail A [0:8] unavailable: Drawing geometry profile not supported",
                                      "Plan / Broken [0:9] unavailable: Invalid drawing inset",
                                      "Roof / D0 [4:0] available",
                                  }));
    // The pages of the two-page sheet and the model are never read.
    EXPECT_EQ(script.visited, (std::vector<std::uint64_t>{0, 3, 4}));

    ASSERT_EQ(choices.size(), 6u);
    EXPECT_EQ(choices[1].placement[2], (model::Point{1, 1, 1}));  // story 2 stands at level 1
    EXPECT_EQ(choices[1].view[0], (model::Point{0.25, 0.25, 1}));
    EXPECT_EQ(choices[1].plane, (model::Plane{{0, 0, 1}, -1}));
    EXPECT_EQ(choices[0].placement[1], (model::Point{1, 0, 0}));
}

TEST(DrawingChoices, TheFirst512InCatalogOrder) {
    // 600 drawings on three sheets of 200, and a fourth sheet: the first two sheets whole, 112
    // of the third, the fourth not read.
    std::vector<writer::Sheet> sheets;
    for (int i = 0; i < 4; ++i) sheets.push_back({.title = "S" + std::to_string(i)});
    const reader::Document document = document_of(sheets, 1);
    Scripted script;
    for (std::uint64_t s = 0; s < 3; ++s) script.sheets[s].drawings = plain(200);
    script.sheets[3].drawings = plain(1);
    const auto choices = sheet::drawing_choices(document, script.reads(), 4, never);
    ASSERT_EQ(choices.size(), 512u);
    EXPECT_EQ(summary(choices[0]), "S0 / D0 [0:0] available");
    EXPECT_EQ(choices[200].label, "S1 / D0");
    EXPECT_EQ(choices[511].label, "S2 / D111");
    EXPECT_EQ(choices[511].sheet, 2u);
    EXPECT_EQ(script.visited, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(DrawingChoices, ACancelKeepsWhatWasGathered) {
    const reader::Document document = document_of({{.title = "A"}, {.title = "B"}, {.title = "C"}}, 1);
    Scripted script;
    for (std::uint64_t s = 0; s < 3; ++s) script.sheets[s].drawings = plain(2);
    // Cancelled once the second sheet has been read: its drawings are kept, the third is never
    // visited.
    const auto choices = sheet::drawing_choices(document, script.reads(), 3, [&] { return script.visited.size() >= 2; });
    EXPECT_EQ(summaries(choices),
              (std::vector<std::string>{"A / D0 [0:0] available", "A / D1 [0:1] available", "B / D0 [1:0] available",
                                        "B / D1 [1:1] available"}));
    EXPECT_EQ(script.visited, (std::vector<std::uint64_t>{0, 1}));

    Scripted early;
    EXPECT_TRUE(sheet::drawing_choices(document, early.reads(), 3, [] { return true; }).empty());
    EXPECT_TRUE(early.visited.empty());
}

// The default reads over a generated project: a section drawing placed on a sheet without a
// title is offered as "Sheet / …", a drawing without geometry is offered as unavailable.
TEST(DrawingChoices, ReadFromAGeneratedProject) {
    namespace layout = korvel_testkit::layout;
    layout::Drawing placed;
    placed.id = "00000000-0000-0000-0000-00000000d001";
    placed.name = "Section A";
    placed.views[0].transformation = layout::Transformation{};
    // A frame of 10 × 10 paper units at 0.01 paper units per model unit: its half-width of 5
    // stands for 500 model units, the length of the drawing's axes.
    placed.views[0].geometry = layout::Geometry{.rows = {"500,0,0,0", "0,500,0,0", "0,0,1,0", "0,0,0,1"}};
    placed.transformation = layout::Transformation{{"0.01,0,0,0", "0,0.01,0,0", "0,0,1,0"}};
    layout::Drawing bare;
    bare.name = "Notes";
    layout::Layout sheet;
    sheet.drawings = {placed, bare};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet(layout::sheet_spec(sheet, "Sections"));
    auto untitled = layout::sheet_spec(sheet, "");
    project.add_sheet(untitled);
    project.add_model({.title = "Room"});
    auto source = std::make_shared<korvel_testkit::MemorySource>(project.build());
    auto document = work_support::document_over(source);
    ASSERT_TRUE(document) << document.error().fmt();

    const auto choices = sheet::drawing_choices(*document, model::drawing::default_drawing_reads(), 2, never);
    ASSERT_EQ(choices.size(), 4u) << ::testing::PrintToString(summaries(choices));
    EXPECT_EQ(summary(choices[0]), "Sections / Section A [0:0] available");
    EXPECT_EQ(choices[1].label, "Sections / Notes");
    EXPECT_FALSE(choices[1].available);
    EXPECT_FALSE(choices[1].reason.empty());
    EXPECT_EQ(choices[2].label, "Sheet / Section A");
    // The section stands where its record puts it: its plane has a unit normal.
    const auto& n = choices[0].plane.normal;
    EXPECT_NEAR(std::hypot(std::hypot(n[0], n[1]), n[2]), 1, 1e-9);
}

}  // namespace
}  // namespace sheet_drawing_choices_test
