// Seeds of the SketchUp targets: headers of each kind, packaged files from the ZIP writer
// (stored, deflated, ZIP64, with and without a thumbnail, a long comment, one of each fault the
// reader refuses), and cursor inputs for each way of the older format's reads.

#include <string>

#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/legacy_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::skp_seeds {

namespace {

namespace skp = korvel_testkit::skp;
namespace zip = korvel_testkit::zip;

// The first argument comes by value, so the caller's bytes stay as they were and both arguments
// may be the same object.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sixteen bytes, the beginning of a PNG and not a whole picture. The value is computed at program
// start, so add_skp_seeds must not run from a static initializer of another source file, where
// this may still be empty.
const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a0000000d49484452");

}  // namespace

void add_skp_seeds(std::map<std::string, SeedSet>& out) {
    // References to the values of a std::map stay valid while other keys are added, so the sets
    // named in this function can be held to its end.
    SeedSet& headers = out["skp_header"];
    headers.emplace_back("vff_21", concat(skp::header("{21.0.391}"), korvel_testkit::ascii("VFF")));
    headers.emplace_back("legacy_8", skp::header("{8.0.15158}"));
    headers.emplace_back("no_dot", skp::header("{7}"));
    headers.emplace_back("unbraced", skp::header("{20.1"));
    // 4294967296 is 2^32, one more than an unsigned 32-bit number holds.
    headers.emplace_back("overflow", skp::header("{4294967296.0}"));
    headers.emplace_back("lower_name", skp::header("{8.0.1}", "sketchup model"));
    // 64 units of two bytes make the 128 bytes given, so the count is true and only the name is
    // unusual.
    headers.emplace_back("long_name", skp::unicode_string_raw(64, Bytes(128, 0x41)));
    // The one unit is 0xD800 in little-endian order, the first half of a surrogate pair with no
    // second half after it.
    headers.emplace_back("surrogate", concat(skp::unicode_string("SketchUp Model"), skp::unicode_string_raw(1, {0x00, 0xD8})));

    SeedSet& archives = out["skp_zip"];
    const Bytes text = korvel_testkit::ascii(std::string(2000, 'r') + "records");
    // The order matters: the variants below change members by position, 0 for the thumbnail and 2
    // for the deflated model.dat.
    const std::vector<zip::Member> plain = {{.name = "meta/model_thumbnail.png", .data = png},
                                            {.name = "styles/", .data = {}},
                                            {.name = "model.dat", .data = text, .storage = zip::Storage::Deflated}};
    archives.emplace_back("plain", skp::packaged(zip::build(plain)));
    archives.emplace_back("gap_4036", skp::packaged(zip::build(plain), "{21.0.391}", 4036));
    // A comment stands after the fixed part of the end record, so a reader has to search back over
    // 300 bytes to find that record.
    archives.emplace_back("comment", skp::packaged(zip::build(plain, {.comment = Bytes(300, 'c')})));
    // Each variant starts from its own copy of the plain members, so one fault does not carry over
    // to the next archive.
    std::vector<zip::Member> wide = plain;
    // ZIP64 is asked for twice, for the member's own sizes here and for the end of the directory
    // in the build call.
    wide[2].zip64 = true;
    archives.emplace_back("zip64", skp::packaged(zip::build(wide, {.zip64_end = true})));
    // The name ends in .png while the data begins as a JPEG, so the kind of picture can be told
    // only from its bytes.
    std::vector<zip::Member> jpeg = {{.name = "meta/preview_thumbnail.png", .data = korvel_testkit::from_hex("ffd8ffe000104a46")}};
    archives.emplace_back("jpeg_preview", skp::packaged(zip::build(jpeg)));
    std::vector<zip::Member> bad_crc = plain;
    // The checksum is stated as 1 whatever the data gives, so the member inflates well and fails
    // only when its content is compared.
    bad_crc[2].crc32 = 1;
    archives.emplace_back("bad_crc", skp::packaged(zip::build(bad_crc)));
    std::vector<zip::Member> encrypted = plain;
    // Bit 0 of a ZIP member's flags marks it as encrypted. The data itself stays plain.
    encrypted[0].flags = 1;
    archives.emplace_back("encrypted", skp::packaged(zip::build(encrypted)));
    std::vector<zip::Member> method = plain;
    // Only the stated method changes; the data is still deflated.
    method[2].method = 12;
    archives.emplace_back("method_12", skp::packaged(zip::build(method)));
    // The two disk numbers disagree, 1 for the end record and 0 for the directory.
    archives.emplace_back("multidisk", skp::packaged(zip::build(plain, {.disk = 1, .directory_disk = 0})));

    namespace vff = korvel_testkit::vff;
    // The ids tie the records together. Edges 10, 11 and 12 join vertices 1-2, 2-3 and 3-1 into a
    // closed loop, and face 20 names them in that order, counterclockwise as seen along its normal
    // (0, 0, 1). Instance 30 names definition 40, which is in the next block. A changed id has to
    // be changed in each of these places, or the reference leads nowhere.
    const Bytes entities = vff::box(502, {
        vff::vertex(1, {0, 0, 0}), vff::vertex(2, {1, 0, 0}), vff::vertex(3, {1, 1, 0}), vff::edge(10, 1, 2), vff::edge(11, 2, 3),
        vff::edge(12, 3, 1), vff::face(20, {{{10}, {11}, {12}}}, {0, 0, 1}, {vff::rec(2001, vff::num(1, 1))}),
        vff::instance(30, "Chair", 40, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                      {vff::rec(1500, vff::dictionary("dynamic_attributes", {{"price", vff::real_value(2.5)}}))}),
        vff::box(17001, {vff::rec(17002, vff::f64s({0, 0, 0, 1, 0, 0, 0, 2}))}),
        vff::box(19500, {vff::box(19000, {vff::identity(50)}), vff::rec(19501, Bytes(128, 0))}),
    });
    // Definition 40 is the one instance 30 refers to. Its vertex has an id and a position that
    // differ from those of the outer entities, so the two can be told apart.
    const Bytes definitions = vff::box(505, {vff::box(6000, {vff::box(6001, {vff::definition(40, "Chair", {vff::vertex(5, {2, 2, 2})})})})});
    const Bytes tables = vff::cat({
        vff::box(15001, {vff::box(15500, {vff::rec(15501, "Walls"), vff::identity(2), vff::rec(15502, {1})})}),
        vff::box(13000, {vff::identity(1), vff::rec(13004, "Brick")}),
        vff::box(506, {vff::box(13500, {vff::rec(13501, vff::f64s({1, 1, 1})), vff::rec(13502, vff::f64s({0, 0, 0}))})}),
        vff::rec(516, vff::rec(26000, vff::rec(26001, vff::num(86399, 4)))),
        vff::box(519, {vff::box(28000, {vff::box(28001, {vff::box(29000, {vff::box(28500, {vff::rec(28501, "Top")}),
                                                                          vff::rec(29001, vff::num(0x50, 4))})})})}),
        vff::rec(528, vff::box(31000, {vff::rec(31002, {7}), vff::box(31001, {vff::box(31500, {vff::identity(7, 1), vff::rec(31501, "Sky")})})})),
    });
    // The two ends take different forms: 23501 holds a number and a point, 23502 a nested box with
    // no point.
    const Bytes dimension = vff::box(23500, {
        vff::rec(23501, vff::box(21000, {vff::rec(21001, vff::num(1, 4)), vff::rec(21002, vff::f64s({0, 0, 0}))})),
        vff::rec(23502, vff::box(21000, {vff::box(21003, {vff::box(21500, {vff::rec(21501, {1})})})})),
        vff::rec(23503, vff::f64s({1, 0, 0})), vff::rec(23504, vff::f64s({0, 1, 0})), vff::rec(23505, vff::i32(1)),
        vff::rec(23506, vff::f64(2)),
    });
    // The entities come first, so the instance is read before the definition it names and can be
    // resolved only once both are known.
    const Bytes model = vff::cat({entities, definitions, tables, dimension});
    SeedSet& record_seeds = out["skp_vff_records"];
    record_seeds.emplace_back("model", model);
    record_seeds.emplace_back("wrapped", vff::rec(500, model));
    // The three extra bytes follow a complete model, so a reader has taken in all the records
    // before it meets the fault.
    record_seeds.emplace_back("broken_tail", vff::cat({model, Bytes{1, 2, 3}}));
    out["skp_decode_vff"].emplace_back("model", model);
    // Whole files for the scene build: the packaged model above, and the older ones below.
    SeedSet& scenes = out["skp_scene"];
    // Here the records are put into a whole packaged file, while the sets above take the bare
    // records.
    scenes.emplace_back("packaged", skp::package(model));
    // One record without content; the seed "empty" just below is different, with no bytes at all.
    scenes.emplace_back("packaged_empty", skp::package(vff::rec(7)));
    out["skp_decode_vff"].emplace_back("empty", Bytes{});

    SeedSet& descriptions = out["skp_descriptions"];
    // The choice byte tells the kind of description: 0 for a material, 1 for a style, 2 for an
    // environment. Adjacent raw strings join into one text.
    descriptions.emplace_back("material", with_choice(0, std::string_view(
        R"(<materialDocument xmlns:mat="urn:m"><mat:material name="Brick" useTrans="1" trans="0.25" colorRed="10">)"
        R"(<mat:texture textureFilename="b.png" xScale="2"/><pbrmr><enable_roughness>1</enable_roughness>)"
        R"(<roughnessFactor>0.5</roughnessFactor></pbrmr></mat:material></materialDocument>)")));
    descriptions.emplace_back("style", with_choice(1, std::string_view(
        R"(<style name="S"><item id="2002"><variant type="4">-1</variant></item><item id="5001"><variant>)"
        R"(<screenimage name="a"><image path="a.png"/></screenimage></variant></item></style>)")));
    descriptions.emplace_back("environment", with_choice(2, std::string_view(
        R"(<environment ibl_enabled="1" skybox_enabled="0" rotation_angle="-90" skybox_gain="1" reflection_gain="1" ibl_filename="a/b.hdr"/>)")));

    // Older archives: one of each class for a few versions, with the version's choice byte and
    // both ways of reading.
    namespace legacy = korvel_testkit::legacy;
    SeedSet& objects = out["skp_legacy_objects"];
    // Pairs of choice byte and version. The byte tells the target which version to read and the
    // writer gets the version itself, so both must change together. The table for whole files
    // below has other pairs: version 8 is choice 4 here and choice 2 there.
    const std::pair<std::uint8_t, int> versions[] = {{0, 3}, {4, 8}, {9, 17}, {12, 20}};
    for (const auto& [choice, version] : versions) {
        legacy::Writer w(version, 1);
        // Objects refer to earlier ones through the values these calls return, so layer, vertices,
        // edges and definition have to be written before whatever names them.
        const auto layer = legacy::layer(w, {.name = "Walls"});
        legacy::material(w, {.name = "Brick", .texture = legacy::TextureSpec{.bitmap = {1, 2, 3}}});
        const auto a = legacy::vertex(w, {0, 0, 0});
        const auto b = legacy::vertex(w, {1, 0, 0});
        const auto c = legacy::vertex(w, {0, 1, 0});
        // The three edges run a to b, b to c and c to a, which closes the loop of the face.
        const auto e1 = legacy::edge(w, legacy::Ref::to(a), legacy::Ref::to(b));
        const auto e2 = legacy::edge(w, legacy::Ref::to(b), legacy::Ref::to(c));
        const auto e3 = legacy::edge(w, legacy::Ref::to(c), legacy::Ref::to(a));
        legacy::face(w, {.loops = {{{legacy::Ref::to(e1)}, {legacy::Ref::to(e2)}, {legacy::Ref::to(e3)}}}});
        // The entity count has to agree with what the callback writes, here one vertex.
        const auto definition = legacy::definition(w, {.layers = {legacy::Ref::to(layer)},
                                                       .entities = [](legacy::Writer& inner) { legacy::vertex(inner, {2, 2, 2}); },
                                                       .entity_count = 1});
        legacy::instance(w, "CGroup", legacy::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "Box");
        legacy::text(w, "Note");
        legacy::dimension(w, "1", {}, {}, {1, 0, 0}, {0, 1, 0}, 1, 2);
        legacy::construction_line(w, {0, 0, 0}, {1, 0, 0}, 0, 1, version == 17 ? 7 : 4);
        legacy::section_plane(w, {0, 0, 1, 0}, "Cut", "A");
        legacy::attribute_container(w, {{"d", {{"k", 10, {}}}}});
        // The same archive goes in under both ways of reading, with two bytes in front: the
        // version's choice, then the way. The names come out as "every_class_v8" and
        // "every_class_v8_speculative".
        for (const std::uint8_t way : {0, 1}) {
            Bytes seed = {choice, way};
            seed.insert(seed.end(), w.bytes().begin(), w.bytes().end());
            objects.emplace_back("every_class_v" + std::to_string(version) + (way ? "_speculative" : ""), seed);
        }
    }

    // Whole older files: a style camera, materials, layers, a definition, a group and the page
    // list, read whole or broken off; the first byte picks the version.
    SeedSet& files = out["skp_decode_legacy"];
    const std::pair<std::uint8_t, int> file_versions[] = {{0, 5}, {2, 8}, {3, 14}, {5, 17}, {8, 20}, {9, 21}};
    for (const auto& [choice, version] : file_versions) {
        // The broken variant is the same file up to the page list, so it differs only in how that
        // list ends.
        for (const bool broken : {false, true}) {
            legacy::Writer w(version, 3);
            legacy::style_camera(w, {255, 255, 255}, {164, 178, 187});
            legacy::ModelSpec spec;
            spec.materials = {{.name = "Red"}, {.name = "Brick", .texture = legacy::TextureSpec{.bitmap = png}}};
            spec.layers = {{.name = "Layer0"}, {.name = "Walls", .byte_a = 0}};
            // The callback writes two vertices and an edge, which makes the entity count of 3
            // below. The vertices must come first, since the edge refers to them.
            spec.definitions = {{.entities = [](legacy::Writer& inner) {
                                     const auto a = legacy::vertex(inner, {0, 0, 0});
                                     const auto b = legacy::vertex(inner, {1, 0, 0});
                                     legacy::edge(inner, legacy::Ref::to(a), legacy::Ref::to(b));
                                 },
                                 .entity_count = 3,
                                 .name = "Post"}};
            spec.root_count = 1;
            spec.root_entities = [](legacy::Writer& inner) {
                // The definition's slot is taken to be the one right after its class's slot, which
                // holds for the first definition written after the class. The definition must
                // already be in the archive when this callback runs; otherwise the class has no
                // slot and value() has nothing to give.
                const auto definition = inner.class_slot("CComponentDefinition").value() + 1;
                legacy::instance(inner, "CGroup", legacy::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "Entrance");
            };
            // Returns the slots of the layers and materials just written. The page refers to them,
            // so the page list can only come after this section: layers[1] is "Walls" and
            // materials[0] is "Red".
            const auto slots = legacy::model_section(w, spec);
            legacy::PageSpec page{.schema = 12, .name = "Street", .flags = 0x30};
            page.camera = legacy::CameraSpec{};
            page.hidden_layers = {slots.layers[1]};
            page.object_refs = {slots.materials[0]};
            // The broken list announces two pages and holds one.
            legacy::page_list(w, {page}, broken ? 2 : 1);
            // Only the head of the second page follows, and the data ends there.
            if (broken) legacy::page_head(w, "Found", 0xC20, {static_cast<std::uint16_t>(slots.layers[1])});
            // The braces make a list of one byte: choice 9 gives the single byte 9. With
            // parentheses it would be a size, and nine zeros.
            Bytes seed = {choice};
            seed.insert(seed.end(), w.bytes().begin(), w.bytes().end());
            files.emplace_back("model_v" + std::to_string(version) + (broken ? "_broken_pages" : ""), seed);
            // Only unbroken files join the scene seeds. They are built from the writer's bytes and
            // not from seed, because a whole file begins with its own header, such as "{8.0.1}",
            // and has no choice byte.
            if (!broken) {
                const std::string text = "{" + std::to_string(version) + ".0.1}";
                Bytes whole = skp::header(text);
                whole.insert(whole.end(), w.bytes().begin(), w.bytes().end());
                scenes.emplace_back("older_v" + std::to_string(version), whole);
            }
        }
    }

    // Loops for the ear clipper: a square with a square hole, a bow tie, a convex ring.
    SeedSet& clip = out["skp_ear_clip"];
    // Each loop is a point count followed by its x, y pairs, and the 0 at the end stands where
    // another count would. The outer square runs counterclockwise from (0, 0) to 10, the hole
    // clockwise from (3, 3) to 6.
    clip.emplace_back("square_with_hole", Bytes{4, 0, 0, 10, 0, 10, 10, 0, 10, 4, 3, 3, 3, 6, 6, 6, 6, 3, 0});
    // The points (0, 0), (5, 5), (5, 0), (0, 5) make the first and third edges cross at (2.5,
    // 2.5), so the outline cuts itself.
    clip.emplace_back("bow_tie", Bytes{4, 0, 0, 5, 5, 5, 0, 0, 5, 0});
    clip.emplace_back("ring", Bytes{0xFF, 60});

    // Streams for the member decoder: a fixed-code "abc" and a stored block given as they are,
    // and a text for zlib to compress with the picks in front of it.
    SeedSet& inflate = out["skp_inflate"];
    inflate.emplace_back("raw_fixed_abc", korvel_testkit::from_hex("01030000 4b4c4a0600"));
    // After four bytes in front comes the stored block. Its length 3 is followed by the complement
    // 0xFFFC, both little-endian, and then by three bytes of data; changing the data's size means
    // changing both numbers.
    inflate.emplace_back("raw_stored", korvel_testkit::from_hex("03020000 010300fcff616263"));
    // Six bytes of picks stand before the text, and the text is plain here because the target
    // compresses it.
    inflate.emplace_back("compressed_text", concat(Bytes{0, 6, 0, 6, 1, 1}, text_bytes("<v id=\"318\" x=\"25.545\"/><v id=\"183\" x=\"79.5\"/>")));

    SeedSet& values = out["skp_legacy_values"];
    // The choice byte selects which read of the older format the rest goes to, so the bytes of one
    // seed make sense only under their own choice.
    values.emplace_back("tags", with_choice(0, korvel_testkit::from_hex("0000 ffff 0080 fe7f ff7f05000080 ff7f05000000")));
    values.emplace_back("strings", with_choice(1, korvel_testkit::from_hex("fffeff00 fffeff0241004200 fffeffff020041004200 fffeffffffff010000004100")));
    values.emplace_back("dib", with_choice(2, korvel_testkit::from_hex("00000000 04000000 01020304")));
    Bytes camera(139, 0);
    camera = concat(camera, korvel_testkit::from_hex("fffeff 01 4100"));
    // Grows from the present size, so 33 zeros follow the string whatever its length: 139 + 6 + 33
    // = 178 bytes.
    camera.resize(camera.size() + 33, 0);
    values.emplace_back("camera_6", with_choice(4, camera));
    values.emplace_back("attributes",
                        with_choice(5, korvel_testkit::from_hex("00 04feffffff 06000000000000f83f 0701 09feffffff 0afffeff015a00 "
                                                                 "0b02000000070100 0c000000000000f83f "
                                                                 "11000000000000f03f00000000000000400000000000000840")));
}

}  // namespace korvel_fuzz::seeds::skp_seeds
