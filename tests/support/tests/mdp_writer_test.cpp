// The metadata package writer against hand-written documents.

#include "korvel_testkit/mdp_writer.hpp"

#include <gtest/gtest.h>

namespace korvel_testkit::mdp {
namespace mdp_writer_test {
namespace {

// The quotes in the name must become entities, or they would end the attribute early. Layer and
// floornum are not set and print as 0.
TEST(MdpWriter, ElementDocumentAsWritten) {
    ElementDocument document{.id = "00000000-0000-0000-0000-000000000a01", .name = "Door \"A\"", .type = "DOOR"};
    // A block is its name followed by its rows, each row giving key, value and unit in that order.
    document.blocks = {{"Sizes", {{"Width", "0.9", "m"}}}};
    EXPECT_EQ(document.text(),
              "<Elem id=\"00000000-0000-0000-0000-000000000a01\" name=\"Door &quot;A&quot;\" layer=\"0\" floornum=\"0\" "
              "type=\"DOOR\">\n<VUVeInfo>\n<Block name=\"Sizes\">\n<Info key=\"Width\" value=\"0.9\" unit=\"m\"/>\n"
              "</Block>\n</VUVeInfo>\n</Elem>\n");
}

// Output order belongs to the writer, not to the order of assignment: bounding_box is set before
// home_view, yet its element comes after HomeView.
TEST(MdpWriter, ModelDocumentAsWritten) {
    ModelDocument document{.id = "00000000-0000-0000-0000-000000000002"};
    document.restricted_navigation = "1";
    document.converter_version = "2.3";
    document.stories = {{"0", "Ground", "0"}};
    document.bounding_box = "0;0;0;1;1;1";
    // The three arguments are ready-made attribute text, quotes included, for the HomeView,
    // Translate and Rotate tags in turn.
    document.home_view = home_view("perspective=\"1\"", "x=\"1\" y=\"2\" z=\"3\"", "x=\"0\" y=\"0\" z=\"0\"");
    EXPECT_EQ(document.text(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<PublisherItem vuveFile_FormatVersion=\"1.1\" id=\"00000000-0000-0000-0000-000000000002\">\n"
              "<RestrictedNavigation>1</RestrictedNavigation>\n<Converter version=\"2.3\"/>\n"
              "<Stories>\n<Story number=\"0\" name=\"Ground\" level=\"0\"/>\n</Stories>\n"
              "<HomeView perspective=\"1\"><KeyFrame><Translate x=\"1\" y=\"2\" z=\"3\"/><Rotate x=\"0\" y=\"0\" z=\"0\"/>"
              "</KeyFrame></HomeView>\n<ModelBoundingBox>0;0;0;1;1;1</ModelBoundingBox>\n</PublisherItem>\n");
}

TEST(MdpWriter, PackageMembersAreNamedByGuid) {
    const Bytes package = MdpBuilder().element({.id = "00000000-0000-0000-0000-00000000000b"}).build();
    // The index entry's name length (40) and name, right after the member's bytes.
    const std::string text = as_string(package);
    // Searching from the element's closing tag skips the document itself, which carries the same
    // id. If either text is absent the result is npos, and the assertion stops the test before the
    // subtraction below.
    const auto at = text.find("00000000-0000-0000-0000-00000000000b.xml", text.find("</Elem>"));
    ASSERT_NE(at, std::string::npos);
    // The length is a little-endian u32 directly before the name: 0x28 is 40, a 36-character GUID
    // plus ".xml".
    EXPECT_EQ(to_hex(Bytes(package.begin() + static_cast<std::ptrdiff_t>(at) - 4, package.begin() + static_cast<std::ptrdiff_t>(at))),
              "28000000");
}

TEST(MdpWriter, PaddedPastTheIndexLimit) {
    MdpBuilder package;
    package.padded_to_index_size(8'388'609);
    // 77,673 entries of 108 bytes: 8,388,684 index bytes, the first entry's name counting up from
    // the default start.
    EXPECT_EQ(package.members().size(), 77'673u);
    EXPECT_EQ(package.index_size(), 8'388'684u);
    EXPECT_EQ(as_string(package.members().member(0).name), "00000000-0000-0000-0000-007000000000.xml");
    // Read as little-endian u32 values, 692f0100 is 0x12f69 = 77,673 members and 4c008000 is
    // 0x80004c = 8,388,684 index bytes, so the trailer must agree with the counts checked above.
    const Bytes bytes = package.build();
    // The trailer's member count and index size, then tag 1 and "KPXB".
    EXPECT_EQ(to_hex(Bytes(bytes.end() - 16, bytes.end())), "692f01004c00800001000000" + to_hex(ascii("KPXB")));
}

}  // namespace
}  // namespace mdp_writer_test
}  // namespace korvel_testkit::mdp
