// The inspection pick: a ray from the eye through the point, tested in double precision against
// the triangles of the instances a pick may find, with the section plane, alpha masks and the
// solids the plane cuts open. The triangles are found through a hierarchy over all of the
// scene's triangles, made on the first pick and kept with the scene; a scene too large for one,
// or with a triangle that cannot be placed, is searched instance by instance in order.

#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "korvel_app/element_links.hpp"
#include "korvel_app/model/collision_tree.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace korvel_app::element_links {

namespace {

using V3 = std::array<double, 3>;

constexpr double degenerate_factor = 32.0 * std::numeric_limits<double>::epsilon();  // 32 × 2^-52
constexpr std::uint64_t cancel_stride = 1'024;

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::sub;
double norm(const V3& a) { return korvel_base::vecmath::length(a); }

struct Ray {
    V3 origin;
    V3 direction;
};

// Where the ray meets the triangle, with the barycentric weights of corners B and C.
struct TriangleHit {
    double t = 0;
    double u = 0;
    double v = 0;
    double det = 0;
};

std::optional<TriangleHit> intersect(const Ray& ray, const std::array<V3, 3>& corners, bool two_sided) {
    const V3 e1 = sub(corners[1], corners[0]);
    const V3 e2 = sub(corners[2], corners[0]);
    const V3 p = cross(ray.direction, e2);
    const double det = dot(e1, p);
    if (!two_sided && det <= 0) return std::nullopt;
    if (!(std::abs(det) > degenerate_factor * norm(e1) * norm(e2))) return std::nullopt;
    const double inverse = 1.0 / det;
    const V3 s = sub(ray.origin, corners[0]);
    const double u = dot(s, p) * inverse;
    if (!(u >= 0)) return std::nullopt;
    const V3 q = cross(s, e1);
    const double v = dot(ray.direction, q) * inverse;
    if (!(v >= 0) || !(u + v <= 1)) return std::nullopt;
    const double t = dot(e2, q) * inverse;
    if (!std::isfinite(t) || t < 0) return std::nullopt;
    return TriangleHit{t, u, v, det};
}

// Where the ray enters the box (0 when it starts inside), or none when it misses it.
std::optional<double> slab_hit(const Ray& ray, const model::scene::InstanceBounds& box) {
    double low = 0;
    double high = std::numeric_limits<double>::infinity();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double o = ray.origin[axis];
        const double d = ray.direction[axis];
        const double lo = box[axis];
        const double hi = box[axis + 3];
        if (d == 0) {
            if (o < lo || o > hi) return std::nullopt;
            continue;
        }
        double t0 = (lo - o) / d;
        double t1 = (hi - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > low) low = t0;
        if (t1 < high) high = t1;
        if (!(low <= high)) return std::nullopt;
    }
    return low;
}

// The 8-bit alpha plane a material's texture keeps when some of it is not opaque.
struct AlphaMask {
    const std::vector<std::uint8_t>* texels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::optional<AlphaMask> alpha_mask(const korvel_vuve::model::ModelAppearance& appearance,
                                    const korvel_vuve::model::ModelMaterial& material) {
    if (!material.texture_binding || *material.texture_binding >= appearance.texture_images.size()) return std::nullopt;
    const auto* texture =
        dynamic_cast<const korvel_content::resident::ResidentTexture*>(appearance.texture_images[*material.texture_binding].get());
    if (!texture) return std::nullopt;
    const auto& alpha = texture->assignment().alpha;
    if (!alpha.mask) return std::nullopt;
    return AlphaMask{&*alpha.mask, alpha.extent.width, alpha.extent.height};
}

double wrap_unit(double value) { return value - std::floor(value); }

std::uint64_t wrap_index(double index, std::uint32_t size) {
    const double wrapped = index - std::floor(index / size) * size;
    const auto i = static_cast<std::uint64_t>(wrapped);
    return i >= size ? 0 : i;
}

// Whether the mask is opaque enough to count at the hit: bilinear at (s·w − 0.5, t·h − 0.5),
// wrapping around.
bool mask_keeps(const AlphaMask& mask, const model::scene::SceneBatch& batch, std::uint64_t triangle,
                const TriangleHit& hit) {
    const auto& uvs = batch.mesh->texture_coordinates;
    const auto indices = model::scene::triangle_indices(batch, triangle);
    if (uvs.empty() || !indices) return true;
    for (const auto index : *indices)
        if (index >= uvs.size()) return true;
    if (mask.width == 0 || mask.height == 0) return false;
    if (mask.texels->size() < static_cast<std::uint64_t>(mask.width) * mask.height) return false;
    const double w0 = 1.0 - hit.u - hit.v;
    std::array<double, 2> st{};
    for (std::size_t k = 0; k < 2; ++k)
        st[k] = w0 * uvs[(*indices)[0]][k] + hit.u * uvs[(*indices)[1]][k] + hit.v * uvs[(*indices)[2]][k];
    if (!std::isfinite(st[0]) || !std::isfinite(st[1])) return false;
    const double x = wrap_unit(st[0]) * mask.width - 0.5;
    const double y = wrap_unit(st[1]) * mask.height - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](double cx, double cy) {
        return static_cast<double>((*mask.texels)[wrap_index(cy, mask.height) * mask.width + wrap_index(cx, mask.width)]);
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy > 0;
}

// The plane of the cut shown: the view's own section, else a placed drawing's cut.
std::optional<std::array<double, 4>> section_of(const model::scene::Scene& scene) {
    std::optional<model::RendererPlane> plane = model::scene::plane_or_default(scene);
    if (!plane && scene.overlay && scene.overlay->mode == 1) plane = scene.overlay->plane;
    if (!plane) return std::nullopt;
    return std::array<double, 4>{(*plane)[0], (*plane)[1], (*plane)[2], (*plane)[3]};
}

double side(const std::array<double, 4>& plane, const V3& p) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

struct CutCount {
    std::int64_t count = 0;
    bool above = false;
    bool below = false;
};

// Whether the ray's crossing of the plane lies inside the cut solids: the crossings behind it of
// the elements the plane cuts add up to less than none.
bool crossing_inside_cut_solids(const std::map<sheet::Guid, CutCount>& cuts) {
    std::int64_t inside = 0;
    for (const auto& [guid, cut] : cuts)
        if (cut.above && cut.below) inside += cut.count;
    return inside < 0;
}


// ---- The hierarchy over the scene's triangles ----------------------------------------------------

namespace tree = model::collision_tree;

// A hierarchy is not made over more triangles than this (about 60 bytes each).
constexpr std::uint64_t hierarchy_triangles_to = 4'000'000;

// Every triangle of every instance in renderer coordinates as `world_triangle` places it, each
// naming its instance, under the collision tree; `source` gives each triangle's position in the
// instances' order (instance by instance, triangle by triangle) and `first` each instance's
// first position. Not `usable` when the scene is too large, a triangle cannot be placed or the
// scene's ledger cannot hold it. `lease` holds its bytes in the ledger of the scene's own lease
// for as long as the hierarchy is kept; a scene without a lease charges nothing.
struct PickHierarchy {
    bool usable = false;
    std::vector<tree::CollisionTriangle> triangles;
    std::vector<tree::CollisionNode> nodes;
    std::vector<std::uint32_t> source;
    std::vector<std::uint64_t> first;
    std::optional<korvel_content::reservation::Lease> lease;
};

// The most a hierarchy over one triangle holds while it is made: its triangle (40 bytes) and
// source position (4), up to two nodes of 32 bytes each with room for a reallocation of the node
// list and for the workers' own node lists (128 in all), and the build's working lists (the
// triangle's box, 32, its centroid key, 12, and its place in the reordered copy, 40).
constexpr std::uint64_t hierarchy_bytes_while_made = 40 + 4 + 128 + 32 + 12 + 40;

// The bytes the kept hierarchy holds, by capacities.
std::uint64_t hierarchy_bytes(const PickHierarchy& h) {
    return sizeof(PickHierarchy) + h.triangles.capacity() * sizeof(tree::CollisionTriangle) +
           h.nodes.capacity() * sizeof(tree::CollisionNode) + h.source.capacity() * sizeof(std::uint32_t) +
           h.first.capacity() * sizeof(std::uint64_t);
}

// The hierarchy, or none when cancelled. Its bytes are reserved in the scene's ledger before
// anything is allocated, as the scene's own were: the most the build may take, reduced to what
// the finished hierarchy holds. A ledger that cannot hold it leaves the scene searched in order.
std::shared_ptr<const PickHierarchy> make_hierarchy(const model::scene::Scene& scene,
                                                    const std::function<bool()>& stop) {
    const std::vector<model::scene::SceneBatch>& instances = *scene.instances;
    auto made = std::make_shared<PickHierarchy>();
    std::uint64_t total = 0;
    for (const auto& batch : instances) total += model::scene::triangle_count(batch);
    if (total == 0 || total > hierarchy_triangles_to) return made;
    if (const auto ledger = scene.lease ? scene.lease->ledger() : std::nullopt) {
        const std::uint64_t request = sizeof(PickHierarchy) + total * hierarchy_bytes_while_made +
                                      std::uint64_t{instances.size()} * sizeof(std::uint64_t);
        auto reserved = korvel_content::preparation_budget::PreparationBudget(*ledger).reserve(
            korvel_content::reservation::ResourceCategory::ModelScene, request, 0);
        if (!reserved) return made;
        made->lease.emplace(std::move(*reserved));
    }
    made->triangles.reserve(total);
    made->first.reserve(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (stop()) return nullptr;
        made->first.push_back(made->triangles.size());
        const std::uint64_t count = model::scene::triangle_count(instances[i]);
        for (std::uint64_t k = 0; k < count; ++k) {
            const auto corners = model::scene::world_triangle(instances[i], k);
            if (!corners) return std::make_shared<PickHierarchy>();
            made->triangles.push_back({(*corners)[0], (*corners)[1], (*corners)[2], static_cast<std::uint32_t>(i)});
        }
    }
    auto nodes = tree::build(made->triangles, stop, &made->source);
    if (!nodes) return stop() ? nullptr : std::make_shared<PickHierarchy>();
    made->nodes = std::move(*nodes);
    made->nodes.shrink_to_fit();
    if (made->lease) {
        const bool kept = made->lease->reduce(hierarchy_bytes(*made), 0).has_value() &&
                          made->lease->advance(korvel_content::reservation::ResourceLifetime::Retained).has_value();
        if (!kept) return std::make_shared<PickHierarchy>();
    }
    made->usable = true;
    return made;
}

// Bounds are exact for the triangles' float corners; a double ray's hit lies in them to within
// its rounding, which this margin (relative to the distances) covers many times over.
constexpr double box_margin = 1e-9;

// The ray with the reciprocal of its direction, for box tests.
struct BoxRay {
    V3 origin;
    V3 inverse;
    explicit BoxRay(const Ray& ray) : origin(ray.origin) {
        for (std::size_t axis = 0; axis < 3; ++axis)
            inverse[axis] = ray.direction[axis] == 0 ? 0.0 : 1.0 / ray.direction[axis];
    }
};

// The slab test of a node in double precision, widened by the margin: the entry, or none. An
// axis the ray does not move along rejects the box when the origin lies outside its slab.
std::optional<double> node_entry(const BoxRay& ray, const tree::CollisionNode& node, double tmax) {
    double low = 0;
    double high = std::numeric_limits<double>::infinity();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double o = ray.origin[axis];
        const double inverse = ray.inverse[axis];
        const double lo = node.min[axis];
        const double hi = node.max[axis];
        if (inverse == 0) {
            if (o < lo || o > hi) return std::nullopt;
            continue;
        }
        double t0 = (lo - o) * inverse;
        double t1 = (hi - o) * inverse;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > low) low = t0;
        if (t1 < high) high = t1;
    }
    low -= box_margin * std::abs(low);
    high += box_margin * std::abs(high);
    if (!(low <= high) || !(low <= tmax)) return std::nullopt;
    return low;
}

// Hands every leaf whose box the ray meets within the current reach to `visit(first, end)`, which
// answers the new reach; the nearer child first.
template <class Visitor>
void walk(const PickHierarchy& h, const Ray& pick_ray, double reach, Visitor&& visit) {
    if (h.nodes.empty()) return;
    const BoxRay ray(pick_ray);
    const auto root = node_entry(ray, h.nodes[0], reach);
    if (!root) return;
    // Deep enough for any tree the build makes; a deeper one spills onto the heap.
    std::array<std::pair<std::uint32_t, double>, 64> held;
    std::vector<std::pair<std::uint32_t, double>> spilled;
    std::size_t size = 0;
    const auto push = [&](std::pair<std::uint32_t, double> entry) {
        if (size < held.size())
            held[size] = entry;
        else
            spilled.push_back(entry);
        ++size;
    };
    const auto pop = [&] {
        --size;
        if (size < held.size()) return held[size];
        const auto entry = spilled.back();
        spilled.pop_back();
        return entry;
    };
    push({0, *root});
    while (size != 0) {
        const auto [index, near] = pop();
        if (!(near <= reach) || index >= h.nodes.size()) continue;
        const tree::CollisionNode& node = h.nodes[index];
        if (node.count != 0) {
            reach = visit(node.first, node.first + node.count, reach);
            continue;
        }
        if (std::size_t{node.first} + 1 >= h.nodes.size()) continue;
        const auto left = node_entry(ray, h.nodes[node.first], reach);
        const auto right = node_entry(ray, h.nodes[node.first + 1], reach);
        if (left && right) {
            const bool left_first = !(*right < *left);
            push(left_first ? std::pair{node.first + 1, *right} : std::pair{node.first, *left});
            push(left_first ? std::pair{node.first, *left} : std::pair{node.first + 1, *right});
        } else if (left) {
            push({node.first, *left});
        } else if (right) {
            push({node.first + 1, *right});
        }
    }
}

// The ray of one pick: where it starts counting, where it ends, and the section plane it crosses.
struct PickRay {
    Ray ray;
    double near = 0;
    double far = 0;
    std::optional<std::array<double, 4>> plane;
    std::optional<double> crossing;
};

// How an instance takes part in a pick, decided as the instance-by-instance search decides it:
// whether it can be found at all (shown, not fully transparent, its box met by the ray), and
// with which sidedness and alpha mask.
struct InstanceView {
    bool counts = false;
    bool two_sided = false;
    std::optional<AlphaMask> mask;
};

InstanceView view_of(const model::scene::Scene& scene, std::size_t i, const Ray& ray,
                     const PickVisibility& visibility) {
    const model::scene::SceneBatch& batch = (*scene.instances)[i];
    InstanceView view;
    const bool in_excluded = scene.zones && scene.zones->identities.contains(batch.element_identity);
    if (in_excluded && !visibility.excluded_shown) return view;
    if (visibility.hidden.contains(batch.element_identity.bytes)) return view;
    const korvel_vuve::model::ModelMaterial* material = nullptr;
    if (batch.material_flag == 1 && scene.appearance && batch.material < scene.appearance->materials.size())
        material = &scene.appearance->materials[batch.material];
    if (!in_excluded && material && material->opacity <= 0) return view;
    if (scene.instance_bounds && i < scene.instance_bounds->size() && !slab_hit(ray, (*scene.instance_bounds)[i]))
        return view;
    view.counts = true;
    view.two_sided = in_excluded || (material && material->double_sided);
    if (!in_excluded && material && scene.appearance) view.mask = alpha_mask(*scene.appearance, *material);
    return view;
}

std::array<V3, 3> corners_of(const tree::CollisionTriangle& t) {
    return {V3{t.a[0], t.a[1], t.a[2]}, V3{t.b[0], t.b[1], t.b[2]}, V3{t.c[0], t.c[1], t.c[2]}};
}

// The pick through the hierarchy: the same answer as the search in order, the nearest hit with
// ties going to the triangle that search meets first. The instances' own boxes only rule
// instances out here; the search in order also skips an instance whose box begins beyond its
// best hit so far, which can only drop a triangle lying outside its instance's box.
InspectionHit pick_through(const model::scene::Scene& scene, const PickHierarchy& h, const PickRay& pick,
                           const PickVisibility& visibility, const std::function<bool()>& stop) {
    const auto& [ray, near, far, plane, crossing] = pick;
    const auto& instances = *scene.instances;
    std::unordered_map<std::uint32_t, InstanceView> views;
    const auto view = [&](std::uint32_t i) -> const InstanceView& {
        auto found = views.find(i);
        if (found == views.end()) found = views.emplace(i, view_of(scene, i, ray, visibility)).first;
        return found->second;
    };

    double best = far;
    std::uint32_t best_source = 0;
    std::optional<hit::Element> found;
    std::uint64_t leaves = 0;
    bool canceled = false;
    walk(h, ray, far, [&](std::uint32_t first, std::uint32_t end, double reach) {
        if (canceled || (++leaves % cancel_stride == 0 && stop())) {
            canceled = true;
            return -1.0;
        }
        for (std::uint32_t j = first; j < end; ++j) {
            const tree::CollisionTriangle& t = h.triangles[j];
            const InstanceView& v = view(t.element);
            if (!v.counts) continue;
            const auto met = intersect(ray, corners_of(t), v.two_sided);
            if (!met || met->t < near) continue;
            const std::uint32_t source = h.source[j];
            if (!(met->t < best) && !(found && met->t == best && source < best_source)) continue;
            if (plane) {
                V3 at{};
                for (std::size_t r = 0; r < 3; ++r) at[r] = ray.origin[r] + met->t * ray.direction[r];
                if (side(*plane, at) < 0) continue;
            }
            const model::scene::SceneBatch& batch = instances[t.element];
            const std::uint64_t k = source - h.first[t.element];
            if (v.mask && !mask_keeps(*v.mask, batch, k, *met)) continue;
            best = met->t;
            best_source = source;
            found = hit::Element{batch.element_identity.bytes,
                                 HitDetails{batch.definition_identity.bytes, k + batch.first_source_triangle,
                                            met->det > 0}};
        }
        return best < reach ? best : reach;
    });
    if (canceled) return hit::Error{std::string(texts::canceled)};

    if (plane && crossing && *crossing >= near && *crossing < far) {
        // The one-sided surfaces the ray passes through beyond the plane, entering (+1) or
        // leaving (−1), per element, over the whole ray.
        std::map<sheet::Guid, std::int64_t> counts;
        walk(h, ray, std::numeric_limits<double>::infinity(), [&](std::uint32_t first, std::uint32_t end, double reach) {
            for (std::uint32_t j = first; j < end; ++j) {
                const tree::CollisionTriangle& t = h.triangles[j];
                const InstanceView& v = view(t.element);
                if (!v.counts || v.two_sided) continue;
                if (const auto both = intersect(ray, corners_of(t), true); both && both->t > *crossing)
                    counts[instances[t.element].element_identity.bytes] += both->det > 0 ? 1 : -1;
            }
            return reach;
        });
        // An element counts when the plane cuts it: its counting one-sided instances have corners
        // on both sides.
        std::map<sheet::Guid, CutCount> cuts;
        for (const auto& [guid, count] : counts)
            if (count != 0) cuts[guid].count = count;
        for (std::size_t i = 0; i < instances.size() && !cuts.empty(); ++i) {
            const auto cut = cuts.find(instances[i].element_identity.bytes);
            if (cut == cuts.end() || (cut->second.above && cut->second.below)) continue;
            const InstanceView& v = view(static_cast<std::uint32_t>(i));
            if (!v.counts || v.two_sided) continue;
            if (stop()) return hit::Error{std::string(texts::canceled)};
            const std::uint64_t count = model::scene::triangle_count(instances[i]);
            for (std::uint64_t k = 0; k < count; ++k) {
                const auto corners32 = model::scene::world_triangle(instances[i], k);
                if (!corners32) continue;  // a hierarchy is made only when every triangle is placed
                for (const auto& corner : *corners32) {
                    const double s = side(*plane, V3{corner[0], corner[1], corner[2]});
                    cut->second.above = cut->second.above || s > 0;
                    cut->second.below = cut->second.below || s < 0;
                }
            }
        }
        if (crossing_inside_cut_solids(cuts)) return hit::Nothing{};
    }
    if (found) return *found;
    return hit::Nothing{};
}

// Every instance in order, every triangle of each in order: the first nearest hit.
InspectionHit pick_in_order(const model::scene::Scene& scene, const PickRay& pick, const PickVisibility& visibility,
                            const std::function<bool()>& stop) {
    const auto& [ray, near, far, plane, crossing] = pick;
    const auto& direction = ray.direction;
    double best = far;
    std::optional<hit::Element> found;
    std::map<sheet::Guid, CutCount> cuts;
    if (scene.instances) {
        const auto& instances = *scene.instances;
        const auto* excluded = scene.zones ? &scene.zones->identities : nullptr;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            if (stop()) return hit::Error{std::string(texts::canceled)};
            const model::scene::SceneBatch& batch = instances[i];
            const bool in_excluded = excluded && excluded->contains(batch.element_identity);
            if (in_excluded && !visibility.excluded_shown) continue;
            if (visibility.hidden.contains(batch.element_identity.bytes)) continue;
            const korvel_vuve::model::ModelMaterial* material = nullptr;
            if (batch.material_flag == 1 && scene.appearance && batch.material < scene.appearance->materials.size())
                material = &scene.appearance->materials[batch.material];
            if (!in_excluded && material && material->opacity <= 0) continue;
            if (scene.instance_bounds && i < scene.instance_bounds->size()) {
                const auto entry = slab_hit(ray, (*scene.instance_bounds)[i]);
                if (!entry) continue;
                // Without a plane nothing beyond the best hit matters; with one, the solids behind
                // the crossing are still counted.
                if (!plane && *entry > best) continue;
            }
            const bool two_sided = in_excluded || (material && material->double_sided);
            const auto mask = !in_excluded && material && scene.appearance ? alpha_mask(*scene.appearance, *material)
                                                                           : std::nullopt;
            CutCount* cut = plane && !two_sided ? &cuts[batch.element_identity.bytes] : nullptr;
            const std::uint64_t count = model::scene::triangle_count(batch);
            for (std::uint64_t k = 0; k < count; ++k) {
                if (k != 0 && k % cancel_stride == 0 && stop()) return hit::Error{std::string(texts::canceled)};
                const auto corners32 = model::scene::world_triangle(batch, k);
                if (!corners32) return hit::Error{std::string(texts::invalid_triangle)};
                std::array<V3, 3> corners{};
                for (std::size_t c = 0; c < 3; ++c)
                    for (std::size_t r = 0; r < 3; ++r) corners[c][r] = (*corners32)[c][r];
                if (cut) {
                    for (const V3& corner : corners) {
                        const double s = side(*plane, corner);
                        cut->above = cut->above || s > 0;
                        cut->below = cut->below || s < 0;
                    }
                    if (crossing) {
                        if (const auto both = intersect(ray, corners, true); both && both->t > *crossing)
                            cut->count += both->det > 0 ? 1 : -1;
                    }
                }
                const auto met = intersect(ray, corners, two_sided);
                if (!met || met->t < near || !(met->t < best)) continue;
                if (plane) {
                    V3 at{};
                    for (std::size_t r = 0; r < 3; ++r) at[r] = ray.origin[r] + met->t * direction[r];
                    if (side(*plane, at) < 0) continue;
                }
                if (mask && !mask_keeps(*mask, batch, k, *met)) continue;
                best = met->t;
                found = hit::Element{batch.element_identity.bytes,
                                     HitDetails{batch.definition_identity.bytes, k + batch.first_source_triangle,
                                                met->det > 0}};
            }
        }
    }

    if (plane && crossing && *crossing >= near && *crossing < far) {
        if (crossing_inside_cut_solids(cuts)) return hit::Nothing{};
    }
    if (found) return *found;
    return hit::Nothing{};
}


}  // namespace

InspectionHit inspect_worker_step(const model::scene::Scene& scene, const camera::OrbitView& camera,
                                  std::array<float, 2> point, float aspect, const PickVisibility& visibility,
                                  const std::function<bool()>& is_cancelled) {
    // Counted only as far as the threshold.
    std::uint64_t triangles = 0;
    if (scene.instances)
        for (const auto& batch : *scene.instances) {
            triangles += model::scene::triangle_count(batch);
            if (triangles >= limits::hierarchy_triangles_from) break;
        }
    return inspect_worker_step(scene, camera, point, aspect, visibility, is_cancelled,
                               triangles >= limits::hierarchy_triangles_from ? PickSearch::Hierarchy
                                                                             : PickSearch::InOrder);
}

InspectionHit inspect_worker_step(const model::scene::Scene& scene, const camera::OrbitView& camera,
                                  std::array<float, 2> point, float aspect, const PickVisibility& visibility,
                                  const std::function<bool()>& is_cancelled, PickSearch search) {
    const auto in_unit = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    if (!in_unit(point[0]) || !in_unit(point[1]) || !std::isnormal(aspect) || !(aspect > 0))
        return hit::Error{std::string(texts::invalid_coordinates)};

    const camera::CameraFrame frame = camera::projection_extent(camera, scene.scale, aspect);
    const double yaw = camera.yaw, pitch = camera.pitch;
    const V3 forward{-std::sin(yaw) * std::cos(pitch), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    const V3 right{std::cos(yaw), 0.0, -std::sin(yaw)};
    const V3 up{-std::sin(yaw) * std::sin(pitch), std::cos(pitch), -std::cos(yaw) * std::sin(pitch)};
    const double half = std::tan(static_cast<double>(frame.vertical_fov) / 2.0);
    const double across = (2.0 * point[0] - 1.0) * aspect * half;
    const double down = (1.0 - 2.0 * point[1]) * half;
    V3 direction{};
    for (std::size_t i = 0; i < 3; ++i) direction[i] = forward[i] + across * right[i] + down * up[i];
    const double length = norm(direction);
    for (auto& c : direction) c /= length;
    const Ray ray{{frame.eye[0], frame.eye[1], frame.eye[2]}, direction};
    const double near = frame.near;
    const double far = frame.far;

    const auto plane = section_of(scene);
    std::optional<double> crossing;
    if (plane) {
        const double facing = (*plane)[0] * direction[0] + (*plane)[1] * direction[1] + (*plane)[2] * direction[2];
        if (facing != 0) {
            const double t = -side(*plane, ray.origin) / facing;
            if (std::isfinite(t)) crossing = t;
        }
    }

    const std::function<bool()> stop = [&] { return is_cancelled && is_cancelled(); };
    if (search == PickSearch::Hierarchy && scene.instances && !scene.instances->empty() && scene.pick_hierarchy) {
        if (stop()) return hit::Error{std::string(texts::canceled)};
        const auto held = scene.pick_hierarchy->get(
            scene.instances, [&]() -> std::shared_ptr<const void> { return make_hierarchy(scene, stop); });
        if (!held) return hit::Error{std::string(texts::canceled)};
        const auto& hierarchy = *static_cast<const PickHierarchy*>(held.get());
        if (hierarchy.usable)
            return pick_through(scene, hierarchy, {ray, near, far, plane, crossing}, visibility, stop);
    }
    return pick_in_order(scene, {ray, near, far, plane, crossing}, visibility, stop);
}

}  // namespace korvel_app::element_links
