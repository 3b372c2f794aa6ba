// Objects of the older format as the decoded model's records, and entity lists as entity sets.

#include <algorithm>
#include <bit>
#include <vector>

#include "korvel_skp/decode/legacy.hpp"
#include "korvel_skp/decode/vff/attributes.hpp"
#include "korvel_skp/geometry.hpp"

namespace korvel_skp::decode::legacy {

namespace {

// The object the archive holds under `slot`, when it holds one.
[[gnu::always_inline]] inline const LegacyObject* object_at(const LegacyArchive& archive, std::int64_t slot) {
    if (slot < 0) return nullptr;
    const SlotEntry* entry = archive.entry(static_cast<std::uint64_t>(slot));
    if (!entry) return nullptr;
    return entry->value.object().value_or(nullptr);
}

const LegacyObject* object_of(const ObjectRef& ref) {
    return ref.object().value_or(nullptr);
}

// A 32-bit field of the file read as a signed number, widened the way the record tables keep it.
std::uint64_t widened(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

std::array<double, 14> arc_values(const LegacyObject& curve) {
    std::array<double, 14> out{};
    std::size_t i = 0;
    for (const auto& triple : curve.details().arc_triples)
        for (const std::uint64_t word : triple) out[i++] = std::bit_cast<double>(word);
    for (const std::uint64_t word : curve.details().arc_words) out[i++] = std::bit_cast<double>(word);
    return out;
}

std::array<double, 4> plane_of(const InlineList<double, 4>& values) {
    std::array<double, 4> out{};
    if (values.size() == 4) std::copy(values.begin(), values.end(), out.begin());
    return out;
}

std::optional<std::uint64_t> slot_of(const ObjectRef& ref) {
    if (static_cast<std::int64_t>(ref.slot) < 0) return std::nullopt;
    return ref.slot;
}

// The vertices and edges one entity list's assembly has put into its set so far, by number, so
// that an edge or vertex met again (an edge bounds two faces, a vertex ends several edges) is
// known to be there without looking it up in the set. Numbers from the archive's next slot on
// are looked up as before. The bits are kept from list to list on this thread and only those
// set are cleared, so that a small list does not pay for the archive's size. One list at a time
// is marked on a thread: a list assembled while another is marks nothing.
class Assembled {
public:
    Assembled(const EntitySet& set, const LegacyArchive& archive) : set_(&set), limit_(archive.next_slot) {
        if (active()) return;
        const std::size_t words = static_cast<std::size_t>((limit_ + 63) / 64);
        if (vertices().size() < words) vertices().resize(words, 0);
        if (edges().size() < words) edges().resize(words, 0);
        // Held here while this list is marked: no list resizes the bits meanwhile.
        vertex_bits_ = vertices().data();
        edge_bits_ = edges().data();
        touched_ = &touched();
        active() = this;
    }
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
    ~Assembled() {
        if (active() != this) return;
        for (const std::size_t word : touched()) vertices()[word] = edges()[word] = 0;
        touched().clear();
        active() = nullptr;
    }

    // The marks of the list being assembled into `set` on this thread, if any.
    static Assembled* of(const EntitySet& set) {
        Assembled* marks = active();
        return marks && marks->set_ == &set ? marks : nullptr;
    }
    bool has_vertex(std::uint64_t id) const { return id < limit_ && test(vertex_bits_, id); }
    bool has_edge(std::uint64_t id) const { return id < limit_ && test(edge_bits_, id); }
    void add_vertex(std::uint64_t id) { mark(vertex_bits_, id); }
    void add_edge(std::uint64_t id) { mark(edge_bits_, id); }

private:
    static std::vector<std::uint64_t>& vertices() {
        thread_local std::vector<std::uint64_t> bits;
        return bits;
    }
    static std::vector<std::uint64_t>& edges() {
        thread_local std::vector<std::uint64_t> bits;
        return bits;
    }
    static std::vector<std::size_t>& touched() {
        thread_local std::vector<std::size_t> words;
        return words;
    }
    static Assembled*& active() {
        thread_local Assembled* marks = nullptr;
        return marks;
    }
    static bool test(const std::uint64_t* bits, std::uint64_t id) { return (bits[id / 64] >> (id % 64)) & 1; }
    void mark(std::uint64_t* bits, std::uint64_t id) {
        if (id >= limit_) return;
        std::uint64_t& word = bits[id / 64];
        if (vertex_bits_[id / 64] == 0 && edge_bits_[id / 64] == 0) touched_->push_back(static_cast<std::size_t>(id / 64));
        word |= std::uint64_t{1} << (id % 64);
    }

    const EntitySet* set_;
    std::uint64_t limit_;
    // The thread's bits and touched words, while this is the list marked (`of`).
    std::uint64_t* vertex_bits_ = nullptr;
    std::uint64_t* edge_bits_ = nullptr;
    std::vector<std::size_t>* touched_ = nullptr;
};

// Room in the face, edge and vertex tables, and in those of the edges' flags, layers and
// curves, for what the list names, made once before the list is assembled: grown by doubling
// instead, the largest definitions' tables are made several times over, each time in memory not
// touched before, and then copied once more when they are fitted. A list's faces name their
// edges, which the list itself names too, so its edges are counted from its own entries and its
// vertices are the distinct ends of those edges; an edge or vertex that only a face reaches
// grows its table as before.
void reserve_tables(EntitySet& set, const std::vector<ObjectRef>& entities, const LegacyArchive& archive) {
    // The ends already counted, by number below the archive's next slot; only the words set are
    // cleared, so that a small list does not pay for the archive's size.
    thread_local std::vector<std::uint64_t> seen;
    thread_local std::vector<std::size_t> touched;
    const std::uint64_t limit = archive.next_slot;
    if (seen.size() < (limit + 63) / 64) seen.resize(static_cast<std::size_t>((limit + 63) / 64), 0);
    std::size_t faces = 0, edges = 0, vertices = 0, flagged = 0, layered = 0, curved = 0;
    const auto count_end = [&](std::uint64_t id) {
        if (static_cast<std::int64_t>(id) < 0 || id >= limit) return;
        std::uint64_t& word = seen[static_cast<std::size_t>(id / 64)];
        const std::uint64_t bit = std::uint64_t{1} << (id % 64);
        if (word & bit) return;
        if (word == 0) touched.push_back(static_cast<std::size_t>(id / 64));
        word |= bit;
        ++vertices;
    };
    for (const ObjectRef& entry : entities) {
        const LegacyObject* object = object_of(entry);
        if (!object || static_cast<std::int64_t>(entry.slot) < 0) continue;
        if (object->kind == kinds::face) {
            ++faces;
        } else if (object->kind == kinds::edge) {
            ++edges;
            count_end(object->start_vertex);
            count_end(object->end_vertex);
            if (object->element_byte_a || object->element_byte_b || object->element_byte_c) ++flagged;
            if (static_cast<std::int32_t>(object->layer) != 0) ++layered;
            if (const auto curve = object->curve(); curve && static_cast<std::int64_t>(*curve) >= 0) ++curved;
        }
    }
    for (const std::size_t word : touched) seen[word] = 0;
    touched.clear();
    if (faces > 0) set.faces.reserve_more(faces);
    if (edges > 0) set.edges.reserve_more(edges);
    if (vertices > 0) set.vertices.reserve_more(vertices);
    if (flagged > 0) set.edge_flags.reserve_more(flagged);
    if (layered > 0) set.edge_layers.reserve_more(layered);
    if (curved > 0) set.edge_curves.reserve_more(curved);
}

}  // namespace

std::string decimal_i32(std::int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

namespace {

// Puts the point of vertex `id` into the set, when the archive holds one. Returns nothing: an
// edge's ends are always numbers, and an optional number handed back through memory, its flag
// written apart from its value, stalls the load that reads both back.
[[gnu::always_inline]] inline void enter_vertex(EntitySet& set, const LegacyArchive& archive, Assembled* marks, std::uint64_t id) {
    // A vertex this list put into the set holds the same point still.
    if (marks && marks->has_vertex(id)) return;
    if (const SlotEntry* entry = archive.entry(id))
        if (const auto point = entry->value.point()) {
            set.vertices.insert_or_assign(id, **point);
            if (marks) marks->add_vertex(id);
        }
}

}  // namespace

std::optional<std::uint64_t> resolve_vertex(EntitySet& set, const LegacyArchive& archive, std::int64_t slot) {
    if (slot < 0) return std::nullopt;
    const auto id = static_cast<std::uint64_t>(slot);
    enter_vertex(set, archive, Assembled::of(set), id);
    return id;
}

void assemble_edge(EntitySet& set, std::int64_t slot, const LegacyObject& edge, const LegacyArchive& archive) {
    if (slot < 0) return;
    const auto id = static_cast<std::uint64_t>(slot);
    Assembled* marks = Assembled::of(set);
    if (marks && marks->has_edge(id)) return;
    if (set.edges.contains(id)) return;
    if (marks) marks->add_edge(id);
    // The ends are 32-bit numbers, never negative: both are always there.
    const std::uint64_t start = edge.start_vertex, end = edge.end_vertex;
    enter_vertex(set, archive, marks, start);
    enter_vertex(set, archive, marks, end);
    set.edges.emplace(id, EdgeEnds(start, end));
    const std::uint32_t flags = (edge.element_byte_a ? 1u : 0u) + (edge.element_byte_b ? 8u : 0u) + (edge.element_byte_c ? 16u : 0u);
    if (flags) set.edge_flags.insert_or_assign(id, flags);
    if (static_cast<std::int32_t>(edge.layer) != 0) set.edge_layers.insert_or_assign(id, widened(edge.layer));
    if (const auto curve = edge.curve(); curve && static_cast<std::int64_t>(*curve) >= 0) {
        set.edge_curves.insert_or_assign(id, *curve);
        if (const SharedObject curve_object = edge.curve_object(); curve_object && curve_object->kind == kinds::arc_curve)
            set.arc_curves.insert_or_assign(*curve, arc_values(*curve_object));
    }
}

DecodedFace assemble_face(EntitySet& set, const LegacyObject& face, const Conversion& conversion) {
    const LegacyArchive& archive = conversion.archive;
    DecodedFace out;
    // Faces mostly take the material of the face before them.
    auto material_ref = [&](std::uint32_t material) {
        auto& entered = conversion.entered;
        for (const auto& known : entered)
            if (known && known->material == material) return known->reference;
        const auto reference = geometry::decode_helper(static_cast<std::int32_t>(material), archive, conversion.material_names);
        entered[1] = entered[0];
        entered[0] = Conversion::Entered{material, reference};
        return reference;
    };
    if (face.material != 0) out.material_ref = material_ref(face.material);
    if (face.back_material != 0) out.back_material_ref = material_ref(face.back_material);
    out.layer_ref = widened(face.layer);
    out.normal = face.lists().plane().size() == 4 ? Point3{face.lists().plane()[0], face.lists().plane()[1], face.lists().plane()[2]} : Point3{0, 0, 0};
    out.flag2003 = face.element_byte_a != 0;
    // Kept from face to face on this thread.
    thread_local std::vector<EdgeUse> uses;
    thread_local FaceLoops::Builder loops;
    loops.clear();
    // An edge the list has put into the set already (one bounds two faces) is passed over here,
    // as `assemble_edge` passes it over.
    const Assembled* marks = Assembled::of(set);
    for (const SharedObject& loop : face.lists().loops()) {
        uses.clear();
        if (loop) {
            for (const SharedObject& use : loop->lists().edge_uses()) {
                if (!use) continue;
                const auto slot = static_cast<std::int64_t>(use->edge);
                const LegacyObject* edge = archive.slots.empty() ? nullptr : object_at(archive, slot);
                if (!edge) continue;
                if (!marks || !marks->has_edge(static_cast<std::uint64_t>(slot))) assemble_edge(set, slot, *edge, archive);
                uses.push_back(EdgeUse{static_cast<std::uint64_t>(slot), use->reversed ? -1 : 1});
            }
        }
        // A loop the archive left out stays, empty, so the loops keep their places.
        loops.add(uses);
    }
    // In the set's own blocks, so that a face costs no allocation of its own.
    out.loops = loops.take(&set.loop_words);
    // The last texture placement the face's container holds gives its frames, kept once in the
    // set for every face with the same ones.
    const FaceTextureCoords* placement = nullptr;
    if (const auto slot = face.attribute_container())
        if (const LegacyObject* container = object_at(archive, static_cast<std::int64_t>(*slot)))
            for (const ObjectRef& entry : container->lists().entities()) {
                const LegacyObject* object = object_of(entry);
                if (const FaceTextureCoords* coords = object ? object->texture_coords() : nullptr) placement = coords;
            }
    if (placement) {
        using Frame = Boxed<std::array<double, 9>>;
        out.front_texture_frame = Frame::shared(set.texture_frames, placement->front);
        out.back_texture_frame = Frame::shared(set.texture_frames, placement->back);
        out.front_textured = placement->front_textured;
        out.back_textured = placement->back_textured;
    }
    return out;
}

AttributeDictionaries attribute_dictionaries(std::optional<std::uint64_t> container, const LegacyArchive& archive) {
    AttributeDictionaries out;
    if (!container) return out;
    const LegacyObject* holder = object_at(archive, static_cast<std::int64_t>(*container));
    if (!holder) return out;
    for (const ObjectRef& entry : holder->lists().entities()) {
        const LegacyObject* named = object_of(entry);
        if (named && named->kind == kinds::attribute_named && !named->details().name.empty())
            out.insert_or_assign(named->details().name, AttributeEntries(named->details().dictionary.begin(), named->details().dictionary.end()));
    }
    return out;
}

InstanceRecord assemble_instance(const LegacyObject& object, const LegacyArchive& archive) {
    InstanceRecord out;
    out.transform.reserve(object.details().transform.size());
    for (const double value : object.details().transform) out.transform.push_back(std::bit_cast<std::uint64_t>(value));
    if (static_cast<std::int64_t>(object.details().definition) >= 0) out.definition_ref = object.details().definition;
    if (object.material != 0) out.material_ref = object.material;
    out.layer_ref_text = decimal_i32(static_cast<std::int32_t>(object.layer));
    out.flag2003 = object.element_byte_a != 0;
    if (object.kind == kinds::image) {
        out.guid = object.details().guid;
        return out;
    }
    out.name = object.details().name;
    out.dictionaries = attribute_dictionaries(object.attribute_container(), archive);
    if (const auto dynamic = out.dictionaries.find("dynamic_attributes"); dynamic != out.dictionaries.end())
        out.dynamic_attributes = vff::attributes::text_map(dynamic->second);
    return out;
}

LinearDimension assemble_dimension(const LegacyObject& object, const LegacyArchive& archive) {
    LinearDimension out;
    out.text = object.details().text;
    out.flag2003 = object.element_byte_a != 0;
    if (!object.details().dimension) return out;
    const LegacyDimension& d = *object.details().dimension;
    auto end_of = [&](const DimensionEnd& end, const std::optional<std::uint64_t>& reference) -> std::optional<Point3> {
        if (end.attached) return end.point;
        if (!reference) return std::nullopt;
        if (const SlotEntry* entry = archive.entry(*reference))
            if (const auto point = entry->value.point()) return **point;
        return std::nullopt;
    };
    out.first_end = end_of(d.first_end, d.first_end_reference);
    out.second_end = end_of(d.second_end, d.second_end_reference);
    out.second_axis = d.second_axis;
    out.first_axis = d.first_axis;
    out.offset = d.offset;
    out.scale = d.scale;
    return out;
}

namespace {

// The bytes of an object's bitmap, shared rather than copied; none read as no bytes.
SharedBytes bitmap_of(const LegacyObject& object) {
    if (const auto& bytes = object.details().image_bytes) return bytes;
    return std::make_shared<const std::vector<std::uint8_t>>();
}

}  // namespace

MaterialRecord assemble_material(const LegacyObject& object, const LegacyArchive& archive) {
    MaterialRecord out;
    out.name = object.details().name;
    out.transparency = std::clamp(1.0 - object.details().opacity, 0.0, 1.0);
    out.color = object.details().color;
    out.texture_mode = object.details().texture_mode;
    out.texture_alt_mode = object.details().texture_alt_mode;
    if (object.details().texture_image == 0 && !object.details().has_image) return out;
    Texture texture;
    texture.width = object.details().texture_width;
    texture.height = object.details().texture_height;
    if (object.details().has_image) {
        texture.image = bitmap_of(object);
    } else if (const LegacyObject* image = object_at(archive, static_cast<std::int64_t>(object.details().texture_image))) {
        texture.image = bitmap_of(*image);
    }
    if (!object.details().texture_name.empty()) {
        texture.name = object.details().texture_name;
    } else {
        const bool png = texture.image && (*texture.image)->size() >= 4 && (**texture.image)[0] == 0x89;
        texture.name = object.details().name + (png ? ".png" : ".jpg");
    }
    out.texture = std::move(texture);
    return out;
}

DecodeResult<void> assemble_entities(EntitySet& set, const std::vector<ObjectRef>& entities, const Conversion& conversion,
                                     const std::function<bool()>& cancel) {
    const LegacyArchive& archive = conversion.archive;
    Assembled marks(set, archive);
    reserve_tables(set, entities, archive);
    for (const ObjectRef& entry : entities) {
        if (cancel && cancel()) return std::unexpected(DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"));
        const LegacyObject* object = object_of(entry);
        if (!object) continue;
        const auto slot = slot_of(entry);
        switch (object->kind) {
        case kinds::edge:
            assemble_edge(set, static_cast<std::int64_t>(entry.slot), *object, archive);
            break;
        case kinds::arc_curve:
            if (slot) set.arc_curves.insert_or_assign(*slot, arc_values(*object));
            break;
        case kinds::face:
            if (slot) {
                DecodedFace face = assemble_face(set, *object, conversion);
                set.faces.insert_or_assign(*slot, std::move(face));
            }
            break;
        case kinds::image:
        case kinds::component_instance: {
            InstanceRecord instance = assemble_instance(*object, archive);
            instance.id = slot;
            set.instances.push_back(std::move(instance));
            break;
        }
        case kinds::construction_line:
            set.guide_lines.push_back(GuideLine{object->details().start_point, object->details().end_point,
                                                decimal_i32(static_cast<std::int32_t>(object->layer)), object->details().position,
                                                object->details().direction, object->element_byte_a != 0});
            break;
        case kinds::construction_point:
            set.guide_points.push_back(GuidePoint{decimal_i32(static_cast<std::int32_t>(object->layer)), object->details().position,
                                                  object->element_byte_a != 0});
            break;
        case kinds::section_plane:
            set.planes.push_back(PlaneRecord{slot, object->details().name, object->details().second_name, plane_of(object->lists().plane()),
                                             object->element_byte_a != 0, false});
            break;
        case kinds::dimension_linear:
            set.linear_dimensions.push_back(assemble_dimension(*object, archive));
            break;
        case kinds::text:
            set.texts.push_back(LegacyTextRecord{std::nullopt, std::nullopt, object->details().text, object->element_byte_a != 0});
            break;
        default:
            break;
        }
    }
    return {};
}

}  // namespace korvel_skp::decode::legacy
