/*
 * Loads the SDA model of one occurrence into a ResidentModel. load picks the member, reads its
 * header, table and catalog through a MemberSource and passes them to build, which reserves the
 * estimated memory, converts materials, reads the first mesh of each drawn object and prepares
 * textures last. All objects draw on one vertex budget, one material range count and one bounding
 * box. Source failures cross korvel_sda as that library's own error type, so MemberSource keeps
 * the full VuveError and load reports that one first.
 */
#include "korvel_vuve/model/sda/resident.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/appearance.hpp"
#include "korvel_vuve/model/sda/texture.hpp"

namespace korvel_vuve::model::sda::resident {

namespace {

using korvel_sda::catalog::Instance;
using korvel_sda::catalog::Mesh;
using korvel_sda::catalog::Object;

constexpr std::string_view no_triangles = "Model has no drawable triangles";

// Placement values of an instance, in file order.
namespace placement {
// Each constant is the first index of its group: scale 0 to 2, angles 3 to 5, translation 6 to 8,
// reserved 9 and 10.
constexpr std::size_t scale = 0;
constexpr std::size_t angles = 3;
constexpr std::size_t translation = 6;
constexpr std::size_t reserved = 9;
}  // namespace placement

// An object is drawn when its first mesh has triangles and it has instances.
bool drawn(const Object& object) {
    // The emptiness test has to come before front(). build_object empties the mesh list, so this
    // turns false for an object once it has been built.
    return !object.meshes.empty() && object.meshes.front().triangle_count > 0 && !object.instances.empty();
}

bool has_room_instance(const Object& object, const std::set<ModelGuid>& rooms) {
    return std::any_of(object.instances.begin(), object.instances.end(),
                       [&rooms](const Instance& i) { return rooms.contains(ModelGuid{i.identity.bytes}); });
}

// Clamps at the largest value instead of wrapping, so an oversized sum can't end up as a small
// reservation.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The bytes the model will keep, before any geometry is read.
VuveResult<std::uint64_t> retained_estimate(const korvel_sda::catalog::Catalog& catalog,
                                            const std::set<ModelGuid>& rooms, const CancelProbe& cancel) {
    std::uint64_t total = 4'096 + 128 * (catalog.materials.size() + catalog.textures.size());
    for (const Object& object : catalog.objects) {
        TRY(check_canceled(cancel, loading_canceled_text));
        if (!drawn(object)) continue;
        // An object with 100 vertices, 200 triangles, one material range and two instances counts
        // 5600 + 2400 + 48 + 512 + 512 = 9072 bytes.
        const Mesh& mesh = object.meshes.front();
        // The catalog's count limits keep every term far below 2^64; only the sum can pass it.
        std::uint64_t amount = 56 * mesh.vertex_count + 12 * mesh.triangle_count + 48 * mesh.material_ranges.size() +
                               512 + 256 * object.instances.size();
        // Edges are kept only for objects with a room instance, the same test that sets keep_edges
        // in build_object; the two must stay in step or the estimate drifts from what is stored.
        if (has_room_instance(object, rooms)) amount += 8 * mesh.edge_count + 128;
        if (__builtin_add_overflow(total, amount, &total))
            return fail(VuveErrorKind::ResourceLimit, "SDA retained geometry size overflow");
    }
    return total;
}

// Widens the box to take in a point; the first point serves as both corners. Points may come in
// any order, which place_bounds uses when a mirrored placement swaps the corners.
void grow(std::optional<Bounds>& bounds, const std::array<double, 3>& point) {
    if (!bounds) {
        bounds = Bounds{point, point};
        return;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // A NaN never replaces a number.
        if (point[axis] < bounds->min[axis] || std::isnan(bounds->min[axis])) bounds->min[axis] = point[axis];
        if (point[axis] > bounds->max[axis] || std::isnan(bounds->max[axis])) bounds->max[axis] = point[axis];
    }
}

// True when each output axis depends on at most one input axis. The comparisons are exact, so a
// quarter turn, whose computed cosine is tiny but not zero, usually counts as not aligned and
// takes the slower path in place_bounds.
bool axis_aligned(const Transform& transform) {
    for (const auto& row : transform)
        if ((row[0] != 0) + (row[1] != 0) + (row[2] != 0) > 1) return false;
    return true;
}

VuveResult<void> take_vertices(std::uint64_t& budget, std::uint64_t vertices) {
    // Compared before subtracting, as the unsigned budget would wrap to a huge value. A refused
    // request leaves it unchanged.
    if (budget < vertices) return fail(VuveErrorKind::ResourceLimit, "Model placement vertex work budget exceeded");
    budget -= vertices;
    return {};
}

std::array<float, 3> as_f32(const std::array<double, 3>& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Code 1 marks a placement that uses the reserved fields and becomes Unsupported; any other code
// is Malformed.
VuveError placement_failure(PlacementFailure failure) {
    return vuve_error(failure.code == 1 ? VuveErrorKind::Unsupported : VuveErrorKind::Malformed,
                      std::move(failure.message));
}

// One drawn object: its first mesh read under a working lease, its definition, and a placement
// per instance.
VuveResult<void> build_object(Object& object, korvel_sda::pools::window::PoolWindows& windows,
                              const std::set<ModelGuid>& rooms, const BuildContext& context, const CancelProbe& cancel,
                              ResidentModel& model, std::optional<Bounds>& bounds, std::uint64_t& vertex_budget,
                              std::uint64_t& material_ranges) {
    // Takes the mesh out of the catalog, so its descriptors last no longer than this call.
    Mesh mesh = std::move(object.meshes.front());
    object.meshes.clear();
    // Needed for the reservation below, and it has to be measured while the mesh is still here,
    // before the read takes it over.
    auto size = korvel_sda::mesh_descriptor_size(mesh);
    if (!size) return std::unexpected(vuve_failure(size.error()));
    // With 1000 vertices, 2000 triangles and a descriptor size of 500 this is 20000 + 500 + 24000
    // = 44500 bytes.
    const std::uint64_t working =
        saturating_add(saturating_add(20 * mesh.vertex_count, *size), 12 * mesh.triangle_count);
    // Taken before the geometry is read and local to this call, so working memory is accounted one
    // object at a time, on top of the lease build holds for the finished model.
    ModelLease lease = TRY(context.memory.reserve(working));
    const bool keep_edges = has_room_instance(object, rooms);
    auto geometry = korvel_sda::read_mesh_geometry(windows, std::move(mesh), *size, keep_edges);
    if (!geometry) return std::unexpected(vuve_failure(geometry.error()));
    const ModelGuid identity{object.identity.bytes};
    // When two objects share an identity, the edges of the later one replace the earlier ones.
    if (!geometry->edges.empty()) model.room_edges.insert_or_assign(identity, std::move(geometry->edges));
    TRY(check_canceled(cancel, loading_canceled_text));
    // Counts over the whole model, since the caller passes the same counter for each object.
    material_ranges += geometry->material_ranges.size();
    if (material_ranges > limits::material_ranges)
        return fail(VuveErrorKind::ResourceLimit, "Model exceeds material range work budget");

    ModelDefinition definition = TRY(make_definition(identity, *geometry, model.appearance));
    // This is the position the definition will take when it is pushed after the loop. Nothing else
    // may be added to definitions in between, or the instances would point to the wrong one.
    const std::uint64_t index = model.definitions.size();
    // Shared by all instances of this object, so its vertices are scanned at most once for
    // axis-aligned placements.
    std::optional<Bounds> local_box;
    for (const Instance& instance : object.instances) {
        TRY(check_canceled(cancel, loading_canceled_text));
        auto placed = placement_transform(instance);
        if (!placed) return std::unexpected(placement_failure(std::move(placed.error())));
        // Runs before the definition is moved into the model, as it reads the definition's
        // positions.
        TRY(place_bounds(definition.positions, placed->transform, local_box, bounds, vertex_budget, cancel));
        model.instances.push_back(
            ModelInstance{index, ModelGuid{instance.identity.bytes}, placed->transform, 0, placed->mirrored});
    }
    model.definitions.push_back(std::move(definition));
    return {};
}

}  // namespace

// Stores the full error and returns a reduced one that korvel_sda can carry. Only SourceChanged
// keeps its kind; all others, cancellation included, become Io, so the true kind survives in
// recorded_ alone.
korvel_sda::Error MemberSource::record(VuveError failure) {
    korvel_sda::Error seen{failure.kind == VuveErrorKind::SourceChanged ? korvel_sda::ErrorKind::SourceChanged
                                                                        : korvel_sda::ErrorKind::Io,
                           failure.message};
    // Comes after seen has copied the message, since the move may leave failure empty.
    recorded_ = std::move(failure);
    return seen;
}

// Cancellation is tested first, which spares a canceled load the check of the source.
korvel_sda::Result<void> MemberSource::checkpoint() {
    if (auto canceled = check_canceled(); !canceled) return canceled;
    auto unchanged = source_.ensure_unchanged();
    if (!unchanged) return std::unexpected(record(std::move(unchanged.error())));
    return {};
}

korvel_sda::Result<void> MemberSource::check_canceled() {
    if (!cancel_.is_cancelled()) return {};
    return std::unexpected(record(vuve_error(VuveErrorKind::Cancelled, std::string(loading_canceled_text))));
}

// Fills the whole buffer or fails, reading at most limits::read_step_bytes at a time so that
// cancellation is noticed between steps. A buffer of two and a half steps takes three reads; an
// empty one succeeds at once.
korvel_sda::Result<void> MemberSource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        if (auto canceled = check_canceled(); !canceled) return canceled;
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limits::read_step_bytes));
        auto read = source_.read_exact_at(offset, buffer.first(step));
        if (!read) return std::unexpected(record(std::move(read.error())));
        // Not recorded, unlike the other failures here, so it reaches load as a plain korvel_sda
        // error and keeps its Malformed kind.
        if (__builtin_add_overflow(offset, step, &offset)) return std::unexpected(source_offset_overflow());
        buffer = buffer.subspan(step);
    }
    return {};
}

VuveError vuve_failure(const korvel_sda::Error& error) {
    // Indexed by the numeric value of korvel_sda::ErrorKind, so the order must follow that enum.
    // Code 2 gives ResourceLimit, and a value past the end gives Internal.
    static constexpr VuveErrorKind kinds[] = {VuveErrorKind::Malformed, VuveErrorKind::Unsupported,
                                              VuveErrorKind::ResourceLimit, VuveErrorKind::Io,
                                              VuveErrorKind::SourceChanged};
    const auto code = static_cast<std::size_t>(error.kind);
    return vuve_error(code < std::size(kinds) ? kinds[code] : VuveErrorKind::Internal, error.message);
}

korvel_sda::Error source_offset_overflow() {
    return korvel_sda::Error{korvel_sda::ErrorKind::Malformed, "SDA source offset overflow"};
}

// Builds the matrix that scales first, then turns about x by c, about y by b and about z by a, and
// last translates. With scale (2, 1, 1), a = π/2 and translation (5, 0, 0), point (1, 0, 0) lands
// at (5, 2, 0) up to rounding.
std::expected<Placement, PlacementFailure> placement_transform(const Instance& instance) {
    const auto& v = instance.values;
    const std::string name = "instance " + ModelGuid{instance.identity.bytes}.text();
    // Comes before the reserved check, because a NaN there also compares unequal to zero and would
    // be reported as unsupported instead of malformed.
    if (!std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }))
        return std::unexpected(PlacementFailure{name + ": non-finite transform", 0});
    if (v[placement::reserved] != 0 || v[placement::reserved + 1] != 0)
        return std::unexpected(PlacementFailure{name + ": unsupported reserved placement fields", 1});
    const double sx = v[placement::scale], sy = v[placement::scale + 1], sz = v[placement::scale + 2];
    // A zero scale would flatten the object and leave a matrix without an inverse.
    if (sx == 0 || sy == 0 || sz == 0) return std::unexpected(PlacementFailure{name + ": singular zero-scale transform", 0});
    const double a = v[placement::angles], b = v[placement::angles + 1], c = v[placement::angles + 2];
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    const double tx = v[placement::translation], ty = v[placement::translation + 1], tz = v[placement::translation + 2];
    Placement out;
    out.transform = {{{ca * cb * sx, (ca * sb * sc - sa * cc) * sy, (sa * sc + ca * sb * cc) * sz, tx},
                      {sa * cb * sx, (ca * cc + sa * sb * sc) * sy, (sa * sb * cc - ca * sc) * sz, ty},
                      {-sb * sx, cb * sc * sy, cb * cc * sz, tz}}};
    // An odd number of negative scales flips handedness and rotation never does: (−1, 1, 1) gives
    // 1, (−1, −1, 1) gives 0. Zero scales were refused above, so the sign bit means truly
    // negative.
    out.mirrored = (std::signbit(sx) ^ std::signbit(sy) ^ std::signbit(sz)) ? 1 : 0;
    return out;
}

// Applies the 3 × 4 matrix to a column point, with the fourth term of each row as the translation.
// Both input and result must be finite, so what it returns can go straight into a bounding box.
VuveResult<std::array<double, 3>> place_point(const Transform& transform, const std::array<float, 3>& point) {
    if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
        return fail(VuveErrorKind::Malformed, "non-finite source placement position");
    std::array<double, 3> out{};
    for (std::size_t row = 0; row < 3; ++row) {
        const auto& r = transform[row];
        out[row] = r[0] * point[0] + r[1] * point[1] + r[2] * point[2] + r[3];
        if (!std::isfinite(out[row])) return fail(VuveErrorKind::Malformed, "non-finite placed position");
    }
    return out;
}

// Widens the model's box by one placement of the mesh. Axis-aligned placements share one scan of
// the vertices, while others transform each vertex anew. For 1000 vertices, three aligned and two
// rotated instances charge the budget 1000 + 2 × 1000 = 3000.
VuveResult<void> place_bounds(std::span<const std::array<double, 3>> positions, const Transform& transform,
                              std::optional<Bounds>& local_box, std::optional<Bounds>& model_bounds,
                              std::uint64_t& vertex_budget, const CancelProbe& cancel) {
    const auto poll = [&cancel](std::size_t i) -> VuveResult<void> {
        // Index 0 is a multiple too, so even a short scan checks for cancellation once.
        if (i % limits::vertices_per_cancel_poll == 0) return check_canceled(cancel, loading_canceled_text);
        return {};
    };
    if (!axis_aligned(transform)) {
        // Charged for the full scan up front, so a placement that does not fit the budget is
        // refused before any work on it.
        TRY(take_vertices(vertex_budget, positions.size()));
        for (std::size_t i = 0; i < positions.size(); ++i) {
            TRY(poll(i));
            grow(model_bounds, TRY(place_point(transform, as_f32(positions[i]))));
        }
        return {};
    }
    // Only the first aligned instance gets here; later ones find the box filled and pay nothing
    // from the budget.
    if (!local_box) {
        TRY(take_vertices(vertex_budget, positions.size()));
        std::optional<Bounds> box;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            TRY(poll(i));
            grow(box, positions[i]);
        }
        // Without positions there is nothing to place; the box stays unknown.
        if (!box) return {};
        local_box = box;
    }
    // Two opposite corners are enough, because each output axis follows a single input axis. A row
    // {0, −2, 0, 5} takes y from 1 to 3 into 3 to −1, and grow sorts out which end is the minimum.
    grow(model_bounds, TRY(place_point(transform, as_f32(local_box->min))));
    grow(model_bounds, TRY(place_point(transform, as_f32(local_box->max))));
    return {};
}

// Takes the triangles out of geometry and leaves it its attributes and material ranges, which
// appearance::read still needs.
VuveResult<ModelDefinition> make_definition(const ModelGuid& identity, korvel_sda::MeshGeometry& geometry,
                                            ModelAppearance& appearance) {
    ModelDefinition definition;
    if (auto room = korvel_base::alloc::reserve(definition.positions, geometry.positions.size()); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    for (const auto& p : geometry.positions) definition.positions.push_back({p[0], p[1], p[2]});
    // Must happen before appearance::read, which compares the material ranges with
    // definition.triangles.
    definition.triangles = std::move(geometry.triangles);
    definition.identity = identity;
    definition.part_identity = geometry.vertex_format.bytes;
    // Definitions stay in their own frame: the identity placement.
    const auto identity_placement = placement_transform(Instance{.values = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}});
    TRY(appearance::read(definition, geometry, identity_placement->transform, appearance));
    return definition;
}

// Takes the catalog by value because it empties the mesh lists as it goes. Everything counted over
// the meshes therefore has to be counted before the main loop.
VuveResult<ResidentModel> build(korvel_sda::catalog::Catalog catalog, korvel_sda::pools::window::PoolWindows& windows,
                                std::uint64_t occurrence, const std::set<ModelGuid>& rooms,
                                const BuildContext& context, const CancelProbe& cancel) {
    std::uint64_t omitted = 0;
    for (const Object& object : catalog.objects)
        if (!object.meshes.empty()) omitted += object.meshes.size() - 1;

    const std::uint64_t estimate = TRY(retained_estimate(catalog, rooms, cancel));
    // Held locally while building, so an early return gives it up along with the partial model.
    ModelLease model_lease = TRY(context.memory.reserve(estimate));

    ResidentModel model;
    std::uint64_t placements = 0;
    for (const Object& object : catalog.objects)
        if (drawn(object)) placements += object.instances.size();
    if (auto room = korvel_base::alloc::reserve(model.instances, placements); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));

    if (catalog.materials.size() > limits::materials || catalog.textures.size() > limits::textures)
        return fail(VuveErrorKind::ResourceLimit, "Model exceeds 4096 materials/textures");
    if (omitted > 0)
        add_note(model.appearance.notes, "SDA static detail uses published LOD 0; " + std::to_string(omitted) +
                                             " alternative levels omitted; adaptive LOD unsupported");
    // Must precede the object loop, as the material ranges of each mesh are matched against this
    // list.
    model.appearance.materials = TRY(appearance::convert_materials(catalog.materials, model.appearance.notes, cancel));

    // Counted now because drawn turns false for each object as it is built; the total given to
    // progress has to stay the same throughout.
    const auto drawn_objects = static_cast<std::uint64_t>(std::count_if(catalog.objects.begin(), catalog.objects.end(), drawn));
    context.progress.report(0, 0, drawn_objects);
    std::optional<Bounds> bounds;
    std::uint64_t vertex_budget = limits::placement_vertices;
    std::uint64_t material_ranges = 0;
    std::uint64_t done = 0;
    for (Object& object : catalog.objects) {
        if (!drawn(object)) {
            // Frees the descriptors of objects that will not be read.
            object.meshes.clear();
            continue;
        }
        object.meshes.resize(1);  // only the first level of detail is read
        // Reported before the object is built, so the count names the object in progress and runs
        // from 1 to drawn_objects.
        context.progress.report(0, ++done, drawn_objects);
        TRY(build_object(object, windows, rooms, context, cancel, model, bounds, vertex_budget, material_ranges));
    }
    TRY(check_canceled(cancel, loading_canceled_text));
    // No bounds means that no vertex was placed, either because no object is drawn or because the
    // drawn meshes have no positions.
    if (!bounds) return fail(VuveErrorKind::Unsupported, std::string(no_triangles));

    model.occurrence_index = occurrence;
    model.bounds = *bounds;
    // From here the reservation lives as long as the model does.
    model.lease = std::move(model_lease);
    // Uses the catalog's texture entries, which the loop above leaves alone since it only consumes
    // meshes.
    TRY(texture::prepare_textures(catalog, windows, model, context, cancel));
    return model;
}

// A legacy occurrence is not an error but a NotSdaModel outcome, which leaves the caller to handle
// it otherwise. Errors are settled in a fixed order: recorded source failures, then korvel_sda
// errors, then those from build.
VuveResult<LoadOutcome> load(const VuveProject& project, std::uint64_t occurrence, const BuildContext& context,
                             const CancelProbe& cancel) {
    const ModelSource chosen = TRY(find_occurrence(project, occurrence, cancel));
    if (chosen.legacy) return LoadOutcome(NotSdaModel{});
    // Read before the geometry, because the set of rooms decides which objects keep their edges.
    ElementMetadata elements = TRY(scan_element_metadata(project, occurrence, cancel));
    auto range = bxcn::member_range(*project.source, *chosen.member);
    if (!range) return std::unexpected(std::move(range.error()).with_member_path(chosen.member->path));
    const std::uint64_t start = range->start, end = range->end;

    MemberSource source(*project.source, cancel);
    // Everything the steps below hold lives in this scope: the working lease, the table, the
    // windows and the catalog are gone before the outcome is settled.
    using Built = korvel_sda::Result<VuveResult<ResidentModel>>;
    // The outer result carries korvel_sda errors, which TRY passes on inside the lambda, and the
    // inner one carries the VuveError from build, so neither has to be converted before the scope
    // ends.
    auto built = [&]() -> Built {
        const std::uint64_t table_offset = TRY(korvel_sda::read_header(source, start, end));
        // The table runs from table_offset, counted from the member's start, to its end. For start
        // 1000, end 5000 and offset 3200 it is 4000 − 3200 = 800 bytes. The two comparisons keep
        // the unsigned subtractions from wrapping and give 0 instead.
        const std::uint64_t table_length = end > start && end - start > table_offset ? end - start - table_offset : 0;
        // Reserved before the table is read, at eight times its length plus a fixed extra: 800
        // bytes of table ask for 6400 and the extra.
        auto working = context.memory.reserve(8 * table_length + limits::table_reservation_extra);
        if (!working)
            return Built(std::in_place, fail(VuveErrorKind::ResourceLimit, std::move(working.error().message)));
        const korvel_sda::Bytes table =
            TRY(korvel_sda::read_source_bytes(source, start + table_offset, end, table_length));
        korvel_sda::binary::Reader reader(table);
        korvel_sda::pools::window::PoolWindows windows =
            TRY(korvel_sda::pools::window::open(source, start, table_offset, reader));
        const std::vector<korvel_sda::catalog::PoolExtent> extents = windows.extents();
        korvel_sda::catalog::Catalog catalog = TRY(korvel_sda::catalog::read_catalog(reader, extents, table_offset));
        // Stops a canceled load or a changed source before the geometry work begins.
        TRY(source.checkpoint());
        return Built(std::in_place, build(std::move(catalog), windows, occurrence, elements.rooms, context, cancel));
    }();

    // Comes first because built holds at best the reduced copy, in which a cancellation would look
    // like Io. A recorded failure also overrides a build that succeeded.
    if (source.recorded_failure()) return std::unexpected(*source.recorded_failure());
    if (!built) return std::unexpected(vuve_failure(built.error()));
    if (!*built) return std::unexpected(std::move(built->error()));
    ResidentModel model = std::move(**built);

    OccurrenceEnvironment environment = TRY(occurrence_environment(project, occurrence, cancel));
    model.environment = std::move(environment.environment);
    model.home_view = std::move(environment.home_view);
    model.home_view_note = std::move(environment.note);
    // Moved only now, since build used this set by reference.
    model.rooms = std::move(elements.rooms);
    model.element_classes = std::move(elements.classes);
    // Missing element metadata does not fail the load; the model is returned with a note about it.
    if (elements.unavailable) add_note(model.appearance.notes, element_metadata_unavailable_note(*elements.unavailable));
    return LoadOutcome(std::move(model));
}

}  // namespace korvel_vuve::model::sda::resident
