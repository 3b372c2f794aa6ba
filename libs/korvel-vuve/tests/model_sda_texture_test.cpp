// SDA texture references: alias placement, resolution through alias chains to a stored variant,
// the use's rectangle, where a variant's bytes end, which textures are used and how materials
// bind to prepared images.

#include "korvel_vuve/model/sda/texture.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_texture/mip_stream.hpp"
#include "korvel_vuve/metadata/sda_helper.hpp"

namespace korvel_vuve::model::sda::texture {
namespace model_sda_texture_test {
namespace {

namespace kit = korvel_testkit::sda;
using korvel_sda::catalog::Texture;
using korvel_sda::catalog::TextureKind;
using korvel_sda::catalog::TextureVariant;

korvel_sda::Identity identity(std::uint64_t n) { return korvel_sda::Identity{kit::id(n)}; }
ModelGuid guid(std::uint64_t n) { return ModelGuid{kit::id(n)}; }

// The source is stored by identity alone, so an alias may name a texture that is listed later, or
// one that leads back to it.
Texture alias(std::uint64_t n, std::uint64_t source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
    Texture t;
    t.identity = identity(n);
    t.kind = TextureKind::Alias;
    t.descriptor = 1;
    t.alias_source = identity(source);
    t.alias_x = x;
    t.alias_y = y;
    t.width = width;
    t.height = height;
    return t;
}

// Puts the variants in pool 900, spaced 1000 apart, so that two variants with equal encodings
// still differ by offset when compared.
Texture direct(std::uint64_t n, std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t> encodings) {
    Texture t;
    t.identity = identity(n);
    t.width = width;
    t.height = height;
    for (std::size_t i = 0; i < encodings.size(); ++i)
        t.variants.push_back({identity(900), 1000 * i, encodings[i]});
    t.variant_count = static_cast<std::uint32_t>(encodings.size());
    return t;
}

// Folds success into "(ok)" so that one string column in a table can hold either the expected
// error text or success.
template <class T>
std::string message_of(const std::expected<T, std::string>& r) {
    return r ? "(ok)" : r.error();
}
// Same folding for results whose error is a structure with a message instead of a bare string.
template <class T>
std::string message_of(const VuveResult<T>& r) {
    return r ? "(ok)" : r.error().message;
}

TEST(SdaTexture, PlaceAlias) {
    struct Case {
        std::string name;
        std::array<std::uint32_t, 3> parent;  // width, height, levels
        std::array<std::uint32_t, 4> alias;   // x, y, width, height
        std::string result;
        // Rows that expect an error leave this at 0, since it is compared after a successful
        // placement only.
        std::uint32_t levels = 0;
    };
    const std::string outside = "Texture alias rectangle outside atlas";
    const std::string size = "Texture dimensions exceed the 8192-pixel limit";
    // The level count is the smaller of the parent's and what the alias size allows: 100 x 50
    // halves through 50, 25, 12, 6 and 3 to 1, which makes 7 of the parent's 12, while 8192 x 8192
    // would allow 14 and is held to 3. In the wrapping rows, 4294967295 + 1 is 0 in 32 bits, so a
    // sum of that width would seem to fit.
    const Case cases[] = {
        {"fits exactly", {100, 50, 12}, {0, 0, 100, 50}, "(ok)", 7},
        {"one to the right", {100, 50, 12}, {1, 0, 100, 50}, outside},
        {"one down", {100, 50, 12}, {0, 1, 100, 50}, outside},
        {"x wraps", {100, 50, 12}, {4'294'967'295u, 0, 1, 1}, outside},
        {"y wraps", {100, 50, 12}, {0, 4'294'967'295u, 1, 1}, outside},
        {"size before fit", {9000, 10, 12}, {0, 0, 8193, 1}, size},
        {"zero width", {100, 50, 12}, {0, 0, 0, 10}, size},
        {"capped by the parent", {8192, 8192, 3}, {0, 0, 8192, 8192}, "(ok)", 3},
        {"a parent without levels", {0, 0, 0}, {0, 0, 1, 1}, outside},
        {"inside an answer", {128, 64, 7}, {0, 0, 64, 64}, "(ok)", 7},
        {"wider than the answer", {128, 64, 7}, {0, 0, 256, 16}, outside},
    };
    for (const Case& c : cases) {
        const auto placed = place_alias(c.parent[0], c.parent[1], c.parent[2],
                                        alias(1, 2, c.alias[0], c.alias[1], c.alias[2], c.alias[3]));
        EXPECT_EQ(message_of(placed), c.result) << c.name;
        // On success the placement carries the alias's own width and height, not the parent's.
        if (placed) EXPECT_EQ(*placed, (AliasPlacement{c.alias[2], c.alias[3], c.levels})) << c.name;
    }
}

TEST(SdaTexture, EncodingChoice) {
    struct Case {
        std::vector<std::uint16_t> encodings;
        std::uint8_t option_a = 0;
        std::uint8_t option_b = 0;
        std::string result;
        std::size_t chosen = 0;
        std::uint8_t class_code = 0;
    };
    // The lowest f wins, then the lowest d, then the earliest place in the list. Option A can turn
    // the choice round: for 16 and 30 with B at 1, A 0 picks 16 and A 2 picks 30. An encoding that
    // cannot be used does not count as a candidate, so a list with no candidates fails just as an
    // empty one does.
    const Case cases[] = {
        {{30, 24}, 0, 0, "(ok)", 1, 3},        // f 3 beats f 4
        {{30, 24}, 1, 0, "(ok)", 1, 3},        // f 1 beats f 4
        {{30, 24}, 2, 0, "(ok)", 0, basis_class},  // both f 1: d 1 beats d 4
        {{5, 22}, 1, 0, "(ok)", 1, 2},         // odd: class 0 gives 2, class 2 gives 1
        {{22, 5}, 0, 0, "(ok)", 1, 0},         // even: class 0 gives 2, class 2 gives 3
        {{16, 30}, 0, 1, "(ok)", 0, 1},        // 16 when B is 1 and nothing else is native
        {{16, 30}, 0, 0, "(ok)", 1, basis_class},
        {{16, 30}, 2, 1, "(ok)", 1, basis_class},
        {{16, 24}, 0, 1, "(ok)", 1, 3},        // 24 keeps 16 out
        {{13, 14}, 1, 0, "(ok)", 0, 4},        // full tie of f: d 5 before d 6
        {{0x0A05, 0x0305}, 0, 0, "(ok)", 0, 0},  // full tie: the first in the list
        {{16, 7, 99}, 0, 0, "Unsupported texture encoding"},
        {{}, 0, 0, "Unsupported texture encoding"},
    };
    for (const Case& c : cases) {
        // Kept in a named vector because the chosen variant is compared with its entry here after
        // resolving.
        const std::vector<Texture> textures = {direct(1, 8, 8, c.encodings)};
        const auto resolved = resolve(TextureCatalog(textures), guid(1), c.option_a, c.option_b, NeverCancelled{});
        const std::string name = ::testing::PrintToString(c.encodings) + " A " + std::to_string(c.option_a);
        EXPECT_EQ(message_of(resolved), c.result) << name;
        // An error row has no variant to look at, and its message has been checked by now.
        if (!resolved) continue;
        EXPECT_EQ(resolved->variant, textures[0].variants[c.chosen]) << name;
        EXPECT_EQ(resolved->class_code, c.class_code) << name;
        // The high byte travels with the chosen variant: 0x0A05 and 0x0305 share the low byte 5,
        // and the first one wins with 0x0A.
        EXPECT_EQ(resolved->encoding_high, c.encodings[c.chosen] >> 8) << name;
    }
}

TEST(SdaTexture, AliasChains) {
    // 32 aliases fail; 31 before a direct texture resolve, the named alias first in the chain.
    std::vector<Texture> textures;
    // Starting at n passes through 33 - n aliases, so the starting identity sets the depth: 32
    // from texture 1, 31 from texture 2.
    for (std::uint64_t n = 1; n <= 32; ++n) textures.push_back(alias(n, n + 1, 0, 0, 4, 4));
    textures.push_back(direct(33, 4, 4, {5}));
    const TextureCatalog catalog(textures);
    EXPECT_EQ(message_of(resolve(catalog, guid(1), 0, 0, NeverCancelled{})), "Cyclic or overly deep texture reference");
    const auto resolved = resolve(catalog, guid(2), 0, 0, NeverCancelled{});
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->chain.size(), 31u);
    EXPECT_EQ(resolved->chain.front().identity, identity(2));
    EXPECT_EQ(resolved->direct.identity, identity(33));

    // Textures 1 and 2 name each other, so the walk never meets a direct texture and ends with the
    // same message as a chain that is too long.
    const std::vector<Texture> looped = {alias(1, 2, 0, 0, 1, 1), alias(2, 1, 0, 0, 1, 1)};
    EXPECT_EQ(message_of(resolve(TextureCatalog(looped), guid(1), 0, 0, NeverCancelled{})),
              "Cyclic or overly deep texture reference");
    // Identity 3 is not in the catalog, which is reported apart from a cycle.
    EXPECT_EQ(message_of(resolve(TextureCatalog(looped), guid(3), 0, 0, NeverCancelled{})),
              "Missing texture descriptor in selected SDA");
    // The size limit holds for direct textures as well as aliases, and a zero height breaks it
    // just as 8193 does.
    const std::vector<Texture> wide = {direct(1, 8193, 1, {5}), direct(2, 4, 0, {5})};
    EXPECT_EQ(message_of(resolve(TextureCatalog(wide), guid(1), 0, 0, NeverCancelled{})),
              "Texture dimensions exceed the 8192-pixel limit");
    EXPECT_EQ(message_of(resolve(TextureCatalog(wide), guid(2), 0, 0, NeverCancelled{})),
              "Texture dimensions exceed the 8192-pixel limit");

    // Same catalog and start as the lookup that succeeded above, so the probe alone accounts for
    // the failure.
    const auto canceled = resolve(catalog, guid(2), 0, 0, CallbackProbe([] { return true; }));
    ASSERT_FALSE(canceled);
    EXPECT_EQ(canceled.error().kind, VuveErrorKind::Cancelled);
}

Usage usage(std::vector<Texture> chain, const Texture& source) {
    // Braced initializers run from left to right, so the front of the chain is read before the
    // chain is moved into the second member. Building the second member first would leave nothing
    // to read. An empty chain means the source is used directly, under its own identity.
    return Usage{ModelGuid{chain.empty() ? source.identity.bytes : chain.front().identity.bytes},
                 ResolvedTexture{.chain = std::move(chain), .direct = source}};
}

TEST(SdaTexture, AliasRectangles) {
    const Texture atlas = direct(9, 512, 512, {korvel_testkit::resident::encoding(5, 10)});
    const auto layout = korvel_texture::mip_stream::read_mip_slices(0, 10, {512, 512}, 1u << 21);
    ASSERT_TRUE(layout) << layout.error();
    const std::vector<std::uint8_t> payload(16, 1);

    const auto quarter = alias_rectangles(usage({alias(1, 9, 0, 0, 256, 256)}, atlas), *layout, payload);
    ASSERT_TRUE(quarter) << quarter.error();
    // 256 halves down to 1 in nine levels, and a corner at (0, 0) stays there on each of them.
    EXPECT_EQ(quarter->mip_offsets, (std::vector<std::array<std::uint32_t, 2>>(9, {0, 0})));
    EXPECT_EQ(quarter->width, 256u);
    // The result keeps both ends of the chain: the texture that was asked for and the one that
    // holds the data.
    EXPECT_EQ(quarter->texture, guid(1));
    EXPECT_EQ(quarter->direct_texture, guid(9));
    // The result points at the caller's bytes instead of copying them, so the payload must outlive
    // it.
    EXPECT_EQ(quarter->payload.data(), payload.data());

    // 300 + 256 is 556, past the atlas width of 512.
    EXPECT_EQ(message_of(alias_rectangles(usage({alias(1, 9, 300, 0, 256, 256)}, atlas), *layout, payload)),
              "Texture alias rectangle outside atlas");

    // Nested: the outer rectangle at (64, 32), the inner one at (16, 8) inside it, each level's
    // corner shifted down with the level.
    const auto nested = alias_rectangles(usage({alias(1, 2, 16, 8, 32, 32), alias(2, 9, 64, 32, 128, 128)}, atlas),
                                         *layout, payload);
    ASSERT_TRUE(nested) << nested.error();
    // Corners add up along the chain, 64 + 16 = 80 and 32 + 8 = 40, and are then shifted right by
    // the level with the remainder dropped: at level 4, 80 becomes 5 and 40 becomes 2. The inner
    // 32 x 32 size gives six levels.
    EXPECT_EQ(nested->mip_offsets, (std::vector<std::array<std::uint32_t, 2>>{
                                       {80, 40}, {40, 20}, {20, 10}, {10, 5}, {5, 2}, {2, 1}}));
    EXPECT_EQ(std::pair(nested->width, nested->height), std::pair(32u, 32u));
    // An inner rectangle that leaves its outer one.
    EXPECT_EQ(message_of(alias_rectangles(usage({alias(1, 2, 100, 0, 32, 32), alias(2, 9, 64, 32, 128, 128)}, atlas),
                                          *layout, payload)),
              "Texture alias rectangle outside atlas");

    // The direct texture itself: the whole source.
    const auto whole = alias_rectangles(usage({}, atlas), *layout, payload);
    ASSERT_TRUE(whole);
    // Ten levels, from 512 down to 1, since no alias narrows the source.
    EXPECT_EQ(whole->mip_offsets.size(), 10u);
    EXPECT_EQ(whole->width, 512u);
}

TEST(SdaTexture, PayloadExtents) {
    // Two variants share one pool and a third sits alone in another, which shows that offsets from
    // one pool do not bound a variant in the other.
    std::vector<Texture> textures = {direct(1, 4, 4, {5, 5}), direct(2, 4, 4, {5})};
    textures[0].variants[0].pool_offset = 100;
    textures[0].variants[1].pool_offset = 300;
    textures[1].variants[0] = {identity(901), 0, 5};
    korvel_sda::pools::window::PoolWindows windows;
    windows.pools.push_back({.identity = identity(900), .decoded_size = 4'096});
    windows.pools.push_back({.identity = identity(901), .decoded_size = 50});
    // Offsets and pool sizes have to be final here, because the index is built from both.
    const PayloadIndex index = payload_index(textures, windows);

    struct Case {
        TextureVariant variant;
        std::string result;
        std::uint64_t end = 0;
    };
    // A variant ends at the next higher offset in its pool, or at the pool's decoded size when
    // there is none: 100 ends at 300, and 300 ends at 4096. Offset 150 belongs to no variant and
    // still ends at 300, so the search goes by position and needs no exact match.
    const Case cases[] = {
        {{identity(900), 100, 5}, "(ok)", 300},
        {{identity(900), 300, 5}, "(ok)", 4'096},
        {{identity(900), 150, 5}, "(ok)", 300},
        {{identity(901), 0, 5}, "(ok)", 50},
        {{identity(902), 0, 5}, "Missing texture pool"},
    };
    for (const Case& c : cases) {
        const auto end = metadata::sda_helper(index, c.variant);
        EXPECT_EQ(message_of(end), c.result) << c.variant.pool_offset;
        if (end) EXPECT_EQ(*end, c.end) << c.variant.pool_offset;
    }

    // Eleven bytes are one too few; the twelve below are enough to work out the length.
    EXPECT_EQ(message_of(basis_length(std::vector<std::uint8_t>(11))), "Truncated Basis header");
    std::vector<std::uint8_t> head(12);
    // The number starting at byte 8 has its low byte first, so 0x10 then 0x01 reads as 0x110, or
    // 272, and the length is 77 + 272 = 349.
    head[8] = 0x10;
    head[9] = 0x01;
    EXPECT_EQ(basis_length(head), 77u + 0x110);
}

TEST(SdaTexture, UsedTexturesAndBindings) {
    namespace resident = korvel_testkit::resident;
    ResidentModel model;
    // Identities start at 1 but ranges and bindings use positions, so identity n sits at index n -
    // 1.
    for (std::uint64_t n : {1, 2, 3, 4, 5}) model.appearance.materials.push_back({.identity = guid(n)});
    ModelDefinition textured;
    textured.uvs = {{0, 0}};
    // The last number of a range is the material's index and the middle one its triangle count, so
    // the third range names a material without drawing it.
    textured.material_ranges = {{0, 1, 0}, {1, 1, 1}, {2, 0, 2}, {3, 1, 3}};
    ModelDefinition plain;
    // Uses the fifth material in a definition that has no uvs.
    plain.material_ranges = {{0, 1, 4}};
    model.definitions = {textured, plain};

    std::vector<korvel_sda::catalog::Material> materials;
    for (std::uint64_t n : {1, 2, 3, 4, 5}) {
        korvel_sda::catalog::Material m;
        m.identity = identity(n);
        m.texture = identity(n == 2 ? 10 : 20);
        m.word = 0x100;
        materials.push_back(m);
    }
    // Identity 4 otherwise matches identity 1, with the same texture and a drawn range with uvs,
    // so the cleared flag alone keeps it out.
    materials[3].word = 0;  // no flag B

    // Material 3 covers no triangle, 5 is drawn without texture coordinates.
    const UsedTextures used = used_references(materials, model);
    EXPECT_EQ(used, (UsedTextures{{guid(1), guid(20)}, {guid(2), guid(10)}}));

    // One image, made from texture 10, goes in at index 0; texture 20 gets none.
    model.appearance.texture_images.push_back(std::make_shared<resident::TaggedImage>(0, resident::PreparedFrom{.texture = guid(10)}));
    // This material is not in the used list, so the old value must be cleared and not merely left
    // alone.
    model.appearance.materials[2].texture_binding = 7;  // rebound from scratch
    bind_materials(model.appearance, used);
    EXPECT_FALSE(model.appearance.materials[0].texture_binding);  // no image for texture 20
    // Index 0 is a real binding; an empty optional, not zero, means that there is no image.
    EXPECT_EQ(model.appearance.materials[1].texture_binding, 0u);
    EXPECT_FALSE(model.appearance.materials[2].texture_binding);
}

}  // namespace
}  // namespace model_sda_texture_test
}  // namespace korvel_vuve::model::sda::texture
