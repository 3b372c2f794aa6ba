/*
 * Turns the table bytes after the pool directory into a Catalog, in one forward pass followed by
 * checks across records. read_catalog drives the pass: objects with their meshes and instances,
 * then textures, then materials, each read from the same cursor, so the order of the reads is the
 * file format. One Budgets value is shared by all objects, and the sorted pool list is consulted
 * as meshes and texture variants arrive. Uniqueness and material references are checked last,
 * because they need the complete lists. The first failure ends the reading and no partial catalog
 * is returned.
 */
#include "korvel_sda/catalog.hpp"

#include <algorithm>
#include <set>

#include "korvel_base/result.hpp"
#include "reserve.hpp"

namespace korvel_sda::catalog {

using korvel_base::fail;
using detail::reserve;

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }
Error unsupported(std::string message) { return Error{ErrorKind::Unsupported, std::move(message)}; }
Error limit(const char* message) { return Error{ErrorKind::ResourceLimit, message}; }

// Builds the kept big-endian form, most significant byte first: for i = 0 the shift is 56, so
// 0xA843… puts 0xA8 in bytes[0]. The low half fills bytes 8 to 15 in the same way.
constexpr Identity identity_of(std::uint64_t high, std::uint64_t low) {
    Identity id;
    for (int i = 0; i < 8; ++i) {
        id.bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        id.bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return id;
}

// Whole-catalog budgets, counted down mesh by mesh and object by object.
struct Budgets {
    std::uint64_t vertices = limits::vertices;
    std::uint64_t geometry_bytes = limits::geometry_bytes;
    std::uint64_t instances = limits::instances;
};

// Reads one mesh and charges it to the budgets before looking at its pool range. Each budget is
// compared before it is reduced, so the unsigned subtraction cannot wrap.
Result<Mesh> read_counted_mesh(binary::Reader& reader, std::span<const PoolExtent> pools, Budgets& budgets) {
    Mesh mesh = TRY(read_mesh(reader));
    if (mesh.vertex_count > budgets.vertices) return fail(limit("SDA geometry resource limit exceeded"));
    budgets.vertices -= mesh.vertex_count;
    // Each count is at most 4,000,000, so the sum cannot overflow.
    const std::uint64_t bytes = 20 * mesh.vertex_count + 12 * mesh.triangle_count + 8 * mesh.edge_count;
    // This counts decoded sizes, not file bytes: 12 bytes for a position plus 8 for attributes,
    // and 32-bit indices whatever the file's index width. A mesh at all three per-mesh limits
    // costs 80 + 48 + 32 = 160 million bytes, which still fits the full budget but uses up every
    // vertex.
    if (bytes > budgets.geometry_bytes) return fail(limit("SDA aggregate geometry resource limit exceeded"));
    budgets.geometry_bytes -= bytes;
    // The pool range has to be checked with the size as the file holds it, which depends on the
    // stride and index width and so differs from the sum above.
    const std::uint64_t size = TRY(mesh_descriptor_size(mesh));
    TRY(check_pool_range(pools, mesh.pool, mesh.pool_offset, size));
    TRY(check_material_ranges(mesh.material_ranges, mesh.triangle_count));
    return mesh;
}

Result<Object> read_object(binary::Reader& reader, std::span<const PoolExtent> pools, Budgets& budgets) {
    Object object;
    object.identity = TRY(reader.read_identity());
    const auto bounds = TRY(reader.read_finite_f32s<6>());
    std::copy_n(bounds.begin(), 3, object.bounds.min.begin());
    std::copy_n(bounds.begin() + 3, 3, object.bounds.max.begin());
    // The floats are known to be finite, so this comparison cannot be slipped past by a NaN. Equal
    // bounds pass, which allows flat or point-like objects.
    for (int axis = 0; axis < 3; ++axis)
        if (object.bounds.min[axis] > object.bounds.max[axis]) return fail(malformed("inverted SDA bounds"));
    if (TRY(reader.read_u32()) != 0) return fail(unsupported("unsupported SDA object flags"));

    // The count is checked against the smallest possible mesh, one without material ranges: 8 + 16
    // + 1 + 12 + 16 + 8 = 61 bytes. It therefore bounds the reservation, while longer meshes can
    // still run out of bytes later.
    const std::uint64_t mesh_count = TRY(reader.read_table_count(limits::mesh_bytes));
    TRY(reserve(object.meshes, mesh_count));
    for (std::uint64_t i = 0; i < mesh_count; ++i) object.meshes.push_back(TRY(read_counted_mesh(reader, pools, budgets)));

    const std::uint64_t instance_count = TRY(reader.read_table_count(limits::instance_bytes));
    // read_table_count limits one object's instances; this limits the sum over all objects, and it
    // does so before memory is reserved.
    if (instance_count > budgets.instances) return fail(limit("SDA instance resource limit exceeded"));
    budgets.instances -= instance_count;
    TRY(reserve(object.instances, instance_count));
    for (std::uint64_t i = 0; i < instance_count; ++i) {
        Instance instance;
        instance.identity = TRY(reader.read_identity());
        instance.values = TRY(reader.read_finite_f32s<11>());
        object.instances.push_back(instance);
    }
    if (TRY(reader.read_u64()) != 0) return fail(unsupported("unsupported nonempty SDA object extension"));
    return object;
}

Result<Material> read_material(binary::Reader& reader) {
    Material material;
    material.identity = TRY(reader.read_identity());
    material.values = TRY(reader.read_finite_f32s<14>());
    material.word = TRY(reader.read_u32());
    material.half_word = TRY(reader.read_u16());
    material.texture = TRY(reader.read_identity());
    return material;
}

// Reads one texture, whose layout after the descriptor depends on the descriptor's low byte. The
// whole descriptor is kept, so its upper 24 bits reach the caller unchecked.
Result<Texture> read_texture(binary::Reader& reader, std::span<const PoolExtent> pools) {
    Texture texture;
    texture.identity = TRY(reader.read_identity());
    texture.descriptor = TRY(reader.read_u32());
    switch (texture.descriptor & 0xFF) {
    case 1:
        texture.kind = TextureKind::Alias;
        texture.alias_source = TRY(reader.read_identity());
        texture.alias_x = TRY(reader.read_u32());
        texture.alias_y = TRY(reader.read_u32());
        texture.width = TRY(reader.read_u32());
        texture.height = TRY(reader.read_u32());
        texture.parameter1 = TRY(reader.read_u32());
        texture.parameter2 = TRY(reader.read_u32());
        // An alias ends here with no variants and its counts still 0, since the remaining fields
        // exist for direct textures only.
        return texture;
    case 0: break;
    default: return fail(unsupported("unsupported SDA texture descriptor"));
    }
    texture.kind = TextureKind::Direct;
    texture.width = TRY(reader.read_u32());
    texture.height = TRY(reader.read_u32());
    texture.parameter1 = TRY(reader.read_u32());
    texture.parameter2 = TRY(reader.read_u32());
    texture.variant_count = TRY(reader.read_u32());
    texture.parameter3 = TRY(reader.read_u32());
    // Must come before the reserve below, which takes the count straight from the file.
    if (texture.variant_count > limits::texture_variants) return fail(limit("SDA texture variant resource limit exceeded"));
    texture.variants.reserve(texture.variant_count);
    for (std::uint32_t i = 0; i < texture.variant_count; ++i) {
        TextureVariant variant;
        variant.encoding = TRY(reader.read_u16());
        variant.pool = TRY(reader.read_identity());
        variant.pool_offset = TRY(reader.read_u64());
        // The variant record carries no length, so this proves just that the pool exists and that
        // the offset names a byte inside it. An offset equal to the decoded size is refused.
        TRY(check_pool_range(pools, variant.pool, variant.pool_offset, 1));
        texture.variants.push_back(variant);
    }
    return texture;
}

// Collects identities through a callback that may append any number per record: one for an
// object's own identity, or one per instance. The reserve is therefore only a starting size.
template <class Record, class Identify>
std::vector<Identity> identities(const std::vector<Record>& records, Identify identify) {
    std::vector<Identity> out;
    out.reserve(records.size());
    for (const Record& r : records) identify(r, out);
    return out;
}

// Each kind has its own namespace, so an object and a texture may share an identity. Instances are
// pooled over all objects, so the same instance identity in two different objects is refused.
Result<void> check_identities(const Catalog& catalog) {
    TRY(check_unique(identities(catalog.objects, [](const Object& o, auto& out) { out.push_back(o.identity); })));
    TRY(check_unique(identities(catalog.objects, [](const Object& o, auto& out) {
        for (const Instance& instance : o.instances) out.push_back(instance.identity);
    })));
    TRY(check_unique(identities(catalog.materials, [](const Material& m, auto& out) { out.push_back(m.identity); })));
    TRY(check_unique(identities(catalog.textures, [](const Texture& t, auto& out) { out.push_back(t.identity); })));
    return {};
}

// Runs after the whole table is read, because materials come after the meshes that name them. The
// set makes each lookup logarithmic instead of a scan of the material list.
Result<void> check_material_references(const Catalog& catalog) {
    std::set<Identity> materials;
    for (const Material& m : catalog.materials) materials.insert(m.identity);
    for (const Object& object : catalog.objects)
        for (const Mesh& mesh : object.meshes)
            for (const MaterialRange& range : mesh.material_ranges)
                if (!materials.contains(range.material)) return fail(malformed("missing SDA material reference"));
    return {};
}

}  // namespace

const Identity vertex_format_22 = identity_of(0xA843437704E7A8E9, 0xA55806C72D814180);
const Identity vertex_format_20 = identity_of(0x6AD0C3D017EB49BA, 0xB1A5CF012D0ABD96);

Result<std::uint32_t> vertex_stride(const Identity& format) {
    if (format == vertex_format_22) return 22;
    if (format == vertex_format_20) return 20;
    return fail(unsupported("unsupported SDA vertex format " + format.text()));
}

// Reads a mesh record and derives its stride and index width, which mesh_descriptor_size relies
// on. Pool range, material ranges and shared budgets are left to read_counted_mesh, so a caller
// using this directly has none of them checked.
Result<Mesh> read_mesh(binary::Reader& reader) {
    Mesh mesh;
    const std::uint64_t range_count = TRY(reader.read_table_count(limits::material_range_bytes));
    TRY(reserve(mesh.material_ranges, range_count));
    for (std::uint64_t i = 0; i < range_count; ++i) {
        MaterialRange range;
        range.material = TRY(reader.read_identity());
        range.first_triangle = TRY(reader.read_u32());
        range.triangle_count = TRY(reader.read_u32());
        mesh.material_ranges.push_back(range);
    }
    mesh.vertex_format = TRY(reader.read_identity());
    mesh.vertex_stride = TRY(vertex_stride(mesh.vertex_format));
    const std::uint8_t index_bits = TRY(reader.read_u8());
    if (index_bits != 16 && index_bits != 32) return fail(unsupported("unsupported SDA vertex profile"));
    mesh.index_width = index_bits / 8;
    mesh.vertex_count = TRY(reader.read_u32());
    mesh.triangle_count = TRY(reader.read_u32());
    mesh.edge_count = TRY(reader.read_u32());
    // A 16-bit index reaches 65,535, so 65,536 vertices is the most it can address. These limits
    // also keep the byte sum in read_counted_mesh far from overflow.
    if (mesh.vertex_count > limits::mesh_items || mesh.triangle_count > limits::mesh_items ||
        mesh.edge_count > limits::mesh_items || (index_bits == 16 && mesh.vertex_count > limits::short_index_vertices))
        return fail(limit("SDA geometry resource limit exceeded"));
    mesh.pool = TRY(reader.read_identity());
    mesh.pool_offset = TRY(reader.read_u64());
    return mesh;
}

Result<std::vector<Texture>> read_textures(binary::Reader& reader, std::span<const PoolExtent> pools) {
    // Texture records vary in length, so the count is held to the general record limit rather than
    // to the bytes left; a table that is too short fails in a later read.
    const std::uint64_t count = TRY(reader.read_count());
    std::vector<Texture> textures;
    TRY(reserve(textures, count));
    for (std::uint64_t i = 0; i < count; ++i) textures.push_back(TRY(read_texture(reader, pools)));
    return textures;
}

// The binary search needs pools sorted by identity in ascending order; an unsorted list could make
// an existing pool look missing.
Result<void> check_pool_range(std::span<const PoolExtent> pools, const Identity& pool, std::uint64_t offset,
                              std::uint64_t length) {
    const auto found = std::lower_bound(pools.begin(), pools.end(), pool,
                                        [](const PoolExtent& p, const Identity& id) { return p.identity < id; });
    if (found == pools.end() || found->identity != pool) return fail(malformed("missing SDA pool reference"));
    // The first test keeps offset + length from wrapping, so it has to stand before the sum. With
    // a decoded size of 4,096, offset 4,090 and length 10 end at 4,100 and are refused, while
    // length 6 ends exactly at 4,096 and passes.
    if (length > UINT64_MAX - offset || offset + length > found->decoded_size)
        return fail(malformed("SDA range outside payload"));
    return {};
}

Result<void> check_material_ranges(std::span<const MaterialRange> ranges, std::uint64_t triangle_count) {
    for (const MaterialRange& range : ranges) {
        // Widened before adding, because two u32 values can exceed 32 bits. First triangle 10 with
        // count 5 ends at 15, so the mesh needs at least 15 triangles. Ranges may overlap or leave
        // gaps.
        const std::uint64_t end = std::uint64_t{range.first_triangle} + range.triangle_count;
        if (end > UINT32_MAX || end > triangle_count) return fail(malformed("SDA material triangle range outside mesh"));
    }
    return {};
}

Result<void> check_unique(std::span<const Identity> ids) {
    std::set<Identity> seen;
    for (const Identity& id : ids)
        if (!seen.insert(id).second) return fail(malformed("duplicate SDA record identity"));
    return {};
}

Result<Catalog> read_catalog(binary::Reader& reader, std::span<const PoolExtent> pools, std::uint64_t table_offset) {
    Catalog catalog;
    catalog.table_offset = table_offset;
    const std::uint64_t object_count = TRY(reader.read_table_count(limits::object_bytes));
    TRY(reserve(catalog.objects, object_count));
    // Created once outside the loop, so the limits hold for the whole catalog rather than starting
    // afresh with each object.
    Budgets budgets;
    for (std::uint64_t i = 0; i < object_count; ++i) catalog.objects.push_back(TRY(read_object(reader, pools, budgets)));

    catalog.textures = TRY(read_textures(reader, pools));

    const std::uint64_t material_count = TRY(reader.read_table_count(limits::material_bytes));
    TRY(reserve(catalog.materials, material_count));
    for (std::uint64_t i = 0; i < material_count; ++i) catalog.materials.push_back(TRY(read_material(reader)));

    // The closing zero must also be the last thing in the table: a nonzero value and bytes after
    // it are refused alike.
    if (TRY(reader.read_u64()) != 0 || reader.remaining() != 0) return fail(unsupported("unsupported SDA trailing section"));
    TRY(check_identities(catalog));
    TRY(check_material_references(catalog));
    return catalog;
}

}  // namespace korvel_sda::catalog

namespace korvel_sda {

// Computes the size in the file with every step checked, since a Mesh can also be filled in
// without read_mesh and its limits. A default Mesh is refused for its zero stride. For 4 vertices
// of stride 20, 2 triangles, 4 edges and 2-byte indices: (6 + 8) × 2 + 80 = 108 bytes.
Result<std::uint64_t> mesh_descriptor_size(const catalog::Mesh& mesh) {
    if ((mesh.vertex_stride != 20 && mesh.vertex_stride != 22) || (mesh.index_width != 2 && mesh.index_width != 4))
        return std::unexpected(Error{ErrorKind::Unsupported, "unsupported SDA mesh descriptor format"});
    std::uint64_t triangle_items = 0, edge_items = 0, items = 0, index_bytes = 0, vertex_bytes = 0, size = 0;
    if (__builtin_mul_overflow(mesh.triangle_count, 3, &triangle_items) ||
        __builtin_mul_overflow(mesh.edge_count, 2, &edge_items) ||
        __builtin_add_overflow(triangle_items, edge_items, &items) ||
        __builtin_mul_overflow(items, mesh.index_width, &index_bytes) ||
        __builtin_mul_overflow(mesh.vertex_count, mesh.vertex_stride, &vertex_bytes) ||
        __builtin_add_overflow(index_bytes, vertex_bytes, &size))
        return std::unexpected(Error{ErrorKind::ResourceLimit, "SDA descriptor byte size overflow"});
    return size;
}

}  // namespace korvel_sda
