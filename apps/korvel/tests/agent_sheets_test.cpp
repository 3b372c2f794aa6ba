// Agents reading a sheet that is not shown: its zones and cut-outs of its finest pixels, in this
// process (the default cut-out size, the zone records) and through the real program's standard
// streams on a generated project.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "control/cutout.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace agent_sheets_test {
namespace {

using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace agent_process;
using namespace std::chrono_literals;
namespace layout = korvel_testkit::layout;

TEST(AgentCutout, DefaultSizeFitsTheTilesWithoutEnlargingMoreThan32Times) {
    struct Case {
        std::uint32_t width, height;
        std::array<std::uint32_t, 2> size;
    };
    const Case cases[] = {
        {1000, 1000, {1092, 1092}}, {1920, 1080, {1456, 819}}, {3000, 2000, {1344, 896}},  {4000, 1000, {1568, 392}},
        {1000, 4000, {392, 1568}},  {10, 10, {320, 320}},      {100000, 100, {1568, 2}},   {1, 1, {32, 32}},
        {0, 0, {32, 32}},           {1, 100000, {1, 1568}},    {4294967295u, 1, {1568, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(control::cutout::default_size(c.width, c.height), c.size) << c.width << " x " << c.height;
}

TEST(AgentZones, AZoneWithoutRecordsReadsNullAndAZeroAreaIsMarked) {
    korvel_app::sheet::Zone bare;
    EXPECT_EQ(korvel_base::json::to_text(control::cutout::zone_json(bare, 7)),
              R"({"area":null,"category":null,"index":7,"name":null,"number":null,"properties":[],"stamp":null,"zone":null})");
    korvel_app::sheet::Zone room;
    room.box = korvel_app::sheet::Box{1, 2, 3.5f, 4};
    room.outline = {{1, 2}, {3.5f, 2}, {3.5f, 4}};
    room.name = "Kitchen";
    room.properties = {{"Area", "0,00 m\u00B2"}, {"Net area", "12,50 m\u00B2"}};
    room.element = korvel_app::sheet::Guid{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::string text = korvel_base::json::to_text(control::cutout::zone_json(room, 0));
    EXPECT_NE(text.find(R"("area":{"bounds_source_px":[1.0,2.0,3.5,4.0],"vertices_source_px":[[1.0,2.0],[3.5,2.0],[3.5,4.0]]})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"key":"Area","unavailable":"The file publishes zero here, not the measured area; read the area from the zone stamp with a cutout","value":"0,00 m²"})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"key":"Net area","value":"12,50 m²"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("zone":"12345678-9abc-def0-0102-030405060708")"), std::string::npos) << text;
}

// A project whose first sheet is small and whose second, "Rooms", is 1200 × 1100 source pixels,
// red left of column 600 and blue from there, with 250 zones: the first without identity, name or
// area (only its stamp places it), the others named, numbered and placed, every third publishing
// a zero area.
korvel_testkit::Bytes rooms_project() {
    namespace writer = korvel_testkit::raster_sheet;
    std::vector<layout::Zone> zones;
    zones.push_back(layout::Zone{.box = std::nullopt, .stamp_box = "0.02;0.02;0.03;0.025"});
    for (int i = 1; i < 250; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-00000001%04x", i);
        layout::Zone zone{.id = id, .name = "Room " + std::to_string(i), .number = std::to_string(100 + i),
                          .category = "Living", .box = "0.01;0.01;0.05;0.04", .stamp_box = "0.02;0.02;0.03;0.025"};
        zone.property_lists = {{layout::Property{.name = "Area", .value = i % 3 == 0 ? "0,00 m\u00B2" : "12,50 m\u00B2"}}};
        zones.push_back(std::move(zone));
    }
    layout::Layout rooms;
    rooms.drawings.resize(1);
    rooms.drawings[0].id = "00000000-0000-0000-0000-0000000d0001";
    rooms.drawings[0].views[0].zone_lists = {layout::ZoneList{std::move(zones)}};
    std::vector<writer::Sheet> sheets{
        writer::Sheet{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
        writer::Sheet{.title = "Rooms",
                      .paper_width = 12,
                      .paper_height = 11,
                      .levels = {{100}},
                      .halves = std::array<std::array<std::uint8_t, 3>, 2>{{{200, 30, 30}, {30, 30, 200}}}}};
    sheets[1].layout = [rooms](const std::string& id, const std::string& w, const std::string& h) {
        layout::Layout copy = rooms;
        copy.id = id;
        copy.width = w;
        copy.height = h;
        copy.name = "Rooms";
        return copy.text();
    };
    return writer::bxpk_project(sheets);
}

class AgentSheets : public ::testing::Test {
protected:
    // Opens the project and returns its document session; the first sheet is shown.
    std::uint64_t open_rooms() {
        korvel_testkit::write_file(dir_ / "rooms.vuve", rooms_project());
        auto ack = s_.open((dir_ / "rooms.vuve").string());
        if (!ack || !ack->result()) return 0;
        auto settled = s_.outcome(number(ack->at("operation")));
        if (!settled || settled->at("status") != R"("settled")") return 0;
        auto state = s_.state();
        return state ? number(state->at("session")) : 0;
    }
    // Asks until the answer is no longer "loading" (or 60 s pass); `first` gets the first reply.
    std::optional<Exchange> ready(const std::string& command, std::optional<Exchange>* first = nullptr) {
        std::optional<Exchange> reply;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            reply = s_.ask(R"({"api":1,"command":)" + command + "}");
            if (first && !*first) *first = reply;
            if (!reply || reply->at("status") != R"("loading")") return reply;
            std::this_thread::sleep_for(20ms);
        }
        return reply;
    }
    std::string shown_occurrence() {
        auto state = s_.state();
        return state ? text_of(member(member(state->result(), "view"), "occurrence")) : std::string();
    }

    TempDir dir_;
    Session s_;
};

TEST_F(AgentSheets, ZonesOfASheetThatIsNotShown) {
    const std::uint64_t session = open_rooms();
    ASSERT_NE(session, 0u);
    const std::string sid = std::to_string(session);
    std::optional<Exchange> first;
    const auto zones = ready(R"({"op":"sheet_zones","session":)" + sid + R"(,"occurrence":1})", &first);
    ASSERT_TRUE(zones && first);
    EXPECT_EQ(korvel_base::json::to_text(*first->result()), R"({"status":"loading"})") << "the sheet is read first";
    ASSERT_EQ(zones->error(), "(none)") << zones->line;
    EXPECT_EQ(zones->at("total"), "250");
    const auto* listed = member(zones->result(), "zones");
    ASSERT_TRUE(listed && listed->if_array());
    ASSERT_EQ(listed->if_array()->size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(text_of(member(&(*listed->if_array())[i], "index")), std::to_string(i));
    const Value& bare = (*listed->if_array())[0];
    for (const char* key : {"zone", "name", "number", "category", "area"}) EXPECT_EQ(text_of(member(&bare, key)), "null") << key;
    EXPECT_NE(text_of(member(&bare, "stamp")), "null");
    const Value& third = (*listed->if_array())[3];
    EXPECT_EQ(text_of(member(&third, "name")), R"("Room 3")");
    EXPECT_EQ(text_of(member(&third, "zone")), R"("00000000-0000-0000-0000-000000010003")");
    EXPECT_NE(text_of(member(&third, "area")), "null");
    EXPECT_NE(text_of(member(&third, "stamp")), "null");
    const std::string properties = text_of(member(&third, "properties"));
    EXPECT_NE(properties.find(R"("unavailable")"), std::string::npos) << properties;
    EXPECT_EQ(text_of(member(&(*listed->if_array())[4], "properties")), R"([{"key":"Area","value":"12,50 m²"}])");
    EXPECT_EQ(shown_occurrence(), "0") << "reading a sheet never shows it";

    const auto stale = s_.ask(R"({"api":1,"command":{"op":"sheet_zones","session":)" + std::to_string(session + 1) +
                              R"(,"occurrence":1}})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));
    s_.finish_and_validate();
}

TEST_F(AgentSheets, CutOutsOfASheetThatIsNotShown) {
    const std::uint64_t session = open_rooms();
    ASSERT_NE(session, 0u);
    const std::string head = R"({"op":"cutout","session":)" + std::to_string(session) + R"(,"occurrence":1,)";

    // Without a size: the largest picture within the tiles, red and blue as the source's columns.
    std::optional<Exchange> first;
    const auto cut = ready(head + R"("rect":[0,0,1000,1000]})", &first);
    ASSERT_TRUE(cut && first);
    EXPECT_EQ(korvel_base::json::to_text(*first->result()), R"({"status":"loading"})");
    ASSERT_EQ(cut->error(), "(none)") << cut->line.substr(0, 400);
    EXPECT_EQ(cut->at("size"), "[1092,1092]");
    EXPECT_EQ(cut->at("source_px_per_image_px"), "[0.9157509157509157,0.9157509157509157]");
    EXPECT_EQ(cut->at("rect"), "[0,0,1000,1000]");
    EXPECT_EQ(cut->at("measurements_drawn"), "0");
    EXPECT_EQ(cut->at("status"), R"("ready")");
    EXPECT_EQ(cut->at("mapping"),
              "\"source_x = left + (image_x + 0.5) \u00D7 source_px_per_image_px[0], and likewise y; measurement "
              "points are whole source pixels\"");
    const std::string base64 = *member(cut->result(), "png_base64")->if_string();
    const auto png = korvel_base::base64::decode(base64);
    ASSERT_TRUE(png);
    korvel_testkit::write_file(dir_ / "cut.png", korvel_testkit::Bytes(png->begin(), png->end()));
    const auto image = korvel_testkit::png::read_rgba(dir_ / "cut.png");
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 1092u);
    ASSERT_EQ(image->height, 1092u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t at = (static_cast<std::size_t>(y) * image->width + x) * 4;
        return std::array<int, 3>{image->rgba[at], image->rgba[at + 1], image->rgba[at + 2]};
    };
    // Source column 600 starts the blue half: image column 600 / 0.91575… = 655.2.
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{200, 30, 30}));
    EXPECT_EQ(pixel(654, 500), (std::array<int, 3>{200, 30, 30}));
    EXPECT_EQ(pixel(656, 500), (std::array<int, 3>{30, 30, 200}));
    EXPECT_EQ(pixel(1091, 1091), (std::array<int, 3>{30, 30, 200}));
    EXPECT_EQ(shown_occurrence(), "0") << "a cut-out never shows its sheet";

    // The same request again gives the same picture; asking for measurements where there are
    // none draws none.
    const auto again = ready(head + R"("rect":[0,0,1000,1000]})");
    ASSERT_TRUE(again);
    EXPECT_EQ(*member(again->result(), "png_base64")->if_string(), base64);
    const auto measured = ready(head + R"("rect":[0,0,1000,1000],"measurements":true})");
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->at("measurements_drawn"), "0") << measured->line.substr(0, 300);

    // A pixel enlarged 50 times is refused, 32 times accepted; a rectangle past the sheet and a
    // stale session are refused.
    const auto enlarged = ready(head + R"("rect":[0,0,1,1],"size":[50,50]})");
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(enlarged->error(),
              error_text("rejected", "source.unavailable: size magnifies more than 32 times; cut out a larger area"));
    const auto most = ready(head + R"("rect":[0,0,1,1],"size":[32,32]})");
    ASSERT_TRUE(most);
    EXPECT_EQ(most->at("size"), "[32,32]") << most->line.substr(0, 300);
    const auto outside = ready(head + R"("rect":[0,0,1201,10]})");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->error(),
              error_text("rejected", "source.unavailable: rect must lie within the drawing's 1200 \u00D7 1100 source pixels "
                                     "with left < right and top < bottom"));
    const auto stale = ready(R"({"op":"cutout","session":)" + std::to_string(session + 1) +
                             R"(,"occurrence":1,"rect":[0,0,10,10]})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));
    s_.finish_and_validate();
}

}  // namespace
}  // namespace agent_sheets_test
