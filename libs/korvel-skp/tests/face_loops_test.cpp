#include "korvel_skp/decode/face_loops.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvel_skp/decode/model.hpp"

namespace face_loops_test {
namespace {

using korvel_skp::decode::EdgeEnds;
using korvel_skp::decode::EdgeUse;
using korvel_skp::decode::FaceLoops;
using Lists = std::vector<std::vector<EdgeUse>>;

Lists lists_of(const FaceLoops& loops) {
    Lists out;
    for (const FaceLoops::Loop loop : loops) out.emplace_back(loop.begin(), loop.end());
    return out;
}

// Every use reads back as it was given, whether the face packs its uses one word each or must
// keep two (an edge number from 2^63 on, a direction other than +1 and -1), with empty loops and
// odd and even loop counts; copies and moves keep the same loops.
TEST(FaceLoops, LoopsReadBackAsGiven) {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const struct Case {
        const char* name;
        Lists loops;
    } cases[] = {
        {"none", {}},
        {"one quad", {{{1, 1}, {2, -1}, {3, 1}, {4, -1}}}},
        {"an empty loop kept in its place", {{{7, 1}}, {}, {{8, -1}}}},
        {"three loops", {{{0, 1}}, {{top - 1, -1}, {5, 1}}, {{6, 1}, {9, 1}, {10, -1}}}},
        {"an edge number from 2^63 on", {{{1, 1}}, {{top, -1}, {most, 1}}}},
        {"another direction", {{{1, 0}, {2, 7}, {3, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceLoops loops;
        for (const auto& loop : c.loops) loops.push_back(loop);
        // A builder makes the same block at once, and starts empty again for the next face.
        FaceLoops::Builder builder;
        builder.add(std::vector<EdgeUse>{{99, 1}});
        (void)builder.take();
        for (const auto& loop : c.loops) builder.add(loop);
        EXPECT_EQ(builder.take(), loops);
        EXPECT_EQ(loops.size(), c.loops.size());
        EXPECT_EQ(loops.empty(), c.loops.empty());
        EXPECT_EQ(lists_of(loops), c.loops);
        for (std::size_t i = 0; i < c.loops.size(); ++i) {
            ASSERT_EQ(loops[i].size(), c.loops[i].size());
            for (std::size_t k = 0; k < c.loops[i].size(); ++k) EXPECT_EQ(loops[i][k], c.loops[i][k]);
        }
        const FaceLoops copy = loops;
        EXPECT_EQ(copy, loops);
        FaceLoops moved = FaceLoops(copy);
        EXPECT_EQ(lists_of(moved), c.loops);
        FaceLoops assigned;
        assigned = moved;
        EXPECT_EQ(assigned, loops);
    }
    // Loops compare by their uses, loop by loop.
    EXPECT_NE((FaceLoops{{{1, 1}, {2, 1}}}), (FaceLoops{{{1, 1}}, {{2, 1}}}));
    EXPECT_NE((FaceLoops{{{1, 1}}}), (FaceLoops{{{1, -1}}}));
    EXPECT_EQ((FaceLoops{{{1, 1}}, {}}), (FaceLoops{{{1, 1}}, {}}));
}

// Loops placed in a store read as owned ones; a copy owns its block and outlives the store, and
// a store that moves takes its loops' blocks along.
TEST(FaceLoops, LoopsInAStore) {
    const Lists quad{{{1, 1}, {2, -1}, {3, 1}, {4, -1}}};
    const Lists wide{{{5, 7}}, {{std::uint64_t{1} << 63, 1}}};
    FaceLoops copy;
    std::vector<FaceLoops> kept;
    {
        korvel_skp::decode::LoopStore store;
        FaceLoops::Builder builder;
        // Enough faces to take several blocks, one larger than any block.
        for (int i = 0; i < 3000; ++i) {
            for (const auto& loop : i % 2 ? quad : wide) builder.add(loop);
            kept.push_back(builder.take(&store));
        }
        builder.add(std::vector<EdgeUse>(20'000, EdgeUse{9, 1}));
        kept.push_back(builder.take(&store));
        korvel_skp::decode::LoopStore moved = std::move(store);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(lists_of(kept[i]), i % 2 ? quad : wide);
        EXPECT_EQ(kept.back()[0].size(), 20'000u);
        copy = kept[1];
        FaceLoops taken = std::move(kept[2]);
        EXPECT_EQ(lists_of(taken), wide);
        kept.clear();
    }
    EXPECT_EQ(lists_of(copy), quad);
}

// Frames kept in a set's store are kept once for equal bytes (+0 and -0 apart, each reading back
// as given), stay where they are as the store grows and moves, and a copy of a shared frame owns
// its value and outlives the store; assigning over a shared frame leaves the store's value alone.
TEST(Boxed, FramesSharedInASet) {
    using Frame = std::array<double, 9>;
    using Box = korvel_skp::decode::Boxed<Frame>;
    const Frame plain{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Frame negative = plain;
    negative[1] = -0.0;
    Box copy;
    Box owned = plain;
    {
        korvel_skp::decode::SharedValues<Frame> store;
        const Box a = Box::shared(store, plain), b = Box::shared(store, plain), n = Box::shared(store, negative);
        EXPECT_EQ(&*a, &*b);
        EXPECT_NE(&*a, &*n);
        EXPECT_TRUE(std::signbit((*n)[1]));
        EXPECT_FALSE(std::signbit((*a)[1]));
        // More distinct frames than the store compares with and than its first blocks hold.
        std::vector<Box> many;
        for (int i = 0; i < 3000; ++i) many.push_back(Box::shared(store, Frame{double(i), 1, 2, 3, 4, 5, 6, 7, 8}));
        korvel_skp::decode::SharedValues<Frame> moved = std::move(store);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ((*many[i])[0], double(i));
        Box taken = std::move(many[5]);
        EXPECT_FALSE(many[5].has_value());
        EXPECT_EQ((*taken)[0], 5.0);
        copy = a;
        EXPECT_NE(&*copy, &*a);
        owned = n;
        taken = owned;
        EXPECT_TRUE(std::signbit((*taken)[1]));
        EXPECT_EQ(*b, plain);
        EXPECT_EQ(b.optional(), plain);
    }
    EXPECT_EQ(*copy, plain);
    EXPECT_EQ(*owned, negative);
}

TEST(EdgeEnds, EitherEndMayBeMissing) {
    EXPECT_EQ(EdgeEnds(3, std::nullopt).start(), 3u);
    EXPECT_EQ(EdgeEnds(3, std::nullopt).end(), std::nullopt);
    EXPECT_EQ(EdgeEnds(std::nullopt, 0).end(), 0u);  // vertex 0 is a vertex
    EXPECT_EQ(EdgeEnds().start(), std::nullopt);
    EXPECT_NE(EdgeEnds(std::nullopt, 0), EdgeEnds());
    EXPECT_EQ(EdgeEnds(5, 6), (std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{5, 6}));
}

}  // namespace
}  // namespace face_loops_test
