#include "korvel_skp/geometry/meshes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "korvel_skp/geometry/lookups.hpp"
#include "korvel_skp/geometry/triangulation.hpp"

namespace korvel_skp::geometry {

namespace {

using decode::Point3;

constexpr double flat_normal = 0.001;
constexpr double min_w = 1e-12;
constexpr double shear_tolerance = 1e-6;
constexpr std::uint64_t cancel_stride = 4096;
// Faces of at most this many loop points look their corners up in a list of their own.
constexpr std::size_t small_face = 16;
// Keys kept beside the maps of builders and their numbers.
constexpr std::size_t known_keys = 8;

double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::optional<std::uint32_t> bits_of(const std::optional<float>& value) {
    if (!value) return std::nullopt;
    return std::bit_cast<std::uint32_t>(*value);
}
std::optional<float> value_of(const std::optional<std::uint32_t>& bits) {
    if (!bits) return std::nullopt;
    return std::bit_cast<float>(*bits);
}

// The face's own plane axes for texture coordinates.
std::pair<Point3, Point3> texture_axes(const Point3& n) {
    const double h = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (h < flat_normal) return {Point3{n[2] >= 0 ? 1.0 : -1.0, 0, 0}, Point3{0, 1, 0}};
    return {Point3{-n[1] / h, n[0] / h, 0}, Point3{-n[2] * n[0] / h, -n[2] * n[1] / h, h}};
}

std::uint64_t coordinate_bits(double c) { return std::bit_cast<std::uint64_t>(c == 0 ? 0.0 : c); }

bool same(const std::optional<float>& a, const std::optional<float>& b) {
    return a.has_value() == b.has_value() && (!a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b));
}

// A side of a face: its material's appearance (resolved once per material) and the face's
// mapping of it; the face's axes are the same for both sides.
struct PlacedSide {
    const SkpSideAppearance* material = nullptr;
    bool mapped = false;
    std::array<double, 9> inverse_mapping{};
};

// Whether the two sides of a face with axes u and v look alike.
bool sides_alike(const PlacedSide& front, const PlacedSide& back, const Point3& u, const Point3& v) {
    const SkpSideAppearance& f = *front.material;
    const SkpSideAppearance& b = *back.material;
    if (f.colour != b.colour || f.texture != b.texture || !same(f.roughness, b.roughness) || !same(f.metalness, b.metalness))
        return false;
    if (!f.texture) return true;
    for (std::size_t i = 0; i < 3; ++i)
        if (!(u[i] == u[i]) || !(v[i] == v[i])) return false;
    if (front.mapped != back.mapped) return false;
    if (front.mapped)
        for (std::size_t i = 0; i < 9; ++i)
            if (!(front.inverse_mapping[i] == back.inverse_mapping[i])) return false;
    return f.scale_x == b.scale_x && f.scale_y == b.scale_y;
}

DecodeError cancelled() { return DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"); }

std::optional<std::string> name_of(const decode::DecodedModel& model, std::optional<std::uint64_t> reference) {
    if (const decode::MaterialRecord* m = material_by_id(model, reference)) return m->name;
    return std::nullopt;
}

}  // namespace

void VertexTable::start(std::size_t corners, std::size_t vertices) {
    if (++stamp_ == 0) {
        // The stamp came round: every head is cleared once.
        for (Head& head : heads_) head.stamp = 0;
        stamp_ = 1;
    }
    if (heads_.size() < vertices) heads_.resize(vertices);
    // A corner's texture coordinates come from its face's plane, so corners are shared only
    // between faces of one plane and most are keys of their own.
    entries_.clear();
    entries_.reserve(corners);
}

std::optional<float> SkpMeshKey::roughness() const { return value_of(roughness_bits); }
std::optional<float> SkpMeshKey::metalness() const { return value_of(metalness_bits); }

namespace {

// The loops of `resolve_loops` into `out`, whose lists are reused from face to face.
void resolve_loops_into(const decode::DecodedFace& face, const EntityView<decode::EdgeEnds>& edges,
                        std::vector<std::vector<std::uint64_t>>& out) {
    std::size_t kept = 0;
    // A loop's edges mostly have numbers next to one another.
    std::size_t hint = 0;
    for (const auto& loop : face.loops) {
        if (kept == out.size()) out.emplace_back();
        std::vector<std::uint64_t>& ids = out[kept];
        ids.clear();
        for (const decode::EdgeUse& use : loop) {
            const auto* entry = edges.find_entry(use.edge, hint);
            if (!entry) continue;
            const decode::EdgeEnds* edge = &entry->second;
            const std::optional<std::uint64_t> vertex = use.direction == 1 ? edge->start() : edge->end();
            if (!vertex || (!ids.empty() && ids.back() == *vertex)) continue;
            ids.push_back(*vertex);
        }
        if (ids.size() > 1 && ids.back() == ids.front()) ids.pop_back();
        if (!ids.empty()) ++kept;
    }
    out.resize(kept);
}

}  // namespace

std::vector<std::vector<std::uint64_t>> resolve_loops(const decode::DecodedFace& face, const decode::EntitySet& set) {
    std::vector<std::vector<std::uint64_t>> out;
    resolve_loops_into(face, EntityView<decode::EdgeEnds>(set.edges), out);
    return out;
}

decode::legacy::DecodeResult<MeshBuilders> build_meshes(const decode::DecodedModel& model, const decode::EntitySet& set,
                                                        const std::vector<const decode::DecodedFace*>& faces,
                                                        const MeshInputs& inputs, SkpTextureTable& textures,
                                                        std::uint64_t& vertex_budget, const SkpCancel& cancel) {
    VertexTable table;
    return build_meshes(model, set, faces, inputs, textures, vertex_budget, cancel, table);
}

void shape_faces(const decode::EntitySet& set, std::span<const decode::DecodedFace* const> faces, FaceShapes& out) {
    std::size_t uses = 0;
    for (const decode::DecodedFace* face : faces)
        for (const auto& loop : face->loops) uses += loop.size();
    const EntityView<decode::EdgeEnds> edges(set.edges, uses);
    const EntityView<Point3> vertices(set.vertices, uses);
    std::vector<std::vector<std::uint64_t>> loops;
    std::vector<Triangle> triangles;
    FaceCutRoom cut_room;
    for (const decode::DecodedFace* face : faces) {
        resolve_loops_into(*face, edges, loops);
        if (!loops.empty()) {
            triangulate_face_into(vertices, loops, face->normal, triangles, cut_room);
            for (const auto& loop : loops) {
                out.points.insert(out.points.end(), loop.begin(), loop.end());
                out.loop_ends.push_back(out.points.size());
            }
            out.triangles.insert(out.triangles.end(), triangles.begin(), triangles.end());
        }
        out.face_loops.push_back(out.loop_ends.size());
        out.face_triangles.push_back(out.triangles.size());
    }
}

decode::legacy::DecodeResult<MeshBuilders> build_meshes(const decode::DecodedModel& model, const decode::EntitySet& set,
                                                        const std::vector<const decode::DecodedFace*>& faces,
                                                        const MeshInputs& inputs, SkpTextureTable& textures,
                                                        std::uint64_t& vertex_budget, const SkpCancel& cancel, VertexTable& table,
                                                        const ShapedFaces* shapes) {
    MeshBuilders out;
    // The builders are numbered in the order they are made; the number is part of a vertex's key
    // in the one table of all of them.
    std::map<SkpMeshKey, std::uint32_t> ordinals;
    // The loop points, and at most as many triangles as the faces can give: n - 2 for n points,
    // and two more for each hole.
    std::size_t uses = 0, triangle_bound = 0;
    for (const decode::DecodedFace* face : faces) {
        std::size_t points = 0;
        for (const auto& loop : face->loops) points += loop.size();
        uses += points;
        if (points >= 2) triangle_bound += points - 2 + 2 * (face->loops.size() - 1);
    }
    table.start(uses, set.vertices.size());
    // The builder and number of the key the last face's side went to, for each side: faces in a
    // row mostly share them.
    struct LastKey {
        std::optional<SkpMeshKey> key;
        SkpMeshBuilder* builder = nullptr;
        std::uint32_t ordinal = 0;
        // The appearance the key was made from (entries of `sides` stay put), and whether the
        // sides were alike: the same two make the same key.
        const SkpSideAppearance* material = nullptr;
        bool alike = false;
    };
    std::array<LastKey, 2> last_keys{};
    // The first few keys with their builders and numbers, compared in turn before the maps are
    // asked (a builder stays where it is in its map).
    struct Known {
        SkpMeshKey key;
        SkpMeshBuilder* builder;
        std::uint32_t ordinal;
    };
    std::vector<Known> known;
    // The names and each side's appearance of the last face's materials (map entries stay put).
    const std::shared_ptr<const MaterialNames>* last_names = nullptr;
    std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> last_materials;
    struct LastSide {
        const SkpSideAppearance* resolved = nullptr;
        std::optional<std::uint64_t> material;
    };
    std::array<LastSide, 2> last_side{};
    std::map<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>, std::shared_ptr<const MaterialNames>> names;
    std::map<std::pair<std::optional<std::uint64_t>, std::uint8_t>, SkpSideAppearance> sides;
    std::vector<std::vector<std::uint64_t>> loops;
    const EntityView<decode::EdgeEnds> edges(set.edges, uses);
    const EntityView<Point3> vertices(set.vertices, uses);
    std::vector<Triangle> triangles;
    FaceCutRoom cut_room;
    // The vertex entries of a small face's corners, looked up once for all its triangles (a
    // missing vertex is noted as such and fails where a triangle first uses it); reused from face
    // to face.
    using VertexEntry = EntityView<Point3>::Entry;
    std::vector<std::pair<std::uint64_t, const VertexEntry*>> corners_of_face;
    for (std::size_t at = 0; at < faces.size(); ++at) {
        const decode::DecodedFace* face = faces[at];
        if (cancel && cancel()) return std::unexpected(cancelled());
        if (shapes) {
            // The face's loops and triangles as they were found before, into the lists reused
            // from face to face.
            const FaceShapes& run = shapes->runs[at / shapes->run];
            const std::size_t k = at % shapes->run;
            const std::size_t first_loop = k == 0 ? 0 : run.face_loops[k - 1];
            loops.resize(run.face_loops[k] - first_loop);
            for (std::size_t l = 0; l < loops.size(); ++l) {
                const std::size_t from = first_loop + l == 0 ? 0 : run.loop_ends[first_loop + l - 1];
                loops[l].assign(run.points.begin() + static_cast<std::ptrdiff_t>(from),
                                run.points.begin() + static_cast<std::ptrdiff_t>(run.loop_ends[first_loop + l]));
            }
            if (loops.empty()) continue;
            const std::size_t first_triangle = k == 0 ? 0 : run.face_triangles[k - 1];
            triangles.assign(run.triangles.begin() + static_cast<std::ptrdiff_t>(first_triangle),
                             run.triangles.begin() + static_cast<std::ptrdiff_t>(run.face_triangles[k]));
        } else {
            resolve_loops_into(*face, edges, loops);
            if (loops.empty()) continue;
            triangulate_face_into(vertices, loops, face->normal, triangles, cut_room);
        }
        corners_of_face.clear();
        std::size_t loop_points = 0;
        for (const auto& loop : loops) loop_points += loop.size();
        // Without a search in the table, a corner's entry is taken from it straight away.
        const bool listed = !vertices.direct() && loop_points <= small_face;
        if (listed)
            for (const auto& loop : loops)
                for (const std::uint64_t id : loop) {
                    corners_of_face.emplace_back(id, vertices.find_entry(id));
                }
        auto entry_of = [&](std::uint64_t id) -> const VertexEntry* {
            if (listed) {
                for (const auto& [known, p] : corners_of_face)
                    if (known == id) return p;
            }
            return vertices.find_entry(id);
        };
        const auto axes = texture_axes(face->normal);
        const Point3 u = axes.first, v = axes.second;
        // Faces in a row mostly have the materials of the face before them.
        const std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> materials{face->material_ref, face->back_material_ref};
        if (!last_names || last_materials != materials) {
            auto& named = names[materials];
            if (!named) named = std::make_shared<const MaterialNames>(name_of(model, face->material_ref), name_of(model, face->back_material_ref));
            last_names = &named;
            last_materials = materials;
        }
        const std::shared_ptr<const MaterialNames>& pair = *last_names;
        // A material's appearance is resolved once per side (the first time registers its
        // texture, as before); the face adds its mapping and axes.
        auto side_of = [&](std::optional<std::uint64_t> material, std::uint8_t which, const Rgba& colour,
                           const std::optional<std::array<double, 9>>& mapping) {
            LastSide& last = last_side[which];
            if (!last.resolved || last.material != material) {
                auto [at, added] = sides.try_emplace({material, which});
                if (added) at->second = resolve_material_appearance(model, material, inputs.inherited, colour, textures);
                last = {&at->second, material};
            }
            PlacedSide side{last.resolved};
            if (mapping) {
                side.mapped = true;
                side.inverse_mapping = inverse_texture_mapping(*mapping);
            }
            return side;
        };
        const PlacedSide front = side_of(face->material_ref, 0, inputs.front_colour, face->front_texture_frame.optional());
        const PlacedSide back = side_of(face->back_material_ref, 1, inputs.back_colour, face->back_texture_frame.optional());
        const bool alike = sides_alike(front, back, u, v);

        auto emit = [&](const PlacedSide& placed, std::uint8_t which) -> decode::legacy::DecodeResult<void> {
            const SkpSideAppearance& material = *placed.material;
            auto& [last_key, last_builder, last_ordinal, last_material, last_alike] = last_keys[which];
            const bool same_appearance = last_material == &material && last_alike == alike;
            last_material = &material;
            last_alike = alike;
            if (!same_appearance) {
                const SkpMeshKey key{material.colour, alike, material.texture, bits_of(material.roughness), bits_of(material.metalness)};
                if (!last_key || *last_key != key) {
                    last_key = key;
                    const auto seen = std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.key == key; });
                    if (seen != known.end()) {
                        last_builder = seen->builder;
                        last_ordinal = seen->ordinal;
                    } else {
                        const bool first_builder = out.empty();
                        last_builder = &out[key];
                        if (first_builder) {
                            // Mostly every face goes to one builder, its corners mostly vertices of their
                            // own: the first is given that room at once rather than grown to it, within
                            // the vertex budget left.
                            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(uses, vertex_budget));
                            last_builder->positions.reserve(room);
                            last_builder->uvs.reserve(room);
                            last_builder->normals.reserve(room);
                            last_builder->triangles.reserve(triangle_bound);
                            last_builder->face_runs.reserve(faces.size());
                        }
                        last_ordinal = ordinals.try_emplace(key, static_cast<std::uint32_t>(ordinals.size())).first->second;
                        if (known.size() < known_keys) known.push_back({key, last_builder, last_ordinal});
                    }
                }
            }
            SkpMeshBuilder& builder = *last_builder;
            builder.face_runs.push_back({pair, builder.triangles.size(), static_cast<std::uint8_t>(alike ? 2 : which)});
            const Point3 n = which == 0 ? face->normal : Point3{-face->normal[0], -face->normal[1], -face->normal[2]};
            // What every corner of the side asks, read once: the builder's pushes may not alter it.
            const bool mapped = placed.mapped;
            const std::array<double, 9>& m = placed.inverse_mapping;
            const double scale_x = material.scale_x, scale_y = material.scale_y;
            const std::uint32_t ordinal = last_ordinal;
            // A corner has the same key for every triangle of the side: the first finds or
            // enters it and notes its vertex for the others.
            table.next_side();
            std::uint64_t count = 0;
            for (const Triangle& t : triangles) {
                if (count++ % cancel_stride == 0 && cancel && cancel()) return std::unexpected(cancelled());
                const std::array<std::uint64_t, 3> corners = which == 0 ? t : Triangle{t[0], t[2], t[1]};
                std::array<std::uint64_t, 3> triangle{};
                for (std::size_t c = 0; c < 3; ++c) {
                    const VertexEntry* found = entry_of(corners[c]);
                    if (!found)
                        return std::unexpected(DecodeError(DecodeErrorKind::OutOfRange,
                                                           "map::at: vertex " + std::to_string(corners[c]) + " not found"));
                    const std::size_t place = vertices.place_of(found);
                    std::uint64_t i = 0;
                    bool summed = false;
                    if (!table.noted(place, i)) {
                        const Point3& p = found->second;
                        const double s = dot(p, u), tt = dot(p, v);
                        double cu = s, cv = tt;
                        if (mapped) {
                            double w = m[2] * s + m[5] * tt + m[8];
                            if (std::abs(w) < min_w) w = 1;
                            cu = (m[0] * s + m[3] * tt + m[6]) / w;
                            cv = (m[1] * s + m[4] * tt + m[7]) / w;
                        }
                        cu /= scale_x;
                        cv /= scale_y;
                        bool inserted = false;
                        i = table.find_or_add(place, {coordinate_bits(cu), coordinate_bits(cv), ordinal, which},
                                              builder.positions.size(), inserted);
                        if (inserted) {
                            // The index is dropped with the failure.
                            if (vertex_budget == 0)
                                return std::unexpected(
                                    DecodeError(DecodeErrorKind::ResourceLimit, "SketchUp model exceeds the vertex budget"));
                            --vertex_budget;
                            builder.positions.push_back(p);
                            builder.uvs.push_back({static_cast<float>(cu == 0 ? 0.0 : cu), static_cast<float>(cv == 0 ? 0.0 : cv)});
                            // A new vertex's sum is its first normal added to zero, made as it is
                            // entered rather than read back from the list (0 + -0 is +0, as always).
                            builder.normals.push_back({0.0 + n[0], 0.0 + n[1], 0.0 + n[2]});
                            summed = true;
                        }
                        // Normals only grow within a call: a noted index stays good.
                        if (i >= builder.normals.size())
                            return std::unexpected(DecodeError(DecodeErrorKind::OutOfRange, "missing accumulated vertex normal"));
                        table.note(place, i);
                    }
                    if (!summed)
                        for (std::size_t k = 0; k < 3; ++k) builder.normals[i][k] += n[k];
                    triangle[c] = i;
                }
                builder.triangles.push_back(triangle);
            }
            return {};
        };
        if (auto emitted = emit(front, 0); !emitted) return std::unexpected(emitted.error());
        if (!alike)
            if (auto emitted = emit(back, 1); !emitted) return std::unexpected(emitted.error());
    }
    return out;
}

Transform compose_transforms(const Transform& a, const Transform& b) {
    Transform out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 4; ++j)
            out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
        out[4 * i + 3] += a[4 * i + 3];
    }
    return out;
}

std::vector<float> flip_texture_v(const std::vector<float>& uv) {
    std::vector<float> out;
    out.reserve(uv.size());
    for (std::size_t i = 0; i + 1 < uv.size(); i += 2) {
        out.push_back(uv[i]);
        out.push_back(1.0f - uv[i + 1]);
    }
    return out;
}

std::expected<void, SkpFailure> split_sheared_mesh(std::vector<SkpSceneMesh>& meshes,
                                                   std::map<SkpId, std::vector<SkpFaceRun>>& face_runs,
                                                   std::vector<SkpScenePlacement>& placements, std::uint64_t scene_vertices,
                                                   const SkpBudgets& budgets) {
    std::uint64_t count = scene_vertices;
    for (SkpScenePlacement& placement : placements) {
        const Transform& t = placement.transform;
        std::array<Vec3, 3> axes{};
        for (std::size_t c = 0; c < 3; ++c) {
            const Vec3 axis{t[c], t[4 + c], t[8 + c]};
            const double length = std::hypot(std::hypot(axis[0], axis[1]), axis[2]);
            axes[c] = {axis[0] / length, axis[1] / length, axis[2] / length};
        }
        const bool shears = std::abs(dot(axes[0], axes[1])) > shear_tolerance || std::abs(dot(axes[0], axes[2])) > shear_tolerance ||
                            std::abs(dot(axes[1], axes[2])) > shear_tolerance;
        if (!shears) continue;
        if (placement.mesh >= meshes.size())
            return std::unexpected(SkpFailure{SkpFailureKind::Malformed, "placement of a missing mesh"});
        const SkpSceneMesh source = meshes[placement.mesh];
        const std::uint64_t n = source.positions.size();
        count = count > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max() : count + n;
        if (count > budgets.vertices)
            return std::unexpected(SkpFailure{SkpFailureKind::OverBudget,
                                              "SketchUp model exceeds " + std::to_string(budgets.vertices) + " vertices"});
        const double l00 = t[0], l01 = t[1], l02 = t[2], l10 = t[4], l11 = t[5], l12 = t[6], l20 = t[8], l21 = t[9], l22 = t[10];
        const std::array<double, 9> cofactors{l11 * l22 - l12 * l21, l12 * l20 - l10 * l22, l10 * l21 - l11 * l20,
                                              l02 * l21 - l01 * l22, l00 * l22 - l02 * l20, l01 * l20 - l00 * l21,
                                              l01 * l12 - l02 * l11, l02 * l10 - l00 * l12, l00 * l11 - l01 * l10};
        const double d = l00 * cofactors[0] + l01 * cofactors[1] + l02 * cofactors[2];
        std::array<double, 9> normal_matrix = cofactors;
        if (d < 0)
            for (double& x : normal_matrix) x = -x;

        SkpSceneMesh copy;
        copy.mesh_id = SkpIdBuilder("sheared-mesh").add(source.mesh_id).add(placement.element).id();
        copy.positions.reserve(n);
        for (const Vec3& p : source.positions)
            copy.positions.push_back({t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3], t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7],
                                      t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]});
        turn_normals(source.normals, normal_matrix, copy.normals);
        copy.uvs = source.uvs;
        copy.submeshes = source.submeshes;
        copy.triangles = source.triangles;
        if (d < 0)
            for (auto& tri : copy.triangles) std::swap(tri[1], tri[2]);
        copy.definition_id = source.definition_id;
        copy.source_definition_id = placement.element;
        if (const auto runs = face_runs.find(source.mesh_id); runs != face_runs.end()) {
            auto kept = runs->second;
            face_runs.insert_or_assign(copy.mesh_id, std::move(kept));
        }
        placement.mesh = meshes.size();
        placement.transform = identity_transform;
        placement.mirrored = false;
        meshes.push_back(std::move(copy));
    }
    return {};
}

}  // namespace korvel_skp::geometry
