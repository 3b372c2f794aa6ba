// How face sides look: material lookup and inheritance, alpha from opacity, texture images
// registered once per file and colour shift, the image headers a scene accepts, and the
// warning list.

#include "korvel_skp/appearance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_testkit/decoded_model.hpp"

namespace appearance_test {
namespace {

using korvel_skp::Rgba;
using korvel_skp::SkpTextureTable;
using korvel_testkit::Bytes;
namespace appearance = korvel_skp::appearance;
namespace geometry = korvel_skp::geometry;
namespace build = korvel_testkit::decoded;

// Each call copies the bytes into a new buffer, so two calls with equal bytes return different
// pointers. The ImageHeaders test relies on that when it builds two images from the same bytes.
korvel_skp::decode::SharedBytes shared(const Bytes& bytes) { return std::make_shared<const Bytes>(bytes); }

const Rgba grey{136, 136, 136, 255};

// Only the own and inherited material ids change between calls; the two unit vectors, the default
// colour and the empty fourth argument stay fixed. The table is passed by reference because it
// collects images over several calls, so the order of the calls decides which index an image gets.
korvel_skp::SkpSideAppearance side(const build::ModelBuilder& m, std::optional<std::uint64_t> own, std::optional<std::uint64_t> inherited,
                                   SkpTextureTable& table) {
    return geometry::resolve_side_appearance(m.model, own, inherited, std::nullopt, {1, 0, 0}, {0, 1, 0}, grey, table);
}

// Alpha is opacity times 255, rounded and held within 0 to 255: 0.5 gives 127.5 and then 128, -1
// gives 0, and 2 gives 255.
TEST(SkpAppearance, MaterialsAndAlpha) {
    build::ModelBuilder m;
    m.material(1, {.name = "Half", .opacity = 0.5});
    m.material(2, {.name = "None", .opacity = -1});
    m.material(3, {.name = "Over", .opacity = 2, .roughness = 0.25f});
    // Id 4 maps to the name "Folder", which is no key in materials_by_name, so the lookup has to
    // go on to materials_by_folder. The entry there is the record of "Half", hence the alpha of
    // 128 expected for id 4.
    m.model.materials_by_folder["Folder"] = m.model.materials_by_name.at("Half");
    m.model.material_names[4] = "Folder";
    SkpTextureTable table;
    EXPECT_EQ(side(m, 1, std::nullopt, table).colour, (Rgba{200, 0, 0, 128}));  // 127.5 rounds away from 0
    EXPECT_EQ(side(m, 2, std::nullopt, table).colour[3], 0);
    const auto over = side(m, 3, std::nullopt, table);
    EXPECT_EQ(over.colour[3], 255);
    EXPECT_EQ(over.roughness, 0.25f);
    EXPECT_EQ(side(m, 4, std::nullopt, table).colour[3], 128);     // found in the second table
    EXPECT_EQ(side(m, 99, 3, table).colour[3], 255);               // an unknown own material inherits
    EXPECT_EQ(side(m, std::nullopt, std::nullopt, table).colour, grey);
    EXPECT_EQ(side(m, std::nullopt, std::nullopt, table).scale_x, 1);
}

// Indexes follow the order in which distinct images are first asked for: material 1 takes 0,
// material 3 takes 1 and material 6 takes 2. Materials 2 and 4 reuse index 0.
TEST(SkpAppearance, TextureImagesAreSharedAndShifted) {
    const Bytes image = build::png_header(2, 2);
    build::ModelBuilder m;
    m.material(1, {.name = "A", .image = image});
    m.material(2, {.name = "B", .image = image});
    // The red value 300 is above the byte range and ends as 255 in the stored shift. Material 4 is
    // colorized too, but its type 1 yields no shift, so it shares the plain image.
    m.material(3, {.name = "Shifted", .color = {300, 20, 30, 255}, .image = image, .colorized = true});
    m.material(4, {.name = "Type 1", .image = image, .colorized = true, .colorize_type = 1});
    m.material(5, {.name = "Not a picture", .image = Bytes{'G', 'I', 'F', '8'}});
    // Each scale is judged by itself: 1e-10 is too close to zero to use and becomes 1, while 2 is
    // kept.
    m.material(6, {.name = "Jpeg", .image = build::jpeg_header(3, 3), .scale_x = 1e-10, .scale_y = 2});
    SkpTextureTable table;
    EXPECT_EQ(side(m, 1, std::nullopt, table).texture, 0u);
    EXPECT_EQ(side(m, 2, std::nullopt, table).texture, 0u);
    EXPECT_EQ(side(m, 3, std::nullopt, table).texture, 1u);
    EXPECT_EQ(side(m, 4, std::nullopt, table).texture, 0u);
    EXPECT_FALSE(side(m, 5, std::nullopt, table).texture);
    const auto jpeg = side(m, 6, std::nullopt, table);
    EXPECT_EQ(jpeg.texture, 2u);
    EXPECT_EQ(jpeg.scale_x, 1);
    EXPECT_EQ(jpeg.scale_y, 2);
    // Six materials leave three entries: the plain image, its shifted twin and the JPEG. The
    // rejected bytes of material 5 take no slot.
    ASSERT_EQ(table.images.size(), 3u);
    EXPECT_EQ(table.images[1].colour_shift, (std::array<std::uint8_t, 3>{255, 20, 30}));
    EXPECT_FALSE(table.images[0].colour_shift);
    EXPECT_EQ(table.images[2].mime_type, "image/jpeg");
    // The first answer for a material stands, even when its record changes afterwards.
    m.material(5, {.name = "Not a picture", .image = image});
    // Having no texture is a remembered answer as well, and it is found by material id, so the
    // valid image now in the record is not looked at. Only a fresh table would pick it up.
    EXPECT_FALSE(side(m, 5, std::nullopt, table).texture);
}

TEST(SkpAppearance, ImageHeaders) {
    auto png = [](std::uint32_t w, std::uint32_t h) { return build::png_header(w, h); };
    Bytes not_ihdr = png(1, 1);
    // Byte 12 is the first letter of the first chunk's type, after the 8-byte signature and the
    // 4-byte chunk length.
    not_ihdr[12] = 'X';
    const Bytes full = png(1, 1);
    // Width and height take bytes 16 to 23, so a header needs 24 bytes and 23 is one short.
    const Bytes short_png(full.begin(), full.begin() + 23);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string outcome;  // "WxH" or the reason
    };
    // A JPEG frame stores height before width, so 0100 0200 reads as 512x256. C4, C8 and CC lie
    // among the frame marker numbers but are not frames; they must be stepped over by their
    // length, which counts its own two bytes, until C2 gives the size.
    const std::vector<Case> cases = {
        {"png", png(640, 480), "640x480"},
        {"png of 8192 x 8192", png(8192, 8192), "8192x8192"},
        {"png of 8193 x 1", png(8193, 1), "image exceeds 8192 pixels"},
        {"png of 0 x 10", png(0, 10), "image has no pixels"},
        {"png of 23 bytes", short_png, "truncated PNG header"},
        {"png without IHDR first", not_ihdr, "PNG does not start with IHDR"},
        {"jpeg frame first", korvel_testkit::from_hex("ffd8 ffc0 0011 08 0100 0200 03"), "512x256"},
        {"jpeg with C4, C8 and CC first", korvel_testkit::from_hex("ffd8 ffc4 0002 ffc8 0002 ffcc 0002 ffc2 0011 08 0010 0020 03"),
         "32x16"},
        {"jpeg fill bytes", korvel_testkit::from_hex("ffd8 ffffff ffc0 0011 08 0001 0001 03"), "1x1"},
        {"jpeg scan first", korvel_testkit::from_hex("ffd8 ffda 0002"), "JPEG has no frame header"},
        {"jpeg damaged marker", korvel_testkit::from_hex("ffd8 00c0"), "damaged JPEG marker"},
        {"jpeg short segment", korvel_testkit::from_hex("ffd8 ffe0 00"), "truncated JPEG segment"},
        {"jpeg short frame", korvel_testkit::from_hex("ffd8 ffc0 0011 08"), "truncated JPEG frame"},
        {"jpeg segment past the end", korvel_testkit::from_hex("ffd8 ffe0 0100"), "JPEG has no frame header"},
        {"gif", korvel_testkit::ascii("GIF89a"), "only PNG and JPEG images are supported"},
    };
    // All cases load into this one scene, so textures and warnings pile up in case order and the
    // index checked after the loop depends on that order.
    korvel_skp::SkpScene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The declared type is PNG even for the JPEG cases, so the format has to be found from the
        // bytes.
        korvel_skp::SkpTextureImage image{shared(c.bytes), "image/png", "", std::nullopt};
        const auto index = appearance::load_texture_image(scene, &image, 0);
        if (index) {
            const auto& texture = scene.textures.at(*index);
            EXPECT_EQ(std::to_string(texture.width) + "x" + std::to_string(texture.height), c.outcome);
        } else {
            // The whole list is searched because two cases give the same "no frame header" reason,
            // and a repeated warning is not added again at the end.
            const std::string warning = "SketchUp texture unnamed: " + c.outcome + "; using material colors";
            EXPECT_NE(std::find(scene.warnings.begin(), scene.warnings.end(), warning), scene.warnings.end());
        }
    }
    // Two PNG cases succeed first, so index 2 is the first JPEG that loads.
    EXPECT_TRUE(scene.textures.at(2).jpeg);
    // A null image is allowed: it returns no index, and the last argument, 7, names the texture in
    // the warning.
    EXPECT_FALSE(appearance::load_texture_image(scene, nullptr, 7));
    EXPECT_EQ(scene.warnings.back(), "SketchUp texture 7 is missing; using material colors");

    // The same bytes with and without a colour shift are different textures.
    const Bytes bytes = png(2, 2);
    korvel_skp::SkpTextureImage plain{shared(bytes), "image/png", "t.png", std::nullopt};
    korvel_skp::SkpTextureImage shifted{shared(bytes), "image/png", "t.png", std::array<std::uint8_t, 3>{1, 2, 3}};
    korvel_skp::SkpScene two;
    appearance::load_texture_image(two, &plain, 0);
    appearance::load_texture_image(two, &shifted, 1);
    // Bytes, type and name are equal here, so the shift alone must make the ids differ.
    EXPECT_NE(two.textures[0].id, two.textures[1].id);
    EXPECT_EQ(two.textures[1].colour_shift, shifted.colour_shift);
}

TEST(SkpAppearance, WarningList) {
    korvel_skp::SkpScene scene;
    appearance::push_warning(scene, "again");
    appearance::push_warning(scene, "again");
    // "again" is stored once and takes the first of 32 places, so warnings 0 to 30 fill the rest
    // and 31 to 39 are dropped. The oldest entries are the ones kept.
    for (int i = 0; i < 40; ++i) appearance::push_warning(scene, "warning " + std::to_string(i));
    ASSERT_EQ(scene.warnings.size(), 32u);
    EXPECT_EQ(scene.warnings[0], "again");
    EXPECT_EQ(scene.warnings[31], "warning 30");
}

}  // namespace
}  // namespace appearance_test
