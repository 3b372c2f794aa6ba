#include "korvel_content/error.hpp"

#include <gtest/gtest.h>

namespace korvel_content {
namespace {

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

TEST(ContentError, DisplayTextIsKindColonMessage) {
    ContentError error(ContentErrorKind::ResourceLimit, "Critical system memory pressure");
    EXPECT_EQ(error.text(), "Critical system memory pressure");
    EXPECT_EQ(error.display_text(), "ResourceLimit: Critical system memory pressure");
}

TEST(ContentError, CancellationCheck) {
    std::atomic<bool> flag{false};
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(check_cancelled(flag).has_value());
    flag = true;
    auto result = check_cancelled(flag);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ContentError(ContentErrorKind::Cancelled, "content preparation canceled"));

    bool asked = false;
    std::function<bool()> callback = [&] { return asked; };
    EXPECT_TRUE(check_cancelled(callback).has_value());
    asked = true;
    EXPECT_EQ(check_cancelled(callback).error().kind, ContentErrorKind::Cancelled);
    EXPECT_TRUE(check_cancelled(std::function<bool()>{}).has_value());
}

}  // namespace
}  // namespace korvel_content
