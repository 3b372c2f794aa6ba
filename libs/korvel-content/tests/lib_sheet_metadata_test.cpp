// A sheet's metadata through the content source: links resolved to their targets, the summary,
// element records and drawings, with reader failures converted and a changed file refused.
#include <gtest/gtest.h>

#include "korvel_content/lib.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace lib_sheet_metadata_test {
namespace {

namespace layout = korvel_testkit::layout;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::Source;
using korvel_testkit::MemorySource;

// The file is kept beside the source made from it, so that a test can mark it changed after the
// source is open.
struct Opened {
    std::shared_ptr<MemorySource> bytes;
    Source source;
};

// The entries come out in the order of adding: 0 the sheet with the link, 1 the sheet it leads to,
// 2 the model. The tests use these numbers directly.
Opened open_sheets() {
    const std::string target = "00000000-0000-0000-0000-0000000d0001";
    layout::Layout source_sheet;
    source_sheet.drawings.resize(1);
    auto& view = source_sheet.drawings[0].views[0];
    // One link names the other sheet's drawing by its id, the other has no box. The second is not
    // lost silently: it becomes the diagnostic "Missing link box" while the first is still
    // returned.
    view.link_lists = {layout::links(1, {.guid = target}), layout::links(1, {.box = std::nullopt})};
    view.label_lists = {layout::labels(2)};
    layout::Layout target_sheet;
    target_sheet.drawings.resize(1);
    target_sheet.drawings[0].id = target;
    target_sheet.drawings[0].name = "Section A";

    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet(layout::sheet_spec(source_sheet));
    project.add_sheet(layout::sheet_spec(target_sheet));
    // The model's package holds element 0xe001 once and 0xe002 as two members whose names differ
    // in the case of their extension alone, which makes the latter ambiguous to locate.
    project.add_model({.mdp_payload = [](const std::string&) {
        return korvel_testkit::mdp::MdpBuilder()
            .element({.id = korvel_testkit::vuve::guid_text(0xe001)})
            .add(korvel_testkit::vuve::guid_text(0xe002) + ".xml", "<Elem/>")
            .add(korvel_testkit::vuve::guid_text(0xe002) + ".XML", "<Elem/>")
            .build();
    }});
    auto bytes = std::make_shared<MemorySource>(project.build());
    auto source = Source::open(bytes, 1 << 20);
    // Throws because this function returns a value, where ASSERT cannot be used; GoogleTest
    // reports the exception as a failure of the calling test.
    if (!source) throw std::runtime_error(source.error().display_text());
    return {bytes, std::move(*source)};
}

TEST(ContentSheetMetadata, VuveSheets) {
    Opened opened = open_sheets();
    const auto links = opened.source.sheet_links(0);
    ASSERT_TRUE(links) << links.error().display_text();
    ASSERT_EQ(links->links.size(), 1u);
    ASSERT_EQ(links->links[0].targets.size(), 1u);
    // The link was given just a drawing id, so reading sheet 0 has to find that id in another
    // sheet. The target's sheet is its catalog entry, 1.
    EXPECT_EQ(links->links[0].targets[0].sheet, 1u);
    EXPECT_EQ(links->links[0].targets[0].drawing->name, "Section A");
    ASSERT_EQ(links->diagnostics.size(), 1u);
    EXPECT_EQ(links->diagnostics[0].message, "Drawing 0: Missing link box");
    EXPECT_EQ(links->paper, (korvel_vuve::metadata::PaperSize{100, 100}));

    const auto elements = opened.source.sheet_element_geometry(0);
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->labels.size(), 2u);
    EXPECT_EQ(elements->paper, (korvel_vuve::metadata::PaperSize{100, 100}));
    const auto summary = opened.source.sheet_elements(1);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->summary.name, "Plan");
    const auto drawings = opened.source.drawing(1);
    ASSERT_TRUE(drawings);
    ASSERT_EQ(drawings->drawings.size(), 1u);
    EXPECT_EQ(drawings->drawings[0].name, "Section A");
}

TEST(ContentSheetMetadata, ElementsAreLocatedInTheirModels) {
    Opened opened = open_sheets();
    const auto guid = [](std::uint64_t n) { return *korvel_vuve::Guid::parse(korvel_testkit::vuve::guid_text(n)); };
    // The answer names the catalog entry of the model that holds the element, here 2.
    EXPECT_EQ(opened.source.locate_element(guid(0xe001)), korvel_content::lib::LocatedElement{{2}});
    EXPECT_EQ(opened.source.locate_element(guid(0xe002)).error().kind, ContentErrorKind::Ambiguous);
    EXPECT_EQ(opened.source.locate_element(guid(0xe003)).error().kind, ContentErrorKind::Missing);
    EXPECT_EQ(opened.source.locate_element(guid(0xe001), [] { return true; }).error().kind,
              ContentErrorKind::Cancelled);
}

TEST(ContentSheetMetadata, FailuresAreContentFailures) {
    Opened opened = open_sheets();
    // Entry 2 is the model. The four sheet operations refuse it with the same error.
    const ContentError not_a_sheet(ContentErrorKind::Unsupported, "publishing entry is not a 2D sheet");
    EXPECT_EQ(opened.source.sheet_links(2).error(), not_a_sheet);
    EXPECT_EQ(opened.source.sheet_elements(2).error(), not_a_sheet);
    EXPECT_EQ(opened.source.sheet_element_geometry(2).error(), not_a_sheet);
    EXPECT_EQ(opened.source.drawing(2).error(), not_a_sheet);
    EXPECT_EQ(opened.source.sheet_links(0, [] { return true; }).error(),
              ContentError(ContentErrorKind::Cancelled, "Sheet link reading canceled"));
    // The source was open and working until here; both later requests check the file again instead
    // of relying on what was read at opening.
    opened.bytes->set_changed(true);
    EXPECT_EQ(opened.source.sheet_element_geometry(0).error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(opened.source.drawing(0).error().kind, ContentErrorKind::SourceChanged);
}

}  // namespace
}  // namespace lib_sheet_metadata_test
