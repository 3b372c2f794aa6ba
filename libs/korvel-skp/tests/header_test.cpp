/*
 * Checks the parser of the leading header, two counted UTF-16 strings holding the model name and a
 * braced version, and the probe that applies it to a source. Headers come from the test kit's
 * writer, with raw strings where the stated length and the data have to disagree. The parser
 * returns a bare message; the probe turns it into a NotSketchUp failure with a prefix.
 */
#include "korvel_skp/header.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/skp_writer.hpp"
#include "skp_source.hpp"

namespace header_test {
namespace {

using korvel_testkit::Bytes;
namespace skp = korvel_testkit::skp;
namespace header = korvel_skp::header;

// Takes its bytes by value, so the caller's header is left as it was.
Bytes with(Bytes bytes, std::string_view tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A major version of 21 counts as packaged without any marker, while 8 needs the full "VFF" right
// after the header; "VF" is not enough.
TEST(SkpHeader, ReadsVersionMajorAndPackaging) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view version;
        std::uint32_t major;
        bool is_vff;
        // Each string costs four bytes of marker and length plus two per character. The name takes
        // 4 + 28 = 32 and "{21.0.391}" takes 4 + 20 = 24, together 56. A VFF marker is not
        // included.
        std::uint64_t header_length;
    };
    const Case cases[] = {
        {"newer version", skp::header("{21.0.391}"), "21.0.391", 21, true, 56},
        {"older version", skp::header("{8.0.15158}"), "8.0.15158", 8, false, 58},
        {"older version with VFF", with(skp::header("{8.0.15158}"), "VFF"), "8.0.15158", 8, true, 58},
        {"VF only", with(skp::header("{8.0.1}"), "VF"), "8.0.1", 8, false, 50},
        {"plus sign", skp::header("{+20.1}"), "+20.1", 20, false, 50},
        {"no dot", skp::header("{7}"), "7", 7, false, 42},
        {"largest major", skp::header("{4294967295.1}"), "4294967295.1", 4294967295u, true, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = header::read_header(c.bytes);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->version, c.version);
        EXPECT_EQ(parsed->major, c.major);
        EXPECT_EQ(parsed->is_vff, c.is_vff);
        EXPECT_EQ(parsed->header_length, c.header_length);
        EXPECT_EQ(parsed->length, c.bytes.size());
    }
}

TEST(SkpHeader, RefusesEachBrokenPart) {
    // A valid first string, so that the failures built on it stem from the second. On its own it
    // also serves as the file that ends before its version.
    const Bytes name = skp::unicode_string("SketchUp Model");
    auto after_name = [&](const Bytes& second) {
        Bytes out = name;
        out.insert(out.end(), second.begin(), second.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view error;
    };
    // The lengths sit on their limits. 65 units come with all 130 bytes, so the count is refused
    // and not a shortage; 14 units with 27 bytes are one byte short. 4294967296 is one more than
    // 32 bits hold, and the largest accepted major is tested above.
    const Case cases[] = {
        {"two bytes", {0xFF, 0xFE}, "missing Unicode string marker"},
        {"marker alone", {0xFF, 0xFE, 0xFF}, "truncated string length"},
        {"other marker", {0xFF, 0xFE, 0x00, 0x00}, "missing Unicode string marker"},
        {"length 65", skp::unicode_string_raw(65, Bytes(130, 0x41)), "string is too long"},
        {"length 64 accepted, then name differs", skp::unicode_string_raw(64, Bytes(128, 0x41)), "model name differs"},
        {"short text", skp::unicode_string_raw(14, Bytes(27, 0x41)), "truncated string"},
        {"lone surrogate", skp::unicode_string_raw(1, {0x00, 0xD8}), "invalid UTF-16 text"},
        {"name in lower case", skp::header("{21.0.1}", "sketchup model"), "model name differs"},
        {"version missing", name, "missing Unicode string marker"},
        {"unbraced", skp::header("{20.1"), "version is not braced"},
        {"lone brace", skp::header("{"), "version is not braced"},
        {"empty braces", skp::header("{}"), "version has no leading number"},
        {"minus", skp::header("{-3.0}"), "version has no leading number"},
        {"leading dot", skp::header("{.5}"), "version has no leading number"},
        {"space", skp::header("{ 20.1}"), "version has no leading number"},
        {"overflow", skp::header("{4294967296.0}"), "version has no leading number"},
        {"lone plus", skp::header("{+.1}"), "version has no leading number"},
        {"second string too long", after_name(skp::unicode_string_raw(65, Bytes(130, 0x31))), "string is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = header::read_header(c.bytes);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(SkpHeader, ProbeReadsAtMostTheFirst256Bytes) {
    Bytes big = skp::header("{8.0.1}");
    // Far longer than the probe's window, so a probe that read the whole file would show up in
    // bytes_read.
    big.resize(10'000, 7);
    skp_test::BytesSource source(big);
    const auto probed = header::probe_file_header(source);
    ASSERT_TRUE(probed) << probed.error().message;
    EXPECT_EQ(probed->major, 8u);
    // The probe reports version and lengths but does not hand over the bytes it read; whoever
    // needs the content has to read it separately.
    EXPECT_TRUE(probed->data.empty());
    EXPECT_EQ(source.bytes_read, 256u);

    skp_test::BytesSource small(skp::header("{8.0.1}"));
    ASSERT_TRUE(header::probe_file_header(small));
    // A file shorter than 256 bytes is read to its end and is not an error.
    EXPECT_EQ(small.bytes_read, small.length());

    skp_test::BytesSource text(korvel_testkit::ascii("I'm not a SketchUp file"));
    const auto refused = header::probe_file_header(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::NotSketchUp,
                                                       "not a SketchUp model: missing Unicode string marker"}));
}

}  // namespace
}  // namespace header_test
