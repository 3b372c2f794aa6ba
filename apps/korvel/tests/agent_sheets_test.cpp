// Agents reading a sheet that is not shown: its zones and cut-outs of its finest pixels, in this
// process (the default cut-out size, the zone records) and through the real program's standard
// streams on a generated project.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "control/cutout.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/box_filter_reference.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace agent_sheets_test {
namespace {

using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace agent_process;
using namespace std::chrono_literals;
namespace layout = korvel_testkit::layout;

// Takes the JSON text of a member as the session hands it out, such as 12. std::stoull throws on
// text that does not begin with a number, so an answer whose member is null ends the test with an
// exception instead of going on with a made-up id.
std::uint64_t number(const std::string& text) { return std::stoull(text); }

// Each case is a cut-out's width and height in source pixels with the picture size expected when a
// request names none. Both limits can be seen in the table: no side is longer than 1568, and 10 x
// 10 stops at 320 x 320 because that is 32 times its size.
TEST(AgentCutout, DefaultSizeFitsTheTilesWithoutEnlargingMoreThan32Times) {
    struct Case {
        std::uint32_t width, height;
        std::array<std::uint32_t, 2> size;
    };
    // The shape is kept and then rounded to whole pixels: 100000 x 100 is scaled by 1568 / 100000,
    // so its height of 1.568 becomes 2. For 4294967295 x 1 the height would round to 0 and is held
    // at 1. An empty 0 x 0 area is expected to give the same 32 x 32 as a single pixel.
    const Case cases[] = {
        {1000, 1000, {1092, 1092}}, {1920, 1080, {1456, 819}}, {3000, 2000, {1344, 896}},  {4000, 1000, {1568, 392}},
        {1000, 4000, {392, 1568}},  {10, 10, {320, 320}},      {100000, 100, {1568, 2}},   {1, 1, {32, 32}},
        {0, 0, {32, 32}},           {1, 100000, {1, 1568}},    {4294967295u, 1, {1568, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(control::cutout::default_size(c.width, c.height), c.size) << c.width << " x " << c.height;
}

// Calls zone_json directly, without a running program. The bare zone is compared as one whole
// text, so the test also pins the alphabetical key order and that absent values are written as
// null instead of being left out.
TEST(AgentZones, AZoneWithoutRecordsReadsNullAndAZeroAreaIsMarked) {
    // The index in the text comes from the second argument, 7 here, and not from the zone, which
    // knows nothing of its place in the list.
    korvel_app::sheet::Zone bare;
    EXPECT_EQ(korvel_base::json::to_text(control::cutout::zone_json(bare, 7)),
              R"({"area":null,"category":null,"index":7,"name":null,"number":null,"properties":[],"stamp":null,"zone":null})");
    korvel_app::sheet::Zone room;
    // 3.5 has an exact float value, so the text can be compared as 3.5 without rounding digits.
    // Whole coordinates are still written with a decimal, 1.0 and not 1.
    room.box = korvel_app::sheet::Box{1, 2, 3.5f, 4};
    room.outline = {{1, 2}, {3.5f, 2}, {3.5f, 4}};
    room.name = "Kitchen";
    // Two properties with different values, to show that the mark goes to the zero one alone.
    room.properties = {{"Area", "0,00 m\u00B2"}, {"Net area", "12,50 m\u00B2"}};
    // The sixteen bytes are printed in the order given, in groups of 4, 2, 2, 2 and 6: 0x12, 0x34,
    // 0x56, 0x78 becomes 12345678, and the last six, 3 to 8, become 030405060708.
    room.element = korvel_app::sheet::Guid{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::string text = korvel_base::json::to_text(control::cutout::zone_json(room, 0));
    EXPECT_NE(text.find(R"("area":{"bounds_source_px":[1.0,2.0,3.5,4.0],"vertices_source_px":[[1.0,2.0],[3.5,2.0],[3.5,4.0]]})"),
              std::string::npos)
        << text;
    // The published value stays in the answer next to the explanation, so a reader sees both what
    // the file says and why it should not be used.
    EXPECT_NE(text.find(R"({"key":"Area","unavailable":"The file publishes zero here, not the measured area; read the area from the zone stamp with a cutout","value":"0,00 m²"})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"key":"Net area","value":"12,50 m²"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("zone":"12345678-9abc-def0-0102-030405060708")"), std::string::npos) << text;
}

// A project of two sheets and a model. "Plan" holds a framed drawing and one without a frame.
// "Rooms" is 1200 × 1100 source pixels, red left of column 600 and blue from there, with 250
// zones (the first without identity, name or area: only its stamp places it; every third of the
// others publishing a zero area), 250 link regions (in turn to Plan's framed drawing, to nothing
// published, to the Plan sheet itself and to the unframed drawing), 40 labels of which the 12 of
// elements the model describes (every third) are interactive, and 131 schedule rows, all but the
// last listing a described element.
korvel_testkit::Bytes rooms_project() {
    namespace writer = korvel_testkit::raster_sheet;
    using korvel_testkit::vuve::guid_text;
    // The two ids are shared by Plan's drawings and by the links of Rooms. A link reaches its
    // drawing only through an equal id, so both sides take it from these constants.
    const std::string framed = "00000000-0000-0000-0000-0000000d0001";
    const std::string unframed = "00000000-0000-0000-0000-0000000d0002";
    // Plan's id is handed to its layout callback and is not known before that. The callback stores
    // it here and the one for Rooms reads it, so Plan's layout must be produced first. Both
    // lambdas capture by value; a plain string would give each its own copy, and the second would
    // never see the id.
    auto plan_id = std::make_shared<std::string>();

    std::vector<layout::Zone> zones;
    zones.push_back(layout::Zone{.box = std::nullopt, .stamp_box = "0.02;0.02;0.03;0.025"});
    for (int i = 1; i < 250; ++i) {
        char id[40];
        // The index forms the last four hex digits, so zone 3 ends in 000000010003, the id that
        // the zone test looks for. The text has 36 characters and a terminating zero, which fits
        // in the 40.
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-00000001%04x", i);
        layout::Zone zone{.id = id, .name = "Room " + std::to_string(i), .number = std::to_string(100 + i),
                          .category = "Living", .box = "0.01;0.01;0.05;0.04", .stamp_box = "0.02;0.02;0.03;0.025"};
        // Zones 3, 6, 9 and so on get the zero area. The tests rely on zone 3 being marked and on
        // zone 4 (4 % 3 = 1) being plain.
        zone.property_lists = {{layout::Property{.name = "Area", .value = i % 3 == 0 ? "0,00 m\u00B2" : "12,50 m\u00B2"}}};
        zones.push_back(std::move(zone));
    }
    std::vector<layout::Label> labels;
    // Labels carry the element ids 0xe000 to 0xe027. The model below describes 0xe000 to 0xe021 in
    // steps of three, so labels 36 and 39 are multiples of three too but stay undescribed, which
    // leaves 12 and not 14.
    for (int i = 0; i < 40; ++i) labels.push_back({.elem_id = guid_text(0xe000 + i), .box = "0.10;0.10;0.12;0.11"});
    std::vector<layout::ElemLink> rows;
    // The first 130 rows go round the 12 described elements: row 1 lists 0xe003, row 11 lists
    // 0xe021 and row 12 starts again at 0xe000. Row 130 lists 0xe001, which the model lacks, so it
    // counts in the total but not among the shown rows.
    for (int i = 0; i < 131; ++i)
        rows.push_back({.box = "0.15;0.02;0.25;0.03", .elems = {{.id = guid_text(i < 130 ? 0xe000 + (i % 12) * 3 : 0xe001)}}});

    layout::Layout rooms;
    rooms.drawings.resize(1);
    rooms.drawings[0].id = "00000000-0000-0000-0000-0000000d0003";
    // A reference into rooms, so the lists set through it belong to the layout itself. They must
    // all be set before the callback for Rooms captures its copy of that layout further down.
    auto& view = rooms.drawings[0].views[0];
    view.zone_lists = {layout::ZoneList{std::move(zones)}};
    view.label_lists = {layout::LabelList{std::move(labels)}};
    view.element_link_lists = {layout::ElemLinkList{std::move(rows)}};
    layout::Layout plan;
    plan.drawings.resize(2);
    plan.drawings[0].id = framed;
    plan.drawings[0].frame = layout::FramePoly{"0.01;0.01;0.03;0.02"};
    plan.drawings[1].id = unframed;
    // Without a frame, a link to this drawing can still name its sheet and the drawing, but no
    // place on the paper.
    plan.drawings[1].frame = std::nullopt;
    // The order here gives the occurrence numbers used by the tests: Plan is 0 and Rooms is 1. The
    // size of Rooms in source pixels is its paper size times the level, 12 x 100 = 1200 by 11 x
    // 100 = 1100, and its two colours meet at column 600.
    std::vector<writer::Sheet> sheets{
        writer::Sheet{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
        writer::Sheet{.title = "Rooms",
                      .paper_width = 12,
                      .paper_height = 11,
                      .levels = {{100}},
                      .halves = std::array<std::array<std::uint8_t, 3>, 2>{{{200, 30, 30}, {30, 30, 200}}}}};
    // The writer supplies the id and the size, and the callback puts them into a copy of the
    // prepared layout. A copy is needed because the captured layout is const inside the lambda.
    sheets[0].layout = [plan, plan_id](const std::string& id, const std::string& w, const std::string& h) {
        *plan_id = id;
        layout::Layout copy = plan;
        copy.id = id;
        copy.width = w;
        copy.height = h;
        copy.name = "Plan";
        return copy.text();
    };
    sheets[1].layout = [rooms, plan_id, framed, unframed](const std::string& id, const std::string& w, const std::string& h) {
        layout::Layout copy = rooms;
        copy.id = id;
        copy.width = w;
        copy.height = h;
        copy.name = "Rooms";
        // The links are built inside the callback, unlike the other lists, because every fourth
        // one needs the id of Plan that the callback above has stored by then.
        std::vector<layout::Link> links;
        for (int i = 0; i < 250; ++i) {
            // Regions 0 to 3 show the four cases in turn: a framed drawing, an id that nothing
            // carries, the sheet itself, an unframed drawing. The pattern repeats to region 249,
            // and the tests look at the first four.
            switch (i % 4) {
            case 0: links.push_back({.box = "0.05;0.05;0.06;0.06", .guid = framed}); break;
            case 1: links.push_back({.box = "0.05;0.05;0.06;0.06", .guid = guid_text(0xfff0)}); break;
            case 2: links.push_back({.box = "0.05;0.05;0.06;0.06", .guid = *plan_id, .type = "Layout", .subtype = "IES"}); break;
            default: links.push_back({.box = "0.05;0.05;0.06;0.06", .guid = unframed}); break;
            }
        }
        copy.drawings[0].views[0].link_lists = {layout::LinkList{std::move(links)}};
        return copy.text();
    };
    korvel_testkit::vuve::ModelSpec model{.title = "Building"};
    // Steps of three from 0 to 33 give 12 doors, named D-0 to D-33 after the same offset that
    // forms their id. D-3 therefore belongs to 0xe003, to label 3 and to row 1.
    model.mdp_payload = [](const std::string&) {
        korvel_testkit::mdp::MdpBuilder b;
        for (int i = 0; i < 36; i += 3)
            b.element({.id = guid_text(0xe000 + i), .name = "D-" + std::to_string(i), .type = "DOOR",
                       .blocks = {{"General", {{"Type", "Door", ""}, {"Library Part Name", "Door 90", ""}}}}});
        return b.build();
    };
    return writer::bxpk_project(sheets, {model});
}

class AgentSheets : public ::testing::Test {
protected:
    // Opens the project and returns its document session; the first sheet is shown unless
    // `target` names another.
    std::uint64_t open_rooms(std::string_view target = {}) {
        // The project is written anew for each test, into the directory of that test's own fixture
        // object.
        korvel_testkit::write_file(dir_ / "rooms.vuve", rooms_project());
        auto ack = s_.open((dir_ / "rooms.vuve").string(), target);
        // 0 stands for any failure on the way, so each test asserts that the session is not 0
        // before using it.
        if (!ack || !ack->result()) return 0;
        // The acknowledgement only names the operation. The session is read after the operation
        // has settled, when the state describes the opened project.
        auto settled = s_.outcome(number(ack->at("operation")));
        if (!settled || settled->at("status") != R"("settled")") return 0;
        auto state = s_.state();
        return state ? number(state->at("session")) : 0;
    }
    std::string shown_occurrence() {
        // Returns the occurrence as JSON text, so the tests compare it with "0" or "1". If there
        // is no state the result is empty and equals neither.
        auto state = s_.state();
        return state ? text_of(member(member(state->result(), "view"), "occurrence")) : std::string();
    }

    // Members are destroyed in reverse order, so the session ends before the directory that holds
    // its open project goes away.
    TempDir dir_;
    Session s_;
};

TEST_F(AgentSheets, ZonesOfASheetThatIsNotShown) {
    const std::uint64_t session = open_rooms();
    ASSERT_NE(session, 0u);
    const std::string sid = std::to_string(session);
    int loading = 0;
    // Occurrence 1 is Rooms while Plan is on view. The loading count must be at least 1
    // afterwards, which shows that the request itself had the sheet read and that the wait was
    // reported instead of being hidden.
    const auto zones = s_.until_ready(R"({"op":"sheet_zones","session":)" + sid + R"(,"occurrence":1})", &loading);
    ASSERT_TRUE(zones);
    EXPECT_GE(loading, 1) << "the sheet is read first";
    ASSERT_EQ(zones->error(), "(none)") << zones->line;
    // The total covers all 250 zones although one answer lists only the first 100. Both numbers
    // are checked so that a caller can tell that more remain.
    EXPECT_EQ(zones->at("total"), "250");
    const auto* listed = member(zones->result(), "zones");
    ASSERT_TRUE(listed && listed->if_array());
    ASSERT_EQ(listed->if_array()->size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(text_of(member(&(*listed->if_array())[i], "index")), std::to_string(i));
    // Zone 0 was written without id, name, number, category or box. It must still be listed, with
    // its stamp as the only thing that places it.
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
    // Compared as a whole, so an explanation added to a property that is not zero would fail here.
    EXPECT_EQ(text_of(member(&(*listed->if_array())[4], "properties")), R"([{"key":"Area","value":"12,50 m²"}])");
    EXPECT_EQ(shown_occurrence(), "0") << "reading a sheet never shows it";

    // This request is sent through ask with its full envelope, while until_ready is given just the
    // command. A session number one higher than the current one stands for a document that is not
    // open.
    const auto stale = s_.ask(R"({"api":1,"command":{"op":"sheet_zones","session":)" + std::to_string(session + 1) +
                              R"(,"occurrence":1}})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));
    s_.finish_and_validate();
}

TEST_F(AgentSheets, CutOutsOfASheetThatIsNotShown) {
    const std::uint64_t session = open_rooms();
    ASSERT_NE(session, 0u);
    // Ends in a comma and leaves the object open; each request below adds its rect, any options
    // and the closing brace.
    const std::string head = R"({"op":"cutout","session":)" + std::to_string(session) + R"(,"occurrence":1,)";

    // Without a size: the largest picture within the tiles, red and blue as the source's columns.
    int loading = 0;
    const auto cut = s_.until_ready(head + R"("rect":[0,0,1000,1000]})", &loading);
    ASSERT_TRUE(cut);
    EXPECT_GE(loading, 1);
    ASSERT_EQ(cut->error(), "(none)") << cut->line.substr(0, 400);
    EXPECT_EQ(cut->at("size"), "[1092,1092]");
    // 1000 source pixels over 1092 image pixels is 0.91575…, below 1, so this picture is slightly
    // enlarged.
    EXPECT_EQ(cut->at("source_px_per_image_px"), "[0.9157509157509157,0.9157509157509157]");
    EXPECT_EQ(cut->at("rect"), "[0,0,1000,1000]");
    EXPECT_EQ(cut->at("measurements_drawn"), "0");
    EXPECT_EQ(cut->at("status"), R"("ready")");
    // The half shifts to the centre of the image pixel: image column 0 lies at 0.5 x 0.91575… =
    // 0.458 in the source. The whole sentence is pinned because agents calculate their measurement
    // points from it.
    EXPECT_EQ(cut->at("mapping"),
              "\"source_x = left + (image_x + 0.5) \u00D7 source_px_per_image_px[0], and likewise y; measurement "
              "points are whole source pixels\"");
    const std::string base64 = *member(cut->result(), "png_base64")->if_string();
    const auto png = korvel_base::base64::decode(base64);
    ASSERT_TRUE(png);
    // The decoded bytes go through a file because the PNG reader takes a path.
    korvel_testkit::write_file(dir_ / "cut.png", korvel_testkit::Bytes(png->begin(), png->end()));
    const auto image = korvel_testkit::png::read_rgba(dir_ / "cut.png");
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 1092u);
    ASSERT_EQ(image->height, 1092u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Four bytes per pixel, of which the alpha is left out of the result. Pixel (656, 500)
        // starts at (500 x 1092 + 656) x 4 = 2186624. The product is formed as size_t, not in 32
        // bits.
        const std::size_t at = (static_cast<std::size_t>(y) * image->width + x) * 4;
        return std::array<int, 3>{image->rgba[at], image->rgba[at + 1], image->rgba[at + 2]};
    };
    // Source column 600 starts the blue half: image column 600 / 0.91575… = 655.2.
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{200, 30, 30}));
    // Image column 654 covers source columns 598.90 to 599.82 and is all red; column 656 covers
    // 600.73 to 601.65 and is all blue. Column 655 lies across the border at 600 and may mix the
    // two, so it is not tested.
    EXPECT_EQ(pixel(654, 500), (std::array<int, 3>{200, 30, 30}));
    EXPECT_EQ(pixel(656, 500), (std::array<int, 3>{30, 30, 200}));
    EXPECT_EQ(pixel(1091, 1091), (std::array<int, 3>{30, 30, 200}));
    EXPECT_EQ(shown_occurrence(), "0") << "a cut-out never shows its sheet";

    // The same request again gives the same picture; asking for measurements where there are
    // none draws none.
    const auto again = s_.until_ready(head + R"("rect":[0,0,1000,1000]})");
    ASSERT_TRUE(again);
    // Comparing the encoded text asks for identical PNG bytes, not just for equal pixels.
    EXPECT_EQ(*member(again->result(), "png_base64")->if_string(), base64);
    const auto measured = s_.until_ready(head + R"("rect":[0,0,1000,1000],"measurements":true})");
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->at("measurements_drawn"), "0") << measured->line.substr(0, 300);

    // A pixel enlarged 50 times is refused, 32 times accepted; a rectangle past the sheet and a
    // stale session are refused.
    const auto enlarged = s_.until_ready(head + R"("rect":[0,0,1,1],"size":[50,50]})");
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(enlarged->error(),
              error_text("rejected", "source.unavailable: size magnifies more than 32 times; cut out a larger area"));
    const auto most = s_.until_ready(head + R"("rect":[0,0,1,1],"size":[32,32]})");
    ASSERT_TRUE(most);
    EXPECT_EQ(most->at("size"), "[32,32]") << most->line.substr(0, 300);
    // One column too many. The right and bottom bounds are exclusive, so 1200 would still lie
    // within the sheet.
    const auto outside = s_.until_ready(head + R"("rect":[0,0,1201,10]})");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->error(),
              error_text("rejected", "source.unavailable: rect must lie within the drawing's 1200 \u00D7 1100 source pixels "
                                     "with left < right and top < bottom"));
    const auto stale = s_.until_ready(R"({"op":"cutout","session":)" + std::to_string(session + 1) +
                             R"(,"occurrence":1,"rect":[0,0,10,10]})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));
    s_.finish_and_validate();
}

TEST_F(AgentSheets, LinksLabelsAndRowsOfASheetThatIsNotShown) {
    const std::uint64_t session = open_rooms();
    ASSERT_NE(session, 0u);
    // The closing part of a command, shared by the three listings; each puts its op in front.
    const std::string at = R"("session":)" + std::to_string(session) + R"(,"occurrence":1})";
    int loading = 0;
    const auto links = s_.until_ready(R"({"op":"sheet_links",)" + at, &loading);
    ASSERT_TRUE(links);
    EXPECT_GE(loading, 1);
    ASSERT_EQ(links->error(), "(none)") << links->line.substr(0, 300);
    EXPECT_EQ(links->at("total"), "250");
    const auto& regions = *member(links->result(), "regions")->if_array();
    ASSERT_EQ(regions.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(text_of(member(&regions[i], "index")), std::to_string(i));
    // Region 0 is the framed case: the frame comes back as the numbers written in Plan's layout,
    // and ordinal 0 is that drawing's place on its sheet. Occurrences count from 0 and pages from
    // 1, so Plan is occurrence 0 and page 1.
    EXPECT_EQ(text_of(member(&regions[0], "destination")),
              R"({"drawing":{"frame_paper_m":[0.01,0.01,0.03,0.02],"issue":null,"ordinal":0},"kind":"sheet","occurrence":0,"page":1})");
    const std::string unresolved = text_of(member(&regions[1], "destination"));
    EXPECT_NE(unresolved.find(R"("kind":"unresolved","reason":"not_published")"), std::string::npos) << unresolved;
    // A link to the sheet itself resolves just as well but names no drawing, which is how it
    // differs from region 3, where the drawing is known and only its frame is missing.
    EXPECT_EQ(text_of(member(&regions[2], "destination")), R"({"drawing":null,"kind":"sheet","occurrence":0,"page":1})");
    const std::string unframed = text_of(member(&regions[3], "destination"));
    EXPECT_NE(unframed.find(R"("frame_paper_m":null,"issue":")"), std::string::npos) << unframed;
    EXPECT_EQ(text_of(member(&regions[0], "other_sheets")), "[]");

    const auto labels = s_.until_ready(R"({"op":"sheet_labels",)" + at);
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->error(), "(none)") << labels->line.substr(0, 300);
    EXPECT_EQ(labels->at("total"), "40");
    EXPECT_EQ(labels->at("shown"), "12");
    const auto& listed = *member(labels->result(), "labels")->if_array();
    ASSERT_EQ(listed.size(), 12u);
    // The index is the label's place among all 40, not among the 12 listed: 0, 3, 6 up to 33. The
    // second entry is therefore label 3.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(text_of(member(&listed[i], "index")), std::to_string(3 * i));
    EXPECT_EQ(text_of(member(&listed[1], "name")), R"("D-3")");
    // The model follows the two sheets in the project, so its entry number is 2.
    EXPECT_EQ(text_of(member(&listed[1], "models")), "[2]");

    const auto rows = s_.until_ready(R"({"op":"sheet_rows",)" + at);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->error(), "(none)") << rows->line.substr(0, 300);
    EXPECT_EQ(rows->at("total"), "131");
    // One row fewer than the total, the last one, whose element the model does not describe. As
    // with the zones, a single answer holds at most 100 of them.
    EXPECT_EQ(rows->at("shown"), "130");
    const auto& row_list = *member(rows->result(), "rows")->if_array();
    ASSERT_EQ(row_list.size(), 100u);
    // Row 1 lists one element, 0xe000 + (1 % 12) x 3 = 0xe003, so its name is D-3 and its library
    // part comes from the model's General block.
    EXPECT_EQ(text_of(member(&row_list[1], "linked")), "1");
    const std::string elements = text_of(member(&row_list[1], "elements"));
    EXPECT_NE(elements.find(R"("library_part":"Door 90","models":[2],"name":"D-3","ordinal":null)"), std::string::npos)
        << elements;
    EXPECT_EQ(shown_occurrence(), "0") << "listing a sheet never shows it";
    s_.finish_and_validate();
}

TEST_F(AgentSheets, FollowingALinkOfTheSheetOnView) {
    // Opens with Rooms on view, unlike the other tests, because a link can be followed only from
    // the active sheet.
    const std::uint64_t session = open_rooms(R"({"kind":"sheet","index":1})");
    ASSERT_NE(session, 0u);
    ASSERT_EQ(shown_occurrence(), "1");
    // The sheet's links are read once it is on view.
    ASSERT_TRUE(s_.until_ready(R"({"op":"sheet_links","session":)" + std::to_string(session) + R"(,"occurrence":1})"));
    // Sent with mutate, as following a link changes what is on view. An accepted request answers
    // with an operation number to wait for, a refused one with an error.
    const auto follow = [&](std::uint64_t s, std::uint64_t occurrence, std::uint64_t region) {
        return s_.mutate(R"({"op":"open_sheet_link","session":)" + std::to_string(s) + R"(,"occurrence":)" +
                         std::to_string(occurrence) + R"(,"region":)" + std::to_string(region) + "}");
    };
    // Each row spoils one part of the request that succeeds below (session, 1, 0): the session,
    // the sheet on view, the region range (the last of the 250 is 249), and the destination, since
    // region 1 leads to an id that nothing publishes.
    const struct {
        std::uint64_t session, occurrence, region;
        const char* refusal;
    } refused[] = {
        {session + 1, 1, 0, "Stale document session"},
        {session, 0, 0, "Sheet links need the active sheet occurrence"},
        {session, 1, 250, "Sheet link region unavailable"},
        {session, 1, 1, "Sheet link cannot be followed"},
    };
    // The refusals must leave Rooms on view, or the accepted request after the loop would be
    // turned away for naming an inactive sheet.
    for (const auto& c : refused) {
        const auto r = follow(c.session, c.occurrence, c.region);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error(), error_text("rejected", c.refusal)) << c.region;
    }
    // The framed drawing's link leads to Plan, and its operation settles there.
    const auto ack = follow(session, 1, 0);
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->error(), "(none)") << ack->line;
    const auto settled = s_.outcome(number(ack->at("operation")));
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->at("status"), R"("settled")") << settled->line;
    EXPECT_EQ(shown_occurrence(), "0");
    s_.finish_and_validate();
}

// ---- Real files ----

// The pixels (RGB) of a binary PPM file as pdftoppm writes it.
std::optional<std::vector<std::uint8_t>> read_ppm(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0, depth = 0;
    in >> magic >> w >> h >> depth;
    // A largest value of 255 means one byte per channel, which the buffer size below relies on. A
    // failed header read leaves values that do not match, so it ends here as well.
    if (magic != "P6" || w != width || h != height || depth != 255) return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general would also swallow first pixel bytes that happen to have such a value.
    in.get();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    // A file shorter than its header promises sets the fail state during the read, so a partly
    // filled picture is not returned.
    if (!in) return std::nullopt;
    return rgb;
}

// The mean difference of the two pictures' 8 × 8 block means, per channel: the two renderers
// smooth thin lines differently, but a drawing lies in the same places in the same colours.
double block_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t width,
                        std::uint32_t height) {
    // Only whole blocks count. In a picture 1092 wide, 136 blocks cover 1088 columns and the last
    // 4 are left out.
    constexpr std::uint32_t block = 8;
    double sum = 0;
    std::size_t n = 0;
    for (std::uint32_t by = 0; by + block <= height; by += block)
        for (std::uint32_t bx = 0; bx + block <= width; bx += block) {
            std::array<double, 3> ma{}, mb{};
            for (std::uint32_t y = by; y < by + block; ++y)
                for (std::uint32_t x = bx; x < bx + block; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3 + c;
                        ma[c] += a[at];
                        mb[c] += b[at];
                    }
            // The sums are subtracted before the absolute value is taken, so differences within a
            // block cancel: a thin line one pixel further along in the same block adds nothing,
            // while a missing line or another colour does.
            for (int c = 0; c < 3; ++c) sum += std::abs(ma[c] - mb[c]) / (block * block);
            n += 3;
        }
    // A picture less than 8 pixels wide or high has no whole block; the result is then 0 and not a
    // division by zero.
    return n ? sum / n : 0;
}

// Every real PDF: each page's four listings answer (a PDF publishes no links, labels, rows or
// zones), and a cut-out of the first page's upper left matches pdftoppm's rendering of the same
// region at the source level's 600 dpi, reduced with the same box filter; a file that does not open
// fails with its text. A SketchUp file's model entry is no sheet to read.
// The files are shared between two tests, every second one each, so that they run side by side.
class AgentSheetsRealFiles : public ::testing::TestWithParam<int> {};

TEST_P(AgentSheetsRealFiles, EveryPdfPageListsAndCutsOutAsPdftoppmRendersIt) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Without pdftoppm the listings are still checked on every page; only the comparison of
    // pictures drops out.
    const bool pdftoppm = std::system("command -v pdftoppm > /dev/null 2>&1") == 0;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(*root / "pdf"))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    // Directory order is unspecified and the two tests each read the directory themselves. Sorting
    // gives both the same order, so that files 0, 2, 4 and files 1, 3, 5 together cover each PDF
    // once.
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> share;
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += 2) share.push_back(files[i]);
    files = std::move(share);
    // Also reached when there is a single PDF: the test with parameter 1 then has no share and is
    // skipped.
    if (files.empty()) GTEST_SKIP() << "no real PDFs under " << *root;
    TempDir dir;
    Session s;
    // Matches the refusal that the cut-out test above pins word for word. If that wording changes,
    // this pattern has to follow.
    const std::regex source_size("drawing's ([0-9]+) \u00D7 ([0-9]+) source pixels");
    std::size_t compared = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << ack->line;
        auto done = s.outcome(number(ack->at("operation")));
        ASSERT_TRUE(done);
        // A file that cannot be opened is allowed, but its operation must end as failed; the same
        // session then goes on to the next file.
        if (done->at("status") != R"("settled")") {
            EXPECT_EQ(done->at("status"), R"("failed")") << done->line;
            continue;
        }
        auto state = s.state();
        ASSERT_TRUE(state);
        const std::uint64_t session = number(state->at("session"));
        auto entries = s.list(session, 0, 100);
        ASSERT_TRUE(entries && entries->result()) << (entries ? entries->line : "");
        std::vector<std::uint64_t> sheets;
        // Other kinds of entry are passed over, and the entry's own index serves as the occurrence
        // in the requests below.
        for (const Value& entry : *member(entries->result(), "entries")->if_array())
            if (text_of(member(&entry, "kind")) == R"("sheet")") sheets.push_back(number(text_of(member(&entry, "index"))));
        for (const std::uint64_t sheet : sheets) {
            const std::string at = R"("session":)" + std::to_string(session) + R"(,"occurrence":)" + std::to_string(sheet) + "}";
            for (const char* op : {"sheet_links", "sheet_labels", "sheet_rows", "sheet_zones"}) {
                auto listed = s.until_ready(std::string(R"({"op":")") + op + R"(",)" + at);
                ASSERT_TRUE(listed);
                EXPECT_EQ(listed->error(), "(none)") << op << " of " << sheet << ": " << listed->line;
                // A page's links are its link annotations; a PDF publishes no labels, rows or zones.
                if (std::string_view(op) != "sheet_links") EXPECT_EQ(listed->at("total"), "0") << op << " of " << sheet;
            }
        }
        if (sheets.empty() || !pdftoppm) continue;
        // The first page's source size, from the refusal of a rectangle beyond it.
        const std::string head = R"({"op":"cutout","session":)" + std::to_string(session) + R"(,"occurrence":)" +
                                 std::to_string(sheets.front()) + ",";
        // The largest 32-bit values lie beyond any page, so the request is refused and the refusal
        // names the page's real size.
        auto beyond = s.until_ready(head + R"("rect":[0,0,4294967295,4294967295]})");
        ASSERT_TRUE(beyond);
        std::smatch m;
        const std::string refusal = beyond->error();
        ASSERT_TRUE(std::regex_search(refusal, m, source_size)) << refusal;
        const std::uint32_t width = static_cast<std::uint32_t>(std::stoul(m[1].str()));
        const std::uint32_t height = static_cast<std::uint32_t>(std::stoul(m[2].str()));
        // At most the upper left 2048 x 2048 source pixels are compared; a smaller page is taken
        // whole.
        const std::uint32_t w = std::min<std::uint32_t>(width, 2048), h = std::min<std::uint32_t>(height, 2048);
        auto cut = s.until_ready(head + R"("rect":[0,0,)" + std::to_string(w) + "," + std::to_string(h) + "]}");
        ASSERT_TRUE(cut);
        ASSERT_EQ(cut->error(), "(none)") << cut->line.substr(0, 300);
        const auto png = korvel_base::base64::decode(*member(cut->result(), "png_base64")->if_string());
        ASSERT_TRUE(png);
        korvel_testkit::write_file(dir / "cut.png", korvel_testkit::Bytes(png->begin(), png->end()));
        const auto image = korvel_testkit::png::read_rgba(dir / "cut.png");
        ASSERT_TRUE(image) << image.error();
        // pdftoppm's rendering of the page at the source level's 600 dpi, cut to the same region.
        const std::string command = "pdftoppm -f 1 -l 1 -singlefile -r 600 -x 0 -y 0 -W " + std::to_string(w) + " -H " + std::to_string(h) +
                                    " '" + file.string() + "' '" + (dir / "reference").string() + "' 2> /dev/null";
        // A page that pdftoppm cannot render is passed over before anything is read, so the
        // reference left by an earlier file is not compared by mistake.
        if (std::system(command.c_str()) != 0) continue;
        // With -singlefile the output name carries no page number, hence the fixed reference.ppm.
        // The size must be exactly w by h, so a page that the two programs measure differently
        // fails here.
        const auto reference = read_ppm(dir / "reference.ppm", w, h);
        ASSERT_TRUE(reference);
        // The reference is reduced to the size the program chose for its cut-out, so both pictures
        // can be compared pixel by pixel.
        const auto reduced = korvel_testkit::box_filter::reference(*reference, w, h, image->width, image->height, 0, 0,
                                                                   image->width, image->height);
        // Drops the alpha byte, since block_difference expects three bytes per pixel in both
        // pictures.
        std::vector<std::uint8_t> picture;
        picture.reserve(static_cast<std::size_t>(image->width) * image->height * 3);
        for (std::size_t i = 0; i < image->rgba.size(); i += 4)
            picture.insert(picture.end(), image->rgba.begin() + i, image->rgba.begin() + i + 3);
        const double difference = block_difference(picture, reduced, image->width, image->height);
        std::cout << file.filename().string() << ": " << w << " x " << h << " of " << width << " x " << height << " -> "
                  << image->width << " x " << image->height << ", block difference " << difference << "\n";
        // The limit is 4 of 255 colour levels, averaged over all blocks and channels.
        EXPECT_LT(difference, 4) << w << " x " << h << " of " << width << " x " << height;
        ++compared;
    }
    // Pages can be passed over above for several reasons. This keeps a run in which all of them
    // were from counting as a success when pdftoppm is present.
    EXPECT_TRUE(!pdftoppm || compared > 0) << "no PDF page was compared";

    // A SketchUp model is no sheet.
    std::vector<std::filesystem::path> models;
    // Only the first of the two tests looks at the models, so that the check does not run twice.
    if (GetParam() == 0 && std::filesystem::is_directory(*root / "skp"))
        for (const auto& e : std::filesystem::directory_iterator(*root / "skp"))
            if (e.path().extension() == ".skp") models.push_back(e.path());
    std::sort(models.begin(), models.end());
    if (!models.empty()) {
        auto ack = s.open(models.front().string());
        ASSERT_TRUE(ack && ack->result()) << (ack ? ack->line : "");
        auto done = s.outcome(number(ack->at("operation")));
        auto state = s.state();
        ASSERT_TRUE(state);
        const std::string session = state->at("session");
        // The session is kept as text here because it may be null, which number could not read;
        // the zone request is then left out.
        if (session != "null") {
            auto zones = s.until_ready(R"({"op":"sheet_zones","session":)" + session + R"(,"occurrence":0})");
            ASSERT_TRUE(zones);
            // Any refusal will do; its wording is not pinned.
            EXPECT_NE(zones->error(), "(none)") << zones->line;
        }
    }
    s.finish_and_validate();
}

// The two values go with the step of 2 that deals out the files. Another value needs a larger step
// as well, or some files would be handled twice.
INSTANTIATE_TEST_SUITE_P(Halves, AgentSheetsRealFiles, ::testing::Values(0, 1));

}  // namespace
}  // namespace agent_sheets_test
