// Scenes of real files as their makers describe them: the floor areas of skp-123's room groups,
// summed from their triangles in world coordinates, and the group names of skp-027.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "korvel_base/vecmath.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_source.hpp"

namespace scene_real_test {
namespace {

namespace fs = std::filesystem;
using korvel_skp::Vec3;

std::optional<korvel_skp::SkpScene> scene_of(const std::string& name) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !fs::exists(*root / "skp" / name)) return std::nullopt;
    skp_test::BytesSource source(korvel_testkit::read_file(*root / "skp" / name));
    auto scene = korvel_skp::geometry::build_scene(source, {}, {});
    EXPECT_TRUE(scene) << scene.error().message;
    if (!scene) return std::nullopt;
    return std::move(*scene);
}

Vec3 apply(const korvel_skp::Transform& t, const Vec3& p) {
    return {t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3], t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7],
            t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]};
}

double area(const Vec3& a, const Vec3& b, const Vec3& c) {
    namespace vm = korvel_base::vecmath;
    return vm::length(vm::cross(vm::sub(b, a), vm::sub(c, a))) / 2;
}

TEST(SkpRealScenes, FloorAreasOfTheRoomGroups) {
    const auto scene = scene_of("skp-123-planta_74.skp");
    if (!scene) GTEST_SKIP() << "skp-123 is not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::map<korvel_skp::ElementKey, std::string> floors;
    for (const auto& [key, element] : scene->elements.elements)
        if (element.name.starts_with("Floor_Group_r")) floors[key] = element.name;
    ASSERT_EQ(floors.size(), 8u);
    std::map<std::string, double> areas;
    for (const auto& placement : scene->placements) {
        const auto floor = floors.find(placement.element.bytes());
        if (floor == floors.end()) continue;
        const auto& mesh = scene->meshes.at(placement.mesh);
        for (const auto& t : mesh.triangles)
            areas[floor->second] += area(apply(placement.transform, mesh.positions[t[0]]), apply(placement.transform, mesh.positions[t[1]]),
                                         apply(placement.transform, mesh.positions[t[2]]));
    }
    // One face each, drawn on both sides in one double-sided mesh.
    std::multiset<long> rounded;
    for (const auto& [name, a] : areas) rounded.insert(std::lround(a * 100));
    EXPECT_EQ(rounded, (std::multiset<long>{1590, 1556, 1474, 798, 529, 320, 287, 185}));
}

TEST(SkpRealScenes, GroupNamesOfAnOlderFile) {
    const auto scene = scene_of("skp-027-glued_groups.skp");
    if (!scene) GTEST_SKIP() << "skp-027 is not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::set<std::string> names;
    for (const auto& [key, element] : scene->elements.elements) names.insert(element.name);
    for (const char* group : {"Not glued", "Glued to face", "Glued to component", "Glued to group", "Glued to image"})
        EXPECT_TRUE(names.contains(group)) << group;
}

// A scene's reading holds an older file's bytes in a heap block and a packaged file's in memory of
// its own; either way they are the file's, every step of the read in its place.
TEST(SkpRealScenes, SceneReadingHoldsTheFileBytes) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    for (const char* name : {"skp-027-glued_groups.skp", "skp-101-missing_material.skp"}) {
        SCOPED_TRACE(name);
        const korvel_testkit::Bytes bytes = korvel_testkit::read_file(*root / "skp" / name);
        skp_test::BytesSource source(bytes);
        const auto read = korvel_skp::geometry::check_file_budget_for_scene(source, {}, {});
        ASSERT_TRUE(read);
        EXPECT_TRUE(std::ranges::equal(read->bytes(), bytes));
    }
}

// An older file with plain and colour-shifted images of more than the helper's threshold: their
// identifiers are found on the texture helper with many threads and on the caller with one, and
// come out the same.
TEST(SkpRealScenes, TextureIdentifiersOfOneThreadAndMany) {
    const auto root = korvel_testkit::real_fixtures();
    const char* name = "skp-042-victorian+terace+shop.skp";
    if (!root || !fs::exists(*root / "skp" / name)) GTEST_SKIP() << "skp-042 is not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const korvel_testkit::Bytes bytes = korvel_testkit::read_file(*root / "skp" / name);
    skp_test::BytesSource source(bytes);
    korvel_skp::SkpBudgets one, many;
    one.threads = 1;
    many.threads = 8;
    const auto alone = korvel_skp::geometry::build_scene(source, one, {});
    const auto helped = korvel_skp::geometry::build_scene(source, many, {});
    ASSERT_TRUE(alone && helped);
    ASSERT_EQ(alone->textures.size(), helped->textures.size());
    std::size_t shifted = 0;
    for (std::size_t t = 0; t < alone->textures.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(alone->textures[t].id, helped->textures[t].id);
        EXPECT_EQ(alone->textures[t].colour_shift, helped->textures[t].colour_shift);
        EXPECT_EQ(alone->textures[t].bytes, helped->textures[t].bytes);
        shifted += alone->textures[t].colour_shift.has_value();
    }
    EXPECT_GT(shifted, 0u);
    EXPECT_LT(shifted, alone->textures.size());
}

}  // namespace
}  // namespace scene_real_test
