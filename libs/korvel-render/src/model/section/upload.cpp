/*
 * Decides for each batch of the model whether the section plane keeps, hides or cuts it, and gives
 * it the matching material and visibility. A run of sync first drops and refreshes shared section
 * materials, then tests whether anything that affects the batches has changed, and returns early
 * if not. Otherwise it classifies bounding boxes against the plane, finds the elements that have
 * geometry on both sides, and redresses the batches whose outcome differs from what they already
 * carry. The state passed in holds the materials, member boxes and last seen inputs between runs,
 * so it must be the same object each time.
 */
#include "korvel_render/model/section/upload.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "korvel_base/trace.hpp"

namespace korvel_render::model::section::upload {

namespace {

using engine::Entity;
using Guid16 = std::array<std::uint8_t, 16>;
// An identifier as an unsigned big-endian 128-bit number, high half first: ordered as its bytes.
using Key128 = std::pair<std::uint64_t, std::uint64_t>;
// Pairs compare high half first, so sorting these keys gives the order of the identifier's bytes
// while costing at most two integer comparisons each.
Key128 key128(const Guid16& id) {
    std::uint64_t high = 0, low = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        high = high << 8 | id[k];
        low = low << 8 | id[8 + k];
    }
    return {high, low};
}

// Expects t within 0 to 1, which the callers ensure by clamping. The ends map to themselves, and
// 0.25 gives 0.0625 × 2.5 = 0.15625.
float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Two scene objects that share one instance list count as the same scene, so a change of plane or
// sky alone keeps the materials and the cached member boxes.
bool same_scene(const std::shared_ptr<const bridge::Scene>& a, const std::shared_ptr<const bridge::Scene>& b) {
    if (!a || !b) return !a && !b;
    return a == b || a->instances == b->instances;
}

// The box of a mesh's finite positions, as the engine bounds it.
std::optional<Aabb> mesh_box(const engine::Mesh& mesh) {
    auto local = engine::culling::local_bounds(mesh.data);
    if (!local) return std::nullopt;
    Aabb box;
    for (int a = 0; a < 3; ++a) {
        box.centre[a] = (local->first[a] + local->second[a]) * 0.5f;
        box.half[a] = (local->second[a] - local->first[a]) * 0.5f;
    }
    return box;
}

// The bounds the engine keeps for a batch: computed once from its mesh and kept on the batch.
struct BatchBounds {
    // Empty when the mesh gave no bounds. The component is still kept, so the mesh is not measured
    // again, and with a plane set the batch is left to the shader.
    std::optional<Aabb> box;
};

// One batch as a run sees it: its components, each table walked once.
struct Row {
    Entity entity;
    model::upload::SourceSurface* surface = nullptr;
    BatchBounds* bounds = nullptr;
    const engine::Matrix* transform = nullptr;
    const model::upload::SourceIds* ids = nullptr;
    const model::upload::regions::Regional* regional = nullptr;
    bool zone_draw = false;
    bool companion = false;
    std::optional<CutClass> plane_class;  // the plane test, once made
};

bool double_sided(const engine::Assets<engine::StandardMaterial>& store, const engine::Handle<engine::StandardMaterial>& h) {
    const auto* m = store.get(h);
    return m && m->double_sided;
}

std::string plane_text(const std::optional<Plane>& plane) {
    if (!plane) return "None";
    std::ostringstream out;
    out << "Some([" << (*plane)[0] << ", " << (*plane)[1] << ", " << (*plane)[2] << ", " << (*plane)[3] << "])";
    return out.str();
}

}  // namespace

// Compares the signed distance d of the box centre with the box's reach r along the plane normal;
// the positive side is kept. For plane (0, 0, 1, -3) and a half height of 0.5, a centre at z = 5
// gives d = 2 and Standard, z = 1 gives d = -2 and Hidden, and z = 3 gives d = 0 and
// ShaderClipped. The normal need not have unit length, as d and r scale together.
CutClass classify_against_plane(const Plane& plane, const std::optional<Aabb>& bounds,
                                const std::optional<engine::Matrix>& transform) {
    // With no box nothing can be proved about the side, so the shader decides per pixel.
    if (!bounds) return CutClass::ShaderClipped;
    Plane p = plane;
    if (transform) {
        // p' = Mᵀ·p: component j is column j of M dotted with p.
        const auto& m = *transform;
        // Taking the plane into the mesh's own space lets the local box be tested as it is,
        // without growing it to fit a rotation.
        for (int j = 0; j < 4; ++j)
            p[j] = m[4 * j] * plane[0] + m[4 * j + 1] * plane[1] + m[4 * j + 2] * plane[2] + m[4 * j + 3] * plane[3];
    }
    const auto& c = bounds->centre;
    const auto& h = bounds->half;
    const float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
    const float r = std::abs(p[0]) * h[0] + std::abs(p[1]) * h[1] + std::abs(p[2]) * h[2];
    // The margin grows with the magnitudes to cover float rounding. A box that only just clears
    // the plane falls through to ShaderClipped, as does one whose distance is not a number, since
    // both comparisons are then false.
    const float t = (std::abs(d) + r + 1.0f) * 0x1p-18f;
    if (d - r > t) return CutClass::Standard;
    if (d + r < -t) return CutClass::Hidden;
    return CutClass::ShaderClipped;
}

// Blends in two overlapping ramps: a runs from x = -8 to 6 and lifts the dark blue to a warm tone,
// b runs from 0 to 25 and lifts that to white. At -8 or below the result is (0.13, 0.17, 0.24), at
// 6 about (1, 0.80, 0.67), and from 25 on (1, 1, 1).
std::array<float, 3> daylight_tint(float x) {
    const float a = smoothstep(std::clamp((x + 8.0f) / 14.0f, 0.0f, 1.0f));
    const float b = smoothstep(std::clamp(x / 25.0f, 0.0f, 1.0f));
    return {0.13f * (1 - a) + a, 0.17f * (1 - a) + a * (b + 0.77f * (1 - b)), 0.24f * (1 - a) + a * (b + 0.61f * (1 - b))};
}

// Transforms each vertex rather than the corners of a local box, which gives the tightest box
// along the world axes. Vertices with a non-finite coordinate are skipped; a member with none left
// has no bounds.
WorldBounds member_bounds(const korvel_app::model::scene::SceneBatch& member) {
    if (!member.mesh) return std::nullopt;
    const auto& t = member.transform;  // row-major 3 × 4
    const auto& pos = member.mesh->positions;
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    bool any = false;
    for (const auto& v : pos) {
        const float x = v[0], y = v[1], z = v[2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            const float w = t[4 * a] * x + t[4 * a + 1] * y + t[4 * a + 2] * z + t[4 * a + 3];
            lo[a] = std::min(lo[a], w);
            hi[a] = std::max(hi[a], w);
        }
    }
    if (!any) return std::nullopt;
    return std::pair{lo, hi};
}

std::optional<Plane> current_plane(const bridge::Scene* scene) {
    if (!scene) return std::nullopt;
    return korvel_app::model::scene::plane_or_default(*scene);
}

RunSummary sync(const bridge::ModelBridge& bridge, Stores stores, engine::World& world, SectionUploadState& state,
                CountDraws* count, const std::optional<Mirror>& mirror) {
    RunSummary summary;
    const bridge::Scene* scene = bridge.scene.get();
    auto clear_caches = [&] {
        state.caches.member_bounds.clear();
        if (count) count->clear_caches(stores.meshes);
    };

    // 1. Scene change.
    if (!same_scene(state.scene, bridge.scene)) {
        // The handles are removed from the store before the map that names them is cleared.
        // Zeroing the batch count below makes the change test pass as soon as the new scene has a
        // batch.
        for (const auto& [key, handle] : state.materials) stores.sections.remove(handle);
        state.materials.clear();
        clear_caches();
        state.plane.reset();
        state.batches = 0;
    }
    // Stored even when the scene counts as the same, so state holds the newest object.
    state.scene = bridge.scene;

    // 2. Pruning.
    for (auto it = state.materials.begin(); it != state.materials.end();) {
        // A section material goes once the standard material it was made from has left its store.
        if (stores.standard.contains(it->first.standard)) {
            ++it;
            continue;
        }
        stores.sections.remove(it->second);
        it = state.materials.erase(it);
    }

    // 3. Glazing inputs.
    const std::array<float, 3> tint = bridge.glass_reflections ? daylight_tint(bridge.environment.altitude)
                                                               : std::array<float, 3>{0, 0, 0};
    const bool enhanced_switch = bridge.environment.enhanced_shading;
    const bool unlit_switch = bridge.lighting == bridge::Lighting::Unlit;
    // Writes neutral values when the effect is off, so that a stale tint or mirror cannot make two
    // otherwise equal materials compare as different.
    auto glazing_values = [&](bool glazing, Section& ext) {
        ext.enhanced = glazing && enhanced_switch;
        if (ext.enhanced) {
            ext.daylight = tint;
            ext.mirror_plane = mirror ? mirror->plane : Plane{0, 0, 0, 0};
            ext.mirror = mirror ? std::optional(mirror->image) : std::nullopt;
        } else {
            ext.daylight = {0, 0, 0};
            ext.mirror_plane = {0, 0, 0, 0};
            ext.mirror.reset();
        }
    };

    // 4. Material refresh: written only where a value differs.
    for (const auto& [key, handle] : state.materials) {
        const auto* standard = stores.standard.get(key.standard);
        const auto* held = stores.sections.get(handle);
        if (!standard || !held) continue;
        // Starts from the held material, so the fields not refreshed here, such as the atlas,
        // region and plane, carry over.
        SectionMaterial want = *held;
        glazing_values(held->extension.glazing, want.extension);
        want.base.unlit = unlit_switch || standard->unlit;
        want.base.emissive = standard->emissive;
        want.base.perceptual_roughness = standard->perceptual_roughness;
        want.base.reflectance = standard->reflectance;
        // The two floats are compared by their bits, because a NaN never equals itself and would
        // cause a write on every run.
        const bool same = want.extension == held->extension && want.base.unlit == held->base.unlit &&
                          want.base.emissive == held->base.emissive &&
                          std::bit_cast<std::uint32_t>(want.base.perceptual_roughness) ==
                              std::bit_cast<std::uint32_t>(held->base.perceptual_roughness) &&
                          std::bit_cast<std::uint32_t>(want.base.reflectance) ==
                              std::bit_cast<std::uint32_t>(held->base.reflectance);
        if (!same) *stores.sections.get_mut(handle) = std::move(want);
    }

    // 5. Change test. The bounds of a batch seen for the first time are taken from its mesh here,
    // and a change of sky availability passes the test as well.
    std::vector<Row> rows;
    rows.reserve(state.batches);
    world.each<surface::SourceSurface>([&](Entity e, surface::SourceSurface& s) { rows.push_back(Row{e, &s}); });
    const auto count_now = static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), UINT32_MAX));
    const bool sky_now = scene && scene->sky_visibility != nullptr;
    bool changed = count_now != state.batches || sky_now != state.sky_available;
    state.batches = count_now;
    // Rows are in entity index order, as every table is walked: a table's entry finds its row by index.
    std::vector<std::uint32_t> slot;
    // The last row has the highest index, which sets the table's size. Rows for entities 3 and 7
    // give eight slots, with slot 3 holding 0, slot 7 holding 1 and the rest marked as unused.
    if (!rows.empty()) slot.assign(rows.back().entity.index + 1, UINT32_MAX);
    for (std::size_t k = 0; k < rows.size(); ++k) slot[rows[k].entity.index] = static_cast<std::uint32_t>(k);
    auto row_of = [&](Entity e) -> Row* {
        if (e.index >= slot.size() || slot[e.index] == UINT32_MAX) return nullptr;
        Row& r = rows[slot[e.index]];
        // The index alone is not enough: the whole entity must match the one the row was made for.
        return r.entity == e ? &r : nullptr;
    };
    world.each<BatchBounds>([&](Entity e, BatchBounds& b) {
        if (Row* r = row_of(e)) r->bounds = &b;
    });
    for (Row& r : rows) {
        if (r.surface->refresh) changed = true;
        if (r.bounds) continue;
        // A batch whose mesh is not in the store yet gets no bounds and is asked again next run.
        // When bounds do arrive its class may change, so the run must go on.
        if (const auto* mesh3d = world.get<engine::Mesh3d>(r.entity))
            if (const auto* mesh = stores.meshes.get(mesh3d->mesh)) {
                world.insert(r.entity, BatchBounds{mesh_box(*mesh)});
                r.bounds = world.get<BatchBounds>(r.entity);
                changed = true;
            }
    }
    const std::optional<Plane> plane = current_plane(scene);
    // State still holds the previous run's inputs here; they are overwritten only after this test.
    if (!changed && plane == state.plane && bridge.zone_visibility == state.zones_visible && bridge.hidden_sources == state.hidden)
        return summary;
    summary.dressed = true;

    // 6. The plane, the zone switch and the mask.
    state.plane = plane;
    state.zones_visible = bridge.zone_visibility;
    state.hidden = bridge.hidden_sources;
    // With no plane the materials get one that lies at distance 1 from every point, which is on
    // the kept side everywhere.
    const Plane material_plane = plane.value_or(Plane{0, 0, 0, 1});
    for (const auto& [key, handle] : state.materials)
        if (const auto* held = stores.sections.get(handle); held && held->extension.plane != material_plane)
            stores.sections.get_mut(handle)->extension.plane = material_plane;

    // 7. The sky flag.
    const bool sky_changed = sky_now != state.sky_available;
    state.sky_available = sky_now;

    // What the batches carry, each table walked once.
    world.each<engine::Transform>([&](Entity e, engine::Transform& t) {
        if (Row* r = row_of(e)) r->transform = &t.matrix;
    });
    world.each<model::upload::SourceIds>([&](Entity e, model::upload::SourceIds& ids) {
        if (Row* r = row_of(e)) r->ids = &ids;
    });
    world.each<model::upload::regions::Regional>([&](Entity e, model::upload::regions::Regional& g) {
        if (Row* r = row_of(e)) r->regional = &g;
    });
    world.each<model::upload::ZoneDraw>([&](Entity e, model::upload::ZoneDraw&) {
        if (Row* r = row_of(e)) r->zone_draw = true;
    });
    world.each<model::upload::AlphaCompanion>([&](Entity e, model::upload::AlphaCompanion&) {
        if (Row* r = row_of(e)) r->companion = true;
    });
    // Reads the plane without a check, so it may be called only when there is one. The same holds
    // for member_class.
    auto classify = [&](const Row& r) {
        return classify_against_plane(*plane, r.bounds ? r.bounds->box : std::nullopt,
                                      r.transform ? std::optional(*r.transform) : std::nullopt);
    };

    const auto* meshes = scene && scene->instances ? scene->instances.get() : nullptr;
    // The members of a merged draw's range that lie inside the grouping and the scene's mesh list.
    auto members_of = [&](const model::upload::regions::Regional& regional, auto&& each) {
        if (!regional.sources || !meshes) return;
        const auto& list = regional.sources->members;
        // The range is half open. One that is reversed or runs past the grouping yields no members
        // at all, while a single index outside the mesh list is merely left out.
        if (regional.start > regional.end || regional.end > list.size()) return;
        for (std::uint64_t k = regional.start; k < regional.end; ++k)
            if (list[k] < meshes->size()) each(list[k]);
    };
    // Boxes are cached by position in the scene's mesh list, so they hold only for that list and
    // are dropped on a scene change. A member without bounds is cached too.
    auto member_box = [&](MemberIndex m) -> const WorldBounds& {
        auto it = state.caches.member_bounds.find(m);
        if (it == state.caches.member_bounds.end())
            it = state.caches.member_bounds.emplace(m, member_bounds((*meshes)[m])).first;
        return it->second;
    };
    auto member_class = [&](MemberIndex m) -> std::optional<CutClass> {
        const auto& wb = member_box(m);
        if (!wb) return std::nullopt;
        Aabb box;
        for (int a = 0; a < 3; ++a) {
            box.centre[a] = (wb->first[a] + wb->second[a]) * 0.5f;
            box.half[a] = (wb->second[a] - wb->first[a]) * 0.5f;
        }
        // Member boxes are already in world space, hence no transform.
        return classify_against_plane(*plane, box, std::nullopt);
    };

    // 10. Count context.
    CountDraws* counting = count && count->has_material() ? count : nullptr;

    // 8. Cut elements: every element with geometry on the kept and on the removed side, as a
    // sorted list for lookups. Only count lists read them, so without a count material they are
    // not gathered.
    std::vector<Key128> cut;
    if (plane && counting) {
        std::vector<std::pair<Key128, std::uint8_t>> marks;  // bit 0 kept side, bit 1 removed side
        auto mark = [&](const Guid16& id, CutClass c) {
            // Standard marks 1, Hidden 2 and ShaderClipped 3. An element with one Standard and one
            // Hidden batch adds up to 3 and counts as cut, though neither batch crosses the plane.
            marks.emplace_back(key128(id), static_cast<std::uint8_t>((c != CutClass::Hidden ? 1 : 0) | (c != CutClass::Standard ? 2 : 0)));
        };
        for (Row& r : rows) {
            if (r.ids) {
                // Kept on the row so that the main loop does not repeat the test.
                r.plane_class = classify(r);
                mark(r.ids->ids[1], *r.plane_class);
            } else if (r.regional) {
                members_of(*r.regional, [&](MemberIndex m) {
                    if (auto c = member_class(m)) mark((*meshes)[m].element_identity.bytes, *c);
                });
            }
        }
        // Brings the marks of one element together. The groups are then walked in key order, so
        // cut comes out sorted and without duplicates, as the binary search in is_cut requires.
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < marks.size();) {
            std::uint8_t sides = 0;
            std::size_t j = k;
            for (; j < marks.size() && marks[j].first == marks[k].first; ++j) sides |= marks[j].second;
            if (sides == 3) cut.push_back(marks[k].first);
            k = j;
        }
    }
    auto is_cut = [&](const Guid16& id) { return !cut.empty() && std::binary_search(cut.begin(), cut.end(), key128(id)); };

    // The double-sided test of the last material asked, as most batches share a few materials.
    std::optional<std::pair<engine::Handle<engine::StandardMaterial>, bool>> last_sided;
    auto two_sided_of = [&](const engine::Handle<engine::StandardMaterial>& h) {
        if (!last_sided || last_sided->first != h) last_sided = std::pair{h, double_sided(stores.standard, h)};
        return last_sided->second;
    };

    // 11. Every batch.
    for (Row& r : rows) {
        const Entity e = r.entity;
        auto* surf = r.surface;
        // 1. Hidden by the view.
        const std::uint32_t i = surf->source_index;
        bool view_hidden;
        // A source index beyond the end of the mask counts as not masked.
        if (i < bridge.hidden_sources.size())
            view_hidden = bridge.hidden_sources[i] != 0 || (r.zone_draw && !bridge.zone_visibility);
        else
            view_hidden = r.zone_draw && !bridge.zone_visibility;
        // 2. Class.
        CutClass cls = CutClass::Standard;
        // Hiding by the view wins over the plane, and without a plane a visible batch is Standard.
        if (view_hidden)
            cls = CutClass::Hidden;
        else if (plane)
            cls = r.plane_class ? *r.plane_class : classify(r);
        (cls == CutClass::Standard ? summary.standard : cls == CutClass::Hidden ? summary.hidden : summary.shader_clipped) += 1;
        // 4. Count list (3: double-sided).
        CountList list;
        // A batch wholly on the kept side can get a list too, because what matters is whether its
        // element is cut, not the batch itself.
        if (plane && cls != CutClass::Hidden && counting && !surf->zone_fill && !r.companion && !two_sided_of(surf->material)) {
            if (r.ids) {
                if (is_cut(r.ids->ids[1])) list = CountList::whole_mesh();
            } else if (r.regional) {
                std::vector<MemberIndex> members;
                members_of(*r.regional, [&](MemberIndex m) {
                    if (is_cut((*meshes)[m].element_identity.bytes)) members.push_back(m);
                });
                if (!members.empty()) list = CountList::of(std::move(members));
            }
        }
        // 5. Skip test.
        const std::optional<CountList> counted = counting ? counting->counted(world, e) : std::nullopt;
        // Equal means either the same non-empty list, or nothing counted and nothing wanted.
        // Without a count material both sides are empty and the test passes.
        const bool same_count = counted ? (!list.is_none() && *counted == list) : list.is_none();
        if (static_cast<std::uint8_t>(cls) == surf->applied_cut && !surf->refresh && !(sky_changed && surf->sky_visibility) &&
            same_count)
            continue;
        // 6.
        surf->applied_cut = static_cast<std::uint8_t>(cls);
        surf->refresh = false;
        ++summary.redressed;
        // Copied before components are added or removed below, so the later steps do not read
        // through the pointer into the table.
        const model::upload::SourceSurface s = *surf;
        CountBatch count_batch{e, std::nullopt, r.regional};
        if (const auto* m = world.get<engine::Mesh3d>(e)) count_batch.mesh = m->mesh;
        // 7. Section material or standard one.
        const bool needs_section =
            s.zone_fill || cls == CutClass::ShaderClipped ||
            (cls == CutClass::Standard && (s.region.has_value() || s.glazing || (s.sky_visibility && sky_now)));
        const engine::Visibility visibility{cls != CutClass::Hidden};
        if (!needs_section) {
            // 8. Standard material.
            world.remove<SectionMeshMaterial>(e);
            world.insert(e, engine::MeshMaterial{s.material});
            world.insert(e, visibility);
            if (counting) counting->sync(world, count_batch, list);
            continue;
        }
        // 9. Section material.
        const auto* standard = stores.standard.get(s.material);
        if (!standard) continue;
        if (counting) counting->sync(world, count_batch, list);
        // Batches with the same standard material and glazing flag share one section material,
        // made when the first of them needs it.
        const MaterialKey key{s.material, s.glazing};
        auto found = state.materials.find(key);
        if (found == state.materials.end()) {
            SectionMaterial made;
            made.base = *standard;
            // The refresh step has already run, so a new material must take the current lighting,
            // plane and glazing values here or it would lack them until a later run.
            if (unlit_switch) made.base.unlit = true;
            if (s.glazing) made.base.transparent = true;  // premultiplied-alpha blending
            // Moves the texture instead of copying the handle: the base is left without one and
            // the extension holds it as the atlas.
            if (s.region) made.extension.atlas = std::exchange(made.base.base_colour_texture, std::nullopt);
            made.extension.plane = material_plane;
            glazing_values(s.glazing, made.extension);
            made.extension.region = s.region;
            made.extension.zone_fill = s.zone_fill;
            made.extension.glazing = s.glazing;
            found = state.materials.emplace(key, stores.sections.add(std::move(made))).first;
        }
        world.remove<engine::MeshMaterial>(e);
        world.insert(e, SectionMeshMaterial{found->second});
        world.insert(e, visibility);
    }

    // 12. End of run.
    if (!plane) clear_caches();
    summary.trace = "Cut batches: generation=" + std::to_string(bridge.generation) + " plane=" + plane_text(plane) +
                    " materials=" + std::to_string(state.materials.size()) + " standard=" + std::to_string(summary.standard) +
                    ", hidden=" + std::to_string(summary.hidden) + ", shader_clipped=" + std::to_string(summary.shader_clipped);
    korvel_base::trace::debug(trace_target, summary.trace);
    return summary;
}

}  // namespace korvel_render::model::section::upload
