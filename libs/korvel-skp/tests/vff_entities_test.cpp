// The walkers of packaged models: entities, instances, definitions, layers, material names and
// planes, over record trees spelt with the VFF writer.

#include <gtest/gtest.h>

#include <limits>

#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace vff_entities_test {
namespace {

using korvel_skp::decode::EdgeUse;
using korvel_skp::decode::EntitySet;
using korvel_skp::decode::vff::VffNode;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace vff = korvel_skp::decode::vff;

// Builds a tree for every root record, with one budget for them together. The results are
// unwrapped unchecked because the test bytes are well formed as records; a bad number inside a
// payload shows up later, in the walkers.
std::vector<VffNode> trees(const Bytes& data) {
    std::vector<VffNode> out;
    std::uint64_t budget = 1'000'000;
    const auto roots = vff::records::read_root_records(data).value();
    for (const auto& root : roots)
        out.push_back(vff::records::build_record_tree(root, budget, 0).value());
    return out;
}

// The entities of one 502 root record holding `children`. The bytes must outlive the set.
struct Walked {
    // The order of these members matters: they are initialised as declared, and `roots` is built
    // from `data`. With `roots` first, it would read bytes that do not exist yet.
    Bytes data;
    std::vector<VffNode> roots;
    EntitySet set;
    // Kept rather than asserted, so a test can expect a failure and check its kind and message.
    std::optional<korvel_skp::DecodeError> error;
    explicit Walked(const std::vector<Bytes>& children) : data(box(502, children)), roots(trees(data)) {
        // The walk starts at the children, so the 502 record just serves as a container.
        auto walked = vff::walk_entities(roots[0].children, set);
        if (!walked) error = walked.error();
    }
};

TEST(SkpVffEntities, VerticesAndIdentifiers) {
    // Covers repeated, missing, oddly placed and empty identifiers, a short position, and a vertex
    // two containers down.
    const Walked w({vertex(1, {1, 2, 3}), vertex(2, {4, 5, 6}), vertex(1, {7, 8, 9}),
                    box(2500, {rec(2501, f64s({1, 1, 1}))}),                       // no identifier
                    box(2500, {identity(3), rec(2501, Bytes(23, 0))}),             // short position
                    box(2500, {rec(1502), identity(4), rec(2501, f64s({0, 0, 4}))}),  // empty 1502 passed over
                    box(2500, {rec(1500, Bytes{9, 9}), rec(1502, num(5, 2)), rec(2501, f64s({0, 0, 5}))}),
                    box(2500, {rec(1500, rec(1502)), rec(2501, f64s({0, 0, 6}))}),  // empty inner payload: id 0
                    box(271, {box(503, {vertex(8, {8, 8, 8})})})});                    // walked through
    ASSERT_FALSE(w.error);
    // The six numbers are 1, 2, 4, 5, 0 and 8. The vertex without an identifier and the one with a
    // 23-byte position are left out without an error.
    EXPECT_EQ(w.set.vertices.size(), 6u);
    // Number 1 is given twice, and the later position replaces the earlier one.
    EXPECT_EQ(w.set.vertices.at(1), (korvel_skp::decode::Point3{7, 8, 9}));
    // For 5, the bytes 9 9 in the 1500 hold no identifier, so the 1502 after it is used. For 0, a
    // 1502 is present inside the 1500 but empty, which reads as zero; an empty 1502 beside the
    // others is skipped instead, as with 4.
    EXPECT_TRUE(w.set.vertices.contains(4) && w.set.vertices.contains(5) && w.set.vertices.contains(0) && w.set.vertices.contains(8));

    // A number of 9 bytes does not fit in 64 bits. Unlike a short position, it makes the walk
    // fail.
    const Walked nine({box(2500, {rec(1502, Bytes(9, 1)), rec(2501, f64s({0, 0, 0}))})});
    ASSERT_TRUE(nine.error);
    EXPECT_EQ(nine.error->message(), "varint exceeds 64 bits");
    EXPECT_EQ(nine.error->kind(), korvel_skp::DecodeErrorKind::Overflow);
}

TEST(SkpVffEntities, EdgesAndFaces) {
    // Nests two texture frames as deep as a face holds them: 10001 leads to the front frame with
    // nine doubles, 10002 to the back one with three. A frame needs 9 * 8 = 72 bytes.
    const Bytes frame_chain = rec(1500, rec(1501, rec(14001, rec(14002, rec(10000, cat({
        rec(10001, rec(10003, rec(10005, f64s({1, 2, 3, 4, 5, 6, 7, 8, 9})))),
        rec(10002, rec(10003, rec(10005, f64s({1, 2, 3})))),
    }))))));
    const Walked w({
        box(3000, {identity(10), rec(3001, num(1, 4)), rec(3002, num(2, 4)), box(2000, {rec(2003, {0x21}), rec(2002, num(7, 2))}),
                   rec(3003, num(5, 4))}),
        box(3000, {identity(11), rec(3001, num(2, 4)), rec(3003, num(0, 4))}),
        face(20, {{{10}, {11, true}}, {{12}}}, {0, 1, 0}, {rec(2001, num(3, 1)), rec(2002, num(4, 1)), rec(2003, {1}), frame_chain}),
        box(3500, {identity(21), box(3502, {box(4500, {rec(4000, rec(4001, num(10, 4)))})}), rec(3503, num(9, 1))}),
        box(3500, {identity(22), box(3502, {box(4500, {rec(4000, cat({rec(4001, num(10, 1)), rec(4002, {255})}))})})}),
    });
    ASSERT_FALSE(w.error) << w.error->message();
    EXPECT_EQ(w.set.edges.at(10), std::pair(std::optional<std::uint64_t>(1), std::optional<std::uint64_t>(2)));
    // Edge 11 has no 3002. It is kept with just its start, and the missing end stays apart from an
    // end numbered 0.
    EXPECT_EQ(w.set.edges.at(11).end(), std::nullopt);
    EXPECT_EQ(w.set.edge_flags.at(10), 0x21u);
    EXPECT_EQ(w.set.edge_layers.at(10), 7u);
    EXPECT_EQ(w.set.edge_curves.at(10), 5u);
    // A 3003 of 0 means that the edge belongs to no curve, so nothing is stored.
    EXPECT_FALSE(w.set.edge_curves.contains(11));

    const auto& face = w.set.faces.at(20);
    // The second use is given as reversed and reads as -1. The two loops stay separate and in file
    // order.
    EXPECT_EQ(face.loops, (korvel_skp::decode::FaceLoops{{{10, 1}, {11, -1}}, {{12, 1}}}));
    EXPECT_EQ(face.normal, (korvel_skp::decode::Point3{0, 1, 0}));
    EXPECT_EQ(face.material_ref, 3u);
    EXPECT_EQ(face.layer_ref, 4u);
    EXPECT_TRUE(face.flag2003);
    ASSERT_TRUE(face.front_texture_frame);
    EXPECT_EQ((*face.front_texture_frame)[8], 9.0);
    EXPECT_FALSE(face.back_texture_frame);  // 24 bytes, not 72
    // No 3501: the normal stays (0, 0, 1); a loop of uses without 4002 is dropped.
    EXPECT_EQ(w.set.faces.at(21).normal, (korvel_skp::decode::Point3{0, 0, 1}));
    // The face is kept even though no loop is left.
    EXPECT_TRUE(w.set.faces.at(21).loops.empty());
    EXPECT_EQ(w.set.faces.at(21).back_material_ref, 9u);
    // The direction byte is 255 here, and it means reversed just as 1 does.
    EXPECT_EQ(w.set.faces.at(22).loops[0][0].direction, -1);
}

// The table mixes records at the top of the edge with records inside containers, to pin down which
// one counts when several are present.
TEST(SkpVffEntities, EdgeRecordsReadInPreOrderWhateverTheirShape) {
    // Files keep an edge's identifier and display in a 2000 block before its ends; the identifier
    // is the first that the top and then each container in turn gives, and each end the first
    // of its type in pre-order, so a record inside a container ahead wins over one at the top.
    struct Case {
        const char* name;
        std::vector<Bytes> children;
        std::uint64_t id;
        std::optional<std::uint64_t> start, end, curve;
        std::optional<std::uint32_t> flags;
    };
    // The block most rows share: edge 10, with a 2003 of 6 that shows up as the flags.
    const Bytes block = box(2000, {identity(10), rec(2001, num(3, 2)), rec(2003, {6})});
    // Identifier and flags are found separately: with a 271 holding 12 ahead of the block, the
    // edge is 12 but its flags of 6 still come from the block. An identifier at the top wins even
    // when it comes last, as 16 does over 12. A block inside a block gives its identifier, 15, but
    // not its flags. A start inside the block, 7, wins over the 1 after it at the top, and a start
    // record with no bytes gives no start.
    const Case cases[] = {
        {"the files' shape", {block, rec(3001, num(1, 2)), rec(3002, num(2, 2)), rec(3003, num(5, 2))}, 10, 1, 2, 5, 6},
        {"no curve, a zero curve", {block, rec(3001, num(1, 2)), rec(3003, num(0, 1))}, 10, 1, std::nullopt, std::nullopt, 6},
        {"an end inside the block", {box(2000, {identity(10), rec(3001, num(7, 1))}), rec(3001, num(1, 2))}, 10, 7, std::nullopt,
         std::nullopt, std::nullopt},
        {"an end inside a later container", {block, box(271, {rec(3002, num(8, 1))}), rec(3002, num(2, 2))}, 10, std::nullopt, 8,
         std::nullopt, 6},
        {"a container before the block", {box(271, {identity(12)}), block, rec(3001, num(1, 1))}, 12, 1, std::nullopt, std::nullopt, 6},
        {"an identifier at the top", {block, identity(13), rec(3001, num(1, 1))}, 13, 1, std::nullopt, std::nullopt, 6},
        {"the top before any container", {box(271, {identity(12)}), block, rec(3001, num(1, 1)), identity(16)}, 16, 1, std::nullopt,
         std::nullopt, 6},
        {"an unnamed identifier at the top", {rec(1500, Bytes{9, 9}), block, rec(3001, num(1, 1))}, 10, 1, std::nullopt, std::nullopt, 6},
        {"identifier in the second block", {box(2000, {rec(2003, {1}), rec(1500, Bytes{9, 9})}), box(2000, {identity(14)}),
         rec(3002, num(4, 1))}, 14, std::nullopt, 4, std::nullopt, 1},
        {"a block inside the block", {box(2000, {box(2000, {identity(15), rec(2003, {2})})}), rec(3001, num(1, 1))}, 15, 1,
         std::nullopt, std::nullopt, std::nullopt},
        {"an empty end", {block, rec(3001), rec(3002, num(2, 2))}, 10, std::nullopt, 2, std::nullopt, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w({box(3000, c.children)});
        ASSERT_FALSE(w.error) << w.error->message();
        // Checked first because the lines below look the edge up with at().
        ASSERT_TRUE(w.set.edges.contains(c.id));
        EXPECT_EQ(w.set.edges.at(c.id), korvel_skp::decode::EdgeEnds(c.start, c.end));
        // The maps have no entry for an edge without a curve or flags; turning the lookup into an
        // optional lets one comparison cover both cases.
        EXPECT_EQ(w.set.edge_curves.contains(c.id) ? std::optional(w.set.edge_curves.at(c.id)) : std::nullopt, c.curve);
        EXPECT_EQ(w.set.edge_flags.contains(c.id) ? std::optional(w.set.edge_flags.at(c.id)) : std::nullopt, c.flags);
    }
    // Numbers out of order, some twice: each keeps what its last record gives, in number order.
    std::vector<Bytes> shuffled;
    // Pairs of edge number and start. Numbers 5 and 3 come back later, so 5 ends with 6 and 3 ends
    // with 8, after 2 and 4.
    const std::pair<std::uint64_t, std::uint64_t> edges[] = {{5, 1}, {3, 2}, {9, 3}, {3, 4}, {1, 5}, {5, 6}, {7, 7}, {3, 8}};
    for (const auto& [id, start] : edges)
        shuffled.push_back(box(3000, {box(2000, {identity(id), rec(2003, num(start, 1))}), rec(3001, num(start, 1))}));
    const Walked out_of_order(shuffled);
    ASSERT_FALSE(out_of_order.error);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read;
    // Copied out by iteration, so the comparison checks the order of the edges as well as their
    // contents.
    for (const auto& [id, ends] : out_of_order.set.edges) read.emplace_back(id, ends.start().value_or(0));
    EXPECT_EQ(read, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 5}, {3, 8}, {5, 6}, {7, 7}, {9, 3}}));
    // The start number doubles as the flag byte, so the flags must come from the same last record
    // of edge 3.
    EXPECT_EQ(out_of_order.set.edge_flags.at(3), 8u);
    // Eight records, but five different edge numbers.
    EXPECT_EQ(out_of_order.set.edge_flags.size(), 5u);

    // Numbers far apart, some twice, take the same order.
    const std::uint64_t far[] = {std::uint64_t{1} << 40, 7, std::uint64_t{1} << 20, 7, 3, std::uint64_t{1} << 40};
    // The position in the list serves as the start number, which shows which of two records for
    // the same edge was kept.
    std::vector<Bytes> spread;
    for (std::size_t i = 0; i < std::size(far); ++i)
        spread.push_back(box(3000, {box(2000, {identity(far[i], 8)}), rec(3001, num(i, 1))}));
    const Walked far_apart(spread);
    ASSERT_FALSE(far_apart.error);
    read.clear();
    // The list positions start at 0, so a missing start is shown as 99 to tell the two apart.
    for (const auto& [id, ends] : far_apart.set.edges) read.emplace_back(id, ends.start().value_or(99));
    // The last records win: 7 has positions 1 and 3 and keeps 3, and 2^40 has 0 and 5 and keeps 5.
    // The order is 3, 7, 2^20, 2^40.
    EXPECT_EQ(read, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 4}, {7, 3}, {std::uint64_t{1} << 20, 2}, {std::uint64_t{1} << 40, 5}}));

    // Without an identifier nothing is kept, not even a failing end; the first failure stops.
    EXPECT_TRUE(Walked({box(3000, {box(2000, {rec(2003, {1})}), rec(3001, Bytes(9, 1))})}).set.edges.empty());
    // The edge has an identifier and a good start, but its 9-byte curve number makes the whole
    // walk fail.
    const Walked failed({box(3000, {block, rec(3001, num(1, 1)), rec(3003, Bytes(9, 1))})});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message(), "varint exceeds 64 bits");
}

// Loops, normal and back material may come in different orders and at different depths. The rows
// fix which record wins in each case.
TEST(SkpVffEntities, FaceRecordsReadInPreOrderWhateverTheirShape) {
    const Bytes block = box(2000, {identity(20), rec(2001, num(3, 2)), rec(2003, {1})});
    // One edge use: the edge number in a 4001 and the direction bytes in a 4002, where 0 means
    // forward.
    const auto use = [](std::uint64_t edge, Bytes direction) { return rec(4000, cat({rec(4001, num(edge, 2)), rec(4002, direction)})); };
    // The uses lie in a 4501 inside each 4500. The third use has a direction of two zero bytes,
    // which still reads as forward.
    const Bytes loops = box(3502, {box(4500, {box(4501, {use(1, {0}), use(2, {1})})}), box(4500, {box(4501, {use(3, num(0, 2))})})});
    struct Case {
        const char* name;
        std::vector<Bytes> children;
        korvel_skp::decode::FaceLoops loops;
        korvel_skp::decode::Point3 normal;
        std::optional<std::uint64_t> back;
    };
    const korvel_skp::decode::FaceLoops two{{{1, 1}, {2, -1}}, {{3, 1}}};
    // A normal inside the 3502 comes first in pre-order, so (1, 0, 0) wins over the one after it.
    // Of the back materials 7, empty and 8, the last one with bytes counts. In the unusual uses
    // the order of 4001 and 4002 does not matter, an unknown record is ignored, the second of two
    // edge numbers (7) is kept, and the use of edge 8 without a direction is dropped. A loop
    // within a loop is read twice: its use belongs to the outer loop {1, 2} and also forms the
    // loop {2}.
    const Case cases[] = {
        {"the files' shape", {block, rec(3501, f64s({0, 1, 0})), loops, rec(3503, num(7, 2))}, two, {0, 1, 0}, 7},
        {"no normal before the loops", {block, loops, rec(3501, f64s({0, 1, 0}))}, two, {0, 1, 0}, std::nullopt},
        {"a normal inside the loops", {block, box(3502, {rec(3501, f64s({1, 0, 0}))}), rec(3501, f64s({0, 1, 0}))}, {}, {1, 0, 0},
         std::nullopt},
        {"the last back material", {block, rec(3503, num(7, 1)), loops, rec(3503), rec(3503, num(8, 1))}, two, {0, 0, 1}, 8},
        {"uses of an unusual shape",
         {block, box(3502, {box(4500, {rec(4000, cat({rec(4002, {1}), rec(4001, num(4, 3))})), rec(4000, cat({rec(4001, num(5, 1)), rec(4002, {0}), rec(9)})),
                                      rec(4000, cat({rec(4001, num(6, 1)), rec(4001, num(7, 1)), rec(4002, {0})})), rec(4000, rec(4001, num(8, 1)))})})},
         korvel_skp::decode::FaceLoops{{{4, -1}, {5, 1}, {7, 1}}}, {0, 0, 1}, std::nullopt},
        {"a loop inside a loop", {block, box(3502, {box(4500, {use(1, {0}), box(4500, {use(2, {0})})})})},
         korvel_skp::decode::FaceLoops{{{1, 1}, {2, 1}}, {{2, 1}}}, {0, 0, 1}, std::nullopt},
        {"a loop of the files' shape, then another shape", {block, box(3502, {box(4500, {box(4501, {use(1, {0})})}), box(4500, {use(2, {1})})})},
         korvel_skp::decode::FaceLoops{{{1, 1}}, {{2, -1}}}, {0, 0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w({box(3500, c.children)});
        ASSERT_FALSE(w.error) << w.error->message();
        ASSERT_TRUE(w.set.faces.contains(20));
        const auto& face = w.set.faces.at(20);
        EXPECT_EQ(face.loops, c.loops);
        EXPECT_EQ(face.normal, c.normal);
        EXPECT_EQ(face.back_material_ref, c.back);
        // Each row holds the same block, so its material and flag must come through whatever
        // surrounds them.
        EXPECT_EQ(face.material_ref, 3u);
        EXPECT_TRUE(face.flag2003);
    }
    // The first use is good and the second has a 9-byte edge number, so the failure has to come
    // out of the middle of a loop.
    const Walked failed({box(3500, {block, box(3502, {box(4500, {use(1, {0}), rec(4000, cat({rec(4001, Bytes(9, 1)), rec(4002, {0})}))})})})});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message(), "varint exceeds 64 bits");
}

TEST(SkpVffEntities, TheLastOfEachDisplayPropertyCounts) {
    // Of the flags, layers and materials in an entity's blocks, and of a face's back materials at
    // the top, the last that is not empty is kept; any number longer than 8 bytes fails.
    const Bytes edge_block = box(2000, {identity(10), rec(2003, {4}), rec(2002, num(5, 2)), rec(2003, {6}), rec(2003), rec(2002)});
    // The second block carries a layer of 7, to be taken over the 5 in the first one.
    const Walked edge({box(3000, {edge_block, box(2000, {rec(2002, num(7, 1))}), rec(3001, num(1, 1))})});
    ASSERT_FALSE(edge.error);
    // The values are 4, 6 and an empty record: the empty one does not clear the 6.
    EXPECT_EQ(edge.set.edge_flags.at(10), 6u);
    EXPECT_EQ(edge.set.edge_layers.at(10), 7u);

    // The smallest loop that is kept, one forward use, so the faces here have a loop to read.
    const Bytes loops = box(3502, {box(4500, {rec(4000, cat({rec(4001, num(1, 1)), rec(4002, {0})}))})});
    const Bytes face_block = box(2000, {identity(20), rec(2001, num(3, 1)), rec(2003, {1}), rec(2001, num(4, 1)), rec(2001), rec(2003, {2})});
    // The layer comes in a second block after the loops, between the back materials. The reader
    // therefore can't stop at the first block or at the loops.
    const Walked face({box(3500, {face_block, loops, rec(3503, num(8, 1)), box(2000, {rec(2002, num(9, 1))}), rec(3503, num(5, 1)), rec(3503)})});
    ASSERT_FALSE(face.error);
    const auto& read = face.set.faces.at(20);
    EXPECT_EQ(read.material_ref, 4u);
    EXPECT_EQ(read.layer_ref, 9u);
    // The last 2003 is 2, and for a face's flag that does not count as set, although the earlier 1
    // would have.
    EXPECT_FALSE(read.flag2003);
    // The values are 8, 5 and an empty record, so 5 remains.
    EXPECT_EQ(read.back_material_ref, 5u);

    // In each row a good number follows the one of 9 bytes. A reader that looked at just the last
    // record would miss the failure, so the earlier ones have to be checked too.
    const std::pair<const char*, std::vector<Bytes>> failing[] = {
        {"an early long edge layer", {box(3000, {box(2000, {identity(10), rec(2002, Bytes(9, 1)), rec(2002, num(1, 1))}), rec(3001, num(1, 1))})}},
        {"an early long face material", {box(3500, {box(2000, {identity(20), rec(2001, Bytes(9, 1)), rec(2001, num(1, 1))}), loops})}},
        {"an early long back material", {box(3500, {box(2000, {identity(20)}), loops, rec(3503, Bytes(9, 1)), rec(3503, num(1, 1))})}},
    };
    for (const auto& [name, children] : failing) {
        SCOPED_TRACE(name);
        const Walked w(children);
        ASSERT_TRUE(w.error);
        EXPECT_EQ(w.error->message(), "varint exceeds 64 bits");
    }
}

TEST(SkpVffEntities, FaceReferencesKeepTheirFullRange) {
    // A face's material, layer and back material are kept in fewer bytes than three optionals:
    // every number of up to 8 bytes reads back as it was given, 0 and the largest included, and
    // each apart from the others.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const Bytes loops = box(3502, {box(4500, {rec(4000, cat({rec(4001, num(1, 1)), rec(4002, {0})}))})});
    // The first face takes the extremes: 2^64 - 1 for the material, 0 for the layer and 2^63 for
    // the back material. The second has a layer of 2^64 - 2 and nothing else.
    const Walked w({
        box(3500, {box(2000, {identity(20), rec(2001, num(most, 8)), rec(2002, num(0, 1))}), loops, rec(3503, num(std::uint64_t{1} << 63, 8))}),
        box(3500, {box(2000, {identity(21), rec(2002, num(most - 1, 8))}), loops}),
    });
    ASSERT_FALSE(w.error) << w.error->message();
    const auto& full = w.set.faces.at(20);
    // The largest number is a real reference, so it can't double as the mark for a missing one.
    EXPECT_EQ(full.material_ref.value(), most);
    // A layer of 0 is present and must not read as absent.
    EXPECT_EQ(full.layer_ref, std::optional<std::uint64_t>(0));
    EXPECT_EQ(full.back_material_ref, std::uint64_t{1} << 63);
    const auto& some = w.set.faces.at(21);
    // Absence is held for each reference separately: the material is missing here while the layer
    // next to it is set.
    EXPECT_EQ(some.material_ref, std::nullopt);
    EXPECT_EQ(some.layer_ref.value_or(0), most - 1);
    EXPECT_FALSE(some.back_material_ref);
    // A copy keeps them, as the scene's readers take them: as optionals.
    const korvel_skp::decode::DecodedFace copy = full;
    // Converts explicitly to std::optional, so the check covers that conversion and not just a
    // direct comparison.
    EXPECT_EQ(std::optional<std::uint64_t>(copy.material_ref), std::optional(most));
    EXPECT_EQ(std::optional<std::uint64_t>(some.material_ref), std::nullopt);
}

TEST(SkpVffEntities, GuidesArcsAndPlanes) {
    // Sixteen doubles, 128 bytes, each equal to its own position, so the result shows which
    // positions were copied.
    const Bytes arc_values = f64s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // Four planes: a complete one, one whose normal is (0, 0, 0), one with an infinite distance,
    // and one without an identifier. The second and third give no usable plane and are dropped.
    // The 5012 names plane 41.
    const Bytes plane_list = box(5000, {
        rec(5012, num(41, 2)),
        rec(5011, cat({
            rec(17500, cat({rec(17501, f64s({0, 0, 1, -3})), rec(2000, rec(1500, rec(1502, num(41, 1)))), rec(17502, "cut")})),
            rec(17500, rec(17501, f64s({0, 0, 0, 5}))),
            rec(17500, rec(17501, f64s({0, 1, 0, std::numeric_limits<double>::infinity()}))),
            rec(17500, cat({rec(17501, f64s({1, 0, 0, 2})), rec(2000, rec(2003, {1}))})),
        })),
        vertex(99, {9, 9, 9}),
    });
    // Most kinds come with a twin of the wrong size: a guide line of 63 bytes instead of 64, and
    // arcs of 127 and 129 bytes instead of 128. These are dropped without an error, so an arc's
    // length must match exactly.
    const Walked w({
        box(17001, {rec(17002, f64s({1, 0, 0, 0, 0, 1, 2, 2e20})), box(2000, {rec(2002, num(6, 1)), rec(2003, {1})})}),
        box(17001, {rec(17002, Bytes(63, 0))}),
        box(17004, {rec(17005, f64s({4, 5, 6}))}),
        box(19500, {box(19000, {identity(30)}), rec(19501, arc_values)}),
        box(19500, {box(19000, {identity(31)}), rec(19501, Bytes(127, 0))}),
        box(19500, {box(19000, {identity(32)}), rec(19501, cat({arc_values, Bytes{0}}))}),
        plane_list,
    });
    ASSERT_FALSE(w.error) << w.error->message();
    ASSERT_EQ(w.set.guide_lines.size(), 1u);
    const auto& line = w.set.guide_lines[0];
    // The eight values are an origin (1, 0, 0), a direction (0, 0, 1) and the distances 2 and 2e20
    // along it. The start is the origin plus 2 times the direction, (1, 0, 2).
    EXPECT_EQ(line.start, (korvel_skp::decode::Point3{1, 0, 2}));
    EXPECT_FALSE(line.end);  // 2e20 stands for an unbounded end
    EXPECT_EQ(line.origin, (korvel_skp::decode::Point3{1, 0, 0}));
    // The layer number is kept as decimal text; where there is no layer, as for the guide point
    // below, the text is empty.
    EXPECT_EQ(line.layer_ref_text, "6");
    EXPECT_TRUE(line.flag2003);
    ASSERT_EQ(w.set.guide_points.size(), 1u);
    EXPECT_EQ(w.set.guide_points[0].layer_ref_text, "");
    ASSERT_EQ(w.set.arc_curves.size(), 1u);
    // Fourteen of the sixteen values are kept. Those at positions 6 and 13 are left out.
    EXPECT_EQ(w.set.arc_curves.at(30), (std::array<double, 14>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15}));
    ASSERT_EQ(w.set.planes.size(), 2u);
    EXPECT_EQ(w.set.planes[0].id, 41u);
    // The plane is active because its number equals the 41 in the list's 5012.
    EXPECT_TRUE(w.set.planes[0].active);
    EXPECT_EQ(w.set.planes[0].text_17502, "cut");
    EXPECT_FALSE(w.set.planes[1].id);
    // A plane without a number can't match the 5012, so it is not active.
    EXPECT_FALSE(w.set.planes[1].active);
    EXPECT_TRUE(w.set.planes[1].flag2003);
    EXPECT_TRUE(w.set.vertices.contains(99));  // the plane list's children are walked too
}

// A full instance, one with an overlong transform and an identifier deep inside, and one with
// almost nothing. All three are kept; a transform that is too short is an error instead.
TEST(SkpVffEntities, Instances) {
    // Nine matrix values of the identity, the translation (10, 20, 30) and a w of 1.
    std::vector<double> placement = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 1};
    const Bytes dynamic = rec(1500, cat({dictionary("dynamic_attributes", {{"price", real_value(2.5)}, {"_hidden", integer_value(1)}}),
                                         dictionary("other", {{"a", text_value("first")}})}));
    // A second 1500 with a dictionary of the same name and key, to see which of the two values
    // stays.
    const Bytes second = rec(1500, dictionary("other", {{"a", text_value("second")}}));
    // Thirteen doubles take 104 bytes; the 8 added bytes must not become a fourteenth value.
    Bytes longer = f64s(placement);
    longer.resize(112, 0xAB);
    const Walked w({
        instance(40, "Chair", 5, placement, {rec(2001, num(8, 1)), rec(2002, num(12, 2)), rec(2003, {1}), dynamic, second}),
        box(6500, {rec(6504, Bytes(16, 0xAB)), rec(6502, longer), box(271, {vertex(1, {0, 0, 0})})}),
        box(6500, {rec(6504, Bytes(15, 1))}),
    });
    ASSERT_FALSE(w.error) << w.error->message();
    ASSERT_EQ(w.set.instances.size(), 3u);
    const auto& chair = w.set.instances[0];
    EXPECT_EQ(chair.id, 40u);
    EXPECT_EQ(chair.name, "Chair");
    EXPECT_EQ(chair.definition_ref, 5u);
    EXPECT_EQ(chair.material_ref, 8u);
    EXPECT_EQ(chair.layer_ref_text, "12");
    EXPECT_TRUE(chair.flag2003);
    ASSERT_EQ(chair.transform.size(), 13u);
    // The transform holds the bits of each double as an integer, so they have to be cast back.
    // Position 10 is the y translation.
    EXPECT_EQ(std::bit_cast<double>(chair.transform[10]), 20.0);
    // The instance is the first record inside the 502, right after that record's 6-byte header.
    EXPECT_EQ(chair.offset, 6u);
    ASSERT_TRUE(chair.dynamic_attributes);
    // The values arrive as text whatever their type: the real number as "2.5" and the integer as
    // "1".
    EXPECT_EQ(*chair.dynamic_attributes, (std::map<std::string, std::string>{{"_hidden", "1"}, {"price", "2.5"}}));
    // The later record wins for a key that both dictionaries hold.
    EXPECT_EQ(std::get<std::string>(chair.dictionaries.at("other").at("a").value), "second");
    // Sixteen bytes give 32 upper-case hexadecimal digits. The 15 bytes of the third instance are
    // not accepted and leave the text empty.
    EXPECT_EQ(w.set.instances[1].guid, "ABABABABABABABABABABABABABABABAB");
    EXPECT_EQ(w.set.instances[1].transform.size(), 13u);  // the first 104 of 112 bytes
    EXPECT_EQ(w.set.instances[1].id, 1u);  // found deeper in its subtree
    EXPECT_FALSE(w.set.instances[2].id);
    EXPECT_TRUE(w.set.vertices.empty());  // an instance's children are not walked
    EXPECT_EQ(w.set.instances[2].guid, "");

    Bytes shorter = f64s(placement);
    shorter.resize(96);
    // Twelve doubles without w make the walk fail here. The placements gathered for dimensions
    // treat the same 96 bytes as no transform and go on.
    const Walked refused({box(6500, {rec(6502, shorter)})});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message(), "binary read exceeds buffer");
    EXPECT_EQ(refused.error->kind(), korvel_skp::DecodeErrorKind::OutOfRange);
}

// Three walkers run over the same roots, and each is handed records of the other kinds as well,
// which it has to pass over.
TEST(SkpVffEntities, DefinitionsLayersAndMaterialNames) {
    const Bytes data = cat({
        box(5500, {identity(5), rec(5507, num(2, 1)), rec(5501, Bytes(16, 0x0F)), rec(5502, "Chair"),
                   rec(7000, cat({rec(7005, {1}), rec(7006), rec(7006, {2})})), vertex(1, {0, 0, 0}),
                   definition(6, "Inner", {vertex(2, {1, 1, 1})})}),
        // Nothing below it has an identifier either, so it is read but not kept.
        box(5500, {rec(5502, "Nameless"), rec(5507, num(3, 1)), box(17004, {rec(17005, f64s({0, 0, 0}))})}),
        box(5500, {identity(7), rec(5501, Bytes(17, 1)), rec(5507, num(1, 1))}),
        box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, num(3, 1))), rec(15502, {1})}),
                    box(15500, {rec(15501, "Doors"), rec(1500, num(4, 2)), rec(15502, {2})}),
                    box(15500, {rec(1500, rec(1502, num(9, 1)))}),
                    box(15500, {rec(15501, "Roof"), rec(1500, rec(1502, num(5, 1)))})}),
        box(13000, {rec(1500, rec(1502, num(11, 1))), box(271, {rec(13004, "Brick")})}),
        box(13000, {rec(1500), rec(13004, "Nothing")}),
    });
    // The trees refer to the bytes, so `data` has to stay alive as a named variable for as long as
    // they are used.
    const auto roots = trees(data);
    std::map<std::uint64_t, korvel_skp::decode::DefinitionRecord> definitions;
    std::map<std::uint64_t, std::string> layers, materials;
    // These flags are keyed by the layer's name, while the names above are keyed by its number.
    std::map<std::string, bool> flags;
    for (const VffNode& root : roots) {
        // The maps are filled across the roots, so one call per root adds to what is already
        // there.
        ASSERT_TRUE(vff::walk_definitions(root, definitions));
        ASSERT_TRUE(vff::walk_layers(root, layers, flags));
        ASSERT_TRUE(vff::walk_material_names(root, materials));
    }
    ASSERT_EQ(definitions.size(), 3u);  // 5, the nested 6 and 7; the one without identifier is dropped
    const auto& chair = definitions.at(5);
    EXPECT_EQ(chair.name, "Chair");
    EXPECT_EQ(chair.guid, "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F");
    // The value of 5507 picks the field: 2 sets one and 1 sets the other, as definition 7 shows.
    EXPECT_TRUE(chair.is_5507_2 && !chair.is_5507_1);
    EXPECT_TRUE(chair.flag_7005);
    // The first 7006 is empty and the second holds 2, so neither sets the flag, while the 1 in
    // 7005 does.
    EXPECT_FALSE(chair.flag_7006);
    // The nested definition's content also lands in the outer definition's set.
    EXPECT_EQ(chair.entities.vertices.size(), 2u);
    EXPECT_EQ(definitions.at(6).entities.vertices.size(), 1u);
    // A 5501 of 17 bytes is not cut down to 16; the text stays empty and the definition is kept.
    EXPECT_EQ(definitions.at(7).guid, "");
    EXPECT_TRUE(definitions.at(7).is_5507_1);
    // The layer numbered 9 has no name and is left out. "Doors" has its number directly in the
    // 1500, the others in a 1502 inside it.
    EXPECT_EQ(layers, (std::map<std::uint64_t, std::string>{{3, "Walls"}, {4, "Doors"}, {5, "Roof"}}));
    // A 15502 of 1 gives true and a 2 gives false. "Roof" has no 15502 and so no entry, which
    // differs from false.
    EXPECT_EQ(flags, (std::map<std::string, bool>{{"Doors", false}, {"Walls", true}}));
    // The name "Brick" is found inside a 271 container. The material with an empty 1500 has no
    // number and is dropped.
    EXPECT_EQ(materials, (std::map<std::uint64_t, std::string>{{11, "Brick"}}));

    std::map<std::uint64_t, korvel_skp::decode::DefinitionRecord> refused;
    // All nine bytes are zero, so the length alone makes the number fail, not its value. The
    // definition has no identifier either, and unlike an edge without one it still reports the
    // error.
    const Bytes broken_data = box(5500, {rec(5507, Bytes(9, 0))});
    const auto broken = trees(broken_data);
    EXPECT_EQ(vff::walk_definitions(broken.at(0), refused).error().message(), "varint exceeds 64 bits");
}

}  // namespace
}  // namespace vff_entities_test
