// The looks of SDA models: materials with their fallbacks and notes, packed normals and texture
// coordinates, material ranges, and normals through a placement.

#include "korvel_vuve/model/sda/appearance.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_testkit/sda_writer.hpp"

namespace korvel_vuve::model::sda::appearance {
namespace model_sda_appearance_test {
namespace {

namespace kit = korvel_testkit::sda;
using korvel_sda::catalog::Material;

// The same kit::id(n) builds the source Identity here and the ModelGuid in the expectations, so a
// small number names one material on both sides.
korvel_sda::Identity identity(std::uint64_t n) { return korvel_sda::Identity{kit::id(n)}; }

// Slots of values as the expectations below read them: 0 to 2 are the color, 3 to 5 the specular
// color, 12 the transparency and 13 the shininess. The defaults draw no note, so a test spoils one
// slot and sees only that slot's effect.
Material material(std::uint64_t n, float transparency = 0) {
    Material m;
    m.identity = identity(n);
    m.values = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, transparency, 10};
    return m;
}

// Folds success into a string, so that one expected text per table row covers both outcomes.
std::string message_of(const VuveResult<void>& r) { return r ? "(ok)" : r.error().message; }

TEST(SdaAppearance, Materials) {
    // A transparency of 1.5 lies outside 0 to 1, so the opacity is refused and the color, though
    // valid, falls back with it.
    Material translucent = material(7, 1.5f);
    Material glossy = material(3);
    glossy.values[13] = 101;  // shininess above 100
    Material flagged = material(5);
    flagged.word = 0x0101;  // flag A 1, flag B 1
    Material ambient = material(9);
    // Slot 8 belongs to the colors that are not interpreted; a value other than zero there is
    // enough to draw the general note.
    ambient.values[8] = 0.25f;
    Material nan = material(8);
    nan.values[0] = std::nanf("");

    std::vector<std::string> notes;
    // The input order is 7, 3, 5, 8 and the result is 3, 5, 7, 8. A material that falls back keeps
    // its place in the result, so four go in and four come out.
    const auto converted = convert_materials(std::vector{translucent, glossy, flagged, nan}, notes, NeverCancelled{});
    ASSERT_TRUE(converted) << converted.error().message;
    ASSERT_EQ(converted->size(), 4u);
    EXPECT_EQ((*converted)[0].identity, ModelGuid{kit::id(3)});  // sorted by identity
    EXPECT_FALSE((*converted)[0].specular);
    EXPECT_EQ((*converted)[1].source_flag, 1);
    EXPECT_EQ((*converted)[1].second_flag, 1);
    EXPECT_EQ((*converted)[1].specular, (Specular{{0.5f, 0.5f, 0.5f}, 10}));
    // Index 2 is material 7, after 3 and 5. Its color and opacity are replaced together: gray 0.7
    // and fully opaque.
    const ModelMaterial& fallback = (*converted)[2];
    EXPECT_EQ(fallback.identity, ModelGuid{kit::id(7)});
    EXPECT_EQ(fallback.color, (std::array<float, 3>{0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(fallback.opacity, 1.0f);
    EXPECT_FALSE(fallback.texture_binding);
    // Notes keep the input order 7, 3, 8, not the sorted order of the result. Material 5 adds
    // none: the flag word 0x0101 alone is accepted and passed on as two flags.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Material 00000000-0000-0000-0000-000000000007: invalid color/opacity; neutral fallback",
                         "Material 00000000-0000-0000-0000-000000000003: invalid specular color or shininess; viewer "
                         "default gloss",
                         "Material 00000000-0000-0000-0000-000000000008: invalid color/opacity; neutral fallback",
                     }));

    // Unvalidated flags and colours are noted once, before the materials' own notes.
    notes.clear();
    // Two notes are due: the general one, caused by slot 8 of the ambient material, and the
    // fallback of material 10, whose transparency is 2.
    ASSERT_TRUE(convert_materials(std::vector{ambient, flagged, material(10, 2)}, notes, NeverCancelled{}));
    EXPECT_EQ(notes.front(), "Source material flags and ambient/fourth colors are unvalidated; viewer defaults");
    EXPECT_EQ(notes.size(), 2u);
    notes.clear();
    Material upper = material(11);
    // A bit above the two low bytes that hold the flags; such a word draws the general note even
    // when the colors are plain.
    upper.word = 0x01000000;
    ASSERT_TRUE(convert_materials(std::vector{upper}, notes, NeverCancelled{}));
    EXPECT_EQ(notes.size(), 1u);
}

// One position per attribute keeps the vertex counts equal. The triangles all name vertex 0, so
// any geometry with at least one vertex has valid indices, and only their number matters to the
// ranges.
korvel_sda::MeshGeometry geometry(std::vector<std::array<std::uint8_t, 8>> attributes, std::uint64_t triangles = 2) {
    korvel_sda::MeshGeometry g;
    g.attributes = std::move(attributes);
    g.positions.resize(g.attributes.size());
    g.triangles.resize(triangles, {0, 0, 0});
    return g;
}

struct Read {
    ModelDefinition definition;
    ModelAppearance appearance;
    VuveResult<void> result;
};

// Positions and triangles are filled in before the call, as read adds normals, texture coordinates
// and ranges to a definition that has them. Materials keep the order given, so with {1, 2}
// material 1 is bound as 0 and material 2 as 1.
Read read_mesh(const korvel_sda::MeshGeometry& g, std::vector<std::uint64_t> materials = {}) {
    Read r;
    for (std::uint64_t n : materials) r.appearance.materials.push_back({.identity = ModelGuid{kit::id(n)}});
    r.definition.positions.resize(g.positions.size());
    r.definition.triangles = g.triangles;
    r.result = read(r.definition, g, identity_transform, r.appearance);
    return r;
}

// Normal bytes with texture coordinates (0, 1): halves 0x0000 and 0x3C00.
std::array<std::uint8_t, 8> attributes(std::uint8_t x, std::uint8_t y, std::uint8_t z, std::uint16_t u = 0,
                                       std::uint16_t v = 0x3C00) {
    // Each half is stored low byte first: 0x3C00 becomes 0x00, 0x3C. The fourth byte is not part
    // of the normal.
    return {x, y, z, 0, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(v),
            static_cast<std::uint8_t>(v >> 8)};
}

TEST(SdaAppearance, PackedAttributes) {
    // The second vertex has the halves 0x3800, which is 0.5, and 0x0001, the smallest subnormal,
    // 2^-24. With no triangles there is nothing for a material range to miss, so no range note
    // mixes in.
    const Read lit = read_mesh(geometry({attributes(255, 128, 128), attributes(128, 128, 255, 0x3800, 0x0001)}, 0));
    ASSERT_TRUE(lit.result) << lit.result.error().message;
    ASSERT_EQ(lit.definition.normals.size(), 2u);
    // Worked in float and only then widened. A byte of 128 gives about 0.0039 and 255 about 1, so
    // 128 is close to zero but not zero, and the length has to include it.
    const double small = 128 * 0.007843138f - 1.0f, big = 255 * 0.007843138f - 1.0f;
    const double length = std::sqrt(big * big + 2 * small * small);
    EXPECT_NEAR(lit.definition.normals[0][0], big / length, 1e-12);
    EXPECT_NEAR(lit.definition.normals[0][1], small / length, 1e-12);
    EXPECT_NEAR(lit.definition.normals[0][1], 0.0039, 1e-4);
    EXPECT_EQ(lit.definition.uvs, (std::vector<std::array<float, 2>>{{0, 1}, {0.5f, 0x1p-24f}}));
    EXPECT_TRUE(lit.appearance.notes.empty());

    // The normal bytes (128, 128, 128) are about zero long: no normals at all, one note.
    const Read flat = read_mesh(geometry({attributes(255, 128, 128), attributes(128, 128, 128), attributes(0, 128, 128)}, 0));
    ASSERT_TRUE(flat.result);
    // One unusable normal among three drops all three, while the texture coordinates of the same
    // vertices stay.
    EXPECT_TRUE(flat.definition.normals.empty());
    EXPECT_EQ(flat.definition.uvs.size(), 3u);
    EXPECT_EQ(flat.appearance.notes, std::vector<std::string>{"Unsupported packed normals; generated face-normal fallback"});

    // One infinite coordinate (half 0x7C00) drops them all.
    const Read infinite = read_mesh(geometry({attributes(255, 128, 128), attributes(255, 128, 128, 0x7C00)}, 0));
    ASSERT_TRUE(infinite.result);
    // The reverse case: the coordinates go and the normals stay, so the two attributes are judged
    // apart.
    EXPECT_TRUE(infinite.definition.uvs.empty());
    EXPECT_EQ(infinite.definition.normals.size(), 2u);
    EXPECT_EQ(infinite.appearance.notes, std::vector<std::string>{"Invalid UV attributes; surface color fallback"});
}

TEST(SdaAppearance, MaterialRanges) {
    // The fields notes and kept are compared only when the read succeeds, so the failing rows
    // leave them out.
    struct Case {
        std::string name;
        std::vector<std::array<std::uint32_t, 3>> ranges;  // material, first, count
        std::string result;
        std::size_t notes = 0;
        std::vector<MaterialRange> kept;
    };
    // The mesh has 20 triangles. In the first row 10 to 11 and 16 to 19 are uncovered, which costs
    // a single note, and the ranges come out sorted by first triangle as {first, count, binding}.
    // In the overlap row, {1, 0, 10} and {2, 9, 2} share triangle 9.
    const Case cases[] = {
        {"gap and tail", {{2, 12, 4}, {1, 0, 10}}, "(ok)", 1, {{0, 10, 0}, {12, 4, 1}}},
        {"whole", {{1, 0, 15}, {2, 15, 5}}, "(ok)", 0, {{0, 15, 0}, {15, 5, 1}}},
        {"empty range at the start", {{1, 0, 0}, {2, 0, 20}}, "(ok)", 0, {{0, 0, 0}, {0, 20, 1}}},
        {"none", {}, "(ok)", 1, {}},
        {"overlap", {{1, 0, 10}, {2, 9, 2}}, "Overlapping material triangle ranges"},
        {"unknown material", {{3, 0, 10}}, "Missing material assignment"},
    };
    for (const Case& c : cases) {
        // A single vertex with a usable normal and coordinates, so the notes counted below come
        // from the ranges alone.
        korvel_sda::MeshGeometry g = geometry({attributes(255, 128, 128)}, 20);
        for (const auto& [m, first, count] : c.ranges) g.material_ranges.push_back({identity(m), first, count});
        const Read r = read_mesh(g, {1, 2});
        EXPECT_EQ(message_of(r.result), c.result) << c.name;
        if (!r.result) continue;
        EXPECT_EQ(r.appearance.notes.size(), c.notes) << c.name;
        EXPECT_EQ(r.definition.material_ranges, c.kept) << c.name;
    }
}

TEST(SdaAppearance, AttributeBudget) {
    // One vertex over the limit fails the read outright; unlike a bad normal it is not turned into
    // a note.
    const Read r = read_mesh(geometry(std::vector<std::array<std::uint8_t, 8>>(limits::attribute_vertices + 1)));
    EXPECT_EQ(message_of(r.result), "Model attributes exceed budget");
    EXPECT_EQ(r.result.error().kind, VuveErrorKind::ResourceLimit);
}

TEST(SdaAppearance, TransformedNormals) {
    // A scale of (2, 1, 1): normals scale by the inverse transpose, (1, 2, 2) up to the determinant.
    const Transform stretched = {{{2, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // Scaling by (1/2, 1, 1) gives (0.5, 1, 0), which is (1, 2, 0) after division by its length,
    // √5. The translation of 5 must not enter.
    const auto n = transform_normal(stretched, {1, 1, 0});
    ASSERT_TRUE(n);
    EXPECT_NEAR((*n)[0], 1 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR((*n)[1], 2 / std::sqrt(5.0), 1e-12);
    EXPECT_EQ((*n)[2], 0);
    // A zero vector has no direction to normalize. With the identity transform, the normal itself
    // is the only possible cause.
    const auto zero = transform_normal(identity_transform, {0, 0, 0});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message, "Invalid transformed normal");
    EXPECT_EQ(zero.error().kind, VuveErrorKind::Malformed);
}

}  // namespace
}  // namespace model_sda_appearance_test
}  // namespace korvel_vuve::model::sda::appearance
