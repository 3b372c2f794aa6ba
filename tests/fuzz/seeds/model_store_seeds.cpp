// Seeds of the model store targets, written by the SDA and ZRES writers: valid payloads and
// stores of both pool kinds and both resource forms, and one of each fault the readers refuse.

#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::model_store_seeds {

namespace {

namespace sda = korvel_testkit::sda;
namespace zres = korvel_testkit::zres;

// The valid base for most payload seeds. Callers change it by position, so the order matters: pool
// 0 is plain, pool 1 is blocked, and mesh 0 of the one object is the square in pool 0.
sda::PayloadBuilder model() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.pools.push_back({.id = sda::id(2), .blocked = true});
    sda::MeshSpec square = b.add_geometry(0, sda::square());
    // One range covers both triangles of the square and names material 9, which is added at the
    // end of this function.
    square.ranges = {{.material = sda::id(9), .triangle_count = 2}};
    sda::Geometry wide = sda::square(2);
    wide.stride = 20;
    wide.index_width = 2;
    // At a stride of 20, the 400 added positions come to 8,000 bytes.
    for (int i = 0; i < 400; ++i) wide.positions.push_back({float(i), 1, 2});  // spans two blocks
    sda::MeshSpec blocked = b.add_geometry(1, wide);
    b.objects.push_back({.id = sda::id(3), .meshes = {square, blocked}, .instances = {{.id = sda::id(4)}}});
    // Must be read after the wide geometry is added and before the resize, so that it marks the
    // first of the 64 texel bytes appended behind what the pool already holds.
    const std::uint64_t texels = b.pools[1].data.size();
    b.pools[1].data.resize(texels + 64, 0x33);
    // The first variant points at the bytes just appended. The second points at offset 4 of pool
    // 1, where no texel bytes were added, so it shares that pool with the square.
    b.textures.push_back({.id = sda::id(5), .variants = {{.pool = sda::id(2), .pool_offset = texels},
                                                        {.encoding = 1, .pool = sda::id(1), .pool_offset = 4}}});
    // Has no variants of its own and names texture 5 as its source.
    b.textures.push_back({.id = sda::id(6), .descriptor = 1, .alias_source = sda::id(5)});
    b.materials.push_back({.id = sda::id(9), .texture = sda::id(5)});
    return b;
}

}  // namespace

// Legacy model pairs from the legacy export writer: plain, textured, by ordinal, with a room.
std::vector<std::pair<std::string, korvel_testkit::legacy_export::Pair>> legacy_pairs() {
    namespace lx = korvel_testkit::legacy_export;
    std::vector<std::pair<std::string, lx::Pair>> pairs;
    pairs.emplace_back("plain", lx::write());
    lx::ExportSpec textured;
    textured.materials = {lx::Material{1}, lx::Material{2}};
    // Only the first material has a texture; its 7 must match the id of the texture defined next.
    textured.materials[0].texture = 7;
    textured.textures = {lx::Texture{7, korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, "DXT5")), 1}};
    textured.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1)};
    pairs.emplace_back("textured", lx::write(textured));
    lx::ExportSpec ordinals;
    ordinals.profile_byte = 228;
    // The second element goes without an elm row while two empty rows are added, so rows and
    // elements do not pair up one to one.
    ordinals.elements = {lx::Element{}, lx::Element{}};
    ordinals.elements[1].kind = 17;
    ordinals.elements[1].elm_row = false;
    ordinals.empty_elm_rows = 2;
    pairs.emplace_back("ordinals", lx::write(ordinals));
    return pairs;
}

void add_legacy_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& geometry = out["legacy_geometry"];
    SeedSet& model = out["legacy_model"];
    for (const auto& [name, pair] : legacy_pairs()) {
        // The pair becomes one input: the length of the offsets in two bytes, low byte first, then
        // the offsets, then the export. A length of 300 is written 2C 01. Two bytes hold at most
        // 65,535, so longer offsets would be split at the wrong place.
        Bytes split;
        split.push_back(static_cast<std::uint8_t>(pair.offsets.size()));
        split.push_back(static_cast<std::uint8_t>(pair.offsets.size() >> 8));
        split.insert(split.end(), pair.offsets.begin(), pair.offsets.end());
        split.insert(split.end(), pair.exported.begin(), pair.exported.end());
        // The same bytes go in under both choices, so the two seeds differ only in their first
        // byte.
        geometry.emplace_back(name, with_choice(0, split));
        geometry.emplace_back(name + "_lent", with_choice(1, split));
        model.emplace_back(name, with_choice(0, korvel_testkit::legacy_export::store(pair)));
        model.emplace_back(name + "_wrapped_file", with_choice(1, korvel_testkit::legacy_export::store(pair, true)));
    }
}

void add_model_store_seeds(std::map<std::string, SeedSet>& out) {
    add_legacy_seeds(out);
    // This list feeds two targets, sda_payload and sda_model, so a payload added here yields three
    // seeds.
    std::vector<std::pair<std::string, Bytes>> payloads;
    payloads.emplace_back("empty", sda::PayloadBuilder().build());
    payloads.emplace_back("model", model().build());
    {
        sda::PayloadBuilder stored = model();
        // Pool 1 is the blocked one; its contents stay the same and only the compression is turned
        // off.
        stored.pools[1].compress = false;
        payloads.emplace_back("stored_blocks", stored.build());
    }
    {
        // The builder is set back to a fresh model before each change, so every payload below
        // carries exactly one.
        sda::PayloadBuilder b = model();
        b.pools[0].gap_before = 1;
        payloads.emplace_back("gap", b.build());
        b = model();
        // No other part of the model uses id 7.
        b.objects[0].meshes[0].vertex_format = sda::id(7);
        payloads.emplace_back("vertex_format", b.build());
        b = model();
        // Moves the square's start without adding bytes to its pool.
        b.objects[0].meshes[0].pool_offset = 1;
        payloads.emplace_back("mesh_range", b.build());
        b = model();
        // The square's range still names material 9, which is now gone.
        b.materials.clear();
        payloads.emplace_back("material_reference", b.build());
        b = model();
        b.tail = {0};
        payloads.emplace_back("trailing", b.build());
        b = model();
        b.version = 2;
        payloads.emplace_back("version", b.build());
    }
    SeedSet& sda_seeds = out["sda_payload"];
    for (const auto& [name, payload] : payloads) {
        sda_seeds.emplace_back(name, with_choice(2, payload));
        sda_seeds.emplace_back(name + "_edges_4k", with_choice(4, payload));
    }

    // Resident models: the loader tests' standard model (placements, a mirrored one, a texture
    // through an alias, a room), the same with a Basis texture and a rotated placement, and the
    // store seeds above.
    SeedSet& model_seeds = out["sda_model"];
    model_seeds.emplace_back("standard", with_choice(0, korvel_testkit::resident::standard_payload().build()));
    {
        sda::PayloadBuilder b = korvel_testkit::resident::standard_payload();
        const Bytes basis = korvel_testkit::texture::write(korvel_testkit::texture::uastc_basis(4, 4, 3));
        // Taken before the insert, so the new variant starts at the first byte of the Basis file.
        // The variant names pool 2 by id while the bytes go in by position, so both must mean the
        // same pool.
        const std::uint64_t at = b.pools[1].data.size();
        b.pools[1].data.insert(b.pools[1].data.end(), basis.begin(), basis.end());
        b.textures[0].variants.push_back({.encoding = 28, .pool = sda::id(2), .pool_offset = at});
        b.objects[1].instances[0].values = korvel_testkit::resident::placement({2, 2, 2}, {0.5f, 0.25f, 1}, {1, 2, 3});
        model_seeds.emplace_back("basis_rotated", with_choice(2, b.build()));
    }
    // The faulty payloads go to this target as well, under a choice byte the two seeds above do
    // not use.
    for (const auto& [name, payload] : payloads) model_seeds.emplace_back(name, with_choice(4, payload));

    std::vector<std::pair<std::string, Bytes>> stores;
    stores.emplace_back("empty", zres::StoreBuilder().build());
    {
        zres::StoreBuilder b;
        b.add("Settings.bin", zres::settings_bin());
        b.add("Export.bin", zres::wrapped(Bytes(70'000, 'e')));
        b.add("Offsets.bin", zres::wrapped(korvel_testkit::ascii("offsets"), false));
        // An empty slot and then a resource of no bytes cover two different kinds of nothing in
        // one valid store.
        b.empty_slot();
        b.add("Gallery", Bytes{});
        stores.emplace_back("model", b.build());
    }
    {
        zres::StoreBuilder b;
        // The escape ends at the first x, which is no hex digit, so the fourth byte is 2 and two
        // letters follow.
        b.add("a", korvel_testkit::ascii("QLZ\x02xx"));
        stores.emplace_back("wrapper_version", b.build());
        zres::StoreBuilder twice;
        // The names differ only in case.
        twice.add("Export.bin", korvel_testkit::ascii("1")).add("EXPORT.BIN", korvel_testkit::ascii("2"));
        stores.emplace_back("duplicate", twice.build());
        zres::StoreBuilder overlap;
        // The explicit offset 2 puts the byte of b inside the four bytes of a, instead of behind
        // them.
        overlap.add("a", korvel_testkit::ascii("1234")).add({.name = korvel_testkit::ascii("b"),
                                                             .bytes = korvel_testkit::ascii("5"), .offset = 2});
        stores.emplace_back("overlap", overlap.build());
        zres::StoreBuilder cut;
        cut.add("Export.bin", zres::wrapped(Bytes(5000, 'x')));
        // The cut comes after wrapping, so whatever the wrapper recorded still describes the full
        // 5,000 bytes while the last three stored bytes are missing.
        cut.resource(0).bytes.resize(cut.resource(0).bytes.size() - 3);
        stores.emplace_back("truncated_block", cut.build());
    }
    SeedSet& zres_seeds = out["zres_store"];
    // Each store goes in twice, with only the choice byte changed.
    for (const auto& [name, store] : stores) {
        zres_seeds.emplace_back(name, with_choice(0, store));
        zres_seeds.emplace_back(name + "_lent", with_choice(1, store));
    }
}

}  // namespace korvel_fuzz::seeds::model_store_seeds
