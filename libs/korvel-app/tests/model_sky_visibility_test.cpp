#include "korvel_app/model/sky_visibility.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

#include "korvel_app/model/scene.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/trace.hpp"

namespace {

using namespace korvel_app::model::sky_visibility;

struct Batch {
    std::vector<Triangle> triangles;
    bool zone = false;
    bool unresolvable = false;  // its last triangle cannot be resolved
};

class Batches final : public TriangleBatches {
public:
    std::vector<Batch> batches;
    std::size_t batch_count() const override { return batches.size(); }
    bool is_zone(std::size_t b) const override { return batches[b].zone; }
    std::uint64_t triangle_count(std::size_t b) const override { return batches[b].triangles.size(); }
    std::optional<Triangle> triangle(std::size_t b, std::uint64_t n) const override {
        if (batches[b].unresolvable && n + 1 == batches[b].triangles.size()) return std::nullopt;
        return batches[b].triangles[n];
    }
};

// Two triangles covering the horizontal square [x0, x1] × [z0, z1] at height y.
void add_floor(Batch& batch, float x0, float x1, float y, float z0, float z1) {
    batch.triangles.push_back({Vec3{x0, y, z0}, Vec3{x1, y, z0}, Vec3{x1, y, z1}});
    batch.triangles.push_back({Vec3{x0, y, z0}, Vec3{x1, y, z1}, Vec3{x0, y, z1}});
}

// A solid block [lo, hi]³: horizontal squares a tenth of a unit apart.
Batch block(float lo, float hi) {
    Batch batch;
    for (float y = lo; y <= hi + 1e-4f; y += 0.1f) add_floor(batch, lo, hi, y, lo, hi);
    return batch;
}

const auto never = [] { return false; };

void expect_none(const std::expected<std::optional<SkyVisibilityVolume>, std::string>& result) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result);
}

SkyVisibilityVolume volume_of(const Batches& batches, unsigned processors = 4) {
    auto result = compute(batches, never, Options{.processors = processors});
    EXPECT_TRUE(result);
    EXPECT_TRUE(result && *result);
    return result && *result ? **result : SkyVisibilityVolume{};
}

std::uint8_t value_at(const SkyVisibilityVolume& v, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return v.values[(std::size_t{z} * v.counts[1] + y) * v.counts[0] + x];
}

TEST(SkyVisibility, DirectionsSpiralOverTheUpperHemisphere) {
    const auto& set = directions();
    EXPECT_NEAR(set[0][1], 0.0353125f, 1e-6f);
    EXPECT_NEAR(set[31][1], 0.9846875f, 1e-6f);
    for (const Vec3& d : set) {
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        EXPECT_GT(d[1], 0.0f);
    }
    EXPECT_FLOAT_EQ(set[1][0], std::sqrt(1 - set[1][1] * set[1][1]) * std::cos(2.3999631f));
}

TEST(SkyVisibility, GridSizes) {
    struct Case {
        float extent;
        float cell;
        std::uint32_t cells;
    };
    // A flat square of the given side: the cell edge and the cells along x; y always has 3.
    const Case cases[] = {{610, 10, 64}, {15.25f, 0.25f, 64}, {10, 0.25f, 43}, {1220, 20, 64}, {0.3f, 0.25f, 5}};
    for (const auto& c : cases) {
        Batches batches;
        batches.batches.emplace_back();
        add_floor(batches.batches[0], 0, c.extent, 0, 0, c.extent);
        // The big squares need more samples than the budget allows: measure the grid on a coarse
        // outline instead, four thin triangles along the square's edges.
        batches.batches[0].triangles = {{Vec3{0, 0, 0}, Vec3{c.extent, 0, 0}, Vec3{0, 0, 0}},
                                        {Vec3{0, 0, c.extent}, Vec3{c.extent, 0, c.extent}, Vec3{0, 0, c.extent}}};
        const auto v = volume_of(batches);
        SCOPED_TRACE(c.extent);
        EXPECT_FLOAT_EQ(v.cell, c.cell);
        EXPECT_EQ(v.counts[0], c.cells);
        EXPECT_EQ(v.counts[1], 3u);
        EXPECT_EQ(v.counts[2], c.cells);
        EXPECT_FLOAT_EQ(v.origin[0], -c.cell);
        EXPECT_EQ(v.values.size(), std::size_t{v.counts[0]} * v.counts[1] * v.counts[2]);
    }
}

TEST(SkyVisibility, NothingToComputeGivesNoVolume) {
    Batches none;
    expect_none(compute(none, never));
    Batches zones;
    zones.batches.push_back(block(0, 1));
    zones.batches.back().zone = true;
    expect_none(compute(zones, never));
    Batches unresolved;
    unresolved.batches.push_back(block(0, 1));
    unresolved.batches.back().unresolvable = true;
    expect_none(compute(unresolved, never));
    // More samples than the budget: the cells grow with the model, so a triangle spanning it
    // takes about 15,000 samples whatever its size, and 5,000 of them are over 2^26.
    Batches huge;
    huge.batches.push_back(block(0, 0.5f));
    huge.batches.push_back({std::vector<Triangle>(5000, Triangle{Vec3{0, 0, 0}, Vec3{50, 0, 0}, Vec3{0, 0, 50}})});
    expect_none(compute(huge, never));
}

TEST(SkyVisibility, OpenCellsSolidCellsAndZones) {
    Batches batches;
    batches.batches.push_back(block(0, 3));
    const auto v = volume_of(batches);
    ASSERT_FLOAT_EQ(v.cell, 0.25f);
    // The top corner far above the block sees the whole sky; the block's centre is solid all round.
    EXPECT_EQ(value_at(v, 0, v.counts[1] - 1, 0), 255);
    EXPECT_EQ(value_at(v, v.counts[0] / 2, v.counts[1] / 2, v.counts[2] / 2), 0);
    // A cell right under the block is shadowed, one beside it partly.
    EXPECT_LT(value_at(v, v.counts[0] / 2, 0, v.counts[2] / 2), 255);

    // A zone batch neither widens the grid nor blocks any direction.
    Batches with_zone = batches;
    Batch zone = block(-5, 10);
    zone.zone = true;
    with_zone.batches.insert(with_zone.batches.begin(), zone);
    EXPECT_EQ(volume_of(with_zone), v);
}

TEST(SkyVisibility, OneWorkerOrEightGiveTheSameVolume) {
    Batches batches;
    batches.batches.push_back(block(0, 2));
    add_floor(batches.batches[0], -1, 4, 3, -1, 4);  // a roof over everything
    EXPECT_EQ(volume_of(batches, 1), volume_of(batches, 8));
    EXPECT_EQ(volume_of(batches, 1), volume_of(batches, 64));
}

TEST(SkyVisibility, CancelledWhileTracingOrBeforeABatch) {
    Batches batches;
    batches.batches.push_back(block(0, 2));
    batches.batches.push_back(block(3, 4));
    // The voxelisation asks once per batch; the third question comes from a worker.
    std::atomic<int> asked{0};
    auto result = compute(batches, [&] { return ++asked >= 3; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Model loading canceled");
    asked = 0;
    result = compute(batches, [&] { return ++asked >= 2; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Model loading canceled");
}

TEST(SkyVisibility, AWorkerThatCannotStartLeavesTheFullSky) {
    Batches batches;
    batches.batches.push_back(block(0, 2));
    korvel_base::RefusingSpawner refusing;
    korvel_base::trace::ScopedCapture capture;
    const auto result = compute(batches, never, Options{.processors = 4, .spawner = &refusing});
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(refusing.refused().empty());
    const auto warnings = capture.events_of("korvel::model::sky_visibility");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, korvel_base::trace::Level::Warn);

    // Only the third worker is refused: the two started ones are stopped and joined.
    std::atomic<int> starts{0};
    korvel_base::RefusingSpawner third(EAGAIN, [&](std::string_view) { return ++starts == 3; });
    const auto partial = compute(batches, never, Options{.processors = 8, .spawner = &third});
    ASSERT_TRUE(partial);
    EXPECT_FALSE(*partial);
}

}  // namespace

namespace {

namespace scene = korvel_app::model::scene;

// A scene of one batch per block of triangles, placed where they are, and the zone identities.
scene::Scene scene_of(const std::vector<std::pair<Batch, std::uint8_t>>& blocks, std::set<scene::ModelGuid> zones) {
    auto batches = std::make_shared<std::vector<scene::SceneBatch>>();
    for (const auto& [block_batch, element] : blocks) {
        auto mesh = std::make_shared<scene::SceneMesh>();
        for (const Triangle& t : block_batch.triangles)
            for (const Vec3& p : t) mesh->positions.push_back(p);
        scene::SceneBatch batch;
        batch.mesh = mesh;
        batch.element_identity.bytes[0] = element;
        batches->push_back(batch);
    }
    scene::Scene s;
    s.instances = batches;
    auto z = std::make_shared<scene::SceneZones>();
    z->identities = std::move(zones);
    s.zones = z;
    return s;
}

TEST(SkyVisibility, AScenesZoneBatchesAreLeftOut) {
    Batches plain;
    plain.batches.push_back(block(0, 3));
    const auto expected = volume_of(plain);

    scene::ModelGuid room;
    room.bytes[0] = 2;
    const auto with_room = scene_of({{block(0, 3), 1}, {block(-5, 10), 2}}, {room});
    const auto volume = compute(with_room, never);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(*volume);
    EXPECT_EQ(**volume, expected);

    // Only zones: the full sky.
    const auto only_room = compute(scene_of({{block(-5, 10), 2}}, {room}), never);
    ASSERT_TRUE(only_room);
    EXPECT_FALSE(*only_room);
    EXPECT_FALSE(*compute(scene::Scene{}, never));
}

}  // namespace
