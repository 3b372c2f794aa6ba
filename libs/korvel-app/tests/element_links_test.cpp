// Links in property values: the scan of "[label](address)" pairs and the classification of each
// address.

#include <gtest/gtest.h>

#include "korvel_app/element_links.hpp"

namespace element_links_test {
namespace {

using namespace korvel_app::element_links;

// The hex digits mix upper and lower case, so each row that expects a layout from this text also
// needs digits of either case to be accepted.
constexpr std::string_view guid = "0123abcd-4567-89AB-cdef-0123456789ab";

// Each inner vector becomes one group and each string one property value. Groups are named G0, G1
// and so on by position, which lets a test tell from a link where it was found.
ElementRecord record(std::vector<std::vector<std::string>> groups) {
    ElementRecord element;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        PropertyGroup group{"G" + std::to_string(g), {}};
        // Keys start again at K0 in each group, so a key names a property only together with its
        // group.
        for (std::size_t p = 0; p < groups[g].size(); ++p) group.properties.push_back({"K" + std::to_string(p), groups[g][p], ""});
        element.groups.push_back(std::move(group));
    }
    return element;
}

// "web", "layout <hypermodel or ->", or the unsupported message.
std::string kind(const LinkTarget& target) {
    if (std::holds_alternative<target::Web>(target)) return "web";
    // A missing hypermodel prints as "-", so a hypermodel really named "-" would look the same
    // here.
    if (const auto* layout = std::get_if<target::Layout>(&target))
        return "layout " + layout->hypermodel.value_or("-");
    return std::get<target::Unsupported>(target).message;
}

TEST(ElementLinks, AddressesAreClassifiedOnTheirLowerCaseCopy) {
    const std::string show = "VUVADOZIZEZARIR://Show2DDocument?LayoutGUID=";
    // The hypermodel keeps its own case and is percent-decoded: %20 becomes a space, while the
    // malformed %zz and %4+ stay as written. A byte that is not UTF-8, such as %FF, becomes
    // U+FFFD. The GUID is not decoded, so %2D does not count as a hyphen. A key without "=" counts
    // as no layout, but "layoutGuid=" counts as an invalid one.
    const struct {
        std::string address;
        std::string expected;
    } cases[] = {
        {show + std::string(guid), "layout -"},
        {"vuvadozizezarir://show2ddocument?x=1&layoutguid=" + std::string(guid) + "&hyperModel=A%20B%zz%4+", "layout A B%zz%4+"},
        {"vuvadozizezarir://show2ddocument?layoutGuid=" + std::string(guid) + "&hypermodel=%FF%C3%A9", "layout \xEF\xBF\xBD\xC3\xA9"},
        {"HTTPS://example.com/A", "web"},
        {"http://x", "web"},
        {"ftp://example.com", "Not a web address or a VUVe action"},
        {"mailto:someone", "Not a web address or a VUVe action"},
        {"http:/", "Not a web address or a VUVe action"},
        {"vuvadozizezarir:/", "Not a web address or a VUVe action"},
        {"vuvadozizezarir://show3dview?layoutGuid=1", "The VUVe action show3dview is not supported"},
        {"vuvadozizezarir://Show3DView", "The VUVe action show3dview is not supported"},
        {"vuvadozizezarir://", "The VUVe action  is not supported"},
        {"vuvadozizezarir://show2ddocument", "The action names no layout"},
        {"vuvadozizezarir://show2ddocument?hypermodel=A", "The action names no layout"},
        {"vuvadozizezarir://show2ddocument?layoutGuid", "The action names no layout"},
        {"vuvadozizezarir://show2ddocument?layoutGuid=", "The layout GUID is not valid"},
        {"vuvadozizezarir://show2ddocument?layoutGuid={" + std::string(guid) + "}", "The layout GUID is not valid"},
        {"vuvadozizezarir://show2ddocument?layoutGuid=0123abcd456789ABcdef0123456789ab", "The layout GUID is not valid"},
        {"vuvadozizezarir://show2ddocument?layoutGuid=0123abcd%2D4567-89AB-cdef-0123456789ab", "The layout GUID is not valid"},
        {"vuvadozizezarir://show2ddocument?layoutGuid=0123abcg-4567-89AB-cdef-0123456789ab", "The layout GUID is not valid"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind(classify_address(c.address)), c.expected) << c.address;

    const auto layout = std::get<target::Layout>(classify_address(show + std::string(guid)));
    // The bytes follow the order of the text, 0123abcd giving 01 23 ab cd, with no swapping within
    // the first three fields. The outer parentheses keep the macro from splitting its arguments at
    // the commas in the braces.
    EXPECT_EQ(layout.layout, (korvel_app::sheet::Guid{0x01, 0x23, 0xab, 0xcd, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01,
                                                      0x23, 0x45, 0x67, 0x89, 0xab}));
}

TEST(ElementLinks, QueryParametersAreFoundByTheirWholeKey) {
    // The first matching key wins whatever its case, and its value runs past a second "=" up to
    // the next "&".
    EXPECT_EQ(query_value("a=1&layoutGUID=x=y&layoutGuid=2", "layoutguid"), "x=y");
    EXPECT_EQ(query_value("layoutGuids=1&layoutGuid", "layoutGuid"), std::nullopt);
    // An empty value is distinct from an absent one; the classification gives each its own
    // message.
    EXPECT_EQ(query_value("&&layoutguid=", "layoutGuid"), "");
    EXPECT_EQ(query_value("", "layoutGuid"), std::nullopt);
}

TEST(ElementLinks, TheScanFindsPairsInPropertyAndTextOrder) {
    // Four pairs survive. A label with a nested "[" and a blank address give no link, and an
    // unclosed address does not run on into the next property.
    const auto links = extract_links(record({
        {"See [the plan]( http://a )and [web](https://b).", "[x[y](http://skipped) then [ok](ftp://c)"},
        {"[empty](  ) [open](http://no-close", "[last](vuvadozizezarir://show3dview)"},
    }));
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].label, "the plan");
    EXPECT_EQ(links[0].address, "http://a");
    EXPECT_EQ(links[0].group, "G0");
    EXPECT_EQ(links[0].key, "K0");
    EXPECT_EQ(links[1].label, "web");
    EXPECT_EQ(links[2].label, "ok");
    EXPECT_EQ(links[2].key, "K1");
    EXPECT_EQ(kind(links[2].target), "Not a web address or a VUVe action");
    EXPECT_EQ(links[3].label, "last");
    EXPECT_EQ(links[3].group, "G1");
    EXPECT_EQ(kind(links[3].target), "The VUVe action show3dview is not supported");
}

TEST(ElementLinks, AtMostSixtyFourLinksAreKept) {
    std::string many;
    for (int i = 0; i < 70; ++i) many += "[" + std::to_string(i) + "](http://x/" + std::to_string(i) + ")";
    // The limit covers the whole record: the first property alone offers 70 pairs, so 0 to 63 are
    // kept and the second property adds none.
    const auto links = extract_links(record({{many}, {"[later](http://later)"}}));
    ASSERT_EQ(links.size(), 64u);
    EXPECT_EQ(links.front().label, "0");
    EXPECT_EQ(links.back().label, "63");
}

}  // namespace
}  // namespace element_links_test
