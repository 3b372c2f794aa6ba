// Older files into the decoded model: the conversion of single objects, the assembly of entity
// lists, and the road as a whole over files from the archive writer.

#include "korvel_skp/decode/legacy.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/legacy/archive.hpp"
#include "korvel_skp/decode/legacy/archive/walk.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"

namespace legacy_road_test {
namespace {

using korvel_skp::DecodeErrorKind;
using korvel_skp::SkpFailureKind;
using korvel_testkit::Bytes;
namespace decode = korvel_skp::decode;
namespace legacy = korvel_skp::decode::legacy;
namespace w = korvel_testkit::legacy;

using Object = legacy::LegacyObject;

// Objects made by hand live as long as the test program, as an archive's live as long as it.
legacy::SharedObject shared(Object o) {
    // The store is built on the first call and serves every later one, so a handle can sit in
    // several lists and slots after the local Object it came from is gone.
    static legacy::ObjectStore store;
    return store.keep(std::move(o));
}

// Every reference made here has the class name "C", so the assembly tests show that entries are
// told apart by the object's kind and not by its class name.
legacy::ObjectRef ref_to(std::uint64_t slot, const legacy::SharedObject& object) {
    return legacy::ObjectRef{object, legacy::reader::class_name_rc("C"), slot};
}

// An archive with nothing read, whose slots a test fills by hand.
struct Slots {
    // Declared before the archive, because members are built in this order and the archive's
    // initializer uses it.
    Bytes none;
    legacy::LegacyArchive archive{none, 17, {}};
    void put(std::uint64_t slot, legacy::ObjectValue value, std::string_view name = "C") {
        archive.set_slot(slot, legacy::SlotEntry{std::move(value), legacy::reader::class_name_rc(name)});
    }
    // A point is first kept in the archive's own point store, and the slot gets what keep returns.
    // Passing a Point picks this overload, so callers need not know about that step.
    void put(std::uint64_t slot, const legacy::Point& point, std::string_view name = "CVertex") {
        put(slot, archive.points.keep(point), name);
    }
};

TEST(SkpLegacyConversion, NumbersAndTexts) {
    EXPECT_EQ(legacy::decimal_i32(0), "");
    EXPECT_EQ(legacy::decimal_i32(7), "7");
    EXPECT_EQ(legacy::decimal_i32(-3), "-3");
    // The positive counterpart of this value does not fit in 32 bits, so a conversion that negates
    // first would overflow here.
    EXPECT_EQ(legacy::decimal_i32(INT32_MIN), "-2147483648");

    Slots s;
    // The layer number is turned into text as a signed 32-bit value: 0xFFFFFFFD becomes "-3", and
    // 0 becomes an empty text rather than "0".
    for (const auto& [layer, text] : {std::pair{0u, ""}, {7u, "7"}, {0xFFFF'FFFDu, "-3"}}) {
        Object instance;
        instance.kind = legacy::kinds::component_instance;
        instance.layer = layer;
        instance.more().name = "Chair";
        instance.more().definition = 12;
        instance.more().transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7, 1};
        const auto record = legacy::assemble_instance(instance, s.archive);
        EXPECT_EQ(record.layer_ref_text, text);
        EXPECT_EQ(record.name, "Chair");
        EXPECT_EQ(record.definition_ref, 12u);
        ASSERT_EQ(record.transform.size(), 13u);
        // The record holds the transform as bit patterns, so the number has to be cast back before
        // it is compared. Index 9 is the first of the three offsets 5, 6, 7.
        EXPECT_EQ(std::bit_cast<double>(record.transform[9]), 5);
    }
}

// Without a texture name of its own, a material's texture is called after the material, with an
// extension chosen from the first bytes of the image: 89 50 4E 47 gives .png, FF D8 FF gives .jpg.
// Transparency is 1 minus opacity, held between 0 and 1, so opacity 1.5 gives 0, -1 gives 1 and
// 0.25 gives 0.75.
TEST(SkpLegacyConversion, Materials) {
    Slots s;
    Object image;
    image.kind = legacy::kinds::dib;
    image.more().image_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    // The bitmap lies in slot 40 as an object of its own. The jpg material carries no bytes and
    // reaches them through texture_image.
    s.put(40, shared(image));
    struct Case {
        const char* what;
        Object material;
        std::string texture_name;
        double transparency;
    };
    Object png;
    png.more().name = "Brick";
    png.more().has_image = true;
    png.more().image_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47});
    png.more().opacity = 1.5;
    Object jpg;
    jpg.more().name = "Wood";
    jpg.more().texture_image = 40;
    jpg.more().opacity = -1;
    // Still points at slot 40. Its own texture name is taken as it stands, so .jpeg is not changed
    // to the .jpg that the bytes would give.
    Object named = jpg;
    named.more().texture_name = "oak.jpeg";
    named.more().opacity = 0.25;
    for (const Case& c : {Case{"png bytes", png, "Brick.png", 0}, Case{"jpeg bytes behind a slot", jpg, "Wood.jpg", 1},
                          Case{"its own name", named, "oak.jpeg", 0.75}}) {
        SCOPED_TRACE(c.what);
        const auto record = legacy::assemble_material(c.material, s.archive);
        ASSERT_TRUE(record.texture);
        EXPECT_EQ(record.texture->name, c.texture_name);
        EXPECT_EQ(record.transparency, c.transparency);
        ASSERT_TRUE(record.texture->image);
        EXPECT_EQ((*record.texture->image)->size(), 4u);
        // The texture holds the bitmap's own bytes, not a copy of them.
        const Object& bitmap = c.material.details().has_image ? c.material : image;
        // Comparing addresses works for the slot case too: the stored object is a copy of image,
        // but both copies point to the same byte vector.
        EXPECT_EQ(record.texture->image->get(), bitmap.details().image_bytes.get());
    }
    // With neither image bytes nor an image slot there is no texture at all, whatever the name and
    // opacity say.
    Object plain;
    plain.more().name = "Paint";
    plain.more().opacity = 1;
    EXPECT_FALSE(legacy::assemble_material(plain, s.archive).texture);
}

// The slots are filled by hand as a walk would leave them: vertices in 1 and 2, an edge in 3, a
// material in 9 and an attribute container in 20. The faces are not put into slots; they reach the
// assembly through the list as 10 and 11, and it follows their slot numbers to the rest.
TEST(SkpLegacyAssembly, FacesEdgesAndTheirMaterials) {
    Slots s;
    s.put(1, legacy::Point{0, 0, 0}, "CVertex");
    s.put(2, legacy::Point{1, 0, 0}, "CVertex");
    Object material;
    material.kind = legacy::kinds::material;
    material.more().name = "Stone";
    s.put(9, shared(material), "CMaterial");
    Object edge;
    edge.kind = legacy::kinds::edge;
    edge.start_vertex = 1;
    edge.end_vertex = 2;
    edge.element_byte_b = 1;
    edge.layer = 0xFFFF'FFFE;
    const auto shared_edge = shared(edge);
    s.put(3, shared_edge, "CEdge");

    // Two faces share the edge; the second uses it reversed, and its loop also names a slot
    // that holds nothing.
    // The first face's texture placement is in its attribute container, beside an object of
    // another kind that is passed over.
    legacy::FaceTextureCoords placement;
    // The front values run from 0 to 8 and the back values from 10 to 18, so a mix-up of the two
    // sides would show in the frames compared below.
    for (std::size_t i = 0; i < 9; ++i) {
        placement.front[i] = double(i);
        placement.back[i] = double(10 + i);
    }
    placement.back_textured = true;
    Object coords;
    coords.kind = legacy::kinds::face_texture_coords;
    coords.set_texture_coords(&placement);
    Object container;
    container.kind = legacy::kinds::attribute_container;
    container.more_lists().write_entities() = {ref_to(3, shared_edge), ref_to(21, shared(coords))};
    s.put(20, shared(container), "CAttributeContainer");

    // Builds a face with one loop. The direction of its edge use and its front material vary; the
    // plane, the back material and the dangling use are the same for both faces.
    auto face_with = [&](bool reversed, std::uint32_t front) {
        Object use;
        use.kind = legacy::kinds::edge_use;
        use.edge = 3;
        use.reversed = reversed;
        Object missing = use;
        // Nothing is in slot 77. This use must drop out of the loop without failing the face,
        // which is why the loops expected below have a single entry.
        missing.edge = 77;
        Object loop;
        loop.kind = legacy::kinds::loop;
        loop.more_lists().write_edge_uses() = {shared(use), shared(missing)};
        Object face;
        face.kind = legacy::kinds::face;
        face.more_lists().write_loops() = {shared(loop)};
        face.more_lists().write_plane() = {0, 0, 1, 0};
        face.material = front;
        face.back_material = 0xFFFF'FFFF;
        // Just the unreversed face gets the container, so the other one shows what a face without
        // texture placement looks like.
        if (!reversed) face.set_attribute_container(20);
        return shared(face);
    };
    const std::vector<legacy::ObjectRef> list = {ref_to(10, face_with(false, 9)), ref_to(11, face_with(true, 55))};
    decode::EntitySet set;
    std::map<std::uint64_t, std::string> names;
    // Conversion works on the caller's names map, so the material names met on the way can be read
    // from it afterwards. The empty last argument means that there is no cancel check.
    ASSERT_TRUE(legacy::assemble_entities(set, list, legacy::Conversion{s.archive, names}, {}));
    ASSERT_EQ(set.edges.size(), 1u);
    EXPECT_EQ(set.edges.at(3), (std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{1, 2}));
    // The edge's element_byte_b of 1 arrives as flag value 8.
    EXPECT_EQ(set.edge_flags.at(3), 8u);
    // The 32-bit layer 0xFFFFFFFE is widened with its sign, so it compares equal to -2 in 64 bits
    // and not to 4,294,967,294.
    EXPECT_EQ(set.edge_layers.at(3), static_cast<std::uint64_t>(-2));
    EXPECT_EQ(set.vertices.size(), 2u);
    ASSERT_EQ(set.faces.size(), 2u);
    // A loop entry is the edge's slot and a direction, 1 as stored or -1 when the use is reversed.
    // The shared edge itself is entered once, under slot 3.
    EXPECT_EQ(set.faces.at(10).loops, (decode::FaceLoops{{{3, 1}}}));
    EXPECT_EQ(set.faces.at(11).loops, (decode::FaceLoops{{{3, -1}}}));
    EXPECT_EQ(set.faces.at(10).normal, (decode::Point3{0, 0, 1}));
    ASSERT_TRUE(set.faces.at(10).front_texture_frame && set.faces.at(10).back_texture_frame);
    EXPECT_EQ(*set.faces.at(10).front_texture_frame, placement.front);
    EXPECT_EQ(*set.faces.at(10).back_texture_frame, placement.back);
    EXPECT_TRUE(!set.faces.at(10).front_textured && set.faces.at(10).back_textured);
    EXPECT_FALSE(set.faces.at(11).front_texture_frame || set.faces.at(11).back_textured);
    // The front material found in the slots is named; one that is not still keeps its number;
    // the back material -1 is no material.
    EXPECT_EQ(set.faces.at(10).material_ref, 9u);
    EXPECT_EQ(set.faces.at(11).material_ref, 55u);
    EXPECT_FALSE(set.faces.at(10).back_material_ref);
    EXPECT_EQ(names, (std::map<std::uint64_t, std::string>{{9, "Stone"}}));
    // Slot 3 holds an edge and not a material: the number comes back unchanged and the map gains
    // no name.
    EXPECT_EQ(korvel_skp::geometry::decode_helper(3, s.archive, names), 3u);
    EXPECT_EQ(names.size(), 1u);

    // A cancel check that answers at once fails before the first entry.
    decode::EntitySet untouched;
    const auto cancelled = legacy::assemble_entities(untouched, list, legacy::Conversion{s.archive, names}, [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), DecodeErrorKind::Cancelled);
    EXPECT_TRUE(untouched.faces.empty());

    // With the numbers below the archive's next slot (marked as they are put in), the shared
    // edge is entered once, and the same list into another set gives that set all of it again.
    s.archive.next_slot = 100;
    // Both rounds use the same archive with a fresh set. Marks left by round 0 must not make round
    // 1 believe that the edge and its vertices are already entered.
    for (int round = 0; round < 2; ++round) {
        decode::EntitySet again;
        ASSERT_TRUE(legacy::assemble_entities(again, list, legacy::Conversion{s.archive, names}, {}));
        EXPECT_EQ(again.edges.size(), 1u);
        EXPECT_EQ(again.vertices.size(), 2u);
        EXPECT_EQ(again.edge_flags.at(3), 8u);
        EXPECT_EQ(again.faces.at(10).loops, set.faces.at(10).loops);
        EXPECT_EQ(again.faces.at(11).loops, set.faces.at(11).loops);
    }
}

// A whole older file: a style camera in front, two materials, two layers, a definition with a
// face, a top-level group of it and the given page tail.
Bytes older_file(std::string_view version, int major, const std::function<void(w::Writer&)>& pages) {
    // Slot numbers follow from the order of writing, so the start number and the style camera both
    // decide that "Red" lands in slot 6. Changing either means changing the material number in the
    // face below and the slots the tests expect.
    w::Writer out(major, 3);
    w::style_camera(out, {255, 255, 255}, {164, 178, 187});
    w::ModelSpec spec;
    spec.materials = {w::MaterialSpec{"Red"}, w::MaterialSpec{"Glass", {0, 0, 200, 255}, 0.5}};
    w::LayerSpec walls{"Walls", 0, {20, 40, 60}};
    spec.layers = {w::LayerSpec{"Layer0"}, walls};
    w::DefinitionSpec post;
    post.name = "Post";
    // Counts what the callback writes directly: three vertices and the face. The three edges are
    // written inside the face's loop and do not count.
    post.entity_count = 4;
    post.entities = [](w::Writer& o) {
        const auto a = w::vertex(o, {0, 0, 0});
        const auto b = w::vertex(o, {1, 0, 0});
        const auto c = w::vertex(o, {0, 1, 0});
        w::FaceSpec f;
        f.drawbase.material = 6;  // the slot of "Red"
        // The callback is run when the face writes its loop, so the edge is stored in place at its
        // first use, while its ends refer back to vertices already written.
        const auto e1 = w::Ref::make_new([=](w::Writer& x) { return w::edge(x, w::Ref::to(a), w::Ref::to(b)); });
        const auto e2 = w::Ref::make_new([=](w::Writer& x) { return w::edge(x, w::Ref::to(b), w::Ref::to(c)); });
        const auto e3 = w::Ref::make_new([=](w::Writer& x) { return w::edge(x, w::Ref::to(c), w::Ref::to(a)); });
        f.loops = {{w::UseSpec{e1}, w::UseSpec{e2}, w::UseSpec{e3}}};
        w::face(o, f);
    };
    spec.definitions = {post};
    spec.root_count = 1;
    spec.root_entities = [](w::Writer& o) {
        // A class record takes a slot of its own and its first object the next one, so one past
        // the class slot is "Post".
        const auto definition = o.class_slot("CComponentDefinition").value() + 1;
        w::instance(o, "CGroup", w::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "Entrance");
    };
    w::model_section(out, spec);
    pages(out);
    return w::file("{" + std::string(version) + "}", out);
}

// Takes a file through header reading and checked decoding as a caller would. The member bytes
// must stay declared before model: the constructor moves the argument into it, and run then reads
// the member, which has to be filled by that time.
struct Decoded {
    Bytes bytes;
    std::expected<decode::DecodedModel, korvel_skp::SkpFailure> model;
    Decoded(Bytes b, korvel_skp::SkpCancel cancel = {}) : bytes(std::move(b)), model(run(cancel)) {}
    std::expected<decode::DecodedModel, korvel_skp::SkpFailure> run(const korvel_skp::SkpCancel& cancel) {
        const auto header = korvel_skp::header::read_header(bytes);
        // A header that cannot be read ends here as NotSketchUp, so later checks of the kind tell
        // this failure from those of the decoder.
        if (!header) return std::unexpected(korvel_skp::SkpFailure{SkpFailureKind::NotSketchUp, std::string(header.error())});
        return korvel_skp::geometry::decode_checked(*header, 1 << 20, cancel);
    }
};

TEST(SkpLegacyRoad, OlderFileIntoTheDecodedModel) {
    w::PageSpec scene;
    scene.name = "Street";
    scene.flags = 0x20;
    const Decoded d(older_file("17.3.116", 17, [&](w::Writer& out) {
        // The layer's slot can be asked for in this callback because the model section, with its
        // layers, is already written by then. One past the class slot is "Layer0", two past it
        // "Walls". Page flag 0x20 goes with the hidden-layer list.
        scene.hidden_layers = {out.class_slot("CLayer").value() + 2};
        w::page_list(out, {scene});
    }));
    ASSERT_TRUE(d.model) << d.model.error().message;
    const decode::DecodedModel& m = *d.model;
    EXPECT_EQ(m.version_text, "{17.3.116}");
    EXPECT_EQ(m.material_names, (std::map<std::uint64_t, std::string>{{6, "Red"}, {7, "Glass"}}));
    EXPECT_EQ(m.materials_by_name.at("Glass")->transparency, 0.5);
    EXPECT_EQ(m.layer_order, (std::vector<std::string>{"Layer0", "Walls"}));
    // The colour is packed with red in the lowest byte: 20, 40, 60 are 0x14, 0x28, 0x3C and give
    // 0x3C2814.
    EXPECT_EQ(m.layer_colours.at("Walls"), 0x3C2814u);
    EXPECT_FALSE(m.layer_flags.at("Walls"));
    EXPECT_TRUE(m.layer_flags.at("Layer0"));
    ASSERT_EQ(m.definitions.size(), 1u);
    const auto& post = m.definitions.begin()->second;
    EXPECT_EQ(post.name, "Post");
    ASSERT_EQ(post.entities.faces.size(), 1u);
    EXPECT_EQ(post.entities.faces.begin()->second.material_ref, 6u);
    EXPECT_EQ(post.entities.edges.size(), 3u);
    ASSERT_EQ(m.root.entities.instances.size(), 1u);
    EXPECT_EQ(m.root.entities.instances[0].name, "Entrance");
    EXPECT_EQ(m.root.entities.instances[0].definition_ref, m.definitions.begin()->first);
    ASSERT_EQ(m.scenes.size(), 1u);
    EXPECT_EQ(m.scenes[0].name, "Street");
    EXPECT_EQ(m.scenes[0].hidden_layers.size(), 1u);
    EXPECT_EQ(m.style_colours, (std::pair{decode::Rgb{255, 255, 255}, decode::Rgb{164, 178, 187}}));
    ASSERT_TRUE(m.legacy_reading);
    // The decoder is handed no slot base, so this number has to be worked out from the file
    // itself.
    EXPECT_EQ(m.legacy_reading->slot_base, 5u);
    EXPECT_FALSE(m.legacy_reading->scenes_recovered);
}

TEST(SkpLegacyRoad, DamagedPagesAreRecovered) {
    // A page list that breaks off after its first page, and a recoverable head after it.
    const Decoded d(older_file("16.0.1", 16, [](w::Writer& out) {
        w::PageSpec first;
        first.name = "Cut short";
        // The count says 2 but one page is written, so the second page is read out of the head
        // that follows and the whole list fails. What the failed list had already read is dropped:
        // "Cut short" must not turn up among the scenes.
        w::page_list(out, {first}, 2);
        w::page_head(out, "Found again", 0xC00);
    }));
    ASSERT_TRUE(d.model) << d.model.error().message;
    ASSERT_TRUE(d.model->legacy_reading);
    EXPECT_TRUE(d.model->legacy_reading->scenes_recovered);
    ASSERT_EQ(d.model->scenes.size(), 1u);
    EXPECT_EQ(d.model->scenes[0].name, "Found again");
}

TEST(SkpLegacyRoad, DefinitionsAssembledAsReadAndReadAgain) {
    // Two definitions, then a top-level face whose loop uses an edge of the first one: its
    // objects were given back once it was assembled, so the file is read again keeping them.
    auto edge_slot = std::make_shared<std::uint64_t>(0);
    // The edge's slot is known only once the writer runs the callback. The inner lambdas copy the
    // shared pointer, so they all write to one number, and note_edge keeps "Second" from
    // overwriting the slot noted for "First".
    auto definition_of = [&](std::string name, bool note_edge) {
        w::DefinitionSpec d;
        d.name = std::move(name);
        // Two vertices and the face; the edge made inside the loop is not counted.
        d.entity_count = 3;
        d.entities = [=](w::Writer& o) {
            const auto a = w::vertex(o, {0, 0, 0});
            const auto b = w::vertex(o, {2, 0, 0});
            w::FaceSpec f;
            const auto e = w::Ref::make_new([=](w::Writer& x) {
                const auto slot = w::edge(x, w::Ref::to(a), w::Ref::to(b));
                if (note_edge) *edge_slot = slot;
                return slot;
            });
            f.loops = {{w::UseSpec{e}}};
            w::face(o, f);
        };
        return d;
    };
    // The definitions are written before the root entities, so edge_slot is already filled when
    // the root face refers to it.
    auto file_with = [&](bool edge_again) {
        w::Writer out(17, 3);
        w::ModelSpec spec;
        spec.layers = {w::LayerSpec{"Layer0"}};
        spec.definitions = {definition_of("First", true), definition_of("Second", false)};
        // The count has to agree with the callback below, which writes one face or nothing.
        spec.root_count = edge_again ? 1 : 0;
        spec.root_entities = [&](w::Writer& o) {
            if (!edge_again) return;
            w::FaceSpec f;
            f.loops = {{w::UseSpec{w::Ref::to(*edge_slot)}}};
            w::face(o, f);
        };
        w::model_section(out, spec);
        w::page_list(out, {});
        return w::file("{17.3.116}", out);
    };
    // Without the reuse, what the definitions gave is enough. With it, the root face needs an edge
    // from "First", and the result for both definitions must come out the same as before.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again);
        const Decoded d(file_with(again));
        ASSERT_TRUE(d.model) << d.model.error().message;
        const decode::DecodedModel& m = *d.model;
        ASSERT_EQ(m.definitions.size(), 2u);
        for (const auto& [slot, definition] : m.definitions) {
            EXPECT_EQ(definition.entities.faces.size(), 1u) << definition.name;
            ASSERT_EQ(definition.entities.edges.size(), 1u) << definition.name;
            EXPECT_EQ(definition.entities.vertices.size(), 2u) << definition.name;
        }
        EXPECT_EQ(m.definitions.begin()->second.name, "First");
        // "First" is written first and so comes first here. Its edge must still carry the slot
        // that the writer noted.
        EXPECT_EQ(m.definitions.begin()->second.entities.edges.begin()->first, *edge_slot);
        ASSERT_EQ(m.root.entities.faces.size(), again ? 1u : 0u);
        if (!again) continue;
        // The edge and its ends as the first definition has them.
        ASSERT_EQ(m.root.entities.edges.size(), 1u);
        EXPECT_EQ(m.root.entities.edges.begin()->first, *edge_slot);
        const auto& ends = m.root.entities.edges.begin()->second;
        const auto& first = m.definitions.begin()->second.entities;
        ASSERT_EQ(m.root.entities.vertices.size(), 2u);
        // The ends are looked up by the same slots in both sets, so the root has its own entries
        // for the vertices and they agree with those of the definition.
        EXPECT_EQ(m.root.entities.vertices.at(*ends.start()), first.vertices.at(*ends.start()));
        EXPECT_EQ(m.root.entities.vertices.at(*ends.end()), (std::array<double, 3>{2, 0, 0}));
    }
}

TEST(SkpLegacyRoad, RoadAndFailures) {
    // Without the package marker, version 21 and above are object archives too.
    const Decoded newer(older_file("21.0.0", 21, [](w::Writer&) {}));
    // The page callback writes nothing, and a file without a page list still decodes.
    ASSERT_TRUE(newer.model) << newer.model.error().message;
    EXPECT_EQ(newer.model->root.entities.instances.size(), 1u);

    struct Case {
        std::string version;
        SkpFailureKind kind;
        std::string message;
    };
    // 3,000,000,000 is above the signed 32-bit limit of 2,147,483,647 and is refused while the
    // header is read. The other two fail in the walk with the same text, but the kind depends on
    // the major version: 26 counts as a damaged file, 27 as an unsupported one. The messages show
    // the version without its braces.
    for (const Case& c : {Case{"{3000000000.0.0}", SkpFailureKind::Unsupported,
                               "SketchUp 3000000000.0.0: Legacy major version out of range | stage=header"},
                          {"{26.0.0}", SkpFailureKind::Malformed,
                           "SketchUp 26.0.0: legacy .skp parse failed | stage=legacy_walk"},
                          {"{27.0.0}", SkpFailureKind::Unsupported,
                           "SketchUp 27.0.0: legacy .skp parse failed | stage=legacy_walk"}}) {
        SCOPED_TRACE(c.version);
        Bytes file = korvel_testkit::skp::header(c.version);
        // The zeros give the walk bytes to read after the header but no model to find.
        file.resize(file.size() + 200, 0);
        const Decoded d(file);
        ASSERT_FALSE(d.model);
        EXPECT_EQ(d.model.error(), (korvel_skp::SkpFailure{c.kind, c.message}));
    }

    // A cancel that lets the walk finish stops the assembly.
    const Bytes file = older_file("17.3.116", 17, [](w::Writer&) {});
    // A first walk over the same file, never cancelled, counts how often the walk asks. Taking the
    // number from a run keeps the test valid if the walk comes to check more or less often.
    int walk_checks = 0;
    {
        const auto header = korvel_skp::header::read_header(file).value();
        ASSERT_TRUE(legacy::reader::walk_archive(header.data, header.length, 17, header.header_length, [&] {
            ++walk_checks;
            return false;
        }));
    }
    int asked = 0;
    // With n checks in the walk, calls 1 to n answer false and call n + 1 answers true, so the
    // first check after the walk is the one that stops.
    const Decoded stopped(file, [&] { return ++asked > walk_checks; });
    ASSERT_FALSE(stopped.model);
    // The stage in the message shows that the stop came in the assembly; a stop in the walk would
    // not name legacy_defs.
    EXPECT_EQ(stopped.model.error(),
              (korvel_skp::SkpFailure{SkpFailureKind::Cancelled, "SketchUp 17.3.116: legacy document assembly failed | stage=legacy_defs"}));
}

}  // namespace
}  // namespace legacy_road_test
