/*
 * Finds dimension records in a raw byte run and turns both ends of each into 3D points. The scan
 * tests byte positions for a type and length header instead of walking a record tree, so a
 * candidate counts only once its children parse and both its ends resolve. An end is either a
 * point stored in place or a reference looked up in two tables, one of vertex positions and one of
 * accumulated instance placements. Those tables must be filled before read_dimensions runs, by the
 * two recursive walks or by gather_ends over a flat list of record headers. Both sides build their
 * keys with key_text, which is what makes the lookups match.
 */
#include "korvel_skp/decode/vff/pages_dimensions.hpp"

#include <cstring>

#include "korvel_base/bytes.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/vff.hpp"

namespace korvel_skp::decode::vff::pages_dimensions {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;
using records::child_entries;
using records::first_of;

// 23500 is 0x5BCC, stored little-endian as the bytes CC 5B. Both scans search for the low byte
// with memchr and then check the high byte after it.
constexpr std::uint16_t dimension_type = 23500;
// Shorter payloads are rejected before any child is parsed, which cheaply discards many chance
// matches of the two type bytes.
constexpr std::uint64_t dimension_min_payload = 40;

// The index counts doubles, not bytes, so index 2 reads bytes 16 to 23. Callers check the payload
// size first.
double real(Bytes p, std::size_t i) { return std::bit_cast<double>(le64(p, 8 * i)); }

// Exactly 24 bytes, three doubles, make a point. A missing entry or any other size gives nullopt,
// so callers can pass the result of first_of unchecked.
std::optional<Point3> triple_of(const records::Entry* entry) {
    if (!entry || entry->payload.size() != 24) return std::nullopt;
    return Point3{real(entry->payload, 0), real(entry->payload, 1), real(entry->payload, 2)};
}

// The first twelve values, missing ones 0, multiplied by w when a thirteenth w is not 1.
std::array<double, 12> normalised(const Transform& t) {
    std::array<double, 12> out{};
    for (std::size_t i = 0; i < 12 && i < t.size(); ++i) out[i] = t[i];
    if (t.size() >= 13 && t[12] != 1.0)
        for (double& v : out) v *= t[12];
    return out;
}

// Folds the thirteenth value into the others so that it becomes 1: with w = 2, a translation of 5
// becomes 10. A transform of any other length, including an empty one, comes back unchanged.
Transform normalised_copy(const Transform& t) {
    if (t.size() != 13 || t[12] == 1.0) return t;
    const auto values = normalised(t);
    Transform out(values.begin(), values.end());
    out.push_back(1.0);
    return out;
}

// Values 0 to 8 are a 3x3 matrix in row order and 9 to 11 the translation. With fewer than twelve
// values the point is returned as it came, so an empty transform acts as the identity. A w other
// than 1 is multiplied into all twelve values first, the same convention as normalised.
Point3 transform_point(const Transform& t, const Point3& p) {
    if (t.size() < 12) return p;
    std::array<double, 12> e{};
    for (std::size_t i = 0; i < 12; ++i) e[i] = t[i];
    if (t.size() > 12 && t[12] != 1.0)
        for (double& v : e) v *= t[12];
    return {e[0] * p[0] + e[1] * p[1] + e[2] * p[2] + e[9], e[3] * p[0] + e[4] * p[1] + e[5] * p[2] + e[10],
            e[6] * p[0] + e[7] * p[1] + e[8] * p[2] + e[11]};
}

// Decodes one payload the scan has singled out. Malformed children, a missing end or an end that
// does not resolve drop the whole candidate, while the scale, axes and offset are optional and
// leave the record valid when absent.
std::optional<DimensionRecord> read_candidate(Bytes payload, const VertexPositions& positions,
                                              const InstanceTransforms& transforms) {
    bool malformed = false;
    const auto entries = records::collect_children(payload, 0, malformed);
    if (malformed) return std::nullopt;
    const auto* start = first_of(entries, 23501);
    const auto* end = first_of(entries, 23502);
    if (!start || !end) return std::nullopt;
    const auto first = resolve_end_point(start->payload, positions, transforms);
    // The second end is resolved only if the first was, so an empty second covers failure of
    // either one.
    const auto second = first ? resolve_end_point(end->payload, positions, transforms) : std::nullopt;
    if (!second) return std::nullopt;
    DimensionRecord record;
    record.start = *first;
    record.end = *second;
    // Must be read before the mode switch below, because the offset is multiplied by this scale.
    // Without an 8-byte entry the record keeps its initial scale.
    if (const auto* scale = first_of(entries, 23506); scale && scale->payload.size() == 8) record.scale = real(scale->payload, 0);
    record.first_axis = triple_of(first_of(entries, 23503));
    record.second_axis = triple_of(first_of(entries, 23504));
    const auto* mode = first_of(entries, 23505);
    // The offset needs both axes and a 4-byte mode; otherwise, or with a mode other than 1 or 2,
    // it keeps its initial value.
    if (mode && mode->payload.size() == 4 && record.first_axis && record.second_axis) {
        const Point3& a = *record.first_axis;
        const Point3& b = *record.second_axis;
        const double d = record.scale;
        switch (static_cast<std::int32_t>(le32(mode->payload, 0))) {
        // Mode 1 offsets along the cross product of the two axes, perpendicular to both.
        case 1:
            record.offset = korvel_base::vecmath::scale(korvel_base::vecmath::cross(a, b), d);
            break;
        // Mode 2 offsets against the second axis: b = (0, 1, 0) with a scale of 2 gives (0, -2,
        // 0).
        case 2:
            record.offset = Point3{d * -b[0], d * -b[1], d * -b[2]};
            break;
        default:
            break;
        }
    }
    return record;
}

}  // namespace

std::string key_text(Bytes bytes) { return records::hex_text(bytes); }

namespace {

// Records a vertex only when it has both an identifier and a 24-byte position. A repeated
// identifier replaces the earlier position.
void add_position(const VffNode& vertex, VertexPositions& positions) {
    const auto identity = find_first(vertex.children, 1500);
    const auto position = find_first(vertex.children, 2501);
    if (identity && position && position->payload.size() == 24)
        positions.insert_or_assign(key_text(records::identifier_bytes(identity->payload)),
                                   Point3{real(position->payload, 0), real(position->payload, 1), real(position->payload, 2)});
}

// An instance's placement under `parent`, noted by its identifier when it has one.
Transform place_instance(const VffNode& instance, const Transform& parent, InstanceTransforms& transforms) {
    std::optional<std::string> key;
    if (const auto properties = find_first(instance.children, 2000))
        if (const auto identity = find_first(properties->children, 1500))
            key = key_text(records::identifier_bytes(identity->payload));
    // An instance without its own 104-byte transform (13 doubles) takes its parent's placement,
    // which may be empty. It is still noted, so a lookup can find a key whose transform is empty.
    Transform combined = parent;
    if (const auto own = find_first(instance.children, 6502); own && own->payload.size() == 104) {
        const auto words = read_words_lenient(own->payload, 0, 13);
        Transform child;
        for (std::uint64_t w : words) child.push_back(std::bit_cast<double>(w));
        combined = compose(parent, child);
    }
    // The value stored is the full chain down from the outermost parent, not the instance's own
    // step, so resolve_end_point needs just one lookup per end.
    if (key) transforms.insert_or_assign(*key, combined);
    return combined;
}

}  // namespace

void vertex_positions(const VffNode& record, VertexPositions& positions) {
    if (record.is(2500)) add_position(record, positions);
    for (const VffNode& child : record.children) vertex_positions(child, positions);
}

// Records that are not instances pass the parent placement through unchanged, so an instance
// nested at any depth is composed with the nearest instance above it.
void instance_transforms(const VffNode& record, const Transform& parent, InstanceTransforms& transforms) {
    if (!record.is(6500)) {
        for (const VffNode& child : record.children) instance_transforms(child, parent, transforms);
        return;
    }
    const Transform combined = place_instance(record, parent, transforms);
    for (const VffNode& child : record.children) instance_transforms(child, combined, transforms);
}

// Of these types, gather_ends acts on 2500 and 6500; marks of the others match neither of its
// loops.
const records::TypeSet end_types{2500, 6500, 15001, 13000, 5500, 519};

// Fills both tables in flat loops instead of recursion. The marks must point at record headers
// inside the tree's body, in ascending order with an outer record before those it holds, because
// nesting is worked out from addresses alone. The tree's own record is handled separately from the
// marks.
void gather_ends(const VffNode& tree, std::span<const std::uint8_t* const> marks, VertexPositions& positions,
                 InstanceTransforms& transforms) {
    const std::uint8_t* const base = tree.body().data();
    const auto node_at = [&](const std::uint8_t* at) {
        return records::node_of(records::header_type(at), Bytes(at + records::header_bytes, records::header_length(at)),
                                tree.offset + records::header_bytes + static_cast<std::uint64_t>(at - base));
    };
    if (tree.is(2500)) add_position(tree, positions);
    for (const std::uint8_t* at : marks)
        if (records::header_type(at) == 2500) add_position(node_at(at), positions);

    // The placements of the instances that hold the one at hand, innermost last, with where
    // each one's records end.
    struct Holder {
        const std::uint8_t* end;
        Transform combined;
    };
    std::vector<Holder> holders;
    const Transform outermost = tree.is(6500) ? place_instance(tree, {}, transforms) : Transform{};
    // Holders that end at or before this mark cannot contain it and are popped first. If A spans
    // bytes 0 to 100 and B spans 20 to 60, an instance at 70 pops B and is placed under A.
    for (const std::uint8_t* at : marks) {
        if (records::header_type(at) != 6500) continue;
        while (!holders.empty() && at >= holders.back().end) holders.pop_back();
        // With no holder left, the parent is the tree's own placement, which is empty unless the
        // tree is itself an instance.
        Transform combined = place_instance(node_at(at), holders.empty() ? outermost : holders.back().combined, transforms);
        holders.push_back({at + records::header_bytes + records::header_length(at), std::move(combined)});
    }
}

// The result applies the child first and then the parent, so the argument order matters. An empty
// side counts as the identity, and the other is returned with its w folded in.
Transform compose(const Transform& parent, const Transform& child) {
    if (parent.empty()) return normalised_copy(child);
    if (child.empty()) return normalised_copy(parent);
    const auto p = normalised(parent);
    const auto c = normalised(child);
    Transform r(13, 0.0);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[3 * i + j] = p[3 * i] * c[j] + p[3 * i + 1] * c[3 + j] + p[3 * i + 2] * c[6 + j];
        // The child's translation is turned by the parent's matrix before the parent's own is
        // added. With identity matrices, 5 in the child and 10 in the parent give 15.
        r[9 + i] = p[3 * i] * c[9] + p[3 * i + 1] * c[10] + p[3 * i + 2] * c[11] + p[9 + i];
    }
    r[12] = 1.0;
    return r;
}

// Yields one word per index from first up to but not including end, using 0 where the payload is
// too short. For 20 bytes and the range 0 to 3, words 0 and 1 are read and word 2, which needs 24
// bytes, is 0.
std::vector<std::uint64_t> read_words_lenient(Bytes payload, std::size_t first, std::size_t end) {
    std::vector<std::uint64_t> words;
    for (std::size_t i = first; i < end; ++i) words.push_back(payload.size() >= 8 * i + 8 ? le64(payload, 8 * i) : 0);
    return words;
}

std::optional<Point3> resolve_end_point(std::optional<Bytes> payload, const VertexPositions& positions,
                                        const InstanceTransforms& transforms) {
    if (!payload) return std::nullopt;
    const auto top = child_entries(*payload);
    const auto* connection = first_of(top, 21000);
    if (!connection) return std::nullopt;
    const auto c = child_entries(connection->payload);
    // Mode 1 stores the point in place, so neither table is consulted and no placement is applied.
    // If that point is missing or not 24 bytes, the end fails and there is no fallback to the
    // reference.
    if (const auto* mode = first_of(c, 21001); mode && mode->payload.size() == 4 && le32(mode->payload, 0) == 1)
        return triple_of(first_of(c, 21002));
    std::vector<records::Entry> r;
    if (const auto* holder = first_of(c, 21003)) {
        const auto refs = child_entries(holder->payload);
        if (const auto* reference = first_of(refs, 21500)) r = child_entries(reference->payload);
    }
    const auto* entity = first_of(r, 21501);
    if (!entity) return std::nullopt;
    // The payload has to be byte for byte the identifier under which the vertex was stored. An
    // unknown vertex fails the end and, through read_candidate, the dimension.
    const auto found = positions.find(key_text(entity->payload));
    if (found == positions.end()) return std::nullopt;
    Point3 p = found->second;
    if (const auto* path = first_of(r, 21502); path && !path->payload.empty()) {
        // The first byte gives the length of the identifier after it, so n = 4 needs at least 5
        // bytes. Anything past that identifier is ignored. A zero or oversized length, or an
        // instance that is not in the table, leaves the vertex position untransformed instead of
        // failing the end.
        const std::size_t n = path->payload[0];
        if (n != 0 && n <= path->payload.size() - 1)
            if (const auto t = transforms.find(key_text(path->payload.subspan(1, n))); t != transforms.end() && !t->second.empty())
                p = transform_point(t->second, p);
    }
    return p;
}

// A quick test that needs no tables and stops at the first match. True means a record with both
// end entries exists, yet read_dimensions may still return nothing if those ends do not resolve.
bool has_dimension_candidates(Bytes data) {
    if (data.size() < 6) return false;
    const auto* base = data.data();
    for (std::uint64_t p = 0; p + 6 <= data.size(); ++p) {
        // The search stops at the last position where a 6-byte header fits, so the reads of the
        // high byte and the length below stay in bounds.
        const void* hit = std::memchr(base + p, dimension_type & 0xFF, data.size() - 5 - p);
        if (!hit) return false;
        p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
        if (data[p + 1] != dimension_type >> 8) continue;
        const std::uint64_t length = le32(data, p + 2);
        // The subtraction cannot wrap because p + 6 is within the data. A length of 40 therefore
        // needs 46 bytes from p onwards.
        if (length < dimension_min_payload || length > data.size() - p - 6) continue;
        bool malformed = false;
        const auto entries = records::collect_children(data.subspan(p + 6, length), 0, malformed);
        if (!malformed && first_of(entries, 23501) && first_of(entries, 23502)) return true;
    }
    return false;
}

std::expected<std::vector<DimensionRecord>, SkpErrorPtr> read_dimensions(Bytes data, const VertexPositions& positions,
                                                                         const InstanceTransforms& transforms,
                                                                         const std::function<bool()>& cancel) {
    std::vector<DimensionRecord> out;
    // Guards the subtraction below, which would wrap for fewer than two bytes.
    if (data.size() < 2) return out;
    const std::uint64_t last = data.size() - 2;  // the last position two bytes fit at
    // Blocks only set how often cancel is polled, once before each. They limit where a record may
    // start, not where it ends, so one that crosses a block boundary is still read whole.
    for (std::uint64_t block = 0; block <= last; block += limits::cancel_stride) {
        // An empty cancel function means the scan cannot be stopped. On cancellation the records
        // found so far are discarded and only the error is returned.
        if (cancel && cancel()) {
            auto error = new_error("VFF record decoding cancelled");
            error->stage = SkpStage::TlvWalk;
            error->source = std::make_shared<const SkpErrorSource>(SkpErrorKind::Cancelled);
            return std::unexpected(std::move(error));
        }
        const std::uint64_t block_end = std::min(block + limits::cancel_stride, last + 1);
        // Every position is a candidate, whatever became of the one before.
        const auto* base = data.data();
        for (std::uint64_t p = block; p < block_end; ++p) {
            const void* hit = std::memchr(base + p, dimension_type & 0xFF, block_end - p);
            if (!hit) break;
            // The loop resumes one byte after this hit, even when a record is accepted, so a
            // record nested inside another's payload is found as well.
            p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
            // Reading p + 1 is in bounds because p never exceeds last. The second test drops
            // positions too near the end to hold a full 6-byte header, and it must come before the
            // length is read.
            if (data[p + 1] != dimension_type >> 8 || data.size() - p < 6) continue;
            const std::uint64_t length = le32(data, p + 2);
            if (length < dimension_min_payload || length > data.size() - p - 6) continue;
            if (auto record = read_candidate(data.subspan(p + 6, length), positions, transforms)) out.push_back(std::move(*record));
        }
    }
    return out;
}

}  // namespace korvel_skp::decode::vff::pages_dimensions
