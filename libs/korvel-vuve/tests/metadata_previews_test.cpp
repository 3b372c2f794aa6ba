// The preview pictures a project offers, one entry's picture and its bytes under 4 MiB.

#include "korvel_vuve/metadata/previews.hpp"

#include <gtest/gtest.h>

#include "metadata_fixture.hpp"

namespace korvel_vuve::metadata {
namespace metadata_previews_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::vuve::png_bytes;
using metadata_fixture::message_of;
namespace vuve = korvel_testkit::vuve;

// Flattens the candidates to pairs of path and label, in listing order, so that a whole list can
// be compared at once. The candidate holds a member index, which is looked up in the opened
// project to get the path.
std::vector<std::pair<std::string, std::string_view>> listed(const VuveProject& project) {
    std::vector<std::pair<std::string, std::string_view>> out;
    for (const PreviewCandidate& c : list_previews(project)) {
        std::string path;
        for (std::string_view segment : project.opened.members[c.member].path) {
            // The slash goes between segments, never in front, so a top-level member reads as its
            // bare name and a nested one would show its folder.
            if (!path.empty()) path += '/';
            path += segment;
        }
        out.emplace_back(path, c.label);
    }
    return out;
}

TEST(Previews, ProjectPreviewThenSheetsThenModels) {
    vuve::ProjectBuilder builder;
    const std::string sheet = builder.add_sheet({});
    const std::string model = builder.add_model({});
    builder.add_sheet({.preview = false});
    builder.members().add("Preview.PNG", png_bytes());
    builder.members().add("folder", korvel_testkit::bxpk::BxpkBuilder().add("preview.png", png_bytes()).build());
    const auto opened = metadata_fixture::open_project(builder);
    EXPECT_EQ(listed(*opened), (std::vector<std::pair<std::string, std::string_view>>{
                                   {"Preview.PNG", "Project preview"},
                                   {sheet + ".png", "Drawing preview"},
                                   {model + ".png", "3D content preview"},
                               }));
}

// Both names match once case is ignored. Neither is preferred, so the project preview is left out
// while the sheet's picture is still listed.
TEST(Previews, TwoProjectPreviewsAreNone) {
    vuve::ProjectBuilder builder;
    const std::string sheet = builder.add_sheet({});
    builder.members().add("preview.png", png_bytes());
    builder.members().add("PREVIEW.png", png_bytes());
    const auto opened = metadata_fixture::open_project(builder);
    EXPECT_EQ(listed(*opened),
              (std::vector<std::pair<std::string, std::string_view>>{{sheet + ".png", "Drawing preview"}}));
}

TEST(Previews, AtMostEightAndEachPictureOnce) {
    vuve::ProjectBuilder builder;
    builder.members().add("preview.png", png_bytes());
    const std::string shared = builder.add_sheet({});
    // This item has the same name as the sheet, so both lead to the same .png member. It may
    // appear once, under the sheet's label.
    builder.index().item(shared, "Model of the same name", "3D");
    builder.members().add(shared + ".sda", vuve::sda_bytes());
    for (int i = 0; i < 11; ++i) builder.add_sheet({});
    builder.add_model({});
    const auto opened = metadata_fixture::open_project(builder);
    const auto list = listed(*opened);
    // Twelve sheets have pictures, yet the list has nine entries: the project preview plus eight.
    // The limit therefore does not count the project preview, and the model added last gets no
    // place.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0].second, "Project preview");
    EXPECT_EQ(list[1], (std::pair<std::string, std::string_view>{shared + ".png", "Drawing preview"}));
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i].second, "Drawing preview");
}

TEST(Previews, OneEntrysPicture) {
    vuve::ProjectBuilder builder;
    const std::string sheet = builder.add_sheet({.preview = false});
    // Exactly at the limit, while the next sheet is one byte over. The filler is not a complete
    // PNG, so a successful read also shows that the picture is not decoded.
    builder.members().add(sheet + ".png", Bytes(metadata::limits::preview_bytes, 0x89));
    const std::string larger = builder.add_sheet({.preview = false});
    builder.members().add(larger + ".png", Bytes(metadata::limits::preview_bytes + 1, 0x89));
    builder.add_sheet({.preview = false});
    builder.open_folder("Folder");
    builder.close_folder();
    builder.add_model({.preview = false});
    const auto opened = metadata_fixture::open_project(builder);
    const VuveProject& project = *opened;
    // The occurrence numbers used below are positions in this list: 0 and 1 are the large
    // pictures, 2 a sheet without one, 3 the folder and 4 the model. Opening and closing the
    // folder makes one entry, so 5 is the first number past the end.
    ASSERT_EQ(project.opened.entries.size(), 5u);

    const auto read = read_occurrence_preview(project, 0);
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->size(), metadata::limits::preview_bytes);
    const auto too_large = read_occurrence_preview(project, 1);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind, VuveErrorKind::ResourceLimit);
    // The failure names the member that was too large, which tells the two sheets apart.
    EXPECT_EQ(too_large.error().path, std::vector<std::string>{larger + ".png"});
    const struct {
        std::uint64_t occurrence;
        VuveErrorKind kind;
        std::string_view message;
    } cases[] = {
        {2, VuveErrorKind::Missing, "missing optional item preview"},
        {3, VuveErrorKind::Unsupported, "content has no publishing preview"},
        {4, VuveErrorKind::Missing, "missing optional item preview"},
        {5, VuveErrorKind::Missing, "publishing occurrence does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Finding the member is enough to produce these failures; no picture bytes are read. A
        // folder is Unsupported because it can have no picture, unlike a sheet or model whose
        // picture is absent.
        const auto member = preview_member(project, c.occurrence);
        ASSERT_FALSE(member);
        EXPECT_EQ(member.error().kind, c.kind);
        EXPECT_EQ(member.error().message, c.message);
    }
    // Occurrence 5 gave Missing just above, so getting SourceChanged now shows that the source is
    // checked before the number. This stays last because the flag would affect the earlier
    // expectations.
    opened.source->set_changed(true);
    EXPECT_EQ(preview_member(project, 5).error().kind, VuveErrorKind::SourceChanged);
}

TEST(Previews, ASheetWithoutItsLayoutStillHasItsPicture) {
    vuve::ProjectBuilder builder;
    builder.add_sheet({.layout = false});
    builder.add_sheet({.package = false});
    const auto opened = metadata_fixture::open_project(builder);
    EXPECT_TRUE(preview_member(*opened, 0)) << message_of(preview_member(*opened, 0));
    // Without a package the entry's first recorded failure is handed on unchanged, in place of a
    // message about a missing preview. A missing layout alone does not block the picture.
    const auto unusable = preview_member(*opened, 1);
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error(), opened->opened.entries[1].failures.front());
}

}  // namespace
}  // namespace metadata_previews_test
}  // namespace korvel_vuve::metadata
