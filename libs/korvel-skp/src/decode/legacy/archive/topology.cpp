// Vertices, edges, edge uses, loops and faces, and the drawing-element header.

#include "korvel_skp/decode/legacy/archive/topology.hpp"

#include <bit>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_skp::decode::legacy::archive {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

constexpr std::uint32_t loop_limit = 10'000;
constexpr std::uint64_t parent_gap_limit = 4096;

}  // namespace

namespace topology {

namespace {

// `read_drawbase_layer`, made where the edges and faces read it.
[[gnu::always_inline]] inline DecodeResult<void> drawbase_layer(LegacyArchive& archive, LegacyObject& record) {
    auto& cursor = archive.cursor;
    if (archive.version > 4 && cursor.remaining() >= 10) [[likely]] {
        // The eight bytes and the layer tag behind them, checked at once: the steps below, for
        // what is left shorter, fail where each read would.
        const std::uint8_t* at = cursor.data.data() + cursor.position;
        record.material = le16(cursor.data, cursor.position);
        record.element_byte_a = at[2];
        record.element_byte_b = at[5];
        record.element_byte_c = at[6];
        cursor.position += 8;
    } else if (archive.version > 3) {
        record.material = TRY(cursor.read_u16());
        record.element_byte_a = TRY(cursor.read_u8());
        TRY(cursor.skip(2));
        record.element_byte_b = TRY(cursor.read_u8());
        record.element_byte_c = TRY(cursor.read_u8());
        if (archive.version != 4) TRY(cursor.skip(1));
    } else {
        TRY(cursor.skip(5));
    }
    if (cursor.remaining() < 2) return std::unexpected(out_of_range(texts::truncated));
    const std::uint16_t next = le16(cursor.data, cursor.position);
    if (const auto layer_class = archive.layer_class_slot(); layer_class && *layer_class <= 0x7FFF &&
                                                               next == (*layer_class | 0x8000)) {
        TRY(read_object(archive, "CLayer"));
        record.layer = 0;
        return {};
    }
    cursor.position += 2;
    if (next == 0x7FFF) {
        const std::uint32_t wide = TRY(cursor.read_u32());
        if (wide & 0x8000'0000u) return std::unexpected(runtime("drawbase layer: unexpected class"));
        record.layer = 0;
        return {};
    }
    record.layer = next;
    return {};
}

}  // namespace

DecodeResult<void> read_drawbase_layer(LegacyArchive& archive, LegacyObject& record) { return drawbase_layer(archive, record); }

}  // namespace topology

DecodeResult<Point> read_vertex(LegacyArchive& archive) {
    if (archive.version >= 4) TRY(skip_entity_header(archive));
    const auto words = TRY(archive.cursor.read_triple());
    return as_point(words);
}

DecodeResult<void> read_edge(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(topology::drawbase_layer(archive, object));
    object.start_vertex = static_cast<std::uint32_t>(TRY(typed_slot_of<&read_vertex_slot>(archive, vertex_class)));
    object.end_vertex = static_cast<std::uint32_t>(TRY(typed_slot_of<&read_vertex_slot>(archive, vertex_class)));
    // Most edges lie on no curve: the null reference is passed over as `read_object` takes it.
    if (TRY(pass_null_reference(archive))) [[likely]]
        return {};
    const ObjectRef curve = TRY(read_object(archive));
    if (curve.present()) {
        object.set_curve(curve.slot);
        if (const std::optional<SharedObject> record = curve.object()) object.set_curve_object(*record);
    }
    return {};
}

namespace {

// `read_edge_use`, made where a loop reads its uses: most of an archive's objects are edge uses,
// and a call for each cost more than what it reads.
[[gnu::always_inline]] inline DecodeResult<void> edge_use(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    if (archive.version >= 4) TRY(skip_entity_header(archive));
    object.edge = static_cast<std::uint32_t>(TRY(typed_slot_of<&read_slot_of_class<read_edge, kinds::edge>>(archive, edge_class)));
    object.reversed = TRY(cursor.read_u8()) != 0;
    const std::uint64_t after_flag = cursor.position;
    // The parent's tag, read as `read_tag` reads it (the same failures, the cursor left where it
    // leaves it), its number kept in a register: a tag handed back through memory in parts and
    // read back whole made each use wait for the stores.
    if (cursor.remaining() < 2) [[unlikely]]
        return std::unexpected(out_of_range(texts::exceeds_buffer));
    const std::uint16_t tag = le16(cursor.data, static_cast<std::size_t>(cursor.position));
    cursor.position += 2;
    std::uint64_t parent = tag;  // the number of a back-reference; 0 for the null tag
    if (tag == 0x7FFF) {
        if (cursor.remaining() < 4) [[unlikely]]
            return std::unexpected(out_of_range(texts::exceeds_buffer));
        const std::uint32_t wide = le32(cursor.data, static_cast<std::size_t>(cursor.position));
        cursor.position += 4;
        if (wide & 0x8000'0000u) return std::unexpected(runtime("edge-use parent is a new object"));
        parent = wide;
    } else if (tag & 0x8000) {
        return std::unexpected(runtime("edge-use parent is a new object"));
    }
    const std::uint64_t expected = archive.reserved_total + archive.current_loop;
    // A wide tag may name back-reference 0, which the null tag is not.
    if (tag != 0) {
        if (parent == expected) return {};
        if (parent > expected && parent - expected <= parent_gap_limit && archive.pending_reserve) {
            archive.reserve_tags(parent - expected);
            return {};
        }
    }
    cursor.position = after_flag;
    return std::unexpected(runtime("edge-use parent mismatch"));
}

}  // namespace

DecodeResult<void> read_edge_use(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot) { return edge_use(archive, object, slot); }

DecodeResult<void> read_loop(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot) {
    struct Restore {
        LegacyArchive& archive;
        std::uint64_t saved;
        ~Restore() { archive.current_loop = saved; }
    } restore{archive, archive.current_loop};
    archive.current_loop = slot;
    auto& cursor = archive.cursor;
    if (archive.version >= 4) TRY(skip_entity_header(archive));
    TRY(cursor.skip(2));
    // The uses are gathered in the archive's list for this depth (a use may hold another loop)
    // and kept at their number, so that a loop allocates its list once.
    const std::size_t level = archive.depth;
    if (archive.loop_uses.size() <= level) archive.loop_uses.resize(level + 1);
    archive.loop_uses[level].clear();
    for (;;) {
        if (cursor.remaining() < 2) return std::unexpected(out_of_range(texts::truncated));
        if (le16(cursor.data, cursor.position) == 0) {
            cursor.position += 2;
            const std::vector<SharedObject>& uses = archive.loop_uses[level];
            if (!uses.empty()) object.more_lists(archive.object_lists).write_edge_uses().assign(uses.begin(), uses.end());
            return {};
        }
        DecodeResult<SharedObject> use = typed_object_of<edge_use, kinds::edge_use>(archive, edge_use_class);
        if (!use) [[unlikely]]
            return std::unexpected(std::move(use.error()));
        if (*use) archive.loop_uses[level].push_back(*use);
    }
}

DecodeResult<void> read_face(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    auto& cursor = archive.cursor;
    // Most faces name no attribute container: that header is passed over as `read_entity_header`
    // passes it, without a header made and copied out of its result.
    if (TRY(pass_null_reference(archive))) [[likely]] {
        TRY(skip_flag_bytes(archive));
        TRY(topology::drawbase_layer(archive, object));
    } else {
        const EntityHeader header = TRY(read_entity_header(archive));
        if (header.present) object.set_attribute_container(header.slot);
        TRY(topology::drawbase_layer(archive, object));
        // Files before version 4 keep the face's material where the attribute container stands.
        if (archive.version < 4 && header.present && *header.class_name == "CMaterial") {
            if (header.slot > 0x7FFF'FFFFu) return std::unexpected(runtime("legacy material slot overflow"));
            object.material = static_cast<std::uint32_t>(header.slot);
            object.clear_attribute_container();
        }
    }
    // The plane read as `read_f64s<4>` reads it, straight into the face's list.
    if (cursor.remaining() / 8 < 4) [[unlikely]]
        return std::unexpected(out_of_range(texts::exceeds_buffer));
    {
        LegacyObjectLists::Plane& plane = object.more_lists(archive.object_lists).write_plane();
        plane.clear();
        for (int i = 0; i < 4; ++i) {
            plane.push_back(std::bit_cast<double>(korvel_base::bytes::le64(cursor.data, static_cast<std::size_t>(cursor.position))));
            cursor.position += 8;
        }
    }
    const std::uint32_t loops = TRY(cursor.read_u32());
    if (loops > loop_limit) return std::unexpected(runtime("implausible loop count"));
    for (std::uint32_t i = 0; i < loops; ++i) {
        DecodeResult<SharedObject> loop = typed_object_of<read_loop, kinds::loop>(archive, loop_class);
        if (!loop) [[unlikely]]
            return std::unexpected(std::move(loop.error()));
        if (*loop) object.more_lists(archive.object_lists).write_loops().push_back(*loop);
    }
    object.back_material = TRY(cursor.read_u16());
    return {};
}

}  // namespace korvel_skp::decode::legacy::archive
