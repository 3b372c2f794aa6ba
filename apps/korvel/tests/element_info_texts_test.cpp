// The element cards' texts: titles and subtitles from the four naming texts, the identity text,
// the schedule-row list's entry and position texts, whether a row's elements agree on a text,
// and a property as the agents' JSON object.
#include <gtest/gtest.h>

#include "control/cutout/property_json.hpp"
#include "korvel_base/json.hpp"
#include "shell_frames.hpp"
#include "ui/element_info/panel.hpp"
#include "ui/element_info/title.hpp"

namespace element_info_texts_test {
namespace {

using namespace shell_test;
namespace info = ui::element_info;
using korvel_app::sheet::DescribedElement;

// The text without the isolation marks the message formatter puts around placeables.
std::string plain(std::string text) {
    // The search starts again after each erase because the later positions have shifted. It ends
    // once neither mark is left.
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    return text;
}

TEST(ElementTitle, TitleAndSubtitleFromTheFourNamingTexts) {
    struct Case {
        const char* name;
        info::NamingTexts texts;
        const char* title;
        const char* subtitle;
    };
    // The four texts are the name, the own type, the Type value and the library part name. The
    // title is the library part name if there is one, otherwise the name, otherwise the fixed
    // fallback. Texts of blanks count as absent and outer blanks are trimmed. The subtitle takes
    // the Type value before the own type, and adds the name only when the library part name has
    // taken the title.
    const Case cases[] = {
        {"the library part titles, the type and the name follow", {"D-12", std::nullopt, "Door", "Door 90"}, "Door 90", "Door \u00B7 D-12"},
        {"blank everything: Selected element", {"  ", std::nullopt, std::nullopt, std::nullopt}, "Selected element", ""},
        {"the name titles; the own type when no Type value", {" Wall 3 ", "Wall", std::nullopt, " "}, "Wall 3", "Wall"},
        {"the Type value before the own type", {"W", "Wall", "Curtain wall", std::nullopt}, "W", "Curtain wall"},
        {"a library part without a name or type", {"", "", "", "Window 60"}, "Window 60", ""},
    };
    ShellFrames f;
    // The title function needs a Ui, so the cases are checked inside a frame.
    f.run({}, [&](Ui& ui) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto [title, subtitle] = info::title(ui, c.texts);
            EXPECT_EQ(title, c.title);
            EXPECT_EQ(subtitle, c.subtitle);
        }
    });
}

TEST(ElementTitle, TheIdentityInGroupsOf4_2_2_2And6Bytes) {
    std::array<std::uint8_t, 16> id{};
    // Multiplying by 0x11 gives each byte two equal digits, 00, 11 up to ff (15 * 17 = 255), so a
    // swapped byte or a misplaced dash shows at once in the text.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 0x11);
    EXPECT_EQ(info::identity_text(id), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(ScheduleRowTexts, EntryAndPositionTexts) {
    ShellFrames f;
    DescribedElement door;
    door.name = "D-12";
    door.library_part_name = "Door 90";
    f.run({}, [&](Ui& ui) {
        // With 1 as the third argument the title gains the number 3, with 0 it does not. Without
        // an element the fallback title stands alone and no number is added, even for 2.
        EXPECT_EQ(info::row_list::join_values(ui, &door, 1, 3).first, "Door 90 \u00B7 3");
        EXPECT_EQ(info::row_list::join_values(ui, &door, 0, 3).first, "Door 90");
        EXPECT_EQ(info::row_list::join_values(ui, nullptr, 2, 3), (info::TitlePair{"Selected element", ""}));
        const info::NamingTexts typed{"D-12", "Door", std::nullopt, std::nullopt};
        // The position is counted from zero, so index 2 of 12 reads "3 of 12". The type follows
        // after a dot when there is one, and the dot is left out when there is none.
        const auto [title, subtitle] = info::row_list::position_text(ui, typed, 2, 12);
        EXPECT_EQ(title, "D-12");
        EXPECT_EQ(plain(subtitle), "3 of 12 \u00B7 Door");
        const info::NamingTexts bare{"D-12", std::nullopt, std::nullopt, std::nullopt};
        EXPECT_EQ(plain(info::row_list::position_text(ui, bare, 2, 12).second), "3 of 12");
        // 5,000,000,000 is above the largest 32-bit value, 4,294,967,295, and both numbers stop
        // there. Cutting the total down to 32 bits would show 705,032,704 instead.
        EXPECT_EQ(plain(info::row_list::position_text(ui, bare, 5'000'000'000, 5'000'000'000).second), "4,294,967,295 of 4,294,967,295")
            << "both shown as unsigned 32-bit numbers";
    });
}

TEST(ScheduleRowTexts, ValuesDifferAtTheFirstElementWithAnotherText) {
    korvel_app::sheet::SheetTables tables;
    // Enters an element and its described texts under the same guid, which is how the two tables
    // are joined, and returns the guid for use in a row's list. The ids passed must differ, or a
    // later entry would replace the earlier texts.
    auto add = [&](std::uint8_t id, std::string name, std::optional<std::string> type) {
        korvel_app::sheet::SheetElement element;
        element.guid[0] = id;
        tables.elements.push_back(element);
        DescribedElement described;
        described.name = std::move(name);
        described.type = std::move(type);
        tables.described[element.guid] = described;
        return element.guid;
    };
    const auto a = add(1, "Door 90", "Door");
    const auto b = add(2, "Door 90", "Door");
    const auto c = add(3, "Door 80", "Door");
    ShellFrames f;
    f.run({}, [&](Ui& ui) {
        // With no elements there is nothing that could disagree, whatever the text.
        EXPECT_FALSE(info::values_differ(ui, {}, tables, "anything")) << "an empty list";
        const std::vector same{a, b};
        EXPECT_FALSE(info::values_differ(ui, same, tables, "Door 90 \u00B7 Door"));
        const std::vector mixed{a, c};
        EXPECT_TRUE(info::values_differ(ui, mixed, tables, "Door 90 \u00B7 Door"));
        // The given text is the beginning of each element's full text, so a comparison that
        // stopped at the shorter one would find no difference.
        EXPECT_TRUE(info::values_differ(ui, same, tables, "Door 90")) << "another length";
    });
}

TEST(CutoutProperty, AZeroAreaIsMarkedUnavailableAndTheValueStaysText) {
    struct Case {
        const char* value;
        bool unavailable;
    };
    // The key is "Area" in every case, so the value alone decides: it must be zero and carry an
    // area unit. "0 mm" is a zero length despite beginning like "0 m", and "0.00" has no unit, so
    // neither is marked.
    const Case cases[] = {{"0.00 m\u00B2", true}, {"0 ft2", true}, {"0.01 m\u00B2", false}, {"0 mm", false}, {"0.00", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto json = control::cutout::property_json("Area", c.value);
        const auto* object = json.if_object();
        ASSERT_TRUE(object);
        // Both members are checked before the lines below dereference them.
        ASSERT_TRUE(object->find("key") && object->find("value"));
        EXPECT_EQ(*object->find("key")->if_string(), "Area");
        ASSERT_TRUE(object->find("value")->if_string()) << "never a number";
        EXPECT_EQ(*object->find("value")->if_string(), c.value);
        EXPECT_EQ(object->contains("unavailable"), c.unavailable);
        if (c.unavailable)
            EXPECT_EQ(*object->find("unavailable")->if_string(),
                      "The file publishes zero here, not the measured area; read the area from the zone stamp with a cutout");
    }
}


TEST(ElementCard, PlacementAndHeights) {
    const Rect tall{{0, 0}, {1200, 800}};
    // The panel's left edge is 424 from the viewer's right edge and its top is 24 down. It is 104
    // shorter than the viewer (800 - 104 = 696), and the body is 150 shorter than the panel (546).
    // The same sums for a viewer 300 high would leave 46, but the body is expected to be 80, so it
    // keeps a minimum height.
    const auto p = info::model_panel_placement(tall, std::nullopt);
    EXPECT_EQ(p.position, (Vec2{776, 24}));
    EXPECT_FLOAT_EQ(p.height, 696);
    EXPECT_FLOAT_EQ(info::body_max_height(p.height), 546);
    EXPECT_FLOAT_EQ(info::body_max_height(info::model_panel_placement(Rect{{0, 0}, {1200, 300}}, std::nullopt).height), 80);
    // This viewer does not start at the origin, so the expected positions show that the offset is
    // measured from its own top, 50. The control's bottom at 150 is 100 below that top, and the
    // panel starts 16 further down, at 166. Controls on the left or lower down leave the usual 24.
    const Rect viewer{{100, 50}, {1300, 850}};
    EXPECT_FLOAT_EQ(info::model_panel_placement(viewer, Rect{{1200, 60}, {1280, 150}}).position.y, 50 + 116)
        << "a control at the top right whose bottom is at T + 100";
    EXPECT_FLOAT_EQ(info::model_panel_placement(viewer, Rect{{120, 60}, {200, 150}}).position.y, 50 + 24) << "one on the left";
    EXPECT_FLOAT_EQ(info::model_panel_placement(viewer, Rect{{1200, 200}, {1280, 300}}).position.y, 50 + 24) << "one lower down";
}

TEST(ElementCard, ValueSegmentsKeepOnlyWebLinks) {
    using S = info::Segment;
    struct Case {
        const char* value;
        std::vector<S> segments;
    };
    // A link keeps its target only for a web address. With another scheme the label stays as plain
    // text and the target is dropped, and a blank label also loses its link. A bracket nested in a
    // label leaves the whole value as one unlinked segment. An empty value still gives one empty
    // segment, not an empty list.
    const Case cases[] = {
        {"12.5 m\u00B2", {{"12.5 m\u00B2", std::nullopt}}},
        {"See [manual](https://example.com/m) now", {{"See ", std::nullopt}, {"manual", "https://example.com/m"}, {" now", std::nullopt}}},
        {"See [manual](file:///etc/passwd) now", {{"See ", std::nullopt}, {"manual", std::nullopt}, {" now", std::nullopt}}},
        {"[ ](https://example.com)", {{" ", std::nullopt}}},
        {"a [b [c](https://example.com) d", {{"a [b [c](https://example.com) d", std::nullopt}}},
        {"", {{"", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(info::value_segments(c.value), c.segments);
    }
}

}  // namespace
}  // namespace element_info_texts_test
