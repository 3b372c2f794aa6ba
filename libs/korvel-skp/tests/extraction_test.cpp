/*
 * Builds small packaged SketchUp files in memory and checks which thumbnail is extracted, how its
 * format is told, and how damage, budgets and cancellation are reported. Test data runs from ZIP
 * members through file_with, which packs them behind a SketchUp header, into thumbnail_of, which
 * wraps the bytes in a source and calls the extractor. The result has two layers: an error for a
 * file that cannot be read, and an empty optional for a readable file that has no thumbnail.
 */
#include "korvel_skp/zip/extraction.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"
#include "skp_source.hpp"

namespace extraction_test {
namespace {

using korvel_skp::SkpBudgets;
using korvel_skp::SkpFailure;
using korvel_skp::SkpFailureKind;
using korvel_skp::zip::extraction::ThumbnailFormat;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace extraction = korvel_skp::zip::extraction;
namespace writer = korvel_testkit::zip;

const Bytes png = from_hex("89504e470d0a1a0a 0000000d49484452");
const Bytes jpeg = from_hex("ffd8ffe0 00104a46494600");
const Bytes gif = korvel_testkit::ascii("GIF89a....");

Bytes file_with(std::vector<writer::Member> members) {
    return korvel_testkit::skp::packaged(writer::build(members));
}

extraction::ThumbnailResult thumbnail_of(const Bytes& file, SkpBudgets budgets = {}, korvel_skp::SkpCancel cancel = {}) {
    skp_test::BytesSource source(file);
    return extraction::extract_thumbnail(source, budgets, cancel);
}

// The first case stores the preview before the model thumbnail and gives it JPEG data, so picking
// by archive position would return the wrong bytes and format. The JPEG case keeps a .png name,
// which shows that the format comes from the data.
TEST(SkpThumbnail, ChoiceAndFormat) {
    struct Case {
        const char* name;
        std::vector<writer::Member> members;
        std::optional<Bytes> bytes;
        ThumbnailFormat format;
    };
    const Case cases[] = {
        {"model thumbnail first",
         {{.name = "meta/preview_thumbnail.png", .data = jpeg}, {.name = "meta/model_thumbnail.png", .data = png}},
         png,
         ThumbnailFormat::Png},
        {"preview thumbnail alone", {{.name = "meta/preview_thumbnail.png", .data = png}}, png, ThumbnailFormat::Png},
        {"JPEG under the PNG name", {{.name = "meta/model_thumbnail.png", .data = jpeg}}, jpeg, ThumbnailFormat::Jpeg},
        {"none", {{.name = "model.dat", .data = png}}, std::nullopt, ThumbnailFormat::Png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = thumbnail_of(file_with(c.members));
        ASSERT_TRUE(result) << result.error().message;
        // ASSERT, not EXPECT: the lines below dereference both optionals, so a mismatch has to end
        // the test here. The format of the "none" case is a filler and is not compared.
        ASSERT_EQ(result->has_value(), c.bytes.has_value());
        if (!c.bytes) continue;
        EXPECT_EQ((*result)->bytes, *c.bytes);
        EXPECT_EQ((*result)->format, c.format);
    }
}

TEST(SkpThumbnail, Failures) {
    const Bytes with_gif = file_with({{.name = "meta/model_thumbnail.png", .data = gif}});
    EXPECT_EQ(thumbnail_of(with_gif).error(),
              (SkpFailure{SkpFailureKind::Malformed, "SketchUp thumbnail: thumbnail is neither PNG nor JPEG"}));
    writer::Member bad_crc{.name = "meta/model_thumbnail.png", .data = png};
    // Puts a wrong checksum on intact data, so the failure comes from the CRC check and not from
    // the PNG test.
    bad_crc.crc32 = 0;
    EXPECT_EQ(thumbnail_of(file_with({bad_crc})).error(),
              (SkpFailure{SkpFailureKind::Malformed, "SketchUp thumbnail: CRC-32 check failed"}));
    SkpBudgets small;
    // The PNG is 16 bytes long, so the limit becomes 15, one byte too few.
    small.spare_limit = png.size() - 1;
    EXPECT_EQ(thumbnail_of(file_with({{.name = "meta/model_thumbnail.png", .data = png}}), small).error(),
              (SkpFailure{SkpFailureKind::OverBudget, "ZIP extraction exceeds the output budget"}));
    // A newer major version without the package marker is an object archive: no thumbnail.
    Bytes unmarked = korvel_testkit::skp::header("{21.0.0}");
    unmarked.resize(400, 0);
    const auto none = thumbnail_of(unmarked);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(thumbnail_of(korvel_testkit::ascii("GIF89a")).error(),
              (SkpFailure{SkpFailureKind::NotSketchUp, "not a SketchUp model: missing Unicode string marker"}));
}

// The cancellation half first counts how often a complete run polls the callback, then repeats the
// run once per poll and stops it there. A new poll in the extractor is covered without editing the
// test.
TEST(SkpThumbnail, OlderFilesHaveNoneAndCancelStops) {
    Bytes older = korvel_testkit::skp::header("{8.0.1}");
    older.resize(1000, 1);
    EXPECT_FALSE(thumbnail_of(older).value());

    const Bytes file = file_with({{.name = "meta/model_thumbnail.png", .data = png}});
    int asked = 0;
    EXPECT_TRUE(thumbnail_of(file, {}, [&] { return ++asked, false; }).value());
    // Three asks by the file read, the ones of the extraction, and a last one.
    for (int stop_at = 1; stop_at <= asked; ++stop_at) {
        SCOPED_TRACE(stop_at);
        int n = 0;
        // True on one poll alone and false again afterwards, so the reader has to stop at the
        // first true it sees; a reader that merely remembered the latest answer would fail.
        const auto result = thumbnail_of(file, {}, [&] { return ++n == stop_at; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, SkpFailureKind::Cancelled);
    }
}

}  // namespace
}  // namespace extraction_test
