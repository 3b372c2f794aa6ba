/*
 * Builds decoded model records directly in memory from points, face specs and material specs.
 * SetBuilder fills one entity set: vertices, edges and faces draw their numbers from the shared
 * counter next_, and known points and edges are reused, so neighbouring faces share them.
 * ModelBuilder fills the tables of definitions, materials and layers under numbers chosen by the
 * caller. Small helpers turn doubles into bit patterns and make the leading bytes of PNG and JPEG
 * images.
 */
#include "korvel_testkit/decoded_model.hpp"

#include <algorithm>
#include <bit>
#include <memory>

namespace korvel_testkit::decoded {

std::uint64_t SetBuilder::vertex(const Point3& p) {
    const auto [at, added] = vertices_.try_emplace(p, next_);
    if (added) {
        set_.vertices.emplace(next_, p);
        ++next_;
    }
    return at->second;
}

// The key is sorted, so both directions find the same edge, but the stored ends keep the direction
// of the first request. After edge(1, 2), edge(2, 1) returns the same number and its start is
// still 1.
std::uint64_t SetBuilder::edge(std::uint64_t a, std::uint64_t b) {
    const auto key = std::minmax(a, b);
    const auto [at, added] = edges_.try_emplace({key.first, key.second}, next_);
    if (added) {
        set_.edges.emplace(next_, korvel_skp::decode::EdgeEnds(a, b));
        ++next_;
    }
    return at->second;
}

// The face takes its number after its vertices and edges. In a fresh builder whose counter is at
// n, a triangle gets vertices n, n+1 and n+3, edges n+2, n+4 and n+5, and face n+6.
std::uint64_t SetBuilder::face(const FaceSpec& spec) {
    DecodedFace face;
    for (const auto& points : spec.loops) {
        std::vector<korvel_skp::decode::EdgeUse> loop;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::uint64_t a = vertex(points[i]);
            // The modulo joins the last point back to the first, so the spec need not repeat it.
            const std::uint64_t b = vertex(points[(i + 1) % points.size()]);
            const std::uint64_t e = edge(a, b);
            // The sign is 1 when the loop runs along the edge's stored direction and -1 against
            // it, as when a second face crosses a shared edge the other way.
            loop.push_back({e, set_.edges.at(e).start() == a ? 1 : -1});
        }
        face.loops.push_back(loop);
    }
    face.normal = spec.normal;
    face.material_ref = spec.front;
    face.back_material_ref = spec.back;
    face.front_texture_frame = spec.front_frame;
    face.back_texture_frame = spec.back_frame;
    face.layer_ref = spec.layer;
    face.flag2003 = spec.hidden;
    const std::uint64_t number = next_++;
    set_.faces.emplace(number, std::move(face));
    return number;
}

// Keeps the exact bits and does not convert the value: 1.0 becomes 0x3FF0000000000000.
std::vector<std::uint64_t> transform_words(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
}

// A number already in use returns the existing record under the new name, with its other fields
// kept.
DefinitionRecord& ModelBuilder::definition(std::uint64_t number, std::string name) {
    DefinitionRecord& d = model.definitions[number];
    d.name = std::move(name);
    return d;
}

InstanceRecord& ModelBuilder::instance(EntitySet& set, std::optional<std::uint64_t> definition) {
    InstanceRecord& i = set.instances.emplace_back();
    i.definition_ref = definition;
    return i;
}

// The record is filed by name, and the number leads only to that name. Two numbers with the same
// name therefore share one record, the one added last.
std::uint64_t ModelBuilder::material(std::uint64_t number, const MaterialSpec& spec) {
    korvel_skp::decode::MaterialRecord m;
    m.name = spec.name;
    m.color = spec.color;
    m.transparency = spec.opacity;
    m.roughness = spec.roughness;
    m.metalness = spec.metalness;
    m.texture_alt_mode = spec.colorized;
    m.texture_mode = spec.colorize_type;
    if (spec.image) {
        korvel_skp::decode::Texture t;
        t.name = spec.texture_name;
        t.width = spec.scale_x;
        t.height = spec.scale_y;
        t.image = std::make_shared<const std::vector<std::uint8_t>>(*spec.image);
        m.texture = std::move(t);
    }
    model.material_names[number] = spec.name;
    model.materials_by_name[spec.name] = std::make_shared<const korvel_skp::decode::MaterialRecord>(std::move(m));
    return number;
}

void ModelBuilder::layer(std::uint64_t number, std::string name) {
    // Several numbers may share a name, which is listed once, at its first appearance. The name
    // must be listed before it is moved from below.
    if (std::find(model.layer_order.begin(), model.layer_order.end(), name) == model.layer_order.end()) model.layer_order.push_back(name);
    model.layer_names[number] = std::move(name);
}

// Stops after the 13 data bytes of the IHDR chunk, so it serves for reading a size and not for
// decoding. Sizes are big-endian: 258 is written as 0, 0, 1, 2.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    out.insert(out.end(), {8, 2, 0, 0, 0});
    return out;
}

// A JPEG frame header stores height before width, the reverse of the parameters. The bytes end at
// the component count.
Bytes jpeg_header(std::uint16_t width, std::uint16_t height) {
    return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 3};
}

}  // namespace korvel_testkit::decoded
