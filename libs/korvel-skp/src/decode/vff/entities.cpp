// The entity walker and its record readers.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/attributes.hpp"
#include "korvel_skp/decode/vff/geometry.hpp"

namespace korvel_skp::decode::vff {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

constexpr double unbounded_parameter = 1e20;

double real_at(Bytes p, std::size_t i) { return std::bit_cast<double>(le64(p, 8 * i)); }
Point3 point_at(Bytes p, std::size_t first = 0) { return {real_at(p, first), real_at(p, first + 1), real_at(p, first + 2)}; }

// What `integer_payload` gives for a payload that is not empty, read in place; false for one
// longer than 8 bytes (its failure).
inline bool small_number(Bytes payload, std::uint64_t& value) {
    if (payload.size() > 8) return false;
    value = number_at(payload.data(), payload.size());
    return true;
}

// The entries of an entity table in the order the records give them, left as `insert_or_assign`
// one after another would leave them: a number above the table's last is added at once, any other
// waits until `finish` merges the waiting ones in, so that numbers out of order cost no node of a
// side table each.
template <class T>
class TableWriter {
public:
    explicit TableWriter(IdMap<T>& table) : table_(table) {
        // Looking at the last entry merges any waiting ones: every number then lies at or below it.
        if (!table.empty()) {
            last_ = table.rbegin()->first;
            any_ = true;
        }
    }
    template <class V>
    [[gnu::always_inline]] void put(std::uint64_t key, V&& value) {
        if (!any_ || key > last_) [[likely]] {
            table_.append_above(key, std::forward<V>(value));
            last_ = key;
            any_ = true;
        } else {
            put_late(key, T(std::forward<V>(value)));
        }
    }
    void finish() {
        if (late_.empty()) return;
        const std::vector<std::uint32_t> order = late_order();
        IdMap<T> merged;
        merged.reserve_more(table_.size() + order.size());
        auto old = table_.begin();
        const auto old_end = table_.end();
        for (const std::uint32_t i : order) {
            const std::uint64_t key = late_[i].first;
            for (; old != old_end && old->first < key; ++old) merged.append_above(old->first, std::move(old->second));
            // The waiting entry came after the table's one of its number.
            if (old != old_end && old->first == key) ++old;
            merged.append_above(key, std::move(late_[i].second));
        }
        for (; old != old_end; ++old) merged.append_above(old->first, std::move(old->second));
        table_ = std::move(merged);
        late_.clear();
    }

private:
    [[gnu::noinline]] void put_late(std::uint64_t key, T&& value) { late_.emplace_back(key, std::move(value)); }

    // The positions in `late_` of the last entry of each of its numbers, in number order. Files
    // give the numbers of a definition's entities close together, so they are placed by number
    // in an array as long as their range is, without comparing them; numbers far apart are
    // sorted.
    std::vector<std::uint32_t> late_order() const {
        std::uint64_t low = late_[0].first, high = low;
        for (const auto& [key, value] : late_) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
        std::vector<std::uint32_t> order;
        order.reserve(late_.size());
        if (high - low < 4 * late_.size() + 64) {
            // One more than the position of each number's last entry, 0 for a number not given.
            std::vector<std::uint32_t> slot(high - low + 1, 0);
            for (std::size_t i = 0; i < late_.size(); ++i) slot[late_[i].first - low] = static_cast<std::uint32_t>(i + 1);
            order.resize(late_.size());
            std::size_t n = 0;
            for (const std::uint32_t s : slot) {
                order[n] = s - 1;
                n += s != 0;
            }
            order.resize(n);
            return order;
        }
        for (std::size_t i = 0; i < late_.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
        // Of one number, the entries keep the order they came in, and the last is taken.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return late_[a].first < late_[b].first; });
        std::size_t n = 0;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (i + 1 == order.size() || late_[order[i + 1]].first != late_[order[i]].first) order[n++] = order[i];
        order.resize(n);
        return order;
    }

    IdMap<T>& table_;
    std::vector<std::pair<std::uint64_t, T>> late_;
    std::uint64_t last_ = 0;
    bool any_ = false;
};

// The writers of the tables a walk of entities fills.
struct Writers {
    TableWriter<Point3> vertices;
    TableWriter<EdgeEnds> edges;
    TableWriter<std::uint32_t> edge_flags;
    TableWriter<std::uint64_t> edge_layers;
    TableWriter<std::uint64_t> edge_curves;
    TableWriter<DecodedFace> faces;
    explicit Writers(EntitySet& set)
        : vertices(set.vertices), edges(set.edges), edge_flags(set.edge_flags), edge_layers(set.edge_layers),
          edge_curves(set.edge_curves), faces(set.faces) {}
    void finish() {
        vertices.finish();
        edges.finish();
        edge_flags.finish();
        edge_layers.finish();
        edge_curves.finish();
        faces.finish();
    }
};

DecodeResult<void> read_face_into(const VffNode& record, TableWriter<DecodedFace>& faces, LoopStore& store);

// The first record of each of `types` in pre-order, as `find_first` gives each, in one pass.
// False once all are found.
template <std::size_t N>
bool find_each_in(Bytes run, std::uint64_t offset, const std::array<std::uint16_t, N>& types,
                  std::array<std::optional<VffNode>, N>& found, std::size_t& missing) {
    return records::each_checked(run, offset, [&](std::uint16_t t, Bytes body, std::uint64_t at) {
        for (std::size_t i = 0; i < N; ++i)
            if (t == types[i] && !found[i]) {
                found[i] = records::node_of(t, body, at);
                if (--missing == 0) return false;
            }
        return body.empty() || !records::is_container(t) || find_each_in(body, at + records::header_bytes, types, found, missing);
    });
}
template <std::size_t N>
std::array<std::optional<VffNode>, N> find_each(Nodes nodes, const std::array<std::uint16_t, N>& types) {
    std::array<std::optional<VffNode>, N> found;
    std::size_t missing = N;
    find_each_in(nodes.bytes(), nodes.offset(), types, found, missing);
    return found;
}

// The children of a record's 2000 property blocks that have children, in order.
template <class Each>
DecodeResult<void> each_property(const VffNode& record, Each each) {
    for (const VffNode& block : record.children)
        if (block.is(2000) && !block.children.empty())
            for (const VffNode& property : block.children) TRY(each(property));
    return {};
}

// The identifier a 1500 or 1502 record gives, read from its payload.
[[gnu::always_inline]] inline DecodeResult<std::optional<std::uint64_t>> id_of_child(std::uint16_t type, Bytes p) {
    if (type == 1500) {
        if (p.size() >= 6 && le16(p, 0) == 1502 && le32(p, 2) <= p.size() - 6) {
            const Bytes inner = p.subspan(6, le32(p, 2));
            if (inner.empty()) return std::optional<std::uint64_t>(0);
            return integer_payload(inner);
        }
    } else if (type == 1502 && !p.empty()) {
        return integer_payload(p);
    }
    return std::optional<std::uint64_t>{};
}

// The identifier among the records of a checked run, then within each of them in turn.
DecodeResult<std::optional<std::uint64_t>> search_id(Bytes run) {
    std::optional<std::uint64_t> found;
    std::optional<DecodeError> failure;
    auto take = [&](DecodeResult<std::optional<std::uint64_t>> id) {
        if (!id) failure = std::move(id.error());
        else found = *id;
        return !failure && !found;
    };
    records::each_checked(run, 0, [&](std::uint16_t type, Bytes body, std::uint64_t) {
        return (type != 1500 && type != 1502) || take(id_of_child(type, body));
    });
    if (!failure && !found)
        records::each_checked(run, 0, [&](std::uint16_t type, Bytes body, std::uint64_t) {
            return body.empty() || !records::is_container(type) || take(search_id(body));
        });
    if (failure) return std::unexpected(std::move(*failure));
    return found;
}

// The children of an edge or face in the shapes files give them, for the N wanted types from
// `first` on: every 2000 block holds leaves only and none of the wanted types, and any other
// container comes after every wanted type that the top holds and after the identifier. Then the
// identifier `entity_id` finds is the first that the top names, or else the first that the
// blocks name, and the record `find_first` finds for each wanted type is the first at the top,
// all read here in one pass; false for any other shape, which the general searches read.
template <std::size_t N>
struct EntityScan {
    const std::uint8_t* id_at = nullptr;         // the header of the identifier's record, or null
    std::array<const std::uint8_t*, N> found{};  // the headers of the wanted records, or null
};
// Whether `id_of_child` gives a number for the record, or fails: the first such record settles
// an identifier search.
inline bool names_id(std::uint16_t type, const std::uint8_t* body, std::uint64_t length) {
    if (type == 1502) return length != 0;
    return type == 1500 && length >= records::header_bytes && records::header_type(body) == 1502 &&
           records::header_length(body) <= length - records::header_bytes;
}
// `note(in_block, type, header)` is called for each record the scan passes, those of the 2000
// blocks (`in_block`) and the others at the top, in order; what it notes counts only when the
// scan gives true.
struct NoNotes {
    void operator()(bool, std::uint16_t, const std::uint8_t*) const {}
};
template <std::size_t N, class Note = NoNotes>
bool scan_entity(Bytes run, std::uint16_t first, EntityScan<N>& scan, Note&& note = {}) {
    // The position of a type among the wanted ones, N or more for another type.
    const auto wanted = [first](std::uint16_t type) { return static_cast<std::uint16_t>(type - first); };
    std::size_t missing = N;
    const std::uint8_t* block_id = nullptr;
    // Whether another container came before the blocks settled the identifier: it would be
    // searched first, so only an identifier at the top leaves the shape readable.
    bool container_first = false;
    const std::uint8_t* at = run.data();
    const std::uint8_t* const end = at + run.size();
    while (at != end) {
        const std::uint16_t type = records::header_type(at);
        const std::uint64_t length = records::header_length(at);
        const std::uint8_t* const body = at + records::header_bytes;
        if (type == 2000) {
            for (const std::uint8_t *p = body, *block_end = body + length; p != block_end;) {
                const std::uint16_t t = records::header_type(p);
                const std::uint64_t n = records::header_length(p);
                if (records::is_container(t) || wanted(t) < N) return false;
                if (!block_id && names_id(t, p + records::header_bytes, n)) block_id = p;
                note(true, t, p);
                p += records::header_bytes + n;
            }
        } else {
            note(false, type, at);
            if (!scan.id_at && names_id(type, body, length)) scan.id_at = at;
            if (const std::size_t i = wanted(type); i < N && !scan.found[i]) {
                scan.found[i] = at;
                --missing;
            }
            if (records::is_container(type) && length != 0) {
                // Its records would come first in pre-order for what is still sought.
                if (missing != 0) return false;
                container_first = container_first || !block_id;
            }
        }
        at = body + length;
    }
    if (scan.id_at) return true;
    if (container_first) return false;
    scan.id_at = block_id;
    return true;
}

// The identifier of a scanned entity.
template <std::size_t N>
DecodeResult<std::optional<std::uint64_t>> scanned_id(const EntityScan<N>& scan) {
    if (!scan.id_at) return std::optional<std::uint64_t>{};
    return id_of_child(records::header_type(scan.id_at), Bytes(scan.id_at + records::header_bytes, records::header_length(scan.id_at)));
}

inline Bytes payload_at(const std::uint8_t* header) { return Bytes(header + records::header_bytes, records::header_length(header)); }

DecodeResult<void> read_vertex(const VffNode& record, Writers& set) {
    if (EntityScan<1> scan; scan_entity(record.children.bytes(), 2501, scan)) {
        const auto id = TRY(scanned_id(scan));
        if (id && scan.found[0] && records::header_length(scan.found[0]) >= 24) set.vertices.put(*id, point_at(payload_at(scan.found[0])));
        return {};
    }
    const auto id = TRY(entity_id(record));
    const auto position = find_first(record.children, 2501);
    if (id && position && position->payload.size() >= 24) set.vertices.put(*id, point_at(position->payload));
    return {};
}

DecodeResult<void> read_edge(const VffNode& record, Writers& set) {
    EntityScan<3> scan;
    // Of the blocks' flags and layers that are not empty, the last of each is what the tables
    // keep; a layer longer than 8 bytes fails.
    const std::uint8_t* flags = nullptr;
    const std::uint8_t* layer = nullptr;
    bool long_layer = false;
    const auto note = [&](bool in_block, std::uint16_t type, const std::uint8_t* header) {
        const std::uint64_t length = records::header_length(header);
        if (!in_block || length == 0) return;
        if (type == 2003) flags = header;
        if (type == 2002) {
            layer = header;
            long_layer = long_layer || length > 8;
        }
    };
    if (scan_entity(record.children.bytes(), 3001, scan, note)) {
        const auto id = TRY(scanned_id(scan));
        if (!id) return {};
        std::optional<std::uint64_t> ends[2];
        for (std::size_t i = 0; i < 2; ++i) {
            if (!scan.found[i] || records::header_length(scan.found[i]) == 0) continue;
            std::uint64_t end = 0;
            if (!small_number(payload_at(scan.found[i]), end)) return std::unexpected(integer_overflow());
            ends[i] = end;
        }
        set.edges.put(*id, EdgeEnds(ends[0], ends[1]));
        if (flags) set.edge_flags.put(*id, flags[records::header_bytes]);
        if (long_layer) return std::unexpected(integer_overflow());
        if (layer) set.edge_layers.put(*id, number_at(layer + records::header_bytes, records::header_length(layer)));
        if (scan.found[2] && records::header_length(scan.found[2]) != 0) {
            const auto value = TRY(integer_payload(payload_at(scan.found[2])));
            if (*value != 0) set.edge_curves.put(*id, *value);
        }
        return {};
    }
    const auto id = TRY(entity_id(record));
    if (!id) return {};
    std::optional<std::uint64_t> start, end;
    const auto [record_start, record_end, curve] = find_each<3>(record.children, {3001, 3002, 3003});
    if (record_start) start = TRY(integer_payload(record_start->payload));
    if (record_end) end = TRY(integer_payload(record_end->payload));
    set.edges.put(*id, EdgeEnds(start, end));
    TRY(each_property(record, [&](const VffNode& property) -> DecodeResult<void> {
        if (property.payload.empty()) return {};
        if (property.is(2003)) set.edge_flags.put(*id, property.payload[0]);
        if (property.is(2002)) set.edge_layers.put(*id, *TRY(integer_payload(property.payload)));
        return {};
    }));
    if (curve && !curve->payload.empty()) {
        const auto value = TRY(integer_payload(curve->payload));
        if (*value != 0) set.edge_curves.put(*id, *value);
    }
    return {};
}

DecodeResult<void> read_instance(const VffNode& record, EntitySet& set) {
    InstanceRecord instance;
    instance.id = TRY(entity_id(record));
    instance.offset = record.offset;
    if (const auto guid = find_first(record.children, 6504); guid && guid->payload.size() == 16)
        instance.guid = records::hex_text(guid->payload);
    if (const auto definition = find_first(record.children, 6503); definition && !definition->payload.empty())
        instance.definition_ref = TRY(integer_payload(definition->payload));
    if (const auto name = find_first(record.children, 6501); name && !name->payload.empty())
        instance.name = records::text_of(name->payload);
    if (const auto transform = find_first(record.children, 6502); transform && !transform->payload.empty()) {
        std::optional<DecodeError> failure;
        instance.transform = geometry::read_words(transform->payload, 0, 13, failure);
        if (failure) return std::unexpected(*failure);
    }
    TRY(each_property(record, [&](const VffNode& property) -> DecodeResult<void> {
        if (property.is(2001) && !property.payload.empty()) instance.material_ref = TRY(integer_payload(property.payload));
        if (property.is(2002) && !property.payload.empty())
            instance.layer_ref_text = std::to_string(*TRY(integer_payload(property.payload)));
        if (property.is(2003) && !property.payload.empty()) instance.flag2003 = (property.payload[0] & 1) != 0;
        if (property.is(1500)) {
            AttributeDictionaries found;
            records::walk_tree(property.payload, found, 0);
            if (const auto dynamic = found.find("dynamic_attributes"); dynamic != found.end())
                instance.dynamic_attributes = attributes::text_map(dynamic->second);
            for (auto& [name, entries] : found) instance.dictionaries.insert_or_assign(name, std::move(entries));
        }
        return {};
    }));
    set.instances.push_back(std::move(instance));
    return {};
}

DecodeResult<void> read_guide_line(const VffNode& record, EntitySet& set) {
    const auto line = find_first(record.children, 17002);
    if (!line || line->payload.size() < 64) return {};
    GuideLine guide;
    guide.origin = point_at(line->payload, 0);
    guide.direction = point_at(line->payload, 3);
    const double start = real_at(line->payload, 6), end = real_at(line->payload, 7);
    const auto display = TRY(read_display(record.children));
    guide.layer_ref_text = display.layer_ref_text;
    guide.flag2003 = display.flag2003;
    auto along = [&](double t) -> std::optional<Point3> {
        if (!(std::fabs(t) < unbounded_parameter)) return std::nullopt;
        return Point3{guide.origin[0] + t * guide.direction[0], guide.origin[1] + t * guide.direction[1],
                      guide.origin[2] + t * guide.direction[2]};
    };
    guide.start = along(start);
    guide.end = along(end);
    set.guide_lines.push_back(std::move(guide));
    return {};
}

DecodeResult<void> read_guide_point(const VffNode& record, EntitySet& set) {
    const auto position = find_first(record.children, 17005);
    if (!position || position->payload.size() < 24) return {};
    GuidePoint guide;
    guide.position = point_at(position->payload);
    const auto display = TRY(read_display(record.children));
    guide.layer_ref_text = display.layer_ref_text;
    guide.flag2003 = display.flag2003;
    set.guide_points.push_back(std::move(guide));
    return {};
}

DecodeResult<void> read_arc(const VffNode& record, EntitySet& set) {
    const auto curve = find_first(record.children, 19000);
    const auto arc = find_first(record.children, 19501);
    if (!curve || !arc || arc->payload.size() != 128) return {};
    const auto id = TRY(entity_id(*curve));
    if (!id) return {};
    std::array<double, 14> values{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 6 && i != 13) values[k++] = real_at(arc->payload, i);
    set.arc_curves.insert_or_assign(*id, values);
    return {};
}

}  // namespace

namespace {

// The pre-order search of `find_first` over a checked run, reading headers in place (the search
// for one type alone: it is the readers' most frequent step).
bool find_in(Bytes run, std::uint64_t offset, std::uint16_t type, std::optional<VffNode>& found) {
    return records::each_checked(run, offset, [&](std::uint16_t t, Bytes body, std::uint64_t at) {
        if (t == type) {
            found = records::node_of(t, body, at);
            return false;
        }
        return body.empty() || !records::is_container(t) || find_in(body, at + records::header_bytes, type, found);
    });
}

}  // namespace

std::optional<VffNode> find_first(Nodes nodes, std::uint16_t type) {
    std::optional<VffNode> found;
    find_in(nodes.bytes(), nodes.offset(), type, found);
    return found;
}

std::optional<VffNode> find_first(Nodes nodes, std::string_view tag) {
    if (tag.size() != 4) return std::nullopt;
    for (const VffNode& node : nodes) {
        if (records::tag_view(records::tag_hex(node.type)) == tag) return node;
        if (auto found = find_first(node.children, tag)) return found;
    }
    return std::nullopt;
}

void collect_tagged(Nodes nodes, std::uint16_t type, std::vector<VffNode>& out) {
    for (const VffNode& node : nodes) {
        if (node.type == type) out.push_back(node);
        if (!node.children.empty()) collect_tagged(node.children, type, out);
    }
}

DecodeError integer_overflow() { return DecodeError(DecodeErrorKind::Overflow, "varint exceeds 64 bits"); }

DecodeResult<std::optional<std::uint64_t>> entity_id(const VffNode& record) { return search_id(record.children.bytes()); }

namespace {

DecodeResult<void> walk_level(Nodes records, EntitySet& set, Writers& writers) {
    const std::uint8_t* const first = records.bytes().data();
    const std::uint8_t* const end = first + records.bytes().size();
    // The tables are sized once for the vertices, edges and faces of this level.
    std::size_t vertices = 0, edges = 0, faces = 0;
    for (const std::uint8_t* at = first; at != end; at += records::header_bytes + records::header_length(at)) {
        const std::uint16_t type = records::header_type(at);
        vertices += type == 2500;
        edges += type == 3000;
        faces += type == 3500;
    }
    set.vertices.reserve_more(vertices);
    set.edges.reserve_more(edges);
    // Files flag nearly every edge; room that stays unused is given back when the set is fitted.
    set.edge_flags.reserve_more(edges);
    set.faces.reserve_more(faces);
    for (const std::uint8_t* at = first; at != end; at += records::header_bytes + records::header_length(at)) {
        const std::uint16_t type = records::header_type(at);
        const Bytes body = payload_at(at);
        const std::uint64_t offset = records.offset() + static_cast<std::uint64_t>(at - first);
        switch (type) {
        case 2500: TRY(read_vertex(records::node_of(type, body, offset), writers)); break;
        case 3000: TRY(read_edge(records::node_of(type, body, offset), writers)); break;
        case 3500: TRY(read_face_into(records::node_of(type, body, offset), writers.faces, set.loop_words)); break;
        case 6500: TRY(read_instance(records::node_of(type, body, offset), set)); break;
        case 5000: {
            const VffNode record = records::node_of(type, body, offset);
            records::read_planes(record, set);
            TRY(walk_level(record.children, set, writers));
            break;
        }
        case 17001: TRY(read_guide_line(records::node_of(type, body, offset), set)); break;
        case 17004: TRY(read_guide_point(records::node_of(type, body, offset), set)); break;
        case 19500: TRY(read_arc(records::node_of(type, body, offset), set)); break;
        default:
            if (!body.empty() && records::is_container(type))
                TRY(walk_level(RecordRun(body, offset + records::header_bytes), set, writers));
        }
    }
    return {};
}

}  // namespace

DecodeResult<void> walk_entities(Nodes records, EntitySet& set) {
    Writers writers(set);
    auto walked = walk_level(records, set, writers);
    writers.finish();
    return walked;
}

namespace {

// An edge use in the shape files give it, one 4001 and one 4002 record of 1 to 8 bytes each and
// nothing else, read as `read_edge_use` reads it; false for any other shape.
[[gnu::always_inline]] inline bool usual_edge_use(Bytes payload, EdgeUse& use) {
    if (payload.size() < 2 * records::header_bytes + 2) return false;
    const std::uint8_t* const at = payload.data();
    const std::uint64_t n = records::header_length(at);
    if (records::header_type(at) != 4001 || n - 1 >= 8 || n > payload.size() - 2 * records::header_bytes - 1) return false;
    const std::uint8_t* const second = at + records::header_bytes + n;
    const std::uint64_t m = records::header_length(second);
    if (records::header_type(second) != 4002 || m - 1 >= 8 || payload.size() != 2 * records::header_bytes + n + m) return false;
    use.edge = number_at(at + records::header_bytes, n);
    use.direction = number_at(second + records::header_bytes, m) == 0 ? 1 : -1;
    return true;
}

// The uses of the 4000 records below a run, in pre-order, appended to `loop`; false once one
// failed.
bool gather_uses(Bytes run, std::vector<EdgeUse>& loop, std::optional<DecodeError>& failure) {
    return records::each_checked(run, 0, [&](std::uint16_t type, Bytes body, std::uint64_t) {
        if (type == 4000) {
            if (EdgeUse usual; usual_edge_use(body, usual)) {
                loop.push_back(usual);
                return true;
            }
            auto use = read_edge_use(body);
            if (!use) {
                failure = std::move(use.error());
                return false;
            }
            if (*use) loop.push_back(**use);
            return true;
        }
        return body.empty() || !records::is_container(type) || gather_uses(body, loop, failure);
    });
}

// The loops of the 4500 records below a run, in pre-order, each of the uses below it (those of
// a loop inside it too); a loop without uses is left out. False once a use failed.
bool gather_loops(Bytes run, std::vector<EdgeUse>& loop, FaceLoops::Builder& gathered, std::optional<DecodeError>& failure) {
    return records::each_checked(run, 0, [&](std::uint16_t type, Bytes body, std::uint64_t) {
        if (type == 4500) {
            loop.clear();
            if (!gather_uses(body, loop, failure)) return false;
            if (!loop.empty()) gathered.add(loop);
        }
        return body.empty() || !records::is_container(type) || gather_loops(body, loop, gathered, failure);
    });
}

// The loops of a checked 3502 run in the shape files give them, gathered as `gather_loops`
// gathers them: only 4500 records, each holding only 4501 records, each holding only edge uses of
// the usual shape. False for any other shape, with what was gathered left to be cleared.
bool usual_loops(Bytes run, std::vector<EdgeUse>& loop, FaceLoops::Builder& gathered) {
    const auto next = [](const std::uint8_t* at) { return at + records::header_bytes + records::header_length(at); };
    for (const std::uint8_t *at = run.data(), *end = at + run.size(); at != end; at = next(at)) {
        if (records::header_type(at) != 4500) return false;
        loop.clear();
        for (const std::uint8_t *inner = at + records::header_bytes, *inner_end = next(at); inner != inner_end; inner = next(inner)) {
            if (records::header_type(inner) != 4501) return false;
            for (const std::uint8_t *use = inner + records::header_bytes, *use_end = next(inner); use != use_end; use = next(use)) {
                EdgeUse usual;
                if (records::header_type(use) != 4000 || !usual_edge_use(payload_at(use), usual)) return false;
                loop.push_back(usual);
            }
        }
        if (!loop.empty()) gathered.add(loop);
    }
    return true;
}

DecodeResult<void> read_loops(Bytes loops, DecodedFace& face, LoopStore& store) {
    // Kept from face to face on this thread; a face that fails leaves them to be cleared.
    thread_local std::vector<EdgeUse> loop;
    thread_local FaceLoops::Builder gathered;
    gathered.clear();
    if (!usual_loops(loops, loop, gathered)) {
        gathered.clear();
        std::optional<DecodeError> failure;
        if (!gather_loops(loops, loop, gathered, failure)) return std::unexpected(std::move(*failure));
    }
    face.loops = gathered.take(&store);
    return {};
}

// One property of a face's 2000 blocks; false when a number is longer than 8 bytes (the
// failure of `integer_payload`).
bool read_face_property(std::uint16_t type, Bytes payload, DecodedFace& face) {
    if (type == 1500) {
        // Texture frames: 1501 > 14001 > 14002 > 10000, each searched in the previous payload.
        std::optional<Bytes> step = records::find_record(payload, 1501);
        for (std::uint16_t inner : {std::uint16_t{14001}, std::uint16_t{14002}, std::uint16_t{10000}})
            if (step) step = records::find_record(*step, inner);
        face.front_texture_frame = step ? read_frame(*step, 10001) : std::nullopt;
        face.back_texture_frame = step ? read_frame(*step, 10002) : std::nullopt;
        return true;
    }
    if (payload.empty()) return true;
    std::uint64_t value = 0;
    if ((type == 2001 || type == 2002) && !small_number(payload, value)) return false;
    if (type == 2001) face.material_ref = value;
    if (type == 2002) face.layer_ref = value;
    if (type == 2003) face.flag2003 = (payload[0] & 1) != 0;
    return true;
}

// The back material of the top's 3503 records: the last that is not empty.
DecodeResult<void> read_back_material(Bytes run, DecodedFace& face) {
    std::optional<DecodeError> failure;
    records::each_checked(run, 0, [&](std::uint16_t type, Bytes payload, std::uint64_t) {
        if (type != 3503 || payload.empty()) return true;
        auto value = integer_payload(payload);
        if (!value) failure = std::move(value.error());
        else face.back_material_ref = *value;
        return !failure;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

DecodeResult<void> read_face_into(const VffNode& record, TableWriter<DecodedFace>& faces, LoopStore& store) {
    const Bytes run = record.children.bytes();
    DecodedFace face;
    std::optional<std::uint64_t> id;
    // What the blocks give: the last frames record (1500), and of the materials, layers and flags
    // that are not empty the last of each; a material or layer longer than 8 bytes fails. At the
    // top, the last back material that is not empty; one longer than 8 bytes fails.
    enum : std::size_t { frames, material, layer, flags, back, noted };
    std::array<const std::uint8_t*, noted> last{};
    bool long_number = false, long_back = false;
    const auto note = [&](bool in_block, std::uint16_t type, const std::uint8_t* header) {
        const std::uint64_t length = records::header_length(header);
        if (!in_block) {
            if (type == 3503 && length != 0) {
                last[back] = header;
                long_back = long_back || length > 8;
            }
            return;
        }
        if (type == 1500) last[frames] = header;
        if (length == 0) return;
        if (type == 2001 || type == 2002) {
            last[type == 2001 ? material : layer] = header;
            long_number = long_number || length > 8;
        }
        if (type == 2003) last[flags] = header;
    };
    if (EntityScan<2> scan; scan_entity(run, 3501, scan, note)) {
        id = TRY(scanned_id(scan));
        if (!id) return {};
        if (scan.found[0] && records::header_length(scan.found[0]) >= 24) face.normal = point_at(payload_at(scan.found[0]));
        if (scan.found[1]) TRY(read_loops(payload_at(scan.found[1]), face, store));
        if (long_number) return std::unexpected(integer_overflow());
        for (const std::uint8_t* header : std::span(last).first(back))
            if (header) read_face_property(records::header_type(header), payload_at(header), face);
        if (long_back) return std::unexpected(integer_overflow());
        if (last[back]) face.back_material_ref = number_at(last[back] + records::header_bytes, records::header_length(last[back]));
        faces.put(*id, std::move(face));
        return {};
    } else {
        id = TRY(entity_id(record));
        if (!id) return {};
        if (const auto normal = find_first(record.children, 3501); normal && normal->payload.size() >= 24)
            face.normal = point_at(normal->payload);
        if (const auto loops = find_first(record.children, 3502)) TRY(read_loops(loops->children.bytes(), face, store));
        TRY(each_property(record, [&](const VffNode& property) -> DecodeResult<void> {
            if (!read_face_property(property.type, property.payload, face)) return std::unexpected(integer_overflow());
            return {};
        }));
    }
    TRY(read_back_material(run, face));
    faces.put(*id, std::move(face));
    return {};
}

}  // namespace

DecodeResult<void> read_face(const VffNode& record, EntitySet& set) {
    TableWriter<DecodedFace> faces(set.faces);
    auto read = read_face_into(record, faces, set.loop_words);
    faces.finish();
    return read;
}

DecodeResult<std::optional<EdgeUse>> read_edge_use(Bytes payload) {
    if (EdgeUse use; usual_edge_use(payload, use)) return std::optional<EdgeUse>(use);
    std::optional<std::uint64_t> edge, direction;
    std::optional<DecodeError> failure;
    records::for_each_record(payload, [&](std::uint16_t type, Bytes value) {
        if (failure || (type != 4001 && type != 4002)) return;
        auto number = integer_payload(value);
        if (!number) failure = number.error();
        else (type == 4001 ? edge : direction) = *number;
    });
    if (failure) return std::unexpected(*failure);
    if (!edge || !direction) return std::optional<EdgeUse>{};
    return std::optional<EdgeUse>(EdgeUse{*edge, *direction == 0 ? 1 : -1});
}

DecodeResult<Display> read_display(Nodes children) {
    Display display;
    if (const auto flags = find_first(children, 2003); flags && !flags->payload.empty())
        display.flag2003 = (flags->payload[0] & 1) != 0;
    if (const auto layer = find_first(children, 2002); layer && !layer->payload.empty())
        display.layer_ref_text = std::to_string(*TRY(integer_payload(layer->payload)));
    return display;
}

std::optional<std::array<double, 9>> read_frame(Bytes payload, std::uint16_t type) {
    auto frame = records::find_record(payload, type);
    if (frame) frame = records::find_record(*frame, 10003);
    if (frame) frame = records::find_record(*frame, 10005);
    if (!frame || frame->size() != 72) return std::nullopt;
    std::array<double, 9> values{};
    for (std::size_t i = 0; i < 9; ++i) values[i] = real_at(*frame, i);
    return values;
}

namespace geometry {

std::vector<std::uint64_t> read_words(Bytes payload, std::size_t first, std::size_t end, std::optional<DecodeError>& failure) {
    std::vector<std::uint64_t> words;
    for (std::size_t i = first; i < end; ++i) {
        if (payload.size() < 8 * i + 8) {
            failure = DecodeError(DecodeErrorKind::OutOfRange, "binary read exceeds buffer");
            return words;
        }
        words.push_back(le64(payload, 8 * i));
    }
    return words;
}

}  // namespace geometry

}  // namespace korvel_skp::decode::vff
