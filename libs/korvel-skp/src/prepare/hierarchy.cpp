#include "korvel_skp/prepare/hierarchy.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "korvel_base/parallel.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/vff/attributes.hpp"
#include "korvel_skp/decoded/strconv.hpp"
#include "korvel_skp/geometry/lookups.hpp"
#include "korvel_skp/prepare/mapped.hpp"
#include "korvel_skp/zip/extraction.hpp"

namespace korvel_skp::prepare::hierarchy {

namespace {

constexpr double inch = 0.0254;
constexpr double min_normal_length = 1e-6;
constexpr std::uint8_t grey = 136;
constexpr std::string_view default_layer = "Layer0";
const Scoped root_scope{0, 0};

SkpErrorPtr limit_error(const char* text) { return decode::new_error_with_kind(DecodeError(DecodeErrorKind::ResourceLimit, text)); }
[[gnu::noinline]] SkpErrorPtr cancelled_error() {
    return decode::new_error_with_kind(DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"));
}
SkpErrorPtr plain_error(std::string_view text, std::optional<std::uint64_t> definition = std::nullopt) {
    auto error = decode::new_error(text);
    error->stage = SkpStage::BuildScene;
    if (definition) error->definition_number = static_cast<std::int64_t>(*definition);
    return error;
}

// Asked once per face and edge of each definition: made inline, the failure out of line.
[[gnu::always_inline]] inline Result check_cancel(const HierarchyBuilder& b) {
    if (b.cancel && b.cancel()) return std::unexpected(cancelled_error());
    return {};
}

Result take_node(HierarchyBuilder& b) {
    if (b.placement_nodes == 0) return std::unexpected(limit_error("SketchUp model exceeds the placement node budget"));
    --b.placement_nodes;
    return {};
}

// The state of the model's definition of that number, through the index `build_hierarchy` hashes
// once for a call (every placement asks).
DefinitionState* state_of(HierarchyBuilder& b, std::optional<std::uint64_t> number) {
    if (!number) return nullptr;
    const auto found = b.definition_index.find(*number);
    return found == b.definition_index.end() ? nullptr : &b.states[found->second];
}

bool included(const HierarchyBuilder& b, const decode::InstanceRecord& instance, bool top_level) {
    if (!instance.flag2003) return true;
    return instance.id && b.filter.any_hidden_objects && (top_level || b.filter.hidden_ids.contains(*instance.id));
}

std::optional<SkpVisibilityTag> instance_tag(const HierarchyBuilder& b, const decode::InstanceRecord& instance, bool top_level) {
    if (!instance.id || !b.filter.any_hidden_objects) return std::nullopt;
    if (b.filter.hidden_ids.contains(*instance.id) || (instance.flag2003 && top_level))
        return SkpVisibilityTag{1, *instance.id, instance.flag2003};
    return std::nullopt;
}

std::string optional_number(std::optional<std::int64_t> n) {
    return n ? "Some(" + std::to_string(*n) + ")" : std::string("None");
}

Rgba colour_of(std::optional<std::int32_t> packed) {
    if (!packed) return {grey, grey, grey, 255};
    const auto v = static_cast<std::uint32_t>(*packed);
    return {static_cast<std::int32_t>(v & 0xFF), static_cast<std::int32_t>(v >> 8 & 0xFF), static_cast<std::int32_t>(v >> 16 & 0xFF),
            255};
}

// The node transform: with 12 or more values, the first 12 (times the 13th when there is one and
// it is not 1), translation in metres; the identity otherwise.
Transform node_transform(const std::vector<std::uint64_t>& words) {
    if (words.size() < 12) return identity_transform;
    std::array<double, 12> s{};
    for (std::size_t i = 0; i < 12; ++i) s[i] = std::bit_cast<double>(words[i]);
    if (words.size() > 12) {
        const double w = std::bit_cast<double>(words[12]);
        if (w != 1.0)
            for (double& x : s) x *= w;
    }
    return {s[0], s[1], s[2], s[9] * inch, s[3], s[4], s[5], s[10] * inch, s[6], s[7], s[8], s[11] * inch};
}

// A builder's values as the scene keeps them: positions in inches as metres and normals made unit
// length ((0, 0, 1) when too short), each at single precision, and texture coordinates as
// (u, 1 - v). Asked once per vertex: made inline.
[[gnu::always_inline]] inline Float3 output_position(const Vec3& p) {
    return {static_cast<float>(p[0] * inch), static_cast<float>(p[1] * inch), static_cast<float>(p[2] * inch)};
}
[[gnu::always_inline]] inline Float3 output_normal(const Vec3& n) {
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length >= min_normal_length)) return {0, 0, 1};
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}
std::array<float, 2> output_uv(const std::array<float, 2>& uv) { return {uv[0], 1.0f - uv[1]}; }

// `output_normal` of each of `from` after the end of `to`. Two at a time where the processor has
// the instructions: a normal's square root and divisions took one after another, and the test of
// its length between them, made this most of a definition's conversion. The lanes take the same
// steps in the same order as the single one, each exactly rounded, so the values are the same.
void append_normals(std::vector<Float3>& to, std::span<const Vec3> from) {
    const std::size_t at = to.size();
    to.resize(at + from.size());
    Float3* out = to.data() + at;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d shortest = _mm_set1_pd(min_normal_length), one = _mm_set1_pd(1.0);
    for (; i + 2 <= from.size(); i += 2) {
        const Vec3& a = from[i];
        const Vec3& b = from[i + 1];
        const __m128d x = _mm_set_pd(b[0], a[0]), y = _mm_set_pd(b[1], a[1]), z = _mm_set_pd(b[2], a[2]);
        const __m128d length = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z)));
        // False where the length is short or not a number: those lanes become (0, 0, 1).
        const __m128d kept = _mm_cmpge_pd(length, shortest);
        const __m128 ux = _mm_cvtpd_ps(_mm_and_pd(kept, _mm_div_pd(x, length)));
        const __m128 uy = _mm_cvtpd_ps(_mm_and_pd(kept, _mm_div_pd(y, length)));
        const __m128 uz = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(kept, _mm_div_pd(z, length)), _mm_andnot_pd(kept, one)));
        alignas(16) float xs[4], ys[4], zs[4];
        _mm_store_ps(xs, ux);
        _mm_store_ps(ys, uy);
        _mm_store_ps(zs, uz);
        out[i] = {xs[0], ys[0], zs[0]};
        out[i + 1] = {xs[1], ys[1], zs[1]};
    }
#endif
    for (; i < from.size(); ++i) out[i] = output_normal(from[i]);
}
constexpr auto as_position = [](const Vec3& p) { return output_position(p); };
constexpr auto as_uv = [](const std::array<float, 2>& uv) { return output_uv(uv); };

}  // namespace

// One builder's stretch of a definition's lists, before its material has a number: its
// primitive (of material 0) and its face runs' stretch.
struct ListPart {
    geometry::SkpMeshKey key;
    SkpPrimitive primitive;
    std::size_t first_run = 0;
    std::size_t run_count = 0;
};

namespace {

// Each builder with triangles becomes a part of `lists`, the builders' lists one after the other
// in key order. The lists are made one kind at a time, each at its length, and a builder's list is
// given back as soon as it is written: the next kind then takes the room it leaves rather than
// fresh memory. A sole builder's texture coordinates and face runs are taken where they can be.
// Nothing of the model's working state is touched, so a worker may make the lists of a mesh.
std::expected<std::vector<ListPart>, SkpErrorPtr> convert_lists(geometry::MeshBuilders& built, SkpMeshLists& lists) {
    std::vector<geometry::SkpMeshBuilder*> parts;
    std::vector<ListPart> out;
    std::size_t vertices = 0, normals = 0, uvs = 0, triangles = 0, runs = 0;
    for (auto& [mesh_key, mesh] : built) {
        if (mesh.triangles.empty()) continue;
        parts.push_back(&mesh);
        out.push_back({mesh_key, {vertices, mesh.positions.size(), triangles, mesh.triangles.size(), 0}, runs, mesh.face_runs.size()});
        vertices += mesh.positions.size();
        normals += mesh.normals.size();
        uvs += mesh.uvs.size();
        triangles += mesh.triangles.size();
        runs += mesh.face_runs.size();
    }
    const auto give_back = [](auto& list) { std::remove_reference_t<decltype(list)>().swap(list); };
    lists.positions.reserve(vertices);
    for (geometry::SkpMeshBuilder* mesh : parts) {
        append_mapped(lists.positions, std::span<const Vec3>(mesh->positions), as_position);
        give_back(mesh->positions);
    }
    lists.normals.reserve(normals);
    for (geometry::SkpMeshBuilder* mesh : parts) {
        append_normals(lists.normals, std::span<const Vec3>(mesh->normals));
        give_back(mesh->normals);
    }
    lists.triangles.reserve(triangles);
    for (geometry::SkpMeshBuilder* mesh : parts) {
        if (!geometry::narrow_triangle_indices(mesh->triangles, lists.triangles)) return std::unexpected(plain_error("Mesh index exceeds the scene limit"));
        give_back(mesh->triangles);
    }
    // The scene keeps these lists: a sole builder's made with much more room than they filled
    // are copied at their length (the texture coordinates turned on the way), the others taken.
    const auto roomy = [](const auto& list) { return list.capacity() - list.size() > list.size() / 4; };
    if (parts.size() == 1 && !roomy(parts[0]->uvs)) {
        for (auto& uv : parts[0]->uvs) uv = output_uv(uv);
        lists.uvs = std::move(parts[0]->uvs);
    } else {
        lists.uvs.reserve(uvs);
        for (geometry::SkpMeshBuilder* mesh : parts) {
            append_mapped(lists.uvs, std::span<const std::array<float, 2>>(mesh->uvs), as_uv);
            give_back(mesh->uvs);
        }
    }
    if (parts.size() == 1 && !roomy(parts[0]->face_runs)) {
        lists.face_runs = std::move(parts[0]->face_runs);
    } else {
        lists.face_runs.reserve(runs);
        for (std::size_t k = 0; k < parts.size(); ++k)
            for (SkpFaceRun& run : parts[k]->face_runs) {
                run.first_triangle += out[k].primitive.first_triangle;
                lists.face_runs.push_back(std::move(run));
            }
    }
    return out;
}

// The parts' primitives, each material numbered the first time a mesh of the model uses it.
std::vector<SkpPrimitive> number_materials(HierarchyBuilder& builder, const std::vector<ListPart>& parts) {
    std::vector<SkpPrimitive> primitives;
    primitives.reserve(parts.size());
    for (const ListPart& part : parts) {
        const geometry::SkpMeshKey& mesh_key = part.key;
        auto [at, added] = builder.material_index.try_emplace(mesh_key, builder.materials.size());
        if (added) {
            const auto& c = mesh_key.colour;
            builder.materials.push_back({mesh_key.texture, {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0},
                                         mesh_key.roughness(), mesh_key.metalness(), std::nullopt, mesh_key.double_sided});
        }
        primitives.push_back(part.primitive);
        primitives.back().material = at->second;
    }
    return primitives;
}

std::expected<std::vector<SkpPrimitive>, SkpErrorPtr> output_lists(HierarchyBuilder& builder, geometry::MeshBuilders& built,
                                                                   SkpMeshLists& lists) {
    const std::vector<ListPart> parts = TRY(convert_lists(built, lists));
    return number_materials(builder, parts);
}

// The parts in the order of their keys, their stretches of the lists moved with them: a mesh
// made on a worker with its own texture numbers, renumbered as the model numbers them.
void order_parts(SkpMeshLists& lists, std::vector<ListPart>& parts) {
    std::vector<std::size_t> order(parts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&parts](std::size_t a, std::size_t b) { return parts[a].key < parts[b].key; });
    SkpMeshLists out;
    out.positions.reserve(lists.positions.size());
    out.normals.reserve(lists.normals.size());
    out.uvs.reserve(lists.uvs.size());
    out.triangles.reserve(lists.triangles.size());
    out.face_runs.reserve(lists.face_runs.size());
    std::vector<ListPart> moved;
    moved.reserve(parts.size());
    const auto stretch = [](auto& from, auto& to, std::uint64_t first, std::uint64_t count) {
        to.insert(to.end(), std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(first + count)));
    };
    for (const std::size_t i : order) {
        ListPart part = parts[i];
        const SkpPrimitive& was = parts[i].primitive;
        part.primitive.first_vertex = out.positions.size();
        part.primitive.first_triangle = out.triangles.size();
        part.first_run = out.face_runs.size();
        stretch(lists.positions, out.positions, was.first_vertex, was.vertex_count);
        stretch(lists.normals, out.normals, was.first_vertex, was.vertex_count);
        stretch(lists.uvs, out.uvs, was.first_vertex, was.vertex_count);
        stretch(lists.triangles, out.triangles, was.first_triangle, was.triangle_count);
        stretch(lists.face_runs, out.face_runs, parts[i].first_run, parts[i].run_count);
        for (std::size_t r = part.first_run; r < out.face_runs.size(); ++r)
            out.face_runs[r].first_triangle = out.face_runs[r].first_triangle - was.first_triangle + part.primitive.first_triangle;
        moved.push_back(std::move(part));
    }
    lists = std::move(out);
    parts = std::move(moved);
}

// Below this many faces in all, the meshes are built where the walk first needs them: threads
// would cost more than they give.
constexpr std::size_t parallel_faces = 512;
// ... and this many for an older file's model. Its meshes take a fraction of a packaged model's
// time per face, and each helper's fresh heap costs pages the caller's heap would have had: the
// six largest real older files (2,000 to 12,600 faces, hierarchies of 1 to 2 ms) and a generated
// one of 40,000 faces came 1.01 to 1.13 times slower with helpers, one of 160,000 faces
// faster (0.92 of the time).
constexpr std::size_t parallel_faces_older = 65'536;
// The most helper threads beside the caller's.
constexpr std::size_t mesh_helpers = 7;
// A mesh of this many faces or more has its faces shaped first, `shape_run` faces at a time.
constexpr std::size_t shaped_faces = 1024;
// ... when its faces have at least this many loop points on average.
constexpr std::size_t shaped_points = 5;
constexpr std::size_t shape_run = 256;

}  // namespace

// A mesh made ahead: what it is made of, and what its build gave, with its own texture table and
// the vertices it entered rather than the model's. `threw` is set when the build threw: the
// exception stays on the thread it was thrown on, and the walk builds that mesh again itself, so
// that the reader's guard gives its usual text from the caller's thread.
struct PlannedMesh {
    const decode::DefinitionRecord* definition = nullptr;
    const Faces* faces = nullptr;
    std::optional<std::uint64_t> material;
    bool threw = false;
    std::optional<DecodeError> failed;
    SkpErrorPtr lists_failed;
    std::uint64_t vertices = 0;
    SkpTextureTable textures;
    SkpMeshLists lists;
    std::vector<ListPart> parts;
    // A mesh of many faces has its faces' loops and triangles found first, a run at a time on
    // any thread; `shaped` false when finding one of them failed.
    geometry::ShapedFaces shapes;
    bool shaped = true;
};

struct PlannedMeshes {
    std::unordered_map<MeshCacheKey, std::size_t, MeshCacheHash> index;
    std::vector<PlannedMesh> meshes;
};

namespace {

// The first call of each (definition, material, group) in the order the walk of
// `expand_placements` makes its meshes: a definition's own faces, then its instances' meshes,
// then its other groups. A definition met again with the same material adds nothing new, so its
// list is gone through once.
using Visited = std::set<std::pair<std::size_t, std::optional<std::uint64_t>>>;

void plan_mesh(PlannedMeshes& planned, const decode::DefinitionRecord& definition, Scoped scoped, std::optional<std::uint64_t> material,
               const SkpGroupKey& key, const GroupMap& groups) {
    const auto group = groups.find(key);
    if (group == groups.end()) return;
    if (!planned.index.try_emplace(MeshCacheKey{scoped.first, scoped.second, material, key}, planned.meshes.size()).second) return;
    PlannedMesh& mesh = planned.meshes.emplace_back();
    mesh.definition = &definition;
    mesh.faces = &group->second;
    mesh.material = material;
}

Result plan_list(HierarchyBuilder& b, PlannedMeshes& planned, const std::vector<decode::InstanceRecord>& list,
                 std::optional<std::uint64_t> inherited_material, bool top_level, Visited& visited) {
    for (const decode::InstanceRecord& instance : list) {
        if (!included(b, instance, top_level)) continue;
        const std::optional<std::uint64_t> material =
            instance.material_ref && geometry::material_by_id(b.model, instance.material_ref) ? instance.material_ref : inherited_material;
        DefinitionState* state = state_of(b, instance.definition_ref);
        if (!state || !state->record) continue;
        if (!visited.emplace(static_cast<std::size_t>(state - b.states.data()), material).second) continue;
        const decode::DefinitionRecord& definition = *state->record;
        const Scoped scoped{1, static_cast<std::int64_t>(*instance.definition_ref)};
        const GroupMap* groups = TRY(group_faces(b, definition, scoped, state));
        plan_mesh(planned, definition, scoped, material, SkpGroupKey{}, *groups);
        TRY(plan_list(b, planned, definition.entities.instances, material, false, visited));
        for (const auto& [key, faces] : *groups)
            if (key != SkpGroupKey{}) plan_mesh(planned, definition, scoped, material, key, *groups);
    }
    return {};
}

// One mesh made on whichever thread takes it: its builders within the whole vertex budget and its
// own texture table, then its lists.
void make_planned(const HierarchyBuilder& b, PlannedMesh& mesh, std::uint64_t budget, const SkpCancel& cancel,
                  geometry::VertexTable& table) {
    try {
        std::uint64_t left = budget;
        const geometry::ShapedFaces* shapes = mesh.shaped && !mesh.shapes.runs.empty() ? &mesh.shapes : nullptr;
        auto built = geometry::build_meshes(b.model, mesh.definition->entities, *mesh.faces, {mesh.material, b.front_colour, b.back_colour},
                                            mesh.textures, left, cancel, table, shapes);
        mesh.shapes = {};
        mesh.vertices = budget - left;
        if (!built) {
            mesh.failed = built.error();
            return;
        }
        auto parts = convert_lists(*built, mesh.lists);
        if (!parts) mesh.lists_failed = std::move(parts.error());
        else mesh.parts = std::move(*parts);
    } catch (...) {
        mesh.threw = true;
    }
}

// Plans the meshes of the walk and makes them on the caller's thread and helpers
// ("korvel-skp-mesh"), each mesh whole on one thread, taken by the walk in its order; `b.planned`
// is then set. The caller's stop question is asked on its own thread only, as the builds ask
// it; the helpers stop when it says stop. Fewer faces than `parallel_faces`
// (`parallel_faces_older` for an older file's model), or one mesh, leave everything to the walk.
Result make_meshes_ahead(HierarchyBuilder& b, const decode::DecodedModel& model, std::uint32_t threads, PlannedMeshes& planned) {
    if (threads == 1) return {};
    Visited visited;
    TRY(plan_list(b, planned, model.root.entities.instances, std::nullopt, true, visited));
    const GroupMap* root_groups = TRY(group_faces(b, model.root, root_scope, nullptr));
    for (const auto& [key, faces] : *root_groups)
        if (key != SkpGroupKey{}) plan_mesh(planned, model.root, root_scope, std::nullopt, key, *root_groups);
    plan_mesh(planned, model.root, root_scope, std::nullopt, SkpGroupKey{}, *root_groups);
    std::size_t faces = 0;
    for (const PlannedMesh& mesh : planned.meshes) faces += mesh.faces->size();
    std::size_t helpers = std::min({korvel_base::parallel::helper_threads(), mesh_helpers, planned.meshes.size() - std::min<std::size_t>(planned.meshes.size(), 1)});
    if (threads > 1) helpers = std::min<std::size_t>(helpers, threads - 1);
    if (helpers == 0 || faces < (model.legacy_reading ? parallel_faces_older : parallel_faces)) {
        planned = {};
        return {};
    }
    std::atomic<bool> stop{false};
    const std::thread::id caller = std::this_thread::get_id();
    const SkpCancel cancel = [&] {
        if (stop.load(std::memory_order_relaxed)) return true;
        if (std::this_thread::get_id() != caller || !b.cancel || !b.cancel()) return false;
        stop.store(true, std::memory_order_relaxed);
        return true;
    };
    // Each helper's vertex table is made on its first mesh and kept for the next ones; the
    // caller's is the builder's own.
    std::mutex tables_lock;
    std::vector<std::unique_ptr<geometry::VertexTable>> spare;
    const std::uint64_t budget = b.vertices;
    // The meshes of most faces first, so that the last to be started are small ones and no thread
    // ends long after the others.
    std::vector<std::size_t> order(planned.meshes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&planned](std::size_t x, std::size_t y) { return planned.meshes[x].faces->size() > planned.meshes[y].faces->size(); });
    // Before them, the runs of faces of the meshes of many faces are shaped: a mesh waits for
    // its runs, which are all taken before it (the indices are taken in order) and wait for
    // nothing, and it then only builds.
    struct Run {
        std::size_t mesh = 0;
        std::size_t first = 0;
    };
    std::vector<Run> runs;
    for (const std::size_t m : order) {
        const std::size_t count = planned.meshes[m].faces->size();
        if (count < shaped_faces) continue;
        // Triangles and quads are cut at once: only faces of more corners are worth a run of
        // their own.
        std::size_t points = 0;
        for (const decode::DecodedFace* face : *planned.meshes[m].faces)
            for (const auto loop : face->loops) points += loop.size();
        if (points < shaped_points * count) continue;
        planned.meshes[m].shapes.run = shape_run;
        planned.meshes[m].shapes.runs.resize((count + shape_run - 1) / shape_run);
        for (std::size_t first = 0; first < count; first += shape_run) runs.push_back({m, first});
    }
    std::vector<std::atomic<std::size_t>> runs_left(planned.meshes.size());
    for (const Run& run : runs) runs_left[run.mesh].fetch_add(1, std::memory_order_relaxed);
    const auto shape = [&](const Run& run) {
        PlannedMesh& mesh = planned.meshes[run.mesh];
        const std::size_t end = std::min(mesh.faces->size(), run.first + shape_run);
        try {
            geometry::shape_faces(mesh.definition->entities, std::span(mesh.faces->data() + run.first, end - run.first),
                                  mesh.shapes.runs[run.first / shape_run]);
        } catch (...) {
            std::atomic_ref(mesh.shaped).store(false, std::memory_order_relaxed);
        }
        if (runs_left[run.mesh].fetch_sub(1, std::memory_order_acq_rel) == 1) runs_left[run.mesh].notify_all();
    };
    const bool done = korvel_base::parallel::for_each_index("korvel-skp-mesh", runs.size() + planned.meshes.size(), helpers, [&](std::size_t i) {
        if (i < runs.size()) return shape(runs[i]);
        const std::size_t m = order[i - runs.size()];
        for (std::size_t left; (left = runs_left[m].load(std::memory_order_acquire)) != 0;) runs_left[m].wait(left, std::memory_order_acquire);
        PlannedMesh& mesh = planned.meshes[m];
        if (std::this_thread::get_id() == caller) return make_planned(b, mesh, budget, cancel, b.vertex_table);
        std::unique_ptr<geometry::VertexTable> table;
        try {
            {
                std::lock_guard lock(tables_lock);
                if (!spare.empty()) {
                    table = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (!table) table = std::make_unique<geometry::VertexTable>();
        } catch (...) {
            mesh.threw = true;
            return;
        }
        make_planned(b, mesh, budget, cancel, *table);
        try {
            std::lock_guard lock(tables_lock);
            spare.push_back(std::move(table));
        } catch (...) {
        }
    });
    if (stop.load()) return std::unexpected(cancelled_error());
    if (!done) {
        // A helper's share went undone: the walk builds every mesh itself.
        planned = {};
        return {};
    }
    b.planned = &planned;
    return {};
}

// A mesh made ahead, taken where the walk would build it: its vertices charged to the budget, its
// failure given as the build would give it, its texture table replayed into the model's in the
// order it was filled and its parts renumbered and ordered to match. Nothing when the mesh cannot
// be taken as it is: the walk then builds it itself.
std::expected<std::optional<std::vector<SkpPrimitive>>, SkpErrorPtr> take_planned(HierarchyBuilder& b, PlannedMesh& mesh,
                                                                                  SkpMeshLists& lists) {
    TRY(check_cancel(b));
    if (mesh.threw) return std::optional<std::vector<SkpPrimitive>>{};
    // The budget ran out inside this mesh when it entered more than was left: nothing it met
    // after that counts.
    if (mesh.vertices > b.vertices)
        return std::unexpected(decode::new_error_with_kind(DecodeError(DecodeErrorKind::ResourceLimit, "SketchUp model exceeds the vertex budget")));
    if (mesh.failed) return std::unexpected(decode::new_error_with_kind(*mesh.failed));
    std::vector<std::optional<std::uint64_t>> renumbered(mesh.textures.images.size());
    for (const std::uint64_t id : mesh.textures.order) {
        const decode::MaterialRecord* record = geometry::material_by_id(b.model, id);
        const auto local = mesh.textures.per_material.find(id);
        if (!record || local == mesh.textures.per_material.end()) return std::optional<std::vector<SkpPrimitive>>{};
        const std::optional<std::uint64_t> global = geometry::material_texture(*record, id, b.textures);
        if (local->second.first != global.has_value()) return std::optional<std::vector<SkpPrimitive>>{};
        if (global) renumbered[local->second.second] = global;
    }
    if (mesh.lists_failed) {
        b.vertices -= mesh.vertices;
        return std::unexpected(std::move(mesh.lists_failed));
    }
    bool ordered = true;
    for (std::size_t k = 0; k < mesh.parts.size(); ++k) {
        geometry::SkpMeshKey& key = mesh.parts[k].key;
        if (key.texture) {
            if (*key.texture >= renumbered.size() || !renumbered[*key.texture]) return std::optional<std::vector<SkpPrimitive>>{};
            key.texture = renumbered[*key.texture];
        }
        if (k > 0 && !(mesh.parts[k - 1].key < key)) ordered = false;
    }
    if (!ordered) {
        order_parts(mesh.lists, mesh.parts);
        for (std::size_t k = 1; k < mesh.parts.size(); ++k)
            if (!(mesh.parts[k - 1].key < mesh.parts[k].key)) return std::optional<std::vector<SkpPrimitive>>{};
    }
    b.vertices -= mesh.vertices;
    lists = std::move(mesh.lists);
    std::vector<SkpPrimitive> primitives = number_materials(b, mesh.parts);
    mesh.parts = {};
    return std::optional<std::vector<SkpPrimitive>>(std::move(primitives));
}

std::string display_name(const decode::DefinitionRecord& definition, Scoped scoped) {
    return scoped.first == 0 ? std::string("ROOT_MODEL") : definition.name;
}

std::size_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

}  // namespace

std::size_t ScopedHash::operator()(const Scoped& s) const noexcept {
    return mix(s.first * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(s.second));
}

std::size_t MeshCacheHash::operator()(const MeshCacheKey& k) const noexcept {
    const auto& [scope, number, material, group] = k;
    std::uint64_t h = scope * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(number);
    h = h * 0xC2B2AE3D27D4EB4FULL ^ (material ? *material + 1 : 0);
    if (group.layer) h = h * 0x165667B19E3779F9ULL ^ std::hash<std::string>{}(group.layer->name) ^ static_cast<std::uint64_t>(group.layer->number);
    if (group.visibility) h = h * 0x27D4EB2F165667C5ULL ^ (group.visibility->persistent_id << 2 | group.visibility->kind << 1 | group.visibility->hidden);
    return mix(h);
}

std::strong_ordering SkpVisibilityTag::operator<=>(const SkpVisibilityTag& other) const {
    if (const auto c = kind <=> other.kind; c != 0) return c;
    if (const auto c = static_cast<std::int64_t>(persistent_id) <=> static_cast<std::int64_t>(other.persistent_id); c != 0) return c;
    return hidden <=> other.hidden;
}

std::string definition_label(std::optional<std::int64_t> definition, std::optional<std::uint64_t> material) {
    return optional_number(definition) + ":" +
           optional_number(material ? std::optional<std::int64_t>(static_cast<std::int64_t>(*material)) : std::nullopt);
}

std::expected<SkpHierarchy, SkpErrorPtr> build_hierarchy(const decode::DecodedModel& model, const HierarchyContext& context) {
    HierarchyBuilder b{model};
    b.cancel = context.cancel;
    b.placements = context.placements;
    b.placement_nodes = context.placement_nodes;
    b.vertices = context.vertices;
    TRY(check_cancel(b));
    b.definition_index.reserve(model.definitions.size());
    b.states.reserve(model.definitions.size());
    for (const auto& [number, definition] : model.definitions) {
        b.definition_index.emplace(number, b.states.size());
        b.states.push_back({&definition});
    }
    for (const decode::ScenePage& scene : model.scenes) {
        b.filter.any_hidden_geometry |= scene.object_refs_first;
        b.filter.any_hidden_objects |= scene.object_refs_second;
        if (scene.object_refs_first || scene.object_refs_second)
            b.filter.hidden_ids.insert(scene.object_refs.begin(), scene.object_refs.end());
    }
    if (model.style_colours) {
        const auto& [front, back] = *model.style_colours;
        b.front_colour = {front[0], front[1], front[2], 255};
        b.back_colour = {back[0], back[1], back[2], 255};
    } else {
        const auto active = std::find_if(model.styles.begin(), model.styles.end(), [](const auto& s) { return s.selected; });
        if (active != model.styles.end()) {
            b.front_colour = colour_of(active->front_face_colour);
            b.back_colour = colour_of(active->back_face_colour);
        }
    }

    ExpansionMemo memo;
    TRY(expand_instances(b, model.root.entities.instances, true, std::min(context.placement_nodes, limits::expanded_instances), memo));
    PlannedMeshes planned;
    TRY(make_meshes_ahead(b, model, context.threads, planned));
    std::vector<SkpNode> top = TRY(expand_placements(b, model.root.entities.instances, std::string(default_layer), std::nullopt, true));
    TRY(add_group_nodes(b, model.root, root_scope, std::nullopt, top));
    TRY(detect_loose_edges(b, model.root, root_scope));
    SkpNode root;
    root.mesh = TRY(place_mesh(b, model.root, root_scope, std::nullopt, SkpGroupKey{}));
    root.name = "ROOT";
    root.definition_name = "ROOT_MODEL";
    root.layer = default_layer;
    root.children = std::move(top);
    return finish_hierarchy(b, std::move(root));
}

std::expected<Expansion, SkpErrorPtr> expand_instances(HierarchyBuilder& builder, const std::vector<decode::InstanceRecord>& list,
                                                       bool top_level, std::uint64_t limit, ExpansionMemo& memo) {
    Expansion total;
    for (const decode::InstanceRecord& instance : list) {
        TRY(check_cancel(builder));
        if (!included(builder, instance, top_level)) continue;
        std::uint64_t count = 0;
        if (instance.definition_ref) {
            const std::uint64_t d = *instance.definition_ref;
            DefinitionState* state = state_of(builder, d);
            if (state && state->on_path) return std::unexpected(plain_error("Recursive component definition", d));
            if (memo.depth == limits::nesting)
                return std::unexpected(plain_error("Component nesting depth exceeds maximum allowed limit", d));
            Expansion inner;
            if (state && state->expansion) {
                inner = *state->expansion;
            } else if (state) {
                state->on_path = true;
                ++memo.depth;
                auto expanded = expand_instances(builder, state->record->entities.instances, false, limit, memo);
                state->on_path = false;
                --memo.depth;
                if (!expanded) return std::unexpected(std::move(expanded.error()));
                inner = *expanded;
                state->expansion = inner;
            }
            count = inner.count;
            const std::uint64_t nesting = inner.depth + 1;
            if (nesting > limits::nesting - memo.depth)
                return std::unexpected(plain_error("Component nesting depth exceeds maximum allowed limit", d));
            total.depth = std::max(total.depth, nesting);
        }
        if (count >= limit - total.count) {
            auto error = limit_error("Expanded component instance count exceeds maximum allowed limit");
            if (instance.definition_ref) error->definition_number = static_cast<std::int64_t>(*instance.definition_ref);
            return std::unexpected(std::move(error));
        }
        total.count += count + 1;
    }
    return total;
}

std::expected<std::vector<SkpNode>, SkpErrorPtr> expand_placements(HierarchyBuilder& builder,
                                                                   const std::vector<decode::InstanceRecord>& list,
                                                                   const std::string& inherited_layer,
                                                                   std::optional<std::uint64_t> inherited_material, bool top_level) {
    const decode::DecodedModel& model = builder.model;
    std::vector<SkpNode> out;
    // Nodes are large: the list is made once, at most one node per instance (the validation
    // pass has bounded the instances).
    out.reserve(list.size());
    for (const decode::InstanceRecord& instance : list) {
        if (!included(builder, instance, top_level)) continue;
        // Made in its place in the list (a failure drops the list).
        SkpNode& node = out.emplace_back();
        node.visibility = instance_tag(builder, instance, top_level);
        TRY(check_cancel(builder));
        TRY(take_node(builder));
        node.layer = layer_name(model, instance, inherited_layer);
        const std::optional<std::uint64_t> material =
            instance.material_ref && geometry::material_by_id(model, instance.material_ref) ? instance.material_ref : inherited_material;
        DefinitionState* state = state_of(builder, instance.definition_ref);
        const decode::DefinitionRecord* definition = state ? state->record : nullptr;
        if (definition) node.definition_name = definition->name;
        if (auto label = zip::extraction::read_instance_set(instance)) {
            node.name = std::move(*label);
        } else if (!instance.name.empty()) {
            node.name = instance.name;
        } else if (!node.definition_name.empty() && !is_generated_name(node.definition_name)) {
            node.name = node.definition_name;
        } else {
            node.name = "Component_" + std::to_string(instance.definition_ref.value_or(0));
            node.nameless = true;
        }
        node.transform = node_transform(instance.transform);
        if (instance.material_ref)
            if (const auto name = model.material_names.find(*instance.material_ref); name != model.material_names.end())
                node.material_name = name->second;
        node.guid = instance.guid;
        if (instance.dynamic_attributes) node.attributes = *instance.dynamic_attributes;
        node.dictionaries = instance.dictionaries;
        if (definition) {
            const std::uint64_t d = *instance.definition_ref;
            const Scoped scoped{1, static_cast<std::int64_t>(d)};
            node.definition = d;
            node.mesh = TRY(place_mesh(builder, *definition, scoped, material, SkpGroupKey{}, state));
            node.children = TRY(expand_placements(builder, definition->entities.instances, node.layer, material, false));
            TRY(add_group_nodes(builder, *definition, scoped, material, node.children, state));
            TRY(detect_loose_edges(builder, *definition, scoped, state));
        }
    }
    return out;
}

std::expected<const GroupMap*, SkpErrorPtr> group_faces(HierarchyBuilder& builder, const decode::DefinitionRecord& definition,
                                                        Scoped scoped, DefinitionState* state) {
    if (state && state->groups) return state->groups;
    if (const auto cached = builder.group_cache.find(scoped); cached != builder.group_cache.end()) return &cached->second;
    const SceneFilter& filter = builder.filter;
    GroupMap groups;
    for (const auto& [number, face] : definition.entities.faces) {
        TRY(check_cancel(builder));
        SkpGroupKey key;
        if (filter.any_hidden_geometry && (filter.hidden_ids.contains(number) || (scoped.first == 0 && face.flag2003)))
            key.visibility = SkpVisibilityTag{0, number, face.flag2003};
        else if (face.flag2003)
            continue;
        if (face.layer_ref)
            if (const auto layer = builder.model.layer_names.find(*face.layer_ref);
                layer != builder.model.layer_names.end() && layer->second != default_layer)
                key.layer = GroupLayer{layer->second, static_cast<std::int64_t>(*face.layer_ref)};
        groups[key].push_back(&face);
    }
    const GroupMap* made = &builder.group_cache.emplace(scoped, std::move(groups)).first->second;
    if (state) state->groups = made;
    return made;
}

Result add_group_nodes(HierarchyBuilder& builder, const decode::DefinitionRecord& definition, Scoped scoped,
                       std::optional<std::uint64_t> material, std::vector<SkpNode>& nodes, DefinitionState* state) {
    const GroupMap* groups = TRY(group_faces(builder, definition, scoped, state));
    for (const auto& [key, faces] : *groups) {
        if (key == SkpGroupKey{}) continue;
        TRY(check_cancel(builder));
        auto mesh = TRY(place_mesh(builder, definition, scoped, material, key, state));
        if (!mesh) continue;
        TRY(take_node(builder));
        SkpNode node;
        node.visibility = key.visibility;
        node.layer = key.layer ? key.layer->name : std::string();
        node.mesh = std::move(mesh);
        node.geometry_group = true;
        nodes.push_back(std::move(node));
    }
    return {};
}

std::expected<std::optional<std::string>, SkpErrorPtr> place_mesh(HierarchyBuilder& builder, const decode::DefinitionRecord& definition,
                                                                  Scoped scoped, std::optional<std::uint64_t> material,
                                                                  const SkpGroupKey& key, DefinitionState* state) {
    // The meshes of a definition's own faces are kept in its state while there is room.
    const bool own = state && !key.layer && !key.visibility;
    const auto cached_result = [&](const std::optional<std::size_t>& index) -> std::expected<std::optional<std::string>, SkpErrorPtr> {
        if (!index) return std::optional<std::string>{};
        return take_placement(builder, *index);
    };
    if (own)
        for (const auto& [kept, index] : state->own_meshes)
            if (kept == material) return cached_result(index);
    const bool kept_in_state = own && state->own_meshes.size() < DefinitionState::own_meshes_kept;
    const MeshCacheKey cache_key{scoped.first, scoped.second, material, key};
    if (!kept_in_state)
        if (const auto cached = builder.mesh_cache.find(cache_key); cached != builder.mesh_cache.end()) return cached_result(cached->second);
    const auto remember = [&](std::optional<std::size_t> index) {
        if (kept_in_state) state->own_meshes.emplace_back(material, index);
        else builder.mesh_cache.emplace(cache_key, index);
    };
    const GroupMap* groups = TRY(group_faces(builder, definition, scoped, state));
    const auto group = groups->find(key);
    if (group == groups->end()) {
        remember(std::nullopt);
        return std::optional<std::string>{};
    }
    SkpMeshLists lists;
    std::optional<std::vector<SkpPrimitive>> taken;
    if (builder.planned)
        if (const auto at = builder.planned->index.find(cache_key); at != builder.planned->index.end())
            taken = TRY(take_planned(builder, builder.planned->meshes[at->second], lists));
    if (!taken) {
        auto built = geometry::build_meshes(builder.model, definition.entities, group->second, {material, builder.front_colour, builder.back_colour},
                                            builder.textures, builder.vertices, builder.cancel, builder.vertex_table);
        if (!built) return std::unexpected(decode::new_error_with_kind(built.error()));
        lists = {};
        taken = TRY(output_lists(builder, *built, lists));
    }
    std::vector<SkpPrimitive> primitives = std::move(*taken);
    if (primitives.empty()) {
        remember(std::nullopt);
        return std::optional<std::string>{};
    }
    const std::size_t index = builder.definitions.size();
    SkpPreparedDefinition prepared;
    prepared.scope = scoped.first;
    prepared.number = scoped.second;
    prepared.mesh_name = "mesh_" + std::to_string(index);
    prepared.definition_name = display_name(definition, scoped);
    prepared.label = definition_label(scoped.first == 0 ? std::nullopt : std::optional<std::int64_t>(scoped.second), material);
    prepared.lists = std::move(lists);
    prepared.primitives = std::move(primitives);
    builder.definitions.push_back(std::move(prepared));
    remember(index);
    return take_placement(builder, index);
}

std::expected<std::optional<std::string>, SkpErrorPtr> take_placement(HierarchyBuilder& builder, std::size_t index) {
    if (index >= builder.definitions.size()) return std::optional<std::string>{};
    if (builder.placements == 0) return std::unexpected(limit_error("SketchUp model exceeds the placement budget"));
    --builder.placements;
    return std::optional<std::string>(builder.definitions[index].mesh_name);
}

Result detect_loose_edges(HierarchyBuilder& builder, const decode::DefinitionRecord& definition, Scoped scoped,
                          DefinitionState* state) {
    if (builder.loose_edges) return {};
    if (state) {
        if (state->edges_examined) return {};
        state->edges_examined = true;
    } else if (!builder.edges_examined.insert(scoped).second) {
        return {};
    }
    const decode::EntitySet& set = definition.entities;
    // The edges the faces use: marked over the span of the edge numbers when that is at most
    // eight times their count (a bit each), else listed, sorted once and searched.
    const std::uint64_t lowest = set.edges.empty() ? 0 : set.edges.begin()->first;
    const std::uint64_t span = set.edges.empty() ? 0 : set.edges.rbegin()->first - lowest;
    const bool marking = !set.edges.empty() && span / 8 < set.edges.size();
    std::vector<std::uint64_t> marked;  // a bit per number, 64 to a word
    if (marking) marked.assign(span / 64 + 1, 0);
    const auto is_marked = [&marked](std::uint64_t at) { return (marked[at / 64] >> (at % 64) & 1) != 0; };
    std::vector<std::uint64_t> used;
    for (const auto& [number, face] : set.faces) {
        TRY(check_cancel(builder));
        for (const auto& loop : face.loops)
            for (const decode::EdgeUse& use : loop) {
                if (!marking) used.push_back(use.edge);
                else if (use.edge >= lowest && use.edge - lowest <= span) marked[(use.edge - lowest) / 64] |= std::uint64_t{1} << ((use.edge - lowest) % 64);
            }
    }
    if (!marking) {
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
    }
    for (const auto& [number, ends] : set.edges) {
        TRY(check_cancel(builder));
        const auto start = ends.start();
        const auto end = ends.end();
        // The tests are pure; the vertices are looked up only for an edge no face uses.
        if (!start || !end || *start == *end) continue;
        if (marking ? is_marked(number - lowest) : std::binary_search(used.begin(), used.end(), number)) continue;
        if (set.vertices.contains(*start) && set.vertices.contains(*end)) {
            builder.loose_edges = true;
            break;
        }
    }
    return {};
}

SkpHierarchy finish_hierarchy(HierarchyBuilder& builder, SkpNode root) {
    return SkpHierarchy{std::move(root), std::move(builder.definitions), std::move(builder.materials),
                        std::move(builder.textures.images), builder.loose_edges};
}

std::optional<std::string> attribute_label(const decode::InstanceRecord& instance) {
    return zip::extraction::dictionary_label(instance, false);
}

std::string layer_name(const decode::DecodedModel& model, const decode::InstanceRecord& instance, const std::string& default_name) {
    if (instance.layer_ref_text.empty()) return default_name;
    const auto number = decoded::strconv::parse_int(instance.layer_ref_text);
    if (!number) return instance.layer_ref_text;
    const auto found = model.layer_names.find(static_cast<std::uint64_t>(*number));
    return found == model.layer_names.end() ? default_name : found->second;
}

bool is_generated_name(std::string_view name) {
    for (const std::string_view prefix : {std::string_view("Group"), std::string_view("Component")}) {
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '#') return false;
        rest.remove_prefix(1);
        return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

}  // namespace korvel_skp::prepare::hierarchy
