/*
 * Tests how sheet tiles are measured, read from KTX2 containers and encoded from RGB pixels. Sizes
 * round up to whole 4 × 4 blocks of 16 bytes, and the byte count that follows is what both the
 * container reader and the encoder have to deliver, so their results go back through
 * is_valid_tile. The tables that damage a tile or a container rebuild a good one per case, so a
 * failure points to one change. The encoder is also replaced by a callable, to check what it is
 * handed and how its bad results are reported.
 */
#include "korvel_content/sheet_image.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_testkit/ktx2_writer.hpp"

namespace sheet_image_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace ktx2 = korvel_testkit::ktx2;
namespace si = korvel_content::sheet_image;

// A block covers 4 × 4 pixels in 16 bytes, one byte per padded pixel, so block_bytes equals padded
// width times padded height. 258 × 258 pads to 260 × 260: 65 × 65 = 4,225 blocks, 67,600 bytes.
// Sides already divisible by 4 stay as they are.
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
        // padded_size packs both sides into one integer, width in the low 32 bits and height in
        // the high 32. The height is widened first because shifting a 32-bit value by 32 is
        // undefined. 5 × 3 gives 8 | 4 << 32.
        EXPECT_EQ(padded, c.padded_width | std::uint64_t{c.padded_height} << 32) << c.width << "x" << c.height;
        EXPECT_EQ(si::padded_width_of(padded), c.padded_width);
        EXPECT_EQ(si::padded_height_of(padded), c.padded_height);
        EXPECT_EQ(si::block_bytes(c.width, c.height), c.blocks);
    }
    // The cost depends on the format as well as the size. For 256 × 256, code 0 comes to 36 MiB,
    // while codes 1 and 2 give 64 × 65,536 block bytes + 65,536 = 4,259,840. A 1 × 1 tile follows
    // the same sum from its single block: 1,024 + 65,536.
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

// Builds a BC7 tile that is_valid_tile accepts: the padded sides are unpacked from padded_size,
// and the data is zero-filled at the exact length. Tests can then spoil one size or length at a
// time.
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
    // The tile being spoiled is 5 × 7, which pads to 8 × 8 and 64 bytes. Padded width 12 and
    // padded height 4 are themselves multiples of 4, so these cases show that a padded side must
    // be the smallest multiple that holds the real one, not just a whole number of blocks.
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

// These containers are fixed bytes rather than output of ktx2::write, so a mistake shared by that
// writer and the reader would still show up here.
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

// Round trip through the test writer, with sizes up to 258 on one side or both. The lopsided ones,
// such as 258 × 1 (padded to 260 × 4, 1,040 bytes), would reveal swapped sides.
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
    // The 259 cases build a new tile instead of editing one side, so the blocks are laid out for
    // the size being refused. The zero cases empty the level to match a size of no blocks. "level
    // offset overflowing" adds 144 bytes to 2^64 − 9, which wraps to 135, a position inside the
    // file: comparing the plain sum with the file size would let it through.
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
        // Bytes 52, 60 and 72 are the low bytes of the three region lengths in the KTX2 header, so
        // 0xF0 makes a length at least 240. A new copy per field keeps one refusal from hiding
        // another.
        Bytes b = good;
        b[field] = 0xF0;
        EXPECT_TRUE(refused(b)) << field;
    }
    // A level count so large that its index cannot be in the file.
    Bytes many = good;
    // Bytes 40 to 43 hold the level count. At 24 bytes per index entry, 4,294,967,295 levels would
    // need an index of about 103 GB, so the count has to be judged before the index is walked.
    many[40] = many[41] = many[42] = many[43] = 0xFF;
    EXPECT_TRUE(refused(many));
}

TEST(SheetImage, ContainerSizeBound) {
    auto file = ktx2::tile(146, 258, 258);
    // Filler brings the file to the limit exactly. Placing it before the levels puts the blocks at
    // the very end, so a reader that is off by one at the size limit or at the last byte fails
    // here.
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

// ---- Encoding tiles --------------------------------------------------------------------------

using korvel_content::ContentErrorKind;

// RGB bytes counting up from `first`, three per pixel.
Bytes rgb(std::uint32_t width, std::uint32_t height, std::uint8_t first = 0) {
    Bytes out(static_cast<std::size_t>(width) * height * 3);
    // The steps of 7 wrap at 256, and as 7 is odd no value returns within 256 bytes, so a
    // misplaced pixel shows up. With first = 1 the bytes run 1, 8, 15.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i * 7);
    return out;
}

TEST(SheetImage, EncodesTilesOfEverySizeAndFormat) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    const Case cases[] = {{1, 1, 16}, {258, 258, 67'600}, {5, 3, 32}, {4, 4, 16}, {258, 1, 1'040}};
    for (std::uint8_t code : {si::astc_4x4_srgb, si::etc2_rgba8_srgb, si::bc7_srgb})
        for (const auto& c : cases) {
            const Bytes pixels = rgb(c.width, c.height);
            const auto tile = si::encode_tile({c.width, c.height, pixels}, code);
            ASSERT_TRUE(tile) << int{code} << " " << c.width << "x" << c.height << ": " << tile.error().text();
            EXPECT_EQ(tile->data.size(), c.bytes);
            EXPECT_EQ(tile->width, c.width);
            EXPECT_EQ(tile->height, c.height);
            EXPECT_EQ(tile->block_format, code);
            EXPECT_TRUE(si::is_valid_tile(*tile));
        }
}

TEST(SheetImage, RefusesPixelsItCannotTake) {
    struct Case {
        std::string_view name;
        std::uint32_t width, height;
        std::size_t bytes;
        std::uint8_t code;
        ContentErrorKind kind;
        std::string_view text;
    };
    // Oversized and empty images come with exactly width × height × 3 bytes, so the side limits of
    // 1 and 258 alone cause the refusal. 7 × 5 needs 105 bytes and is tried with 104 and 106. An
    // unknown code with good pixels is another kind of error, Unsupported instead of Malformed,
    // with its own text.
    const Case cases[] = {
        {"259 wide", 259, 4, 259 * 4 * 3, si::bc7_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"259 high", 4, 259, 4 * 259 * 3, si::astc_4x4_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"0 wide", 0, 4, 0, si::bc7_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"0 high", 4, 0, 0, si::bc7_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"one byte short", 7, 5, 7 * 5 * 3 - 1, si::etc2_rgba8_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"one byte long", 7, 5, 7 * 5 * 3 + 1, si::etc2_rgba8_srgb, ContentErrorKind::Malformed, si::invalid_pixels_text},
        {"code 3", 7, 5, 7 * 5 * 3, 3, ContentErrorKind::Unsupported, si::compression_failed_text},
    };
    for (const auto& c : cases) {
        const Bytes pixels(c.bytes, 9);
        const auto tile = si::encode_tile({c.width, c.height, pixels}, c.code);
        ASSERT_FALSE(tile) << c.name;
        EXPECT_EQ(tile.error(), (korvel_content::ContentError{c.kind, std::string(c.text)})) << c.name;
    }
}

TEST(SheetImage, PaddingRepeatsTheLastColumnAndRow) {
    const Bytes pixels = rgb(5, 3, 1);
    const auto rgba = si::expand_rgba({5, 3, pixels});
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->size(), 8u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Clamping finds the source of a padded pixel: columns 5 to 7 read column 4, and row 3
            // reads row 2. Source pixels take 3 bytes and output pixels 4, hence the two different
            // strides.
            const std::size_t from = (std::min(y, 2u) * 5 + std::min(x, 4u)) * 3;
            const std::size_t to = (y * 8 + x) * 4;
            for (int c = 0; c < 3; ++c) EXPECT_EQ((*rgba)[to + c], pixels[from + c]) << x << "," << y;
            EXPECT_EQ((*rgba)[to + 3], 255);
        }
    // Hand-checked corners: the first source pixel, and padding pixel (7, 3) is source (4, 2).
    EXPECT_EQ((*rgba)[0], 1);
    // Source pixel (4, 2) starts at byte (2 × 5 + 4) × 3 = 42, and its value is 1 + 42 × 7 = 295,
    // which wraps to 39.
    EXPECT_EQ((*rgba)[(3 * 8 + 7) * 4], static_cast<std::uint8_t>(1 + (2 * 5 + 4) * 3 * 7));
    EXPECT_EQ(si::expand_rgba({5, 3, std::span(pixels).first(44)}).error().text(), si::invalid_pixels_text);
}

// encode_tile_with takes the encoder as a callable, which lets the test return lengths of its own
// choosing. 5 × 3 needs two blocks, 32 bytes; the cases return nothing, 0, 16, 48 and 33 bytes. A
// missing result and a wrong length give the same Unsupported error, so callers cannot tell them
// apart.
TEST(SheetImage, EncoderResultsOfAnyOtherLengthFail) {
    const Bytes pixels = rgb(5, 3);
    struct Case {
        std::string_view name;
        std::function<std::optional<Bytes>(std::size_t right)> result;
    };
    const Case cases[] = {
        {"nothing", [](std::size_t) { return std::nullopt; }},
        {"empty", [](std::size_t) { return Bytes{}; }},
        {"a block short", [](std::size_t right) { return Bytes(right - 16); }},
        {"a block long", [](std::size_t right) { return Bytes(right + 16); }},
        {"a byte long", [](std::size_t right) { return Bytes(right + 1); }},
    };
    for (const auto& c : cases) {
        const auto tile = si::encode_tile_with({5, 3, pixels}, si::bc7_srgb,
                                               [&](si::RgbaPixels, si::EncodedFormat, si::AlphaMode, si::EncoderMode) {
                                                   return c.result(32);
                                               });
        ASSERT_FALSE(tile) << c.name;
        EXPECT_EQ(tile.error(), (korvel_content::ContentError{ContentErrorKind::Unsupported,
                                                              std::string(si::compression_failed_text)}))
            << c.name;
    }

    // What the encoder is handed: the padded opaque image, in the format of the code.
    for (std::uint8_t code : {si::astc_4x4_srgb, si::etc2_rgba8_srgb, si::bc7_srgb}) {
        // The checks inside the callable would be skipped if it were not called. The 0xAB blocks
        // in the final comparison prove that it was, and that its bytes pass into the tile
        // unchanged.
        const auto tile = si::encode_tile_with(
            {5, 3, pixels}, code, [&](si::RgbaPixels image, si::EncodedFormat format, si::AlphaMode alpha, si::EncoderMode mode) {
                EXPECT_EQ(image.width, 8u);
                EXPECT_EQ(image.height, 4u);
                EXPECT_EQ(image.bytes.size(), 8u * 4 * 4);
                EXPECT_EQ(static_cast<std::uint8_t>(format), code);
                EXPECT_EQ(alpha, si::AlphaMode::Opaque);
                EXPECT_EQ(mode, code == si::bc7_srgb ? si::EncoderMode::OpaqueBc7 : si::EncoderMode::General);
                return std::optional<Bytes>(Bytes(32, 0xAB));
            });
        ASSERT_TRUE(tile);
        EXPECT_EQ(*tile, (si::NativeSheetTile{Bytes(32, 0xAB), 5, 3, 8, 4, code}));
    }
}

TEST(SheetImage, ZeroedPixels) {
    EXPECT_EQ(*si::zeroed_pixels(0), Bytes{});
    EXPECT_EQ(*si::zeroed_pixels(1'000), Bytes(1'000, 0));
#if defined(__SANITIZE_ADDRESS__)
    // GTEST_SKIP returns from the test, so it stands after the two checks that also work under the
    // sanitizer.
    GTEST_SKIP() << "the address sanitizer aborts on an impossible allocation instead of refusing it";
#else
    // More than any address space holds: the allocator refuses, and its text is the failure's.
    const auto refused = si::zeroed_pixels(std::size_t{1} << 62);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_EQ(refused.error().text(), "std::bad_alloc");
#endif
}

TEST(SheetImage, ReservesEncodingMemoryForPreparation) {
    namespace pb = korvel_content::preparation_budget;
    namespace rs = korvel_content::reservation;
    // The 64 MiB ledger has room for one 36 MiB reservation but not two, as 28 MiB are left after
    // the first. The first lease has to stay in scope until the second request is made, because
    // that request is expected to fail.
    const pb::PreparationBudget budget(rs::ResourceLedger(64 * 1024 * 1024, 0, false));
    const auto lease = si::reserve_encoding_memory(budget, si::astc_4x4_srgb, 256, 256);
    ASSERT_TRUE(lease) << lease.error().text();
    EXPECT_EQ(lease->host_bytes(), 37'748'736u);
    EXPECT_EQ(lease->device_bytes(), 0u);
    EXPECT_EQ(lease->category(), rs::ResourceCategory::Preparation);
    EXPECT_EQ(lease->lifetime(), rs::ResourceLifetime::Working);

    // A refusal is the budget's own, unchanged: compare with asking the same of an equal ledger.
    const auto second = si::reserve_encoding_memory(budget, si::astc_4x4_srgb, 256, 256);
    const pb::PreparationBudget twin(rs::ResourceLedger(64 * 1024 * 1024, 0, false));
    // This reservation is not read again. It takes the first 36 MiB so that the next request meets
    // the same 28 MiB as the refused one above, and the two errors can be compared whole.
    const auto held = twin.reserve(rs::ResourceCategory::Preparation, 37'748'736, 0);
    const auto direct = twin.reserve(rs::ResourceCategory::Preparation, 37'748'736, 0);
    ASSERT_FALSE(second);
    ASSERT_FALSE(direct);
    EXPECT_EQ(second.error(), direct.error());
}

}  // namespace
}  // namespace sheet_image_test
