// Legacy resident models: the Home view adoption, the conversion of legacy meshes and materials,
// the model lease, and whole loads of generated projects with both test spools (the model they
// give, the texture pass, the failures with their precedence, each leaving nothing reserved).

#include "korvel_vuve/model/legacy/resident.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "korvel_base/result.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/model/legacy/home_view.hpp"
#include "korvel_vuve/model/occurrence.hpp"

namespace korvel_vuve::model::legacy {
namespace {

using korvel_testkit::Bytes;
namespace lx = korvel_testkit::legacy_export;
namespace doubles = korvel_testkit::resident;
using korvel_zres::geometry::LegacyMesh;

TEST(LegacyHomeView, AdoptedNotedOrFailed) {
    // adopt_home_view takes a function that reads the pose and not the pose itself. This wraps a
    // ready result in such a function, which hands out a copy at each call.
    auto reading = [](std::expected<HomeView, HomeViewFailure> result) {
        return [result] { return result; };
    };
    // The z part 0.99955 is steep but below the 0.9998000066665778 of the pole cases, so this pose
    // is still adopted.
    const HomeView level{{1, 2, 3}, {0, 0.03, 0.99955}};

    ResidentModel model;
    model.home_view_note = "an earlier note";
    ASSERT_TRUE(adopt_home_view(model, reading(level)));
    ASSERT_TRUE(model.home_view);
    EXPECT_EQ(model.home_view->position, level.eye);
    EXPECT_EQ(model.home_view->direction, level.direction);
    EXPECT_EQ(model.home_view->field_of_view_state, metadata::HomeCamera::FieldOfView::Absent);
    // A pose that is adopted leaves an earlier note alone; only a pose that cannot be used
    // replaces it.
    EXPECT_EQ(model.home_view_note, "an earlier note");

    // Looking straight up and straight down are both poles, and so is a direction slightly off the
    // axis. The load goes on without a view, and the note gives the reason.
    for (double z : {1.0, -1.0, 0.9998000066665778}) {
        ResidentModel pole;
        pole.home_view_note = "an earlier note";
        ASSERT_TRUE(adopt_home_view(pole, reading(HomeView{{0, 0, 10}, {0, 0, z}})));
        EXPECT_FALSE(pole.home_view) << z;
        EXPECT_EQ(pole.home_view_note, "Published legacy Home pole pose is unsupported") << z;
    }

    ResidentModel noted;
    noted.home_view_note = "an earlier note";
    // Bad published data is the one problem that does not stop the load: the call succeeds and the
    // failure's text becomes the note.
    ASSERT_TRUE(adopt_home_view(noted, reading(std::unexpected(HomeViewFailure{"bad Home record", HomeViewProblem::PublishedData}))));
    EXPECT_EQ(noted.home_view_note, "bad Home record");
    EXPECT_FALSE(noted.home_view);

    // These problems concern the reading itself and not the pose. Each stops the load with the
    // error kind of the same name and leaves both view and note unset.
    const std::pair<HomeViewProblem, VuveErrorKind> stops[] = {
        {HomeViewProblem::ResourceLimit, VuveErrorKind::ResourceLimit},
        {HomeViewProblem::Cancelled, VuveErrorKind::Cancelled},
        {HomeViewProblem::Io, VuveErrorKind::Io},
        {HomeViewProblem::SourceChanged, VuveErrorKind::SourceChanged},
    };
    for (const auto& [problem, kind] : stops) {
        ResidentModel stopped;
        auto result = adopt_home_view(stopped, reading(std::unexpected(HomeViewFailure{"why", problem})));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), vuve_error(kind, "why"));
        EXPECT_FALSE(stopped.home_view_note || stopped.home_view);
    }
}

// One triangle in the source's axes. The bounds are written by hand, so they must be changed
// together with the positions. The key is either a GUID as text or an element number, and the
// tests use both.
LegacyMesh mesh_of(korvel_zres::geometry::LegacyElementKey key, std::uint32_t selector = 1) {
    LegacyMesh mesh;
    mesh.has_triangles = true;
    mesh.positions = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}};
    mesh.min = {0, 0, 0};
    mesh.max = {1, 2, 3};
    mesh.triangles = {{0, 1, 2}};
    mesh.normals = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.element_key = std::move(key);
    mesh.material_selector = selector;
    return mesh;
}

TEST(LegacyConversion, DefinitionsInModelSpace) {
    ModelAppearance appearance;
    // The only material has number 1, which is also the default selector of mesh_of, so a mesh
    // finds a material unless a test picks another selector.
    appearance.materials.push_back(ModelMaterial{.identity = material_key(1, 1)});
    const NeverCancelled never;
    resident::MeshSink sink(appearance, never);

    ASSERT_TRUE(resident::mesh_sink(sink, mesh_of(std::string("00112233-4455-6677-8899-aabbccddeeff"))));
    ASSERT_EQ(sink.definitions.size(), 1u);
    const ModelDefinition& d = sink.definitions[0];
    // Source (x, y, z) becomes (x, -z, y) in the model, so (1, 2, 3) gives (1, -3, 2). Normals
    // turn the same way: (0, 0, 1) gives (0, -1, 0).
    EXPECT_EQ(d.positions[0], (std::array<double, 3>{1, -3, 2}));
    EXPECT_EQ(d.identity.bytes, (std::array<std::uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                                              0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    EXPECT_EQ(d.element_identity, d.identity);
    EXPECT_EQ(d.material_ranges, (std::vector<MaterialRange>{{0, 1, 0}}));
    EXPECT_EQ(d.normals[2], (std::array<double, 3>{0, -1, 0}));
    // The sign change swaps the ends of that axis: source z from 0 to 3 becomes y from -3 to 0.
    // Bounds that were only converted corner by corner would have a minimum above the maximum.
    EXPECT_EQ(sink.bounds.min, (std::array<double, 3>{0, -3, 0}));
    EXPECT_EQ(sink.bounds.max, (std::array<double, 3>{1, 0, 2}));

    // A mesh without triangles is accepted but adds no definition. Its selector 9 is not marked as
    // used either, so no note about a missing material 9 turns up in the list below.
    LegacyMesh empty = mesh_of(std::uint64_t{5}, 9);
    empty.has_triangles = false;
    empty.triangles.clear();
    ASSERT_TRUE(resident::mesh_sink(sink, std::move(empty)));
    EXPECT_EQ(sink.definitions.size(), 1u);
    EXPECT_FALSE(sink.used_selectors.contains(9));

    // Ordinal identities, a missing material, a zero normal, a room of two meshes.
    LegacyMesh first = mesh_of(std::uint64_t{1}, 4);
    // One zero normal is enough to drop the normals of the whole mesh, as defs[1] shows. The mesh
    // itself is kept.
    first.normals[1] = {0, 0, 0};
    first.element_kind = 17;
    LegacyMesh second = mesh_of(std::uint64_t{1}, 1);
    // Both meshes belong to element 1, so the mesh ordinal is what tells their parts apart; it
    // appears as the first byte of part_identity.
    second.mesh_ordinal = 1;
    second.element_kind = 17;
    ASSERT_TRUE(resident::mesh_sink(sink, std::move(first)));
    ASSERT_TRUE(resident::mesh_sink(sink, std::move(second)));
    ASSERT_TRUE(resident::mesh_sink(sink, mesh_of(std::uint64_t{2})));
    const auto& defs = sink.definitions;
    // Index 0 is the GUID mesh from above and the empty mesh took no place, so the three ordinal
    // meshes are 1, 2 and 3.
    EXPECT_TRUE(defs[1].material_ranges.empty());
    EXPECT_TRUE(defs[1].normals.empty());
    EXPECT_EQ(defs[2].part_identity[0], 1);
    // An element known only by a number gets a made-up identity: eight fixed bytes, then bytes
    // that differ between elements 1 and 2.
    EXPECT_TRUE(std::equal(defs[1].identity.bytes.begin(), defs[1].identity.bytes.begin() + 8, "VBE228--"));
    EXPECT_NE(defs[1].identity, defs[3].identity);
    EXPECT_TRUE(std::equal(defs[1].identity.bytes.begin(), defs[1].identity.bytes.begin() + 8, defs[3].identity.bytes.begin()));
    // Rooms are kept as a set of element identities, so the two meshes of one element count as one
    // room.
    EXPECT_EQ(sink.rooms, (std::set<ModelGuid>{defs[1].identity}));
    // The notes stand in the order in which they first came up. The ordinal note appears once,
    // although three meshes have an ordinal key.
    EXPECT_EQ(appearance.notes, (std::vector<std::string>{std::string(resident::ordinal_note),
                                                          "Legacy material 4 missing; neutral fallback",
                                                          std::string(resident::normals_note)}));

    // The sink can hand the geometry reader only a general message, so it keeps the real cause in
    // failure. Whoever calls the reader has to look there to report it.
    EXPECT_EQ(resident::mesh_sink(sink, mesh_of(std::string("not a guid at all"))).error().message,
              "Legacy model conversion failed");
    EXPECT_EQ(sink.failure, vuve_error(VuveErrorKind::Malformed, "invalid legacy GUID"));
}

TEST(LegacyMaterials, ConversionRules) {
    using korvel_zres::appearance_source::LegacyMaterial;
    // Keys hold the number with its lowest byte first and compare byte by byte. 256 starts with 0
    // and 1 starts with 1, so 256 sorts before 1.
    EXPECT_LT(material_key(256, 1), material_key(1, 1));
    // The last byte is the second argument. It keeps materials, made with 1, apart from textures,
    // made with 2, that have the same number.
    EXPECT_EQ(material_key(0x04030201, 2).bytes,
              (std::array<std::uint8_t, 16>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));

    LegacyMaterial glass;
    glass.material_id = 3;
    glass.flag_600 = 1;
    glass.color_c = {0.9f, 0.1f, 0.1f, 0};
    glass.diffuse = {0.2f, 0.3f, 0.4f, 1};
    glass.shininess = 100;
    std::vector<std::string> notes;
    ModelMaterial converted = convert_material(glass, notes);
    // No transparency is set on this material, yet it comes out half opaque. Once it has a
    // texture, further down, it is fully opaque instead.
    EXPECT_EQ(converted.opacity, 0.5f);
    EXPECT_EQ(converted.second_flag, 1);
    // The color comes from diffuse and not from color_c, which is set to another value here to
    // tell them apart.
    EXPECT_EQ(converted.color, (std::array<float, 3>{0.2f, 0.3f, 0.4f}));
    ASSERT_TRUE(converted.specular);
    EXPECT_TRUE(notes.empty());
    glass.has_texture = true;
    glass.texture_id = 7;
    EXPECT_EQ(transparency_of(glass), 0);
    EXPECT_EQ(convert_material(glass, notes).opacity, 1.0f);

    LegacyMaterial odd;
    odd.material_id = 4;
    // Each field lies just outside what is accepted: 100 was a valid shininess above, 100.5 is
    // not. Each bad value falls back on its own and adds its own note, and the conversion still
    // gives a material.
    odd.shininess = 100.5f;
    odd.diffuse = {2, 0, 0, 1};
    odd.transparency = 1.5f;
    converted = convert_material(odd, notes);
    EXPECT_FALSE(converted.specular);
    EXPECT_EQ(converted.color, (std::array<float, 3>{0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(converted.opacity, 1.0f);
    EXPECT_EQ(notes, (std::vector<std::string>{"Legacy material 4: invalid specular color or shininess; viewer default gloss",
                                               "Legacy material 4: invalid color; neutral fallback",
                                               "Legacy material 4: invalid transparency; opaque fallback"}));
}

TEST(LegacyLoad, ModelLeaseFormula) {
    // The lease is twice the input plus 2,097,152 plus 360 per counted unit. For 0 bytes 4 units
    // are left, 2,097,152 + 1,440. For 600,000 bytes there are 10,000 units, one per 60 bytes:
    // 1,200,000 + 3,600,000 + 2,097,152. For a billion bytes the units stop at 65,536.
    EXPECT_EQ(model_lease_bytes(0), 2'098'592u);
    EXPECT_EQ(model_lease_bytes(600'000), 6'897'152u);
    EXPECT_EQ(model_lease_bytes(1'000'000'000), 2'000'000'000u + 360u * 65'536 + 2'097'152);
    // Twice 2^63 no longer fits in 64 bits, so the size must come back as an error and not as a
    // small wrapped number.
    EXPECT_EQ(model_lease_bytes(std::uint64_t{1} << 63).error().message, "Legacy retained geometry size overflow");
}

// A project file in memory whose reads can be watched or made to change the file.
class WatchedSource final : public source::ByteSource {
public:
    explicit WatchedSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t len() const override { return bytes_.size(); }
    VuveResult<void> ensure_unchanged() const override {
        if (changed) return fail(VuveErrorKind::SourceChanged, "Project file changed while open; reopen the project");
        return {};
    }
    // The change is checked before the range, so a changed file is reported as such even when the
    // read would also run past the end.
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        ++reads;
        // reads already includes this call, so a value of n makes the n-th read fail. changed
        // stays set, so the reads after it fail as well.
        if (change_at_read && reads >= *change_at_read) changed = true;
        TRY(ensure_unchanged());
        // The offset is compared first so that the subtraction cannot go below zero. Adding offset
        // and length instead could overflow.
        if (offset > bytes_.size() || bytes_.size() - offset < buffer.size())
            return fail(VuveErrorKind::Io, "read past the end");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }
    mutable std::atomic<bool> changed{false};
    mutable std::uint64_t reads = 0;
    std::optional<std::uint64_t> change_at_read;

private:
    Bytes bytes_;
};

// Keeps the source next to the project, so a test can count reads or change the file after the
// project is open.
struct Opened {
    std::shared_ptr<WatchedSource> source;
    VuveProject project;
};

Opened open(const Bytes& file) {
    auto source = std::make_shared<WatchedSource>(file);
    auto project = open_project(source);
    if (!project) throw std::runtime_error(project.error().diagnostic_text());
    return {source, std::move(*project)};
}

// Builds an 8 by 8 texture with four mip levels. The extra zero bytes come after the chain, where
// the loader is expected to skip them with a note.
lx::Texture dds(std::uint32_t id, const std::string& code = "DXT1", std::size_t extra = 0) {
    Bytes data = korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, code));
    data.resize(data.size() + extra, 0);
    return lx::Texture{id, data, 1};
}

// Materials 1 and 2 share texture 7 (16 bytes after its chain), material 3 shows a DXT3 texture 8,
// material 4 a 100-byte texture 9, material 5 (texture 7) no mesh uses; a room element.
lx::ExportSpec textured_spec() {
    lx::ExportSpec spec;
    spec.materials = {lx::Material{1}, lx::Material{2}, lx::Material{3}, lx::Material{4}, lx::Material{5}};
    spec.materials[0].texture = 7;
    spec.materials[1].texture = 7;
    spec.materials[2].texture = 8;
    spec.materials[3].texture = 9;
    spec.materials[4].texture = 7;
    spec.textures = {dds(7, "DXT1", 16), dds(8, "DXT3"), lx::Texture{9, Bytes(100, 1), 0}};
    // The first argument is the material selector. The second moves the triangle along source z,
    // which the model turns into negative y: the room's 4 is the -4 in the bounds that
    // TexturedModel expects.
    spec.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1), lx::triangle(3, 2), lx::triangle(4, 3)};
    lx::Element room;
    room.guid = "10112233-4455-6677-8899-aabbccddeeff";
    room.kind = 17;
    // The room uses material 1 again, so material 5 stays without a mesh although it names texture
    // 7.
    room.meshes = {lx::triangle(1, 4)};
    spec.elements.push_back(room);
    return spec;
}

class LegacyLoadBoth : public ::testing::TestWithParam<lx::SpoolKind> {
protected:
    // Must stay above kit: members are built in this order, kit needs the folder's path, and the
    // folder must outlive the spool files kept in it.
    korvel_testkit::TempDir folder;
    lx::TestServices kit{GetParam(), folder.path()};

    // The opened project goes out of scope on return, so the tests look at a model that has to
    // stand without it.
    VuveResult<ResidentModel> run(const Bytes& file, const CancelProbe& cancel = NeverCancelled{}) {
        Opened opened = open(file);
        return resident::load(opened.project, 0, kit.services(), cancel);
    }
    // A live model still holds its lease. Release it or let it go before calling this, or the
    // check on held memory fails.
    void expect_nothing_left() {
        EXPECT_EQ(kit.memory.held(), 0u);
        for (const auto& path : kit.spools.files) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
};

TEST_P(LegacyLoadBoth, TexturedModel) {
    const lx::Pair pair = lx::write(textured_spec());
    for (bool wrapped : {false, true}) {
        // kit serves both rounds, so the reports of the first must go before those of the second
        // are compared.
        kit.progress.reports.clear();
        auto model = run(lx::project(lx::store(pair, wrapped)));
        ASSERT_TRUE(model) << model.error().diagnostic_text();
        EXPECT_TRUE(doubles::invariant_faults(*model).empty());
        EXPECT_EQ(model->definitions.size(), 5u);
        EXPECT_TRUE(model->instances.empty());
        EXPECT_EQ(model->bounds.min, (std::array<double, 3>{0, -4, 0}));
        EXPECT_EQ(model->bounds.max, (std::array<double, 3>{1, 0, 1}));
        EXPECT_EQ(model->rooms.size(), 1u);
        EXPECT_EQ(model->appearance.materials.size(), 5u);
        // Only texture 7 becomes an image. Textures 8 and 9 fail with a note and the load goes on,
        // their materials falling back to their source color.
        ASSERT_EQ(model->appearance.texture_images.size(), 1u);
        EXPECT_EQ(model->appearance.texture_images[0]->texture(), material_key(7, 2));
        EXPECT_EQ(model->appearance.materials[0].texture_binding, 0u);
        EXPECT_EQ(model->appearance.materials[1].texture_binding, 0u);
        EXPECT_FALSE(model->appearance.materials[2].texture_binding);
        // Material 5 names a texture that was loaded for others, but no mesh uses the material, so
        // it gets no binding.
        EXPECT_FALSE(model->appearance.materials[4].texture_binding);
        EXPECT_EQ(model->appearance.notes,
                  (std::vector<std::string>{"Legacy texture 7: skipped 16 bytes after the DDS mip chain",
                                            "Legacy texture 8: Unsupported legacy DDS encoding; need DXT1/DXT5. Source color used.",
                                            "Legacy texture 9: Truncated DDS header. Source color used."}));
        using Report = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>;
        // After the opening report there is one for each used material with a texture. The total
        // counts different textures, so material 2, which shares texture 7, repeats the 1. The two
        // textures that fail still count as done.
        EXPECT_EQ(kit.progress.reports, (std::vector<Report>{{1, 0, 3}, {1, 1, 3}, {1, 1, 3}, {1, 2, 3}, {1, 3, 3}}));
        ASSERT_TRUE(model->home_view);
        EXPECT_EQ(model->home_view->position, (std::array<double, 3>{0, -10, 5}));
        // The lease is worked out from the length of the element section in the file, not from the
        // finished model, so it can be taken before the geometry is read.
        EXPECT_EQ(model->lease.host_bytes(), *model_lease_bytes(pair.layout.mat_anchor - pair.layout.elm_anchor - 11));
        const std::uint64_t lease = model->lease.host_bytes();
        model->lease.release();
        // Once the model's lease is released nothing is held, so the working memory of the load
        // must have been returned earlier.
        EXPECT_EQ(kit.memory.held(), 0u) << lease;
    }
    // The file spool never lends: each prepared chain is read under a lease of its size.
    const auto& requests = kit.memory.requests();
    // 184 bytes: the levels take 32 + 8 + 8 + 8, as the two smallest still fill a whole 8-byte
    // block, and the DDS header takes 128. The 16 bytes after the chain are not in it. The file
    // spool asks for it once in each of the two rounds.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 8 * 8 / 2 + 4 * 4 / 2 + 8 + 8 + 128),
              GetParam() == lx::SpoolKind::File ? 2 : 0);
    expect_nothing_left();
}

TEST_P(LegacyLoadBoth, SharedTextureProgress) {
    lx::ExportSpec spec;
    spec.materials = {lx::Material{1}, lx::Material{2}};
    spec.materials[0].texture = 7;
    spec.materials[1].texture = 7;
    spec.textures = {dds(7)};
    spec.elements[0].meshes = {lx::triangle(1), lx::triangle(2)};
    auto model = run(lx::project(lx::store(lx::write(spec))));
    ASSERT_TRUE(model) << model.error().diagnostic_text();
    using Report = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>;
    EXPECT_EQ(kit.progress.reports, (std::vector<Report>{{1, 0, 1}, {1, 1, 1}, {1, 1, 1}}));
    // The preparer is called once, for one texture, although two materials show it.
    EXPECT_EQ(kit.preparer.calls, (std::vector<std::size_t>{1}));
}

TEST_P(LegacyLoadBoth, HomePoseNotesAndOrdinalModels) {
    lx::ExportSpec pole;
    // Eye and target differ only in height, so the camera looks straight down. The load succeeds
    // and only the view is lost.
    pole.eye = {0, 0, 10};
    pole.target = {0, 0, 0};
    auto model = run(lx::project(lx::store(lx::write(pole))));
    ASSERT_TRUE(model) << model.error().diagnostic_text();
    EXPECT_FALSE(model->home_view);
    EXPECT_EQ(model->home_view_note, "Published legacy Home pole pose is unsupported");

    lx::ExportSpec no_env;
    no_env.env = false;
    no_env.profile_byte = 228;
    // Assigning the new result gives up the previous model and its lease. This is why the single
    // release at the end is enough for the final check.
    model = run(lx::project(lx::store(lx::write(no_env))));
    ASSERT_TRUE(model) << model.error().diagnostic_text();
    EXPECT_EQ(model->home_view_note, "Missing legacy ENV Home pose");
    EXPECT_EQ(model->appearance.notes.front(), resident::ordinal_note);

    lx::ExportSpec no_mat;
    no_mat.materials.clear();
    model = run(lx::project(lx::store(lx::write(no_mat))));
    ASSERT_TRUE(model) << model.error().diagnostic_text();
    EXPECT_TRUE(model->appearance.materials.empty());
    // Without materials the default mesh has nothing to refer to. It is loaded all the same, with
    // no material range.
    EXPECT_TRUE(model->definitions[0].material_ranges.empty());
    model->lease.release();
    expect_nothing_left();
}

TEST_P(LegacyLoadBoth, FailuresLeaveNothingReserved) {
    // arrange acts on the services before the load, and file builds the project only when its case
    // runs. An expected message must match completely.
    struct Case {
        std::string name;
        std::function<Bytes()> file;
        std::function<void(lx::TestServices&)> arrange;
        VuveErrorKind kind;
        std::string message;
    };
    const auto plain = [] { return lx::project(lx::store(lx::write())); };
    const auto none = [](lx::TestServices&) {};
    const Case cases[] = {
        {"no Export.bin", [] {
             korvel_testkit::zres::StoreBuilder b;
             b.add("offsets.BIN", lx::write().offsets);
             return lx::project(b.build());
         }, none, VuveErrorKind::Missing, "Missing Export.bin"},
        {"a name with a trailing space", [] {
             // Names are matched without regard to case but not trimmed, so "Export.bin " is
             // another file and the real one counts as missing.
             korvel_testkit::zres::StoreBuilder b;
             const lx::Pair p = lx::write();
             b.add("Offsets.bin", p.offsets).add("Export.bin ", p.exported);
             return lx::project(b.build());
         }, none, VuveErrorKind::Missing, "Missing Export.bin"},
        {"Offsets.bin above 4 MiB", [] {
             lx::Pair p = lx::write();
             // One byte above 4 × 1,048,576; NamesFoldedAndOffsetsUpToFourMiB covers the size that
             // still passes.
             p.offsets.resize(4'194'305, 0);
             return lx::project(lx::store(p, true));
         }, none, VuveErrorKind::ResourceLimit, "Legacy offset metadata exceeds 4 MiB"},
        {"working lease refused", plain, [](lx::TestServices& k) { k.memory.refuse_request(0); }, VuveErrorKind::ResourceLimit,
         doubles::LimitedReservation::refusal_text(33'554'432)},
        {"model lease refused", plain, [](lx::TestServices& k) { k.memory.refuse_request(1); }, VuveErrorKind::ResourceLimit,
         doubles::LimitedReservation::refusal_text(*model_lease_bytes(407 + 162))},
        {"spool refused", plain, [](lx::TestServices& k) { k.spools.failure = vuve_error(VuveErrorKind::ResourceLimit, "no spool"); },
         VuveErrorKind::ResourceLimit, "no spool"},
        {"element stream", [] {
             lx::Pair p = lx::write();
             // Overwrites a number in the element section without adding an element, so the
             // section no longer agrees with the rest of the file.
             lx::patch_u32(p.exported, p.layout.elm_anchor + 7, 2);
             return lx::project(lx::store(p));
         }, none, VuveErrorKind::Malformed, "legacy element stream/offset/count mismatch"},
        {"conversion", [] {
             lx::Pair p = lx::write();
             // 'g' is no hexadecimal digit, so the element's GUID text can no longer be read.
             p.exported[p.layout.elements[0] + 220] = 'g';
             return lx::project(lx::store(p));
         }, none, VuveErrorKind::Malformed, "invalid legacy element GUID"},
        {"texture preparation", [] {
             lx::ExportSpec s;
             s.materials[0].texture = 7;
             s.textures = {dds(7)};
             return lx::project(lx::store(lx::write(s)));
         }, [](lx::TestServices& k) { k.preparer.failure = vuve_error(VuveErrorKind::ResourceLimit, "no room"); },
         VuveErrorKind::ResourceLimit, "no room"},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder and services, so that a refusal set for one case cannot
        // reach the next. The folder comes first, because it must outlive the services.
        korvel_testkit::TempDir dir;
        lx::TestServices services(GetParam(), dir.path());
        c.arrange(services);
        Opened opened = open(c.file());
        auto got = resident::load(opened.project, 0, services.services(), NeverCancelled{});
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind, c.kind) << c.name;
        EXPECT_EQ(got.error().message, c.message) << c.name;
        EXPECT_FALSE(got.error().path.empty()) << c.name;
        // Checked while got is still alive: a failed load has to give its memory back by itself,
        // and the error may not hold on to a lease.
        EXPECT_EQ(services.memory.held(), 0u) << c.name;
    }
}

TEST_P(LegacyLoadBoth, CancelledAndChangedFiles) {
    const Bytes file = lx::project(lx::store(lx::write(textured_spec()), true));
    // Answers no as often as left says and yes from then on. The count of questions goes on either
    // way. The fields are mutable because the question is a const method.
    struct After final : CancelProbe {
        mutable std::uint64_t left = UINT64_MAX;
        mutable std::uint64_t asked = 0;
        bool is_cancelled() const override { return ++asked, left == 0 ? true : (--left, false); }
    };
    // With left at its largest value this probe does not cancel; the run only counts how often a
    // complete load asks.
    After counting;
    ASSERT_TRUE(run(file, counting));
    const std::uint64_t asks = counting.asked;
    // Guarantees that a third and a half of the questions are points of their own, past the 0 and
    // 3 tried first.
    ASSERT_GT(asks, 20u);
    // asks - 1 lets through all but the last question, so a load that is almost finished must
    // still be cancelled and return its memory.
    for (std::uint64_t after : {std::uint64_t{0}, std::uint64_t{3}, asks / 3, asks / 2, asks - 1}) {
        After cancel;
        cancel.left = after;
        auto got = run(file, cancel);
        ASSERT_FALSE(got) << after;
        EXPECT_EQ(got.error().kind, VuveErrorKind::Cancelled) << after;
        EXPECT_EQ(kit.memory.held(), 0u) << after;
    }

    // The file changes while Export.bin is being spooled: the byte source's own failure wins.
    Opened opened = open(file);
    // Opening the project has read from the source already, so the point of change is counted from
    // here: the sixth read of the load fails.
    const std::uint64_t before = opened.source->reads;
    opened.source->change_at_read = before + 6;
    auto got = resident::load(opened.project, 0, kit.services(), NeverCancelled{});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), vuve_error(VuveErrorKind::SourceChanged, "Project file changed while open; reopen the project"));
    expect_nothing_left();
}

TEST_P(LegacyLoadBoth, NamesFoldedAndOffsetsUpToFourMiB) {
    lx::Pair pair = lx::write();
    pair.offsets.resize(4'194'304, 0);  // the MAT section, the last, runs to the end
    korvel_testkit::zres::StoreBuilder b;
    // Both names are in upper case, and the offsets are wrapped while the export is stored as it
    // is, so the two entries may differ in form.
    b.add("OFFSETS.BIN", korvel_testkit::zres::wrapped(pair.offsets)).add("EXPORT.BIN", pair.exported);
    auto model = run(lx::project(b.build()));
    ASSERT_TRUE(model) << model.error().diagnostic_text();
    EXPECT_EQ(model->definitions.size(), 1u);
}

TEST_P(LegacyLoadBoth, SdaOccurrenceRefused) {
    korvel_testkit::vuve::ProjectBuilder builder;
    // This builder's default model is not in the legacy form that lx::project writes, so load has
    // to turn it down with Unsupported.
    builder.add_model({});
    auto got = run(builder.build());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), vuve_error(VuveErrorKind::Unsupported, "Legacy model selection required"));
}

TEST(LegacyEnvironment, OccurrenceViewWinsOverTheModelsOwn) {
    metadata::HomeCamera published;
    published.position = {9, 9, 9};
    metadata::HomeCamera own;
    own.position = {1, 1, 1};
    struct Case {
        std::optional<metadata::HomeCamera> model_view;
        std::optional<std::string> model_note;
        std::optional<metadata::HomeCamera> occurrence_view;
        std::optional<std::string> occurrence_note;
        std::optional<metadata::HomeCamera> view;
        std::optional<std::string> note;
    };
    // A published view wins over the model's own, and with either view present no note remains.
    // Without any view the model's note comes first, so "pole" beats "no view", and the
    // occurrence's note is used only when the model has none.
    const Case cases[] = {
        {own, std::nullopt, published, std::nullopt, published, std::nullopt},
        {std::nullopt, "pole", published, std::nullopt, published, std::nullopt},
        {own, std::nullopt, std::nullopt, "no view", own, std::nullopt},
        {std::nullopt, "pole", std::nullopt, "no view", std::nullopt, "pole"},
        {std::nullopt, std::nullopt, std::nullopt, "no view", std::nullopt, "no view"},
    };
    for (const Case& c : cases) {
        ResidentModel model;
        model.home_view = c.model_view;
        model.home_view_note = c.model_note;
        OccurrenceEnvironment environment;
        environment.environment.notes = {"published"};
        environment.home_view = c.occurrence_view;
        environment.note = c.occurrence_note;
        resident::apply_environment(model, environment);
        EXPECT_EQ(model.home_view, c.view);
        EXPECT_EQ(model.home_view_note, c.note);
        // The environment is taken over in each case, whichever view or note was chosen.
        EXPECT_EQ(model.environment.notes, std::vector<std::string>{"published"});
    }
}

// Runs each LegacyLoadBoth test once per spool kind. The last argument puts Memory or File into
// the test name in place of a number.
INSTANTIATE_TEST_SUITE_P(Spools, LegacyLoadBoth, ::testing::Values(lx::SpoolKind::Memory, lx::SpoolKind::File),
                         [](const auto& info) { return info.param == lx::SpoolKind::Memory ? "Memory" : "File"; });

}  // namespace
}  // namespace korvel_vuve::model::legacy
