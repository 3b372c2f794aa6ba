// model-probe [--textures] FILE: reads every 3D model occurrence of a VUVe project file through
// its model store and prints one JSON line per occurrence, in catalog order:
//
//     $ model-probe project.vuve
//     {"form":"sda","index":0,"instances":1,"materials":1,"member":["...sda"],"meshes":2,
//      "objects":1,"pools":2,"textures":1,"triangles":4,"vertices":8}
//     {"form":"legacy","index":1,"member":["...vuve"],"resources":[{"decoded":104,
//      "encoded":104,"kind":"settings","name":"Settings.bin","wrapped":false},...]}
//
// An SDA payload is read whole: header, table, pool directory, catalog and the geometry of every
// mesh, whose totals are printed. A legacy store lists its inventory with each resource's
// encoded and decoded length, probed from its first bytes. An occurrence that cannot be read
// prints {"error":{"kind":...,"message":...},"form":...,"index":...} and the exit code is 1.
//
// With --textures an SDA line also lists, as "texture_pixels", every direct texture of its
// catalog that has a variant of Basis Universal data (encodings 28 and 30): that variant's bytes
// are read from its pool, opened as a Basis file of the texture's size and its level 0 decoded to
// RGBA, and the entry gives the level count, the mean colour and the four corner texels:
//
//     "texture_pixels":[{"corners":[[r,g,b,a],...],"encoding":30,"height":32,"id":"...",
//                        "levels":1,"mean":[r,g,b,a],"width":32}]
//
// A texture whose data cannot be read or decoded gives {"error":{...},"id":...} in its place;
// the model's line is still printed and counts as read.
//
// model-probe FILE --load INDEX: prepares the occurrence at INDEX as the program prepares its
// resident model (the SDA loader, else the legacy loader) and prints one line: its shared meshes
// ("definitions", with their "triangles" and "vertices"), "instances", "materials", the prepared
// "textures", "bounds" (minimum, then maximum corner), the counts of "rooms", "room_edges" and
// element "classes", the model "notes", the "environment" (background and notes), the
// "home_view" (position and direction) or its "home_view_note", and the "lease_bytes" the model
// and its textures hold. The memory comes from an unbounded ledger; textures are prepared for a
// device without texture compression (RGBA8 chains); a legacy model's Export.bin is kept in
// memory under a lease of its decoded length, and the model's lease is then shrunk to the tables
// it holds.
//
// model-probe FILE --scene INDEX: loads the occurrence as --load does and builds the renderer
// scene from it, printing one line: its "batches", distinct "meshes" and "triangles", the
// "zones" (identities, zone batches, outline segments, whether every batch is a zone), the union
// of the "instance_bounds" and the model "bounds", the "radius", the "home_camera" (zoom,
// diagonal field of view, angles, target, distance) and its "home_note", the scene's "notes",
// the count of "element_indices" kept and the "lease_bytes" held once the model's own lease is
// gone (the scene's measured bytes), the "sky" visibility volume's cells (per axis, solid, open,
// enclosed and partly open) or null, and the collision "tree" (nodes, leaves, depth) or null. A
// scene that cannot be built gives the error kind "SceneFailed" with the builder's text.
//
// model-probe show FILE INDEX [--size W×H] [--camera YAW,PITCH,ZOOM] [--drawing SHEET]
// [--transparency T] [--section A,B,C,D] [--highlight ELEMENT] [--background NAME] [--enhanced on|off]
// [--shadows QUALITY|off] [--sun AZ,ALT] [--edge NAME] [--fill R,G,B|rainbow] [--glass-reflections]
// [--zones] [--screenshot DIR [--mask]]:
// the model drawn by the model renderer in a window
// (show.cpp).
//
// Exit codes: 0 every model read (or the model loaded), 1 a model or the file could not be read,
// 2 usage.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/model/collision_tree.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/model/sky_visibility.hpp"
#include "korvel_base/alloc.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/resident.hpp"
#include "korvel_vuve/source/file.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "show.hpp"

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_vuve::BxpkMember;
using korvel_vuve::VuveError;

// A mesh window is never larger than this.
constexpr std::uint64_t window_allowance = 134'217'728;

// What stopped the reading of one occurrence.
struct Failure {
    std::string kind;
    std::string message;
};

Failure failure_of(const VuveError& e) { return {std::string(korvel_vuve::kind_name(e.kind)), e.message}; }
Failure failure_of(const korvel_sda::Error& e) {
    static constexpr const char* names[] = {"Malformed", "Unsupported", "ResourceLimit", "Io", "SourceChanged"};
    return {names[static_cast<int>(e.kind)], e.message};
}
Failure failure_of(const korvel_zres::Error& e) { return failure_of(korvel_vuve::model::legacy::zres_failure(e)); }

Failure failure_of(const korvel_texture::TextureError& e) {
    static constexpr const char* names[] = {"Cancelled", "Malformed", "Unsupported", "ResourceLimit"};
    return {names[static_cast<int>(e.kind)], e.message};
}

template <class T>
using Probed = std::expected<T, Failure>;

template <class T, class E>
Probed<T> probed(std::expected<T, E> r) {
    if (!r) return std::unexpected(failure_of(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

// The project file seen by the SDA reader: changes come through as SourceChanged, every other
// failure of the file as Io. Nothing cancels a probe.
class MemberSource final : public korvel_sda::Source {
public:
    explicit MemberSource(const korvel_vuve::source::ByteSource& source) : source_(source) {}
    std::uint64_t len() const override { return source_.len(); }
    korvel_sda::Result<void> checkpoint() override { return mapped(source_.ensure_unchanged()); }
    korvel_sda::Result<void> check_canceled() override { return {}; }
    korvel_sda::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return mapped(source_.read_exact_at(offset, buffer));
    }

private:
    static korvel_sda::Result<void> mapped(korvel_vuve::VuveResult<void> r) {
        if (r) return {};
        const auto kind = r.error().kind == korvel_vuve::VuveErrorKind::SourceChanged ? korvel_sda::ErrorKind::SourceChanged
                                                                                     : korvel_sda::ErrorKind::Io;
        return std::unexpected(korvel_sda::Error{kind, r.error().message});
    }
    const korvel_vuve::source::ByteSource& source_;
};

// The SDA texture encodings whose variants hold Basis Universal data.
bool holds_basis(std::uint16_t encoding) { return (encoding & 0xFF) == 28 || (encoding & 0xFF) == 30; }

// A stored variant's bytes run to the next larger offset of any texture variant in its pool, or
// to the pool's end.
std::uint64_t variant_end(const korvel_sda::catalog::Catalog& catalog, std::span<const korvel_sda::catalog::PoolExtent> pools,
                          const korvel_sda::catalog::TextureVariant& variant) {
    std::uint64_t end = 0;
    for (const auto& pool : pools)
        if (pool.identity == variant.pool) end = pool.decoded_size;
    for (const auto& texture : catalog.textures)
        for (const auto& other : texture.variants)
            if (other.pool == variant.pool && other.pool_offset > variant.pool_offset) end = std::min(end, other.pool_offset);
    return end;
}

Array rgba_of(const std::uint8_t* texel) { return Array(texel, texel + 4); }

// Level 0 of a texture's Basis variant, decoded, summed up into `entry` as the module comment
// says.
Probed<void> probe_basis_texture(korvel_sda::pools::window::PoolWindows& windows, const korvel_sda::catalog::Catalog& catalog,
                                 const korvel_sda::catalog::Texture& texture,
                                 const korvel_sda::catalog::TextureVariant& variant, Object& entry) {
    const auto pools = windows.extents();
    const std::uint64_t available = variant_end(catalog, pools, variant) - variant.pool_offset;
    if (available < 12) return std::unexpected(Failure{"Malformed", "Truncated Basis header"});
    const auto head = TRY(probed(korvel_sda::pools::window::read_window(windows, variant.pool, variant.pool_offset,
                                                                        variant.pool_offset + 12, 12)));
    const std::uint64_t length = 77 + std::uint64_t{korvel_base::bytes::le32(head, 8)};
    if (length > available) return std::unexpected(Failure{"Malformed", "Truncated texture payload"});
    const auto bytes = TRY(probed(korvel_sda::pools::window::read_window(windows, variant.pool, variant.pool_offset,
                                                                         variant.pool_offset + length, length)));
    const korvel_texture::Extent extent{texture.width, texture.height};
    const auto layout = TRY(probed(korvel_texture::basis_mips::read_basis_mips(bytes, extent, {})));
    const auto& level = layout.levels.front();
    const auto decoded = korvel_texture::texture::decode_levels(std::span(bytes).subspan(level.start, level.end - level.start),
                                                                extent, korvel_texture::SourceFormat::Uastc, 1,
                                                                std::uint64_t{extent.width} * extent.height * 4, {});
    if (!decoded) return std::unexpected(Failure{"Malformed", decoded.error()});

    const auto& pixels = decoded->pixels;
    std::array<std::uint64_t, 4> sum{};
    for (std::size_t i = 0; i < pixels.size(); ++i) sum[i % 4] += pixels[i];
    const std::uint64_t count = std::uint64_t{extent.width} * extent.height;
    std::array<std::uint8_t, 4> mean{};
    for (int c = 0; c < 4; ++c) mean[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        return rgba_of(pixels.data() + (std::uint64_t{y} * extent.width + x) * 4);
    };
    const std::uint32_t right = extent.width - 1, bottom = extent.height - 1;
    Array corners{texel(0, 0), texel(right, 0), texel(0, bottom), texel(right, bottom)};
    entry.insert_or_assign("encoding", variant.encoding);
    entry.insert_or_assign("width", extent.width);
    entry.insert_or_assign("height", extent.height);
    entry.insert_or_assign("levels", layout.levels.size());
    entry.insert_or_assign("mean", rgba_of(mean.data()));
    entry.insert_or_assign("corners", std::move(corners));
    return {};
}

Array probe_texture_pixels(korvel_sda::pools::window::PoolWindows& windows, const korvel_sda::catalog::Catalog& catalog) {
    Array out;
    for (const auto& texture : catalog.textures) {
        if (texture.kind != korvel_sda::catalog::TextureKind::Direct) continue;
        const auto variant = std::find_if(texture.variants.begin(), texture.variants.end(),
                                          [](const auto& v) { return holds_basis(v.encoding); });
        if (variant == texture.variants.end()) continue;
        Object row;
        if (auto read = probe_basis_texture(windows, catalog, texture, *variant, row); !read) {
            row = Object{};
            Object error;
            error.insert_or_assign("kind", read.error().kind);
            error.insert_or_assign("message", read.error().message);
            row.insert_or_assign("error", std::move(error));
        }
        row.insert_or_assign("id", texture.identity.text());
        out.push_back(std::move(row));
    }
    return out;
}

Probed<void> probe_sda(const korvel_vuve::source::ByteSource& file, korvel_vuve::SourceRange range, bool textures,
                       Object& line) {
    MemberSource source(file);
    const std::uint64_t table_offset = TRY(probed(korvel_sda::read_header(source, range.start, range.end)));
    const std::uint64_t table_len = range.end - range.start - table_offset;
    const auto table = TRY(probed(korvel_sda::read_source_bytes(source, range.start + table_offset, range.end, table_len)));
    korvel_sda::binary::Reader reader(table);
    auto windows = TRY(probed(korvel_sda::pools::window::open(source, range.start, table_offset, reader)));
    const auto extents = windows.extents();
    const auto catalog = TRY(probed(korvel_sda::catalog::read_catalog(reader, extents, table_offset)));

    std::uint64_t meshes = 0, instances = 0, vertices = 0, triangles = 0;
    for (const auto& object : catalog.objects) {
        instances += object.instances.size();
        for (const auto& mesh : object.meshes) {
            const auto geometry = TRY(probed(korvel_sda::read_mesh_geometry(windows, mesh, window_allowance, false)));
            ++meshes;
            vertices += geometry.positions.size();
            triangles += geometry.triangles.size();
        }
    }
    line.insert_or_assign("pools", windows.pools.size());
    line.insert_or_assign("objects", catalog.objects.size());
    line.insert_or_assign("meshes", meshes);
    line.insert_or_assign("instances", instances);
    line.insert_or_assign("textures", catalog.textures.size());
    line.insert_or_assign("materials", catalog.materials.size());
    line.insert_or_assign("vertices", vertices);
    line.insert_or_assign("triangles", triangles);
    if (textures) line.insert_or_assign("texture_pixels", probe_texture_pixels(windows, catalog));
    return {};
}

std::string_view kind_word(korvel_zres::ResourceKind kind) {
    switch (kind) {
    case korvel_zres::ResourceKind::Settings: return "settings";
    case korvel_zres::ResourceKind::Export: return "export";
    case korvel_zres::ResourceKind::Offsets: return "offsets";
    case korvel_zres::ResourceKind::PvrTex: return "pvrtex";
    case korvel_zres::ResourceKind::Gallery: return "gallery";
    case korvel_zres::ResourceKind::Other: break;
    }
    return "other";
}

Probed<void> probe_legacy(const korvel_vuve::source::ByteSource& file, korvel_vuve::SourceRange range, Object& line) {
    korvel_vuve::model::legacy::SourceAdapter adapter(file);
    const korvel_zres::Cancel never;
    auto store = TRY(probed(korvel_zres::open_store(adapter, range.start, range.end, never)));
    Array resources;
    for (const korvel_zres::Entry& entry : store.inventory) {
        auto probe = korvel_zres::probe_resource(adapter, entry.start, entry.end, never);
        if (!probe) return std::unexpected(failure_of(korvel_zres::resource_failure(entry.name, std::move(probe).error())));
        Object row;
        row.insert_or_assign("name", entry.name);
        row.insert_or_assign("kind", std::string(kind_word(entry.kind)));
        row.insert_or_assign("encoded", entry.end - entry.start);
        row.insert_or_assign("decoded", probe->decoded_len);
        row.insert_or_assign("wrapped", probe->wrapped);
        resources.push_back(std::move(row));
    }
    line.insert_or_assign("resources", std::move(resources));
    return {};
}

Probed<void> probe_model(const korvel_vuve::source::ByteSource& file, const korvel_vuve::OpenedSource& opened,
                         const korvel_vuve::CatalogContent::Model& model, bool textures, Object& line) {
    const auto [legacy, member] = TRY(probed(korvel_vuve::catalog::model_geometry_member(model, opened.members)));
    Array path;
    for (const auto& part : member->path) path.push_back(part);
    line.insert_or_assign("member", std::move(path));
    const auto range = TRY(probed(korvel_vuve::bxcn::member_range(file, *member)));
    return legacy ? probe_legacy(file, range, line) : probe_sda(file, range, textures, line);
}

Array triple(const std::array<double, 3>& v) { return Array{v[0], v[1], v[2]}; }

Array texts(const std::vector<std::string>& list) {
    Array out;
    for (const auto& text : list) out.push_back(text);
    return out;
}

std::string_view background_word(korvel_vuve::metadata::PublishedBackground background) {
    using korvel_vuve::metadata::PublishedBackground;
    switch (background) {
    case PublishedBackground::White: return "white";
    case PublishedBackground::Black: return "black";
    case PublishedBackground::Gray: return "gray";
    case PublishedBackground::Sky: return "sky";
    case PublishedBackground::Gradient: return "gradient";
    }
    return "unknown";
}

void describe(const korvel_vuve::model::ResidentModel& model, std::uint64_t lease_bytes, Object& line) {
    std::uint64_t triangles = 0, vertices = 0;
    for (const auto& definition : model.definitions) {
        triangles += definition.triangles.size();
        vertices += definition.positions.size();
    }
    line.insert_or_assign("definitions", model.definitions.size());
    line.insert_or_assign("triangles", triangles);
    line.insert_or_assign("vertices", vertices);
    line.insert_or_assign("instances", model.instances.size());
    line.insert_or_assign("materials", model.appearance.materials.size());
    line.insert_or_assign("textures", model.appearance.texture_images.size());
    line.insert_or_assign("bounds", Array{triple(model.bounds.min), triple(model.bounds.max)});
    line.insert_or_assign("rooms", model.rooms.size());
    line.insert_or_assign("room_edges", model.room_edges.size());
    line.insert_or_assign("classes", model.element_classes.size());
    line.insert_or_assign("notes", texts(model.appearance.notes));
    Object environment;
    environment.insert_or_assign("background", model.environment.background
                                                   ? korvel_base::json::Value(background_word(*model.environment.background))
                                                   : korvel_base::json::Value(nullptr));
    environment.insert_or_assign("notes", texts(model.environment.notes));
    line.insert_or_assign("environment", std::move(environment));
    if (model.home_view) {
        Object home;
        home.insert_or_assign("position", triple(model.home_view->position));
        home.insert_or_assign("direction", triple(model.home_view->direction));
        line.insert_or_assign("home_view", std::move(home));
    } else {
        line.insert_or_assign("home_view_note", model.home_view_note ? korvel_base::json::Value(*model.home_view_note)
                                                                     : korvel_base::json::Value(nullptr));
    }
    line.insert_or_assign("lease_bytes", lease_bytes);
}

Failure failure_of(const korvel_content::ContentError& e) { return {std::string(korvel_content::kind_name(e.kind)), e.message}; }

// The occurrence prepared as the program prepares a resident model, from an unbounded ledger that
// the model's lease, its textures' (and a scene built from it) are held in.
struct Loaded {
    korvel_content::resident::PreparedResident prepared;
    korvel_content::reservation::ResourceLedger ledger;
};

Probed<Loaded> load_resident(std::shared_ptr<const korvel_vuve::source::ByteSource> file, std::uint64_t index,
                             Object& line) {
    auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
    auto opened = korvel_content::lib::Source::open(std::move(file), 0);
    if (!opened) return std::unexpected(failure_of(opened.error()));
    const korvel_content::lib::Source source = std::move(*opened).with_budget(ledger);
    const auto& catalog = source.catalog();
    if (index < catalog.size() && catalog[index].kind == korvel_content::lib::CatalogItem::Kind::Model &&
        catalog[index].format)
        line.insert_or_assign("form", *catalog[index].format);
    auto prepared = korvel_content::resident::prepare_model(source, index, 0, {}, {});
    if (!prepared) return std::unexpected(failure_of(prepared.error()));
    return Loaded{std::move(*prepared), std::move(ledger)};
}

Probed<void> load_model(std::shared_ptr<const korvel_vuve::source::ByteSource> file, std::uint64_t index, Object& line) {
    const Loaded loaded = TRY(load_resident(std::move(file), index, line));
    const auto used = loaded.ledger.snapshot(false);
    describe(*loaded.prepared.model, used ? used->host_used : 0, line);
    return {};
}

Array triple(const std::array<float, 3>& v) { return Array{v[0], v[1], v[2]}; }

Object orbit_view(const korvel_app::camera::OrbitView& view) {
    Object out;
    out.insert_or_assign("zoom", view.zoom ? korvel_base::json::Value(*view.zoom) : korvel_base::json::Value(nullptr));
    out.insert_or_assign("diagonal_fov",
                         view.diagonal_fov ? korvel_base::json::Value(*view.diagonal_fov) : korvel_base::json::Value(nullptr));
    out.insert_or_assign("angles", Array{view.yaw, view.pitch});
    out.insert_or_assign("target", triple(view.target));
    out.insert_or_assign("distance", view.distance);
    return out;
}

void describe_scene(const korvel_app::model::scene::Scene& scene, std::uint64_t lease_bytes, Object& line) {
    namespace model_scene = korvel_app::model::scene;
    const auto& batches = *scene.instances;
    std::set<const model_scene::SceneMesh*> meshes;
    std::uint64_t triangles = 0, zone_batches = 0;
    for (const auto& batch : batches) {
        meshes.insert(batch.mesh.get());
        triangles += model_scene::triangle_count(batch);
        if (model_scene::instance_lookup(scene.zones->identities, batch.element_identity)) ++zone_batches;
    }
    std::uint64_t segments = 0;
    for (const auto& [key, points] : scene.zones->outlines) segments += points.size() / 2;
    std::array<double, 6> united{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (const auto& box : *scene.instance_bounds)
        for (std::size_t i = 0; i < 3; ++i) {
            united[i] = std::min(united[i], box[i]);
            united[3 + i] = std::max(united[3 + i], box[3 + i]);
        }
    line.insert_or_assign("batches", batches.size());
    line.insert_or_assign("meshes", meshes.size());
    line.insert_or_assign("triangles", triangles);
    Object zones;
    zones.insert_or_assign("identities", scene.zones->identities.size());
    zones.insert_or_assign("batches", zone_batches);
    zones.insert_or_assign("outline_segments", segments);
    zones.insert_or_assign("all_zones", scene.zones->all_zones);
    line.insert_or_assign("zones", std::move(zones));
    line.insert_or_assign("instance_bounds",
                          batches.empty() ? korvel_base::json::Value(nullptr)
                                          : korvel_base::json::Value(Array{Array{united[0], united[1], united[2]},
                                                                           Array{united[3], united[4], united[5]}}));
    line.insert_or_assign("bounds", Array{triple(scene.bounds.min), triple(scene.bounds.max)});
    line.insert_or_assign("radius", scene.scale);
    line.insert_or_assign("home_camera", orbit_view(scene.home_camera));
    line.insert_or_assign("home_note", scene.home_note ? korvel_base::json::Value(*scene.home_note)
                                                       : korvel_base::json::Value(nullptr));
    line.insert_or_assign("notes", texts(scene.appearance->notes));
    line.insert_or_assign("element_indices", scene.batch_attributes->element_indices.size());
    line.insert_or_assign("lease_bytes", lease_bytes);
}

// The scene's sky volume (cells per axis; "solid" cells, where triangles fall; "open" cells,
// seeing the whole sky; "enclosed" empty cells, seeing none; "partly_open" the rest) or null, and
// the collision tree over its batches (zones left out): "nodes", "leaves" and "depth" (levels).
void describe_analytics(const korvel_app::model::scene::Scene& scene, Object& line) {
    namespace sky = korvel_app::model::sky_visibility;
    namespace tree = korvel_app::model::collision_tree;
    namespace model_scene = korvel_app::model::scene;
    const auto never = [] { return false; };
    // The grid once, for the solid cells as well as for the volume traced over it.
    const auto grid = sky::occupancy(scene, never);
    std::optional<sky::SkyVisibilityVolume> volume;
    if (grid && *grid)
        if (auto traced = sky::trace(**grid, never)) volume = std::move(*traced);
    if (volume) {
        std::uint64_t solid = 0, open = 0, enclosed = 0, partly = 0;
        for (std::size_t i = 0; i < volume->values.size(); ++i) {
            const std::uint8_t v = volume->values[i];
            if ((*grid)->cells[i] != 0)
                ++solid;
            else if (v == 255)
                ++open;
            else if (v == 0)
                ++enclosed;
            else
                ++partly;
        }
        const auto& counts = volume->counts;
        Object out;
        out.insert_or_assign("cells", Array{counts[0], counts[1], counts[2]});
        out.insert_or_assign("cell", volume->cell);
        out.insert_or_assign("solid", solid);
        out.insert_or_assign("open", open);
        out.insert_or_assign("enclosed", enclosed);
        out.insert_or_assign("partly_open", partly);
        line.insert_or_assign("sky", std::move(out));
    } else {
        line.insert_or_assign("sky", korvel_base::json::Value(nullptr));
    }

    std::vector<tree::CollisionTriangle> triangles;
    const auto& batches = *scene.instances;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (model_scene::instance_lookup(scene.zones->identities, batches[b].element_identity)) continue;
        const std::uint64_t count = model_scene::triangle_count(batches[b]);
        for (std::uint64_t n = 0; n < count; ++n)
            if (const auto t = model_scene::world_triangle(batches[b], n))
                triangles.push_back({(*t)[0], (*t)[1], (*t)[2], static_cast<std::uint32_t>(b)});
    }
    const auto nodes = triangles.empty() ? std::nullopt : tree::build(triangles, never);
    if (!nodes) {
        line.insert_or_assign("tree", korvel_base::json::Value(nullptr));
        return;
    }
    std::uint64_t leaves = 0, depth = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pending{{0, 1}};
    while (!pending.empty()) {
        const auto [index, level] = pending.back();
        pending.pop_back();
        depth = std::max(depth, level);
        const auto& node = (*nodes)[index];
        if (node.count != 0) {
            ++leaves;
            continue;
        }
        pending.push_back({node.first, level + 1});
        pending.push_back({node.first + 1, level + 1});
    }
    Object out;
    out.insert_or_assign("nodes", nodes->size());
    out.insert_or_assign("leaves", leaves);
    out.insert_or_assign("depth", depth);
    line.insert_or_assign("tree", std::move(out));
}

Probed<void> build_scene(std::shared_ptr<const korvel_vuve::source::ByteSource> file, std::uint64_t index, Object& line) {
    Loaded loaded = TRY(load_resident(std::move(file), index, line));
    const korvel_app::model::scene::ResidentGeometry resident{std::move(loaded.prepared.model),
                                                              std::move(loaded.prepared.record)};
    auto scene = korvel_app::model::scene::build(resident, [] { return false; });
    if (!scene) return std::unexpected(Failure{"SceneFailed", std::move(scene.error())});
    const auto used = loaded.ledger.snapshot(false);
    describe_scene(*scene, used ? used->host_used : 0, line);
    describe_analytics(*scene, line);
    return {};
}

bool print_line(const Object& line) {
    std::string text = korvel_base::json::to_text(line);
    text.push_back('\n');
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int usage() {
    std::fputs("usage: model-probe [--textures] FILE | model-probe FILE --load INDEX | model-probe FILE --scene INDEX\n"
               "       model-probe show FILE INDEX [--size WxH] [--camera YAW,PITCH,ZOOM] [--drawing SHEET]\n"
               "                        [--transparency T] [--section A,B,C,D] [--highlight ELEMENT]\n"
               "                        [--background white|black|gray|sky|gradient|environment] [--enhanced on|off]\n"
               "                        [--shadows low|medium|high|very-high|ultra|extreme|off] [--sun AZ,ALT]\n"
               "                        [--edge automatic|off|sample2|sample4|sample8|smaa|taa]\n"
               "                        [--fill R,G,B|rainbow] [--glass-reflections] [--zones] [--screenshot DIR [--mask]]\n",
               stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "show") {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        const int status = model_probe::show(args);
        return status == 2 ? usage() : status;
    }
    // model-probe [--textures] FILE, or model-probe FILE --load INDEX | --scene INDEX.
    const bool textures = argc == 3 && std::string_view(argv[1]) == "--textures";
    const char* path = textures ? argv[2] : argv[1];
    if (argc < 2 || std::string_view(path).starts_with("-") || (argc == 3 && !textures) || argc > 4) return usage();
    std::optional<std::uint64_t> load_index;
    bool scene = false;
    if (argc == 4) {
        const std::string_view flag = argv[2], number = argv[3];
        std::uint64_t index = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
        if ((flag != "--load" && flag != "--scene") || error != std::errc() || end != number.data() + number.size())
            return usage();
        load_index = index;
        scene = flag == "--scene";
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "model-probe: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    korvel_base::UniqueFd owned(fd);
    auto identity = korvel_vuve::source::identity_of(owned.get());
    if (!identity) {
        std::fprintf(stderr, "model-probe: %s: %s\n", path, identity.error().text().c_str());
        return 1;
    }
    const auto file = std::make_shared<const korvel_vuve::source::FileSource>(std::move(owned), *identity);
    if (load_index) {
        Object line;
        line.insert_or_assign("index", *load_index);
        int status = 0;
        if (auto loaded = scene ? build_scene(file, *load_index, line) : load_model(file, *load_index, line); !loaded) {
            Object error;
            error.insert_or_assign("kind", loaded.error().kind);
            error.insert_or_assign("message", loaded.error().message);
            line.insert_or_assign("error", std::move(error));
            status = 1;
        }
        if (!print_line(line) || std::fflush(stdout) != 0) return 1;
        return status;
    }
    auto opened = korvel_vuve::bxcn::open_source(*file);
    if (!opened) {
        std::fprintf(stderr, "model-probe: %s\n", opened.error().diagnostic_text().c_str());
        return 1;
    }
    // The same form words as the listing's formats.
    const auto items = korvel_content::lib::catalog_items(*opened);
    int status = 0;
    for (std::size_t i = 0; i < opened->entries.size(); ++i) {
        const auto* model = opened->entries[i].content.model();
        if (!model) continue;
        Object line;
        line.insert_or_assign("index", i);
        line.insert_or_assign("form", items[i].format.value_or("none"));
        if (auto read = probe_model(*file, *opened, *model, textures, line); !read) {
            Object error;
            error.insert_or_assign("kind", read.error().kind);
            error.insert_or_assign("message", read.error().message);
            line.insert_or_assign("error", std::move(error));
            status = 1;
        }
        if (!print_line(line)) return 1;
    }
    if (std::fflush(stdout) != 0) return 1;
    return status;
}
