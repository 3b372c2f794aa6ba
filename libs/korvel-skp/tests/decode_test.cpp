// The road of a packaged model through the decoder, over packages from the fixture writers.

#include "korvel_skp/decode.hpp"

#include <gtest/gtest.h>

#include "korvel_skp/geometry.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace decode_test {
namespace {

using korvel_skp::SkpFailureKind;
using korvel_skp::decode::DecodedModel;
using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::skp::Member;
using namespace korvel_testkit::vff;
namespace decode = korvel_skp::decode;

// Keeps the file bytes next to what was read from them, so they live as long as the header and the
// model result.
struct Decoded {
    Bytes file;
    korvel_skp::SkpHeader header;
    std::expected<DecodedModel, korvel_skp::SkpErrorPtr> model;
};

// The bytes are moved into the result first, and the header is read from that stored copy. A
// header that cannot be read throws from value(), so only decoding failures reach the model field.
// The default budget is 1 << 26, or 67,108,864.
Decoded decode_file(Bytes file, std::function<bool()> cancel = {}, std::uint64_t budget = 1 << 26) {
    Decoded d{std::move(file), {}, {}};
    d.header = korvel_skp::header::read_header(d.file).value();
    korvel_skp::zip::ExtractionBudget extraction{std::move(cancel), budget};
    d.model = decode::decode_model(d.header, extraction);
    return d;
}

Decoded decode_package(const Bytes& records, const std::vector<Member>& members = {}) {
    return decode_file(korvel_testkit::skp::package(records, members));
}

// Both arguments go into the XML unescaped: extra must be ready-made attributes, and a quote in
// the name would break the document.
std::string material_xml(std::string_view name, std::string_view extra = "") {
    return "<materialDocument><material name=\"" + std::string(name) + "\" " + std::string(extra) + "/></materialDocument>";
}

TEST(SkpDecode, LayersFromLayerMaterialsAndDefaults) {
    // One empty record that describes no layer is enough for a valid model. The decoder then
    // supplies Layer0 itself, with id 1, colour 0x888888 and a false flag.
    const auto plain = decode_package(rec(7));
    ASSERT_TRUE(plain.model) << plain.model.error()->text();
    EXPECT_EQ(plain.model->version_text, "{21.0.391}");
    EXPECT_EQ(plain.model->root.name, "ROOT_MODEL");
    EXPECT_EQ(plain.model->layer_order, std::vector<std::string>{"Layer0"});
    EXPECT_EQ(plain.model->layer_colours, (std::map<std::string, std::uint32_t>{{"Layer0", 0x888888}}));
    EXPECT_EQ(plain.model->layer_flags, (std::map<std::string, bool>{{"Layer0", false}}));
    EXPECT_EQ(plain.model->layer_names, (std::map<std::uint64_t, std::string>{{1, "Layer0"}}));

    // The record gives the layer Walls its id 2, and the folders named Layer_ plus the layer name
    // give the colours. Layer0 has no record here, so it is added after the layers that were read,
    // yet its material still replaces the default colour.
    const auto walls = decode_package(
        box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, Bytes{2})), rec(15502, {1})})}),
        {{"materials/Layer_Walls/material.xml", ascii(material_xml("Layer_Walls", R"(colorRed="10" colorGreen="20" colorBlue="30")"))},
         {"materials/Layer_Layer0/material.xml", ascii(material_xml("Layer_Layer0", R"(colorRed="255" colorGreen="0" colorBlue="0")"))}});
    ASSERT_TRUE(walls.model) << walls.model.error()->text();
    EXPECT_EQ(walls.model->layer_order, (std::vector<std::string>{"Walls", "Layer0"}));
    // Colours are packed with red in the lowest byte: 10, 20 and 30 are 0A, 14 and 1E, which gives
    // 0x1E140A. Pure red is therefore 0x0000FF.
    EXPECT_EQ(walls.model->layer_colours.at("Walls"), 0x1E140Au);
    EXPECT_EQ(walls.model->layer_colours.at("Layer0"), 0x0000FFu);
    // The layer record's 15502 byte 1 replaces the material's false.
    EXPECT_TRUE(walls.model->layer_flags.at("Walls"));
    EXPECT_EQ(walls.model->layer_names.at(2), "Walls");
    // The folder map is keyed by the full folder name, with the Layer_ prefix still on it.
    EXPECT_EQ(walls.model->materials_by_folder.at("Layer_Walls")->name, "Layer_Walls");
}

TEST(SkpDecode, RecordFailuresCarryTheirPlace) {
    // The inner record of root 2 declares 100 payload bytes and has none, so the failure arises
    // inside a root record whose own frame is sound. The error reports the place of that root
    // record: its offset is 2 * 6 = 12, or 0xc, and its tag 502 is 0x01F6, shown in stored byte
    // order as F601.
    std::vector<Bytes> roots(10, rec(7));
    roots[2] = box(502, {raw_record(9, 100, {})});
    const auto damaged = decode_package(cat(roots));
    ASSERT_FALSE(damaged.model);
    // Record 2 of 10 starts after two 6-byte records.
    EXPECT_EQ(damaged.model.error()->text(),
              "Failed while processing record: VFF record payload exceeds its container | stage=tlv_walk | record=2/10 | "
              "tag=F601 | offset=0xc");
    // The cause is neither a cancel nor a limit, and the package's major version 21 is not newer
    // than the reader supports, so the file counts as malformed.
    const auto failure = korvel_skp::geometry::failure_from_error(damaged.header, *damaged.model.error());
    EXPECT_EQ(failure.kind, SkpFailureKind::Malformed);

    // Eight bytes fill a 64-bit number, so a ninth is refused even though each byte is small.
    const auto overflow = decode_package(box(502, {box(2500, {rec(1502, Bytes(9, 1))})}));
    EXPECT_EQ(overflow.model.error()->text(),
              "Failed while processing record: varint exceeds 64 bits | stage=tlv_walk | record=0/1 | tag=F601 | offset=0x0");

    // The two stray bytes cannot hold a 6-byte record header. The framing of the root list fails
    // as a whole, which is why the text names no record, tag or offset.
    const auto unframed = decode_package(cat({rec(7), Bytes{1, 2}}));
    EXPECT_EQ(unframed.model.error()->text(), "Invalid VFF model records: truncated VFF record header | stage=tlv_walk");

    // The archive itself is readable, so the missing member is reported at the extraction stage,
    // before any record is walked.
    const auto missing = decode_file(korvel_testkit::skp::packaged(korvel_testkit::zip::build({{.name = "other", .data = {1}}})));
    EXPECT_EQ(missing.model.error()->text(), "model.dat not found in ZIP container | stage=zip_extract");
}

TEST(SkpDecode, CancelBetweenRecordsAndBudget) {
    const Bytes file = korvel_testkit::skp::package(cat({rec(7), rec(8), rec(9)}));
    // Asked before each member extraction and inflate step, then before each root record.
    int asked = 0;
    // This run never cancels and only counts the questions. The last three belong to the three
    // root records, so taking 3 away leaves the number asked during extraction, without fixing
    // that number in the test.
    ASSERT_TRUE(decode_file(file, [&] { return ++asked, false; }).model);
    const int before_records = asked - 3;
    int n = 0;
    // The first true answer comes at question before_records + 2. The first root record is
    // therefore let through, and decoding stops before the second.
    const auto stopped = decode_file(file, [&] { return ++n > before_records + 1; });
    ASSERT_FALSE(stopped.model);
    EXPECT_EQ(stopped.model.error()->text(), "VFF record decoding cancelled | stage=tlv_walk");
    EXPECT_EQ(korvel_skp::geometry::failure_from_error(stopped.header, *stopped.model.error()).kind, SkpFailureKind::Cancelled);

    // The three root records alone take 18 bytes, so a budget of 10 runs out while model.dat is
    // being extracted.
    const auto over = decode_file(file, {}, 10);
    ASSERT_FALSE(over.model);
    EXPECT_EQ(over.model.error()->text(), "ZIP entry 'model.dat': ZIP extraction exceeds the output budget | stage=zip_extract");
    EXPECT_EQ(korvel_skp::geometry::failure_from_error(over.header, *over.model.error()).kind, SkpFailureKind::OverBudget);
}

TEST(SkpDecode, MaterialTextures) {
    // The cases differ in where the image is found. Brick names a file in its own folder, and Wood
    // gives a path from another machine that matches no member. Stone's leading dots are dropped,
    // not followed: from materials/Stone they would lead to materials/shared/s.jpg, but the member
    // is shared/s.jpg.
    const auto d = decode_package(rec(7), {
        {"materials/Brick/material.xml",
         ascii(R"(<material name="Brick"><texture textureFilename="brick.png" xScale="4" yScale="2"/></material>)")},
        {"materials/Brick/brick.png", ascii("PNGBYTES")},
        {"materials/Wood/material.xml", ascii("<material name=\"Wood\"><texture textureFilename=\"C:/tmp/w.jpg\"/></material>")},
        {"materials/Wood/readme.xml", ascii("<x/>")},
        {"materials/Wood/w.jpg", ascii("JPEG")},
        {"materials/Stone/material.xml", ascii("<material name=\"Stone\"><texture/><image path=\"./../shared/s.jpg\"/></material>")},
        {"shared/s.jpg", ascii("SHARED")},
        {"materials/Plain/material.xml", ascii(material_xml("Plain"))},
        {"materials/x.xml", ascii(material_xml("TooShort"))},
        {"materials/Broken/material.xml", ascii("<material")},
    });
    ASSERT_TRUE(d.model) << d.model.error()->text();
    const auto& m = d.model->materials_by_name;
    // Brick, Wood, Stone and Plain remain. The description directly under materials has no folder
    // of its own and the one in Broken is not valid XML; both are passed over without failing the
    // model.
    EXPECT_EQ(m.size(), 4u);
    // Returns "none" both for a material without a texture and for a texture whose image was not
    // found. An unknown material name throws from at().
    auto image = [&](const std::string& name) {
        const auto& texture = m.at(name)->texture;
        return texture && texture->image ? korvel_testkit::as_string(**texture->image) : std::string("none");
    };
    EXPECT_EQ(image("Brick"), "PNGBYTES");
    EXPECT_EQ(m.at("Brick")->texture->width, 4);
    EXPECT_EQ(image("Wood"), "JPEG");  // the first file beside the description that is not XML
    EXPECT_EQ(m.at("Wood")->texture->name, "C:/tmp/w.jpg");
    EXPECT_EQ(image("Stone"), "SHARED");
    EXPECT_EQ(m.at("Stone")->texture->name, "s.jpg");
    EXPECT_FALSE(m.at("Plain")->texture);
}

TEST(SkpDecode, StylesAndTheirSelection) {
    // The -1 in item 2002 is what the test later reads back as front_face_colour; item 5001
    // carries the image path.
    const auto style = [](std::string_view name, std::string_view image) {
        return ascii("<style name=\"" + std::string(name) + "\"><item id=\"2002\"><variant>-1</variant></item>"
                     "<item id=\"5001\"><variant><screenimage name=\"s\"><image path=\"" + std::string(image) +
                     "\"/></screenimage></variant></item></style>");
    };
    // Style selection: the 27002 key picks the 27001 pair whose 1502 bytes equal it.
    const Bytes selection = box(518, {box(27000, {
        box(27001, {box(27500, {rec(27503, "[Other]"), rec(1500, rec(1502, Bytes{1}))}),
                    box(27500, {rec(27503, "[Simple Style]"), rec(1500, rec(1502, Bytes{2}))})}),
        box(27003, {box(27500, {rec(27503, "[Other]")})}),
        rec(27002, Bytes{2}),
        rec(27004, Bytes{1}),
    })});
    // Simple's path loses its leading dots and doubled slash and is then found in the style's own
    // folder. Other's b.png is not beside its description, so the member at the top of the archive
    // is used.
    const auto d = decode_package(selection, {
        {"styles/[Simple Style]/style.xml", style("Simple", "././/images/a.png")},
        {"styles/[Simple Style]/images/a.png", ascii("STYLED")},
        {"styles/[Other]/style.xml", style("Other", "b.png")},
        {"b.png", ascii("LOOSE")},
    });
    ASSERT_TRUE(d.model) << d.model.error()->text();
    ASSERT_EQ(d.model->styles.size(), 2u);
    // Styles keep the order of their archive members, so Simple comes first although the selection
    // record lists [Other] first.
    const auto& simple = d.model->styles[0];
    EXPECT_EQ(simple.folder, "[Simple Style]");
    // Key 2 equals the id bytes of the second pair, whose name is [Simple Style]. That name is
    // matched with the folder, not with the name "Simple" in the XML.
    EXPECT_TRUE(simple.selected && simple.selected_and_flagged && !simple.matches_second);
    EXPECT_EQ(simple.front_face_colour, -1);
    ASSERT_EQ(simple.images.size(), 1u);
    EXPECT_EQ(korvel_testkit::as_string(**simple.images[0].bytes), "STYLED");
    const auto& other = d.model->styles[1];
    // Record 27003 names [Other], which sets matches_second without making the style selected.
    EXPECT_TRUE(!other.selected && other.matches_second);
    EXPECT_EQ(korvel_testkit::as_string(**other.images[0].bytes), "LOOSE");
}

TEST(SkpDecode, CameraShadowMetaAndEnvironments) {
    // The camera has an eye and a target but no up vector, the shadow time is a zero, and the
    // environments have ids 5, 6 and 7. Record 31002 makes 5 the default and the scene's 29018
    // refers to 6, so nothing refers to 7.
    const Bytes records = cat({
        box(506, {box(13500, {rec(13501, f64s({1, 1, 1})), rec(13502, f64s({0, 0, 0}))})}),
        rec(516, rec(26000, rec(26001, num(0, 4)))),
        rec(528, box(31000, {rec(31002, Bytes{5}), box(31001, {
            box(31500, {rec(1500, rec(1502, Bytes{5})), rec(31501, "Sky")}),
            box(31500, {rec(1500, rec(1502, Bytes{6})), rec(31501, "Room")}),
            box(31500, {rec(1500, rec(1502, Bytes{7})), rec(31501, "Unused")}),
        })})),
        box(519, {box(28000, {box(28001, {box(29000, {rec(28500), rec(29019), rec(29018, Bytes{6})})})})}),
    });
    const std::string environment = R"(<environment ibl_filename="map.hdr"/>)";
    const auto d = decode_package(records, {
        {"environments/Sky/environment.xml", ascii(environment)},
        {"environments/Sky/map.hdr", ascii("SKY")},
        {"environments/Room/environment.xml", ascii(environment)},
        {"environments/Room/map.hdr", ascii("ROOM")},
        {"environments/Unused/environment.xml", ascii(environment)},
        {"environments/Unused/map.hdr", ascii("UNUSED")},
        {"meta/meta.dat", rec(100, rec(100, cat({rec(9), rec(109, "model meta")})))},
    });
    ASSERT_TRUE(d.model) << d.model.error()->text();
    ASSERT_TRUE(d.model->camera);
    // With no up record the camera falls back to the z axis.
    EXPECT_EQ(d.model->camera->up, (decode::Point3{0, 0, 1}));
    // The stored number counts seconds from the Unix epoch, so 0 is midnight on 1 January 1970.
    EXPECT_EQ(d.model->shadow_time, (decode::ShadowTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(d.model->default_environment, 5u);
    ASSERT_EQ(d.model->environments.size(), 3u);
    EXPECT_EQ(korvel_testkit::as_string(**d.model->environments[0].image), "SKY");   // the default
    EXPECT_EQ(korvel_testkit::as_string(**d.model->environments[1].image), "ROOM");  // a scene's
    // Its file is in the archive like the others, but an image is attached only when the default
    // or a scene uses the environment. The entry itself stays in the list.
    EXPECT_FALSE(d.model->environments[2].image);
    // The text is found two levels down, past the unrelated record 9 that stands before it.
    EXPECT_EQ(d.model->meta_text, "model meta");
    ASSERT_EQ(d.model->scenes.size(), 1u);

    // A camera record whose last camera lacks a target leaves the model without one.
    const auto no_target = decode_package(box(506, {box(13500, {rec(13501, f64s({1, 1, 1})), rec(13502, f64s({0, 0, 0}))}),
                                                    box(13500, {rec(13501, f64s({1, 1, 1}))})}));
    // The complete first camera is not used as a fallback, and the gap is no error: the model
    // still decodes.
    EXPECT_FALSE(no_target.model->camera);
}

TEST(SkpDecode, ScenesReadAfterTheRecordsBeforeThemAreGivenBack) {
    // The bytes before each next root record are given back as the records are read; the scene
    // record keeps its own copy, since its scenes are read last.
    const Bytes records = cat({
        box(519, {box(28000, {box(28001, {box(29000, {box(28500, {rec(28501, "Front")})})})})}),
        rec(9000, Bytes(300'000, 0x5A)),
        box(502, {}),
    });
    // The 300,000-byte record puts a long stretch of data between the scene record and the end of
    // the walk. If the scene record were kept only as a view into the input, its name would be
    // read from bytes already released.
    const auto d = decode_package(records);
    ASSERT_TRUE(d.model) << d.model.error()->text();
    ASSERT_EQ(d.model->scenes.size(), 1u);
    EXPECT_EQ(d.model->scenes[0].name, "Front");
}

TEST(SkpDecode, MetaTextDepth) {
    // Builds from the inside out: the text record 109 is wrapped in the given number of 100
    // records.
    auto nested = [](int levels) {
        Bytes inner = rec(109, "deep");
        for (int i = 0; i < levels; ++i) inner = rec(100, inner);
        return inner;
    };
    // 64 wrapping records are the deepest that are followed; one more gives no text instead of an
    // error, the same answer as for a tree that holds no text record.
    EXPECT_EQ(decode::read_meta_text(nested(64)), "deep");
    EXPECT_FALSE(decode::read_meta_text(nested(65)));
    EXPECT_FALSE(decode::read_meta_text(rec(100, rec(9))));
}

}  // namespace
}  // namespace decode_test
