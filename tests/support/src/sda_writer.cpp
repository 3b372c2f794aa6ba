/*
 * Writes sda payloads for tests and serves bytes from memory through a source that can fail on
 * cue. A payload is a 16-byte header, the pool bodies and then a table that describes pools,
 * objects, textures and materials. Geometry is appended to a pool first, and the mesh returned
 * remembers where it lies. Counts, offsets and lengths are worked out from the contents unless a
 * test overrides them, which changes what is written but not the data around it, so inconsistent
 * files can be made on purpose.
 */
#include "korvel_testkit/sda_writer.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>

#include "korvel_testkit/qlz_writer.hpp"

namespace korvel_testkit::sda {

namespace {

// Signature, two 16-bit words and the 64-bit table offset. The sum holds only with a four-byte
// signature: 4 + 2 + 2 + 8.
constexpr std::uint64_t header_bytes = 16;
constexpr std::size_t block_bytes = 4096;

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void put_id(Bytes& out, const Id& id) { append(out, file_bytes(id)); }
void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
template <std::size_t N>
void put_floats(Bytes& out, const std::array<float, N>& values) {
    for (float v : values) put_f32(out, v);
}

// Most significant byte first, so id(1) has its 1 in the last byte. In the file ids are reversed
// by file_bytes, and that 1 comes first.
Id id_of(std::uint64_t high, std::uint64_t low) {
    Id out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        out[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return out;
}

void put_mesh(Bytes& out, const MeshSpec& mesh) {
    // An overriding count changes this field alone; the ranges that follow are still those in the
    // vector. The other counts in these writers work the same way.
    put_u64(out, mesh.range_count.value_or(mesh.ranges.size()));
    for (const RangeSpec& range : mesh.ranges) {
        put_id(out, range.material);
        put_u32(out, range.first_triangle);
        put_u32(out, range.triangle_count);
    }
    put_id(out, mesh.vertex_format);
    out.push_back(mesh.index_bits);
    put_u32(out, mesh.vertices);
    put_u32(out, mesh.triangles);
    put_u32(out, mesh.edges);
    put_id(out, mesh.pool);
    put_u64(out, mesh.pool_offset);
}

void put_object(Bytes& out, const ObjectSpec& object) {
    put_id(out, object.id);
    put_floats(out, object.bounds);
    put_u32(out, object.flags);
    put_u64(out, object.mesh_count.value_or(object.meshes.size()));
    for (const MeshSpec& mesh : object.meshes) put_mesh(out, mesh);
    put_u64(out, object.instance_count.value_or(object.instances.size()));
    for (const InstanceSpec& instance : object.instances) {
        put_id(out, instance.id);
        put_floats(out, instance.values);
    }
    // Only the length is written. No extension bytes follow it, so a value other than zero claims
    // bytes that are really the next record's.
    put_u64(out, object.extension_length);
}

void put_texture(Bytes& out, const TextureSpec& texture) {
    put_id(out, texture.id);
    put_u32(out, texture.descriptor);
    // The low byte of the descriptor picks the record's shape, so 0x101 is an alias too. An alias
    // names its source and region and ends there, without a variant count or variants.
    if ((texture.descriptor & 0xFF) == 1) {
        put_id(out, texture.alias_source);
        for (std::uint32_t v : {texture.alias_x, texture.alias_y, texture.width, texture.height, texture.parameter1,
                                texture.parameter2})
            put_u32(out, v);
        return;
    }
    for (std::uint32_t v : {texture.width, texture.height, texture.parameter1, texture.parameter2,
                            texture.variant_count.value_or(static_cast<std::uint32_t>(texture.variants.size())),
                            texture.parameter3})
        put_u32(out, v);
    for (const VariantSpec& variant : texture.variants) {
        put_u16(out, variant.encoding);
        put_id(out, variant.pool);
        put_u64(out, variant.pool_offset);
    }
}

void put_material(Bytes& out, const MaterialSpec& material) {
    put_id(out, material.id);
    put_floats(out, material.values);
    put_u32(out, material.word);
    put_u16(out, material.half_word);
    put_id(out, material.texture);
}

}  // namespace

const Id vertex_format_22 = id_of(0xA843437704E7A8E9, 0xA55806C72D814180);
const Id vertex_format_20 = id_of(0x6AD0C3D017EB49BA, 0xB1A5CF012D0ABD96);

Id id(std::uint64_t n) { return id_of(0, n); }

Bytes file_bytes(const Id& id) { return Bytes(id.rbegin(), id.rend()); }

// Interleaved vertices, then all triangles, then all edges. The square with stride 22 and 2-byte
// indexes takes 4 × 22 + 6 × 2 + 8 × 2 = 116 bytes.
Bytes Geometry::bytes() const {
    Bytes out;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        for (float v : positions[i]) put_f32(out, v);
        // Vertices beyond the attribute list get eight zero bytes, so the list may be shorter than
        // the positions.
        const std::array<std::uint8_t, 8> attribute = i < attributes.size() ? attributes[i] : std::array<std::uint8_t, 8>{};
        out.insert(out.end(), attribute.begin(), attribute.end());
        // Position and attributes fill 20 bytes and filler makes up the rest. The stride must be
        // at least 20, or the subtraction goes below zero.
        out.insert(out.end(), stride - 20, filler);
    }
    for (const auto& triangle : triangles)
        for (std::uint32_t index : triangle) put_le(out, index, static_cast<int>(index_width));
    for (const auto& edge : edges)
        for (std::uint32_t index : edge) put_le(out, index, static_cast<int>(index_width));
    return out;
}

// Each of the six faces has four vertices of its own, since corners shared between faces could not
// carry different normals: 24 vertices, 12 triangles and no edges.
Geometry closed_box(const std::array<float, 3>& low, const std::array<float, 3>& high) {
    Geometry g;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // The two axes after this one in cyclic order, so that u, v and axis form a
            // right-handed set and the winding comes out alike for x, y and z.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint32_t>(g.positions.size());
            const std::array<std::array<int, 2>, 4> corners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
            for (const auto& [cu, cv] : corners) {
                std::array<float, 3> p{};
                p[axis] = side ? high[axis] : low[axis];
                // The far side turns the other way round, so that both wind outward.
                p[u] = (side ? cu : cv) ? high[u] : low[u];
                p[v] = (side ? cv : cu) ? high[v] : low[v];
                g.positions.push_back(p);
                // In a normal byte 128 stands for about zero, 255 for the positive direction and 0
                // for the negative one.
                std::array<std::uint8_t, 8> a{128, 128, 128, 0, 0, 0, 0, 0};
                a[axis] = side ? 255 : 0;
                g.attributes.push_back(a);
            }
            g.triangles.push_back({first, first + 1, first + 2});
            g.triangles.push_back({first, first + 2, first + 3});
        }
    return g;
}

Geometry square(float z) {
    Geometry g;
    g.positions = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    // The first and last attribute bytes carry the vertex number, 2 and 0x82 for vertex 2, so
    // mixed-up or shifted vertices can be told apart.
    for (std::uint8_t i = 0; i < 4; ++i) g.attributes.push_back({i, 1, 2, 3, 4, 5, 6, static_cast<std::uint8_t>(0x80 | i)});
    g.triangles = {{0, 1, 2}, {0, 2, 3}};
    g.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    return g;
}

// Appends the geometry to a pool that must already exist and have its id; at throws for a wrong
// index. The mesh comes back without material ranges, which the caller fills in.
MeshSpec PayloadBuilder::add_geometry(std::size_t pool, const Geometry& geometry) {
    PoolSpec& spec = pools.at(pool);
    MeshSpec mesh;
    mesh.vertex_format = geometry.stride == 22 ? vertex_format_22 : vertex_format_20;
    mesh.index_bits = static_cast<std::uint8_t>(geometry.index_width * 8);
    mesh.vertices = static_cast<std::uint32_t>(geometry.positions.size());
    mesh.triangles = static_cast<std::uint32_t>(geometry.triangles.size());
    mesh.edges = static_cast<std::uint32_t>(geometry.edges.size());
    mesh.pool = spec.id;
    // Has to be read before the append, while the size still marks where the new bytes start. It
    // counts in the pool's unencoded data, not in its stored blocks.
    mesh.pool_offset = spec.data.size();
    append(spec.data, geometry.bytes());
    return mesh;
}

// Blocks set by the test are returned untouched. Otherwise the data is cut every 4096 bytes and
// the last piece is shorter: 5000 bytes give 4096 and 904. An empty pool has no blocks.
std::vector<Bytes> PayloadBuilder::encoded_blocks(std::size_t i) const {
    const PoolSpec& pool = pools.at(i);
    if (pool.blocks) return *pool.blocks;
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < pool.data.size(); at += block_bytes) {
        const auto chunk = std::span(pool.data).subspan(at, std::min(block_bytes, pool.data.size() - at));
        out.push_back(pool.compress ? qlz::compress(chunk) : qlz::stored_block(chunk));
    }
    return out;
}

// What the pool occupies in the file. Offsets and lengths must come from this size, since blocks
// differ in length from the data they encode.
Bytes PayloadBuilder::stored_bytes(std::size_t i) const {
    if (!pools.at(i).blocked) return pools[i].data;
    Bytes out;
    for (const Bytes& block : encoded_blocks(i)) append(out, block);
    return out;
}

// Walks the bodies in the order in which build writes them and adds each gap before its pool. Raw
// pools of 84 and 100 bytes without gaps start at 16 and 100; in reverse body order they start at
// 116 and 16.
std::uint64_t PayloadBuilder::pool_offset(std::size_t i) const {
    std::vector<std::size_t> order(pools.size());
    std::iota(order.begin(), order.end(), 0);
    if (body_order) order = *body_order;
    std::uint64_t at = header_bytes;
    for (std::size_t k : order) {
        at += pools.at(k).gap_before;
        if (k == i) return at;
        at += stored_bytes(k).size();
    }
    throw std::out_of_range("sda writer: pool not in the body order");
}

// Index order will do here, because the sum is the same for any body order that names each pool
// once.
std::uint64_t PayloadBuilder::table_start() const {
    if (table_offset) return *table_offset;
    std::uint64_t at = header_bytes;
    for (std::size_t i = 0; i < pools.size(); ++i) at += pools[i].gap_before + stored_bytes(i).size();
    return at + body_tail.size();
}

Bytes PayloadBuilder::table_bytes() const {
    if (table) return *table;
    Bytes out;
    put_u64(out, pool_count.value_or(pools.size()));
    for (std::size_t i = 0; i < pools.size(); ++i) {
        const PoolSpec& pool = pools[i];
        const Bytes stored = stored_bytes(i);
        put_id(out, pool.id);
        out.push_back(pool.codec.value_or(pool.blocked ? 2 : 0));
        // The argument of value_or is evaluated even when an offset is set, so a body order that
        // lacks this pool throws here in either case.
        put_u64(out, pool.offset.value_or(pool_offset(i)));
        put_u64(out, pool.length.value_or(stored.size()));
        // The record of a raw pool ends here; block codec, size, count and lengths exist only for
        // blocked pools.
        if (!pool.blocked) continue;
        out.push_back(pool.block_codec.value_or(2));
        put_u64(out, pool.block_size.value_or(block_bytes));
        std::vector<std::uint32_t> lengths;
        for (const Bytes& block : encoded_blocks(i)) lengths.push_back(static_cast<std::uint32_t>(block.size()));
        // Replaced before the count is written, so the count follows the overriding lengths unless
        // block_count is set as well.
        if (pool.block_lengths) lengths = *pool.block_lengths;
        put_u64(out, pool.block_count.value_or(lengths.size()));
        for (std::uint32_t length : lengths) put_u32(out, length);
    }
    put_u64(out, object_count.value_or(objects.size()));
    for (const ObjectSpec& object : objects) put_object(out, object);
    put_u64(out, texture_count.value_or(textures.size()));
    for (const TextureSpec& texture : textures) put_texture(out, texture);
    put_u64(out, material_count.value_or(materials.size()));
    for (const MaterialSpec& material : materials) put_material(out, material);
    put_u64(out, closing);
    append(out, tail);
    return out;
}

Bytes PayloadBuilder::build() const {
    Bytes out = signature;
    put_u16(out, version);
    put_u16(out, flag);
    // The body is put together first because the header in front of it holds the table offset,
    // which depends on the body's size.
    Bytes body;
    std::vector<std::size_t> order(pools.size());
    std::iota(order.begin(), order.end(), 0);
    if (body_order) order = *body_order;
    for (std::size_t k : order) {
        body.insert(body.end(), pools.at(k).gap_before, 0);
        append(body, stored_bytes(k));
    }
    append(body, body_tail);
    // An overriding offset changes only this field. The table itself still follows the body
    // directly.
    put_u64(out, table_offset.value_or(header_bytes + body.size()));
    append(out, body);
    append(out, table_bytes());
    return out;
}

// Builds a block with exactly these decoded and stored lengths by trying more and more three-byte
// matches in place of literals. For 10 decoded and 12 stored bytes, three matches and one literal
// take 3 + 4 + 4 = 11, and one trailing zero makes 12. At least one literal always stays in front,
// so the matches have something to copy.
Bytes exact_block(std::uint32_t decoded_len, std::uint32_t stored_len, std::uint8_t seed) {
    const std::uint32_t header = decoded_len > 255 || stored_len > 255 ? 9 : 3;
    for (std::uint32_t matches = 0; 3 * matches < decoded_len; ++matches) {
        const std::uint32_t items = decoded_len - 2 * matches;
        // Each item takes one byte, and each started group of 31 items adds a four-byte control
        // word.
        const std::uint32_t base = header + items + 4 * ((items + 30) / 31);
        // Each further match saves two bytes, or six when a control word drops out. Up to three
        // bytes left over are filled with zeros; a larger gap is not accepted.
        if (base > stored_len || stored_len - base > 3) continue;
        qlz::Payload payload;
        for (std::uint32_t i = 0; i < decoded_len - 3 * matches; ++i)
            payload.literal(static_cast<std::uint8_t>(seed + i * 7));
        for (std::uint32_t i = 0; i < matches; ++i) payload.match(1, 3, qlz::Token::OneByte);
        payload.trailing(Bytes(stored_len - base, 0));
        return qlz::compressed_block(payload, {.header = header == 9 ? qlz::HeaderForm::Long : qlz::HeaderForm::Short});
    }
    throw std::invalid_argument("sda writer: no block of these lengths");
}

// A countdown of 2 lets two checks pass and refuses the third. It then stays at zero, so later
// checks fail as well. Refused checks are counted too.
korvel_sda::Result<void> MemorySource::cancellation() {
    ++cancel_checks_;
    if (cancel_after_) {
        if (*cancel_after_ == 0)
            return std::unexpected(korvel_sda::Error{korvel_sda::ErrorKind::Io, std::string(canceled_text)});
        --*cancel_after_;
    }
    return {};
}

korvel_sda::Result<void> MemorySource::checkpoint() {
    ++checkpoints_;
    // Cancellation goes first: it wins when both are due, and a canceled checkpoint does not use
    // up the change countdown. Each checkpoint therefore also counts as a cancel check.
    if (auto ok = cancellation(); !ok) return ok;
    if (change_after_) {
        if (*change_after_ == 0)
            return std::unexpected(korvel_sda::Error{korvel_sda::ErrorKind::SourceChanged, std::string(changed_text)});
        --*change_after_;
    }
    return {};
}

korvel_sda::Result<void> MemorySource::check_canceled() { return cancellation(); }

korvel_sda::Result<void> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // The hook runs and the read is logged before any failure is decided, so failed reads appear
    // in the log.
    if (on_read) on_read();
    reads_.emplace_back(offset, buffer.size());
    if (read_failure_) return std::unexpected(*read_failure_);
    // Comparing with the remaining size avoids overflow in offset + size. From 10 bytes, 4 at
    // offset 8 fail because only 2 remain; an empty read at offset 10 passes. A refused read
    // leaves the buffer as it was.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
        return std::unexpected(korvel_sda::Error{korvel_sda::ErrorKind::Io, "memory read outside source"});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return {};
}

// Clears only what was recorded; countdowns and a set read failure stay in force.
void MemorySource::reset_counters() {
    reads_.clear();
    checkpoints_ = 0;
    cancel_checks_ = 0;
}

}  // namespace korvel_testkit::sda
