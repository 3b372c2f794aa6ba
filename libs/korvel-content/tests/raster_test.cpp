/*
 * Builds one opened source with five catalog entries and asks for the raster of each by position,
 * expecting either a package member number or the kind of error that explains why there is none.
 * The entries cover a single, missing and ambiguous package, a recorded failure, and a model. A
 * last check reads the full error of sheet_source for the entry that is not a sheet.
 */
#include <gtest/gtest.h>

#include "korvel_content/raster.hpp"

namespace raster_test {
namespace {

namespace vuve = korvel_vuve;
using korvel_content::ContentErrorKind;
using korvel_content::lib::CatalogItem;
using korvel_content::raster::sheet_raster_choice;

vuve::CatalogEntry sheet_with(vuve::MemberLookup package, std::vector<vuve::VuveError> failures = {}) {
    vuve::CatalogEntry entry;
    vuve::CatalogContent::Sheet sheet;
    sheet.package = std::move(package);
    entry.content.value = sheet;
    entry.failures = std::move(failures);
    return entry;
}

TEST(RasterChoice, OneRasterOrTheKindOfWhyNot) {
    vuve::OpenedSource opened;
    // The cases below refer to these entries by position, so their order matters.
    opened.entries = {
        sheet_with(vuve::MemberLookup::one(4)),
        sheet_with(vuve::MemberLookup::missing(),
                   {vuve::VuveError{vuve::VuveErrorKind::Missing, "missing sheet package", {}, {}}}),
        sheet_with(vuve::MemberLookup::many({4, 9})),
        sheet_with(vuve::MemberLookup::one(4), {vuve::VuveError{vuve::VuveErrorKind::Io, "unreadable", {}, {}}}),
        vuve::CatalogEntry{},  // not a sheet
    };
    opened.entries[4].content.value = vuve::CatalogContent::Model{};
    struct Case {
        const char* name;
        CatalogItem::Kind requested;
        std::uint64_t index;
        // The expected value is the member number given to MemberLookup::one, here 4, not the
        // position of the entry.
        std::expected<std::size_t, ContentErrorKind> expected;
    };
    const auto failed = [](ContentErrorKind kind) { return std::unexpected(kind); };
    // Entry 3 has a usable lookup as well as an Io failure, and the failure wins. Index 5 is one
    // past the last entry and gives an error kind like the others.
    const Case cases[] = {
        {"one raster", CatalogItem::Kind::Sheet, 0, 4},
        {"no raster", CatalogItem::Kind::Sheet, 1, failed(ContentErrorKind::Missing)},
        {"two rasters", CatalogItem::Kind::Sheet, 2, failed(ContentErrorKind::Ambiguous)},
        {"an unusable source keeps its kind", CatalogItem::Kind::Sheet, 3, failed(ContentErrorKind::Io)},
        {"a model occurrence", CatalogItem::Kind::Sheet, 4, failed(ContentErrorKind::Unsupported)},
        {"a sheet asked for as a model", CatalogItem::Kind::Model, 0, failed(ContentErrorKind::Unsupported)},
        {"beyond the catalog", CatalogItem::Kind::Sheet, 5, failed(ContentErrorKind::Unsupported)},
    };
    for (const auto& c : cases) EXPECT_EQ(sheet_raster_choice(c.requested, opened, c.index), c.expected) << c.name;

    auto source = korvel_content::raster::sheet_source(opened, 4);
    // Has to stop the test here, since error() may only be read when there is no source.
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(), korvel_content::ContentError(ContentErrorKind::Unsupported, "publishing entry is not a 2D sheet"));
}

}  // namespace
}  // namespace raster_test
