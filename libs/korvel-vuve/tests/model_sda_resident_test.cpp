// SDA resident models loaded from generated projects: the model a payload gives (placements,
// bounds, materials, textures through aliases, rooms and their edges, the environment), the
// retained estimate, the limits, the texture notes, and the failures with their precedence, every
// one leaving nothing reserved.

#include "korvel_vuve/model/sda/resident.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "korvel_base/result.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/model/occurrence.hpp"

namespace korvel_vuve::model::sda::resident {
namespace model_sda_resident_test {
namespace {

using korvel_testkit::Bytes;
namespace kit = korvel_testkit::sda;
namespace doubles = korvel_testkit::resident;
namespace mdp = korvel_testkit::mdp;
namespace vuve = korvel_testkit::vuve;

// Gives the model-side identity for a number used in the payload, so guid(10) finds what
// kit::id(10) wrote.
ModelGuid guid(std::uint64_t n) { return ModelGuid{kit::id(n)}; }

// A project file in memory whose reads can be watched, failed or made to change the file.
class WatchedSource final : public source::ByteSource {
public:
    // Takes the whole file by value; the bytes stay fixed afterwards, and a change of the file is
    // only acted out through the changed flag.
    explicit WatchedSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t len() const override { return bytes_.size(); }
    // Reports the flag, not a comparison of bytes. It can be asked directly or through a read, and
    // both give the same failure.
    VuveResult<void> ensure_unchanged() const override {
        if (changed) return fail(VuveErrorKind::SourceChanged, "Project file changed while open; reopen the project");
        return {};
    }
    // The order matters. The read is counted first, so a failing read has an index too; then the
    // hook runs, so a hook that sets changed makes this very read fail; then the planned failure,
    // the change check and the bounds.
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        const std::uint64_t index = reads++;
        if (on_read) on_read(offset, buffer.size());
        if (failing_read == index) return fail(VuveErrorKind::Io, "read failed");
        TRY(ensure_unchanged());
        // Comparing the remaining length, after the offset is known to be inside, avoids the
        // overflow that offset + size could give.
        if (offset > bytes_.size() || bytes_.size() - offset < buffer.size())
            return fail(VuveErrorKind::Io, "read past the end");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }

    // Mutable or public, these fields are set by the tests on a source that the project only sees
    // as const.
    mutable std::atomic<bool> changed{false};
    // Opening a project reads as well, so a test that counts the reads of a load sets this back to
    // 0 first.
    mutable std::uint64_t reads = 0;
    // Zero-based index of the read to fail. While it is empty it equals no index, so no read fails
    // by plan.
    std::optional<std::uint64_t> failing_read;
    // Receives offset and length before anything is copied.
    std::function<void(std::uint64_t, std::uint64_t)> on_read;

private:
    Bytes bytes_;
};

// Answers true from its `after`-th question on, or once told to.
class Probe final : public CancelProbe {
public:
    // With 2, the answers are no, no, yes. With 0 the first question is already answered yes, and
    // the default is out of reach for a test.
    explicit Probe(std::uint64_t after = UINT64_MAX) : left_(after) {}
    // Once left_ has reached 0 it stays there, so the cancellation holds for later questions. The
    // switch now is looked at first and, unlike the counter, can be turned off again.
    bool is_cancelled() const override {
        ++asked;
        if (now) return true;
        if (left_ == 0) return true;
        --left_;
        return false;
    }
    // Counts the questions whatever the answer, which tells how many points of cancellation a load
    // passes.
    mutable std::uint64_t asked = 0;
    std::atomic<bool> now{false};

private:
    mutable std::uint64_t left_;
};

// The collaborators of one load, each keeping a record for later checks. A returned model holds a
// lease on memory, so a Services object has to outlive the models loaded with it; declaring it
// before them is enough.
struct Services {
    doubles::LimitedReservation memory;
    doubles::TaggingPreparer preparer;
    doubles::ProgressLog progress;
    std::uint8_t option_a = 0;
    std::uint8_t option_b = 0;
    // The context refers to the members rather than owning them, so what a load does shows up in
    // this object.
    BuildContext context() {
        return BuildContext{.texture_preparer = preparer, .progress = progress, .texture_option_a = option_a,
                            .texture_option_b = option_b, .memory = memory};
    }
};

// The first of the three angles turns about z, as the quarter turn in Placements shows.
std::array<float, 11> placement(std::array<float, 3> scale, std::array<float, 3> angles, std::array<float, 3> move) {
    return doubles::placement(scale, angles, move);
}

kit::PayloadBuilder standard_payload() { return doubles::standard_payload(); }
std::function<Bytes(const std::string&)> standard_package() { return doubles::standard_package(); }

// Shares the source with the opened project, so a test can still set a hook, a failure or a change
// after opening.
struct Project {
    std::shared_ptr<WatchedSource> source;
    VuveProject project;
    std::uint64_t member_start = 0;  // where the SDA member lies in the file
    std::uint64_t table_start = 0;   // absolute
};

// Occurrence 0 is the SDA model and occurrence 1 a legacy model without an SDA member; there is no
// occurrence 2. The hooks are still unset here, so opening itself is not disturbed.
Project open(const kit::PayloadBuilder& payload, std::function<Bytes(const std::string&)> package = standard_package()) {
    vuve::ProjectBuilder builder;
    builder.add_model({.title = "Tower", .sda_payload = payload.build(), .mdp_payload = std::move(package)});
    builder.add_model({.title = "Annex", .sda = false, .legacy = true,
                       .legacy_payload = mdp::legacy_store(std::nullopt, korvel_testkit::zres::settings_bin())});
    auto source = std::make_shared<WatchedSource>(builder.build());
    auto project = open_project(source);
    // The gtest ASSERT macros need a function that returns void, so the helpers that return a
    // value throw instead.
    if (!project) throw std::runtime_error(project.error().diagnostic_text());
    const auto& members = project->opened.members;
    const BxpkMember& sda = members[*project->opened.entries[0].content.model()->sda.single()];
    // The payload counts from its own start; adding the offset of the member gives the file
    // position that on_read reports.
    const std::uint64_t table = sda.offset + payload.table_start();
    return Project{source, std::move(*project), sda.offset, table};
}

// Loads occurrence 0, the SDA model. The project can be loaded again with other services, which
// the failure loops below depend on.
VuveResult<LoadOutcome> load_with(Project& p, Services& services, const CancelProbe& cancel = NeverCancelled{}) {
    return load(p.project, 0, services.context(), cancel);
}

// The model of a load that must succeed.
ResidentModel loaded(Project& p, Services& services) {
    auto outcome = load_with(p, services);
    if (!outcome) throw std::runtime_error(outcome.error().diagnostic_text());
    // A NotSdaModel outcome would make std::get throw, so this helper also insists on the kind of
    // outcome.
    return std::get<ResidentModel>(std::move(*outcome));
}

std::string message_of(const VuveResult<LoadOutcome>& r) { return r ? "(ok)" : r.error().message; }

TEST(SdaResidentModel, StandardModel) {
    const kit::PayloadBuilder payload = standard_payload();
    Project p = open(payload);
    Services services;
    ResidentModel model = loaded(p, services);
    EXPECT_EQ(doubles::invariant_faults(model), std::vector<std::string>{});

    ASSERT_EQ(model.definitions.size(), 2u);
    EXPECT_EQ(model.definitions[0].identity, guid(10));
    EXPECT_EQ(model.definitions[0].element_identity, ModelGuid{});
    EXPECT_EQ(model.definitions[0].part_identity, kit::vertex_format_22);
    ASSERT_EQ(model.definitions[0].normals.size(), 4u);
    // No normal byte unpacks to exactly 0: 127 gives about -0.0039 and 128 about 0.0039. The
    // normalized z therefore falls slightly short of 1.
    EXPECT_NEAR(model.definitions[0].normals[0][2], 1.0, 1e-4);
    EXPECT_EQ(model.definitions[0].uvs.size(), 4u);
    // Positions stay in the space of their own object; placing them is left to the instances.
    EXPECT_EQ(model.definitions[1].positions[0], (std::array<double, 3>{0, 0, 1}));

    ASSERT_EQ(model.instances.size(), 3u);
    EXPECT_EQ(model.instances[0].transform, identity_transform);
    EXPECT_EQ(model.instances[1].identity, guid(21));
    // A y scale of -1 and a move of 5 along x. One negative factor turns the winding over, hence
    // mirrored below.
    EXPECT_EQ(model.instances[1].transform, (Transform{{{1, 0, 0, 5}, {0, -1, 0, 0}, {0, 0, 1, 0}}}));
    EXPECT_EQ(model.instances[1].mirrored, 1);
    EXPECT_EQ(model.instances[2].definition, 1u);
    // x reaches 6 through the instance moved by 5, y reaches -1 through its mirroring, and z
    // reaches 1 through the second definition.
    EXPECT_EQ(model.bounds, (Bounds{{0, -1, 0}, {6, 1, 1}}));

    // Materials by identity; 30 shows the image prepared for texture 41: the 2 × 2 corner of
    // texture 40, two levels, from the stored chain's bytes.
    ASSERT_EQ(model.appearance.materials.size(), 2u);
    EXPECT_EQ(model.appearance.materials[0].identity, guid(30));
    EXPECT_EQ(model.appearance.materials[0].texture_binding, 0u);
    EXPECT_FALSE(model.appearance.materials[1].texture_binding);
    ASSERT_EQ(model.appearance.texture_images.size(), 1u);
    // The cast to a reference throws if the image is not the double's own kind, so a wrong image
    // fails here and not in the comparisons below.
    const auto& image = dynamic_cast<const doubles::TaggedImage&>(*model.appearance.texture_images[0]);
    EXPECT_EQ(image.from.texture, guid(41));
    EXPECT_EQ(image.from.direct_texture, guid(40));
    EXPECT_EQ(std::pair(image.from.width, image.from.height), std::pair(2u, 2u));
    // A 2 × 2 image has two levels, 2 × 2 and 1 × 1, each taken at offset (0, 0), while the stored
    // 4 × 4 chain has three. The payload is handed over whole, not cut to the corner.
    EXPECT_EQ(image.from.mip_offsets, (std::vector<std::array<std::uint32_t, 2>>(2, {0, 0})));
    EXPECT_EQ(image.from.levels, 3u);
    EXPECT_EQ(image.from.payload, doubles::rgba_chain(4, 4, 3));
    EXPECT_EQ(model.appearance.notes, std::vector<std::string>{});

    EXPECT_EQ(model.rooms, std::set<ModelGuid>{guid(22)});
    EXPECT_EQ(model.element_classes, (std::map<ModelGuid, std::uint8_t>{{guid(20), 0}}));
    ASSERT_EQ(model.room_edges.size(), 1u);
    // Edges are kept under the object, 11, not under the room instance, 22. The four are the sides
    // of the square.
    EXPECT_EQ(model.room_edges.at(guid(11)).size(), 4u);
    EXPECT_EQ(model.environment.background, metadata::PublishedBackground::Black);
    EXPECT_TRUE(model.home_view);
    EXPECT_FALSE(model.home_view_note);
    EXPECT_EQ(model.occurrence_index, 0u);

    // 4,096 + 128 × 4 for the catalog; object 10: 56 × 4 + 12 × 2 + 48 + 512 + 256 × 2; object 11
    // the same with one instance, and 8 × 4 + 128 for its room's edges.
    EXPECT_EQ(model.lease.host_bytes(), 7'152u);
    // Equal to the lease: the working reservations for the table, the meshes and the texture have
    // been given back by now.
    EXPECT_EQ(services.memory.held(), 7'152u);
    // The table's working reservation first, then the estimate, each object's read (20 V + 144 +
    // 12 T) and the stored texture's 84 bytes.
    const std::uint64_t table = payload.build().size() - payload.table_start();
    // One for the table, one for the estimate, two for the meshes and one for the texture.
    ASSERT_EQ(services.memory.requests().size(), 5u);
    EXPECT_EQ(services.memory.requests()[0], 8 * table + 69'632);
    EXPECT_EQ(services.memory.requests()[1], 7'152u);
    // 20 × 4 + 144 + 12 × 2 for a square of 4 vertices and 2 triangles.
    EXPECT_EQ(services.memory.requests()[2], 248u);
    // The chain of 4 × 4, 2 × 2 and 1 × 1 pixels at 4 bytes each: 64 + 16 + 4.
    EXPECT_EQ(services.memory.requests()[4], 84u);
    // Stage 0 counts the drawn objects and stage 1 the textures; each starts with a report of 0
    // done.
    EXPECT_EQ(services.progress.reports,
              (std::vector<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>>{
                  {0, 0, 2}, {0, 1, 2}, {0, 2, 2}, {1, 0, 1}, {1, 1, 1}}));
    // Replacing the model destroys its lease, and that alone returns the memory.
    model = {};
    EXPECT_EQ(services.memory.held(), 0u);
}

TEST(SdaResidentModel, Placements) {
    // On success transform and mirrored are compared, on failure the code; a row leaves the others
    // at their defaults.
    struct Case {
        std::string name;
        std::array<float, 11> values;
        std::string result;
        std::uint8_t code = 0;
        Transform transform = identity_transform;
        std::uint8_t mirrored = 0;
    };
    const std::string id = "instance 00000000-0000-0000-0000-000000000007";
    std::array<float, 11> reserved = placement({1, 1, 1}, {}, {});
    // Slot 9 is one of the reserved fields, which must be zero; any other value refuses the
    // placement instead of being ignored.
    reserved[9] = 1;
    std::array<float, 11> infinite = placement({1, 1, 1}, {}, {});
    infinite[7] = INFINITY;
    // The sign of the determinant decides mirrored: one or three negative factors set it, two
    // cancel out. A zero factor is refused, since a flattened object has no inverse to carry its
    // normals through.
    const Case cases[] = {
        {"mirrored", placement({1, -1, 1}, {}, {5, 0, 0}), "(ok)", 0, {{{1, 0, 0, 5}, {0, -1, 0, 0}, {0, 0, 1, 0}}}, 1},
        {"two negative", placement({-1, -1, 1}, {}, {}), "(ok)", 0, {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}}}, 0},
        {"three negative", placement({-1, -1, -2}, {}, {}), "(ok)", 0, {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -2, 0}}}, 1},
        {"reserved", reserved, id + ": unsupported reserved placement fields", 1},
        {"zero scale", placement({1, 0, 1}, {}, {}), id + ": singular zero-scale transform", 0},
        {"infinite", infinite, id + ": non-finite transform", 0},
    };
    for (const Case& c : cases) {
        const auto placed = placement_transform({.identity = korvel_sda::Identity{kit::id(7)}, .values = c.values});
        EXPECT_EQ(placed ? "(ok)" : placed.error().message, c.result) << c.name;
        if (!placed) {
            EXPECT_EQ(placed.error().code, c.code) << c.name;
            continue;
        }
        // Exact comparison works here because angles of 0 bring in no rounding, and an entry of -0
        // still equals 0.
        EXPECT_EQ(placed->transform, c.transform) << c.name;
        EXPECT_EQ(placed->mirrored, c.mirrored) << c.name;
    }

    // A quarter turn about z: x goes to y.
    const auto turned = placement_transform({.values = placement({2, 1, 1}, {std::numbers::pi_v<float> / 2, 0, 0}, {})});
    ASSERT_TRUE(turned);
    // Scale comes before rotation: (1, 0, 0) becomes (2, 0, 0) and then (0, 2, 0). The other order
    // would leave the length at 1. The tolerance is needed because π/2 is rounded to float.
    const auto point = place_point(turned->transform, {1, 0, 0});
    ASSERT_TRUE(point);
    EXPECT_NEAR((*point)[0], 0, 1e-6);
    EXPECT_NEAR((*point)[1], 2, 1e-6);
    // The input is checked before the product, so a bad source position and an overflow during
    // placing have different messages.
    EXPECT_EQ(place_point(identity_transform, {NAN, 0, 0}).error().message, "non-finite source placement position");
    const Transform huge = {{{1e300, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // Both factors are finite, but 1e300 × 1e30 passes the largest double, about 1.8e308.
    EXPECT_EQ(place_point(huge, {1e30f, 0, 0}).error().message, "non-finite placed position");
}

TEST(SdaResidentModel, BoundsWork) {
    const std::vector<std::array<double, 3>> positions = {{0, 0, 0}, {1, 2, 3}, {-1, 0, 0.5}};
    std::optional<Bounds> local, model;
    // Enough for two passes over the three vertices, with one left over: 7 - 3 - 3 = 1.
    std::uint64_t budget = 7;
    const Transform moved = {{{1, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 1, 0}}};
    // Axis-aligned placements share the local box: the vertices are taken once.
    ASSERT_TRUE(place_bounds(positions, moved, local, model, budget, NeverCancelled{}));
    ASSERT_TRUE(place_bounds(positions, identity_transform, local, model, budget, NeverCancelled{}));
    // Two placements but only three vertices paid for: the first call fills local, and the second
    // works from its corners.
    EXPECT_EQ(budget, 4u);
    EXPECT_EQ(local, (Bounds{{-1, 0, 0}, {1, 2, 3}}));
    // The moved box spans x 9 to 11 and y 0 to 4; joined with the unmoved box, x runs from -1 to
    // 11.
    EXPECT_EQ(model, (Bounds{{-1, 0, 0}, {11, 4, 3}}));
    // Any other placement places every vertex, each time.
    const auto turned = placement_transform({.values = placement({1, 1, 1}, {0.5f, 0, 0}, {})});
    ASSERT_TRUE(place_bounds(positions, turned->transform, local, model, budget, NeverCancelled{}));
    EXPECT_EQ(budget, 1u);
    // Three vertices are needed and one is left, so the call fails instead of returning a box made
    // from some of the vertices.
    const auto over = place_bounds(positions, turned->transform, local, model, budget, NeverCancelled{});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Model placement vertex work budget exceeded");
    EXPECT_EQ(over.error().kind, VuveErrorKind::ResourceLimit);
}

TEST(SdaResidentModel, DrawnObjectsAndTheEstimate) {
    kit::PayloadBuilder b = standard_payload();
    // Object 12 has three meshes: two levels are dropped unread, and noted; its three instances,
    // two of them rooms, keep its edges once.
    kit::MeshSpec first = b.add_geometry(0, doubles::lit_square(2));
    // The range covers both triangles of the square, so the only note expected below is the one
    // about levels.
    first.ranges = {{.material = kit::id(31), .triangle_count = 2}};
    b.objects.push_back({.id = kit::id(12), .meshes = {first, first, first},
                         .instances = {{.id = kit::id(50)}, {.id = kit::id(51)}, {.id = kit::id(52)}}});
    // Not drawn: without instances, without meshes, with an empty first mesh.
    b.objects.push_back({.id = kit::id(13), .meshes = {first}});
    // An object with an instance but no meshes at all, unlike 15, which has meshes but an empty
    // first one.
    b.objects.push_back({.id = kit::id(14), .instances = {{.id = kit::id(53)}}});
    kit::MeshSpec empty = b.add_geometry(0, kit::Geometry{});
    // The second mesh has triangles, yet the object is not drawn: only the first mesh counts, and
    // a later level does not stand in for it.
    b.objects.push_back({.id = kit::id(15), .meshes = {empty, first}, .instances = {{.id = kit::id(54)}}});

    // Rooms are 22, from the standard model, and 50 and 52 of object 12; 51 is left without an
    // element.
    Project p = open(b, [](const std::string& id) {
        mdp::MdpBuilder package;
        package.model({.id = id});
        for (std::uint64_t n : {22, 50, 52}) package.element({.id = vuve::guid_text(n), .type = "ROOM"});
        return package.build();
    });
    Services services;
    const ResidentModel model = loaded(p, services);
    EXPECT_EQ(model.definitions.size(), 3u);
    EXPECT_EQ(model.instances.size(), 6u);
    // The 3 is made up of two levels of object 12 and one of object 15, which is counted although
    // the object is not drawn.
    EXPECT_EQ(model.appearance.notes,
              std::vector<std::string>{"SDA static detail uses published LOD 0; 3 alternative levels omitted; adaptive LOD unsupported"});
    // One entry each for objects 11 and 12; the two rooms of object 12 share one.
    EXPECT_EQ(model.room_edges.size(), 2u);
    // 4,096 + 128 × 4, objects 10 and 11 as before (2,544 together), object 12: 56 × 4 + 12 × 2 + 48
    // + 512 + 256 × 3 + 8 × 4 + 128.
    EXPECT_EQ(model.lease.host_bytes(), 4'096u + 512 + 2'544 + 1'736);
    // The progress total leaves out the objects that are not drawn, so it can be reached.
    EXPECT_EQ(std::get<2>(services.progress.reports.front()), 3u);
    EXPECT_EQ(doubles::invariant_faults(model), std::vector<std::string>{});

    // A catalog of objects none of which is drawn.
    kit::PayloadBuilder none = standard_payload();
    // The geometry stays in the payload; without instances nothing places it.
    for (auto& object : none.objects) object.instances.clear();
    Project q = open(none);
    Services other;
    const auto outcome = load_with(q, other);
    EXPECT_EQ(message_of(outcome), "Model has no drawable triangles");
    EXPECT_EQ(outcome.error().kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(other.memory.held(), 0u);
}

TEST(SdaResidentModel, CatalogLimits) {
    struct Case {
        std::size_t materials;
        std::size_t textures;
        std::string result;
    };
    // 4,096 is still accepted. The limit holds for materials and for textures separately, as the
    // first row has the full number of both.
    const Case cases[] = {
        {4'096, 4'096, "(ok)"},
        {4'097, 2, "Model exceeds 4096 materials/textures"},
        {2, 4'097, "Model exceeds 4096 materials/textures"},
    };
    for (const Case& c : cases) {
        kit::PayloadBuilder b = standard_payload();
        // Starting at the standard count makes the total exactly c.materials. No mesh names the
        // added ones, so they count merely by being in the catalog.
        for (std::size_t i = b.materials.size(); i < c.materials; ++i) b.materials.push_back({.id = kit::id(100'000 + i)});
        for (std::size_t i = b.textures.size(); i < c.textures; ++i) b.textures.push_back({.id = kit::id(200'000 + i)});
        Project p = open(b);
        Services services;
        const auto outcome = load_with(p, services);
        EXPECT_EQ(message_of(outcome), c.result) << c.materials << " " << c.textures;
        // Refused before any geometry: only the table's and the estimate's reservations were made.
        if (!outcome) EXPECT_EQ(services.memory.requests().size(), 2u);
        // After a success only the model's lease remains, after a refusal nothing.
        EXPECT_EQ(services.memory.held(), outcome ? std::get<ResidentModel>(*outcome).lease.host_bytes() : 0u);
    }

    kit::PayloadBuilder ranges = standard_payload();
    // The triangles do not change; the number of ranges on object 11 is what breaks the budget.
    ranges.objects[1].meshes[0].ranges.assign(65'536, {.material = kit::id(31)});
    Project p = open(ranges);
    Services services;
    EXPECT_EQ(message_of(load_with(p, services)), "Model exceeds material range work budget");
    EXPECT_EQ(services.memory.held(), 0u);
}

// The standard model with five more textured squares, each material naming one texture stored
// after texture 40 in pool 2: 60 a Basis file, 61 eight bytes of one at the pool's end, 62 a
// Basis header announcing more than the texture sources take, 63 an encoding nothing reads, 64 a
// Basis header announcing more than its variant holds.
kit::PayloadBuilder textured_payload() {
    namespace texture = korvel_testkit::texture;
    kit::PayloadBuilder b = standard_payload();
    Bytes& pool = b.pools[1].data;
    // Appends to pool 2 and returns where the bytes begin, which becomes the pool_offset of a
    // variant. It writes through a reference into b.pools, so no pool may be added while it is in
    // use.
    const auto store = [&pool](const Bytes& bytes) {
        const std::uint64_t at = pool.size();
        pool.insert(pool.end(), bytes.begin(), bytes.end());
        return at;
    };
    const Bytes basis = texture::write(texture::uastc_basis(4, 4, 3));
    texture::BasisFile huge = texture::uastc_basis(4, 4, 3);
    // With the 77 bytes of the header this announces 8,388,609 bytes, one more than 8 × 1,024 ×
    // 1,024.
    huge.data_size = 8'388'532;
    texture::BasisFile over = texture::uastc_basis(4, 4, 3);
    // The true data size is the file size less the header of 77 bytes; 100 more puts the announced
    // end past the stored bytes, and only the 8 bytes stored next follow them in the pool.
    over.data_size = static_cast<std::uint32_t>(basis.size() - 77 + 100);
    const std::uint64_t at_basis = store(basis);
    const std::uint64_t at_huge = store(texture::write(huge));
    const std::uint64_t at_over = store(texture::write(over));
    // Has to be stored last: with anything behind it the header could be read in full, from bytes
    // that belong to another texture.
    const std::uint64_t at_short = store(Bytes(basis.begin(), basis.begin() + 8));
    const std::pair<std::uint64_t, kit::VariantSpec> textures[] = {
        {60, {.encoding = 28, .pool = kit::id(2), .pool_offset = at_basis}},
        {61, {.encoding = 28, .pool = kit::id(2), .pool_offset = at_short}},
        {62, {.encoding = 30, .pool = kit::id(2), .pool_offset = at_huge}},
        {63, {.encoding = 99, .pool = kit::id(2), .pool_offset = at_basis}},
        {64, {.encoding = 28, .pool = kit::id(2), .pool_offset = at_over}},
    };
    // The identities follow from n: texture 60 has material 32, object 160 and instance 260, and
    // texture 64 has 36, 164 and 264. One object per texture lets each succeed or fail alone.
    for (const auto& [n, variant] : textures) {
        b.textures.push_back({.id = kit::id(n), .width = 4, .height = 4, .variants = {variant}});
        b.materials.push_back(doubles::textured_material(kit::id(n - 28), kit::id(n)));  // materials 32 to 36
        kit::MeshSpec mesh = b.add_geometry(0, doubles::lit_square(3));
        mesh.ranges = {{.material = kit::id(n - 28), .triangle_count = 2}};
        b.objects.push_back({.id = kit::id(n + 100), .meshes = {mesh}, .instances = {{.id = kit::id(n + 200)}}});
    }
    return b;
}

// Builds the whole note, so the comparisons also cover the fixed ending that tells what is shown
// instead.
std::string texture_note(std::uint64_t texture, const std::string& message) {
    return "Texture " + guid(texture).text() + ": " + message + ". Source color used.";
}

TEST(SdaResidentModel, TexturesThatCannotBeUsed) {
    Project p = open(textured_payload());
    Services services;
    const ResidentModel model = loaded(p, services);
    // Texture 63 is noted first, ahead of 61: its encoding is refused from the descriptor, before
    // the others are worked through in order of identity.
    EXPECT_EQ(model.appearance.notes, (std::vector<std::string>{
                                          texture_note(63, "Unsupported texture encoding"),
                                          texture_note(61, "Truncated Basis header"),
                                          texture_note(62, "Basis extent differs from source descriptor"),
                                          texture_note(64, "Truncated texture payload"),
                                      }));
    // The other groups are prepared: texture 41 (of 40) and the Basis file of 60, as UASTC levels.
    ASSERT_EQ(model.appearance.texture_images.size(), 2u);
    const auto& basis = dynamic_cast<const doubles::TaggedImage&>(*model.appearance.texture_images[1]);
    EXPECT_EQ(basis.from.texture, guid(60));
    EXPECT_EQ(basis.from.levels, 3u);
    EXPECT_EQ(basis.from.payload, korvel_testkit::texture::write(korvel_testkit::texture::uastc_basis(4, 4, 3)));
    const auto& materials = model.appearance.materials;
    // Bindings are indexes into texture_images, so the textures that failed leave no gaps: 60
    // follows 41 directly as number 1.
    EXPECT_EQ(materials[0].texture_binding, 0u);  // 30
    EXPECT_EQ(materials[2].texture_binding, 1u);  // 32
    // Indexes 3 to 6 are materials 33 to 36, one for each texture that failed.
    for (std::size_t i = 3; i < materials.size(); ++i) EXPECT_FALSE(materials[i].texture_binding) << i;
    // The oversized Basis length was never reserved; the short header never read.
    for (std::uint64_t request : services.memory.requests()) EXPECT_LT(request, 8'388'608u);
    // The 12-byte requests are for the starts of 60, 62 and 64. Only 8 bytes remain for 61, and 63
    // is refused without looking at its bytes.
    EXPECT_EQ(std::count(services.memory.requests().begin(), services.memory.requests().end(), 12u), 3);
    const auto& reports = services.progress.reports;
    // The total is 5, not 6, as 63 was already sorted out by its encoding. A texture that fails
    // still counts as done, so the progress reaches its end.
    EXPECT_EQ(std::vector(reports.end() - 6, reports.end()),
              (std::vector<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>>{
                  {1, 0, 5}, {1, 1, 5}, {1, 2, 5}, {1, 3, 5}, {1, 4, 5}, {1, 5, 5}}));
    // Two calls for two images: the textures that were refused never get as far as the preparer.
    EXPECT_EQ(services.preparer.calls, (std::vector<std::size_t>{1, 1}));
}

TEST(SdaResidentModel, PreparerFailures) {
    // A malformed or unsupported texture costs the texture; anything else the load.
    struct Case {
        VuveErrorKind kind;
        std::string result;
        std::vector<std::string> notes;
    };
    // The note names texture 40, which holds the pixels, not 41, through which the material
    // reaches them.
    const Case cases[] = {
        {VuveErrorKind::Malformed, "(ok)", {texture_note(40, "bad blocks")}},
        {VuveErrorKind::Unsupported, "(ok)", {texture_note(40, "bad blocks")}},
        {VuveErrorKind::Io, "bad blocks"},
        {VuveErrorKind::ResourceLimit, "bad blocks"},
    };
    for (const Case& c : cases) {
        Project p = open(standard_payload());
        Services services;
        services.preparer.failure = vuve_error(c.kind, "bad blocks");
        const auto outcome = load_with(p, services);
        EXPECT_EQ(message_of(outcome), c.result);
        if (outcome) {
            const ResidentModel& model = std::get<ResidentModel>(*outcome);
            EXPECT_EQ(model.appearance.notes, c.notes);
            EXPECT_TRUE(model.appearance.texture_images.empty());
            // The material itself stays and is drawn in its source color; only its link to the
            // image is missing.
            EXPECT_FALSE(model.appearance.materials[0].texture_binding);
        } else {
            // The preparer's kind is passed on unchanged, and what the load had reserved up to
            // then is returned.
            EXPECT_EQ(outcome.error().kind, c.kind);
            EXPECT_EQ(services.memory.held(), 0u);
        }
    }
}

// A model whose metadata package holds more element documents than its index may list loads
// without its rooms and classes, and says why.
TEST(SdaResidentModel, WithoutItsElementMetadata) {
    // The parameter hides the guid function of this file inside the lambda; it is the identity
    // text that the package has to carry.
    Project p = open(standard_payload(), [](const std::string& guid) {
        mdp::MdpBuilder package;
        package.model({.id = guid}).element({.id = vuve::guid_text(22), .type = "ROOM"});
        // One byte more than 8 × 1,024 × 1,024, so only the size of the index is at fault; the
        // ROOM element itself is well formed.
        return package.padded_to_index_size(8'388'609).build();
    });
    Services services;
    const ResidentModel model = loaded(p, services);
    const std::string package = p.project.opened.entries[0].guid->text() + ".mdp";
    EXPECT_EQ(model.appearance.notes,
              std::vector<std::string>{"Element metadata unavailable: " + package + ": BXPK index resource limit exceeded"});
    EXPECT_TRUE(model.rooms.empty());
    EXPECT_TRUE(model.element_classes.empty());
    // Both objects are still there: the geometry does not depend on the element documents.
    EXPECT_EQ(model.definitions.size(), 2u);
}

TEST(SdaResidentModel, LegacyAndMissingOccurrences) {
    Project p = open(standard_payload());
    Services services;
    // Drops the reads made by opening the project, so the 0 expected below concerns the load
    // alone.
    p.source->reads = 0;
    const auto legacy = load(p.project, 1, services.context(), NeverCancelled{});
    ASSERT_TRUE(legacy) << legacy.error().diagnostic_text();
    // A legacy model is a successful outcome of another type, so a caller can go on to another
    // loader without treating it as an error.
    EXPECT_TRUE(std::holds_alternative<NotSdaModel>(*legacy));
    // Neither the element documents nor the member were read.
    EXPECT_EQ(p.source->reads, 0u);
    EXPECT_TRUE(services.memory.requests().empty());

    // The project has occurrences 0 and 1, so 2 is the first index past the end.
    const auto missing = load(p.project, 2, services.context(), NeverCancelled{});
    EXPECT_EQ(message_of(missing), "publishing occurrence does not exist");
}

TEST(SdaResidentModel, FailuresOfTheFileWin) {
    // A cancellation during a block read is reported as the cancellation, though the pool window
    // saw a plain I/O failure.
    {
        Project p = open(standard_payload());
        Services services;
        Probe cancel;
        bool table_read = false;
        // Waits until the table has been read, then cancels at the first read that goes back to
        // the blocks in front of it. The first 16 bytes of the member are left out. The hook does
        // not stop this read; the cancellation is met at the next question.
        p.source->on_read = [&](std::uint64_t offset, std::uint64_t) {
            if (offset >= p.table_start) table_read = true;
            else if (table_read && offset >= p.member_start + 16) cancel.now = true;
        };
        const auto outcome = load_with(p, services, cancel);
        EXPECT_EQ(message_of(outcome), "Model loading canceled");
        EXPECT_EQ(outcome.error().kind, VuveErrorKind::Cancelled);
        EXPECT_EQ(services.memory.held(), 0u);
    }
    // The file changing while the table is read.
    {
        Project p = open(standard_payload());
        Services services;
        p.source->on_read = [&](std::uint64_t offset, std::uint64_t) {
            // Takes effect within the same read, since the source checks for a change right after
            // the hook.
            if (offset >= p.table_start) p.source->changed = true;
        };
        const auto outcome = load_with(p, services);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, VuveErrorKind::SourceChanged);
        EXPECT_EQ(services.memory.held(), 0u);
    }
    // A built model whose environment then fails is dropped.
    {
        Project p = open(standard_payload());
        Services services;
        Probe cancel;
        // Raises the cancellation from the last report of the texture stage, the latest moment at
        // which the load calls out before it turns to the environment.
        struct CancelAtEnd final : ProgressReporter {
            Probe* probe;
            void report(std::uint8_t stage, std::uint64_t done, std::uint64_t total) override {
                if (stage == 1 && done == total) probe->now = true;
            }
        } reporter;
        reporter.probe = &cancel;
        // Built by hand because Services::context would pass its own progress log instead of this
        // reporter.
        const BuildContext context{.texture_preparer = services.preparer, .progress = reporter, .memory = services.memory};
        const auto outcome = load(p.project, 0, context, cancel);
        EXPECT_EQ(message_of(outcome), "Model loading canceled");
        EXPECT_EQ(services.memory.held(), 0u);
        // Shows that the cancellation came late enough: the image existed, and its model was
        // dropped along with the lease.
        EXPECT_EQ(services.preparer.made, 1u);  // the model had been built
    }
}

TEST(SdaResidentModel, LargestTableReservesFirst) {
    kit::PayloadBuilder b;
    // A table of 16 MiB of zeros with no catalog in it. The load has to fail, but only after the
    // reservation for the table has been asked for.
    b.table = Bytes(16'777'216, 0);
    Project p = open(b);
    Services services;
    const auto outcome = load_with(p, services);
    EXPECT_FALSE(outcome);
    ASSERT_FALSE(services.memory.requests().empty());
    // 8 × 16,777,216 + 69,632, the same formula as in StandardModel.
    EXPECT_EQ(services.memory.requests()[0], 134'287'360u);
    EXPECT_EQ(services.memory.held(), 0u);

    // The same reservation refused: ResourceLimit with the refusal's text, whatever its kind.
    Services refused;
    // One byte less than the table needs, so the very first request is the one refused.
    refused.memory.set_limit(134'287'359);
    const auto limited = load_with(p, refused);
    EXPECT_EQ(message_of(limited), doubles::LimitedReservation::refusal_text(134'287'360));
    EXPECT_EQ(limited.error().kind, VuveErrorKind::ResourceLimit);
}

// A first undisturbed load counts requests, reads and questions, and then each of them is made to
// fail in turn. This relies on a load of the same project taking the same steps in the same order
// each time.
TEST(SdaResidentModel, EachStepMadeToFailLeavesNothingReserved) {
    const kit::PayloadBuilder payload = textured_payload();
    Services reference;
    Project p = open(payload);
    p.source->reads = 0;
    // Never cancels by itself; it is here for its count.
    Probe counting;
    const auto whole = load_with(p, reference, counting);
    ASSERT_TRUE(whole) << whole.error().diagnostic_text();
    const std::size_t requests = reference.memory.requests().size();
    const std::uint64_t reads = p.source->reads;
    const std::uint64_t questions = counting.asked;
    // Guards against empty or short loops: the textured model must ask for more than the table,
    // the estimate and a few meshes.
    ASSERT_GT(requests, 8u);

    for (std::size_t i = 0; i < requests; ++i) {
        // Fresh services for each round, so that held() speaks of this load alone. The reference
        // model keeps its own lease on other services.
        Services services;
        services.memory.refuse_request(i);
        const auto outcome = load_with(p, services);
        ASSERT_FALSE(outcome) << "request " << i;
        EXPECT_EQ(outcome.error().kind, VuveErrorKind::ResourceLimit) << "request " << i;
        EXPECT_EQ(services.memory.held(), 0u) << "request " << i;
    }
    for (std::uint64_t i = 0; i < reads; ++i) {
        Services services;
        // The index of the failing read counts from the start of this load, so the counter has to
        // go back to 0 before each round.
        p.source->reads = 0;
        p.source->failing_read = i;
        const auto outcome = load_with(p, services);
        ASSERT_FALSE(outcome) << "read " << i;
        // A failed read ends the load even while a texture is being read; it is not softened into
        // a texture note.
        EXPECT_EQ(outcome.error().message, "read failed") << "read " << i;
        EXPECT_EQ(services.memory.held(), 0u) << "read " << i;
    }
    // From here on only the probe may stop a load.
    p.source->failing_read.reset();
    for (std::uint64_t i = 0; i < questions; ++i) {
        Services services;
        // Probe(i) answers no i times and then yes, so 0 cancels at the first question and
        // questions - 1 at the last.
        const auto outcome = load_with(p, services, Probe(i));
        ASSERT_FALSE(outcome) << "question " << i;
        EXPECT_EQ(outcome.error().kind, VuveErrorKind::Cancelled) << "question " << i;
        EXPECT_EQ(services.memory.held(), 0u) << "question " << i;
    }
}

TEST(SdaResidentModel, MemberSourceSteps) {
    WatchedSource file(Bytes(200'000, 7));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    file.on_read = [&reads](std::uint64_t offset, std::uint64_t length) { reads.emplace_back(offset, length); };
    Probe cancel;
    MemberSource source(file, cancel);
    // Takes enough for two full steps of 65,536 and a rest: 150,000 - 131,072 = 18,928.
    Bytes buffer(150'000);
    ASSERT_TRUE(source.read_at(10, buffer));
    // Offsets pass through unchanged: a read at 10 reaches the file at 10, and each step starts
    // where the one before it ended.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                         {10, 65'536}, {65'546, 65'536}, {131'082, 18'928}}));
    EXPECT_EQ(cancel.asked, 3u);  // before every step
    EXPECT_TRUE(source.read_at(0, {}));
    EXPECT_FALSE(source.recorded_failure());

    cancel.now = true;
    const auto canceled = source.read_at(0, buffer);
    ASSERT_FALSE(canceled);
    // The error type of korvel_sda reports this as Io, so the real kind would be lost on the way
    // up. It is kept in recorded_failure, from which the load can report a cancellation.
    EXPECT_EQ(canceled.error(), (korvel_sda::Error{korvel_sda::ErrorKind::Io, "Model loading canceled"}));
    EXPECT_EQ(source.recorded_failure()->kind, VuveErrorKind::Cancelled);

    // The byte source's failure replaces the cancellation recorded before it.
    cancel.now = false;
    file.changed = true;
    // A checkpoint asks about cancellation and change without reading, so the failure comes from
    // ensure_unchanged itself.
    const auto changed = source.checkpoint();
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, korvel_sda::ErrorKind::SourceChanged);
    EXPECT_EQ(source.recorded_failure()->kind, VuveErrorKind::SourceChanged);
}

// Reads succeed everywhere, as a file of 2^64 − 1 bytes would.
class EndlessSource final : public source::ByteSource {
public:
    // The largest possible length, so that no offset is refused for lying past the end.
    std::uint64_t len() const override { return UINT64_MAX; }
    VuveResult<void> ensure_unchanged() const override { return {}; }
    // Checks no bounds, which leaves the arithmetic of MemberSource as the only thing that can
    // fail.
    VuveResult<void> read_exact_at(std::uint64_t, std::span<std::uint8_t> buffer) const override {
        std::fill(buffer.begin(), buffer.end(), 0);
        return {};
    }
};

TEST(SdaResidentModel, MemberSourceOffsetOverflow) {
    const EndlessSource file;
    const NeverCancelled never;
    MemberSource source(file, never);
    Bytes buffer(16);
    // The end would be UINT64_MAX - 8 + 16, which wraps round to 7 and would look like a small,
    // valid position.
    const auto wrapped = source.read_at(UINT64_MAX - 8, buffer);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), (korvel_sda::Error{korvel_sda::ErrorKind::Malformed, "SDA source offset overflow"}));
    // The file was never asked, so there is no failure of the file to record, and the SDA error
    // stands for itself.
    EXPECT_FALSE(source.recorded_failure());
    EXPECT_EQ(vuve_failure(wrapped.error()), vuve_error(VuveErrorKind::Malformed, "SDA source offset overflow"));
    // Here the end is exactly UINT64_MAX, the last value that fits, and the read goes through.
    EXPECT_TRUE(source.read_at(UINT64_MAX - 16, buffer));
}

}  // namespace
}  // namespace model_sda_resident_test
}  // namespace korvel_vuve::model::sda::resident
