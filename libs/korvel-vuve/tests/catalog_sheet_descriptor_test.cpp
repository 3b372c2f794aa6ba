/*
 * Builds small PublisherItem documents as text, reads each with read_sheet_descriptor and checks
 * either the record or the one recorded problem. The same GUID is the document's id and the id the
 * reader is told to expect, so the id never decides a case. The helpers nest: layout makes the
 * inner element, document wraps it in the root, and read passes the text on as bytes of a member.
 */
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/container.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace korvel_vuve;

constexpr std::string_view item = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr std::string_view view = "0a1b2c3d-0000-4000-8000-00000000000b";

// The attributes land inside the root's start tag and the body goes in unescaped, so a case can
// pass whole elements.
std::string document(std::string_view root_attributes, std::string_view body) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?><PublisherItem id=")") + std::string(item) +
           R"(" vuveFile_FormatVersion="1.1" )" + std::string(root_attributes) + ">" + std::string(body) +
           "</PublisherItem>";
}

std::string layout(std::string_view element = "Layout") {
    return "<" + std::string(element) + " id=\"" + std::string(view) + "\" name=\"Ground floor\" number=\"A-101\"/>";
}

PublisherItem read(const std::string& text) {
    BxpkMember member;
    member.path = {"sheet.bxpk", "layout.xml"};
    return catalog::pages::read_sheet_descriptor(source::Bytes(text.begin(), text.end()), member, *Guid::parse(item));
}

// Both page and size rules are strict about range but not about form: "+2" is read, while
// 4294967296, one more than 32 bits hold, is not. A Layout counts at any depth, and a nested
// Layout plus a direct View are already two candidates.
TEST(SheetDescriptor, PagesSizesAndTheOneLayoutOrView) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view error;  // empty: a descriptor
        VuveErrorKind kind = VuveErrorKind::Malformed;
    };
    // A valid size for the cases about pages or layout, so that nothing else in the document can
    // be at fault.
    const std::string size = R"(width="420" height="297")";
    const Case cases[] = {
        {"pages with a plus", document(R"(pages="+2" )" + size, layout()), ""},
        {"pages zero", document(R"(pages="0" )" + size, layout()), "pages must be positive"},
        {"pages past u32", document(R"(pages="4294967296" )" + size, layout()), "invalid pages"},
        {"pages negative", document(R"(pages="-1" )" + size, layout()), "invalid pages"},
        {"pages empty", document(R"(pages="" )" + size, layout()), "invalid pages"},
        {"pages absent", document(size, layout()), "PublisherItem missing required pages"},
        {"nested layout", document(R"(pages="1" )" + size, "<A><B><C>" + layout() + "</C></B></A>"), ""},
        {"layout and view", document(R"(pages="1" )" + size, "<A>" + layout() + "</A>" + layout("View")),
         "ambiguous sheet descriptor: multiple Layout/View nodes", VuveErrorKind::Ambiguous},
        {"neither", document(R"(pages="1" )" + size, "<Sheet/>"), "missing Layout or direct View",
         VuveErrorKind::Missing},
        {"width zero", document(R"(pages="1" width="0" height="297")", layout()), "width must be positive and finite"},
        {"width inf", document(R"(pages="1" width="inf" height="297")", layout()), "width must be positive and finite"},
        {"width abc", document(R"(pages="1" width="abc" height="297")", layout()), "invalid width"},
        {"height negative", document(R"(pages="1" width="420" height="-297")", layout()),
         "height must be positive and finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = read(c.text);
        // The text is kept even when the descriptor is refused; only the record is absent then.
        ASSERT_TRUE(reading.text);
        if (c.error.empty()) {
            ASSERT_TRUE(reading.record) << (reading.problems.empty() ? "" : reading.problems[0].message);
            EXPECT_TRUE(reading.problems.empty());
            continue;
        }
        EXPECT_FALSE(reading.record);
        // A refused document gives exactly one problem.
        ASSERT_EQ(reading.problems.size(), 1u);
        EXPECT_EQ(reading.problems[0].message, c.error);
        EXPECT_EQ(reading.problems[0].kind, c.kind);
    }
}

TEST(SheetDescriptor, AViewOfThreePages) {
    const auto reading = read(document(R"(pages="3" width="420" height="297")", layout("View")));
    ASSERT_TRUE(reading.record);
    EXPECT_TRUE(reading.record->is_view);
    EXPECT_EQ(reading.record->pages, 3u);
    EXPECT_EQ(reading.record->width, 420.0);
    EXPECT_EQ(reading.record->height, 297.0);
    EXPECT_EQ(reading.record->name, "Ground floor");
    EXPECT_EQ(reading.record->number, "A-101");
    EXPECT_EQ(reading.record->view_identity, *Guid::parse(view));
    // Checks the value behind the plus sign; the table above only shows that it is accepted.
    EXPECT_EQ(read(document(R"(pages="+2" width="1" height="1")", layout())).record->pages, 2u);
}

}  // namespace
