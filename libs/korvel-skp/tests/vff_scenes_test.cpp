// Cameras, saved scenes, id lists and shadow times of packaged models.

#include <gtest/gtest.h>

#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/shadow.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace vff_scenes_test {
namespace {

using korvel_skp::decode::Point3;
using korvel_skp::decode::ScenePage;
using korvel_skp::decode::ShadowTime;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace vff = korvel_skp::decode::vff;

TEST(SkpVffScenes, Cameras) {
    const auto eye = rec(13501, f64s({1, 2, 3}));
    const auto target = rec(13502, f64s({4, 5, 6}));
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<Point3> eye;
        double fov;
        double extent;
        bool orthographic;
    };
    // Without usable records the field of view is 35 and the extent 0. Orthographic needs a 13506
    // whose byte is 0; a missing or empty one leaves the view in perspective. An eye takes three
    // doubles, 24 bytes, so one of 16 is unusable and the good record after it is not tried. In
    // the malformed run even the complete eye before the break is dropped.
    const Case cases[] = {
        {"no children", {}, std::nullopt, 35.0, 0.0, false},
        {"everything", cat({eye, target, rec(13503, f64s({0, 1, 0})), rec(13508, f64(60)), rec(13507, f64(9)), rec(13506, {0})}),
         Point3{1, 2, 3}, 60.0, 9.0, true},
        {"perspective byte 1", cat({eye, rec(13506, {1})}), Point3{1, 2, 3}, 35.0, 0.0, false},
        {"empty perspective record", cat({eye, rec(13506)}), Point3{1, 2, 3}, 35.0, 0.0, false},
        // Only the first record of a type counts, even when it cannot be used.
        {"first eye of 16 bytes", cat({rec(13501, Bytes(16, 0)), eye}), std::nullopt, 35.0, 0.0, false},
        {"malformed run", cat({eye, Bytes{1, 2}}), std::nullopt, 35.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto camera = vff::read_camera(c.payload);
        EXPECT_EQ(camera.eye, c.eye);
        EXPECT_EQ(camera.field_of_view, c.fov);
        EXPECT_EQ(camera.extent, c.extent);
        EXPECT_EQ(camera.orthographic, c.orthographic);
    }
}

TEST(SkpVffScenes, IdLists) {
    // Each entry is a length byte and then that many bytes, low byte first: 02 34 12 gives 0x1234.
    EXPECT_EQ(vff::read_id_list(korvel_testkit::from_hex("02 3412 01 05")), (std::vector<std::uint64_t>{0x1234, 5}));
    EXPECT_EQ(vff::read_id_list(korvel_testkit::from_hex("01 05 02 0001")), (std::vector<std::uint64_t>{5, 256}));
    // An id has at most 8 bytes. Nine are present here, so the width alone empties the list; in
    // the next input the length asks for more bytes than there are.
    EXPECT_TRUE(vff::read_id_list(korvel_testkit::from_hex("09 0102030405060708 09")).empty());
    EXPECT_TRUE(vff::read_id_list(korvel_testkit::from_hex("03 0102")).empty());
    // A length of 0 ends the list: the 7 is kept and the 8 after it is not read.
    EXPECT_EQ(vff::read_id_list(korvel_testkit::from_hex("01 07 00 01 08")), (std::vector<std::uint64_t>{7}));
}

Bytes scene(const std::vector<Bytes>& children) { return box(29000, children); }
// The key sits in a 1502 inside a 1500. It is matched against the 28002 of the group around the
// scene to decide which scene is selected.
Bytes named(std::string_view name, std::uint8_t key) { return box(28500, {rec(28501, name), rec(1500, rec(1502, Bytes{key}))}); }
Bytes flags(std::uint32_t f) { return rec(29001, num(f, 4)); }

std::vector<ScenePage> scenes_of(const Bytes& groups) {
    vff::VffNode record;
    record.type = 519;
    record.payload = groups;
    return vff::read_scenes(&record);
}

TEST(SkpVffScenes, CaptureFlagsAndHiddenSwitches) {
    struct Case {
        std::uint32_t flags;
        bool first, second;
    };
    // Bits 7 and 8 switch the first and second result separately, and when either is set bit 4 has
    // no say: 0x90 has bits 4 and 7 and gives true, false. With neither set, bit 4 stands for
    // both, as 0x10 shows.
    const Case cases[] = {{0x10, true, true}, {0x90, true, false}, {0x100, false, true}, {0x180, true, true}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const Bytes groups = box(28000, {box(28001, {scene({flags(c.flags)})})});
        const auto pages = scenes_of(groups);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].object_refs_first, c.first);
        EXPECT_EQ(pages[0].object_refs_second, c.second);
    }
    // Bit 6 decides whether the conditional list is there at all; a 3-byte flag record counts as 0.
    const Bytes groups = box(28000, {box(28001, {
        scene({flags(0), rec(29009, id_list({4}))}),
        scene({flags(0x40)}),
        scene({flags(0x40), rec(29009, id_list({4, 5}))}),
        scene({rec(29001, Bytes{0x40, 0, 0})}),
        scene({rec(29001, Bytes{0x50, 0, 0, 0, 9, 9})}),
    })});
    const auto pages = scenes_of(groups);
    ASSERT_EQ(pages.size(), 5u);
    // The list is in the data but bit 6 is clear, so the optional is empty. The next scene is the
    // reverse: the bit is set without a 29009, which gives an engaged optional holding an empty
    // list.
    EXPECT_FALSE(pages[0].extra_refs);
    EXPECT_EQ(pages[1].extra_refs, std::vector<std::uint64_t>{});
    EXPECT_EQ(pages[2].extra_refs, (std::vector<std::uint64_t>{4, 5}));
    EXPECT_FALSE(pages[3].extra_refs);
    EXPECT_TRUE(pages[4].extra_refs && pages[4].object_refs_first);
}

TEST(SkpVffScenes, ScenesInFileOrder) {
    const Bytes camera = box(29002, {box(13500, {rec(13501, f64s({0, 0, 10})), rec(13502, f64s({0, 0, 0})), rec(13506, {0})})});
    const Bytes groups = cat({
        box(28000, {rec(28002, Bytes{2}), box(28001, {
            scene({named("Top", 1), camera, rec(29003, id_list({5, 256})), rec(29008, id_list({3})),
                   rec(29019, rec(31503, {1})), rec(29018, num(7, 2)),
                   rec(29006, rec(26000, rec(26001, num(86399, 4))))}),
            scene({named("Side", 2), rec(29019)}),
            rec(29000),                           // an empty scene
            box(29000, {rec(28500), Bytes{1}}),   // a malformed one
            scene({rec(9)}),                      // a scene of unknown records
        })}),
        rec(28000),                                // an empty group
        box(28000, {box(28001, {scene({named("Other", 2)})})}),
    });
    const auto pages = scenes_of(groups);
    // Six 29000 records give four pages. The empty and the malformed one are passed over, while
    // the one holding just an unknown record still becomes a page with default values.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].name, "Top");
    EXPECT_FALSE(pages[0].selected);
    EXPECT_EQ(pages[0].eye, (Point3{0, 0, 10}));
    EXPECT_FALSE(pages[0].up);
    EXPECT_TRUE(pages[0].parallel);
    EXPECT_EQ(pages[0].object_refs, (std::vector<std::uint64_t>{5, 256}));
    EXPECT_EQ(pages[0].hidden_layers, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(pages[0].environment, korvel_skp::decode::SceneEnvironment(std::uint64_t{7}));
    EXPECT_EQ(pages[0].shadow_time, (ShadowTime{1970, 1, 1, 23, 59, 59}));
    EXPECT_EQ(pages[1].name, "Side");
    EXPECT_TRUE(pages[1].selected);
    // The scene before has both 29019 and 29018 and takes its id 7 from the latter. This one has
    // 29019 alone, and the next has neither.
    EXPECT_EQ(pages[1].environment, korvel_skp::decode::SceneEnvironment(korvel_skp::decode::EnvironmentWithoutId{}));
    EXPECT_EQ(pages[2].name, "");
    EXPECT_EQ(pages[2].field_of_view, 35.0);
    EXPECT_EQ(pages[2].environment, korvel_skp::decode::SceneEnvironment(korvel_skp::decode::NoEnvironment{}));
    // A group without a current key marks no scene.
    EXPECT_EQ(pages[3].name, "Other");
    // This scene's key is 2, the current key of the first group, so a current key does not carry
    // over to a later group.
    EXPECT_FALSE(pages[3].selected);
    EXPECT_TRUE(vff::read_scenes(nullptr).empty());
}

TEST(SkpVffScenes, CurrentKeyNeedsTheSameBytes) {
    const Bytes groups = box(28000, {rec(28002, Bytes{1, 2, 3, 4}), box(28001, {
        scene({box(28500, {rec(1500, rec(1502, Bytes{1, 2, 3, 4, 5, 6, 7, 8}))})}),
        scene({box(28500, {rec(1500, rec(1502, Bytes{1, 2, 3, 4}))})}),
    })});
    const auto pages = scenes_of(groups);
    // The first four bytes agree with the current key, but the lengths differ, so a shared prefix
    // is not a match.
    EXPECT_FALSE(pages[0].selected);
    EXPECT_TRUE(pages[1].selected);
    const auto empty_key = scenes_of(box(28000, {rec(28002), box(28001, {scene({box(28500, {rec(1500, rec(1502))})})})}));
    // A 28002 that is present but empty does match an equally empty 1502.
    EXPECT_TRUE(empty_key[0].selected);
}

TEST(SkpVffScenes, ShadowTimes) {
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<ShadowTime> time;
    };
    auto shadow = [](const Bytes& value) { return rec(26000, rec(26001, value)); };
    // The value must be exactly 4 bytes, read as unsigned seconds since 1970. 1709209800 is 19782
    // whole days and 45000 seconds, which is 12:30 on the leap day. Read as signed, 0xFFFFFFFF
    // would be one second before the epoch instead of a time in 2106.
    const Case cases[] = {
        {"epoch", shadow(num(0, 4)), ShadowTime{1970, 1, 1, 0, 0, 0}},
        {"last second of the day", shadow(num(86399, 4)), ShadowTime{1970, 1, 1, 23, 59, 59}},
        {"leap day 2024", shadow(num(1709209800, 4)), ShadowTime{2024, 2, 29, 12, 30, 0}},
        {"largest count", shadow(num(0xFFFFFFFF, 4)), ShadowTime{2106, 2, 7, 6, 28, 15}},
        {"3 bytes", shadow(num(0, 3)), std::nullopt},
        {"5 bytes", shadow(num(0, 5)), std::nullopt},
        {"only the first 26000 counts", cat({rec(26000, rec(9)), shadow(num(0, 4))}), std::nullopt},
        {"none", rec(9), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vff::shadow::read_shadow_info(c.payload), c.time);
    }
}

}  // namespace
}  // namespace vff_scenes_test
