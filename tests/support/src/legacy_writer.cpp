/*
 * Writes the bytes of a legacy object stream, from primitives up to whole entities such as faces,
 * definitions and dimensions. Writer appends to one buffer and numbers classes and objects from a
 * single counter. An object function calls begin first, which fixes its slot, then writes its
 * fields and nested objects in order and returns the slot for later back references. Ref lets a
 * field hold nothing, an earlier slot or an object written on the spot. Because nested objects
 * advance the counter too, the order of calls decides the slots.
 */
#include "korvel_testkit/legacy_writer.hpp"

#include <bit>

#include "korvel_base/utf16.hpp"

namespace korvel_testkit::legacy {

std::optional<std::uint64_t> Writer::class_slot(std::string_view name) const {
    const auto found = classes_.find(name);
    if (found == classes_.end()) return std::nullopt;
    return found->second;
}

Writer& Writer::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
Writer& Writer::u16(std::uint16_t v) {
    put_u16(out_, v);
    return *this;
}
Writer& Writer::u32(std::uint32_t v) {
    put_u32(out_, v);
    return *this;
}
Writer& Writer::u64(std::uint64_t v) {
    put_u64(out_, v);
    return *this;
}
Writer& Writer::f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
Writer& Writer::point(const Point& p) { return f64(p[0]).f64(p[1]).f64(p[2]); }
Writer& Writer::raw(const Bytes& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}
Writer& Writer::zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
}

// The length counts UTF-16 units, so a character outside the basic plane counts as two. Up to 254
// units the length takes one byte; 255 becomes FF and a 16-bit 255, since FF itself announces the
// longer form, and from 65535 on FF FFFF announces a 32-bit length.
Writer& Writer::string(std::string_view utf8) {
    const std::u16string units = korvel_base::utf16::from_utf8(utf8);
    raw({0xFF, 0xFE, 0xFF});
    if (units.size() < 0xFF) {
        u8(static_cast<std::uint8_t>(units.size()));
    } else if (units.size() < 0xFFFF) {
        u8(0xFF).u16(static_cast<std::uint16_t>(units.size()));
    } else {
        u8(0xFF).u16(0xFFFF).u32(static_cast<std::uint32_t>(units.size()));
    }
    for (char16_t unit : units) u16(unit);
    return *this;
}

// Small values fit in 16 bits, with the top bit marking a class. The limit is 0x7FFE because
// 0x7FFF announces the wide form and a class tag of 0xFFFF would read as a new class. Object slot
// 0 goes wide, as a short 0 means null: it becomes 7FFF and a 32-bit 0. Setting wide_tags forces
// the long form whatever the value.
void Writer::tag(std::uint64_t value, bool class_reference) {
    if (!wide_tags && value >= (class_reference ? 0 : 1) && value <= 0x7FFE) {
        u16(static_cast<std::uint16_t>(class_reference ? value | 0x8000 : value));
        return;
    }
    u16(0x7FFF).u32(static_cast<std::uint32_t>(class_reference ? value | 0x8000'0000u : value));
}

Writer& Writer::null_ref() { return u16(0); }

Writer& Writer::back_ref(std::uint64_t slot) {
    tag(slot, false);
    return *this;
}

// A class takes a slot on first use and its object takes the next. With next_ at 10, the first
// CVertex registers the class as 10 and returns 11; the second writes only the tag 0x800A and
// returns 12. The schema is written with the first use alone, so a different schema in a later
// call has no effect on the output.
std::uint64_t Writer::begin(std::string_view class_name, std::uint16_t schema) {
    if (const auto known = class_slot(class_name)) {
        tag(*known, true);
    } else {
        const std::uint64_t slot = next_++;
        classes_.emplace(std::string(class_name), slot);
        u16(0xFFFF).u16(schema).u16(static_cast<std::uint16_t>(class_name.size()));
        out_.insert(out_.end(), class_name.begin(), class_name.end());
    }
    return next_++;
}

// Returns the slot the reference stands for, 0 for null. For New the object itself is written here
// and takes its slots now, so an owner that has already called begin has the lower slot.
std::uint64_t write_ref(Writer& w, const Ref& ref) {
    switch (ref.kind) {
    case Ref::Kind::Null:
        w.null_ref();
        return 0;
    case Ref::Kind::Back:
        w.back_ref(ref.slot);
        return ref.slot;
    case Ref::Kind::New:
        return ref.make(w);
    }
    return 0;
}

void entity_header(Writer& w, const Ref& container, std::uint8_t flags) {
    write_ref(w, container);
    if (w.version() > 16) {
        w.u8(flags);
        // One filler byte per set flag bit: flags 0x03 adds EE EE. Version 16 and below write no
        // flags byte, so the argument is dropped there.
        for (int bit = 0; bit < 8; ++bit)
            if (flags & (1u << bit)) w.u8(0xEE);
    }
}

void drawbase(Writer& w, const Drawbase& d) {
    // The block is 9 bytes in version 4, 10 in later ones and 7 up to version 3, where only
    // layer_tag survives. material and layer_tag are written as plain 16-bit values, so wide_tags
    // does not change them.
    if (w.version() > 3) {
        w.u16(d.material).u8(d.a).zeros(2).u8(d.b).u8(d.c);
        if (w.version() != 4) w.u8(0);
    } else {
        w.zeros(5);
    }
    w.u16(d.layer_tag);
}

std::uint64_t vertex(Writer& w, const Point& p) {
    const std::uint64_t slot = w.begin("CVertex");
    if (w.version() >= 4) entity_header(w);
    w.point(p);
    return slot;
}

std::uint64_t edge(Writer& w, const Ref& start, const Ref& end, const Ref& curve_ref, const Drawbase& d) {
    const std::uint64_t slot = w.begin("CEdge");
    entity_header(w);
    drawbase(w, d);
    write_ref(w, start);
    write_ref(w, end);
    write_ref(w, curve_ref);
    return slot;
}

// The loop's slot exists before its uses are written, which lets a use point back to it unless
// parent_tag overrides that link. No count is written; the closing 16-bit 0 stands where the next
// use would begin.
std::uint64_t loop(Writer& w, const std::vector<UseSpec>& uses) {
    const std::uint64_t slot = w.begin("CLoop");
    if (w.version() >= 4) entity_header(w);
    w.u16(0);
    for (const UseSpec& use : uses) {
        w.begin("CEdgeUse");
        if (w.version() >= 4) entity_header(w);
        write_ref(w, use.edge);
        w.u8(use.reversed ? 1 : 0);
        w.back_ref(use.parent_tag.value_or(slot));
    }
    w.u16(0);
    return slot;
}

std::uint64_t face(Writer& w, const FaceSpec& f) {
    const std::uint64_t slot = w.begin("CFace");
    entity_header(w, f.container);
    drawbase(w, f.drawbase);
    for (double v : f.plane) w.f64(v);
    w.u32(static_cast<std::uint32_t>(f.loops.size()));
    for (const auto& uses : f.loops) loop(w, uses);
    w.u16(f.back_material);
    return slot;
}

namespace {

// A texture after its caller's flag byte (the second byte of the two-byte field from version
// 6 on, where the texture's own entity header begins).
void texture(Writer& w, const TextureSpec& t) {
    // Before version 6 the bitmap is inline and takes no slot; later it is a CDib object, which
    // shifts the slot numbers that follow.
    if (w.version() < 6) {
        w.zeros(4).u32(static_cast<std::uint32_t>(t.bitmap.size())).raw(t.bitmap);
    } else {
        entity_header(w);
        dib(w, t.bitmap);
    }
    // Only the part of size_gap beyond 16 is padded, so 20 gives four zeros. A value below 16 must
    // not be passed, as the difference would turn into a huge unsigned count.
    w.zeros(t.size_gap - 16);
    w.f64(t.width).f64(t.height).string(t.name).zeros(5);
    w.u8(t.color[0]).u8(t.color[1]).u8(t.color[2]).u8(0);
    w.string("").u32(t.alt_mode).u32(t.mode);
    // The trailing byte tells a given opacity of 0 from none, as both store the same number.
    w.f64(t.opacity.value_or(0)).u8(t.opacity ? 1 : 0);
}

// The two-byte field that says a texture follows; from version 6 on the texture itself starts
// in its second byte.
void texture_field(Writer& w, const TextureSpec& t) {
    if (w.version() < 6)
        w.u16(1);
    else
        w.u8(1);
    texture(w, t);
}

}  // namespace

std::uint64_t layer(Writer& w, const LayerSpec& l) {
    const std::uint64_t slot = w.begin("CLayer");
    if (w.version() >= 4) entity_header(w, l.container);
    w.string(l.name);
    w.u8(l.byte_a).zeros(3);
    w.string("");
    if (l.texture) {
        texture_field(w, *l.texture);
        w.zeros(4);
    } else {
        w.u16(0);
        w.u8(l.color[0]).u8(l.color[1]).u8(l.color[2]).u8(0);
        w.string("");
        w.zeros(w.version() < 4 ? 17 : 21);
    }
    return slot;
}

std::uint64_t material(Writer& w, const MaterialSpec& m) {
    const std::uint64_t slot = w.begin("CMaterial");
    if (w.version() >= 4) entity_header(w);
    w.string(m.name);
    if (m.texture) {
        texture_field(w, *m.texture);
        // The texture has already written its own colour and opacity, so the plain fields below
        // are left out.
        return slot;
    }
    w.u16(0);
    w.u8(m.color[0]).u8(m.color[1]).u8(m.color[2]).u8(m.color[3]);
    w.string("").zeros(8);
    w.f64(m.opacity.value_or(0)).u8(m.opacity ? 1 : 0);
    return slot;
}

std::uint64_t dib(Writer& w, const Bytes& bitmap) {
    const std::uint64_t slot = w.begin("CDib");
    w.zeros(4).u32(static_cast<std::uint32_t>(bitmap.size())).raw(bitmap);
    return slot;
}

std::uint64_t font(Writer& w, std::string_view name) {
    const std::uint64_t slot = w.begin("CSkFont");
    entity_header(w);
    w.string(name).zeros(15);
    return slot;
}

std::uint64_t camera(Writer& w) {
    const std::uint64_t slot = w.begin("CCamera", 5);
    w.zeros(137 + 2).string("camera").zeros(w.version() < 5 ? 10 : w.version() == 5 ? 8 : 33);
    return slot;
}

std::uint64_t curve(Writer& w) {
    const std::uint64_t slot = w.begin("CCurve");
    entity_header(w);
    w.u8(0).u32(0);
    return slot;
}

std::uint64_t arc_curve(Writer& w, const std::array<double, 14>& v) {
    const std::uint64_t slot = w.begin("CArcCurve");
    entity_header(w);
    w.zeros(5);
    for (int i = 0; i < 9; ++i) w.f64(v[i]);
    w.f64(v[9]).f64(v[10]);
    w.f64(v[11]).f64(v[12]).f64(v[13]);
    return slot;
}

std::uint64_t relationship(Writer& w, std::uint16_t first_tag, std::uint16_t second_tag) {
    const std::uint64_t slot = w.begin("CRelationship");
    entity_header(w);
    w.u16(first_tag).u16(second_tag);
    return slot;
}

std::uint64_t thumbnail(Writer& w) {
    const std::uint64_t slot = w.begin("CThumbnail");
    entity_header(w);
    if (w.version() < 4) {
        w.zeros(129);
        return slot;
    }
    camera(w);
    // Version 4 stops after the camera. From version 5 on the bitmap object takes a slot too, so
    // objects after a thumbnail are numbered differently.
    if (w.version() >= 5) dib(w, {0x42, 0x4D});
    return slot;
}

std::uint64_t attribute_named(Writer& w, std::string_view name, const std::vector<AttributeSpec>& entries) {
    const std::uint64_t slot = w.begin("CAttributeNamed");
    entity_header(w);
    w.zeros(4).string(name);
    // Entries go out without a count, and raw copies the value as it stands, so its length has to
    // suit type_code.
    for (const auto& e : entries) w.string(e.key).u8(e.type_code).raw(e.value);
    w.string("");
    if (w.version() >= 7) w.u32(0);
    return slot;
}

std::uint64_t attribute_container(Writer& w, const std::vector<std::pair<std::string, std::vector<AttributeSpec>>>& dictionaries) {
    const std::uint64_t slot = w.begin("CAttributeContainer");
    entity_header(w);
    for (const auto& [name, entries] : dictionaries) attribute_named(w, name, entries);
    // A null tag where the next dictionary would start closes the list.
    w.u16(0);
    return slot;
}

std::uint64_t face_texture_coords(Writer& w, const std::array<double, 9>& front, const std::array<double, 9>& back,
                                  bool front_textured, bool back_textured) {
    const std::uint64_t slot = w.begin("CFaceTextureCoords");
    entity_header(w);
    w.u32(0);
    for (double v : front) w.f64(v);
    w.zeros(24);
    for (double v : back) w.f64(v);
    w.zeros(24);
    w.u32(1).zeros(32).u32(0);
    w.u32(front_textured ? 2 : 0).u32(back_textured ? 2 : 0);
    return slot;
}

std::uint64_t image(Writer& w, const Ref& definition_ref, const std::array<double, 12>& transform, const Bytes& guid) {
    const std::uint64_t slot = w.begin("CImage");
    entity_header(w);
    drawbase(w);
    write_ref(w, definition_ref);
    for (double v : transform) w.f64(v);
    w.zeros(8).string("image.png").raw(guid);
    return slot;
}

std::uint64_t instance(Writer& w, std::string_view class_name, const Ref& definition_ref, const std::array<double, 13>& transform,
                       std::string_view name, const Ref& container) {
    const std::uint64_t slot = w.begin(class_name);
    entity_header(w, container);
    drawbase(w);
    write_ref(w, definition_ref);
    for (double v : transform) w.f64(v);
    // Before version 5 the name argument has no effect on the output.
    if (w.version() >= 5) {
        w.string(name);
        if (w.version() >= 14) w.zeros(16);
    }
    return slot;
}

std::uint64_t definition(Writer& w, const DefinitionSpec& d) {
    const std::uint64_t slot = w.begin("CComponentDefinition");
    entity_header(w);
    const int v = w.version();
    w.zeros(v >= 17 ? 22 : v >= 5 ? 20 : v == 4 ? 19 : 13);
    w.u32(static_cast<std::uint32_t>(d.layers.size()));
    for (const Ref& layer_ref : d.layers) write_ref(w, layer_ref);
    if (v == 19 && !d.layers.empty()) w.u16(0);
    w.u16(0);
    // Version 20 and later change form only when there are entities; with a count of 0 they fall
    // back to the older two words.
    if (v > 19 && d.entity_count > 0)
        w.string("").u8(0).u32(d.entity_count);  // found by the count seek behind the empty string
    else
        w.u32(0).u32(d.entity_count);
    // entity_count has been written as given, so the callback has to write that many entities for
    // the stream to be consistent.
    if (d.entities) d.entities(w);
    w.u32(0);  // relationships
    w.u16(0).raw(d.guid).string(d.name).string("").string("").u32(0);
    w.u8(d.flags).zeros(4).u32(d.flag_c ? 1 : 0);
    thumbnail(w);
    return slot;
}

void empty_connection(Writer& w) { w.u16(0).u32(0).u32(0); }

std::uint64_t text(Writer& w, std::string_view value, std::uint8_t delimiter_byte) {
    const std::uint64_t slot = w.begin("CText");
    entity_header(w);
    drawbase(w);
    font(w);
    w.u8(1).zeros(3).u16(0x1234).u8(delimiter_byte).zeros(3).u8(1);
    w.string(value).zeros(5);
    return slot;
}

std::uint64_t dimension(Writer& w, std::string_view value, const EndSpec& first, const EndSpec& second, const Point& first_axis,
                        const Point& second_axis, std::uint32_t offset_mode, double scale) {
    const std::uint64_t slot = w.begin("CDimensionLinear");
    entity_header(w);
    drawbase(w);
    w.string(value);
    if (w.version() >= 6) {
        font(w);
        w.zeros(5);
    }
    // Both ends share one layout. Without a connection callback the ten zero bytes of
    // empty_connection fill the place.
    for (const EndSpec* end : {&first, &second}) {
        w.u32(end->attached).zeros(4).point(end->point).u16(end->reference_tag);
        if (end->connection)
            end->connection(w);
        else
            empty_connection(w);
    }
    w.point(first_axis).point(second_axis).u32(offset_mode).f64(scale);
    w.zeros(w.version() >= 6 ? 12 : 8);
    return slot;
}

std::uint64_t construction_line(Writer& w, const Point& p, const Point& d, double t1, double t2, std::size_t trailer) {
    const std::uint64_t slot = w.begin("CConstructionLine");
    entity_header(w);
    drawbase(w);
    w.point(p).point(d).f64(t1).f64(t2).zeros(trailer);
    return slot;
}

std::uint64_t construction_point(Writer& w, const Point& p) {
    const std::uint64_t slot = w.begin("CConstructionPoint");
    entity_header(w);
    drawbase(w);
    w.point(p).zeros(25);
    return slot;
}

std::uint64_t section_plane(Writer& w, const std::array<double, 4>& plane, std::string_view name, std::string_view second,
                            const Ref& leading) {
    const std::uint64_t slot = w.begin("CSectionPlane");
    entity_header(w);
    drawbase(w);
    // A null leading reference is left out entirely here, unlike a null passed to write_ref, which
    // takes two bytes.
    if (leading.kind != Ref::Kind::Null) write_ref(w, leading);
    for (double v : plane) w.f64(v);
    if (!name.empty()) w.string(name).string(second);
    return slot;
}

}  // namespace korvel_testkit::legacy
