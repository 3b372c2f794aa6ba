// Dimension end points, instance placements and the dimension scan of packaged models.

#include <gtest/gtest.h>

#include "korvel_skp/decode/vff/pages_dimensions.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace vff_dimensions_test {
namespace {

using korvel_skp::decode::Point3;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace pages = korvel_skp::decode::vff::pages_dimensions;

// Keys are the identifier's bytes as upper-case hexadecimal text, so the bytes 0A 0B look up (1,
// 2, 3).
const pages::VertexPositions positions = {{"0A0B", {1, 2, 3}}, {"001A", {5, 5, 5}}};
// A transform lists nine matrix values, three for the translation and then w. The entries cover w
// = 2, no w, a missing translation value, extra values after w, and no values. The 99s would show
// up in a result if anything past the thirteenth value were used.
const pages::InstanceTransforms transforms = {
    {"77", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 2}},
    {"78", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30}},
    {"79", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20}},
    {"7A", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 1, 99, 99, 99}},
    {"7B", {}},
};

// A connection that carries its own point: the mode goes in a 4-byte 21001 and the coordinates in
// a 21002.
Bytes fixed_end(std::uint32_t mode, const Bytes& point) { return box(21000, {rec(21001, num(mode, 4)), rec(21002, point)}); }
// A connection that names an entity: its key in a 21501 and, unless `path` is empty, the instance
// path in a 21502. The first byte of a path is the length of the identifier that follows, as in
// {1, 0x77}.
Bytes entity_end(const Bytes& key, const Bytes& path) {
    std::vector<Bytes> refs = {rec(21501, key)};
    if (!path.empty()) refs.push_back(rec(21502, path));
    return box(21000, {box(21003, {box(21500, refs)})});
}

// An end point comes either from the connection itself or from a vertex looked up by key and moved
// by the transform its path names. A path that can't be used leaves the vertex where it is, but an
// unknown vertex gives no point.
TEST(SkpDimensions, EndPoints) {
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<Point3> point;
    };
    const Bytes key = {0x0A, 0x0B};
    // With w = 2 the vertex (1, 2, 3) moves to ((1 + 10) * 2, (2 + 20) * 2, (3 + 30) * 2) = (22,
    // 44, 66). Twelve values work as if w were 1, giving (11, 22, 33); eleven are too few and move
    // nothing. A mode of 1 written in 8 bytes does not count as fixed, so the entity is used. A
    // path length of 0, or of 2 with one byte left, counts as no path.
    const Case cases[] = {
        {"fixed point", fixed_end(1, f64s({7, 8, 9})), Point3{7, 8, 9}},
        {"fixed point of 16 bytes", fixed_end(1, Bytes(16, 0)), std::nullopt},
        {"fixed wins over entity", cat({rec(21000, cat({rec(21001, num(1, 4)), rec(21002, f64s({7, 8, 9})),
                                                         box(21003, {box(21500, {rec(21501, key)})})}))}), Point3{7, 8, 9}},
        {"mode 2 takes the entity", box(21000, {rec(21001, num(2, 4)), box(21003, {box(21500, {rec(21501, key)})})}), Point3{1, 2, 3}},
        {"mode of 8 bytes", box(21000, {rec(21001, num(1, 8)), box(21003, {box(21500, {rec(21501, key)})})}), Point3{1, 2, 3}},
        {"entity moved by w = 2", entity_end(key, {1, 0x77}), Point3{22, 44, 66}},
        {"entity, twelve values", entity_end(key, {1, 0x78}), Point3{11, 22, 33}},
        {"entity, eleven values", entity_end(key, {1, 0x79}), Point3{1, 2, 3}},
        {"entity, sixteen values", entity_end(key, {1, 0x7A}), Point3{11, 22, 33}},
        {"empty transform", entity_end(key, {1, 0x7B}), Point3{1, 2, 3}},
        {"path length 0", entity_end(key, {0, 0x77}), Point3{1, 2, 3}},
        {"path length past the bytes", entity_end(key, {2, 0x77}), Point3{1, 2, 3}},
        {"unknown path", entity_end(key, {1, 0x55}), Point3{1, 2, 3}},
        {"key in upper case", entity_end({0x00, 0x1A}, {}), Point3{5, 5, 5}},
        {"unknown entity with a known path", entity_end({0x0C}, {1, 0x77}), std::nullopt},
        {"no connection", rec(9), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals checks presence and coordinates together.
        EXPECT_EQ(pages::resolve_end_point(c.payload, positions, transforms), c.point);
    }
    // An absent payload gives no point, like a payload without a connection.
    EXPECT_FALSE(pages::resolve_end_point(std::nullopt, positions, transforms));
}

// Composing folds the parent's w into the matrix and translation, so the result has a w of 1.
TEST(SkpDimensions, ComposeMultipliesW) {
    // The rows (0, -1, 0), (1, 0, 0), (0, 0, 1) take (x, y, z) to (-y, x, z); the translation is
    // (5, 0, 0) and w is 2.
    const pages::Transform parent = {0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 2};
    const pages::Transform child = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1};
    // The child's translation (1, 2, 3) turns into (-2, 1, 3) and doubles to (-4, 2, 6). The
    // parent's own translation of 5 doubles to 10, which gives the x of -4 + 10 = 6.
    const auto r = pages::compose(parent, child);
    // The parent's w of 2 scales its rows and translation: rotation by 90° times 2, then (1, 2, 3).
    EXPECT_EQ(r, (pages::Transform{0, -2, 0, 2, 0, 0, 0, 0, 2, -4 + 10, 2, 6, 1}));
    // An empty parent hands the child back untouched; the last check shows that this holds even
    // for a child of two values.
    EXPECT_EQ(pages::compose({}, child), child);
    // An empty child acts as the identity, yet the parent's w is still folded in: 5 * 2 = 10 and w
    // becomes 1.
    EXPECT_EQ(pages::compose(parent, {}), (pages::Transform{0, -2, 0, 2, 0, 0, 0, 0, 2, 10, 0, 0, 1}));
    EXPECT_EQ(pages::compose({}, {1, 2}), (pages::Transform{1, 2}));
}

Bytes dimension(const std::vector<Bytes>& children) { return box(23500, children); }

TEST(SkpDimensions, ScanFindsRecordsAnywhere) {
    // Both ends are fixed points, (0, 0, 0) and (10, 0, 0), so the scan test needs no entity to
    // resolve them.
    const Bytes ends = cat({rec(23501, fixed_end(1, f64s({0, 0, 0}))), rec(23502, fixed_end(1, f64s({10, 0, 0})))});
    // With 23505 at 1 the offset runs at right angles to both axes: (1, 0, 0) and (0, 1, 0) give
    // (0, 0, 1), times 2 is (0, 0, 2).
    const Bytes with_offset = dimension({ends, rec(23503, f64s({1, 0, 0})), rec(23504, f64s({0, 1, 0})), rec(23505, i32(1)),
                                         rec(23506, f64(2))});
    // With 23505 at 2 the offset runs against the 23504 axis: (0, 1, 0) times -3 is (0, -3, 0).
    const Bytes opposite = dimension({ends, rec(23503, f64s({1, 0, 0})), rec(23504, f64s({0, 1, 0})), rec(23505, i32(2)),
                                      rec(23506, f64(3))});
    const Bytes no_second_axis = dimension({ends, rec(23503, f64s({1, 0, 0})), rec(23505, i32(2)), rec(23506, f64(3))});
    const Bytes no_scale = dimension({ends, rec(23503, f64s({1, 0, 0})), rec(23504, f64s({0, 1, 0})), rec(23505, i32(1))});
    // A double whose bytes hold CC 5B: a false start that the length and run checks drop.
    const Bytes false_start = rec(9, Bytes{0x00, 0xCC, 0x5B, 0x30, 0x00, 0x00, 0x00, 0x01});
    // This one has a start but no 23502, and it is not among the dimensions found.
    Bytes short_payload = dimension({rec(23501, fixed_end(1, f64s({0, 0, 0})))});
    // Two dimensions lie inside a 502 record and the others at the top, so the scan has to find
    // them at both depths. The results come in byte order.
    const Bytes data = cat({false_start, with_offset, box(502, {opposite, no_second_axis}), no_scale, short_payload});
    const auto found = pages::read_dimensions(data, positions, transforms, {});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[0].end, (Point3{10, 0, 0}));
    EXPECT_EQ((*found)[0].offset, (Point3{0, 0, 2}));
    // The zeros are negative because the direction is negated; -0.0 equals 0.0 in the comparison,
    // so the sign does not matter here.
    EXPECT_EQ((*found)[1].offset, (Point3{-0.0, -3, -0.0}));
    // Without the 23504 axis there is no direction and so no offset, although the dimension is
    // kept.
    EXPECT_FALSE((*found)[2].offset);
    // A missing 23506 reads as 0. The offset is then present with zero length, unlike the absent
    // one above.
    EXPECT_EQ((*found)[3].scale, 0);
    EXPECT_EQ((*found)[3].offset, (Point3{0, 0, 0}));

    // A payload of 39 bytes is never read.
    const Bytes tiny = raw_record(23500, 39, Bytes(39, 0));
    // The result is present but empty: a record that is too small is passed over and is not an
    // error.
    EXPECT_TRUE(pages::read_dimensions(tiny, positions, transforms, {})->empty());
}

TEST(SkpDimensions, ScanAsksTheCancelCheck) {
    const Bytes data(10'000, 0);
    int asked = 0;
    // The comma expression counts the call and then returns false, so this scan runs to its end.
    EXPECT_TRUE(pages::read_dimensions(data, positions, transforms, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 3);  // at 0, 4,096 and 8,192
    // The counter goes on from 3. The first check makes it 4 and lets the scan continue; the
    // second makes it 5, and the scan stops at byte 4,096.
    const auto stopped = pages::read_dimensions(data, positions, transforms, [&] { return ++asked > 4; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error()->text(), "VFF record decoding cancelled | stage=tlv_walk");
    // The source names the kind, so a caller can tell a cancelled scan from damaged data without
    // parsing the text.
    EXPECT_EQ(std::get<korvel_skp::SkpErrorKind>(*stopped.error()->source), korvel_skp::SkpErrorKind::Cancelled);
}

TEST(SkpDimensions, PositionsAndTransformsByIdentifierText) {
    // Placements nest: the inner instance gets the outer one's transform composed with its own;
    // one whose 6502 holds 96 bytes passes the outer transform on.
    const std::vector<double> shift = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1};
    // Thirteen doubles take 104 bytes. Cutting to 96 removes w, and a 6502 of that size is not
    // used as a transform.
    Bytes short_transform = f64s(shift);
    short_transform.resize(96);
    // The second vertex has a position of 25 bytes instead of 24 and must not appear in the
    // result. Identifiers are written both directly in a 1500 and in a 1502 inside one. The
    // instances 78 and 79 sit in a 271 container within 77.
    const Bytes data = box(502, {
        box(2500, {rec(1500, rec(1502, Bytes{0x0A, 0x0B})), rec(2501, f64s({1, 2, 3}))}),
        box(2500, {rec(1500, Bytes{0x01}), rec(2501, Bytes(25, 0))}),
        box(6500, {box(2000, {rec(1500, Bytes{0x77})}), rec(6502, f64s(shift)),
                   box(271, {box(6500, {box(2000, {rec(1500, Bytes{0x78})}), rec(6502, f64s(shift))}),
                             box(6500, {box(2000, {rec(1500, Bytes{0x79})}), rec(6502, short_transform)})})}),
    });
    std::uint64_t budget = 1000;
    const auto roots = korvel_skp::decode::vff::records::read_root_records(data).value();
    const auto tree = korvel_skp::decode::vff::records::build_record_tree(roots[0], budget, 0).value();
    pages::VertexPositions found_positions;
    pages::InstanceTransforms found_transforms;
    pages::vertex_positions(tree, found_positions);
    // The empty transform is the starting parent, so an outermost instance keeps its own
    // placement.
    pages::instance_transforms(tree, {}, found_transforms);
    EXPECT_EQ(found_positions, (pages::VertexPositions{{"0A0B", {1, 2, 3}}}));
    EXPECT_EQ(found_transforms.at("77")[9], 1.0);
    // The x shifts add up along the nesting: 1 from 77 and 1 from 78.
    EXPECT_EQ(found_transforms.at("78")[9], 2.0);
    // The record of 79 has no usable transform, so it ends up where 77 is.
    EXPECT_EQ(found_transforms.at("79")[9], 1.0);

    // Read from the records the trees' checks note, the same, whatever the root: the second
    // tree is an instance holding a vertex and, after an instance inside it, one of its own.
    const Bytes nested = cat({data, box(6500, {box(2000, {rec(1500, Bytes{0x80})}), rec(6502, f64s(shift)),
                                               box(6500, {box(2000, {rec(1500, Bytes{0x81})}), rec(6502, f64s(shift)),
                                                          box(2500, {rec(1500, Bytes{0x0C}), rec(2501, f64s({4, 5, 6}))})}),
                                               box(6500, {box(2000, {rec(1500, Bytes{0x82})})})})});
    // Two routes fill separate maps from the same trees: one walks the whole tree, the other uses
    // the records noted while the tree was built.
    pages::VertexPositions walked_positions, gathered_positions;
    pages::InstanceTransforms walked_transforms, gathered_transforms;
    // The budget is set again because the first tree was built with it, and it is then shared by
    // both roots of the loop.
    budget = 1000;
    const auto nested_roots = korvel_skp::decode::vff::records::read_root_records(nested).value();
    for (const auto& root : nested_roots) {
        // The marks belong to one tree, so each root gets a fresh set.
        korvel_skp::decode::vff::records::Marks marks;
        const auto checked = korvel_skp::decode::vff::records::build_record_tree(root, budget, 0, pages::end_types, marks).value();
        pages::vertex_positions(checked, walked_positions);
        pages::instance_transforms(checked, {}, walked_transforms);
        // Takes the marks that the build above filled in; it must follow that build and use the
        // same tree.
        pages::gather_ends(checked, marks, gathered_positions, gathered_transforms);
    }
    EXPECT_EQ(gathered_positions, walked_positions);
    EXPECT_EQ(gathered_transforms, walked_transforms);
    // These are 0A0B and 0C; the vertex with 25 bytes is dropped on both routes.
    EXPECT_EQ(gathered_positions.size(), 2u);
    // Instance 81 lies inside 80, so its x shift is 1 + 1 = 2.
    EXPECT_EQ(gathered_transforms.at("81")[9], 2.0);
    // Instance 82 has no 6502 and takes the shift of 80. It comes after 81 in the file, so the 2
    // reached inside 81 must not carry over to it.
    EXPECT_EQ(gathered_transforms.at("82")[9], 1.0);
}

}  // namespace
}  // namespace vff_dimensions_test
