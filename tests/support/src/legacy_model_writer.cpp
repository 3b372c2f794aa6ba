/*
 * Builds the model-level parts of a legacy test file: material, layer and definition tables, pages
 * with cameras and styles, and the finished file behind its header. The functions append to one
 * shared Writer, so call order is byte order and also decides which slot an object gets.
 * model_section hands the slots of its materials, layers and definitions back, so that later
 * references can name them. Layouts vary with the writer's version and, for pages and styles, with
 * the schema.
 */
#include "korvel_testkit/legacy_model_writer.hpp"

#include <bit>

#include "korvel_testkit/skp_writer.hpp"

namespace korvel_testkit::legacy {

namespace {

// Distance from the end of the common camera fields to the first colour in style_camera. Versions
// 17, 18 and anything above 20 share 64, so 19 and 20 are tested before the general rule.
std::size_t colour_offset(int version) {
    if (version == 19) return 65;
    if (version == 20) return 66;
    return version > 16 ? 64 : 63;
}

std::size_t rendering_size(int version) {
    if (version == 18) return 211;
    if (version == 19) return 212;
    if (version == 20) return 213;
    return 206;
}

// One zero byte follows for each set bit: 0x05 goes out as 05 00 00, and 0 as a single byte.
void flag_bytes(Writer& w, std::uint8_t b) {
    w.u8(b);
    w.zeros(static_cast<std::size_t>(std::popcount(b)));
}

void ref_list(Writer& w, const std::vector<std::uint64_t>& refs) {
    w.u32(static_cast<std::uint32_t>(refs.size()));
    for (const std::uint64_t r : refs) w.back_ref(r);
}

void style(Writer& w, const StyleSpec& s) {
    w.begin("CSkpStyle", s.schema);
    w.u16(0);
    if (s.schema >= 2) {
        w.zeros(2);
        flag_bytes(w, s.flag_byte);
    }
    w.zeros(16).string("Style").u32(0).string("").string("");
    w.u32(static_cast<std::uint32_t>(s.groups.size()));
    for (const auto& group : s.groups) {
        w.u32(0).u32(static_cast<std::uint32_t>(group.size()));
        for (const StyleValue& v : group) w.u32(v.type).raw(v.value);
    }
}

}  // namespace

ModelSlots model_section(Writer& w, const ModelSpec& spec) {
    ModelSlots slots;
    // The optional counts replace the real list sizes, so a caller can write a table whose count
    // disagrees with its content.
    w.u32(spec.material_count.value_or(static_cast<std::uint32_t>(spec.materials.size())));
    slots.start = w.size();
    for (const MaterialSpec& m : spec.materials) {
        slots.material_offsets.push_back(w.size());
        slots.materials.push_back(material(w, m));
    }
    w.u32(spec.spare_word);
    if (w.version() > 16) w.u8(0);
    if (w.version() >= 4) w.u32(spec.layer_count.value_or(static_cast<std::uint32_t>(spec.layers.size())));
    for (const LayerSpec& l : spec.layers) {
        // Without materials, start moves to the first layer. The test on slots.layers holds only
        // before the first push, so later layers leave it alone.
        if (spec.materials.empty() && slots.layers.empty()) slots.start = w.size();
        slots.layers.push_back(layer(w, l));
        for (std::size_t i = 0; i < spec.nulls_after_layer; ++i) w.null_ref();
    }
    // at throws if current_layer is not an index into the layers just written; without layers no
    // reference is written at all.
    if (!slots.layers.empty()) w.back_ref(slots.layers.at(spec.current_layer));
    w.u32(spec.definition_count.value_or(static_cast<std::uint32_t>(spec.definitions.size())));
    if (spec.before_definitions) spec.before_definitions(w);
    for (const DefinitionSpec& d : spec.definitions) slots.definitions.push_back(definition(w, d));
    if (spec.before_roots) spec.before_roots(w);
    w.u32(spec.root_count);
    if (spec.root_entities) spec.root_entities(w);
    return slots;
}

void style_camera(Writer& w, const Rgb& first, const Rgb& second, std::uint16_t schema) {
    w.begin("CCamera", schema);
    w.zeros(137 + 2).string("camera").zeros(w.version() < 5 ? 10 : w.version() == 5 ? 8 : 33);
    const std::size_t q = w.size();
    if (w.version() > 16)
        w.raw({0, 0, 0, 2, 0, 0, 0});
    else
        w.raw({0, 0, 2, 0, 0, 0});
    // Pads up to the colour offset counted from q. For version 16 that is 63 - 6 = 57 zeros, for
    // version 20 it is 66 - 7 = 59.
    w.zeros(q + colour_offset(w.version()) - w.size());
    w.raw({first[0], first[1], first[2], 0, second[0], second[1], second[2], 0});
}

void page_camera(Writer& w, const CameraSpec& c) {
    w.begin("CCamera", 5);
    w.point(c.eye).point(c.target).point(c.up).zeros(16).u8(c.projection).f64(c.field_of_view).f64(c.value).zeros(32);
    w.u16(0).string("").zeros(33);
}

void page_list(Writer& w, const std::vector<PageSpec>& pages, std::optional<std::uint32_t> count) {
    w.u32(count.value_or(static_cast<std::uint32_t>(pages.size())));
    for (const PageSpec& p : pages) {
        w.begin("CViewPage", p.schema);
        w.u16(0);
        if (p.schema > 12) flag_bytes(w, p.flag_byte);
        w.string(p.name).string("");
        w.u32(p.flags);
        // Schema 15 writes a camera only under flag 1 and leaves no placeholder otherwise, while
        // other schemas fill both the camera and the bitmap position, with a null reference if
        // need be.
        if (p.schema == 15) {
            if (p.flags & 1) page_camera(w, p.camera.value_or(CameraSpec{}));
        } else {
            if (p.camera)
                page_camera(w, *p.camera);
            else
                w.null_ref();
            if (p.dib)
                dib(w, *p.dib);
            else
                w.null_ref();
            if (p.schema > 12) w.u8(0);
        }
        if (p.flags & 0x2) {
            // A rendering_bytes of 0 selects the default: version 18 with schema 15 gives 211 + 3
            // = 214 zeros.
            w.zeros(p.rendering_bytes ? p.rendering_bytes : rendering_size(w.version()) + (p.schema > 14 ? 3 : 0));
            if (p.style)
                style(w, *p.style);
            else
                w.null_ref();
        }
        if (p.flags & 0x4) w.zeros(p.schema > 12 ? 3 : 2).u32(0).u8(0).string("").string("").zeros(60);
        if (p.flags & 0x8) w.zeros(p.schema > 12 ? 112 : 111);
        if (p.flags & 0x10) ref_list(w, p.object_refs);
        if (p.flags & 0x20) ref_list(w, p.hidden_layers);
        if (p.flags & 0x40) ref_list(w, p.extra_refs);
        if (p.schema == 15) {
            w.zeros(21);
        } else {
            w.zeros(22).u32(static_cast<std::uint32_t>(p.thumbnail.size())).raw(p.thumbnail);
        }
    }
    w.null_ref();
}

void page_head(Writer& w, std::string_view name, std::uint32_t flags, const std::vector<std::uint16_t>& hidden, std::uint32_t end) {
    w.string(name).string("").u32(flags).null_ref().null_ref();
    if (!(flags & 0x20)) return;
    for (const std::uint16_t slot : hidden) w.u16(slot);
    w.u32(end);
}

Bytes file(std::string_view version, const Writer& w) {
    Bytes out = skp::header(version);
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return out;
}

}  // namespace korvel_testkit::legacy
