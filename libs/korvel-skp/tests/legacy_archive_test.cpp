// The object archive of older files: tags, slots, reserved ranges, class references, depth,
// probes, connection records and the count seek. Hand-written bytes pin the format's own
// examples; the archive writer spells longer streams.

#include "korvel_skp/decode/legacy/archive.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel_skp/decode/legacy/archive/walk.hpp"
#include "korvel_testkit/legacy_writer.hpp"

namespace legacy_archive_test {
namespace {

using korvel_skp::DecodeErrorKind;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace legacy = korvel_skp::decode::legacy;
namespace archive = korvel_skp::decode::legacy::archive;
namespace w = korvel_testkit::legacy;

// An archive over bytes that the test keeps, numbering from `base`.
struct Reading {
    Bytes bytes;
    legacy::LegacyArchive archive;
    Reading(Bytes b, int version, std::uint64_t base = 1, std::function<bool()> cancel = {})
        : bytes(std::move(b)), archive(bytes, version, std::move(cancel)) {
        archive.next_slot = archive.premodel_limit = base;
    }
};

std::string error_of(const legacy::DecodeResult<legacy::ObjectRef>& r) { return r ? "" : std::string(r.error().message()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SkpLegacyArchive, HandWrittenTags) {
    {
        Reading r(from_hex("0000"), 8);
        const auto ref = archive::read_object(r.archive);
        ASSERT_TRUE(ref);
        EXPECT_FALSE(ref->present());
        EXPECT_EQ(r.archive.cursor.position, 2u);
    }
    {
        // A vertex of version 8: class record (schema 1, "CVertex"), a null entity header, x y z.
        Reading r(from_hex("ffff 0100 0700 43566572746578 0000"
                           "000000000000f03f 0000000000000040 0000000000000840"
                           "ff7f 02000000  ff7f 01000080 0000 0000000000001040 0000000000001440 0000000000001840"),
                  8);
        const auto first = archive::read_object(r.archive);
        ASSERT_TRUE(first) << error_of(first);
        EXPECT_EQ(first->slot, 2u);
        EXPECT_EQ(**first->value.point(), (legacy::Point{1, 2, 3}));
        // FF 7F 02 00 00 00 is a back-reference to tag 2; FF 7F 01 00 00 80 a class reference to class 1.
        const auto back = archive::read_object(r.archive);
        EXPECT_EQ(back->slot, 2u);
        EXPECT_EQ(**back->value.point(), (legacy::Point{1, 2, 3}));
        const auto second = archive::read_object(r.archive);
        ASSERT_TRUE(second) << error_of(second);
        EXPECT_EQ(second->slot, 3u);
        EXPECT_EQ(*second->class_name, "CVertex");
        EXPECT_EQ(r.archive.next_slot, 4u);
    }
    // A class name of 41 bytes is refused, 40 is read (and then lacks a reader).
    Reading forty_one(from_hex("ffff 0100 2900") + Bytes(41, 'C'), 8);
    EXPECT_EQ(error_of(archive::read_object(forty_one.archive)), "implausible legacy class name");
    Reading forty(from_hex("ffff 0100 2800") + Bytes(40, 'C'), 8);
    EXPECT_EQ(error_of(archive::read_object(forty.archive)), "no legacy reader for " + std::string(40, 'C'));
    // A name that is not UTF-8 is registered with U+FFFD.
    Reading bad_name(from_hex("ffff 0100 0200 43ff"), 8);
    EXPECT_EQ(error_of(archive::read_object(bad_name.archive)), "no legacy reader for C\xEF\xBF\xBD");
    EXPECT_TRUE(bad_name.archive.class_slot("C\xEF\xBF\xBD"));
}

TEST(SkpLegacyArchive, BackReferencesAndReservedRanges) {
    w::Writer writer(8, 1);
    const auto first = w::vertex(writer, {1, 1, 1});   // class 1, object 2
    for (int i = 0; i < 12; ++i) w::vertex(writer, {double(i), 0, 0});  // objects 3 to 14
    Reading r(writer.bytes(), 8);
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(archive::read_object(r.archive));
    EXPECT_EQ(first, 2u);
    r.archive.reserved = {{10, 3}};
    r.archive.reserved_total = 3;
    struct Case {
        std::uint16_t tag;
        std::string_view class_name;
        std::uint64_t slot;
    };
    const Case cases[] = {{9, "CVertex", 9}, {11, "reserved", 11}, {14, "CVertex", 11}, {12, "reserved", 12}, {13, "CVertex", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        Reading tag_reading(Bytes{static_cast<std::uint8_t>(c.tag), 0}, 8);
        tag_reading.archive.slots = r.archive.slots;
        tag_reading.archive.reserved = r.archive.reserved;
        const auto ref = archive::read_object(tag_reading.archive);
        ASSERT_TRUE(ref) << error_of(ref);
        EXPECT_EQ(*ref->class_name, c.class_name);
        EXPECT_EQ(ref->slot, c.slot);
    }
    EXPECT_EQ(r.archive.resolve_object_tag(14), 11u);
    EXPECT_FALSE(r.archive.resolve_object_tag(11));
    EXPECT_FALSE(r.archive.resolve_object_tag(-1));
    EXPECT_FALSE(r.archive.resolve_object_tag(1));  // the class record's slot

    Reading premodel(from_hex("0400 0a00 0100"), 8, 5);
    EXPECT_EQ(*archive::read_object(premodel.archive)->class_name, "premodel");
    EXPECT_EQ(error_of(archive::read_object(premodel.archive)), "legacy backref to unknown slot");
    premodel.archive.slots[1] = legacy::SlotEntry::of_class(legacy::reader::class_name_rc("CVertex"));
    EXPECT_EQ(error_of(archive::read_object(premodel.archive)), "legacy backref to class");
}

TEST(SkpLegacyArchive, ClassReferencesToUnregisteredClasses) {
    // A class reference to class 7, then a material of version 8 with a plain colour.
    w::Writer body(8, 1);
    w::entity_header(body);
    body.string("Red").u16(0).u8(255).u8(0).u8(0).u8(255).string("").zeros(8).f64(1).u8(1);
    const Bytes bytes = from_hex("0780") + body.bytes();
    Reading expected(bytes, 8, 20);
    const auto material = archive::read_object(expected.archive, "CMaterial");
    ASSERT_TRUE(material) << error_of(material);
    EXPECT_EQ(*material->class_name, "CMaterial");
    EXPECT_EQ(material->slot, 20u);
    EXPECT_EQ(expected.archive.class_slot("CMaterial"), 7u);
    EXPECT_TRUE(expected.archive.is_class_slot(7));
    EXPECT_EQ((*material->object())->details().name, "Red");
    Reading unexpected(bytes, 8, 20);
    EXPECT_EQ(error_of(archive::read_object(unexpected.archive)), "unknown legacy class slot");
    // A class reference to an object's slot.
    Reading to_object(from_hex("0280"), 8);
    to_object.archive.slots[2] = legacy::SlotEntry{legacy::EmptyValue{}, legacy::reader::class_name_rc("CVertex")};
    EXPECT_EQ(error_of(archive::read_object(to_object.archive)), "class ref points to object");
}

// A typed reference names its class exactly: names of the same length that differ in their
// first, middle or last byte are told apart, for the lengths compared in different ways.
TEST(SkpLegacyArchive, TypedReferencesCompareWholeNames) {
    struct Case {
        const char* object;
        std::string_view expected;
        bool same;
    };
    const Case cases[] = {
        {"camera", "CCamera", true},      {"camera", "CVertex", false},     {"camera", "CCamerb", false},
        {"camera", "DCamera", false},     {"font", "CSkFont", true},        {"font", "CSkFonu", false},
        {"material", "CMaterial", true},  {"material", "CMaterian", false}, {"material", "DMaterial", false},
        {"material", "CMaterIal", false}, {"dib", "CDib", true},            {"dib", "CDic", false},
        {"curve", "CCurve", true},        {"curve", "CCurva", false},       {"camera", "CCamer", false},
    };
    for (const Case& c : cases) {
        w::Writer wr(8);
        const std::string_view object = c.object;
        if (object == "camera") w::camera(wr);
        if (object == "font") w::font(wr);
        if (object == "material") w::material(wr, {.name = "Brick"});
        if (object == "dib") w::dib(wr, {1, 2, 3});
        if (object == "curve") w::curve(wr);
        Reading r(wr.bytes(), 8);
        const auto ref = archive::read_typed_ref(r.archive, c.expected);
        EXPECT_EQ(static_cast<bool>(ref), c.same) << c.object << " as " << c.expected;
        if (!c.same && !ref) {
            EXPECT_EQ(error_of(ref).rfind("expected legacy " + std::string(c.expected) + ", found C", 0), 0u) << error_of(ref);
        }
    }
}

// Readers that keep only a reference's slot take a shorter way for back-references; whatever
// the tag, it gives what the full reference gives: the slot, or the same failure, with the
// cursor in the same place.
TEST(SkpLegacyArchive, TypedSlotsAnswerAsTypedReferences) {
    struct Case {
        const char* bytes;
        std::string_view expected;
        std::uint64_t base = 1;
        bool reserve = false;
        bool cancel = false;
    };
    const Case cases[] = {
        {"0200", "CVertex"},                   // a vertex
        {"ff7f 02000000", "CVertex"},          // the same, by a long tag
        {"0300", "CVertex"},                   // a face where a vertex is expected
        {"0300", "CFace"},                     // the face as a face
        {"0400", "CVertex"},                   // the slot of the class expected
        {"0500", "CVertex"},                   // an object still being read, whatever its class
        {"0900", "CVertex"},                   // a slot never given
        {"0100", "CVertex", 5},                // a slot before the model
        {"0000", "CVertex"},                   // nothing
        {"02", "CVertex"},                     // a tag cut short
        {"0300", "CVertex", 1, true},          // a reserved tag
        {"0600", "CVertex", 1, true},          // past a reserved range, the face's slot
        {"0200", "CVertex", 1, false, true},   // a cancelled reading
        {"0480", "CVertex"},                   // a new vertex, cut short
        {"ff7f 03000000", "CVertex"},          // a face by a long tag where a vertex is expected
        {"ff7f 09000000", "CVertex"},          // a long tag to a slot never given
        {"ff7f 0200", "CVertex"},              // a long tag cut short
        {"ff7f 00000000", "CVertex"},          // a long tag to no slot
        {"ff7f 02000000", "CVertex", 1, false, true},  // a long tag in a cancelled reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " as " + std::string(c.expected));
        auto reading = [&] {
            auto r = std::make_unique<Reading>(from_hex(c.bytes), 8, c.base, [cancel = c.cancel] { return cancel; });
            auto& a = r->archive;
            a.slots[2] = legacy::SlotEntry{legacy::ObjectValue(a.points.keep({1, 2, 3})), legacy::reader::class_name_rc("CVertex")};
            a.slots[3] = legacy::SlotEntry{legacy::ObjectValue(&a.objects.make()), legacy::reader::class_name_rc("CFace")};
            a.slots[4] = legacy::SlotEntry::of_class(legacy::reader::class_name_rc("CVertex"));
            a.slots[5] = legacy::SlotEntry{legacy::EmptyValue{}, legacy::reader::class_name_rc("CFace")};
            if (c.reserve) {
                a.reserved = {{3, 3}};
                a.reserved_total = 3;
            }
            return r;
        };
        const auto full = reading();
        const auto fast = reading();
        const auto ref = archive::read_typed_ref(full->archive, c.expected);
        const auto slot = archive::read_typed_slot(fast->archive, c.expected);
        ASSERT_EQ(static_cast<bool>(slot), static_cast<bool>(ref)) << error_of(ref);
        if (ref)
            EXPECT_EQ(*slot, ref->slot);
        else
            EXPECT_EQ(slot.error().message(), ref.error().message());
        EXPECT_EQ(fast->archive.cursor.position, full->archive.cursor.position);
    }
}

// A typed reference to a new object of a registered class takes a shorter way than the general
// object reference; it answers as that reference checked against the class expected: the same
// object, slot and failure, the cursor and the numbering left in the same place.
TEST(SkpLegacyArchive, TypedReferencesToRegisteredClassesAnswerAsObjectReferences) {
    const std::string vertex = "0000 000000000000f03f 0000000000000040 0000000000000840";
    struct Case {
        std::string bytes;
        std::string_view expected;
        bool cancel = false;
        std::uint64_t depth = 0;
    };
    const Case cases[] = {
        {"0480" + vertex, "CVertex"},                // a new vertex
        {"0480" + vertex, "CEdge"},                  // the vertex where an edge is expected
        {"0480 00", "CVertex"},                      // its header cut short
        {"0480" + vertex.substr(0, 21), "CVertex"},  // its point cut short
        {"0380" + vertex, "CVertex"},                // a class reference to an object's slot
        {"0980" + vertex, "CVertex"},                // a class slot never given: taken as the one expected
        {"0480" + vertex, "CVertex", true},          // a cancelled reading
        {"0480" + vertex, "CVertex", false, 256},    // nested as deep as objects go
        {"0480" + vertex, "CVertex", false, 255},    // one level less
        {"ff7f 04000080" + vertex, "CVertex"},       // the class by a long tag
        {"ff7f 04000080" + vertex, "CEdge"},         // the same where an edge is expected
        {"ff7f 040000", "CVertex"},                  // a long tag cut short
        {"ff7f 03000080" + vertex, "CVertex"},       // a long class reference to an object's slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + " as " + std::string(c.expected));
        auto reading = [&] {
            auto r = std::make_unique<Reading>(from_hex(c.bytes), 8, 10, [cancel = c.cancel] { return cancel; });
            auto& a = r->archive;
            a.slots[3] = legacy::SlotEntry{legacy::ObjectValue(&a.objects.make()), legacy::reader::class_name_rc("CFace")};
            a.slots[4] = legacy::SlotEntry::of_class(a.keep_name("CVertex"));
            a.depth = c.depth;
            return r;
        };
        const auto general = reading();
        const auto typed = reading();
        auto expected = archive::read_object(general->archive, c.expected);
        if (expected && !expected->value.empty() && *expected->class_name != c.expected)
            expected = std::unexpected(korvel_skp::DecodeError(DecodeErrorKind::Runtime, "expected legacy " + std::string(c.expected) +
                                                                                              ", found " + *expected->class_name));
        const auto ref = archive::read_typed_ref(typed->archive, c.expected);
        ASSERT_EQ(static_cast<bool>(ref), static_cast<bool>(expected)) << error_of(ref) << " / " << error_of(expected);
        if (ref) {
            EXPECT_EQ(ref->slot, expected->slot);
            EXPECT_EQ(*ref->class_name, *expected->class_name);
            EXPECT_EQ(**ref->value.point(), **expected->value.point());
        } else {
            EXPECT_EQ(ref.error(), expected.error());
        }
        EXPECT_EQ(typed->archive.cursor.position, general->archive.cursor.position);
        EXPECT_EQ(typed->archive.next_slot, general->archive.next_slot);
        EXPECT_EQ(typed->archive.depth, general->archive.depth);
    }
}
// Each class record makes a name of its own, even for a class met before: 80 records, vertices
// and curves in turn, more names than the readers the archive keeps at hand, then an object of
// each class again, last first. Every object is read by its own class's reader.
// A face whose loop, edge uses, edges and vertices are all read inside it: the first time with a
// record of each class, the second time by references to the classes registered then, which
// the readers of the topology take a shorter way. Either way a reading stops alike: nested as
// deep as objects go, or cancelled at any of its checks; in files whose entities start with a
// header and in older ones whose vertices, edge uses and loops have none, with short tags and
// with long ones.
TEST(SkpLegacyArchive, TopologyByRegisteredClassesStopsAsByClassRecords) {
    auto face = [](w::Writer& out) {
        auto vertex = [](double x) { return w::Ref::make_new([x](w::Writer& in) { return w::vertex(in, {x, 0, 0}); }); };
        auto edge = [&](double a, double b) {
            return w::Ref::make_new([=](w::Writer& in) { return w::edge(in, vertex(a), vertex(b)); });
        };
        w::face(out, {.loops = {{{edge(0, 1)}, {edge(1, 2)}, {edge(2, 0)}}}});
    };
    for (const auto [version, wide] : {std::pair{3, false}, std::pair{17, false}, std::pair{3, true}, std::pair{17, true}}) {
        SCOPED_TRACE(std::to_string(version) + (wide ? " long tags" : ""));
        w::Writer records(version, 1);
        w::Writer twice(version, 1);
        records.wide_tags = twice.wide_tags = wide;
        face(records);
        face(twice);
        face(twice);

        // What reading the (second) face gives: its failure, if any, and where it stopped.
        auto outcome = [version](const Bytes& bytes, bool second, std::uint64_t depth, int cancel_after) {
            int checks = 0;
            Reading r(bytes, version, 1, [&checks, &cancel_after] { return cancel_after >= 0 && checks++ >= cancel_after; });
            if (second) {
                const int keep = cancel_after;
                cancel_after = -1;
                if (!archive::read_object(r.archive)) return std::string("first face");
                cancel_after = keep;
                checks = 0;
            }
            const legacy::StoreMarks before = r.archive.marks();
            const std::uint64_t slots = r.archive.next_slot - r.archive.class_names.size();
            r.archive.depth = depth;
            const auto read = archive::read_object(r.archive);
            // Where it stopped, told by what it had made by then: the objects' slots (those of class
            // records apart), objects and points.
            return (read ? std::string() : error_of(read)) + " depth " + std::to_string(r.archive.depth) + " slots " +
                   std::to_string(r.archive.next_slot - r.archive.class_names.size() - slots) + " objects " +
                   std::to_string(r.archive.objects.size() - before.objects) + " points " + std::to_string(r.archive.points.size() - before.points);
        };
        for (std::uint64_t depth = 250; depth <= 256; ++depth)
            EXPECT_EQ(outcome(twice.bytes(), true, depth, -1), outcome(records.bytes(), false, depth, -1)) << "depth " << depth;
        for (int after = 0; after < 40; ++after)
            EXPECT_EQ(outcome(twice.bytes(), true, 0, after), outcome(records.bytes(), false, 0, after)) << "cancelled after " << after;
    }
}

TEST(SkpLegacyArchive, ManyClassNamesEachReadByTheirClass) {
    constexpr int records = 80;
    w::Writer out(8);
    auto body = [&](bool vertex) {
        out.u16(0);  // no attribute container
        if (vertex)
            out.f64(1).f64(2).f64(3);
        else
            out.u8(0).u32(0);
    };
    for (int i = 0; i < records; ++i) {
        const std::string_view name = i % 2 == 0 ? "CVertex" : "CCurve";
        out.u16(0xFFFF).u16(1).u16(static_cast<std::uint16_t>(name.size()));
        for (const char c : name) out.u8(static_cast<std::uint8_t>(c));
        body(i % 2 == 0);
    }
    for (int i = records - 1; i >= 0; --i) {
        out.u16(static_cast<std::uint16_t>(0x8000 | (1 + 2 * i)));  // the class slot of record i
        body(i % 2 == 0);
    }
    Reading r(out.bytes(), 8);
    for (int n = 0; n < 2 * records; ++n) {
        const int i = n < records ? n : 2 * records - 1 - n;
        SCOPED_TRACE(n);
        const auto ref = archive::read_object(r.archive);
        ASSERT_TRUE(ref) << error_of(ref);
        if (i % 2 == 0) {
            ASSERT_TRUE(ref->value.point());
            EXPECT_EQ((**ref->value.point())[2], 3.0);
        } else {
            ASSERT_TRUE(ref->object());
            EXPECT_EQ((*ref->object())->kind, legacy::kinds::curve);
        }
    }
    EXPECT_EQ(r.archive.cursor.remaining(), 0u);
}

// The header a vertex starts with: its attribute container, then from version 17 a flag byte
// and a byte for each flag set. Wherever the bytes end, the reading stops as every header's
// does.
TEST(SkpLegacyArchive, VertexHeadersAndTheirFlags) {
    struct Case {
        int version;
        const char* header;
        bool whole;  // the point follows
        std::string_view error;
        std::size_t left = 0;  // bytes the reading stops before the end
    };
    const Case cases[] = {
        {8, "0000", true, ""},
        {17, "0000 00", true, ""},
        {17, "0000 05 eeee", true, ""},
        {17, "0000 80 ee", true, ""},
        {17, "0000 05 ee", false, "legacy archive truncated"},
        {17, "0000", false, "legacy archive truncated"},
        {8, "00", false, "binary read exceeds buffer", 1},
        {17, "0000 00", false, "binary read exceeds buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + ": " + c.header);
        w::Writer out(c.version);
        out.begin("CVertex");
        out.raw(from_hex(c.header));
        if (c.whole) out.point({1, 2, 3});
        Reading r(out.bytes(), c.version);
        const auto ref = archive::read_object(r.archive);
        if (c.error.empty()) {
            ASSERT_TRUE(ref) << error_of(ref);
            ASSERT_TRUE(ref->value.point());
            EXPECT_EQ(**ref->value.point(), (legacy::Point{1, 2, 3}));
        } else {
            EXPECT_EQ(error_of(ref), c.error);
        }
        EXPECT_EQ(r.archive.cursor.position, out.bytes().size() - c.left);
    }
}

TEST(SkpLegacyArchive, DepthAndCancel) {
    // Attribute containers nested inside each other's entity headers, each one level deeper,
    // around a bitmap, which reads no reference of its own.
    struct Nest {
        static std::uint64_t level(w::Writer& out, int remaining) {
            if (remaining == 1) return w::dib(out, {1, 2, 3});
            const auto slot = out.begin("CAttributeContainer");
            w::entity_header(out, w::Ref::make_new([remaining](w::Writer& inner) { return level(inner, remaining - 1); }));
            out.u16(0);
            return slot;
        }
    };
    auto nested = [](int levels) {
        w::Writer writer(8, 1);
        Nest::level(writer, levels);
        return writer.bytes();
    };
    Reading deepest(nested(256), 8);
    EXPECT_TRUE(archive::read_object(deepest.archive)) << "256 levels";
    Reading deeper(nested(257), 8);
    EXPECT_EQ(error_of(archive::read_object(deeper.archive)), "legacy archive object nesting exceeds maximum depth");
    EXPECT_EQ(deeper.archive.depth, 0u);

    Reading cancelled(from_hex("0000"), 8, 1, [] { return true; });
    const auto stopped = archive::read_object(cancelled.archive);
    EXPECT_EQ(stopped.error().kind(), DecodeErrorKind::Cancelled);
    EXPECT_EQ(stopped.error().message(), "SketchUp reading cancelled");
    EXPECT_EQ(cancelled.archive.cursor.position, 0u);
}

TEST(SkpLegacyArchive, Probes) {
    Reading r(from_hex("0000 ff7f ffff 0380 0480 0500 0900 ff7f 03000080"), 8, 6);
    r.archive.slots[3] = legacy::SlotEntry::of_class(legacy::reader::class_name_rc("CLayer"));
    struct Case {
        std::uint64_t at;
        bool tag, tag_null, start;
    };
    const Case cases[] = {
        {0, false, true, true},    // null
        {2, true, true, true},     // 0x7FFF
        {4, true, true, true},     // 0xFFFF
        {6, true, true, true},     // a class reference to the registered class 3
        {8, false, false, false},  // to class 4, not registered
        {10, false, false, true},  // back-reference 5, below next_slot
        {12, false, false, false}, // back-reference 9
        {20, false, false, false}, // one byte left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(r.archive.tag_at(c.at, false), c.tag);
        EXPECT_EQ(r.archive.tag_at(c.at, true), c.tag_null);
        EXPECT_EQ(r.archive.object_start_at(c.at), c.start);
    }
    EXPECT_TRUE(r.archive.class_ref_at(6, 3));
    EXPECT_FALSE(r.archive.class_ref_at(6, 4));
    EXPECT_FALSE(r.archive.class_ref_at(14, 3));  // numbers up to 0x7FFF take the short form
    Reading wide(from_hex("ff7f 00800080"), 8);
    EXPECT_TRUE(wide.archive.class_ref_at(0, 0x8000));
}

TEST(SkpLegacyArchive, ConnectionRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view error;
        std::uint64_t end;
    };
    Bytes thousand = from_hex("0000 e8030000") + Bytes(2000, 0) + from_hex("00000000");
    Bytes too_long = from_hex("0000 e9030000");
    const Case cases[] = {
        {"empty", from_hex("0000 00000000 00000000"), "", 10},
        {"leading tag", from_hex("0500 01000000 0600 00000000"), "", 12},
        {"leading long tag", from_hex("ff7f 05000000 00000000 00000000"), "", 14},
        {"leading long class", from_hex("ff7f 050000ff 00000000 00000000"), "entity ref is a new object", 0},
        {"leading class reference", from_hex("0380 00000000 00000000"), "entity ref is a new object", 0},
        {"1000 elements", thousand, "", 2010},
        {"1001 elements", too_long, "implausible dimension path length", 0},
        {"cut in the second count", from_hex("0000 00000000 0000"), "legacy archive truncated", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r(c.bytes, 8);
        const auto connection = archive::read_dimension_connection(r.archive, 0);
        if (c.error.empty()) {
            ASSERT_TRUE(connection) << connection.error().message();
            EXPECT_EQ(connection->end, c.end);
        } else {
            ASSERT_FALSE(connection);
            EXPECT_EQ(connection.error().message(), c.error);
            EXPECT_EQ(connection.error().kind(), DecodeErrorKind::Runtime);
        }
    }
    // In a path, a negative long value or a class reference is an object read in place.
    w::Writer writer(8, 1);
    writer.u16(0).u32(2).u16(0x0005);
    w::vertex(writer, {1, 2, 3});
    writer.u32(0);
    Reading inline_read(writer.bytes(), 8);
    const auto connection = archive::read_dimension_connection(inline_read.archive, 0);
    ASSERT_TRUE(connection) << connection.error().message();
    EXPECT_FALSE(connection->leading);
    EXPECT_EQ(connection->first_path,
              (std::vector<archive::ConnectionRef>{{archive::ConnectionRef::Kind::EntitySlot, 5},
                                                   {archive::ConnectionRef::Kind::InlineObject, 2}}));
    EXPECT_EQ(connection->end, writer.size());
}

TEST(SkpLegacyArchive, CountSeek) {
    namespace walk = archive::walk;
    // An empty string, one byte, then the count 3 and the start of an object (a class record).
    const Bytes bytes = from_hex("0102 fffeff00 aa 03000000 ffff0100");
    Reading r(bytes, 8);
    EXPECT_EQ(walk::find_empty_string(bytes, bytes.size(), 0), 6u);
    EXPECT_EQ(walk::find_count(bytes, bytes.size(), 0, 10, r.archive), (std::pair<std::uint32_t, std::uint64_t>{3, 11}));
    EXPECT_FALSE(walk::find_count(bytes, bytes.size(), 0, 2, r.archive));
    EXPECT_EQ(archive::seek_count(r.archive, 0, 10), 3u);
    EXPECT_EQ(r.archive.cursor.position, 11u);
    // Only the first marker counts: one whose length is not 0 ends the search.
    const Bytes long_string = from_hex("fffeff01 4100 fffeff00 00 03000000 ffff");
    EXPECT_FALSE(walk::find_empty_string(long_string, long_string.size(), 0));
    EXPECT_FALSE(walk::find_empty_string(Bytes(12, 0) + from_hex("fffeff00"), 16, 0));
    // The count must be followed by something that can start an object.
    const Bytes no_object = from_hex("fffeff00 00 03000000 0900");
    Reading none(no_object, 8);
    EXPECT_FALSE(archive::seek_count(none.archive, 0, 10));
    EXPECT_EQ(none.archive.cursor.position, 0u);
    // From version 21 the writer puts one more byte before the count (2, 6, 10, ... bytes after
    // the empty string), looked at before the older positions.
    const Bytes newer = from_hex("fffeff00 aaaa 03000000 ffff0100");
    const Bytes both = from_hex("fffeff00 aa 04000000 ffff0100 00 05000000 ffff0100");
    using Found = std::optional<std::pair<std::uint32_t, std::uint64_t>>;
    for (const auto& [version, in_newer, in_both] : {std::tuple{20, Found{}, Found{{4, 9}}}, {21, Found{{3, 10}}, Found{{5, 18}}}}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(walk::find_count(newer, newer.size(), 0, 10, Reading(newer, version).archive), in_newer);
        EXPECT_EQ(walk::find_count(both, both.size(), 0, 10, Reading(both, version).archive), in_both);
        EXPECT_EQ(walk::find_count(bytes, bytes.size(), 0, 10, Reading(bytes, version).archive), Found({3, 11}));
    }
}

}  // namespace

namespace {

// The slot table against an ordered map kept beside it, over numbers in the blocks, before
// them and far beyond them, with replacements, removals and a copy taken halfway.
TEST(SkpLegacyArchive, SlotTableKeepsWhatAMapKeeps) {
    legacy::SlotTable table;
    std::map<std::uint64_t, std::string> expected;
    // Each entry made carries its own name, the number of the step that made it.
    auto entry = [](std::uint32_t step, bool is_class) {
        legacy::ClassName name(std::to_string(step));
        return is_class ? legacy::SlotEntry::of_class(name) : legacy::SlotEntry{legacy::EmptyValue{}, name};
    };
    auto check = [](const legacy::SlotTable& t, const std::map<std::uint64_t, std::string>& e) {
        ASSERT_EQ(t.size(), e.size());
        std::map<std::uint64_t, std::string> seen;
        for (const auto& [slot, held] : t) EXPECT_TRUE(seen.emplace(slot, *held.class_name).second) << slot;
        EXPECT_EQ(seen, e);
        for (const auto& [slot, name] : e) {
            ASSERT_NE(t.find(slot), nullptr) << slot;
            EXPECT_EQ(*t.find(slot)->class_name, name);
        }
    };
    table.insert_or_assign(3, entry(1, true));  // before the blocks start
    expected[3] = "1";
    table.start_at(100);
    table.start_at(7);  // only the first call counts
    std::uint64_t state = 1;
    legacy::SlotTable halfway;
    std::map<std::uint64_t, std::string> expected_halfway;
    // Class entries (every eleventh made) outlive a release of their numbers.
    std::set<std::uint64_t> classes{3};
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t r = state >> 33;
        // Mostly numbers in reading order, some far ahead, some before the first.
        const std::uint64_t slot = r % 10 == 0 ? 1'000'000 + r % 50 : r % 10 == 1 ? r % 100 : 100 + r % 12'000;
        const bool is_class = i % 11 == 0;
        if (r % 61 == 0) {
            // A few numbers or whole blocks of them given back.
            const std::uint64_t end = slot + (r % 3 == 0 ? 5'000 : r % 40);
            table.release(slot, end);
            for (auto at = expected.lower_bound(slot); at != expected.end() && at->first < end;)
                at = classes.contains(at->first) ? std::next(at) : expected.erase(at);
            continue;
        }
        switch (r % 4) {
        case 0:
            table.erase(slot);
            expected.erase(slot);
            classes.erase(slot);
            break;
        case 1: {
            const auto [at, added] = table.try_emplace(slot, entry(i, is_class));
            const auto [e, e_added] = expected.try_emplace(slot, std::to_string(i));
            EXPECT_EQ(added, e_added);
            EXPECT_EQ(*at->class_name, e->second);
            EXPECT_EQ(at->is_class(), classes.contains(slot) || (added && is_class));
            if (added && is_class) classes.insert(slot);
            break;
        }
        default:
            table.insert_or_assign(slot, entry(i, is_class));
            expected[slot] = std::to_string(i);
            if (is_class) classes.insert(slot);
            else classes.erase(slot);
        }
        if (i == 10'000) {
            halfway = table;
            expected_halfway = expected;
        }
    }
    check(table, expected);
    check(halfway, expected_halfway);
    EXPECT_EQ(table.find(99'999), nullptr);
    EXPECT_THROW((void)table.at(99'999), std::out_of_range);
}

// Ranges of objects' entries under uncounted names are given back by their flags: within a
// block, a whole block and across blocks; a block holding a class's entry, or an entry handed
// out to be changed, gives its range back entry by entry, the class's staying.
TEST(SkpLegacyArchive, SlotTableGivesBackPlainRanges) {
    const legacy::ClassName held("CEdge");
    const legacy::ClassName name = held.borrowed();
    legacy::SlotTable table;
    table.start_at(10);
    constexpr std::uint64_t end = 10 + 4 * 4096;
    for (std::uint64_t slot = 10; slot < end; ++slot) (void)table.try_emplace_object(slot, name);
    table.insert_or_assign(10 + 2 * 4096 + 5, legacy::SlotEntry::of_class(name));  // the third block
    table[10 + 3 * 4096 + 9] = legacy::SlotEntry{legacy::EmptyValue{}, held};      // the fourth
    std::set<std::uint64_t> given_back;
    auto give_back = [&](std::uint64_t first, std::uint64_t stop) {
        table.release(first, stop);
        for (std::uint64_t slot = first; slot < stop; ++slot)
            if (slot != 10 + 2 * 4096 + 5) given_back.insert(slot);
    };
    give_back(100, 200);
    give_back(10 + 4096, 10 + 2 * 4096);
    give_back(10 + 2 * 4096 - 50, 10 + 3 * 4096 + 20);
    give_back(150, 300);
    for (std::uint64_t slot = 10; slot < end; ++slot) {
        const legacy::SlotEntry* found = table.find(slot);
        ASSERT_EQ(found == nullptr, given_back.contains(slot)) << slot;
        if (found) {
            EXPECT_EQ(found->is_class(), slot == 10 + 2 * 4096 + 5) << slot;
        }
    }
    EXPECT_EQ(table.size(), end - 10 - given_back.size());
    std::size_t visited = 0;
    for (const auto& [slot, entry] : table) visited += !given_back.contains(slot);
    EXPECT_EQ(visited, table.size());
    // Numbers given back are made again in place.
    EXPECT_TRUE(table.try_emplace_object(120, name).second);
    EXPECT_TRUE(table.try_emplace_object(10 + 4096 + 1, name).second);
    EXPECT_EQ(table.size(), end - 10 - given_back.size() + 2);
}

// A slot's value keeps its kind beside the address in one word: each kind reads back as given,
// a point never as an object nor the other way round, and an object held as nothing is still one.
TEST(SkpLegacyArchive, SlotValueKinds) {
    legacy::PointStore points;
    legacy::ObjectStore objects;
    const legacy::SharedPoint point = points.keep({1, 2, 3});
    const legacy::SharedObject object = objects.keep(legacy::LegacyObject{});
    struct Case {
        legacy::ObjectValue value;
        std::size_t index;
        std::optional<legacy::SharedPoint> point;
        std::optional<legacy::SharedObject> object;
    };
    const Case cases[] = {
        {legacy::EmptyValue{}, 0, std::nullopt, std::nullopt},
        {point, 1, point, std::nullopt},
        {object, 2, std::nullopt, object},
        {legacy::SharedObject{nullptr}, 2, std::nullopt, legacy::SharedObject{nullptr}},
        {legacy::ClassMark{}, 3, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.value.index(), c.index);
        EXPECT_EQ(c.value.empty(), c.index == 0);
        EXPECT_EQ(c.value.is_class_mark(), c.index == 3);
        EXPECT_EQ(c.value.point(), c.point);
        EXPECT_EQ(c.value.object(), c.object);
        EXPECT_EQ(legacy::SlotEntry{c.value}.referred(), c.index == 3 ? legacy::ObjectValue{} : c.value);
    }
    EXPECT_NE(legacy::ObjectValue(object), legacy::ObjectValue(legacy::SharedObject{nullptr}));
    EXPECT_EQ(**cases[1].value.point(), (legacy::Point{1, 2, 3}));
}

// An object's lists hold one kind at a time: the other kinds read as empty, writing another kind
// lets go of the first, and copies and moves (in place and grown onto the heap) keep what they held.
TEST(SkpLegacyArchive, ObjectListsHoldOneKind) {
    legacy::ObjectStore store;
    std::vector<legacy::SharedObject> uses;
    for (int i = 0; i < 9; ++i) uses.push_back(store.keep(legacy::LegacyObject{}));
    const legacy::SharedObject loop = uses[0];
    const std::vector<legacy::SharedObject> few(uses.begin(), uses.begin() + 3);

    legacy::LegacyObjectLists face;
    face.write_plane() = {0, 0, 1, -2};
    face.write_loops().push_back(loop);
    face.write_loops().push_back(uses[1]);  // past the one kept in place
    EXPECT_EQ(face.plane().size(), 4u);
    EXPECT_EQ(face.loops().size(), 2u);
    EXPECT_TRUE(face.edge_uses().empty());
    EXPECT_TRUE(face.entities().empty());

    for (const std::vector<legacy::SharedObject>& held : {few, uses}) {
        SCOPED_TRACE(held.size());
        legacy::LegacyObjectLists lists;
        lists.write_edge_uses().assign(held.begin(), held.end());
        const legacy::LegacyObjectLists copy = lists;
        legacy::LegacyObjectLists moved = std::move(lists);
        for (const legacy::LegacyObjectLists* kept : {&copy, static_cast<const legacy::LegacyObjectLists*>(&moved)}) {
            EXPECT_TRUE(std::equal(kept->edge_uses().begin(), kept->edge_uses().end(), held.begin(), held.end()));
            EXPECT_TRUE(kept->plane().empty());
            EXPECT_TRUE(kept->loops().empty());
        }
        moved = face;
        EXPECT_TRUE(moved.edge_uses().empty());
        EXPECT_EQ(moved.loops().size(), 2u);
        EXPECT_EQ(moved.plane()[3], -2);
        moved.write_entities().resize(2);
        EXPECT_TRUE(moved.plane().empty());
        EXPECT_TRUE(moved.loops().empty());
        EXPECT_EQ(moved.entities().size(), 2u);
    }
    EXPECT_EQ(face.loops().size(), 2u);  // left as it was by the copies made of it
}

// Objects kept by the store stay where they are, whatever is kept after them and wherever the
// store moves; a record's details and lists read as defaults until a reader writes them, and a
// copy of a record has its own.
TEST(SkpLegacyArchive, ObjectStoreAndRecordParts) {
    legacy::ObjectStore store;
    std::vector<legacy::SharedObject> kept;
    for (std::uint64_t i = 0; i < 10'000; ++i) {
        legacy::LegacyObject object;
        object.edge = i;
        if (i % 3 == 0) object.more().name = "Object " + std::to_string(i);
        if (i % 5 == 0) object.more_lists().write_plane() = {double(i), 0, 0, 1};
        kept.push_back(store.keep(std::move(object)));
    }
    const legacy::ObjectStore moved = std::move(store);
    EXPECT_EQ(moved.size(), 10'000u);
    for (std::uint64_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i]->edge, i);
        EXPECT_EQ(kept[i]->details().name, i % 3 == 0 ? "Object " + std::to_string(i) : "");
        EXPECT_EQ(kept[i]->lists().plane().size(), i % 5 == 0 ? 4u : 0u);
    }

    const legacy::LegacyObject plain;
    EXPECT_EQ(plain.details().color, (std::array<std::uint32_t, 4>{128, 128, 128, 255}));
    EXPECT_TRUE(plain.lists().entities().empty());
    legacy::LegacyObject original;
    original.more().name = "Wall";
    original.more_lists().write_plane() = {0, 0, 1, 0};
    legacy::LegacyObject copy = original;
    copy.more().name = "Door";
    copy.more_lists().write_plane().clear();
    EXPECT_EQ(original.details().name, "Wall");
    EXPECT_EQ(original.lists().plane().size(), 4u);
    EXPECT_EQ(copy.details().name, "Door");

    // Lists given back read as empty; an object the store does not keep is left as it is, and
    // the slots kept as numbers read back as set.
    legacy::ObjectStore lists;
    legacy::LegacyObject definition;
    definition.more_lists().write_entities().resize(3);
    definition.set_curve(0);
    // The largest number a record keeps: numbers fit 32 bits.
    definition.set_attribute_container(0xFFFF'FFFFu);
    const legacy::SharedObject held = lists.keep(std::move(definition));
    lists.drop_lists(&original);
    EXPECT_EQ(original.lists().plane().size(), 4u);
    lists.drop_lists(kept[5]);  // kept by another store
    EXPECT_EQ(kept[5]->lists().plane().size(), 4u);
    lists.drop_lists(held);
    EXPECT_TRUE(held->lists().entities().empty());
    EXPECT_EQ(held->curve(), 0u);
    EXPECT_EQ(held->attribute_container(), 0xFFFF'FFFFu);
    EXPECT_FALSE(plain.curve());
    EXPECT_FALSE(plain.attribute_container());

    // The objects kept after one given back, across block boundaries; that one stays where it
    // is without its lists, and the store keeps on from there. An object whose reading failed
    // is given back when it is the last, and put back to its defaults otherwise.
    for (const std::size_t index : {std::size_t{3}, std::size_t{150}}) {
        SCOPED_TRACE(index);
        legacy::ObjectStore store_of_many;
        legacy::ListStore lists_of_many;
        std::vector<legacy::SharedObject> held_many;
        for (std::uint64_t i = 0; i < 400; ++i) {
            legacy::LegacyObject& object = store_of_many.make();
            object.edge = i;
            object.more().name = "Object " + std::to_string(i);
            object.more_lists(lists_of_many).write_plane() = {1, 2, 3, 4};
            held_many.push_back(&object);
        }
        EXPECT_EQ(lists_of_many.size(), 400u);
        EXPECT_EQ(store_of_many.at(index), held_many[index]);
        EXPECT_EQ(store_of_many.at(400), nullptr);
        store_of_many.give_back_after(index);
        lists_of_many.give_back_from(index + 1);
        EXPECT_EQ(store_of_many.size(), index + 1);
        EXPECT_EQ(held_many[index]->details().name, "Object " + std::to_string(index));
        EXPECT_TRUE(held_many[index]->lists().plane().empty());
        std::vector<std::uint64_t> seen;
        store_of_many.for_each_from(index - 2, [&](const legacy::LegacyObject& o) { seen.push_back(o.edge); });
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{index - 2, index - 1, index}));
        for (std::size_t i = 0; i < index; ++i) {
            ASSERT_EQ(held_many[i]->edge, i);
            EXPECT_EQ(held_many[i]->lists().plane().size(), 4u);
        }
        EXPECT_EQ(store_of_many.keep(legacy::LegacyObject{})->edge, 0u);
        EXPECT_EQ(store_of_many.size(), index + 2);

        legacy::LegacyObject& failed = store_of_many.make();
        failed.kind = legacy::kinds::face;
        legacy::LegacyObject& inner = store_of_many.make();
        inner.edge = 7;
        store_of_many.unmake(inner);
        EXPECT_EQ(store_of_many.size(), index + 3);
        failed.more_lists(lists_of_many).write_plane() = {1, 2, 3, 4};
        (void)store_of_many.make();
        store_of_many.unmake(failed);
        EXPECT_EQ(store_of_many.size(), index + 4);
        EXPECT_EQ(failed.kind, legacy::kinds::none);
        EXPECT_TRUE(failed.lists().plane().empty());
    }

    // Objects given back that may own anything are destroyed, whether made by kind or filled by
    // hand, across blocks; the plain ones go with their blocks. An owner whose reading failed is
    // destroyed when it is given back at once.
    {
        const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{7});
        legacy::ObjectStore store_of_kinds;
        std::size_t owners = 0;
        for (std::size_t i = 0; i < 3'000; ++i) {
            if (i % 7 == 0) {
                legacy::LegacyObject& owner = i % 2 ? store_of_kinds.make(legacy::kinds::component_instance) : store_of_kinds.make();
                owner.more().image_bytes = bytes;
                ++owners;
            } else {
                (void)store_of_kinds.make(i % 3 ? legacy::kinds::edge : legacy::kinds::face);
            }
        }
        EXPECT_EQ(bytes.use_count(), static_cast<long>(owners + 1));
        legacy::LegacyObject& failed = store_of_kinds.make(legacy::kinds::text);
        failed.more().image_bytes = bytes;
        store_of_kinds.unmake(failed);
        EXPECT_EQ(bytes.use_count(), static_cast<long>(owners + 1));
        store_of_kinds.give_back_after(1'400);  // 1,400 is an owner, and stays
        EXPECT_EQ(store_of_kinds.size(), 1'401u);
        EXPECT_EQ(bytes.use_count(), static_cast<long>(1'400 / 7 + 2));
        EXPECT_EQ(store_of_kinds.at(699)->kind, legacy::kinds::face);
        EXPECT_EQ(store_of_kinds.make(legacy::kinds::loop).kind, legacy::kinds::loop);
        legacy::ObjectStore moved_into;
        moved_into.make().more().image_bytes = bytes;
        moved_into = std::move(store_of_kinds);
        EXPECT_EQ(bytes.use_count(), static_cast<long>(1'400 / 7 + 2));
        moved_into = legacy::ObjectStore{};
        EXPECT_EQ(bytes.use_count(), 1);
    }

    // Points given back from a count on, across blocks; those before stay where they were.
    legacy::PointStore points;
    std::vector<legacy::SharedPoint> held_points;
    for (int i = 0; i < 1'000; ++i) held_points.push_back(points.keep({double(i), 0, 0}));
    for (const std::size_t from : {std::size_t{900}, std::size_t{500}, std::size_t{63}, std::size_t{0}}) {
        points.give_back_from(from);
        EXPECT_EQ(points.size(), from);
        for (std::size_t i = 0; i < from; ++i) ASSERT_EQ((*held_points[i])[0], double(i));
        for (std::size_t i = from; i < from + 100; ++i) held_points[i] = points.keep({double(i), 0, 0});
        for (std::size_t i = 0; i < from + 100; ++i) ASSERT_EQ((*held_points[i])[0], double(i));
        points.give_back_from(from);
    }
}

}  // namespace
}  // namespace legacy_archive_test
