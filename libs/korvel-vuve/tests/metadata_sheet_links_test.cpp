// Sheet links: the links of one drawing with every check, the sheet's typed-link limit, a sheet's
// links read from its project, the index of published targets and the project's cache of it.
#include "korvel_vuve/metadata/sheet_links.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "metadata_fixtures.hpp"

namespace korvel_vuve::metadata::sheet_links {
namespace metadata_sheet_links_test {
namespace {

namespace layout = korvel_testkit::layout;
using korvel_testkit::vuve::guid_text;
using korvel_testkit::vuve::ProjectBuilder;
using korvel_testkit::vuve::SheetSpec;
using testing::open_project;
using testing::ParsedXml;
using testing::messages;
using testing::sheet_spec;

// Reads the links of every drawing of the layout, as a sheet reading does.
struct LinksRead {
    VuveResult<void> result;
    SheetLinks links;
    // Running count of typed links that read_links raises in place. It is carried from drawing to
    // drawing because the limit holds for the whole sheet.
    std::uint32_t typed = 0;
};

// Numbers the drawings from 0 and hands read_links the same links and typed count each time, so
// records and diagnostics collect in drawing order. The first failure ends the loop and stays in
// result, next to whatever was read before it. A layout without drawings leaves result at its
// default, which is success.
LinksRead read_layout_links(const layout::Layout& sheet, std::uint32_t typed = 0) {
    const ParsedXml xml(sheet.text());
    LinksRead out{{}, {}, typed};
    std::uint64_t index = 0;
    for (const xml::Node drawing : layout_drawings(xml.find("Layout"))) {
        out.result = read_links(drawing, index++, out.links, {100, 100}, out.typed);
        if (!out.result) break;
    }
    return out;
}

// Wraps the link in one default drawing. Indexing views[0] relies on a default drawing coming with
// a view.
layout::Layout one_link(const layout::Link& link) {
    layout::Layout sheet;
    sheet.drawings.push_back({});
    sheet.drawings[0].views[0].link_lists = {layout::LinkList{{link}}};
    return sheet;
}

TEST(SheetLinksReader, OneLinkAndItsChecks) {
    // Starts from a default link, which is valid by the first case below, and applies one change,
    // so a case differs from a good link only in what it names.
    const auto link = [](auto change) {
        layout::Link l;
        change(l);
        return l;
    };
    // Expected outcome of one link: how many records it gives and the diagnostics as text. The two
    // are independent. An unknown marker gives a record and an issue, while an untyped link or a
    // box outside the frame gives neither. The case with an extra attribute and an outside box
    // shows that the shape is checked before the frame, since its issue is still reported.
    const struct {
        std::string_view name;
        layout::Link link;
        std::size_t records;
        std::vector<std::string> issues;
    } cases[] = {
        {"drawing", {}, 1, {}},
        {"drawing IES", link([](auto& l) { l.subtype = "IES"; }), 1, {}},
        {"view point", link([](auto& l) { l.type = "ViewPoint"; }), 1, {}},
        {"view point IES", link([](auto& l) { l.type = "ViewPoint", l.subtype = "IES"; }), 0,
         {"Unsupported: Drawing 0: Unknown sheet link target type"}},
        {"layout IES", link([](auto& l) { l.type = "Layout", l.subtype = "IES"; }), 1, {}},
        {"layout", link([](auto& l) { l.type = "Layout"; }), 0, {"Unsupported: Drawing 0: Unknown sheet link target type"}},
        {"drawing with another subtype", link([](auto& l) { l.subtype = "X"; }), 0,
         {"Unsupported: Drawing 0: Unknown sheet link target type"}},
        {"not typed", link([](auto& l) { l.type = "viewpoint"; }), 0, {}},
        {"extra attribute, box outside", link([](auto& l) { l.extra = {{"name", "n"}}, l.box = "50;50;60;60"; }), 0,
         {"Unsupported: Drawing 0: Unsupported sheet link shape or attributes"}},
        {"child element", link([](auto& l) { l.content = "<Note/>"; }), 0,
         {"Unsupported: Drawing 0: Unsupported sheet link shape or attributes"}},
        {"no box", link([](auto& l) { l.box.reset(); }), 0, {"Missing: Drawing 0: Missing link box"}},
        {"flat box", link([](auto& l) { l.box = "1;1;1;2"; }), 0, {"Malformed: Drawing 0: Link box must have positive area"}},
        {"box outside the frame", link([](auto& l) { l.box = "50;50;60;60"; }), 0, {}},
        {"zero GUID", link([](auto& l) { l.guid = "00000000-0000-0000-0000-000000000000"; }), 0,
         {"Malformed: Drawing 0: Link requires a nonzero target GUID"}},
        {"no GUID", link([](auto& l) { l.guid.reset(); }), 0, {"Malformed: Drawing 0: Link requires a nonzero target GUID"}},
        {"upper-case GUID", link([](auto& l) { l.guid = "ABCDEF01-2345-6789-ABCD-EF0123456789"; }), 1, {}},
        {"marker true", link([](auto& l) { l.source_marker = "true"; }), 1, {"Unsupported: Drawing 0: Unknown sourceMarker flag"}},
    };
    for (const auto& c : cases) {
        const LinksRead read = read_layout_links(one_link(c.link));
        // The reading succeeds in each case, also for a malformed link: a bad link costs its own
        // record and at most a diagnostic, not the sheet.
        ASSERT_TRUE(read.result) << c.name;
        EXPECT_EQ(read.links.links.size(), c.records) << c.name;
        EXPECT_EQ(messages(read.links.diagnostics), c.issues) << c.name;
    }

    layout::Link shown;
    shown.subtype = "IES";
    shown.source_marker = "1";
    // The box reads as left, bottom, right, top. The anchor is its centre, (2+4)/2 = 3 and (3+7)/2
    // = 5, and the outline starts at (2,3) and goes round by way of (4,3).
    shown.box = "2;3;4;7";
    shown.guid = "ABCDEF01-2345-6789-ABCD-EF0123456789";
    const LinksRead read = read_layout_links(one_link(shown));
    ASSERT_EQ(read.links.links.size(), 1u);
    const SheetLink& l = read.links.links[0];
    EXPECT_EQ(l.source_marker, SourceMarker::Shown);
    EXPECT_EQ(l.anchor, (Point{3, 5}));
    EXPECT_EQ(l.outline, (std::vector<Point>{{2, 3}, {4, 3}, {4, 7}, {2, 7}}));
    EXPECT_TRUE(l.ies);
    EXPECT_EQ(l.target_kind, SheetLinkTarget::Drawing);
    // The target is compared as a parsed GUID, so the upper-case source text comes back in lower
    // case.
    EXPECT_EQ(l.target.text(), "abcdef01-2345-6789-abcd-ef0123456789");
    // read_links knows only the one drawing, so a new record starts as unresolved with no targets.
    // read_link_records later clears this error for the links whose target it finds.
    EXPECT_EQ(l.unresolved, vuve_error(VuveErrorKind::Missing, "Target was not published as a sheet"));
    EXPECT_TRUE(l.targets.empty());

    layout::Link hidden;
    hidden.source_marker = "0";
    EXPECT_EQ(read_layout_links(one_link(hidden)).links.links.at(0).source_marker, SourceMarker::Hidden);
}

TEST(SheetLinksReader, DrawingRules) {
    layout::Layout sheet;
    // 0: no view, no frame; 1: a view without typed links, no frame; 2: two views with links;
    // 3: links but no frame; 4: two link lists read one after another.
    sheet.drawings.resize(5);
    // Drawings 0 and 1 lack a frame as drawing 3 does, but have no typed links, so no diagnostic
    // is expected for them. A missing frame matters only once there is a link to place.
    sheet.drawings[0].views.clear();
    sheet.drawings[0].frame.reset();
    sheet.drawings[1].frame.reset();
    sheet.drawings[1].views[0].link_lists = {layout::links(2, {.type = "Other"})};
    sheet.drawings[2].views = {layout::View{}, layout::View{}};
    sheet.drawings[2].views[0].link_lists = {layout::links(2)};
    sheet.drawings[2].views[1].link_lists = {layout::links(1)};
    sheet.drawings[3].frame.reset();
    sheet.drawings[3].views[0].link_lists = {layout::links(1)};
    sheet.drawings[4].views[0].link_lists = {layout::links(1, {.box = "1;1;2;2"}), layout::links(1, {.box = "3;3;4;4"})};

    const LinksRead read = read_layout_links(sheet);
    ASSERT_TRUE(read.result);
    // Drawing 2 is refused as a whole, because links in two views leave open which view they
    // belong to. Neither refusal stops the drawings after it, as drawing 4 still gives records.
    EXPECT_EQ(messages(read.links.diagnostics),
              (std::vector<std::string>{"Ambiguous: Drawing 2: Drawing has multiple link source views",
                                        "Missing: Drawing 3: FramePoly"}));
    ASSERT_EQ(read.links.links.size(), 2u);
    EXPECT_EQ(read.links.links[0].drawing, 4u);
    // The anchors are the centres of the boxes 1;1;2;2 and 3;3;4;4, which shows that the records
    // keep the order of the link lists.
    EXPECT_EQ(read.links.links[0].anchor, (Point{1.5, 1.5}));
    EXPECT_EQ(read.links.links[1].anchor, (Point{3.5, 3.5}));
    // Drawing 2 adds 2 + 1, drawing 3 adds 1 and drawing 4 adds 2, so links of refused drawings
    // count as well. The two links of type "Other" on drawing 1 do not.
    EXPECT_EQ(read.typed, 3u + 1 + 2);  // the two views' links count too
}

TEST(SheetLinksReader, TypedLinksPerSheet) {
    // The limit is reached only by adding up both drawings: 4000 + 96 = 4096 still passes and 4000
    // + 97 = 4097 fails.
    for (const auto& [second, fails] : {std::pair{96u, false}, std::pair{97u, true}}) {
        layout::Layout sheet;
        sheet.drawings.resize(2);
        // The boxes lie outside the frame, so these links give no records. They count all the
        // same, which means the limit bounds the links looked at and not the links kept.
        sheet.drawings[0].views[0].link_lists = {layout::links(4000, {.box = "50;50;60;60"})};
        sheet.drawings[1].views[0].link_lists = {layout::links(second, {.box = "50;50;60;60"})};
        const LinksRead read = read_layout_links(sheet);
        EXPECT_EQ(!read.result, fails) << second;
        if (fails) {
            EXPECT_EQ(read.result.error(),
                      vuve_error(VuveErrorKind::WorkLimit, "More than 4096 typed links on the source sheet"));
        }
    }
    // The size limit is inclusive: 32 × 1,048,576 = 33,554,432 bytes pass and one byte more is
    // refused.
    EXPECT_EQ(check_layout_size(33'554'432), VuveResult<void>{});
    EXPECT_EQ(check_layout_size(33'554'433).error(),
              vuve_error(VuveErrorKind::WorkLimit, "Sheet link metadata exceeds 32 MiB per layout"));
}

// --- A sheet's links in its project ----------------------------------------------------------

std::string target_guid(std::uint64_t n) {
    // The fixed part has 32 characters and %04llx adds four, so n = 9 ends in 0000000d0009 and the
    // text has the 36 characters of a GUID. Keep n at or below 0xffff: a larger value prints more
    // digits and no longer gives a GUID. The cast matches the argument to %llx where uint64_t is
    // another type.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-0000000d%04llx", static_cast<unsigned long long>(n));
    return text;
}

// The id and the view point are two separate keys under which other sheets can link to this
// drawing. Passing nullopt leaves that key out of the layout.
layout::Drawing published_drawing(std::optional<std::string> id, std::optional<std::string> view_point,
                                  std::optional<std::string> name = std::nullopt) {
    layout::Drawing d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.views[0].view_point_id = std::move(view_point);
    return d;
}

// A source sheet whose one drawing links to each target in turn.
layout::Layout source_sheet(const std::vector<std::pair<std::string, std::string>>& targets) {
    layout::Layout sheet;
    sheet.drawings.push_back({});
    layout::LinkList list;
    // Links are added in the order of the targets, so the tests can use a target's position as the
    // index of its link record.
    for (const auto& [type, guid] : targets) {
        layout::Link link{.guid = guid, .type = type};
        // A Layout link is known only with the IES subtype. Without it the link would end as an
        // unknown target type and give no record.
        if (type == "Layout") link.subtype = "IES";
        list.links.push_back(link);
    }
    sheet.drawings[0].views[0].link_lists = {list};
    return sheet;
}

layout::Layout target_sheet(std::vector<layout::Drawing> drawings) {
    layout::Layout sheet;
    sheet.drawings = std::move(drawings);
    return sheet;
}

// Throws on failure because gtest's fatal assertions work only in functions that return void. The
// exception fails the calling test and carries the diagnostic text.
SheetLinks read_ok(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel = NeverCancelled{}) {
    auto links = read_link_records(project, row, cancel);
    if (!links) throw std::runtime_error(links.error().diagnostic_text());
    return std::move(*links);
}

TEST(SheetLinkRecords, ResolvedToTheirSheetsAndDrawings) {
    ProjectBuilder project;
    // Row 0 is the source and row 1 the target. On the target, drawing 0 has id 7 and view point
    // 2, and drawing 1 has id 1. Number 9 is published nowhere. guid_text(2) is the layout of row
    // 1, as the builder numbers layouts one above their row here.
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)},
                                               {"ViewPoint", target_guid(2)},
                                               {"Layout", guid_text(2)},
                                               {"Drawing", target_guid(2)},
                                               {"Drawing", target_guid(9)}})));
    // Drawing 1's id is also the view point of drawing 0: two keys of different kinds.
    layout::Drawing first = published_drawing(target_guid(7), target_guid(2), "  Ground floor ");
    first.frame = layout::FramePoly{"10;20;50;40"};
    layout::Layout target = target_sheet({first, published_drawing(target_guid(1), std::nullopt)});
    target.width = "0.841";
    target.height = "0.594";
    project.add_sheet(sheet_spec(target));
    const auto opened = open_project(project.build());

    const SheetLinks links = read_ok(*opened.project, 0);
    EXPECT_EQ(links.sheet, 0u);
    EXPECT_EQ(links.page, 1u);
    ASSERT_EQ(links.links.size(), 5u);
    // Checks what the drawing targets have in common, one place on page 1 of row 1, before a test
    // looks into the drawing. It throws when there is no single drawing, since it has no object to
    // return a reference to.
    const auto drawing_of = [&](std::size_t link) -> const TargetDrawing& {
        const SheetLink& l = links.links[link];
        EXPECT_FALSE(l.unresolved) << link;
        if (l.targets.size() != 1 || !l.targets[0].drawing) throw std::runtime_error("no single drawing target");
        EXPECT_EQ(l.targets[0].sheet, 1u);
        EXPECT_EQ(l.targets[0].page, 1u);
        return *l.targets[0].drawing;
    };
    // A drawing's number is its zero-based place in the target layout, so the second drawing added
    // is 1.
    EXPECT_EQ(drawing_of(0).number, 1u);
    EXPECT_EQ(drawing_of(0).id, Guid::parse(target_guid(1)).value());
    EXPECT_EQ(drawing_of(0).name, std::nullopt);
    EXPECT_EQ(drawing_of(1).number, 0u);
    // The name comes without the blanks around it in the layout.
    EXPECT_EQ(drawing_of(1).name, "Ground floor");
    // The frame text 10;20;50;40 becomes the corners (10,20) and (50,40).
    EXPECT_EQ(drawing_of(1).frame, (DrawingFrame{{10, 20}, {50, 40}}));
    // The frame comes with the size of the page it lies on, as the target's layout gives it.
    EXPECT_EQ(drawing_of(1).page_size, (PaperSize{0.841, 0.594}));
    ASSERT_EQ(links.links[2].targets.size(), 1u);
    EXPECT_EQ(links.links[2].targets[0], (LinkTarget{1, 1, std::nullopt}));  // the layout itself
    // A drawing that is a view point elsewhere is no drawing target.
    EXPECT_EQ(links.links[3].unresolved, vuve_error(VuveErrorKind::Missing, "Target was not published as a sheet"));
    EXPECT_EQ(links.links[4].unresolved, vuve_error(VuveErrorKind::Missing, "Target was not published as a sheet"));
    EXPECT_TRUE(links.links[4].targets.empty());
    // A target that is not found is told on the link's own unresolved field. The sheet's
    // diagnostics stay empty, as each sheet could be inspected.
    EXPECT_TRUE(links.diagnostics.empty());
}

TEST(SheetLinkRecords, SharedLayoutsDuplicateIdsAndTheTargetLimit) {
    ProjectBuilder project;
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)}, {"Drawing", target_guid(3)}})));
    // Two drawings of one layout claim the same id; a second entry shows the same layout.
    const std::string shared = project.add_sheet(sheet_spec(
        target_sheet({published_drawing(target_guid(1), std::nullopt), published_drawing(target_guid(1), std::nullopt)})));
    // Adds an index entry for a layout that is already there. It takes row 2, so the 65 sheets
    // that follow start at row 3.
    project.index().item(shared, "Copy of the sheet");
    // 65 sheets publish the same drawing: a key keeps 64 places.
    for (int i = 0; i < 65; ++i) project.add_sheet(sheet_spec(target_sheet({published_drawing(target_guid(3), std::nullopt)})));
    const auto opened = open_project(project.build());

    const SheetLinks links = read_ok(*opened.project, 0);
    ASSERT_EQ(links.links.size(), 2u);
    // An id claimed twice on one layout still names the sheet but no longer one drawing, hence one
    // target per sheet with the drawing left empty. The layout shown by two entries gives a target
    // for each, rows 1 and 2.
    EXPECT_EQ(links.links[0].targets, (std::vector<LinkTarget>{{1, 1, std::nullopt}, {2, 1, std::nullopt}}));
    const auto& many = links.links[1].targets;
    // The first 64 places in row order are kept: rows 3 to 3 + 63 = 66. Row 67 publishes the
    // drawing too and is left out.
    ASSERT_EQ(many.size(), 64u);
    EXPECT_EQ(many.front().sheet, 3u);
    EXPECT_EQ(many.back().sheet, 66u);
}

TEST(SheetLinkRecords, TargetsThatCannotBeAddressed) {
    ProjectBuilder project;
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)}, {"Drawing", target_guid(5)}})));
    // The target's layout says two pages: its keys carry the refusal instead of places.
    layout::Layout two_pages = target_sheet({published_drawing(target_guid(1), std::nullopt)});
    two_pages.pages = "2";
    project.add_sheet(sheet_spec(two_pages));
    // A sheet without layout cannot be inspected.
    project.add_sheet(SheetSpec{.layout = false});
    const auto opened = open_project(project.build());

    const SheetLinks links = read_ok(*opened.project, 0);
    ASSERT_EQ(links.links.size(), 2u);
    // The key was found, so the answer is not Missing. It names the reason why the sheet cannot
    // serve as a target.
    EXPECT_EQ(links.links[0].unresolved,
              vuve_error(VuveErrorKind::Unsupported, "Target occurrence has no uniquely addressable sheet page"));
    // Nothing readable publishes number 5, but row 2 could not be inspected and might. A target
    // that is not found is therefore called Missing only when the scan covered the sheets
    // completely; otherwise the answer stays open.
    EXPECT_EQ(links.links[1].unresolved,
              vuve_error(VuveErrorKind::Unsupported, "Some published sheet identities could not be checked for this target"));
    EXPECT_EQ(messages(links.diagnostics),
              (std::vector<std::string>{"Missing: Cannot inspect target identities on sheet occurrence 2"}));
}

// The layout of a sheet that publishes `count` drawings (keys) from `first` on, within the
// standard limits of one layout.
layout::Layout many_targets(std::uint64_t first, std::uint64_t count) {
    // Each drawing carries an id and nothing else, which keeps the text of 14,000 of them within
    // the layout's limits. The offset 0x100000 keeps the ids apart from the low guid_text numbers
    // used for layouts. Callers must pass ranges that do not overlap, or the sheets would share
    // keys.
    layout::Layout sheet;
    for (std::uint64_t i = 0; i < count; ++i) {
        layout::Drawing d;
        d.id = guid_text(0x100000 + first + i);
        d.views.clear();
        d.frame.reset();
        d.transformation.reset();
        sheet.drawings.push_back(std::move(d));
    }
    return sheet;
}

TEST(SheetLinkRecords, TheTargetCache) {
    ProjectBuilder project;
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)}})));
    project.add_sheet(sheet_spec(target_sheet({published_drawing(target_guid(1), std::nullopt)})));
    const auto opened = open_project(project.build());

    // A scan cancelled half way is not kept: the next request scans again.
    std::atomic<int> asked{0};
    // Answers no to the first three questions and yes from the fourth on, so the reading starts
    // and is then stopped.
    const CallbackProbe cancel_later([&] { return ++asked > 3; });
    const auto cancelled = read_link_records(*opened.project, 0, cancel_later);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), vuve_error(VuveErrorKind::Cancelled, "Sheet link reading canceled"));
    // The cache must stay empty after a cancelled scan. A half-filled index kept here would make
    // later requests report published targets as missing.
    EXPECT_FALSE(opened.project->link_targets.borrow()->state);
    EXPECT_EQ(read_ok(*opened.project, 0).links.at(0).targets.size(), 1u);
    EXPECT_TRUE(opened.project->link_targets.borrow()->state);

    // A sheet without links never scans.
    ProjectBuilder quiet;
    quiet.add_sheet(sheet_spec(target_sheet({published_drawing(target_guid(1), std::nullopt)})));
    const auto unscanned = open_project(quiet.build());
    // Targets are looked up only for links, so a source sheet without any leaves the cache
    // unfilled.
    EXPECT_TRUE(read_ok(*unscanned.project, 0).links.empty());
    EXPECT_FALSE(unscanned.project->link_targets.borrow()->state);
}

TEST(SheetLinkRecords, AFullIndexIsKeptAsTheProjectsFailure) {
    ProjectBuilder project;
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)}})));
    // Five layouts of 14,000 keys each: the index is full during the fifth.
    for (std::uint64_t i = 0; i < 5; ++i) project.add_sheet(sheet_spec(many_targets(i * 14'000, 14'000)));
    // Each layout starts 14,000 ids after the one before, so none is shared. Four layouts make
    // 56,000 keys and the fifth would bring them to 70,000.
    const auto opened = open_project(project.build());

    const VuveError full = vuve_error(VuveErrorKind::WorkLimit, "Target identity limit exceeded");
    const auto first = read_link_records(*opened.project, 0, NeverCancelled{});
    ASSERT_FALSE(first) << messages(first->diagnostics).front();
    EXPECT_EQ(first.error(), full);
    // The counters must be reset between the two requests, or the reads of the first scan would
    // hide whether the second one read anything.
    opened.source->reset_counters();
    const auto again = read_link_records(*opened.project, 0, NeverCancelled{});
    ASSERT_FALSE(again);
    // Unlike a cancelled scan, a full index is a lasting property of the project, so the same
    // error is expected again without another scan.
    EXPECT_EQ(again.error(), full);
    EXPECT_EQ(opened.source->read_calls(), 0u);  // the kept layouts and the kept failure: nothing read
}

TEST(SheetLinkTargets, ScanBudget) {
    // One layout of exactly 32 MiB is scanned; three more of that size that break at their first
    // byte still cost their length, so the fifth is over the 128 MiB budget; the scan goes on.
    constexpr std::size_t mib32 = 33'554'432;
    ProjectBuilder project;
    project.add_sheet(sheet_spec(source_sheet({{"Drawing", target_guid(1)}, {"Drawing", target_guid(2)}})));
    layout::Layout large = target_sheet({published_drawing(target_guid(1), std::nullopt)});
    // Padded to the exact limit for one layout, so the size check passes and the sheet is read for
    // its key.
    large.pad_to = mib32;
    project.add_sheet(sheet_spec(large));
    for (int i = 0; i < 4; ++i) {
        SheetSpec broken;
        // One '<' and 33,554,431 letters make 32 MiB again. The text passes the size check and
        // fails only when it is parsed.
        broken.layout_text = [](const std::string&) { return "<" + std::string(mib32 - 1, 'x'); };
        project.add_sheet(broken);
    }
    project.add_sheet(sheet_spec(target_sheet({published_drawing(target_guid(2), std::nullopt)})));
    const auto opened = open_project(project.build());

    const SheetLinks links = read_ok(*opened.project, 0);
    ASSERT_EQ(links.links.size(), 2u);
    EXPECT_EQ(links.links[0].targets.size(), 1u);
    EXPECT_EQ(links.links[1].targets.size(), 1u);
    // The four broken sheets give one diagnostic each, in row order. Index 3 is therefore the
    // fourth of them, row 5, whose layout has number 6.
    ASSERT_EQ(links.diagnostics.size(), 4u);
    EXPECT_EQ(links.diagnostics[3].message, "Target metadata exceeds 128 MiB scan budget");
    EXPECT_EQ(links.diagnostics[3].kind, VuveErrorKind::WorkLimit);
    EXPECT_EQ(links.diagnostics[3].path, (std::vector<std::string>{guid_text(6) + ".xml"}));
}

// --- What a sheet must be for its links and elements to be read -----------------------------

TEST(SheetMetadataWalk, RefusedSheets) {
    // Changes a valid source sheet in one respect. The sheet has a link, so an "empty" outcome
    // below comes from the change and not from a lack of links.
    const auto with_layout = [](auto change) {
        layout::Layout sheet = source_sheet({{"Drawing", target_guid(1)}});
        change(sheet);
        return sheet_spec(sheet);
    };
    ProjectBuilder project;
    project.add_sheet(with_layout([](auto& l) { l.pages = "2"; }));  // row 0
    SheetSpec unconfirmed = with_layout([](auto&) {});
    unconfirmed.tileset = false;
    project.add_sheet(unconfirmed);                                     // row 1
    SheetSpec large = with_layout([](auto& l) { l.pad_to = 33'554'433; });
    project.add_sheet(large);                                           // row 2
    project.add_sheet(with_layout([](auto& l) { l.direct_view = true; }));  // row 3
    project.add_model({});                                              // row 4
    const auto opened = open_project(project.build());

    // The row is the order of the add calls above; row 5 is one past the last entry. Row 3 is no
    // failure: its sheet reads as empty, without a diagnostic, though it holds a link.
    const struct {
        std::uint64_t row;
        std::string links;
        std::string elements;
    } cases[] = {
        {0, "Unsupported: Sheet link geometry has no multipage addressing",
         "Unsupported: Sheet element geometry has no multipage addressing"},
        {1, "Missing: Source sheet page count could not be verified", "Missing: Source sheet page count could not be verified"},
        {2, "WorkLimit: Sheet link metadata exceeds 32 MiB per layout", "WorkLimit: Sheet link metadata exceeds 32 MiB per layout"},
        {3, "empty", "empty"},
        {4, "Unsupported: publishing entry is not a 2D sheet", "Unsupported: publishing entry is not a 2D sheet"},
        {5, "Missing: Missing source occurrence", "Missing: publishing occurrence does not exist"},
    };
    // Turns both kinds of result into text, so links and elements share one table. The emptiness
    // is worked out by the caller, since the two results have different fields.
    const auto outcome = [](const auto& result, bool empty) {
        if (!result) return std::string(kind_name(result.error().kind)) + ": " + result.error().message;
        return std::string(empty ? "empty" : "records");
    };
    for (const auto& c : cases) {
        const auto links = read_sheet_links(*opened.project, c.row, 1, NeverCancelled{});
        // The test of links itself must come first: the argument is evaluated before outcome looks
        // at the result, and a failed result must not be dereferenced.
        EXPECT_EQ(outcome(links, links && links->links.empty() && links->diagnostics.empty()), c.links) << c.row;
        const auto elements = read_sheet_element_geometry(*opened.project, c.row, NeverCancelled{});
        const bool no_records = elements && elements->labels.empty() && elements->element_links.empty() &&
                                elements->zones.empty() && elements->diagnostics.empty();
        EXPECT_EQ(outcome(elements, no_records), c.elements) << c.row;
    }
}

TEST(SheetMetadataWalk, DiagnosticsNameTheLayoutAndAChangedFileFails) {
    layout::Layout sheet = source_sheet({{"Drawing", target_guid(1)}});
    // A second link without a box, which gives exactly one diagnostic while the sheet is still
    // read.
    sheet.drawings[0].views[0].link_lists[0].links.push_back({.box = std::nullopt});
    ProjectBuilder project;
    const std::string id = project.add_sheet(sheet_spec(sheet));
    const auto opened = open_project(project.build());

    const auto links = read_sheet_links(*opened.project, 0, 1, NeverCancelled{});
    ASSERT_TRUE(links);
    ASSERT_EQ(links->diagnostics.size(), 1u);
    EXPECT_EQ(links->diagnostics[0].path, (std::vector<std::string>{id + ".xml"}));

    // The project has been read once by now. A change of the file must still be noticed, even
    // though layouts may already be kept in memory.
    opened.source->set_changed(true);
    EXPECT_EQ(read_link_records(*opened.project, 0, NeverCancelled{}).error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace metadata_sheet_links_test
}  // namespace korvel_vuve::metadata::sheet_links
