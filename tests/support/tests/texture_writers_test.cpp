// The texture source writers against files laid out by hand.

#include "korvel_testkit/texture_writers.hpp"

#include <gtest/gtest.h>

namespace texture_writers_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace texture = korvel_testkit::texture;

// A 4×4 UASTC image of one slice: the 77-byte header, one 23-byte slice description, and the
// slice's one block at offset 100.
constexpr std::string_view basis_4x4_hex =
    "7342 1300 4d00 0000"  // signature "sB", version 0x13, header size 77, header CRC
    "27000000 0000"        // data size 39 (23 + 16), data CRC
    "010000 010000"        // total slices 1, total images 1
    "01 0000 00"           // texture format UASTC 4×4, flags, texture type 2D
    "000000 00000000"      // microseconds per frame, reserved
    "00000000 00000000"    // user data
    "0000 00000000 000000" // endpoint codebook
    "0000 00000000 000000" // selector codebook
    "00000000 00000000"    // tables
    "4d000000"             // slice descriptions at 77
    "00000000 00000000"    // extended data
    "000000 00 00"         // slice 0: image 0, level 0, flags
    "0400 0400 0100 0100"  // 4 × 4 pixels, 1 × 1 blocks
    "64000000 10000000"    // at 100, 16 bytes
    "0000"                 // slice CRC
    "57 81 c2 e3 1f 00 00 00 00 00 00 00 00 00 00 00";  // mode 8, RGBA 10 20 30 255 from bit 5

// The 128-byte header of a 4×4 DXT1 image of one level, then its block.
constexpr std::string_view dds_4x4_hex =
    "44445320 7c000000 07100a00"  // "DDS ", header size 124, flags
    "04000000 04000000 08000000"  // height, width, linear size
    "00000000 01000000"           // depth, mip map count
    "00000000 00000000 00000000 00000000 00000000 00000000"
    "00000000 00000000 00000000 00000000 00000000"  // reserved
    "20000000 04000000 44585431"                    // pixel format: size 32, four-character code, "DXT1"
    "00000000 00000000 00000000 00000000 00000000"  // bit count and masks
    "00100000 00000000 00000000 00000000 00000000"  // caps: texture; caps2, caps3, caps4, reserved
    "e007 e007 00000000";                           // pure green, both colours, every index 0

TEST(TextureWriters, BasisAndDdsFilesMatchHandLaidBytes) {
    EXPECT_EQ(korvel_testkit::to_hex(texture::write(texture::uastc_basis(4, 4, 1))),
              korvel_testkit::to_hex(from_hex(basis_4x4_hex)));
    EXPECT_EQ(korvel_testkit::to_hex(texture::write(texture::dds_blocks(4, 4, 1, "DXT1"))),
              korvel_testkit::to_hex(from_hex(dds_4x4_hex)));
}

TEST(TextureWriters, BlocksAndRunLengthPacketsMatchHandLaidBytes) {
    // Individual mode, colours 0xA and 0x5 in both halves of red, table 3 then 5, flipped; pixel
    // (1, 0) index 3, (0, 1) index 1.
    texture::Etc1Block etc{.flip = true, .first = {0xA, 0, 0}, .second = {0x5, 0, 0}, .table0 = 3, .table1 = 5};
    etc.indices[1] = 3;
    etc.indices[4] = 1;
    EXPECT_EQ(korvel_testkit::to_hex(texture::etc1_block(etc)), "a500007500100012");
    EXPECT_EQ(korvel_testkit::to_hex(texture::bc3_block(0xff, 0x01, 0x0000'0000'0007, 0xf800, 0x001f, 0xe4)),
              "ff0107000000000000f81f00e4000000");
    EXPECT_EQ(korvel_testkit::to_hex(texture::rle_packets({5, 5, 5, 5, 1, 2})), "8405020102");
}

}  // namespace
}  // namespace texture_writers_test
