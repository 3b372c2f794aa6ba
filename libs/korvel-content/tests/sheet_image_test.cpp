#include "korvel_content/sheet_image.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "korvel_testkit/ktx2_writer.hpp"

namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace ktx2 = korvel_testkit::ktx2;
namespace si = korvel_content::sheet_image;

TEST(SheetImage, SizeArithmetic) {
    struct Case {
        std::uint32_t width, height, padded_width, padded_height;
        std::uint64_t blocks;
    };
    const Case cases[] = {
        {1, 1, 4, 4, 16},
        {5, 3, 8, 4, 32},
        {4, 8, 4, 8, 32},
        {256, 256, 256, 256, 65'536},
        {258, 258, 260, 260, 67'600},  // 4,225 blocks
    };
    for (const auto& c : cases) {
        const std::uint64_t padded = si::padded_size(c.width, c.height);
        EXPECT_EQ(padded, c.padded_width | std::uint64_t{c.padded_height} << 32) << c.width << "x" << c.height;
        EXPECT_EQ(si::padded_width_of(padded), c.padded_width);
        EXPECT_EQ(si::padded_height_of(padded), c.padded_height);
        EXPECT_EQ(si::block_bytes(c.width, c.height), c.blocks);
    }
    EXPECT_EQ(si::encoding_memory(0, 256, 256), 37'748'736u);
    EXPECT_EQ(si::encoding_memory(1, 256, 256), 4'259'840u);
    EXPECT_EQ(si::encoding_memory(2, 256, 256), 4'259'840u);
    EXPECT_EQ(si::encoding_memory(2, 1, 1), 64u * 16 + 65'536);
}

TEST(SheetImage, BlockFormatTable) {
    struct Case {
        std::uint8_t code;
        std::uint32_t vk_format;
        char digit;
    };
    for (const Case c : {Case{0, 158, '2'}, Case{1, 152, '3'}, Case{2, 146, '1'}}) {
        const auto f = si::block_format(c.code);
        ASSERT_TRUE(f) << int{c.code};
        EXPECT_EQ(f->vk_format, c.vk_format);
        EXPECT_EQ(f->vk_format, 158u - 6u * c.code);
        EXPECT_EQ(f->file_digit, c.digit);
        EXPECT_EQ(si::code_for_vk_format(c.vk_format), c.code);
    }
    EXPECT_FALSE(si::block_format(3));
    for (std::uint32_t other : {0u, 145u, 147u, 151u, 157u, 159u}) EXPECT_FALSE(si::code_for_vk_format(other)) << other;
}

si::NativeSheetTile tile_of(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t padded = si::padded_size(width, height);
    return {Bytes(si::block_bytes(width, height)), width, height, si::padded_width_of(padded),
            si::padded_height_of(padded), si::bc7_srgb};
}

TEST(SheetImage, TileValidity) {
    EXPECT_TRUE(si::is_valid_tile(tile_of(1, 1)));
    EXPECT_TRUE(si::is_valid_tile(tile_of(258, 258)));
    EXPECT_TRUE(si::is_valid_tile(tile_of(5, 3)));

    struct Case {
        std::string_view name;
        std::function<void(si::NativeSheetTile&)> spoil;
    };
    const Case cases[] = {
        {"width 0", [](auto& t) { t.width = 0; }},
        {"height 0", [](auto& t) { t.height = 0; }},
        {"width 259", [](auto& t) { t.width = 259; }},
        {"height 259", [](auto& t) { t.height = 259; }},
        {"padded width not rounded", [](auto& t) { t.padded_width = 12; }},
        {"padded height not rounded", [](auto& t) { t.padded_height = 4; }},
        {"one byte short", [](auto& t) { t.data.pop_back(); }},
        {"one byte long", [](auto& t) { t.data.push_back(0); }},
    };
    for (const auto& c : cases) {
        auto t = tile_of(5, 7);
        c.spoil(t);
        EXPECT_FALSE(si::is_valid_tile(t)) << c.name;
    }
}

TEST(SheetImage, ReadsHandLaidContainers) {
    const auto bc7 = si::read_container(from_hex(ktx2::bc7_1x1_hex));
    ASSERT_TRUE(bc7);
    EXPECT_EQ(*bc7, (si::NativeSheetTile{from_hex("000102030405060708090a0b0c0d0e0f"), 1, 1, 4, 4, si::bc7_srgb}));

    const auto etc2 = si::read_container(from_hex(ktx2::etc2_5x3_hex));
    ASSERT_TRUE(etc2);
    EXPECT_EQ(etc2->block_format, si::etc2_rgba8_srgb);
    EXPECT_EQ(etc2->width, 5u);
    EXPECT_EQ(etc2->height, 3u);
    EXPECT_EQ(etc2->padded_width, 8u);
    EXPECT_EQ(etc2->padded_height, 4u);
    EXPECT_EQ(etc2->data, ktx2::blocks(5, 3));
    EXPECT_TRUE(si::is_valid_tile(*etc2));
}

TEST(SheetImage, ReadsEveryFormatAndSize) {
    struct Case {
        std::uint32_t vk_format, width, height;
        std::uint8_t code;
    };
    const Case cases[] = {
        {158, 1, 1, si::astc_4x4_srgb}, {152, 258, 258, si::etc2_rgba8_srgb}, {146, 258, 258, si::bc7_srgb},
        {146, 258, 1, si::bc7_srgb},    {158, 3, 258, si::astc_4x4_srgb},    {152, 256, 256, si::etc2_rgba8_srgb},
    };
    for (const auto& c : cases) {
        const auto t = si::read_container(ktx2::write(ktx2::tile(c.vk_format, c.width, c.height)));
        ASSERT_TRUE(t) << c.vk_format << " " << c.width << "x" << c.height;
        EXPECT_EQ(t->block_format, c.code);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->data, ktx2::blocks(c.width, c.height));
        EXPECT_TRUE(si::is_valid_tile(*t));
    }
    // A one-deep or one-layer texture is still a plain tile.
    auto deep = ktx2::tile(146, 9, 9);
    deep.pixel_depth = 1;
    deep.layer_count = 1;
    EXPECT_TRUE(si::read_container(ktx2::write(deep)));
    // What the reader does not look at may be anything.
    auto odd = ktx2::tile(146, 9, 9);
    odd.type_size = 0;
    odd.data_format_descriptor = false;
    odd.key_values = {{"KTXwriter", korvel_testkit::ascii("someone")}};
    odd.levels[0].uncompressed_byte_length = 0;
    EXPECT_TRUE(si::read_container(ktx2::write(odd)));
}

TEST(SheetImage, RefusesContainersThatAreNotOneTile) {
    struct Case {
        std::string_view name;
        std::function<void(ktx2::File&)> change;
    };
    const Case cases[] = {
        {"pixelWidth 259", [](auto& f) { f = ktx2::tile(146, 259, 4); }},
        {"pixelHeight 259", [](auto& f) { f = ktx2::tile(146, 4, 259); }},
        {"pixelWidth 0", [](auto& f) { f.pixel_width = 0; f.levels[0].data.clear(); }},
        {"pixelHeight 0", [](auto& f) { f.pixel_height = 0; f.levels[0].data.clear(); }},
        {"vkFormat 145", [](auto& f) { f.vk_format = 145; }},
        {"vkFormat 0", [](auto& f) { f.vk_format = 0; }},
        {"vkFormat 159", [](auto& f) { f.vk_format = 159; }},
        {"supercompression 2", [](auto& f) { f.supercompression_scheme = 2; }},
        {"supercompression 1", [](auto& f) { f.supercompression_scheme = 1; }},
        {"pixelDepth 2", [](auto& f) { f.pixel_depth = 2; }},
        {"layerCount 2", [](auto& f) { f.layer_count = 2; }},
        {"faceCount 6", [](auto& f) { f.face_count = 6; }},
        {"faceCount 0", [](auto& f) { f.face_count = 0; }},
        {"two levels", [](auto& f) { f.levels.push_back({.data = ktx2::blocks(2, 2)}); }},
        {"levelCount 0", [](auto& f) { f.level_count = 0; }},
        {"levelCount 2 with one entry", [](auto& f) { f.level_count = 2; }},
        {"level one byte short", [](auto& f) { f.levels[0].data.pop_back(); }},
        {"level one byte long", [](auto& f) { f.levels[0].data.push_back(0); }},
        {"level length off by one", [](auto& f) { f.levels[0].byte_length = 16 * 9 - 1; }},
        {"level past the end", [](auto& f) { f.levels[0].byte_offset = 1'000; }},
        {"level offset overflowing", [](auto& f) { f.levels[0].byte_offset = ~std::uint64_t{0} - 8; }},
        {"level length past the end", [](auto& f) { f.levels[0].byte_length = ~std::uint64_t{0}; }},
    };
    for (const auto& c : cases) {
        auto file = ktx2::tile(146, 9, 9);  // 3 × 3 blocks
        c.change(file);
        EXPECT_FALSE(si::read_container(ktx2::write(file))) << c.name;
    }
}

TEST(SheetImage, RefusesWhatIsNotAContainer) {
    const Bytes good = from_hex(ktx2::bc7_1x1_hex);
    auto refused = [](Bytes b) { return !si::read_container(b); };
    EXPECT_TRUE(refused({}));
    EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + 79)));  // shorter than the header
    EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + 175)));  // the block cut short
    Bytes wrong_id = good;
    wrong_id[5] = '1';  // "KTX 11"
    EXPECT_TRUE(refused(wrong_id));
    // A descriptor, key/value or global-data region reaching past the end.
    for (std::size_t field : {52u, 60u, 72u}) {
        Bytes b = good;
        b[field] = 0xF0;
        EXPECT_TRUE(refused(b)) << field;
    }
    // A level count so large that its index cannot be in the file.
    Bytes many = good;
    many[40] = many[41] = many[42] = many[43] = 0xFF;
    EXPECT_TRUE(refused(many));
}

TEST(SheetImage, ContainerSizeBound) {
    auto file = ktx2::tile(146, 258, 258);
    file.pad_to = si::limits::container_bytes;
    file.padding = ktx2::Padding::BeforeLevels;  // the blocks end the file
    const Bytes exact = ktx2::write(file);
    ASSERT_EQ(exact.size(), 274'496u);
    const auto t = si::read_container(exact);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->data, ktx2::blocks(258, 258));

    // One byte more is refused though everything the header names still lies inside.
    file.pad_to = si::limits::container_bytes + 1;
    file.padding = ktx2::Padding::AtEnd;
    EXPECT_FALSE(si::read_container(ktx2::write(file)));
}

}  // namespace
