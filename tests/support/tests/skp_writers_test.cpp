// The ZIP and .skp head writers checked against bytes laid out by hand from the formats, so that
// a reader tested with them and the writers cannot share a misreading.

#include <gtest/gtest.h>

#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace skp_writers_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;

TEST(SkpWriter, HeaderOfFiftySixBytes) {
    const Bytes expected = from_hex(
        "fffeff0e"
        "53006b0065007400630068005500700020004d006f00640065006c00"  // SketchUp Model
        "fffeff0a"
        "7b00320031002e0030002e003300390031007d00");               // {21.0.391}
    ASSERT_EQ(expected.size(), 56u);
    EXPECT_EQ(to_hex(korvel_testkit::skp::header("{21.0.391}")), to_hex(expected));
}

TEST(ZipWriter, OneStoredMember) {
    const Bytes archive = korvel_testkit::zip::build({{.name = "a.txt", .data = korvel_testkit::ascii("abc")}});
    const Bytes expected = from_hex(
        // local header: version 20, flags, method 0, time and date, CRC-32 of "abc", sizes 3, name 5
        "504b0304 1400 0000 0000 00000000 c2412435 03000000 03000000 0500 0000 612e747874 616263"
        // central entry at 38
        "504b0102 1400 1400 0000 0000 00000000 c2412435 03000000 03000000 0500 0000 0000 0000 0000"
        "00000000 00000000 612e747874"
        // end record: one entry, directory of 51 bytes at 38, no comment
        "504b0506 0000 0000 0100 0100 33000000 26000000 0000");
    EXPECT_EQ(to_hex(archive), to_hex(expected));
}

TEST(VffWriter, RecordsAndEntities) {
    namespace vff = korvel_testkit::vff;
    // Type 1500 is stored DC 05, type 1502 DE 05; lengths are 32-bit.
    EXPECT_EQ(to_hex(vff::identity(5, 1)), "dc0507000000" "de050100000005");
    EXPECT_EQ(to_hex(vff::id_list({5, 256})), "0105" "020001");
    EXPECT_EQ(to_hex(vff::edge(3, 1, 2)),
              "b80b" "24000000" "dc050a000000de050400000003000000" "b90b0400000001000000" "ba0b0400000002000000");
}

// The model with saved views: its layer record and the head of its scene record laid out by hand.
TEST(SkpWriter, ViewedModelRecords) {
    const Bytes records = korvel_testkit::skp::viewed_model_records();
    const std::string hex = to_hex(records);
    // 15001 (0x3A99) holding one 15500 (0x3C8C) layer: 15501 "Walls", 1500 { 1502 [2] }, 15502 [1].
    const std::string layers = to_hex(from_hex(
        "993a 25000000"
        "8c3c 1f000000"
        "8d3c 05000000 57616c6c73"
        "dc05 07000000 de05 01000000 02"
        "8e3c 01000000 01"));
    EXPECT_NE(hex.find(layers), std::string::npos) << hex;
    // 519 (0x0207) { 28000 (0x6D60) { 28001 (0x6D61) { 29000 (0x7148) { 28500 (0x6F54) { 28501 (0x6F55) "North" ...
    const std::string scenes = to_hex(from_hex("0702"));
    const std::string north = to_hex(from_hex("546f 0b000000 556f 05000000 4e6f727468"));
    const auto at = hex.find(layers) + layers.size();
    EXPECT_EQ(hex.substr(at, 4), scenes);
    EXPECT_NE(hex.find(north, at), std::string::npos);
    // The first view's eye: x 5.0, y -100.0, z 50.0 as little-endian doubles.
    EXPECT_NE(hex.find(to_hex(from_hex("bd34 18000000 0000000000001440 00000000000059c0 0000000000004940")), at),
              std::string::npos);
    // North's hidden layers: 29008 (0x7150) holding the id list [1 byte: 2]; South's is empty.
    EXPECT_NE(hex.find(to_hex(from_hex("5071 02000000 0102")), at), std::string::npos);
    EXPECT_NE(hex.find(to_hex(from_hex("5071 00000000")), at), std::string::npos);
}

}  // namespace
}  // namespace skp_writers_test
