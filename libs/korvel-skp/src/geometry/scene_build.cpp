#include "korvel_skp/geometry/scene_build.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <limits>
#include <memory>
#include <set>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "korvel_base/parallel.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/thread_placement.hpp"
#include "korvel_skp/appearance.hpp"
#include "korvel_skp/elements.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/geometry/geo.hpp"
#include "korvel_skp/geometry/lookups.hpp"
#include "korvel_skp/geometry/meshes.hpp"
#include "korvel_skp/prepare/mapped.hpp"

namespace korvel_skp::geometry {

namespace {

using prepare::hierarchy::SkpNode;
using prepare::hierarchy::SkpPrimitive;

constexpr std::uint64_t u32_range = std::uint64_t{1} << 32;
constexpr float grey = 0.8f;

std::unexpected<SkpFailure> malformed(std::string_view detail) {
    return std::unexpected(SkpFailure{SkpFailureKind::Malformed, std::string(texts::geometry) + std::string(detail)});
}
std::unexpected<SkpFailure> over_budget(std::uint64_t budget, std::string_view what) {
    return std::unexpected(
        SkpFailure{SkpFailureKind::OverBudget, "SketchUp model exceeds " + std::to_string(budget) + " " + std::string(what)});
}

// Whether every value of a list of single-precision values (points, pairs) is finite: none has
// an exponent of all ones, which its exponent plus one carries into the sign bit. Four values go
// at a time, each into an accumulator of its own, so the loop runs on vector registers.
template <class T>
bool all_finite(std::span<const T> list) {
    static_assert(sizeof(T) % sizeof(float) == 0);
    constexpr std::uint32_t exponent = 0x7F800000, one = 0x00800000, carried = 0x80000000;
    const auto* bytes = reinterpret_cast<const unsigned char*>(list.data());
    const std::size_t count = list.size_bytes() / sizeof(float);
    std::array<std::uint32_t, 4> bad{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::array<std::uint32_t, 4> words;
        std::memcpy(words.data(), bytes + i * sizeof(float), sizeof words);
        for (std::size_t k = 0; k < 4; ++k) bad[k] |= (words[k] & exponent) + one;
    }
    std::uint32_t any = bad[0] | bad[1] | bad[2] | bad[3];
    for (; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, bytes + i * sizeof(float), sizeof word);
        any |= (word & exponent) + one;
    }
    return (any & carried) == 0;
}
bool all_finite(const Transform& t) {
    return std::all_of(t.begin(), t.end(), [](double v) { return std::isfinite(v); });
}
double determinant(const Transform& t) {
    return t[0] * (t[5] * t[10] - t[6] * t[9]) - t[1] * (t[4] * t[10] - t[6] * t[8]) + t[2] * (t[4] * t[9] - t[5] * t[8]);
}
Vec3 apply(const Transform& t, const Vec3& p) {
    return {t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3], t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7],
            t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]};
}

// A scene mesh and its local box, before it is kept or dropped.
struct MeshParts {
    SkpSceneMesh mesh;
    std::vector<SkpFaceRun> runs;
    std::optional<SkpBounds> box;  // when every position is finite
};

Vec3 widen(const prepare::hierarchy::Float3& p) { return {p[0], p[1], p[2]}; }
constexpr auto widened = [](const prepare::hierarchy::Float3& p) { return widen(p); };

// The box of the positions when every one is finite. Widening keeps order, so the box of the
// single-precision values, taken in the same order, is the box of the widened ones.
//
// Taken in order, each bound is the first of the positions with its value: only a bound of zero
// can come out otherwise (+0 and -0 are equal), so the smallest and largest values are found four
// positions at a time, on vector registers, and a bound of zero is then given the sign of the
// first zero of its axis.
std::optional<SkpBounds> finite_box(std::span<const prepare::hierarchy::Float3> positions) {
    using prepare::hierarchy::Float3;
    if (positions.empty() || !all_finite(positions)) return std::nullopt;
    Float3 low = positions[0], high = positions[0];
    std::size_t done = 0;
#if defined(__SSE2__)
    static_assert(sizeof(Float3) == 3 * sizeof(float));
    if (positions.size() >= 8) {
        // Four positions are three vectors: (x0 y0 z0 x1) (y1 z1 x2 y2) (z2 x3 y3 z3).
        const float* values = positions.front().data();
        __m128 low0 = _mm_loadu_ps(values), low1 = _mm_loadu_ps(values + 4), low2 = _mm_loadu_ps(values + 8);
        __m128 high0 = low0, high1 = low1, high2 = low2;
        for (done = 4; done + 4 <= positions.size(); done += 4) {
            const float* at = values + 3 * done;
            const __m128 v0 = _mm_loadu_ps(at), v1 = _mm_loadu_ps(at + 4), v2 = _mm_loadu_ps(at + 8);
            low0 = _mm_min_ps(low0, v0);
            low1 = _mm_min_ps(low1, v1);
            low2 = _mm_min_ps(low2, v2);
            high0 = _mm_max_ps(high0, v0);
            high1 = _mm_max_ps(high1, v1);
            high2 = _mm_max_ps(high2, v2);
        }
        alignas(16) float l[12], h[12];
        _mm_store_ps(l, low0);
        _mm_store_ps(l + 4, low1);
        _mm_store_ps(l + 8, low2);
        _mm_store_ps(h, high0);
        _mm_store_ps(h + 4, high1);
        _mm_store_ps(h + 8, high2);
        for (std::size_t k = 0; k < 12; ++k) {
            low[k % 3] = std::min(low[k % 3], l[k]);
            high[k % 3] = std::max(high[k % 3], h[k]);
        }
    }
#endif
    for (std::size_t at = done; at < positions.size(); ++at)
        for (std::size_t i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], positions[at][i]);
            high[i] = std::max(high[i], positions[at][i]);
        }
    if (done > 0)
        for (std::size_t i = 0; i < 3; ++i) {
            if (low[i] != 0 && high[i] != 0) continue;
            const auto first_zero = std::find_if(positions.begin(), positions.end(), [i](const Float3& p) { return p[i] == 0; });
            if (low[i] == 0) low[i] = (*first_zero)[i];
            if (high[i] == 0) high[i] = (*first_zero)[i];
        }
    return SkpBounds{widen(low), widen(high)};
}

// A primitive's triangles counted from the mesh's first vertex: each index is checked against
// the primitive's vertices and the scene's index range, the first index that fails naming the
// failure. The checks are first made on the largest index, which settles them all when it passes.
std::expected<void, SkpFailure> shift_triangles(std::span<std::array<std::uint32_t, 3>> triangles, std::uint64_t v0, std::uint64_t n) {
    std::uint32_t top = 0;
    for (const std::array<std::uint32_t, 3>& triangle : triangles) top = std::max({top, triangle[0], triangle[1], triangle[2]});
    if (top < n && top + v0 < u32_range) {
        if (v0 != 0)
            for (std::array<std::uint32_t, 3>& triangle : triangles)
                for (std::uint32_t& index : triangle) index = static_cast<std::uint32_t>(index + v0);
        return {};
    }
    for (const std::array<std::uint32_t, 3>& triangle : triangles)
        for (const std::uint32_t index : triangle) {
            if (index >= n) return malformed("triangle index outside its primitive");
            if (index + v0 >= u32_range) return malformed("mesh has too many vertices");
        }
    return {};
}

// The definition's lists become the scene mesh's (positions and normals widened, the others as
// they are), once every primitive is checked:
// its material, its positions, the triangles' indices (moved on by the primitive's first
// vertex). Normals and texture coordinates that are not all usable are left out.
std::expected<MeshParts, SkpFailure> concatenate(prepare::hierarchy::SkpPreparedDefinition& definition, std::size_t materials) {
    MeshParts out;
    SkpSceneMesh& mesh = out.mesh;
    prepare::hierarchy::SkpMeshLists& lists = definition.lists;
    const std::span<const prepare::hierarchy::Float3> positions(lists.positions);
    // Each primitive's positions are checked on their own only when not all are finite.
    out.box = finite_box(positions);
    mesh.submeshes.reserve(definition.primitives.size());
    for (const SkpPrimitive& primitive : definition.primitives) {
        const std::uint64_t v0 = primitive.first_vertex, n = primitive.vertex_count;
        const std::uint64_t t0 = primitive.first_triangle, added = primitive.triangle_count;
        if (primitive.material >= materials) return malformed("primitive refers to a missing material");
        if (v0 > positions.size() || n > positions.size() - v0 || (!out.box && !all_finite(positions.subspan(v0, n))))
            return malformed("vertex positions are incomplete or not finite");
        if (v0 >= u32_range) return malformed("mesh has too many vertices");
        if (n >= u32_range) return malformed("primitive has too many vertices");
        if (t0 > lists.triangles.size() || added > lists.triangles.size() - t0) return malformed("triangle indices are incomplete");
        TRY(shift_triangles(std::span(lists.triangles).subspan(t0, added), v0, n));
        if (added > 0) mesh.submeshes.push_back({t0, added, primitive.material});
    }
    prepare::assign_mapped(mesh.positions, positions, widened);
    mesh.triangles = std::move(lists.triangles);
    if (lists.normals.size() == mesh.positions.size() && all_finite(std::span<const prepare::hierarchy::Float3>(lists.normals)))
        prepare::assign_mapped(mesh.normals, std::span<const prepare::hierarchy::Float3>(lists.normals), widened);
    if (lists.uvs.size() == mesh.positions.size() && all_finite(std::span<const std::array<float, 2>>(lists.uvs)))
        mesh.uvs = std::move(lists.uvs);
    out.runs = std::move(lists.face_runs);
    return out;
}

// A definition's scene mesh made ahead of the loop that takes the definitions in order: what
// `concatenate` gave, or the failure its fault makes (the one the reader's guard would have given
// on the caller's thread), which that loop gives where it would have met it.
struct MadeMesh {
    std::optional<std::expected<MeshParts, SkpFailure>> parts;
    std::optional<SkpFailure> fault;
    bool fault_unrecorded = false;  // no memory left even for the fault's text
};

// Below this many vertices in all, the definitions' meshes are made in the loop: threads would
// cost more than they give.
constexpr std::size_t parallel_mesh_vertices = 65'536;
// The most helper threads beside the caller's.
constexpr std::size_t concatenate_helpers = 7;
// Only a definition of this many vertices or more has its mesh made ahead. A helper's mesh comes
// from that thread's own heap, while the lists it gives back return to the heap they were read
// into, where no helper takes them again: a model of many small definitions held both at once
// (a generated 200 MB package peaked 100 MB higher) for no time saved.
constexpr std::size_t ahead_mesh_vertices = 4'096;

// The scene meshes of the larger definitions made on the caller's thread and helpers
// ("korvel-skp-scene"), those of most vertices first, each whole on one thread; a definition's
// lists are given back once its mesh holds them, as the loop gives them back. Nothing with one
// thread, fewer than two large definitions or few vertices: the loop then makes each itself.
std::vector<MadeMesh> make_meshes_ahead(std::vector<prepare::hierarchy::SkpPreparedDefinition>& definitions, std::size_t materials,
                                        std::uint32_t threads) {
    std::vector<MadeMesh> made;
    if (threads == 1 || definitions.size() < 2) return made;
    std::size_t vertices = 0;
    for (const auto& definition : definitions) vertices += definition.lists.positions.size();
    if (vertices < parallel_mesh_vertices) return made;
    std::size_t helpers = std::min({korvel_base::parallel::helper_threads(), concatenate_helpers, definitions.size() - 1});
    if (threads > 1) helpers = std::min<std::size_t>(helpers, threads - 1);
    if (helpers == 0) return made;
    std::vector<std::size_t> order;
    for (std::size_t d = 0; d < definitions.size(); ++d)
        if (definitions[d].lists.positions.size() >= ahead_mesh_vertices) order.push_back(d);
    if (order.size() < 2) return made;
    helpers = std::min(helpers, order.size() - 1);
    made.resize(definitions.size());
    std::stable_sort(order.begin(), order.end(), [&definitions](std::size_t x, std::size_t y) {
        return definitions[x].lists.positions.size() > definitions[y].lists.positions.size();
    });
    // Every index is taken: a fault is kept, never let out of the work.
    (void)korvel_base::parallel::for_each_index("korvel-skp-scene", order.size(), helpers, [&](std::size_t i) {
        const std::size_t d = order[i];
        try {
            made[d].parts = concatenate(definitions[d], materials);
            if (*made[d].parts) {
                definitions[d].lists = {};
                std::vector<SkpPrimitive>().swap(definitions[d].primitives);
            }
        } catch (...) {
            made[d].parts.reset();
            try {
                try {
                    throw;
                } catch (const std::exception& e) {
                    made[d].fault = reader_stopped(e.what());
                } catch (...) {
                    made[d].fault = reader_stopped(korvel_skp::texts::no_message);
                }
            } catch (...) {
                made[d].fault_unrecorded = true;
            }
        }
    });
    return made;
}

struct Frame {
    const SkpNode* node = nullptr;
    Transform parent = identity_transform;
    SkpId path;
    SkpId inherited;
    std::vector<std::uint64_t> layers;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> hidden;
};

struct KnownMeshes {
    std::map<std::string, std::optional<std::uint64_t>, std::less<>> by_name;  // none: dropped
    std::vector<SkpBounds> bounds;
};

void merge_bounds(SkpScene& scene, const Transform& world, const SkpBounds& local, bool first) {
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? local.max[0] : local.min[0], corner & 2 ? local.max[1] : local.min[1],
                     corner & 4 ? local.max[2] : local.min[2]};
        const Vec3 w = apply(world, p);
        for (std::size_t i = 0; i < 3; ++i) {
            if (first && corner == 0) {
                scene.bounds.min[i] = scene.bounds.max[i] = w[i];
                continue;
            }
            scene.bounds.min[i] = std::min(scene.bounds.min[i], w[i]);
            scene.bounds.max[i] = std::max(scene.bounds.max[i], w[i]);
        }
    }
}

std::expected<void, SkpFailure> walk(SkpScene& scene, const SkpNode& root, const KnownMeshes& known, VisibilityBuilder& visibility,
                                     elements::ElementCatalogue& catalogue, const SkpBudgets& budgets, const SkpCancel& cancel) {
    const SkpId root_path = SkpIdBuilder("path").id();
    std::vector<Frame> stack;
    stack.push_back(Frame{&root, identity_transform, root_path, root_path, {}, {}});
    std::uint64_t taken = 0;
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (++taken % limits::cancel_every_nodes == 0) TRY(check_cancelled(cancel));
        const SkpNode& node = *frame.node;

        if (const auto [found, index] = find_layer(scene.visibility.layers, node.layer); found && node.layer != "Layer0") {
            const auto at = std::lower_bound(frame.layers.begin(), frame.layers.end(), index);
            if (at == frame.layers.end() || *at != index) frame.layers.insert(at, index);
        }
        if (node.visibility) {
            frame.hidden.emplace_back(node.visibility->kind, node.visibility->persistent_id);
            if (node.visibility->hidden) note_hidden_instance(visibility, node.visibility->kind, node.visibility->persistent_id);
        }
        SkpId element = frame.path;
        if (!node.guid.empty()) {
            const SkpId guid = elements::element_guid(node.guid);
            element = frame.inherited == root_path ? guid : SkpIdBuilder("nested-placement").add(frame.inherited).add(guid).id();
        }
        elements::read_elements(catalogue, element, node, frame.node == &root);

        if (!all_finite(node.transform)) return malformed("placement transform is not finite");
        const Transform world = compose_transforms(frame.parent, node.transform);
        if (!all_finite(world)) return malformed("nested placements overflow");

        if (node.mesh) {
            const auto found = known.by_name.find(*node.mesh);
            if (found == known.by_name.end()) return malformed("placement of unknown mesh " + *node.mesh);
            if (found->second) {
                if (scene.placements.size() >= budgets.placements) return over_budget(budgets.placements, "placements");
                const std::uint64_t mesh = *found->second;
                merge_bounds(scene, world, known.bounds[mesh], scene.placements.empty());
                scene.placements.push_back(
                    {mesh, element, world, intern_visibility_group(visibility, frame.layers, frame.hidden), determinant(world) < 0});
            }
        }
        for (std::size_t i = node.children.size(); i-- > 0;)
            stack.push_back(Frame{&node.children[i], world, SkpIdBuilder("path").add(frame.path).add(std::uint64_t{i}).id(), element,
                                  frame.layers, frame.hidden});
    }
    return {};
}

std::uint8_t usage_of(const decode::DecodedModel& model, std::int64_t identifier) {
    std::uint8_t usage = 0;
    const auto id = static_cast<std::uint64_t>(identifier);
    if (model.default_environment == id) usage |= 1;
    for (const decode::ScenePage& page : model.scenes)
        if (const auto* named = std::get_if<std::uint64_t>(&page.environment); named && *named == id) usage |= 2;
    return usage;
}

void add_planes(std::vector<SkpScenePlane>& out, const decode::EntitySet& set, std::optional<std::uint64_t> definition) {
    for (const decode::PlaneRecord& plane : set.planes) out.push_back({definition, plane.plane, plane.active});
}

}  // namespace

VisibilityBuilder new_visibility_builder() {
    VisibilityBuilder builder;
    builder.groups.emplace_back();
    builder.known.emplace(std::pair{std::vector<std::uint64_t>{}, std::vector<std::pair<std::uint8_t, std::uint64_t>>{}}, 0);
    return builder;
}

std::uint32_t intern_visibility_group(VisibilityBuilder& builder, const std::vector<std::uint64_t>& layers,
                                      const std::vector<std::pair<std::uint8_t, std::uint64_t>>& hidden) {
    auto key = std::pair{layers, hidden};
    if (const auto found = builder.known.find(key); found != builder.known.end()) return found->second;
    constexpr std::uint64_t last = std::numeric_limits<std::uint32_t>::max();
    const auto index = static_cast<std::uint32_t>(std::min<std::uint64_t>(builder.groups.size(), last));
    builder.groups.push_back({layers, hidden});
    builder.known.emplace(std::move(key), index);
    return index;
}

void note_hidden_instance(VisibilityBuilder& builder, std::uint8_t kind, std::uint64_t persistent_id) {
    builder.hidden[kind == 0 ? 0 : 1].insert(persistent_id);
}

void install_visibility(SkpVisibility& visibility, VisibilityBuilder&& builder) {
    visibility.groups = std::move(builder.groups);
    for (std::size_t k = 0; k < 2; ++k) visibility.hidden[k] = std::make_shared<const std::set<std::uint64_t>>(std::move(builder.hidden[k]));
    builder.known.clear();
}

SkpPreparedModel prepare_from_decoded(const decode::DecodedModel& model) {
    SkpPreparedModel prepared;
    if (auto camera = elements::saved_view_camera(model.camera))
        prepared.camera = *camera;
    else
        prepared.camera = std::unexpected(std::string(camera.error()));
    prepared.geo = read_geo_reference(model.model_dictionaries);
    prepared.visibility.layers = layer_list(model);
    for (const decode::ScenePage& page : model.scenes) {
        auto [geometry, objects] = scene_hidden_sets(page);
        SkpSceneVisibility hides{page.name, page.hidden_layers, std::move(geometry), std::move(objects), {}};
        for (const std::uint64_t number : page.hidden_layers)
            if (const auto named = model.layer_names.find(number); named != model.layer_names.end())
                if (const auto [found, index] = find_layer(prepared.visibility.layers, named->second); found)
                    hides.hidden_layer_positions.push_back(index);
        std::sort(hides.hidden_layer_positions.begin(), hides.hidden_layer_positions.end());
        hides.hidden_layer_positions.erase(std::unique(hides.hidden_layer_positions.begin(), hides.hidden_layer_positions.end()),
                                           hides.hidden_layer_positions.end());
        prepared.visibility.scenes.push_back(std::move(hides));
        prepared.saved_views.push_back({page.name, page.eye, page.target, page.up, page.field_of_view, page.parallel, page.selected,
                                        page.environment});
    }
    for (const decode::EnvironmentRecord& environment : model.environments)
        prepared.environments.push_back({environment.name, environment.image, environment.identifier,
                                         usage_of(model, environment.identifier),
                                         environment.settings ? environment.settings->settings : std::nullopt});
    add_planes(prepared.planes, model.root.entities, std::nullopt);
    for (const auto& [number, definition] : model.definitions) add_planes(prepared.planes, definition.entities, number);
    prepared.warnings = model.warnings;
    return prepared;
}

namespace {

// The preparation of a decoded model: its hierarchy beside what the scene takes from it as it is.
// `header` is only asked for its version.
std::expected<SkpPreparedModel, SkpFailure> prepare_decoded(const SkpHeader& header, const decode::DecodedModel& model,
                                                            const SkpBudgets& budgets, const SkpCancel& cancel) {
    SkpPreparedModel prepared = prepare_from_decoded(model);
    auto hierarchy =
        prepare::hierarchy::build_hierarchy(model, {cancel, budgets.vertices, budgets.placements, budgets.placement_nodes, budgets.threads});
    if (!hierarchy) return std::unexpected(failure_from_error(header, *hierarchy.error()));
    prepared.hierarchy = std::move(*hierarchy);
    return prepared;
}

}  // namespace

std::expected<SkpPreparedModel, SkpFailure> read_model_guarded(const SkpHeader& header, const SkpBudgets& budgets,
                                                               const SkpCancel& cancel) {
    return guard_reader_faults([&]() -> std::expected<SkpPreparedModel, SkpFailure> {
        const decode::DecodedModel model = TRY(decode_checked(header, budgets.decoded_bytes, cancel, budgets.record_nodes, {}, budgets.threads));
        return prepare_decoded(header, model, budgets, cancel);
    });
}

namespace {

// Images of fewer bytes in all are digested where the scene takes them.
constexpr std::uint64_t digested_ahead_bytes = 64 << 10;

// The identifiers of a decoded model's images, digested on a thread of their own
// ("korvel-skp-textures") while the hierarchy is built: a digest takes every byte one after
// another, a few milliseconds for the largest images, which the scene's assembly then no longer
// waits for. An image a material colours (a colour shift) has the digest of its bytes taken there
// too, to which the assembly adds the shift (a 370 KB image took an older file's assembly half a
// millisecond). An image the thread has not begun when the assembly asks for it is digested there
// and then, on the caller's thread: a new thread may take a millisecond to run at all, about what
// the hierarchy of an older file takes, and the assembly waiting for it made a reading with
// helpers slower than one without. It holds the images' bytes until `release`, and stops between
// two images when dropped.
class TextureDigests {
public:
    TextureDigests(const decode::DecodedModel& model, std::uint32_t threads) {
        if (threads == 1) return;
        std::map<const std::vector<std::uint8_t>*, std::size_t> seen;
        std::uint64_t bytes = 0;
        for (const auto* table : {&model.materials_by_name, &model.materials_by_folder})
            for (const auto& [name, material] : *table) {
                if (!material || !material->texture || !material->texture->image || !*material->texture->image) continue;
                const auto [at, added] = seen.try_emplace(material->texture->image->get(), entries_.size());
                if (added) {
                    entries_.push_back({*material->texture->image});
                    bytes += entries_.back().bytes->size();
                }
                // What the material makes of the image: plain, or coloured.
                Entry& entry = entries_[at->second];
                if (appearance::texture_colour_shift(*material)) entry.shifted_wanted = true;
                else entry.plain_wanted = true;
            }
        if (bytes < digested_ahead_bytes) {
            entries_.clear();
            return;
        }
        states_ = std::make_unique<std::atomic<std::uint8_t>[]>(entries_.size());
        // Started elsewhere: on this processor it would only run once the hierarchy pauses.
        auto worker = korvel_base::spawn(*korvel_base::elsewhere_spawner(), "korvel-skp-textures", [this] {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (stop_.load(std::memory_order_relaxed)) return;
                digest_if_untaken(i);
            }
        });
        if (worker) worker_.emplace(std::move(*worker));
        else clear();
    }
    ~TextureDigests() { release(); }
    TextureDigests(const TextureDigests&) = delete;
    TextureDigests& operator=(const TextureDigests&) = delete;

    // The texture identifier of these bytes with this colour shift (or none): found by the thread,
    // or here when the thread has not begun them; nothing for bytes it does not hold (the caller
    // then digests them as always).
    std::optional<SkpId> find(const decode::SharedBytes& bytes, const std::optional<std::array<std::uint8_t, 3>>& shift) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].bytes != bytes) continue;
            if (!digest_if_untaken(i)) states_[i].wait(taken, std::memory_order_acquire);
            if (!shift) return entries_[i].id;
            if (!entries_[i].shifted) return std::nullopt;
            return SkpIdBuilder(*entries_[i].shifted).add(*shift).id();
        }
        return std::nullopt;
    }
    void release() {
        stop_.store(true, std::memory_order_relaxed);
        if (worker_) (void)worker_->join();
        worker_.reset();
        clear();
    }

private:
    static constexpr std::uint8_t untaken = 0, taken = 1, done = 2;

    // Digests entry `i` when no thread has taken it yet; false when another thread has. A digest
    // that fails leaves the entry without an identifier, which its caller then makes itself.
    bool digest_if_untaken(std::size_t i) {
        std::uint8_t expected = untaken;
        if (!states_[i].compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) return expected == done;
        Entry& entry = entries_[i];
        try {
            if (entry.plain_wanted) entry.id = appearance::plain_texture_id(*entry.bytes);
            if (entry.shifted_wanted) entry.shifted = appearance::shifted_texture_digest(*entry.bytes);
        } catch (...) {
            entry.id.reset();
            entry.shifted.reset();
        }
        states_[i].store(done, std::memory_order_release);
        states_[i].notify_all();
        return true;
    }
    void clear() {
        entries_.clear();
        states_.reset();
    }
    struct Entry {
        decode::SharedBytes bytes;
        bool plain_wanted = false;
        bool shifted_wanted = false;
        std::optional<SkpId> id;
        std::optional<SkpIdBuilder> shifted;  // the digest of the bytes, before a shift is added
    };
    std::vector<Entry> entries_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
    std::atomic<bool> stop_{false};
    std::optional<korvel_base::JoinHandle<void>> worker_;
};

std::expected<SkpScene, SkpFailure> assemble_with(SkpPreparedModel prepared, const SkpBudgets& budgets, const SkpCancel& cancel,
                                                  TextureDigests* digests) {
    TRY(check_cancelled(cancel));
    SkpScene scene;
    prepare::hierarchy::SkpHierarchy& h = prepared.hierarchy;

    std::map<std::uint64_t, std::optional<std::uint64_t>> texture_cache;
    for (std::size_t i = 0; i < h.materials.size(); ++i) {
        const prepare::hierarchy::SkpPreparedMaterial& m = h.materials[i];
        std::optional<std::uint64_t> texture;
        if (m.texture) {
            auto [at, added] = texture_cache.try_emplace(*m.texture);
            if (added) {
                // Each image is loaded once, and its bytes move into the scene.
                SkpTextureImage* image = *m.texture < h.textures.size() ? &h.textures[*m.texture] : nullptr;
                std::optional<SkpId> id;
                if (digests && image && image->bytes) id = digests->find(image->bytes, image->colour_shift);
                at->second = appearance::load_texture_image(scene, image, *m.texture, id);
            }
            texture = at->second;
        }
        scene.material_textures.push_back(texture);
        SkpSceneMaterial material;
        if (std::all_of(m.color.begin(), m.color.end(), [](double c) { return std::isfinite(c); })) {
            for (std::size_t c = 0; c < 4; ++c) material.color[c] = static_cast<float>(std::clamp(m.color[c], 0.0, 1.0));
        } else {
            appearance::push_warning(scene, texts::grey_colour);
            material.color = {grey, grey, grey, 1.0f};
        }
        material.id = SkpIdBuilder("material").add(std::uint64_t{i}).id();
        material.roughness = m.roughness;
        material.metalness = m.metalness;
        material.third = m.third;
        material.double_sided = m.double_sided;
        scene.materials.push_back(material);
    }

    if (digests) digests->release();
    KnownMeshes known;
    std::uint64_t vertices = 0;
    std::vector<MadeMesh> made = make_meshes_ahead(h.definitions, scene.materials.size(), budgets.threads);
    for (std::size_t d = 0; d < h.definitions.size(); ++d) {
        auto& definition = h.definitions[d];
        if (known.by_name.contains(definition.mesh_name)) return malformed("duplicate mesh resource " + definition.mesh_name);
        if (d < made.size() && made[d].fault) return std::unexpected(std::move(*made[d].fault));
        if (d < made.size() && made[d].fault_unrecorded) return std::unexpected(reader_stopped(std::bad_alloc().what()));
        auto parts = TRY(d < made.size() && made[d].parts ? std::move(*made[d].parts) : concatenate(definition, scene.materials.size()));
        // The scene mesh holds the definition's lists from here on.
        definition.lists = {};
        std::vector<SkpPrimitive>().swap(definition.primitives);
        SkpSceneMesh& mesh = parts.mesh;
        mesh.definition_id = definition.scope == 0 ? SkpIdBuilder("root-definition").id()
                                                   : SkpIdBuilder("definition").add(static_cast<std::uint64_t>(definition.number)).id();
        mesh.source_definition_id = mesh.definition_id;
        mesh.mesh_id = SkpIdBuilder("mesh").add(std::string_view(definition.mesh_name)).id();
        const std::uint64_t count = mesh.positions.size();
        vertices = count > std::numeric_limits<std::uint64_t>::max() - vertices ? std::numeric_limits<std::uint64_t>::max() : vertices + count;
        if (vertices > budgets.vertices) return over_budget(budgets.vertices, "vertices");
        if (mesh.positions.empty() || mesh.triangles.empty()) {
            known.by_name.emplace(definition.mesh_name, std::nullopt);
            continue;
        }
        SkpBounds box = parts.box.value_or(SkpBounds{mesh.positions[0], mesh.positions[0]});
        if (!parts.box)
            for (const Vec3& p : mesh.positions)
                for (std::size_t i = 0; i < 3; ++i) {
                    box.min[i] = std::min(box.min[i], p[i]);
                    box.max[i] = std::max(box.max[i], p[i]);
                }
        scene.face_runs[mesh.mesh_id] = std::move(parts.runs);
        known.by_name.emplace(definition.mesh_name, scene.meshes.size());
        known.bounds.push_back(box);
        scene.meshes.push_back(std::move(mesh));
    }
    std::uint64_t kept_vertices = 0;
    for (const SkpSceneMesh& mesh : scene.meshes) kept_vertices += mesh.positions.size();
    TRY(check_cancelled(cancel));

    scene.visibility = std::move(prepared.visibility);
    VisibilityBuilder visibility = new_visibility_builder();
    elements::ElementCatalogue catalogue;
    TRY(walk(scene, h.root, known, visibility, catalogue, budgets, cancel));
    install_visibility(scene.visibility, std::move(visibility));
    TRY(split_sheared_mesh(scene.meshes, scene.face_runs, scene.placements, kept_vertices, budgets));
    if (h.loose_edges) scene.warnings.emplace_back(texts::loose_edges);
    scene.elements = elements::count_placements(std::move(catalogue));
    if (prepared.camera)
        scene.camera = *prepared.camera;
    else
        scene.camera_note = prepared.camera.error();
    scene.geo = std::move(prepared.geo);
    scene.decoded_settings = prepared.decoded_settings;
    for (std::string& warning : prepared.warnings) scene.warnings.push_back(std::move(warning));
    scene.environments = std::move(prepared.environments);
    scene.saved_views = std::move(prepared.saved_views);
    scene.planes = std::move(prepared.planes);
    return scene;
}

}  // namespace

std::expected<SkpScene, SkpFailure> assemble_scene(SkpPreparedModel prepared, const SkpBudgets& budgets, const SkpCancel& cancel) {
    return assemble_with(std::move(prepared), budgets, cancel, nullptr);
}

std::expected<SkpScene, SkpFailure> build_scene(const SkpSource& source, const SkpBudgets& budgets, const SkpCancel& cancel) {
    return guard_reader_faults([&]() -> std::expected<SkpScene, SkpFailure> {
        std::expected<decode::DecodedModel, SkpFailure> model = std::unexpected(SkpFailure{});
        SkpHeader version;
        {
            SceneFileBytes file = TRY(check_file_budget_for_scene(source, budgets, cancel));
            const auto header = header::read_header(file.bytes());
            if (!header)
                return std::unexpected(
                    SkpFailure{SkpFailureKind::NotSketchUp, std::string(korvel_skp::texts::not_sketchup) + std::string(header.error())});
            // The compressed model records are read once: their pages go back as they are inflated.
            const auto release = [&file](std::span<const std::uint8_t> done) { file.release(done); };
            model = guard_reader_faults(
                [&] { return decode_checked(*header, budgets.decoded_bytes, cancel, budgets.record_nodes, release, budgets.threads); });
            version = *header;
            version.data = {};
        }  // the file's bytes end with the decoding: the decoded model holds what it needs of them
        if (!model) return std::unexpected(std::move(model.error()));
        TextureDigests digests(*model, budgets.threads);
        auto prepared = guard_reader_faults([&] { return prepare_decoded(version, *model, budgets, cancel); });
        model = std::unexpected(SkpFailure{});
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        return assemble_with(std::move(*prepared), budgets, cancel, &digests);
    });
}

}  // namespace korvel_skp::geometry
