// The material, style and environment descriptions of a package and its environment list.

#include <gtest/gtest.h>

#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_skp/decode/vff/shadow.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace vff_descriptions_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace vff = korvel_skp::decode::vff;
namespace shadow = korvel_skp::decode::vff::shadow;

// Puts the given attributes and child markup into one mat:material element inside a namespaced
// document, so a test spells out just what it is about. With `inner` left empty the element has no
// children.
std::optional<shadow::MaterialDescription> material(std::string_view attributes, std::string_view inner = "") {
    return shadow::read_material_xml(ascii("<?xml version=\"1.0\"?><materialDocument xmlns:mat=\"urn:m\"><mat:material " +
                                           std::string(attributes) + ">" + std::string(inner) + "</mat:material></materialDocument>"));
}

// The first document fills in many properties at once, with broken values among them; the table
// after it then varies transparency and name one at a time. A broken value falls back to a default
// and does not cost the whole description.
TEST(SkpDescriptions, Materials) {
    const auto full = material(
        R"(name="Brick" type="2" colorRed="255px" colorGreen="x" colorBlue="4294967296" colorizeType="3" useTrans="1" trans="0.25")",
        R"(<mat:texture textureFilename="brick.jpg" xScale="12.5" yScale="nope"><mat:images><mat:image path="./brick.jpg"/></mat:images></mat:texture>)"
        R"(<PBRMR><enable_roughness> 1 </enable_roughness><roughnessFactor>0.4</roughnessFactor>)"
        R"(<ENABLE_METALNESS>1</ENABLE_METALNESS><metallicFactor>1.5</metallicFactor></PBRMR>)");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "Brick");
    EXPECT_TRUE(full->colorized);
    // "255px" gives 255 because its leading digits count. "x" has no digits, and 4294967296 is
    // 2^32, too large for a 32-bit value, so green and blue both fall back to 128.
    EXPECT_EQ(full->color, (std::array<std::int32_t, 3>{255, 128, 128}));
    EXPECT_EQ(full->colorize_type, 3);
    // The attribute gives transparency, the field opacity: 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(full->opacity, 0.75);
    ASSERT_TRUE(full->texture);
    EXPECT_EQ(full->texture->file_name, "brick.jpg");
    EXPECT_EQ(full->texture->x_scale, 12.5);
    // An unreadable scale becomes 0, while the texture and its x scale of 12.5 are kept.
    EXPECT_EQ(full->texture->y_scale, 0);
    // The path comes from the image element nested in the texture and keeps its "./" as written.
    EXPECT_EQ(full->image_path, "./brick.jpg");
    // The switch's text is " 1 ", so spaces around the digit do not turn it off.
    EXPECT_TRUE(full->roughness_enabled);
    EXPECT_FLOAT_EQ(full->roughness_factor, 0.4f);
    // A factor above 1 keeps the switch off but is stored.
    EXPECT_FALSE(full->metalness_enabled);
    EXPECT_FLOAT_EQ(full->metalness_factor, 1.5f);

    struct Case {
        const char* name;
        std::string_view attributes;
        double opacity;
        std::string_view material_name;
    };
    // A trans of 1.5 would give 1 - 1.5 = -0.5, so the opacity stops at 0. With useTrans at "true"
    // instead of "1", or without a trans value, the material stays opaque at 1. An empty name is
    // treated like a missing one, and both read as "unknown".
    const Case cases[] = {
        {"trans 1.5", R"(useTrans="1" trans="1.5")", 0, "unknown"},
        {"useTrans true", R"(useTrans="true" trans="0.25")", 1, "unknown"},
        {"trans missing", R"(useTrans="1")", 1, "unknown"},
        {"empty name", R"(name="")", 1, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = material(c.attributes);
        // Stops the test here on an absent result, since the lines below dereference it.
        ASSERT_TRUE(m);
        EXPECT_DOUBLE_EQ(m->opacity, c.opacity);
        EXPECT_EQ(m->name, c.material_name);
        EXPECT_FALSE(m->texture);
    }
}

TEST(SkpDescriptions, UnreadableDocumentsAreAbsent) {
    std::string big = "<material name=\"a\">" + std::string(1'048'576, ' ') + "</material>";
    big.resize(1'048'577, ' ');
    // Spaces after the root element are allowed in XML, so the padding brings the text to exactly
    // 1,048,576 bytes and leaves it well formed. This is the largest size the test expects to be
    // read.
    std::string fits = "<material name=\"a\"/>";
    fits.resize(1'048'576, ' ');
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // One material element with 40 nested elements makes 41 levels. The tags are balanced, so the
    // depth is what gets this text refused, not its form.
    std::string deep = "<material>";
    for (int i = 0; i < 40; ++i) deep += "<x>";
    for (int i = 0; i < 40; ++i) deep += "</x>";
    deep += "</material>";
    // The texts here use a plain material element, and the first one is read, so the mat: prefix
    // is not required. The byte FF cannot occur in UTF-8.
    const Case cases[] = {
        {"1,048,576 bytes", fits, true},
        {"1,048,577 bytes", big, false},
        {"document type", "<!DOCTYPE material><material/>", false},
        {"not UTF-8", "<material name=\"\xff\"/>", false},
        {"not well formed", "<material>", false},
        {"no material element", "<other/>", false},
        {"deeper than the reader's 32 levels", deep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shadow::read_material_xml(ascii(c.text)).has_value(), c.read);
    }
}

// One document holds repeated, empty, out-of-range and nested items, so the checks below also show
// that a bad item does not spoil the ones around it.
TEST(SkpDescriptions, Styles) {
    const auto style = shadow::read_style_xml(ascii(
        R"(<styleDocument xmlns:sty="urn:s" xmlns:t="urn:t"><sty:style name="Simple" desc="Default">)"
        R"(<sty:item id="2002"><t:variant type="4">-1</t:variant></sty:item>)"
        R"(<sty:item id="2003"><t:variant type="4">  -3754078 </t:variant></sty:item>)"
        R"(<sty:item id="2003"><t:variant type="4">x</t:variant></sty:item>)"
        R"(<sty:item id="1014"><t:variant type="4" note='a>b'>
  <raw a="1">text</raw>  </t:variant></sty:item>)"
        R"(<sty:item id="7"><t:variant type="9"/></sty:item>)"
        R"(<sty:item id="7"><t:variant type="2">later</t:variant></sty:item>)"
        R"(<sty:item id="-1"><t:variant>no</t:variant></sty:item><sty:item id="2147483648"><t:variant>no</t:variant></sty:item>)"
        R"(<sty:item id="8"/>)"
        R"(<sty:item id="5001"><t:variant type="13"><list><ScreenImage name="Logo" size="2"><image path="logo.png" file_name="l.png"/></ScreenImage>)"
        R"(<screenimage name="&lt;MODEL SPACE&gt;"/><screenimage><images><image path="b.png"/></images></screenimage></list></t:variant></sty:item>)"
        R"(</sty:style></styleDocument>)"));
    ASSERT_TRUE(style);
    EXPECT_EQ(style->name, "Simple");
    EXPECT_EQ(style->desc, "Default");
    EXPECT_EQ(style->item_2002, -1);
    EXPECT_EQ(style->item_2003, -3754078);  // a later unreadable value keeps the earlier one
    // The value is the markup inside the variant, kept as text with the white space around it
    // trimmed. The attribute note='a>b' has a ">" inside its quotes; taking the first ">" as the
    // end of the tag would leave b'> at the front of the value.
    EXPECT_EQ(style->items.at(1014), (std::pair<std::int32_t, std::string>{4, R"(<raw a="1">text</raw>)"}));
    // For a repeated id the later item replaces type and text together: type 9 with no text
    // becomes type 2 with "later".
    EXPECT_EQ(style->items.at(7), (std::pair<std::int32_t, std::string>{2, "later"}));
    // Negative ids are dropped. So is 2147483648, which is 2^31 and one more than a 32-bit signed
    // id can hold.
    EXPECT_FALSE(style->items.contains(-1));
    // Item 8 has no variant, so there is nothing to store for it.
    EXPECT_FALSE(style->items.contains(8));
    // The five keys are 2002, 2003, 1014, 7 and 5001. The two named items are thus stored here as
    // well as in their own fields.
    EXPECT_EQ(style->items.size(), 5u);
    // Three elements are given and two are kept: the one whose name decodes to <MODEL SPACE> is
    // left out. Element names match in either case, as ScreenImage and screenimage are both read.
    ASSERT_EQ(style->screen_images.size(), 2u);
    EXPECT_EQ(style->screen_images[0].name, "Logo");
    EXPECT_EQ(style->screen_images[0].path, "logo.png");
    EXPECT_EQ(style->screen_images[0].file_name, "l.png");
    // The name has its own field, so just the remaining size attribute is listed here.
    EXPECT_EQ(style->screen_images[0].attributes, (std::vector<std::pair<std::string, std::string>>{{"size", "2"}}));
    // This image element sits one level deeper, inside an images element, and is still found.
    EXPECT_EQ(style->screen_images[1].path, "b.png");
}

// Settings are read as a whole or not at all, apart from the file name, which has its own sources
// and fallbacks.
TEST(SkpDescriptions, Environments) {
    auto read = [](std::string_view attributes, std::string_view inner = "") {
        return vff::read_environment(ascii("<doc><Environment " + std::string(attributes) + ">" + std::string(inner) +
                                           "</Environment></doc>"));
    };
    const std::string all = R"(ibl_enabled="1" skybox_enabled="0" rotation_angle=" -90 " skybox_gain="2" reflection_gain="0")";
    const auto full = read(all + R"( ibl_filename="C:\hdr\studio.hdr")");
    ASSERT_TRUE(full && full->settings);
    EXPECT_TRUE(full->settings->ibl_enabled);
    EXPECT_FALSE(full->settings->skybox_enabled);
    // The angle is brought into one turn: -90 + 360 = 270. The spaces around the number are
    // accepted.
    EXPECT_EQ(full->settings->rotation_angle, 270.0f);
    // A backslash separates folders too, so the part after the last one remains.
    EXPECT_EQ(full->ibl_file_name, "studio.hdr");
    // Two full turns come off: 725 - 2 * 360 = 5.
    EXPECT_EQ(read(R"(ibl_enabled="1" skybox_enabled="1" rotation_angle="725" skybox_gain="0" reflection_gain="1")")->settings->rotation_angle, 5.0f);
    struct Case {
        const char* name;
        std::string attributes;
    };
    // Each row spoils one of the five values, which is enough to leave the settings unset. A
    // switch with a leading space is refused, although the rotation angle above may have spaces
    // around it.
    const Case unset[] = {
        {"true instead of 1", R"(ibl_enabled="true" skybox_enabled="0" rotation_angle="0" skybox_gain="0" reflection_gain="0")"},
        {"leading space", R"(ibl_enabled=" 1" skybox_enabled="0" rotation_angle="0" skybox_gain="0" reflection_gain="0")"},
        {"negative gain", R"(ibl_enabled="1" skybox_enabled="0" rotation_angle="0" skybox_gain="-1" reflection_gain="0")"},
        {"missing reflection", R"(ibl_enabled="1" skybox_enabled="0" rotation_angle="0" skybox_gain="1")"},
        {"angle not a number", R"(ibl_enabled="1" skybox_enabled="0" rotation_angle="ninety" skybox_gain="1" reflection_gain="0")"},
    };
    for (const auto& c : unset) {
        SCOPED_TRACE(c.name);
        const auto description = read(c.attributes);
        // The description itself must still be there; just its settings are missing.
        ASSERT_TRUE(description);
        EXPECT_FALSE(description->settings);
    }
    // The image's path wins over its file_name, and its folder is cut off.
    EXPECT_EQ(read("", R"(<ibl_image path="maps/sky.hdr" file_name="x.hdr"/>)")->ibl_file_name, "sky.hdr");
    EXPECT_EQ(read("", R"(<IBL_Image file_name="x.hdr"/>)")->ibl_file_name, "x.hdr");
    // Nothing follows the last slash, so the name is empty; the ".." below is not taken as a file
    // name either.
    EXPECT_EQ(read(R"(ibl_filename="maps/")")->ibl_file_name, "");
    EXPECT_EQ(read(R"(ibl_filename="maps/..")")->ibl_file_name, "");
    EXPECT_FALSE(vff::read_environment(ascii("<doc/>")));
}

// Builds one list entry: the id in a 1502 inside a 1500, the name in a 31501 and the path in an
// 8500 inside a 31502. An empty name or an absent path leaves its record out altogether, which
// differs from writing it with no bytes.
Bytes entry(std::uint64_t id, std::string_view name, std::optional<std::string_view> path, int id_width = 2) {
    // The number is written in at most 8 bytes. A greater width is reached by the zero padding on
    // the next line, which is how the test gets an id of 9 bytes.
    Bytes id_bytes = num(id, std::min(id_width, 8));
    id_bytes.resize(static_cast<std::size_t>(id_width), 0);
    std::vector<Bytes> children = {rec(1500, rec(1502, id_bytes))};
    if (!name.empty()) children.push_back(rec(31501, name));
    if (path) children.push_back(rec(31502, rec(8500, *path)));
    return box(31500, children);
}

TEST(SkpDescriptions, EnvironmentList) {
    const Bytes payload = cat({
        rec(9),
        box(31000, {
            rec(31002, num(5, 1)),
            box(31001, {entry(5, "Sky", "environments/Sky/env.hdr"), rec(7), entry(6, "Flat", "environments/Flat"),
                        entry(7, "Odd", "environments//x"), entry(8, "", std::nullopt), entry(9, "Big", std::nullopt, 9),
                        entry(10, "Other", "other/Place/x")}),
            rec(31002, num(6, 2)),
        }),
        box(31000, {rec(31002, Bytes(9, 1))}),
        box(31000, {box(31001, {entry(11, "Late", "environments/Late/")})}),
    });
    // Entries from every 31000 block collect in this one list, in file order.
    std::vector<vff::records::EnvironmentEntry> entries;
    std::optional<std::uint64_t> default_environment;
    vff::records::read_environment_list(payload, entries, default_environment);
    // A 9-byte 31002 after valid ones clears the default.
    EXPECT_FALSE(default_environment);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& e : entries) seen.emplace_back(e.name, e.folder);
    // "Big" is missing because its id has 9 bytes. For "environments//x" the folder part is empty
    // and "other/Place/x" does not start with environments, so the entry's name stands in for the
    // folder. Entry 8 has neither name nor path and is kept with both empty. "Late" shows that the
    // bad 31002 in the block before it does not end the reading.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"Sky", "Sky"}, {"Flat", "Flat"}, {"Odd", "Odd"}, {"", ""}, {"Other", "Other"}, {"Late", "Late"}}));
    EXPECT_EQ(entries[0].id, 5);
}

}  // namespace
}  // namespace vff_descriptions_test
