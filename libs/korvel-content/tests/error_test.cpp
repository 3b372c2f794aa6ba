/*
 * Pins down the content library's error type: the number and name of its kinds, its two text
 * forms, the cancellation checks, and the conversions from and to the VUVe reader's errors. Three
 * of the five tests walk a table, so a changed mapping shows up as one failing row. The two
 * conversions are not mirror images. Coming in, the reader's path is folded into the message;
 * going back, two content kinds fall together into Unsupported and the message travels as plain
 * text.
 */
#include "korvel_content/error.hpp"

#include <gtest/gtest.h>

namespace korvel_content {
namespace {

// The numbers are written out by hand instead of being read from the enum, so moving a kind or
// inserting one in the middle fails here. A new kind needs its own row to be covered.
TEST(ContentError, KindValuesAndNames) {
    struct Case {
        ContentErrorKind kind;
        int value;
        std::string_view name;
    };
    const Case cases[] = {
        {ContentErrorKind::Cancelled, 0, "Cancelled"},
        {ContentErrorKind::Io, 1, "Io"},
        {ContentErrorKind::SourceChanged, 2, "SourceChanged"},
        {ContentErrorKind::Missing, 3, "Missing"},
        {ContentErrorKind::Ambiguous, 4, "Ambiguous"},
        {ContentErrorKind::Malformed, 5, "Malformed"},
        {ContentErrorKind::Unsupported, 6, "Unsupported"},
        {ContentErrorKind::WorkLimit, 7, "WorkLimit"},
        {ContentErrorKind::ResourceLimit, 8, "ResourceLimit"},
        {ContentErrorKind::PasswordRequired, 9, "PasswordRequired"},
        {ContentErrorKind::EngineUnavailable, 10, "EngineUnavailable"},
        {ContentErrorKind::Internal, 11, "Internal"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.kind), c.value) << c.name;
        EXPECT_EQ(kind_name(c.kind), c.name);
    }
}

// The bare message and the prefixed form are separate on purpose of comparison: text() must not
// gain the kind, and display_text() takes the kind's spelling followed by a colon and one space.
TEST(ContentError, DisplayTextIsKindColonMessage) {
    ContentError error(ContentErrorKind::ResourceLimit, "Critical system memory pressure");
    EXPECT_EQ(error.text(), "Critical system memory pressure");
    EXPECT_EQ(error.display_text(), "ResourceLimit: Critical system memory pressure");
}

TEST(ContentError, CancellationCheck) {
    std::atomic<bool> flag{false};
    // Polling a clear flag many times must have no effect of its own; only setting the flag
    // changes the answer.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(check_cancelled(flag).has_value());
    flag = true;
    auto result = check_cancelled(flag);
    ASSERT_FALSE(result.has_value());
    // Compares the whole error, so the message is fixed along with the kind.
    EXPECT_EQ(result.error(), ContentError(ContentErrorKind::Cancelled, "content preparation canceled"));

    bool asked = false;
    // Captures by reference, so setting asked later changes what the same callback answers.
    std::function<bool()> callback = [&] { return asked; };
    EXPECT_TRUE(check_cancelled(callback).has_value());
    asked = true;
    EXPECT_EQ(check_cancelled(callback).error().kind, ContentErrorKind::Cancelled);
    // An empty std::function throws when called, so the check has to treat it as "not cancelled"
    // without calling it.
    EXPECT_TRUE(check_cancelled(std::function<bool()>{}).has_value());
}

}  // namespace
}  // namespace korvel_content

namespace korvel_content {
namespace {

using korvel_vuve::VuveError;
using korvel_vuve::VuveErrorKind;

// Path parts are joined with "/" and set before the message with ": ", as in
// Sheets/A-101/tileset.xml: missing tile. Without parts no separator is added. An empty part still
// counts, so {"", "x"} with "m" gives "/x: m".
TEST(ContentError, FromVuveFailures) {
    struct Case {
        VuveErrorKind kind;
        std::vector<std::string> path;
        std::string message;
        ContentErrorKind expected_kind;
        std::string_view expected_text;
    };
    const Case cases[] = {
        {VuveErrorKind::Cancelled, {}, "stopped", ContentErrorKind::Cancelled, "stopped"},
        {VuveErrorKind::Io, {"a.vuve"}, "read failed (os error 5)", ContentErrorKind::Io,
         "a.vuve: read failed (os error 5)"},
        {VuveErrorKind::SourceChanged, {}, "changed", ContentErrorKind::SourceChanged, "changed"},
        {VuveErrorKind::Missing, {"Sheets", "A-101", "tileset.xml"}, "missing tile", ContentErrorKind::Missing,
         "Sheets/A-101/tileset.xml: missing tile"},
        {VuveErrorKind::Ambiguous, {}, "two", ContentErrorKind::Ambiguous, "two"},
        {VuveErrorKind::Malformed, {"index.xml"}, "bad", ContentErrorKind::Malformed, "index.xml: bad"},
        {VuveErrorKind::Unsupported, {}, "no", ContentErrorKind::Unsupported, "no"},
        {VuveErrorKind::WorkLimit, {}, "too many", ContentErrorKind::WorkLimit, "too many"},
        {VuveErrorKind::ResourceLimit, {}, "too big", ContentErrorKind::ResourceLimit, "too big"},
        {VuveErrorKind::Internal, {}, "bug", ContentErrorKind::Internal, "bug"},
        // Kept byte for byte when there is no path, whatever the text holds.
        {VuveErrorKind::Malformed, {}, " odd: text/\xE2\x80\xA6 ", ContentErrorKind::Malformed,
         " odd: text/\xE2\x80\xA6 "},
        {VuveErrorKind::Malformed, {"", "x"}, "m", ContentErrorKind::Malformed, "/x: m"},
    };
    for (const auto& c : cases) {
        VuveError error = korvel_vuve::vuve_error(c.kind, c.message);
        // The path is set afterwards because vuve_error is given only the kind and the message.
        error.path = c.path;
        const ContentError content = error_report(error);
        EXPECT_EQ(content.kind, c.expected_kind) << c.expected_text;
        EXPECT_EQ(content.message, c.expected_text);
    }
    // Checks the number as well: the converted Internal has to land on 11, the value fixed in the
    // first test.
    EXPECT_EQ(static_cast<int>(error_report(korvel_vuve::vuve_error(VuveErrorKind::Internal, "x")).kind), 11);
}

// PasswordRequired and EngineUnavailable both become Unsupported, so a trip to a VUVe error and
// back does not restore them. The other ten kinds keep their names.
TEST(ContentError, BackToVuveFailures) {
    struct Case {
        ContentErrorKind kind;
        VuveErrorKind expected;
    };
    const Case cases[] = {
        {ContentErrorKind::Cancelled, VuveErrorKind::Cancelled},
        {ContentErrorKind::Io, VuveErrorKind::Io},
        {ContentErrorKind::SourceChanged, VuveErrorKind::SourceChanged},
        {ContentErrorKind::Missing, VuveErrorKind::Missing},
        {ContentErrorKind::Ambiguous, VuveErrorKind::Ambiguous},
        {ContentErrorKind::Malformed, VuveErrorKind::Malformed},
        {ContentErrorKind::Unsupported, VuveErrorKind::Unsupported},
        {ContentErrorKind::WorkLimit, VuveErrorKind::WorkLimit},
        {ContentErrorKind::ResourceLimit, VuveErrorKind::ResourceLimit},
        {ContentErrorKind::PasswordRequired, VuveErrorKind::Unsupported},
        {ContentErrorKind::EngineUnavailable, VuveErrorKind::Unsupported},
        {ContentErrorKind::Internal, VuveErrorKind::Internal},
    };
    for (const auto& c : cases) {
        const VuveError back = to_vuve_error(ContentError(c.kind, "Critical system memory pressure"));
        EXPECT_EQ(back.kind, c.expected) << kind_name(c.kind);
        EXPECT_EQ(back.message, "Critical system memory pressure");
        // The content error supplies no location, so the result carries neither path parts nor a
        // span.
        EXPECT_TRUE(back.path.empty());
        EXPECT_FALSE(back.span.has_value());
    }
}

}  // namespace
}  // namespace korvel_content
