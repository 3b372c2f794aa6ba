// The class readers of the object archive, over streams from the archive writer: every class in
// every version whose layout differs, and the structural checks that keep numbering in step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "korvel_skp/decode/legacy/archive.hpp"
#include "korvel_skp/decode/legacy/archive/entity_list.hpp"
#include "korvel_skp/decode/legacy/archive/resources.hpp"
#include "korvel_skp/decode/legacy/archive/topology.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/legacy_writer.hpp"

namespace legacy_classes_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace legacy = korvel_skp::decode::legacy;
namespace archive = korvel_skp::decode::legacy::archive;
namespace kinds = korvel_skp::decode::legacy::kinds;
namespace w = korvel_testkit::legacy;

// A byte stream together with the archive that reads it, so that a test can go through the objects
// one by one and then look at the state the archive has built up. The order of the two members
// matters: members are initialised as declared, and archive is built from the bytes member,
// because the parameter b has been moved from by then.
struct Reading {
    Bytes bytes;
    legacy::LegacyArchive archive;
    Reading(Bytes b, int version, std::uint64_t base = 1)
        : bytes(std::move(b)), archive(bytes, version, {}) {
        // Numbering has to start where the writer's did. The base here must equal the second
        // argument of the w::Writer that made the stream, or the slot numbers the writer returned
        // would name other objects in the reader's table.
        archive.next_slot = archive.premodel_limit = base;
    }
    // Reads the object at the cursor and leaves the cursor behind it, so repeated calls walk the
    // stream in order. Without an expected class name the object may be of whatever class the
    // stream holds.
    legacy::DecodeResult<legacy::ObjectRef> next(std::optional<std::string_view> expected = std::nullopt) {
        return archive::read_object(archive, expected);
    }
};

// Only for a reference known to hold an object: both dereferences are unchecked. A vertex is held
// as a point and has to be read through value.point() instead.
const legacy::LegacyObject& object_of(const legacy::ObjectRef& ref) { return **ref.object(); }

// Success gives the empty string, so one EXPECT_EQ against an expected text covers both outcomes,
// and a failing test prints the decoder's own message.
std::string message(const legacy::DecodeResult<legacy::ObjectRef>& r) { return r ? "" : std::string(r.error().message()); }

// The signed value goes in as its 32-bit pattern under type 4. The reader hands such a value back
// as std::int64_t, which is the alternative the tests have to ask std::get for.
w::AttributeSpec integer_attribute(std::string key, std::int32_t v) {
    Bytes value;
    korvel_testkit::put_u32(value, static_cast<std::uint32_t>(v));
    return {std::move(key), 4, value};
}

// The checks below change between versions 3 and 4, 4 and 5, and 5 and 6, and at 17 alone, so
// those neighbours have to stay in the list.
const int versions[] = {3, 4, 5, 6, 8, 13, 14, 15, 16, 17, 18, 19, 20};

// One stream with every class, read back object by object.
TEST(SkpLegacyClasses, EveryClassInEveryVersion) {
    for (const int version : versions) {
        SCOPED_TRACE(version);
        // Numbering starts at 3 instead of 1 here, and the Reading below is given the same base.
        // Slots are handed out in stream order, so each call below returns a number that depends
        // on the calls before it.
        w::Writer wr(version, 3);
        std::vector<std::uint64_t> slots;
        const auto layer = w::layer(wr, {.name = "Walls", .byte_a = 1, .color = {10, 20, 30}});
        const auto plain = w::material(wr, {.name = "Red", .color = {255, 0, 0, 200}, .opacity = 0.5});
        const auto textured = w::material(wr, {.name = "Brick", .texture = w::TextureSpec{.bitmap = {7, 7, 7}, .width = 4, .height = 2}});
        const auto bitmap = w::dib(wr, {1, 2, 3, 4});
        const auto font = w::font(wr);
        // The first vertex also writes the class record, which takes a slot of its own; later ones
        // refer back to it. That is why the tests keep the returned numbers instead of counting
        // objects.
        const auto v1 = w::vertex(wr, {0, 0, 0});
        const auto v2 = w::vertex(wr, {1, 0, 0});
        const auto v3 = w::vertex(wr, {0, 1, 0});
        const auto curve = w::curve(wr);
        const auto arc = w::arc_curve(wr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
        // The header fields get different small numbers so that a field read from the wrong place
        // shows up. The layer tag 9 is compared only as a number.
        const auto e1 = w::edge(wr, w::Ref::to(v1), w::Ref::to(v2), w::Ref::to(curve), {.material = 2, .a = 1, .b = 2, .c = 3, .layer_tag = 9});
        const auto e2 = w::edge(wr, w::Ref::to(v2), w::Ref::to(v3));
        const auto e3 = w::edge(wr, w::Ref::to(v3), w::Ref::to(v1));
        // The three edges run v1 to v2, v2 to v3 and v3 to v1, one closed loop. Only the second
        // use is marked reversed, so the check on index 1 tests both the order of the uses and the
        // flag.
        const auto face = w::face(wr, {.plane = {0, 0, 1, 0}, .loops = {{{w::Ref::to(e1)}, {w::Ref::to(e2), true}, {w::Ref::to(e3)}}},
                                       .back_material = 4});
        // The second dictionary is empty on purpose: it must still come back as an entity, which
        // is why the container is expected to hold two.
        const auto container = w::attribute_container(wr, {{"dims", {integer_attribute("width", 7)}}, {"other", {}}});
        const auto coords = w::face_texture_coords(wr, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, true, false);
        // The callback writes the entities into the middle of the definition through the same
        // writer, so they take slots from the same sequence. entity_count is a separate field and
        // has to agree with the number of entities the callback writes.
        const auto definition = w::definition(wr, {.layers = {w::Ref::to(layer)},
                                                   .entities = [](w::Writer& inner) { w::vertex(inner, {5, 5, 5}); },
                                                   .entity_count = 1, .name = "Chair", .flags = 3, .flag_c = true});
        // Thirteen transform values, with 5, 6 and 7 at indices 9 to 11. The check on
        // transform[10] therefore expects 6.
        const auto instance = w::instance(wr, "CComponentInstance", w::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7, 1}, "Chair#1",
                                          w::Ref::to(container));
        const auto group = w::instance(wr, "CGroup", w::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "Box");
        const auto image = w::image(wr, w::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, Bytes(16, 0x0F));
        const auto relationship = w::relationship(wr, static_cast<std::uint16_t>(v1), 0);
        const auto thumbnail = w::thumbnail(wr);
        const auto camera = w::camera(wr);
        const auto text = w::text(wr, "Note");
        const auto dimension = w::dimension(wr, "12", {.attached = 1, .point = {1, 1, 1}}, {.attached = 0, .point = {2, 2, 2}},
                                            {1, 0, 0}, {0, 1, 0}, 1, 3);
        // The start lies 2 along the direction (1, 0, 0) from the origin, which gives the point
        // (2, 0, 0). The 1e20 stands for an end that does not exist and must come back as no
        // point.
        const auto line = w::construction_line(wr, {0, 0, 0}, {1, 0, 0}, 2, 1e20, version == 17 ? 7 : 4);
        const auto point = w::construction_point(wr, {3, 3, 3});
        const auto plane = w::section_plane(wr, {0, 0, 1, -2}, "Cut", "A");

        Reading r(wr.bytes(), version, 3);
        // Runs until the stream is used up, so a reader that takes too few or too many bytes shows
        // as an error on a following object. ASSERT leaves the test at the first failure; going on
        // from a cursor in the wrong place would only add misleading errors.
        while (r.archive.cursor.remaining() > 0) {
            const auto ref = r.next();
            ASSERT_TRUE(ref) << "at byte " << r.archive.cursor.position << ": " << message(ref);
        }
        // Equal counters mean that reader and writer gave out the same number of slots, including
        // those for class records and nested objects. One slot of difference would shift every
        // later back-reference.
        EXPECT_EQ(r.archive.next_slot, wr.next_slot());
        EXPECT_EQ(r.archive.depth, 0u);
        // Every object, also those read inside others, is in the slot table.
        auto at = [&](std::uint64_t slot) -> const legacy::LegacyObject& {
            return **r.archive.slots.at(slot).value.object();
        };
        // The cast to int makes a failed comparison print as a number.
        auto kind = [&](std::uint64_t slot) { return int(at(slot).kind); };

        const auto& l = at(layer);
        EXPECT_EQ(kind(layer), kinds::layer);
        EXPECT_EQ(l.details().name, "Walls");
        EXPECT_EQ(l.element_byte_a, 1u);
        // The layer was written with three colour values; the fourth, 255, is what the reader must
        // report for it. The material below has its own fourth value, 200, and keeps it.
        EXPECT_EQ(l.details().color, (std::array<std::uint32_t, 4>{10, 20, 30, 255}));
        const auto& m = at(plain);
        EXPECT_EQ(m.details().color, (std::array<std::uint32_t, 4>{255, 0, 0, 200}));
        EXPECT_EQ(m.details().opacity, 0.5);
        const auto& t = at(textured);
        EXPECT_EQ(t.details().texture_width, 4);
        EXPECT_EQ(t.details().texture_name, "t.png");
        // Before version 6 the material record carries the image bytes itself. From 6 on
        // texture_image holds the slot of a separate object, and the bytes are found there.
        if (version < 6) {
            EXPECT_TRUE(t.details().has_image);
            ASSERT_TRUE(t.details().image_bytes);
            EXPECT_EQ(*t.details().image_bytes, (Bytes{7, 7, 7}));
        } else {
            ASSERT_TRUE(at(t.details().texture_image).details().image_bytes);
            EXPECT_EQ(*at(t.details().texture_image).details().image_bytes, (Bytes{7, 7, 7}));
        }
        ASSERT_TRUE(at(bitmap).details().image_bytes);
        EXPECT_EQ(*at(bitmap).details().image_bytes, (Bytes{1, 2, 3, 4}));
        // The font is read for its bytes and its slot, which keep the numbering right, but its
        // record has no kind. The thumbnail and the camera further down are the same.
        EXPECT_EQ(kind(font), kinds::none);
        // A vertex fills its slot with a bare point, so the at() helper, which expects an object,
        // cannot be used for it.
        EXPECT_EQ(**r.archive.slots.at(v2).value.point(), (legacy::Point{1, 0, 0}));
        EXPECT_EQ(kind(curve), kinds::curve);
        const auto& a = at(arc);
        // The arc was written with the values 1 to 14, so each value tells its own position. 11 in
        // arc_words[1] and 14 in arc_triples[3][2] fit three triples, two words and a last triple.
        // The numbers are kept as raw 64-bit words, hence the bit_cast.
        EXPECT_EQ(std::bit_cast<double>(a.details().arc_words[1]), 11.0);
        EXPECT_EQ(std::bit_cast<double>(a.details().arc_triples[3][2]), 14.0);
        const auto& edge = at(e1);
        EXPECT_EQ(edge.start_vertex, v1);
        EXPECT_EQ(edge.end_vertex, v2);
        EXPECT_EQ(edge.curve(), curve);
        EXPECT_EQ(edge.layer, 9u);
        // A version 3 element has no such byte to read, and the field stays 0; OlderLayouts checks
        // that case.
        if (version > 3) {
            EXPECT_EQ(edge.element_byte_c, 3u);
        }
        const auto& f = at(face);
        EXPECT_EQ(f.lists().plane(), (legacy::InlineList<double, 4>{0, 0, 1, 0}));
        // The sizes are asserted, not just expected, because the lines after them index into the
        // lists.
        ASSERT_EQ(f.lists().loops().size(), 1u);
        ASSERT_EQ(f.lists().loops()[0]->lists().edge_uses().size(), 3u);
        EXPECT_EQ(f.lists().loops()[0]->lists().edge_uses()[1]->edge, e2);
        EXPECT_TRUE(f.lists().loops()[0]->lists().edge_uses()[1]->reversed);
        EXPECT_EQ(f.back_material, 4u);
        const auto& c = at(container);
        ASSERT_EQ(c.lists().entities().size(), 2u);
        EXPECT_EQ(object_of(c.lists().entities()[0]).details().name, "dims");
        EXPECT_EQ(std::get<std::int64_t>(object_of(c.lists().entities()[0]).details().dictionary.at("width").value), 7);
        const auto* tc = at(coords).texture_coords();
        ASSERT_NE(tc, nullptr);
        // The front values run from 1 to 9 and the back values from 9 to 1. If the two were
        // swapped, both of these checks would see 1 instead of 9.
        EXPECT_EQ(tc->front[8], 9);
        EXPECT_EQ(tc->back[0], 9);
        EXPECT_TRUE(tc->front_textured && !tc->back_textured);
        const auto& d = at(definition);
        EXPECT_EQ(kind(definition), kinds::component_definition);
        EXPECT_EQ(d.details().name, "Chair");
        // The expression spells AB sixteen times: a 16-byte identifier written as 32 upper-case
        // hex digits.
        EXPECT_EQ(d.details().guid, std::string(32, 'A').replace(1, 31, "BABABABABABABABABABABABABABABAB"));
        ASSERT_EQ(d.lists().entities().size(), 1u);
        EXPECT_EQ(**d.lists().entities()[0].value.point(), (legacy::Point{5, 5, 5}));
        // The written flags value 3 has to set both a and b, while c comes from a field of its
        // own.
        EXPECT_TRUE(d.details().definition_flag_a && d.details().definition_flag_b && d.details().definition_flag_c);
        const auto& i = at(instance);
        EXPECT_EQ(kind(instance), kinds::component_instance);
        EXPECT_EQ(i.details().definition, definition);
        EXPECT_EQ(i.details().transform[10], 6);
        // The writer is given the name in every version, but below version 5 the instance must
        // come back without one.
        EXPECT_EQ(i.details().name, version >= 5 ? "Chair#1" : "");
        EXPECT_EQ(i.attribute_container(), container);
        // A group has a class name of its own in the stream but is read as a component instance,
        // so code that has to tell them apart cannot do it by kind.
        EXPECT_EQ(kind(group), kinds::component_instance);
        const auto& im = at(image);
        EXPECT_EQ(im.details().definition, definition);
        EXPECT_EQ(im.details().guid, "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F");
        EXPECT_EQ(kind(relationship), kinds::relationship);
        EXPECT_EQ(kind(thumbnail), kinds::none);
        EXPECT_EQ(kind(camera), kinds::none);
        EXPECT_EQ(at(text).details().text, "Note");
        const auto& dim = at(dimension);
        ASSERT_TRUE(dim.details().dimension);
        EXPECT_EQ(dim.details().text, "12");
        EXPECT_EQ(dim.details().dimension->first_end.point, (legacy::Point{1, 1, 1}));
        // The second end was written with a point but with attached 0, and comes back without a
        // point.
        EXPECT_FALSE(dim.details().dimension->second_end.point);
        // The expected offset is the cross product of the two directions, (1, 0, 0) and (0, 1, 0),
        // which is (0, 0, 1), times the last argument, 3.
        EXPECT_EQ(dim.details().dimension->offset, (legacy::Point{0, 0, 3}));
        const auto& cl = at(line);
        EXPECT_EQ(cl.details().start_point, (legacy::Point{2, 0, 0}));
        EXPECT_FALSE(cl.details().end_point);
        // The length is state of the archive, not of the line: it is worked out at a construction
        // line and kept for those that follow.
        EXPECT_EQ(r.archive.trailer_length, version == 17 ? 7u : 4u);
        EXPECT_EQ(at(point).details().position, (legacy::Point{3, 3, 3}));
        const auto& sp = at(plane);
        EXPECT_EQ(sp.lists().plane(), (legacy::InlineList<double, 4>{0, 0, 1, -2}));
        EXPECT_EQ(sp.details().name, "Cut");
        EXPECT_EQ(sp.details().second_name, "A");
    }
}

// An edge, and an edge use of it whose parent tag is `parent`, read with `current_loop` at 10.
struct EdgeUseCase {
    Reading reading;
    // Byte offset of the edge use's class record, from which the tests compute where the cursor
    // must stand after a failure.
    std::uint64_t use_position = 0;
};
// Builds the edge use field by field so that the parent tag can be set freely; no loop has to
// exist in slot 10. Returned with the vertices and the edge already read, so the next read meets
// the edge use.
EdgeUseCase edge_use_reading(std::uint64_t parent) {
    w::Writer wr(8, 1);
    const auto a = w::vertex(wr, {0, 0, 0});
    const auto b = w::vertex(wr, {1, 0, 0});
    const auto e = w::edge(wr, w::Ref::to(a), w::Ref::to(b));
    const std::size_t at = wr.size();
    wr.begin("CEdgeUse");
    w::entity_header(wr);
    wr.back_ref(e).u8(1).back_ref(parent);
    EdgeUseCase c{Reading(wr.bytes(), 8), at};
    // EXPECT instead of ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.reading.next());
    // Set by hand because no loop is being read around this edge use. The reader compares the
    // parent tag with this number.
    c.reading.archive.current_loop = 10;
    return c;
}

TEST(SkpLegacyClasses, EdgeUseParentAndGaps) {
    // pending tells whether a gap in the numbering may be discovered at this edge use, and
    // reserved is the size of the gap that must then be recorded, 0 for none.
    struct Case {
        const char* name;
        std::uint64_t parent;
        bool pending;
        std::string_view error;
        std::uint64_t reserved;
    };
    // The tag must equal the current loop. Only with a pending reserve may it lie above, by at
    // most 4,096: 4106 - 10 = 4096 is taken as a gap of that size, while 4107 is refused and
    // reserves nothing.
    const Case cases[] = {
        {"expected parent", 10, false, "", 0},
        {"one below", 9, false, "edge-use parent mismatch", 0},
        {"4,096 above with a pending reserve", 10 + 4096, true, "", 4096},
        {"4,097 above with a pending reserve", 10 + 4097, true, "edge-use parent mismatch", 0},
        {"4,096 above without", 10 + 4096, false, "edge-use parent mismatch", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = edge_use_reading(c.parent);
        auto& archive = t.reading.archive;
        // The slot from which a gap would be reserved. Reading a text object sets it in real use,
        // as TextDelimiterAndConstructionTrailer checks.
        if (c.pending) archive.pending_reserve = 2;
        const auto use = t.reading.next();
        EXPECT_EQ(message(use), c.error);
        EXPECT_EQ(archive.reserved_total, c.reserved);
        if (c.reserved) {
            // The whole distance is booked as one range starting at the pending slot, and the
            // pending mark is used up, so the same mark cannot explain a second gap.
            EXPECT_EQ(archive.reserved, (std::vector<legacy::ReservedRange>{{2, c.reserved}}));
            EXPECT_FALSE(archive.pending_reserve);
        }
        if (!c.error.empty()) {
            // Back to just after the reversed byte: the class record (12 bytes + name), the
            // null entity header and the edge's back-reference came before it.
            EXPECT_EQ(archive.cursor.position, t.use_position + 6 + 8 + 2 + 2 + 1);
        }
    }
    auto fresh = edge_use_reading(10);
    // Cuts the stream just before the parent tag, 19 bytes into the edge use. The two bytes put in
    // its place read as 0x8001, little-endian: the high bit marks a new object of the class in
    // slot 1, where a reference to an existing loop has to stand.
    fresh.reading.bytes.resize(fresh.use_position + 6 + 8 + 2 + 2 + 1);
    fresh.reading.bytes.insert(fresh.reading.bytes.end(), {0x01, 0x80});
    // The changed stream is read from the start by a new archive, since the class and object slots
    // exist only after the first three objects have been read. current_loop is not set: a new
    // object is refused as a parent whatever the loop.
    legacy::LegacyArchive replay(fresh.reading.bytes, 8, {});
    replay.next_slot = 1;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(archive::read_object(replay));
    EXPECT_EQ(archive::read_object(replay).error().message(), "edge-use parent is a new object");
}

// Five top-level entities whose third is of a class without a reader.
Bytes five_with_unknown_third(std::uint64_t& third_at) {
    w::Writer wr(8, 1);
    w::vertex(wr, {0, 0, 0});
    w::vertex(wr, {1, 0, 0});
    // Taken before the class record is written, because a failed entity has to be undone back to
    // its tag and not to its contents.
    third_at = wr.size();
    wr.begin("CVertexX");
    // Without a reader nothing tells how long the object is. The two vertices behind it are intact
    // but cannot be reached.
    wr.zeros(30);
    w::vertex(wr, {2, 0, 0});
    w::vertex(wr, {3, 0, 0});
    return wr.bytes();
}

TEST(SkpLegacyClasses, SpeculativeListsUndoTheFailingEntity) {
    std::uint64_t third_at = 0;
    const Bytes bytes = five_with_unknown_third(third_at);
    Reading speculative(bytes, 8);
    auto& archive = speculative.archive;
    // The last argument makes the read speculative: an entity that fails ends the list with a
    // warning and what was read so far is returned. Two of the five entities asked for come back
    // here.
    const auto list = archive::entity_list::read_entity_list(archive, 5, true);
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(archive.warnings, std::vector<std::string>{"SketchUp legacy entity list ended early at byte " +
                                                         std::to_string(third_at) + ": no legacy reader for CVertexX"});
    // Slots 1 to 3 (the vertex class and two vertices) stay; the unknown class and its object are gone.
    EXPECT_EQ(archive.next_slot, 4u);
    // The table must shrink together with next_slot. A leftover class entry would let a later tag
    // resolve to a class that was never properly read.
    EXPECT_EQ(archive.slots.size(), 3u);
    EXPECT_FALSE(archive.class_slot("CVertexX"));
    EXPECT_EQ(archive.cursor.position, third_at);
    EXPECT_FALSE(archive.trace);
    EXPECT_TRUE(archive.gap_counters.empty() && archive.inline_slots.empty());

    // The same bytes in a fresh archive, this time not speculative: the third entity's error is
    // passed on unchanged and the two good vertices are not returned.
    Reading strict(bytes, 8);
    const auto failed = archive::entity_list::read_entity_list(strict.archive, 5, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no legacy reader for CVertexX");

    // A cancellation is never absorbed.
    int asked = 0;
    // Built directly because Reading passes an empty callback. The callback says yes when asked
    // for the third time, so the stop falls inside the list; even with the speculative flag set it
    // must come out as an error and not as a shorter list.
    legacy::LegacyArchive cancelled(bytes, 8, [&] { return ++asked == 3; });
    cancelled.next_slot = 1;
    EXPECT_EQ(archive::entity_list::read_entity_list(cancelled, 5, true).error().kind(), korvel_skp::DecodeErrorKind::Cancelled);
}

TEST(SkpLegacyClasses, InlineObjectsOfAConnectionCountAsEntities) {
    w::Writer wr(8, 1);
    std::uint64_t first = 0, second = 0;
    // The two vertices are written inside the dimension, in its first end. The slots are captured
    // by reference, as they are known only once the writer calls this.
    const auto connection = [&](w::Writer& out) {
        out.u16(0).u32(1);
        first = w::vertex(out, {1, 1, 1});
        out.u32(1);
        second = w::vertex(out, {2, 2, 2});
    };
    w::dimension(wr, "d", {.attached = 1, .connection = connection}, {.attached = 1}, {1, 0, 0}, {0, 1, 0}, 0, 1);
    w::vertex(wr, {9, 9, 9});  // the next tag is no back-reference to either
    Reading r(wr.bytes(), 8);
    // At the top level the stream holds just two objects, yet three are asked for: the dimension
    // and its two inline vertices fill the list. The vertex at (9, 9, 9) is left unread; were the
    // inline ones not counted, it would take the second place.
    const auto list = archive::entity_list::read_entity_list(r.archive, 3, false);
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(*(*list)[0].class_name, "CDimensionLinear");
    EXPECT_EQ((*list)[1].slot, first);
    EXPECT_EQ((*list)[2].slot, second);
    const auto& dimension = *(*(*list)[0].object())->details().dimension;
    EXPECT_FALSE(dimension.first_end.attached);  // its connection was not empty
    EXPECT_FALSE(dimension.first_end.reference);
}

TEST(SkpLegacyClasses, FaceLoopCount) {
    // The limit is inclusive: 10,000 loops are accepted and one more is refused.
    for (const std::uint32_t count : {10'000u, 10'001u}) {
        SCOPED_TRACE(count);
        w::Writer wr(8, 1);
        wr.begin("CFace");
        w::entity_header(wr);
        w::drawbase(wr);
        wr.f64(0).f64(0).f64(1).f64(0).u32(count);
        // Null references are enough here, since the count is what is tested and a null loop is
        // accepted.
        for (std::uint32_t i = 0; i < count; ++i) wr.null_ref();
        wr.u16(0);
        Reading r(wr.bytes(), 8);
        EXPECT_EQ(message(r.next()), count == 10'000 ? "" : "implausible loop count");
    }
}

TEST(SkpLegacyClasses, TextDelimiterAndConstructionTrailer) {
    for (const std::uint8_t delimiter : {5, 9}) {
        SCOPED_TRACE(int(delimiter));
        w::Writer wr(8, 1);
        w::text(wr, "Label", delimiter);
        Reading r(wr.bytes(), 8);
        const auto text = r.next();
        EXPECT_EQ(message(text), delimiter == 5 ? "" : "text delimiter not found");
        if (text) {
            EXPECT_EQ(object_of(*text).details().text, "Label");
            // After a text the numbering may have a gap, so the reader notes the next free slot as
            // the place for it. An edge use read later decides whether there is one.
            EXPECT_EQ(r.archive.pending_reserve, r.archive.next_slot);
        }
    }
    // The first line works the trailer out (4, from the object 4 bytes on); the second skips
    // the stored 4 although its own bytes would probe as 0.
    w::Writer wr(8, 1);
    w::construction_line(wr, {0, 0, 0}, {0, 0, 1}, 0, 0, 4);
    w::construction_line(wr, {0, 0, 0}, {0, 0, 1}, 1e20, 9.9e19, 4);
    Reading r(wr.bytes(), 8);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.archive.trailer_length, 4u);
    const auto second = r.next();
    ASSERT_TRUE(second) << message(second);
    // A start of 1e20 means no start, while 9.9e19, just below it, is still an ordinary distance
    // and gives an end point.
    EXPECT_FALSE(object_of(*second).details().start_point);
    EXPECT_TRUE(object_of(*second).details().end_point);
    // Ending exactly at the last byte shows that the second line's trailer was skipped with the
    // stored length.
    EXPECT_EQ(r.archive.cursor.position, wr.size());
}

TEST(SkpLegacyClasses, TextureSizeBlocksAndMaterials) {
    // One version on each side of 6, where the image moves out of the material record into an
    // object of its own, so the size block is looked for in both layouts.
    for (const int version : {5, 8}) {
        // Gaps of 16 and 20 bytes are both accepted; 18, between them, must give an error and not
        // a size read from the wrong bytes.
        for (const std::size_t gap : {16u, 18u, 20u}) {
            SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(gap));
            w::Writer wr(version, 1);
            w::material(wr, {.name = "T", .texture = w::TextureSpec{.bitmap = {1}, .width = 3, .name = "tex.jpg",
                                                                      .alt_mode = 2, .mode = 1, .opacity = 0.25, .size_gap = gap}});
            Reading r(wr.bytes(), version);
            const auto material = r.next();
            EXPECT_EQ(message(material), gap == 18 ? "texture size block misaligned" : "");
            if (!material) continue;
            const auto& m = object_of(*material);
            EXPECT_EQ(m.details().texture_width, 3);
            EXPECT_EQ(m.details().texture_name, "tex.jpg");
            EXPECT_TRUE(m.details().texture_alt_mode);
            EXPECT_EQ(m.details().texture_mode, 1u);
            EXPECT_EQ(m.details().opacity, 0.25);
            EXPECT_EQ(m.details().color, (std::array<std::uint32_t, 4>{1, 2, 3, 255}));
        }
    }
    w::Writer wr(8, 1);
    w::material(wr, {.name = "Plain", .color = {10, 20, 30, 40}, .opacity = std::nullopt});
    Reading r(wr.bytes(), 8);
    // Copies the object on purpose: the result of next() is a temporary that is gone at the end of
    // this statement, and a reference taken through it could dangle.
    const auto plain = object_of(*r.next());
    EXPECT_EQ(plain.details().color, (std::array<std::uint32_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(plain.details().opacity, 0);  // the flag byte after the f64 is 0
}

TEST(SkpLegacyClasses, LayerCorrections) {
    namespace resources = archive::resources;
    {
        // Twelve zero bytes and, 16 bytes on, a class reference to CLayer: the 16 bytes are skipped.
        for (const std::size_t zeros : {12u, 11u}) {
            SCOPED_TRACE(zeros);
            w::Writer wr(8, 1);
            w::layer(wr, {.name = "A"});
            const std::size_t after = wr.size();
            // The filler is 16 bytes long in both rounds; only the number of leading zeros
            // differs. With 11 zeros the pattern does not match and the cursor must stay right
            // behind the first layer, although a layer tag does follow 16 bytes on.
            wr.zeros(zeros).raw(Bytes(16 - zeros, 0x11));
            w::layer(wr, {.name = "B"});
            Reading r(wr.bytes(), 8);
            ASSERT_TRUE(r.next());
            EXPECT_EQ(r.archive.cursor.position, zeros == 12 ? after + 16 : after);
        }
    }
    {
        // A layer followed by the tags of two layers read before: the first is passed over.
        w::Writer wr(8, 1);
        const auto a = w::layer(wr, {.name = "A"});
        const auto b = w::layer(wr, {.name = "B"});
        w::layer(wr, {.name = "C"});
        const std::size_t after = wr.size();
        // Each tag takes two bytes, so the expected cursor, after + 2, rests on the tag of the
        // second layer, which is left for the next read.
        wr.back_ref(a).back_ref(b);
        Reading r(wr.bytes(), 8);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.next());
        EXPECT_EQ(r.archive.cursor.position, after + 2);
    }
    {
        // A name followed at once by a string marker keeps element_byte_a at 0.
        w::Writer wr(8, 1);
        wr.begin("CLayer");
        w::entity_header(wr);
        // Name and next string stand back to back, with no byte between them. The values 1, 2 and
        // 3 are the colour; finding 3 at index 2 shows that the absent byte has not shifted what
        // follows.
        wr.string("Bare").string("").u16(0).u8(1).u8(2).u8(3).u8(0).string("").zeros(21);
        Reading r(wr.bytes(), 8);
        const auto layer = r.next();
        ASSERT_TRUE(layer) << message(layer);
        EXPECT_EQ(object_of(*layer).element_byte_a, 0u);
        EXPECT_EQ(object_of(*layer).details().color[2], 3u);
    }
    {
        // The layer run: null tags skipped, layers read while a layer starts, nothing else.
        w::Writer wr(8, 1);
        wr.u16(0).u16(0);
        w::layer(wr, {.name = "A"});
        w::layer(wr, {.name = "B"});
        w::vertex(wr, {0, 0, 0});
        Reading r(wr.bytes(), 8);
        std::vector<std::uint64_t> slots;
        ASSERT_TRUE(resources::read_layer_list(r.archive, false, &slots, nullptr));
        // Slot 1 went to the class record, so the layers are 2 and 3. The null tags in front take
        // no slots, and the vertex ends the run without an error.
        EXPECT_EQ(slots, (std::vector<std::uint64_t>{2, 3}));
        // A stream that starts with a plain tag, 9, holds no layer run. That is a success with
        // nothing read, and the cursor must not move.
        Reading none(from_hex("0900 0000"), 8);
        ASSERT_TRUE(resources::read_layer_list(none.archive, false, &slots, nullptr));
        EXPECT_EQ(none.archive.cursor.position, 0u);
    }
}

TEST(SkpLegacyClasses, OlderLayouts) {
    // A version-3 face keeps a material where the attribute container stands.
    w::Writer wr(3, 1);
    const auto red = w::material(wr, {.name = "Red"});
    w::face(wr, {.container = w::Ref::to(red), .loops = {}});
    Reading r(wr.bytes(), 3);
    ASSERT_TRUE(r.next());
    const auto face = r.next();
    ASSERT_TRUE(face) << message(face);
    // The reference stands in the same place in the stream as the container of later versions, so
    // the version alone decides which field it fills.
    EXPECT_EQ(object_of(*face).material, red);
    EXPECT_FALSE(object_of(*face).attribute_container());

    // The drawing-element header: version 4 skips no byte after the third element byte.
    struct Case {
        int version;
        const char* hex;
    };
    // Tags are little-endian: 0200 is material 2 and 0900 is layer 9. The ee in the version 5
    // stream is the byte to be skipped; reading it as part of the layer tag would give another
    // layer. The version 3 stream has five bytes before the layer, from which neither a material
    // nor a third byte is set.
    const Case cases[] = {{4, "0200 01 0000 02 03 0900"}, {5, "0200 01 0000 02 03 ee 0900"}, {3, "0000000000 0900"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The cursor starts directly at the header, with no class record before it, so the header
        // reader is called on an empty record instead of going through next().
        Reading header(from_hex(c.hex), c.version);
        legacy::LegacyObject record;
        ASSERT_TRUE(archive::topology::read_drawbase_layer(header.archive, record));
        EXPECT_EQ(record.layer, 9u);
        EXPECT_EQ(record.material, c.version > 3 ? 2u : 0u);
        EXPECT_EQ(record.element_byte_c, c.version > 3 ? 3u : 0u);
        // Every byte has to be used up, which catches a version that skips one byte too many or
        // too few.
        EXPECT_EQ(header.archive.cursor.position, header.bytes.size());
    }
    // ff7f announces a tag of 32 bits, here 0x80000005. Its high bit marks a new object, as 0x8000
    // does in the short form, and a layer has to be a reference to an existing one.
    Reading long_layer(from_hex("0000000000 ff7f 05000080"), 3);
    legacy::LegacyObject record;
    EXPECT_EQ(archive::topology::read_drawbase_layer(long_layer.archive, record).error().message(), "drawbase layer: unexpected class");
}

TEST(SkpLegacyClasses, AttributesAndDefinitions) {
    w::Writer wr(8, 1);
    // The key "a" comes twice. The later value wins, so the dictionary has two entries and "a" is
    // 3.
    w::attribute_named(wr, "dict", {integer_attribute("a", 1), integer_attribute("b", 2), integer_attribute("a", 3)});
    Reading r(wr.bytes(), 8);
    const auto named = r.next();
    ASSERT_TRUE(named) << message(named);
    EXPECT_EQ(object_of(*named).details().dictionary.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(object_of(*named).details().dictionary.at("a").value), 3);

    // The container ends right after its header, with no end mark for the list. Running out of
    // bytes there must be an error and not count as an empty container.
    w::Writer container(8, 1);
    container.begin("CAttributeContainer");
    w::entity_header(container);
    Reading unterminated(container.bytes(), 8);
    EXPECT_EQ(message(unterminated.next()), "binary read exceeds buffer");

    // Version 20 finds the entity count behind an empty string; a stream whose count is 0 and
    // has nothing plausible nearby gives an empty definition; 5,000,001 is refused.
    for (const std::uint32_t count : {1u, 0u}) {
        w::Writer def(20, 1);
        w::definition(def, {.entities = [&](w::Writer& out) {
                                for (std::uint32_t i = 0; i < count; ++i) w::vertex(out, {1, 1, 1});
                            },
                            .entity_count = count});
        Reading read(def.bytes(), 20);
        const auto d = read.next();
        ASSERT_TRUE(d) << message(d);
        EXPECT_EQ(object_of(*d).lists().entities().size(), count);
    }
    w::Writer huge(8, 1);
    // No entities are written, so it is the count alone that is refused, before the reader tries
    // to go through millions of objects.
    w::definition(huge, {.entity_count = 5'000'001});
    Reading read_huge(huge.bytes(), 8);
    EXPECT_EQ(message(read_huge.next()), "implausible def entities");

    // The thumbnail must start within 96 bytes of the identifier strings.
    for (const std::size_t extra : {86u, 87u}) {
        SCOPED_TRACE(extra);
        w::Writer far(8, 1);
        far.begin("CComponentDefinition");
        w::entity_header(far);
        far.zeros(20).u32(0).u16(0).u32(0).u32(0).u32(0);
        far.u16(0).raw(Bytes(16, 1)).string("far").string("").string("").u32(0);
        // The filler is extra + 9 bytes: with 86 it is 95 bytes long and the thumbnail is found,
        // with 87 it is 96 bytes long and the search gives up. The value 0x11 keeps it from
        // looking like a class record, which starts with ffff.
        far.raw(Bytes(extra + 9, 0x11));
        w::thumbnail(far);
        Reading read_far(far.bytes(), 8);
        EXPECT_EQ(message(read_far.next()), extra == 86 ? "" : "definition thumbnail not found");
    }
}

TEST(SkpLegacyClasses, BitmapsAndRelationships) {
    struct Case {
        const char* hex;
        std::string_view error;
    };
    // The length field is little-endian: 255 with no bytes behind it is implausible, 18 with two
    // bytes left is a truncation. The relationship may use the short and the long tag form, and
    // its references 5 and 1 are accepted although no object was read into those slots. 0180 is
    // 0x8001, a new object, and is refused.
    const Case cases[] = {
        {"ffff 0100 0400 43446962 00000000 00000000", ""},
        {"ffff 0100 0400 43446962 00000000 ff000000", "implausible dib length"},
        {"ffff 0100 0400 43446962 00000000 12000000 0102", "legacy archive truncated"},
        {"ffff 0100 0d00 4352656c6174696f6e73686970 0000 0500 ff7f 01000000", ""},
        {"ffff 0100 0d00 4352656c6174696f6e73686970 0000 0180 0000", "entity ref is a new object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        Reading r(from_hex(c.hex), 8);
        EXPECT_EQ(message(r.next()), c.error);
    }
}

}  // namespace

namespace {

// The class records in the older real files: the ones without a reader end an entity list
// where they appear. A change in this set fails the test.
TEST(SkpLegacyClasses, ClassRecordsOfRealFiles) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Kept by hand. A class that gets a reader has to be added here and, if it is in the expected
    // set at the end, removed there.
    const std::set<std::string> readable = {
        "CVertex", "CEdge", "CEdgeUse", "CLoop", "CFace", "CLayer", "CMaterial", "CDib", "CSkFont", "CText",
        "CDimensionLinear", "CConstructionLine", "CConstructionPoint", "CSectionPlane", "CCamera", "CCurve", "CArcCurve",
        "CRelationship", "CThumbnail", "CAttributeContainer", "CAttributeNamed", "CFaceTextureCoords", "CImage",
        "CComponentInstance", "CGroup", "CComponentDefinition"};
    std::set<std::string> unknown;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        const Bytes bytes = korvel_testkit::read_file(entry.path());
        const auto header = korvel_skp::header::read_header(bytes);
        // A packaged file holds its data in an archive, where a search of the raw bytes would find
        // no class records.
        if (!header || korvel_skp::zip::open_archive(*header)) continue;  // not SketchUp, or packaged
        ++files;
        // Looks at each offset instead of parsing, because parsing would stop at the first class
        // without a reader and hide those behind it. A class record is ffff, two bytes, a 16-bit
        // name length and the name.
        for (std::size_t p = 0; p + 6 <= bytes.size(); ++p) {
            if (bytes[p] != 0xFF || bytes[p + 1] != 0xFF) continue;
            // Low byte first: 07 00 gives 7. The shift binds tighter than the or, and both bytes
            // are widened to int before it.
            const std::size_t n = bytes[p + 4] | bytes[p + 5] << 8;
            // ffff also turns up by chance in other data, so length, first letter and characters
            // have to fit as well. The bounds test stands before bytes[p + 6] is read, which
            // matters at the end of the file.
            if (n < 2 || n > 40 || p + 6 + n > bytes.size() || bytes[p + 6] != 'C') continue;
            const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(p + 6), bytes.begin() + static_cast<std::ptrdiff_t>(p + 6 + n));
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char above 127 may be.
            if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
                continue;
            if (!readable.contains(name)) unknown.insert(name);
        }
    }
    // Guards the check below: with an empty or incomplete folder fewer classes would turn up. The
    // number has to be changed together with the set of files.
    EXPECT_EQ(files, 67u);
    EXPECT_EQ(unknown, (std::set<std::string>{"CCustomLineStyle", "CSchemaZipFile", "CSkpStyle", "CVersionMap", "CViewPage"}));
}

}  // namespace
}  // namespace legacy_classes_test
