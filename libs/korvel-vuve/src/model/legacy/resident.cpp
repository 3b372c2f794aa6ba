/*
 * Builds the resident model of one legacy occurrence. load picks the member, and load_member
 * decodes Offsets.bin into memory and Export.bin into a spool under memory leases, then hands both
 * to build_geometry. There the appearance is read first, because each mesh looks up its material
 * while the elements are scanned; textures follow, because only the scan shows which materials are
 * used. Faults in a single texture or in the published home pose become notes, while limits,
 * cancellation and I/O failures end the load.
 */
#include "korvel_vuve/model/legacy/resident.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_texture/mip_stream.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/model/legacy/home_view.hpp"
#include "korvel_zres/appearance_source.hpp"
#include "korvel_zres/geometry_index.hpp"
#include "korvel_zres/geometry_stream.hpp"
#include "korvel_zres/home_pose.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/spool.hpp"

namespace korvel_vuve::model::legacy {

namespace {

// A ZRES result as a VUVe result.
template <class T>
VuveResult<T> vuve(korvel_zres::Result<T> result) {
    if (!result) return std::unexpected(zres_failure(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// The returned callable holds a reference, so the probe must outlive it.
korvel_zres::Cancel asking(const CancelProbe& cancel) {
    return [&cancel] { return cancel.is_cancelled(); };
}

}  // namespace

// Estimates the lease as twice the span, plus a share per mesh, plus a fixed extra. The mesh count
// is guessed at one per 60 bytes and kept between 4 and 65,536: a span of 6,000 counts as 100
// meshes, a span of 100 as 4.
VuveResult<std::uint64_t> model_lease_bytes(std::uint64_t span) {
    const auto overflow = [] { return fail(VuveErrorKind::ResourceLimit, "Legacy retained geometry size overflow"); };
    // 2 * span is computed outside the checked additions and would wrap from 2^63 on.
    if (span >= (std::uint64_t{1} << 63)) return overflow();
    const std::uint64_t meshes = std::clamp<std::uint64_t>(span / 60, 4, 65'536);
    std::uint64_t w = 0, total = 0;
    if (__builtin_add_overflow(2 * span, limits::bytes_per_mesh_estimate * meshes, &w)) return overflow();
    if (__builtin_add_overflow(w, limits::model_lease_extra, &total)) return overflow();
    return total;
}

VuveError allocation_failure(std::string text) { return vuve_error(VuveErrorKind::ResourceLimit, std::move(text)); }

}  // namespace korvel_vuve::model::legacy

namespace korvel_vuve::model::legacy::resident {

using korvel_zres::geometry::LegacyElementKey;
using korvel_zres::geometry::LegacyMesh;

namespace {

// mesh_sink adds the identity of elements of this kind to the rooms.
constexpr std::uint8_t room_kind = 17;
// make_definition polls at index 0, 4,096, 8,192 and so on, so even a small mesh with positions
// polls once.
constexpr std::size_t positions_per_cancel_poll = 4'096;
constexpr std::uint8_t texture_stage = 1;

// A lower or upper bound that a NaN never replaces.
double lower(double held, double value) { return std::isnan(value) ? held : (std::isnan(held) || value < held ? value : held); }
double upper(double held, double value) { return std::isnan(value) ? held : (std::isnan(held) || value > held ? value : held); }

// Failures of these kinds cost one texture: binding notes them and goes on. All other kinds end
// the build.
bool note_only(VuveErrorKind kind) {
    return kind == VuveErrorKind::Missing || kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported;
}

// The texture pass of one build: a binding per texture id tried, the model's appearance, and the
// textures of the store.
struct TexturePass {
    LegacySpool& spool;
    const LegacyLoadServices& services;
    const korvel_zres::Cancel& cancel;
    const std::vector<korvel_zres::appearance_source::LegacyTexture>& textures;
    ModelAppearance& appearance;
    // An id whose preparation gave nothing is held as none, so it is neither tried nor noted
    // again. The size of the map is also the progress count.
    std::map<std::uint32_t, std::optional<std::uint64_t>> cache;

    // The image index of texture `id`, none when the preparer gave none.
    VuveResult<std::optional<std::uint64_t>> prepare(std::uint32_t id) {
        // The binary search needs the textures in ascending order of texture_id.
        const auto found = std::lower_bound(textures.begin(), textures.end(), id,
                                            [](const auto& t, std::uint32_t x) { return t.texture_id < x; });
        if (found == textures.end() || found->texture_id != id) return fail(VuveErrorKind::Missing, "Missing embedded DDS image");
        const std::uint64_t start = found->data_start, end = found->data_end;
        // start < end is tested first because the unsigned difference would wrap for a reversed
        // range. The 128 bytes are what the next step borrows as the header, so a range of 100
        // bytes stops here.
        if (!(start < end && end - start >= 128)) return fail(VuveErrorKind::Malformed, "Truncated DDS header");
        const korvel_zres::source::RangeBytes header =
            TRY(vuve(korvel_zres::source::borrow_range(spool, start, start + 128, cancel)));
        auto layout = korvel_texture::mip_stream::read_legacy_mips(header.view(), 0, end - start);
        if (!layout) return fail(VuveErrorKind::Malformed, std::move(layout.error()));
        // From here on only the first s bytes of the range are used. If the range has 1,000 bytes
        // and the mip chain ends at 900, the note reports 100 skipped bytes.
        const std::uint64_t s = korvel_texture::mip_stream::last_mip_end(*layout).second;
        if (end - start - s != 0)
            add_note(appearance.notes, "Legacy texture " + std::to_string(id) + ": skipped " +
                                           std::to_string(end - start - s) + " bytes after the DDS mip chain");

        // A lease is taken only when the spool can't lend the range in place and the bytes have to
        // be fetched through borrow_range. It is declared before dds, so it is released after dds
        // is gone, and both last through the prepare_texture call.
        ModelLease lease;
        korvel_zres::source::RangeBytes dds;
        if (auto lent = spool.borrow(start, start + s)) {
            dds.borrowed = lent;
        } else {
            lease = TRY(services.lease(s));
            dds = TRY(vuve(korvel_zres::source::borrow_range(spool, start, start + s, cancel)));
        }
        const TexturePreparationEntry entry = texture_source(id, *layout, dds.view());
        std::vector<SharedTextureImage> images = TRY(services.prepare_texture(std::span(&entry, 1)));
        // No image is not a failure: binding caches none for this id without adding a note.
        if (images.empty()) return std::optional<std::uint64_t>{};
        appearance.texture_images.push_back(std::move(images.front()));
        return std::optional<std::uint64_t>{appearance.texture_images.size() - 1};
    }

    // Materials that share a texture get the same image index, since the second request is
    // answered from the cache.
    VuveResult<std::optional<std::uint64_t>> binding(std::uint32_t id) {
        if (const auto held = cache.find(id); held != cache.end()) return held->second;
        auto prepared = prepare(id);
        if (!prepared) {
            // A failure that ends the build is returned before the cache is touched.
            if (!note_only(prepared.error().kind)) return std::unexpected(std::move(prepared.error()));
            add_note(appearance.notes,
                     "Legacy texture " + std::to_string(id) + ": " + prepared.error().message + ". Source color used.");
            prepared = std::optional<std::uint64_t>{};
        }
        cache.emplace(id, *prepared);
        return *prepared;
    }
};

}  // namespace

// Starts with an inverted, empty box, so the first mesh's extent replaces both corners. If no mesh
// with triangles arrives, the model keeps these infinite bounds.
MeshSink::MeshSink(ModelAppearance& appearance, const CancelProbe& cancel) : appearance(appearance), cancel(cancel) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    bounds.min = {inf, inf, inf};
    bounds.max = {-inf, -inf, -inf};
}

// A text key has to parse as a GUID, or the mesh fails as malformed. An ordinal key gets a made-up
// identity: the eight prefix characters, then the ordinal with its lowest byte first, so ordinal
// 258 puts 2 and 1 into bytes 8 and 9. Equal ordinals give equal identities, so the meshes of one
// element stay together.
VuveResult<ModelGuid> element_identity(const LegacyElementKey& key, std::vector<std::string>& notes) {
    if (const auto* text = std::get_if<std::string>(&key)) {
        auto parsed = Guid::parse(*text);
        if (!parsed) return fail(VuveErrorKind::Malformed, "invalid legacy GUID");
        return *parsed;
    }
    add_note(notes, std::string(ordinal_note));
    ModelGuid identity;
    constexpr std::string_view prefix = "VBE228--";
    std::copy(prefix.begin(), prefix.end(), identity.bytes.begin());
    const std::uint64_t ordinal = std::get<std::uint64_t>(key);
    for (std::size_t i = 0; i < 8; ++i) identity.bytes[8 + i] = static_cast<std::uint8_t>(ordinal >> (8 * i));
    return identity;
}

// Moves positions, triangles and texture coordinates out of the mesh, so the caller must not read
// those afterwards. Missing materials and unusable normals become notes; only a bad identity or a
// cancellation makes it fail.
VuveResult<ModelDefinition> make_definition(LegacyMesh& mesh, Bounds& bounds, ModelAppearance& appearance,
                                            const CancelProbe& cancel) {
    const ModelGuid identity = TRY(element_identity(mesh.element_key, appearance.notes));
    ModelDefinition definition;
    definition.positions = std::move(mesh.positions);
    for (std::size_t i = 0; i < definition.positions.size(); ++i) {
        if (i % positions_per_cancel_poll == 0) TRY(check_canceled(cancel, loading_canceled_text));
        auto& p = definition.positions[i];
        // A quarter turn about the x axis: (1, 2, 3) becomes (1, -3, 2). Being a rotation and not
        // a mirroring, it leaves the winding of the triangles as it was.
        p = {p[0], -p[2], p[1]};
    }
    if (mesh.has_triangles) {
        // The turn negates z, so the low y bound comes from the largest z: z from 2 to 5 becomes y
        // from -5 to -2.
        const std::array<double, 3> low{mesh.min[0], -mesh.max[2], mesh.min[1]};
        const std::array<double, 3> high{mesh.max[0], -mesh.min[2], mesh.max[1]};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = lower(bounds.min[axis], low[axis]);
            bounds.max[axis] = upper(bounds.max[axis], high[axis]);
        }
    }

    definition.triangles = std::move(mesh.triangles);
    const ModelGuid key = material_key(mesh.material_selector, material_tag);
    const auto& materials = appearance.materials;
    // Works only while the materials are sorted by identity. The range below stores the index
    // found, so the list must not be reordered once a definition exists.
    const auto found = std::lower_bound(materials.begin(), materials.end(), key,
                                        [](const ModelMaterial& m, const ModelGuid& k) { return m.identity < k; });
    if (found != materials.end() && found->identity == key) {
        // One range covers the whole mesh. The triangles were moved into the definition above, so
        // their count has to be read from there.
        definition.material_ranges.push_back(MaterialRange{0, definition.triangles.size(),
                                                           static_cast<std::uint64_t>(found - materials.begin())});
    } else {
        add_note(appearance.notes, "Legacy material " + std::to_string(mesh.material_selector) + " missing; neutral fallback");
    }

    definition.normals.reserve(mesh.normals.size());
    bool usable = true;
    for (const auto& n : mesh.normals) {
        const std::array<double, 3> turned{n[0], -static_cast<double>(n[2]), n[1]};
        // Compares the squared length, so a normal shorter than about 0.71 is unusable, and so is
        // one with a NaN. A single such normal drops the normals of the whole mesh; a mesh that
        // came without normals passes and gets no note.
        usable = usable && turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2] >= 0.5;
        definition.normals.push_back(turned);
    }
    if (!usable) {
        definition.normals.clear();
        add_note(appearance.notes, std::string(normals_note));
    }
    definition.uvs = std::move(mesh.uvs);
    definition.identity = identity;
    definition.element_identity = identity;
    // Meshes of one element share their identity; the mesh ordinal, lowest byte first, tells the
    // parts apart.
    for (std::size_t i = 0; i < 8; ++i)
        definition.part_identity[i] = static_cast<std::uint8_t>(mesh.mesh_ordinal >> (8 * i));
    return definition;
}

// Receives each mesh of the scan. One without triangles is dropped before its selector is
// recorded, so it alone can't cause a texture to be prepared.
korvel_zres::Result<void> mesh_sink(MeshSink& sink, LegacyMesh mesh) {
    if (!mesh.has_triangles) return {};
    sink.used_selectors.insert(mesh.material_selector);
    auto definition = make_definition(mesh, sink.bounds, sink.appearance, sink.cancel);
    if (!definition) {
        // The scan can carry only a ZRES error, so the real failure is parked in the sink and the
        // error returned below just stops the scan.
        sink.failure = std::move(definition.error());
        return std::unexpected(korvel_zres::Error{korvel_zres::ErrorKind::Malformed, std::string(conversion_failed)});
    }
    // The identity is read before the next statement moves the definition away.
    if (mesh.element_kind == room_kind) sink.rooms.insert(definition->identity);
    sink.definitions.push_back(std::move(*definition));
    return {};
}

// Supplies adopt_home_view with a reader that translates ZRES error kinds. Kinds not listed stay
// PublishedData, so they end as a note on the model and not as a failed load.
VuveResult<void> apply_home_pose(ResidentModel& model, std::span<const std::uint8_t> offsets,
                                 korvel_zres::source::Source& exported, const korvel_zres::Cancel& cancel) {
    return adopt_home_view(model, [&]() -> std::expected<HomeView, HomeViewFailure> {
        auto pose = korvel_zres::read_home_pose(offsets, exported, cancel);
        if (pose) return HomeView{pose->eye, pose->direction};
        using korvel_zres::ErrorKind;
        HomeViewProblem problem = HomeViewProblem::PublishedData;
        switch (pose.error().kind) {
        case ErrorKind::ResourceLimit: problem = HomeViewProblem::ResourceLimit; break;
        case ErrorKind::Cancelled: problem = HomeViewProblem::Cancelled; break;
        case ErrorKind::Io: problem = HomeViewProblem::Io; break;
        case ErrorKind::SourceChanged: problem = HomeViewProblem::SourceChanged; break;
        default: break;
        }
        return std::unexpected(HomeViewFailure{std::move(pose.error().message), problem});
    });
}

// Both offsets and the sealed spool are read throughout, so they must stay alive until this
// returns. The caller adds the memory lease to the result.
VuveResult<ResidentModel> build_geometry(std::span<const std::uint8_t> offsets, LegacySpool& spool,
                                         std::uint64_t occurrence, const LegacyLoadServices& services,
                                         const CancelProbe& cancel) {
    const korvel_zres::Cancel ask = asking(cancel);
    LegacyAppearanceRead appearance = TRY(read_legacy_appearance(offsets, spool, ask));

    MeshSink sink(appearance.model, cancel);
    auto scanned = korvel_zres::geometry_stream::scan_elements(
        offsets, spool, limits::mesh_allowance_bytes, [&sink](LegacyMesh mesh) { return mesh_sink(sink, std::move(mesh)); },
        ask);
    if (sink.failure) return std::unexpected(std::move(*sink.failure));
    if (!scanned) return std::unexpected(zres_failure(scanned.error()));

    // Counts distinct texture ids, as the cache does. Three used materials with two textures
    // between them therefore run up to 2 of 2.
    const std::uint64_t total = used_texture_ids(appearance.legacy.materials, sink.used_selectors).size();
    TexturePass pass{spool, services, ask, appearance.legacy.textures, appearance.model, {}};
    for (const auto& material : appearance.legacy.materials) {
        TRY(check_canceled(cancel, loading_canceled_text));
        if (!material.has_texture || !sink.used_selectors.contains(material.material_id)) continue;
        services.progress(texture_stage, pass.cache.size(), total);
        const std::optional<std::uint64_t> binding = TRY(pass.binding(material.texture_id));
        auto& materials = appearance.model.materials;
        const ModelGuid key = material_key(material.material_id, material_tag);
        // The loop follows the legacy records in source order while the model's materials are
        // sorted, so the counterpart has to be searched by key.
        const auto found = std::lower_bound(materials.begin(), materials.end(), key,
                                            [](const ModelMaterial& m, const ModelGuid& k) { return m.identity < k; });
        if (found != materials.end() && found->identity == key) found->texture_binding = binding;
    }
    // Also reported when no texture is used, as 0 of 0.
    services.progress(texture_stage, total, total);

    ResidentModel model;
    model.definitions = std::move(sink.definitions);
    // The sink and the texture pass refer to this appearance, so it may be moved only after the
    // last use of both.
    model.appearance = std::move(appearance.model);
    model.occurrence_index = occurrence;
    model.bounds = sink.bounds;
    model.rooms = std::move(sink.rooms);
    TRY(apply_home_pose(model, offsets, spool, ask));
    return model;
}

// A home view from the occurrence's environment replaces one from the legacy pose, and with either
// in place the note is dropped. With neither, a note already on the model stays, and the
// environment's note only fills a gap.
void apply_environment(ResidentModel& model, OccurrenceEnvironment environment) {
    model.environment = std::move(environment.environment);
    if (environment.home_view) {
        model.home_view = std::move(environment.home_view);
        model.home_view_note.reset();
    } else if (model.home_view) {
        model.home_view_note.reset();
    } else if (!model.home_view_note) {
        model.home_view_note = std::move(environment.note);
    }
}

namespace {

// Ignores ASCII case, so "offsets.bin" is found as well.
bool same_name(std::string_view entry, std::string_view wanted) {
    return entry.size() == wanted.size() && korvel_zres::ascii_lower(entry) == korvel_zres::ascii_lower(wanted);
}

// If several entries match, the first in the inventory is taken.
VuveResult<std::size_t> find_resource(const korvel_zres::Store& store, std::string_view name) {
    const auto& inventory = store.inventory;
    const auto found = std::find_if(inventory.begin(), inventory.end(),
                                    [name](const korvel_zres::Entry& e) { return same_name(e.name, name); });
    if (found == inventory.end()) return fail(VuveErrorKind::Missing, "Missing " + std::string(name));
    return static_cast<std::size_t>(found - inventory.begin());
}

// Steps from the working lease to the dropped spool; every failure is the load's own, before
// the byte source's failure and the member path are considered.
VuveResult<ResidentModel> load_member(SourceAdapter& adapter, const BxpkMember& member, std::uint64_t occurrence,
                                      const LegacyLoadServices& services, const CancelProbe& cancel) {
    const korvel_zres::Cancel ask = asking(cancel);
    ModelLease working = TRY(services.lease(limits::working_lease_bytes));
    korvel_zres::Bytes offsets;
    std::unique_ptr<LegacySpool> spool;
    ModelLease model_lease;
    {
        // This block ends before the geometry is built, so the store and both resource handles are
        // gone by then; only the offsets, the spool and the leases remain.
        const SourceRange range = TRY(vuve(legacy_member_range(adapter, member)));
        korvel_zres::Store store = TRY(vuve(korvel_zres::open_store(adapter, range.start, range.end, ask)));
        const std::size_t offsets_index = TRY(find_resource(store, "Offsets.bin"));
        const std::size_t export_index = TRY(find_resource(store, "Export.bin"));
        korvel_zres::Budgets budgets = korvel_zres::clamp_budgets(korvel_zres::limits::encoded_budget_bytes,
                                                                  korvel_zres::limits::decoded_budget_bytes);
        const korvel_zres::ResourceHandle offsets_handle =
            TRY(vuve(korvel_zres::open_resource(store, offsets_index, budgets, ask)));
        // Tested before the reservation below, so an oversized length leads to no allocation.
        if (offsets_handle.decoded_len > limits::offsets_bytes)
            return fail(VuveErrorKind::ResourceLimit, "Legacy offset metadata exceeds 4 MiB");
        const korvel_zres::ResourceHandle export_handle =
            TRY(vuve(korvel_zres::open_resource(store, export_index, budgets, ask)));

        // Reserving the full length turns a failed allocation into a ResourceLimit error and
        // spares the appends below from reallocating up to that length.
        if (auto reserved = korvel_base::alloc::reserve(offsets, offsets_handle.decoded_len); !reserved)
            return std::unexpected(allocation_failure(std::move(reserved.error())));
        TRY(vuve(korvel_zres::spool::spool_resource(
            offsets_handle,
            [&offsets](std::span<const std::uint8_t> piece) -> korvel_zres::Result<void> {
                offsets.insert(offsets.end(), piece.begin(), piece.end());
                return {};
            },
            ask)));

        // The span is read from the decoded offsets and sets the size of the model lease, so the
        // memory is leased before Export.bin is decoded.
        const std::uint64_t span = TRY(vuve(korvel_zres::geometry_index::geometry_span(offsets, export_handle.decoded_len)));
        model_lease = TRY(services.lease(TRY(model_lease_bytes(span))));
        spool = TRY(services.spool(export_handle.decoded_len));
        TRY(vuve(korvel_zres::spool::spool_resource(
            export_handle, [&spool](std::span<const std::uint8_t> piece) { return spool->append(piece); }, ask)));
        // Follows the last append and precedes the first read in build_geometry.
        TRY(vuve(spool->seal()));
    }
    // The result is kept without an early return, so the release steps below run in the same order
    // after a failure.
    auto model = build_geometry(offsets, *spool, occurrence, services, cancel);
    // The lease travels with the model. If the build failed, it ends with this function.
    if (model) model->lease = std::move(model_lease);
    spool.reset();
    // Swapping with an empty buffer gives the memory back, where clear would keep the capacity.
    // The working lease is released only after that.
    korvel_zres::Bytes().swap(offsets);
    working.release();
    return model;
}

}  // namespace

// Loads the model first and the occurrence's environment last, so a failed build never reads the
// environment.
VuveResult<ResidentModel> load(const VuveProject& project, std::uint64_t occurrence,
                               const LegacyLoadServices& services, const CancelProbe& cancel) {
    const ModelSource chosen = TRY(find_occurrence(project, occurrence, cancel));
    if (!chosen.legacy) return fail(VuveErrorKind::Unsupported, "Legacy model selection required");
    const BxpkMember& member = *chosen.member;
    SourceAdapter adapter(*project.source);

    VuveResult<ResidentModel> built = load_member(adapter, member, occurrence, services, cancel);
    if (built) {
        // A finished model is discarded if the source no longer passes its check after the
        // reading.
        if (auto current = adapter.check(); !current) built = std::unexpected(zres_failure(current.error()));
    }
    if (built) {
        if (auto canceled = check_canceled(cancel, loading_canceled_text); !canceled)
            built = std::unexpected(std::move(canceled.error()));
    }
    // A failure recorded by the adapter outranks everything, even a finished model, and is
    // returned as it is. Only other build errors get the member path added.
    if (adapter.last_failure()) return std::unexpected(*adapter.last_failure());
    if (!built) return std::unexpected(std::move(built.error()).with_member_path(member.path));

    OccurrenceEnvironment environment = TRY(occurrence_environment(project, occurrence, cancel));
    apply_environment(*built, std::move(environment));
    return built;
}

}  // namespace korvel_vuve::model::legacy::resident
