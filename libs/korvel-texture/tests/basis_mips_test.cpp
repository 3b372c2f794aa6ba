// Basis Universal files: the accepted profile, every refusal in the reader's order with its
// kind, and the two cancellation points.

#include "korvel_texture/basis_mips.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "korvel_testkit/texture_writers.hpp"
#include "printers.hpp"

namespace basis_mips_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace writers = korvel_testkit::texture;

// Files built in memory by the test kit's writer go through read_basis_mips, and the tests compare
// the byte range and size of each level, or the exact kind and text of the refusal. The layout
// they count on is a 77-byte header, 23 bytes of description per slice, then blocks of 16 bytes.
// Refusals mostly start from a valid 16 × 8 file of four slices whose fields are changed before
// writing, or whose bytes are changed afterwards. Counting queries pin where cancellation is
// asked, and two field helpers are called directly on a bare table.
constexpr auto Malformed = TextureErrorKind::Malformed;
constexpr auto Unsupported = TextureErrorKind::Unsupported;

TEST(BasisMips, SlicesBecomeTheLevelsOfTheLayout) {
    const Bytes file = writers::write(writers::uastc_basis(256, 128, 9));
    const auto layout = basis_mips::read_basis_mips(file, {256, 128}, {});
    ASSERT_TRUE(layout.has_value()) << layout.error().message;
    EXPECT_EQ(layout->format, SourceFormat::Uastc);
    ASSERT_EQ(layout->levels.size(), 9u);
    // The first level starts right behind the header and nine descriptions, 77 + 207 = 284.
    std::uint64_t at = 77 + 9 * 23;
    for (std::uint32_t i = 0; i < 9; ++i) {
        // The sides halve separately and stop at 1: at level 8 the height is 128 >> 8 = 0, raised
        // to 1. Blocks round up, so the 2 × 1 level still takes a whole block of 16 bytes.
        const std::uint32_t w = std::max(256u >> i, 1u), h = std::max(128u >> i, 1u);
        EXPECT_EQ(layout->levels[i], (MipLevel{at, at + (w + 3) / 4 * ((h + 3) / 4) * 16, w, h})) << "level " << i;
        at = layout->levels[i].end;
    }
    EXPECT_EQ(layout->levels.back().end - layout->levels.back().start, 16u);
    // The last level must end with the file, so no byte is left unaccounted for.
    EXPECT_EQ(at, file.size());
}

struct Case {
    const char* name;
    // The loop calls this without testing it, and an empty std::function throws when called. A
    // case that alters nothing therefore passes `none`; `patch` is tested first and may stay
    // empty.
    std::function<void(writers::BasisFile&)> change;
    Extent expected = {16, 8};
    TextureErrorKind kind = Malformed;
    std::string_view message;
    std::function<void(Bytes&)> patch = {};  // applied to the written bytes
};

TEST(BasisMips, RefusedFiles) {
    const std::string_view profile = "Unsupported Basis profile (requires single 2D UASTC LDR image)";
    const std::string_view extent = "Basis extent differs from source descriptor";
    const std::string_view count = "Invalid Basis mip count";
    const std::string_view table = "Invalid Basis slice table range";
    const std::string_view dimensions = "Invalid Basis image/mip/block dimensions";
    const std::string_view range = "Invalid UASTC slice range";
    const auto none = [](writers::BasisFile&) {};
    // The 16 × 8 file's data: four slice descriptions, then 8 + 2 + 1 + 1 blocks.
    static constexpr std::uint32_t data_size = 4 * 23 + 12 * 16;
    // A case must get past the checks that come before the one it aims at. 13 slices are paired
    // with 4096 × 4096, which has 13 levels, so the refusal comes from the slice count itself; 32
    // × 16 has six levels, so four slices pass the count and fail on their sizes.
    const Case cases[] = {
        {"ETC1S data", [](auto& f) { f.texture_format = 0; }, {16, 8}, Unsupported, profile},
        {"two images", [](auto& f) { f.total_images = 2; }, {16, 8}, Unsupported, profile},
        {"version 0x10", [](auto& f) { f.version = 0x10; }, {16, 8}, Unsupported, profile},
        {"signature", [](auto& f) { f.signature = 0x4274; }, {16, 8}, Unsupported, profile},
        {"header size", [](auto& f) { f.header_size = 78; }, {16, 8}, Unsupported, profile},
        {"cube map", [](auto& f) { f.texture_type = 2; }, {16, 8}, Unsupported, profile},
        {"one byte after the data",
         [](auto& f) {
             // Fixing the announced size at 284 leaves the extra byte outside it: the file has 77
             // + 284 + 1 bytes.
             f.data_size = data_size;
             f.trailing_bytes = 1;
         },
         {16, 8}, Malformed, extent},
        {"data size one short", [](auto& f) { f.data_size = data_size - 1; }, {16, 8}, Malformed, extent},
        {"data size at its bound", [](auto& f) { f.data_size = 8'388'532; }, {16, 8}, Malformed, extent},
        {"no slices", [](auto& f) { f.total_slices = 0; }, {16, 8}, Malformed, count},
        {"13 slices", [](auto& f) { f.total_slices = 13; }, {4096, 4096}, Malformed, count},
        {"expected 8193 wide", none, {8193, 8}, Malformed, "Texture dimensions exceed the 8192-pixel limit"},
        {"more slices than the extent has levels", none, {4, 4}, Malformed, "Invalid stored mip count"},
        {"slice table inside the header", [](auto& f) { f.slice_table_offset = 76; }, {16, 8}, Malformed, table},
        {"slice table one byte past the end", none, {16, 8}, Malformed, table,
         [](Bytes& b) {
             // The file has 361 bytes and the table needs 92, so an offset of 270 makes it end at
             // 362, one past the end. The offset is stored low byte first at byte 65.
             const auto at = static_cast<std::uint32_t>(b.size() - 4 * 23 + 1);
             for (int i = 0; i < 4; ++i) b[65 + i] = static_cast<std::uint8_t>(at >> (8 * i));
         }},
        {"32 × 16 announced for 16 × 8 slices", none, {32, 16}, Malformed, dimensions},
        {"image index 1", [](auto& f) { f.slices[1].image_index = 1; }, {16, 8}, Malformed, dimensions},
        {"level index of slice 2 is 3", [](auto& f) { f.slices[2].level_index = 3; }, {16, 8}, Malformed, dimensions},
        {"blocks across", [](auto& f) { f.slices[0].blocks_x = 5; }, {16, 8}, Malformed, dimensions},
        {"file size", [](auto& f) { f.slices[3].file_size = 32; }, {16, 8}, Malformed, range},
        {"slice over the slice table",
         [](auto& f) {
             // The blocks start at 169, so one less puts the slice on the last byte of the table.
             f.slices[0].file_offset -= 1;
             f.trailing_bytes = 1;
         },
         {16, 8}, Malformed, range},
        {"reversed slices",
         [](auto& f) {
             // Slice 1 moves to 169 with its 32 bytes and slice 0 follows at 201 with its 128,
             // ending at 329 where slice 2 begins. Nothing overlaps or leaves the file, so the
             // order alone is refused.
             std::swap(f.slices[0].file_offset, f.slices[1].file_offset);
             f.slices[0].file_offset = f.slices[1].file_offset + f.slices[1].file_size;
         },
         {16, 8}, Malformed, range},
        {"last slice half written", [](auto& f) { f.slices[3].data.resize(8); }, {16, 8}, Malformed, range},
    };
    for (const Case& c : cases) {
        // A fresh file per case keeps one case's changes out of the next.
        writers::BasisFile file = writers::uastc_basis(16, 8, 4);
        c.change(file);
        Bytes bytes = writers::write(file);
        if (c.patch) c.patch(bytes);
        const auto read = basis_mips::read_basis_mips(bytes, c.expected, {});
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error(), (TextureError{c.kind, std::string(c.message)})) << c.name;
    }

    // Nine slices are a valid count for 512 × 512, which has ten levels, so it is the size of the
    // slices that is refused.
    const auto larger = basis_mips::read_basis_mips(writers::write(writers::uastc_basis(256, 256, 9)), {512, 512}, {});
    EXPECT_EQ(larger.error(), (TextureError{Malformed, std::string(dimensions)})) << "512 × 512 for 256 × 256 slices";

    const Bytes file = writers::write(writers::uastc_basis(16, 8, 4));
    // 76 bytes is one short of the header.
    for (const std::size_t size : {0, 76}) {
        const auto read = basis_mips::read_basis_mips(std::span(file).first(size), {16, 8}, {});
        EXPECT_EQ(read.error(), (TextureError{Malformed, "Basis metadata outside source extent"})) << size << " bytes";
    }
}

TEST(BasisMips, GapsBetweenSlicesAreAccepted) {
    writers::BasisFile file = writers::uastc_basis(16, 8, 4);
    // The slices move by 3, 8, 13 and 18 bytes, which leaves 3 bytes before the first and 5 before
    // each later one.
    for (std::size_t i = 0; i < file.slices.size(); ++i) file.slices[i].file_offset += static_cast<std::uint32_t>(3 + 5 * i);
    const auto layout = basis_mips::read_basis_mips(writers::write(file), {16, 8}, {});
    ASSERT_TRUE(layout.has_value()) << layout.error().message;
    EXPECT_EQ(layout->levels[0].start, 77u + 4 * 23 + 3);
    EXPECT_EQ(layout->levels[3].start, file.slices[3].file_offset);
}

TEST(BasisMips, CancellationBeforeReadingAndBeforeTheSliceTable) {
    const Bytes file = writers::write(writers::uastc_basis(16, 8, 4));
    const TextureError canceled{TextureErrorKind::Cancelled, "Model mip loading canceled"};
    // Before anything is read, even of a file too short to be one.
    EXPECT_EQ(basis_mips::read_basis_mips(Bytes(3, 0), {16, 8}, [] { return true; }).error(), canceled);
    // Answering true to the second question alone shows that the first was asked and passed.
    int asked = 0;
    EXPECT_EQ(basis_mips::read_basis_mips(file, {16, 8}, [&] { return ++asked == 2; }).error(), canceled);
    asked = 0;
    EXPECT_TRUE(basis_mips::read_basis_mips(file, {16, 8}, [&] { return ++asked, false; }).has_value());
    // A complete read asks exactly twice, so no further question hides behind the slice table.
    EXPECT_EQ(asked, 2);
}

TEST(BasisMips, SliceFieldsAreReadWithinTheTable) {
    const Bytes table(23, 0);
    // A two-byte field at 21 uses the last bytes of the 23-byte table; at 22 it would need byte
    // 23.
    EXPECT_EQ(basis_mips::read_slice_u16(table, 21), 0u);
    EXPECT_EQ(basis_mips::read_slice_u16(table, 22).error(), (TextureError{Malformed, "Truncated Basis slice field"}));
    EXPECT_EQ(basis_mips::check_slice(table, 1, {16, 8}, 0, 1000).error(),
              (TextureError{Malformed, "Truncated texture field"}));
}

}  // namespace
}  // namespace basis_mips_test
