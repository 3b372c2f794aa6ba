/*
 * Makes the line outlines of zone elements and finds the one that belongs to a batch. A definition
 * with listed edges uses them as given; otherwise its triangles are reduced to border and crease
 * edges. Points come out in renderer axes, two in a row forming one line, relative to the same
 * centre as the definition's meshes, so a batch's transform fits both. The order of use is to
 * estimate the memory, build the outlines, and narrow the zones to those with batches once the
 * batches exist.
 */
#include "korvel_app/model/scene_zones.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_base/vecmath.hpp"

namespace korvel_app::model::scene_zones {

namespace {

using korvel_vuve::model::ModelDefinition;
using korvel_vuve::model::ResidentModel;
using Point = std::array<double, 3>;

constexpr std::uint64_t cancel_interval = 1024;
// About 0.8 degrees: faces that differ by less count as flat.
constexpr double crease_cosine = 0.9999;
constexpr std::string_view scene_memory_overflow_text = "Model geometry allocation overflow";

std::unexpected<std::string> failed(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<std::uint64_t, std::string> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return failed(overflow_text);
    return out;
}

std::expected<std::uint64_t, std::string> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return failed(overflow_text);
    return out;
}

// Points compare by the bit patterns of x, then y, then z, read as unsigned integers.
bool point_less(const Point& a, const Point& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        // Bit order is not numeric order, as -1.0 sorts after 2.0 because of its sign bit. It is
        // still a strict total order, even for NaN, which is what a map key needs.
        const auto x = std::bit_cast<std::uint64_t>(a[i]), y = std::bit_cast<std::uint64_t>(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// Adding 0.0 turns -0.0 into 0.0 and leaves other numbers alone. The two zeros have different
// bits, so one edge could otherwise end up under two keys.
Point positive_zero(const Point& p) { return {p[0] + 0.0, p[1] + 0.0, p[2] + 0.0}; }

void add_edge(EdgeMap& edges, const Point& a, const Point& b, const Point& normal) {
    const Point p = positive_zero(a), q = positive_zero(b);
    // Neighbouring triangles usually run along a shared edge in opposite directions; sorting the
    // ends gives both the same key.
    const EdgePoints key = point_less(q, p) ? EdgePoints{q, p} : EdgePoints{p, q};
    const auto [at, inserted] = edges.try_emplace(key, EdgeFaces{normal, false, false});
    if (inserted) return;
    const Point& seen = at->second.normal;
    // Later faces are compared with the first face's normal. The absolute value makes opposite
    // windings count as flat, while faces at a right angle give 0 and mark a crease.
    if (std::fabs(normal[0] * seen[0] + normal[1] * seen[1] + normal[2] * seen[2]) < crease_cosine)
        at->second.crease = true;
    at->second.shared = true;
}

std::expected<OutlinePoints, std::string> triangle_outline(const ModelDefinition& definition, const Point& centre,
                                                           const std::function<bool()>& is_cancelled) {
    EdgeMap edges;
    const auto& positions = definition.positions;
    for (std::size_t t = 0; t < definition.triangles.size(); ++t) {
        // Asks at triangle 0, 1024, 2048 and so on, so even a small definition asks once.
        if (t % cancel_interval == 0 && is_cancelled()) return failed(canceled_text);
        const auto& triangle = definition.triangles[t];
        // All three corners are checked before any position is read.
        for (const std::uint32_t v : triangle)
            if (v >= positions.size()) return failed(invalid_vertex_text);
        const Point& a = positions[triangle[0]];
        const Point& b = positions[triangle[1]];
        const Point& c = positions[triangle[2]];
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Point w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        Point n = korvel_base::vecmath::cross(u, w);
        const double length = std::hypot(std::hypot(n[0], n[1]), n[2]);
        // A triangle without area has no normal to compare, so it adds no edges.
        if (length == 0 || !std::isfinite(length)) continue;
        n = {n[0] / length, n[1] / length, n[2] / length};
        add_edge(edges, a, b, n);
        add_edge(edges, b, c, n);
        add_edge(edges, c, a, n);
    }
    std::optional<std::string> failure;
    OutlinePoints points = collect_edge_outline(std::move(edges), centre, failure);
    if (failure) return std::unexpected(std::move(*failure));
    return points;
}

// Zone definitions in index order: those a zone placement names, or without placements those
// whose element is a zone.
std::set<std::uint64_t> zone_definitions(const ResidentModel& model) {
    // With placements, the placed element's identity decides; the definition's own identity counts
    // only when there are none.
    if (!model.instances.empty()) return collect_zone_definitions(model.instances, model.rooms);
    std::set<std::uint64_t> out;
    for (std::size_t d = 0; d < model.definitions.size(); ++d)
        if (model.rooms.contains(model.definitions[d].element_identity)) out.insert(d);
    return out;
}

}  // namespace

bool EdgeOrder::operator()(const EdgePoints& a, const EdgePoints& b) const {
    if (point_less(a[0], b[0])) return true;
    if (point_less(b[0], a[0])) return false;
    return point_less(a[1], b[1]);
}

OutlinePoints collect_edge_outline(EdgeMap edges, const Point& centre, std::optional<std::string>& failure) {
    OutlinePoints points;
    for (const auto& [key, faces] : edges) {
        // An edge is dropped when it is shared and flat. A square of two triangles has 5 edges,
        // loses its diagonal and yields 8 points; a cube of 12 triangles keeps 12 of its 18 edges.
        if (faces.shared && !faces.crease) continue;
        for (const Point& p : key) {
            auto offset = scene::renderer_offset(p, centre);
            if (!offset) {
                // The points returned alongside a failure are incomplete, so callers must look at
                // failure first.
                failure = std::move(offset.error());
                return points;
            }
            points.push_back(*offset);
        }
    }
    return points;
}

// Listed pairs are kept in their order, without removing duplicates or testing for creases.
OutlinePoints collect_pair_outline(const std::vector<Point>& positions, const Point& centre,
                                   const std::vector<std::array<std::uint32_t, 2>>& pairs,
                                   std::optional<std::string>& failure) {
    OutlinePoints points;
    for (const auto& pair : pairs) {
        for (const std::uint32_t v : pair) {
            if (v >= positions.size()) {
                failure = std::string(invalid_vertex_text);
                return points;
            }
            auto offset = scene::renderer_offset(positions[v], centre);
            if (!offset) {
                failure = std::move(offset.error());
                return points;
            }
            points.push_back(*offset);
        }
    }
    return points;
}

std::set<std::uint64_t> collect_zone_definitions(const std::vector<korvel_vuve::model::ModelInstance>& placements,
                                                 const std::set<ModelGuid>& zones) {
    // Placements that share a definition collapse to one index. Indices are not range-checked
    // here, so callers must do that before using them.
    std::set<std::uint64_t> out;
    for (const auto& placement : placements)
        if (zones.contains(placement.identity)) out.insert(placement.definition);
    return out;
}

std::set<ModelGuid> collect_present_identities(const std::vector<scene::SceneBatch>& batches,
                                               const std::set<ModelGuid>& identities) {
    std::set<ModelGuid> out;
    for (const auto& batch : batches)
        if (identities.contains(batch.element_identity)) out.insert(batch.element_identity);
    return out;
}

std::expected<std::uint64_t, std::string> estimate(const ResidentModel& model) {
    if (model.rooms.empty()) return 0;
    std::uint64_t edges = 0, largest = 0, count = 0;
    for (const std::uint64_t d : zone_definitions(model)) {
        if (d >= model.definitions.size()) continue;  // the batch estimate refuses such a placement
        const ModelDefinition& definition = model.definitions[d];
        ++count;
        if (const auto listed = model.room_edges.find(definition.identity); listed != model.room_edges.end()) {
            // One listed pair is one line, whereas triangles are charged three edges apiece, as if
            // none were shared.
            edges = TRY(add(edges, listed->second.size()));
        } else {
            edges = TRY(add(edges, TRY(mul(3, definition.triangles.size()))));
            // Listed pairs need no edge map, so just the definitions outlined from triangles count
            // here.
            largest = std::max<std::uint64_t>(largest, definition.triangles.size());
        }
    }
    // An edge's two points take 24 bytes, so 48 also covers a list whose capacity is twice its
    // size. Twelve triangles give 36 edges and 1728 bytes.
    std::uint64_t bytes = TRY(mul(48, edges));
    bytes = TRY(add(bytes, TRY(mul(512, largest))));
    bytes = TRY(add(bytes, TRY(mul(128, count))));
    bytes = TRY(add(bytes, TRY(mul(256, model.rooms.size()))));
    return add(bytes, 4096);
}

std::expected<std::map<scene::ZoneOutlineKey, OutlinePoints>, std::string> build_outlines(
    const ResidentModel& model, const std::function<bool()>& is_cancelled) {
    std::map<scene::ZoneOutlineKey, OutlinePoints> outlines;
    const std::set<std::uint64_t> zone = zone_definitions(model);
    const Point scene_centre =
        scene::centre(Bounds{{model.bounds.min[0], model.bounds.min[1], model.bounds.min[2]},
                             {model.bounds.max[0], model.bounds.max[1], model.bounds.max[2]}});
    for (std::size_t d = 0; d < model.definitions.size(); ++d) {
        // Asked before the zone test, so a long run of other definitions can still be cancelled.
        if (is_cancelled()) return failed(canceled_text);
        if (!zone.contains(d)) continue;
        const ModelDefinition& definition = model.definitions[d];
        // This must match the centre the meshes were made with: the definition's own when there
        // are placements, the scene's when there are none. Otherwise lines and surfaces would
        // drift apart.
        const Point centre = model.instances.empty() ? scene_centre : TRY(scene::definition_centre(definition.positions));
        OutlinePoints points;
        if (const auto listed = model.room_edges.find(definition.identity); listed != model.room_edges.end()) {
            std::optional<std::string> failure;
            points = collect_pair_outline(definition.positions, centre, listed->second, failure);
            if (failure) return std::unexpected(std::move(*failure));
        } else {
            points = TRY(triangle_outline(definition, centre, is_cancelled));
        }
        // Empty outlines are not stored, so a lookup finds nothing for them. If two definitions
        // share identity and part, the later one replaces the earlier.
        if (!points.empty()) outlines.insert_or_assign({definition.identity, definition.part_identity}, std::move(points));
    }
    return outlines;
}

void retain_present(scene::SceneZones& zones, const std::vector<scene::SceneBatch>& batches) {
    // Must come first, since the test below reads the narrowed set.
    zones.identities = collect_present_identities(batches, zones.identities);
    // std::all_of is true for an empty list, so the first condition keeps a scene without zones
    // from counting as all zones.
    zones.all_zones = !zones.identities.empty() &&
                      std::all_of(batches.begin(), batches.end(), [&](const scene::SceneBatch& batch) {
                          return zones.identities.contains(batch.element_identity);
                      });
}

const OutlinePoints* outline_for(const scene::SceneZones& zones, const scene::SceneBatch& batch) {
    // Batches cut from one definition share its outline, so it goes with the batch that starts at
    // source triangle 0 and is not drawn again for the others.
    if (batch.first_source_triangle != 0) return nullptr;
    // Outlines are keyed by definition, which an element that is no zone may share, so the placed
    // identity is tested as well.
    if (!scene::instance_lookup(zones.identities, batch.element_identity)) return nullptr;
    return scene::zone_outline(zones, batch.definition_identity, batch.part_identity);
}

std::expected<std::uint64_t, std::string> memory_bytes(const scene::SceneZones& zones) {
    // Part of the scene's accounting, whose overflow has the geometry text.
    std::uint64_t bytes = 0;
    bool overflow = __builtin_mul_overflow(std::uint64_t{64}, zones.identities.size(), &bytes);
    for (const auto& [key, points] : zones.outlines) {
        std::uint64_t outline = 0;
        // Once set, the flag stays set and stops further arithmetic, so one test after the loop is
        // enough. Two identities and one outline with room for 24 points come to 128 + 288 + 128 =
        // 544 bytes.
        overflow = overflow || __builtin_mul_overflow(std::uint64_t{12}, points.capacity(), &outline) ||
                   __builtin_add_overflow(outline, std::uint64_t{128}, &outline) ||
                   __builtin_add_overflow(bytes, outline, &bytes);
    }
    if (overflow) return failed(scene_memory_overflow_text);
    return bytes;
}

}  // namespace korvel_app::model::scene_zones
