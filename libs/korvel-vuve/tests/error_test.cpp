/*
 * Pins what callers and logs see of a VuveError: the number and name behind the error kinds, and
 * the exact text that diagnostic_text renders. The text test builds errors with vuve_error and
 * then fills in path and span by hand, so the same error can be checked with and without them.
 */
#include "korvel_vuve/error.hpp"

#include <gtest/gtest.h>

namespace korvel_vuve {
namespace error_test {
namespace {

TEST(VuveError, KindValuesAndNames) {
    struct Case {
        VuveErrorKind kind;
        int value;
        std::string_view name;
    };
    const Case cases[] = {
        {VuveErrorKind::Cancelled, 0, "Cancelled"},     {VuveErrorKind::Io, 1, "Io"},
        {VuveErrorKind::SourceChanged, 2, "SourceChanged"}, {VuveErrorKind::Missing, 3, "Missing"},
        {VuveErrorKind::Ambiguous, 4, "Ambiguous"},     {VuveErrorKind::Malformed, 5, "Malformed"},
        {VuveErrorKind::Unsupported, 6, "Unsupported"}, {VuveErrorKind::WorkLimit, 7, "WorkLimit"},
        {VuveErrorKind::ResourceLimit, 8, "ResourceLimit"}, {VuveErrorKind::Internal, 9, "Internal"},
    };
    // The integer is compared as well as the name, so reordering the enumerators fails here even
    // though the names would still match.
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.kind), c.value) << c.name;
        EXPECT_EQ(kind_name(c.kind), c.name);
    }
}

TEST(VuveError, DiagnosticTextForms) {
    VuveError missing = vuve_error(VuveErrorKind::Missing, "missing model geometry (SDA or legacy .vuve)");
    missing.path = {"index.xml"};
    EXPECT_EQ(missing.diagnostic_text(),
              "Missing at [\"index.xml\"] None: missing model geometry (SDA or legacy .vuve)");
    // Before this line the span printed as None; ByteSpan{120, 164} prints as Some(120..164),
    // start and end rather than start and length.
    missing.span = ByteSpan{120, 164};
    EXPECT_EQ(missing.diagnostic_text(),
              "Missing at [\"index.xml\"] Some(120..164): missing model geometry (SDA or legacy .vuve)");

    EXPECT_EQ(vuve_error(VuveErrorKind::Cancelled, "XML metadata reading canceled").diagnostic_text(),
              "Cancelled at [] None: XML metadata reading canceled");

    VuveError nested = vuve_error(VuveErrorKind::Io, "short read");
    nested.path = {"a\"b\\c", "line\nbreak\ttab\x01", "ünï"};
    EXPECT_EQ(nested.diagnostic_text(),
              "Io at [\"a\\\"b\\\\c\", \"line\\nbreak\\ttab\\u{1}\", \"ünï\"] None: short read");
}

}  // namespace
}  // namespace error_test
}  // namespace korvel_vuve
