/*
 * Checks how failures are built, shortened, printed and mapped to codes. A failure joins the key
 * of its code with an optional context and detail, separated by ": ", and the detail is cut to a
 * byte limit without splitting a character. Codes convert to keys and back, and to message ids for
 * the interface. A recorder holds the first failure reported to it until it is taken, and errors
 * of the content layer become failures according to their kind.
 */
#include "korvel_app/failure.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "korvel_base/utf8.hpp"

namespace failure_test {
using namespace korvel_app::failure;

// The limit is 2048 bytes of text, with the three-byte ellipsis added on top only when something
// was cut.
TEST(FailureDetail, BoundAtAndAboveTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string a2048(2048, 'a');
    // A cut at 2048 would keep only the first byte of é, so it moves back to 2047 and the result
    // has 2047 + 3 = 2050 bytes.
    const std::string two_byte_at_cut = std::string(2047, 'a') + "\xC3\xA9" + "tail";  // é spans 2047..2048
    const std::string three_byte_at_cut = std::string(2046, 'a') + "\xE2\x82\xAC" + "x";  // € spans 2046..2048
    // The longest step back: three of the four bytes lie below the limit, so the text ends at 2045
    // and the result has 2048 bytes.
    const std::string four_byte_at_cut = std::string(2045, 'a') + "\xF0\x9F\x8F\xA0" + "x";  // spans 2045..2048
    const Case cases[] = {
        {"exactly the limit", a2048, a2048},
        {"one ASCII byte over", a2048 + "b", a2048 + "\xE2\x80\xA6"},
        {"cut inside a two-byte character", two_byte_at_cut, std::string(2047, 'a') + "\xE2\x80\xA6"},
        {"cut inside a three-byte character", three_byte_at_cut, std::string(2046, 'a') + "\xE2\x80\xA6"},
        {"cut inside a four-byte character", four_byte_at_cut, std::string(2045, 'a') + "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        auto got = bound_detail(c.text);
        // Stops before the dereferences below, which are undefined on an empty optional.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
        // 2051 is the 2048 bytes kept plus the ellipsis.
        EXPECT_LE(got->size(), 2051u) << c.name;
        EXPECT_TRUE(korvel_base::utf8::is_valid(*got)) << c.name;
    }
    EXPECT_EQ(bound_detail("x" + a2048)->size(), 2051u);
}

TEST(FailureDetail, EmptyTextLeavesNoDetail) {
    auto f = Failure::with_detail(UserFailure::Internal, "first");
    // Empty text removes the earlier detail "first" instead of keeping it, so fmt() prints the
    // bare key with no trailing colon.
    f = bounded_detail(f, "");
    EXPECT_FALSE(f.detail);
    EXPECT_EQ(f.fmt(), "internal");
    auto with_context = Failure::with_context(UserFailure::PickerMissing, "zenity");
    EXPECT_EQ(with_context.fmt(), "picker.missing: zenity");
}

TEST(FailureText, KeyContextAndDetailJoined) {
    auto f = Failure::with_context(UserFailure::SourceUnavailable, "/tmp/a.vuve",
                                   "No such file or directory (os error 2)");
    EXPECT_EQ(f.fmt(), "source.unavailable: /tmp/a.vuve: No such file or directory (os error 2)");
    EXPECT_EQ(source_unavailable_from_io("gone").fmt(), "source.unavailable: gone");
    EXPECT_EQ(internal_from_conversion().fmt(),
              "internal: out of range integral type conversion attempted");
    // The context is not bounded; only the detail is.
    auto long_context = Failure::with_context(UserFailure::Internal, std::string(3000, 'c'), std::string(3000, 'd'));
    EXPECT_EQ(long_context.context->size(), 3000u);
    // The factory bounds the detail by itself: 3000 bytes become 2048 + 3.
    EXPECT_EQ(long_context.detail->size(), 2051u);
}

TEST(FailureCodes, KeysAndMessageIdsAreTwoVocabularies) {
    std::set<std::string_view> keys, ids;
    // Codes are reached by casting an index, so the enumerators must run from 0 without gaps and
    // user_failure_count must match them.
    for (std::size_t i = 0; i < user_failure_count; ++i) {
        auto code = static_cast<UserFailure>(i);
        // The sets hold views, not copies, so the texts behind keys and ids must outlive the loop.
        keys.insert(key(code));
        ids.insert(message_id(code));
        EXPECT_EQ(from_key(key(code)), code);
        EXPECT_TRUE(message_id(code).starts_with("ui-failure-"));
    }
    // A set drops duplicates, so a full size proves that no two codes share a key; the next line
    // does the same for message ids.
    EXPECT_EQ(keys.size(), user_failure_count);
    EXPECT_EQ(ids.size(), user_failure_count);
    // A message id cannot be worked out from its key: the words may differ, as here, or change
    // order, as in "limit.resource" and "resource-limit".
    EXPECT_EQ(key(UserFailure::ShowIn3dUnavailable), "show_in_3d.unavailable");
    EXPECT_EQ(message_id(UserFailure::ShowIn3dUnavailable), "ui-failure-not-showable-in-3d");
    EXPECT_EQ(message_id(UserFailure::LimitResource), "ui-failure-resource-limit");
    EXPECT_EQ(key(UserFailure::Internal), "internal");
    EXPECT_EQ(message_argument(UserFailure::ExportDestinationExtension), "extension");
    EXPECT_EQ(message_argument(UserFailure::PickerMissing), "program");
    EXPECT_FALSE(from_key("nonsense"));
}

TEST(FailureRecorder, FirstFailureWinsAndEmptyGivesNotSaved) {
    Recorder recorder;
    auto first = Failure::with_detail(UserFailure::ExportDestinationUnavailable, "disk full");
    EXPECT_EQ(record_first(recorder, first), "export.destination.unavailable: disk full");
    // The returned text describes the failure just passed in, even though the recorder keeps the
    // earlier one and only counts this one as later.
    EXPECT_EQ(record_first(recorder, Failure::with_detail(UserFailure::Internal, "later")), "internal: later");
    EXPECT_EQ(recorder.later(), 1u);
    // Taking hands out the first failure and empties the recorder. The fallback text is ignored
    // here and used only by the second take, which finds nothing recorded.
    EXPECT_EQ(take_recorded_or_not_saved(recorder, "writer failed"), first);
    EXPECT_TRUE(recorder.empty());
    EXPECT_EQ(take_recorded_or_not_saved(recorder, "writer failed").fmt(), "export.not_saved: writer failed");
}

// Several kinds share one code (Missing, Ambiguous and Malformed are all content.damaged), so the
// kind's name is put before the message in the detail to keep them apart.
TEST(FailureCodes, FromContentErrors) {
    using K = korvel_content::ContentErrorKind;
    struct Case {
        K kind;
        std::string_view text;
    };
    const Case cases[] = {
        {K::Cancelled, "cancelled: Cancelled: m"},
        {K::Io, "source.unavailable: Io: m"},
        {K::SourceChanged, "source.changed: SourceChanged: m"},
        {K::Missing, "content.damaged: Missing: m"},
        {K::Ambiguous, "content.damaged: Ambiguous: m"},
        {K::Malformed, "content.damaged: Malformed: m"},
        {K::Unsupported, "content.unsupported: Unsupported: m"},
        {K::WorkLimit, "limit.too_large: WorkLimit: m"},
        {K::ResourceLimit, "limit.resource: ResourceLimit: m"},
        {K::PasswordRequired, "content.password_required: PasswordRequired: m"},
        {K::EngineUnavailable, "content.reader_unavailable: EngineUnavailable: m"},
        {K::Internal, "internal: Internal: m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure::from_content_error(korvel_content::ContentError(c.kind, "m")).fmt(), c.text);
    auto long_message = Failure::from_content_error(korvel_content::ContentError(K::Malformed, std::string(4000, 'x')));
    // The bound covers the prefix too: "Malformed: " takes 11 of the 2048 bytes, which leaves 2037
    // of the message before the ellipsis.
    EXPECT_EQ(long_message.detail->size(), 2051u);
    EXPECT_TRUE(long_message.detail->starts_with("Malformed: xxx"));
}
}  // namespace failure_test
