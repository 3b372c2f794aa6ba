// The model's site from its dictionaries, element ids, the element catalogue with its budgets,
// and the camera of a saved view.

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_skp/elements.hpp"
#include "korvel_skp/geometry/geo.hpp"

namespace geo_elements_test {
namespace {

using korvel_skp::AttributeDictionaries;
using korvel_skp::AttributeValue;
namespace elements = korvel_skp::elements;

// These helpers fix which alternative the value holds: real(1) stores a double although the
// literal is an integer, while integer(45) stores a 64-bit integer. The cases below depend on that
// difference.
AttributeValue real(double v) { return AttributeValue{v}; }
AttributeValue integer(std::int64_t v) { return AttributeValue{v}; }
AttributeValue text(std::string v) { return AttributeValue{std::move(v)}; }
AttributeValue flag(bool v) { return AttributeValue{v}; }

// Expected values follow three rules. North is 90 minus NorthAngle, wrapped into 0 to 360: 100
// gives -10 and so 350, -300 gives 390 and so 30. A usable TZOffset is hours turned into minutes,
// 5.75 giving 345. Without one the offset follows the longitude at 15 degrees an hour in whole
// hours: 16.37 gives 60 and -75 gives -300.
TEST(SkpGeo, SitesFromTheDictionaries) {
    struct Case {
        const char* name;
        AttributeDictionaries in;
        // One bad coordinate discards the pair: latitude 90.5 with longitude 0 yields the default
        // latitude and the default longitude, never a mixture.
        double latitude, longitude, north;
        std::optional<std::int32_t> utc;
        // The default city belongs to the default place. A valid location without a usable city,
        // such as one of blanks alone, gives no city, while a city given beside an invalid
        // location is still kept.
        std::optional<std::string> city;
        // Defaulted so that cases without a DaylightSavings entry can leave it out; absent is
        // distinct from false.
        std::optional<bool> daylight = std::nullopt;
    };
    // Longer than the 256 characters a city name may keep, so the case that uses it expects
    // exactly 256.
    const std::string long_city(300, 'x');
    const Case cases[] = {
        {"no dictionaries", {}, 40.017, -105.283, 90, -420, "Boulder (CO)"},
        {"other dictionaries only", {{"Other", {{"Latitude", real(1)}}}}, 40.017, -105.283, 90, -420, "Boulder (CO)"},
        {"GeoReference without geo-referencing",
         {{"GeoReference", {{"Latitude", real(48.2)}, {"Longitude", real(16.37)}, {"UsesGeoReferencing", flag(false)}}}},
         48.2, 16.37, 90, 60, std::nullopt},
        {"geo-referenced beats the shadow pair",
         {{"GeoReference", {{"Latitude", real(48.2)}, {"Longitude", real(16.37)}, {"UsesGeoReferencing", flag(true)}}},
          {"ShadowInfo", {{"Latitude", real(1)}, {"Longitude", real(2)}, {"TZOffset", real(5.75)}, {"NorthAngle", real(100)},
                          {"City", text("  Wien \n")}, {"DaylightSavings", flag(true)}}}},
         48.2, 16.37, 350, 345, "Wien", true},
        {"integer latitude, TZOffset 25 ignored",
         {{"ShadowInfo", {{"Latitude", integer(45)}, {"Longitude", real(-75)}, {"TZOffset", real(25)}, {"City", text(" \t")}}}},
         45, -75, 90, -300, std::nullopt},
        {"latitude 90.5 invalid, 300-character city",
         {{"ShadowInfo", {{"Latitude", real(90.5)}, {"Longitude", real(0)}, {"City", text(long_city)}}}},
         40.017, -105.283, 90, -420, std::string(256, 'x')},
        {"longitude -180.1 invalid, an integer beyond 32 bits",
         {{"ShadowInfo", {{"Latitude", real(10)}, {"Longitude", real(-180.1)}, {"NorthAngle", integer(1LL << 40)}}}},
         40.017, -105.283, 90, -420, "Boulder (CO)"},
        {"TempShadowInfo only without ShadowInfo",
         {{"TempShadowInfo", {{"Latitude", real(10)}, {"Longitude", real(20)}}}, {"ShadowInfo", {{"NorthAngle", real(0)}}}},
         40.017, -105.283, 90, -420, "Boulder (CO)"},
        {"TempShadowInfo", {{"TempShadowInfo", {{"Latitude", real(10)}, {"Longitude", real(20)}, {"NorthAngle", real(-300)}}}},
         10, 20, 30, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sources are ranked per value. With geo-referencing on, the coordinates come from
        // GeoReference, yet zone, north, city and daylight saving are still taken from ShadowInfo.
        // TempShadowInfo counts when ShadowInfo is absent; a ShadowInfo without coordinates still
        // shuts it out.
        const auto block = korvel_skp::geometry::read_geo_reference(c.in);
        EXPECT_DOUBLE_EQ(block.location.first, c.latitude);
        EXPECT_DOUBLE_EQ(block.location.second, c.longitude);
        EXPECT_DOUBLE_EQ(block.north_angle, c.north);
        EXPECT_EQ(block.utc_offset_minutes, c.utc);
        EXPECT_EQ(block.city, c.city);
        EXPECT_EQ(block.daylight_saving, c.daylight);
    }
    // Characters, not bytes, are counted in a city name.
    const std::string umlauts(300 * 2, '\0');
    std::string city;
    // Each ü takes two bytes in UTF-8, so 300 of them make 600 bytes. Keeping 256 characters
    // leaves 512 bytes, where a byte count would have left 128 characters.
    for (int i = 0; i < 300; ++i) city += "\xC3\xBC";
    const auto block = korvel_skp::geometry::read_geo_reference({{"ShadowInfo", {{"City", text(city)}}}});
    EXPECT_EQ(block.city->size(), 512u);
}

// The default layer "Layer0" is put first when the order lacks it. Names compare by case, so
// "layer0" is another layer and the list grows from two to three.
TEST(SkpGeo, LayerList) {
    korvel_skp::decode::DecodedModel m;
    m.layer_order = {"Walls", "layer0"};
    m.layer_flags = {{"Walls", true}};
    const auto layers = korvel_skp::geometry::layer_list(m);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].name, "Layer0");
    EXPECT_FALSE(layers[0].flag);
    EXPECT_TRUE(layers[1].flag);
    EXPECT_EQ(layers[2].name, "layer0");
    // Now the order holds "Layer0" itself, in second place: it stays there and no extra one is
    // added.
    m.layer_order = {"Walls", "Layer0"};
    m.layer_flags["Layer0"] = true;
    const auto kept = korvel_skp::geometry::layer_list(m);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(kept[1].flag);  // never flagged
}

// Braces, hyphens and letter case make no difference to a well-formed GUID, and its 16 bytes keep
// the order of the written digits, with no swapping of the leading groups.
TEST(SkpElements, GuidIds) {
    const auto braced = elements::element_guid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(braced, elements::element_guid("00112233445566778899aabbccddeeff"));
    const korvel_skp::ElementKey expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(braced.bytes(), expected);
    // Texts that are not 32 plain hex digits: 31 digits, 33 digits, 32 with a space among them,
    // and none. Each still gets an id, by hashing the text as it stands, so elements with odd
    // GUIDs remain distinguishable.
    for (const std::string_view hashed : {"00112233445566778899aabbccddeef", "00112233445566778899aabbccddeeff0",
                                          "00112233 445566778899aabbccddeeff", ""}) {
        SCOPED_TRACE(hashed);
        const std::span<const std::uint8_t> parts[] = {{reinterpret_cast<const std::uint8_t*>(hashed.data()), hashed.size()}};
        EXPECT_EQ(elements::element_guid(hashed), elements::hash_id("guid", parts));
    }
}

// Reading an element under a known id adds a placement instead of a second element. The first half
// checks what one element keeps, the second what happens when the attribute text of the whole
// catalogue reaches its limit.
TEST(SkpElements, CatalogueAndItsBudgets) {
    using korvel_skp::prepare::hierarchy::SkpNode;
    elements::ElementCatalogue catalogue;
    // The same number gives the same id on each call, which lets the checks below look elements up
    // again without storing their ids.
    const auto id = [](std::uint64_t n) { return korvel_skp::SkpIdBuilder("test").add(n).id(); };
    SkpNode chair;
    chair.definition = 7;
    chair.name = "Chair";
    chair.definition_name = "Chair def";
    chair.layer = "Furniture";
    chair.material_name = "Oak";
    // A key that starts with an underscore is left out, so price is the one entry expected in the
    // dynamic_attributes group.
    chair.attributes = {{"_hidden", "x"}, {"price", "12"}};
    // Keys of equal width sort the same as text and as numbers. A group keeps its first 256
    // entries, here 1000 to 1255, and drops the remaining 44.
    for (int i = 0; i < 300; ++i) chair.dictionaries["Big"][std::to_string(1000 + i)] = AttributeValue{std::int64_t{i}};
    // The é takes bytes 4096 and 4097 of the text, so a cut at 4096 bytes would leave half a
    // character. The kept text is the 4095 letters followed by an ellipsis.
    chair.dictionaries["Notes"]["long"] = AttributeValue{std::string(4095, 'a') + "\xC3\xA9" + std::string(1000, 'b')};
    elements::read_elements(catalogue, id(1), chair, false);
    elements::read_elements(catalogue, id(1), chair, false);  // known: no second count
    SkpNode nameless = chair;
    nameless.nameless = true;
    nameless.attributes.clear();
    nameless.dictionaries.clear();
    elements::read_elements(catalogue, id(2), nameless, false);
    SkpNode root;
    root.name = "ROOT";
    root.definition_name = "ROOT_MODEL";
    root.layer = "Layer0";
    elements::read_elements(catalogue, id(3), root, true);

    // Takes the catalogue by move, so it must not be read afterwards; that is why full.truncated
    // and full.attribute_bytes are checked further down before their move.
    const auto table = elements::count_placements(std::move(catalogue));
    ASSERT_EQ(table.elements.size(), 3u);
    const auto& first = table.elements.at(id(1).bytes());
    EXPECT_EQ(first.placements, 2u);
    EXPECT_EQ(first.name, "Chair");
    EXPECT_EQ(first.material_name, "Oak");
    ASSERT_EQ(first.groups.size(), 3u);
    // The node's own attributes form the first group, ahead of those made from its dictionaries.
    EXPECT_EQ(first.groups[0].name, "dynamic_attributes");
    EXPECT_EQ(first.groups[0].entries, (std::vector<std::pair<std::string, std::string>>{{"price", "12"}}));
    EXPECT_EQ(first.groups[1].name, "Big");
    ASSERT_EQ(first.groups[1].entries.size(), 256u);
    EXPECT_EQ(first.groups[1].entries.back().first, "1255");
    // The cut falls inside "é": it moves back before it.
    EXPECT_EQ(first.groups[2].entries[0].second, std::string(4095, 'a') + "\xE2\x80\xA6");
    // The node still carries the name "Chair", but its nameless mark makes the element's name
    // empty.
    EXPECT_EQ(table.elements.at(id(2).bytes()).name, "");
    EXPECT_EQ(table.elements.at(id(3).bytes()).placements, 1u);
    // The root was read with the last argument true, and its internal definition name is not
    // passed on.
    EXPECT_EQ(table.elements.at(id(3).bytes()).definition_name, "");
    EXPECT_FALSE(table.attributes_truncated);

    // 8 MiB of attribute text: the next entry is dropped and its group ends; elements still come in.
    elements::ElementCatalogue full;
    SkpNode big;
    // Each dictionary costs 4000 bytes, one for the key and 3999 for the value; the dictionary's
    // name is not counted. 8 MiB is 8,388,608 bytes, so 2097 of them fit (8,388,000) and 608 bytes
    // remain.
    for (int i = 0; i < 2100; ++i) big.dictionaries["A" + std::to_string(i)]["v"] = AttributeValue{std::string(3999, 'z')};
    elements::read_elements(full, id(10), big, false);
    SkpNode late;
    // Key and value need two bytes and fit into the 608 left over, so reaching the limit once does
    // not shut out later, smaller entries.
    late.dictionaries["Z"] = {{"k", AttributeValue{std::string("v")}}};
    elements::read_elements(full, id(11), late, false);
    EXPECT_EQ(full.attribute_bytes, 2097u * 4000u + 2);
    EXPECT_TRUE(full.truncated);
    const auto truncated = elements::count_placements(std::move(full));
    EXPECT_TRUE(truncated.attributes_truncated);
    EXPECT_EQ(truncated.elements.at(id(10).bytes()).groups.size(), 2097u);
    EXPECT_EQ(truncated.elements.at(id(11).bytes()).groups.size(), 1u);  // two bytes still fit
}

// An eye that coincides with its target has no direction and is an error, whereas an unusable
// field of view merely leaves that value out of a valid camera.
TEST(SkpElements, SavedViewCamera) {
    EXPECT_EQ(elements::saved_view_camera(std::nullopt).error(), "SketchUp view has no saved camera");
    korvel_skp::decode::ModelCamera c;
    c.eye = {100, 0, 0};
    c.target = {100, 0, 0};
    EXPECT_EQ(elements::saved_view_camera(c).error(), "SketchUp saved view has no usable direction");
    // The difference from the eye is (0, 3, 4) with length 5, which gives the direction (0, 0.6,
    // 0.8). The eye's 100 inches become 2.54 metres.
    c.target = {100, 3, 4};
    // Both 1 and 170 degrees are accepted, while 0.5 and 171 are not. The expected radians are no
    // plain conversion: 30 degrees would be 0.5236. They match scaling the tangent of the half
    // angle by about 2.04: 0.268 becomes 0.5465, whose arctangent doubled is 1.00037.
    for (const auto& [fov, expected] : {std::pair<double, std::optional<double>>{0.5, std::nullopt}, {171, std::nullopt},
                                        {30, 1.00037}, {1, 0.0356}, {170, 3.05586}}) {
        SCOPED_TRACE(fov);
        c.field_of_view = fov;
        const auto camera = elements::saved_view_camera(c);
        ASSERT_TRUE(camera);
        EXPECT_DOUBLE_EQ(camera->position[0], 2.54);
        EXPECT_DOUBLE_EQ(camera->direction[1], 0.6);
        EXPECT_DOUBLE_EQ(camera->direction[2], 0.8);
        ASSERT_EQ(camera->field_of_view.has_value(), expected.has_value());
        if (expected) EXPECT_NEAR(*camera->field_of_view, *expected, 1e-4);
    }
    // 30 degrees is valid, so the missing field of view is due to the parallel projection.
    c.field_of_view = 30;
    c.parallel = true;
    EXPECT_FALSE(elements::saved_view_camera(c)->field_of_view);
    // Both points are finite, but -1e308 minus 1e308 lies beyond the largest double, about
    // 1.8e308, and becomes infinite.
    c.eye = {1e308, 0, 0};
    c.target = {-1e308, 0, 0};  // the direction overflows
    EXPECT_EQ(elements::saved_view_camera(c).error(), "SketchUp saved view has no usable direction");
}

}  // namespace
}  // namespace geo_elements_test
