// SketchUp models in the content layer: a file opens as a project of one model by its header
// alone, previews from its thumbnail, and is prepared into the document's holder: working
// admission, reader failures, environments, section plane, tags, textures, element facts and
// face materials; and the resident model built from the prepared scene.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "korvel_content/lib.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "model_texture_fixtures.hpp"

namespace sketchup_test {
namespace {

using korvel_content::ContentErrorKind;
using korvel_content::lib::CatalogItem;
using korvel_content::lib::Source;
using korvel_content::lib::SourceKind;
using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::skp::Member;
using model_texture_fixtures::Ledger;
using model_texture_fixtures::mib;
using namespace korvel_testkit::vff;
namespace sketchup = korvel_content::sketchup;
namespace sp = korvel_content::sketchup_prepared;

// Returns the concrete type rather than the ByteSource interface, because tests also count its
// reads and mark it as changed.
std::shared_ptr<MemorySource> memory(Bytes bytes) { return std::make_shared<MemorySource>(std::move(bytes)); }

// The root of a model with one triangle, and further entities beside it.
Bytes triangle_root(const std::vector<Bytes>& extra = {}) {
    // Ids 1 to 3, 10 to 12 and 20 are used up here. The plane lists and definitions that tests add
    // start at 41 or above, so they don't collide.
    std::vector<Bytes> entities = {vertex(1, {0, 0, 0}), vertex(2, {10, 0, 0}), vertex(3, {10, 10, 0}), edge(10, 1, 2),
                                   edge(11, 2, 3),       edge(12, 3, 1),        face(20, {{{10}, {11}, {12}}})};
    entities.insert(entities.end(), extra.begin(), extra.end());
    return box(502, entities);
}

// A list of section planes (a, b, c, d in inches), the first one marked active named by the list.
struct PlaneSpec {
    std::vector<double> abcd;
    bool active = false;
};
// Planes are numbered from first_id in list order. A caller that puts several lists into one model
// passes start ids far enough apart, such as 41 and 51.
Bytes plane_list(const std::vector<PlaneSpec>& planes, std::uint64_t first_id) {
    std::vector<Bytes> items;
    std::optional<std::uint64_t> active;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const std::uint64_t id = first_id + i;
        // Later active planes in the same list are ignored, since the list can name just one.
        if (planes[i].active && !active) active = id;
        items.push_back(rec(17500, cat({rec(17501, f64s(planes[i].abcd)), rec(2000, rec(1500, rec(1502, num(id, 1))))})));
    }
    std::vector<Bytes> children;
    // With no active plane the naming record is left out altogether, rather than written with an
    // id of 0.
    if (active) children.push_back(rec(5012, num(*active, 2)));
    children.push_back(rec(5011, cat(items)));
    return box(5000, children);
}

Bytes png_picture(std::uint32_t side) {
    korvel_testkit::png::Picture picture{.width = side, .height = side};
    // Three samples to a pixel, all 200. The cast widens the product before it is multiplied out,
    // so a large side can't wrap in 32 bits.
    picture.samples.assign(static_cast<std::size_t>(side) * side * 3, 200);
    return korvel_testkit::png::write(picture);
}

// Keeps the source, the holder and the result of one preparation together, so a test can look at
// what was returned and at what was left in the holder. The result starts as an error, so a
// preparation that never ran can't pass for a success.
struct Prepared {
    std::shared_ptr<MemorySource> bytes;
    sp::SketchupPrepared holder{"21.0.391", true};
    korvel_content::ContentResult<sketchup::PreparedSketchup> result = std::unexpected(korvel_content::ContentError());
};

// Prepares a packaged model on a device without compression.
std::unique_ptr<Prepared> prepare(const Bytes& records, const std::vector<Member>& members, Ledger& ledger,
                                  const std::function<bool()>& cancel = {}) {
    // Allocated before the preparation runs, so the holder that is passed by reference stays at
    // the same address when the pointer is returned.
    auto p = std::make_unique<Prepared>();
    p->bytes = memory(korvel_testkit::skp::package(records, members));
    p->result = sketchup::prepare_sketchup(*p->bytes, 0, {}, p->holder, ledger.budget, cancel);
    return p;
}

// A length-only source: the header of a packaged file, then zeros up to a claimed length.
class ClaimedSource final : public korvel_vuve::source::ByteSource {
public:
    // Memory use follows the head, not the claimed length, so a test can present a 70 MiB file
    // without allocating one.
    ClaimedSource(Bytes head, std::uint64_t length) : head_(std::move(head)), length_(length) {}
    std::uint64_t len() const override { return length_; }
    // Reports no change, so a refusal in a test that uses this source comes from its length or
    // content.
    korvel_vuve::VuveResult<void> ensure_unchanged() const override { return {}; }
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        // The offset is checked first so that the subtraction can't wrap, and no sum of offset and
        // size is formed that could overflow. With a length of 100, reading 11 bytes at 90 fails
        // because only 10 remain.
        if (offset > length_ || length_ - offset < buffer.size())
            return korvel_vuve::fail(korvel_vuve::VuveErrorKind::Io, "read past the end");
        // Bytes past the head read as zeros up to the claimed length.
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = offset + i < head_.size() ? head_[offset + i] : 0;
        return {};
    }

private:
    Bytes head_;
    std::uint64_t length_;
};

// Opens a packaged model as a source without preparing it, and fixes which questions are answered
// at that stage: the catalog, version and thumbnail are, while questions about the model's
// elements are not.
TEST(SketchupSource, OpensAsAProjectOfOneModel) {
    const Bytes thumbnail = png_picture(8);
    const auto bytes = memory(korvel_testkit::skp::package(triangle_root(), {{"meta/model_thumbnail.png", thumbnail}}));
    auto opened = Source::open(bytes, 0);
    ASSERT_TRUE(opened) << opened.error().display_text();
    EXPECT_EQ(opened->kind(), SourceKind::SketchUp);
    ASSERT_EQ(opened->catalog().size(), 1u);
    EXPECT_EQ(opened->catalog()[0].kind, CatalogItem::Kind::Model);
    EXPECT_EQ(opened->catalog()[0].title, "SketchUp");
    EXPECT_TRUE(opened->catalog()[0].available);
    EXPECT_EQ(opened->first_entry(), 0u);
    ASSERT_TRUE(opened->sketchup());
    EXPECT_EQ(opened->sketchup()->version(), "21.0.391");

    // The stored preview is the PNG member byte for byte, while preview_image decodes it, hence
    // the width check below.
    EXPECT_EQ(opened->stored_preview(0).value(), thumbnail);
    const auto image = opened->preview_image(0, {});
    ASSERT_TRUE(image) << image.error().display_text();
    EXPECT_EQ(image->width, 8u);
    const auto preview = sketchup::sketchup_preview(*bytes, 0, {});
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->text, "SketchUp thumbnail");
    EXPECT_TRUE(preview->image);

    // VUVe publishing questions are refused; the model's questions wait for its preparation.
    const std::string refused = "SketchUp models have no VUVe publishing content";
    EXPECT_EQ(opened->sheet_description(0).error().message, refused);
    EXPECT_EQ(opened->vuve_project().error().message, refused);
    EXPECT_EQ(opened->sheet_links(0).error().message, refused);
    EXPECT_EQ(opened->model_metadata_xml(0).error().message, refused);
    EXPECT_EQ(korvel_content::lib::element_flags(*opened, 0).error().message, refused);
    // Only the kind is compared here, as this refusal is not held to the shared wording above.
    EXPECT_EQ(opened->sheet_elements(0).error().kind, ContentErrorKind::Unsupported);
    // Before preparation the place is an empty value and not an error. Once the model is prepared
    // it has coordinates, as SourceAnswersFromThePreparedModel shows.
    EXPECT_EQ(opened->project_info().value(), korvel_vuve::metadata::ProjectLocation{});
    EXPECT_TRUE(opened->model_elements().empty());
    // The two questions word the same state differently: the identities tell the user to activate
    // the model, the metadata doesn't.
    EXPECT_EQ(opened->element_guids(0).error().message, "SketchUp model has not been prepared; activate it first");
    EXPECT_EQ(opened->element_metadata(0, {}).error().message, "SketchUp model has not been prepared");

    // Recognition reads the header alone: a version this build cannot read still lists.
    auto newer = Source::open(memory(korvel_testkit::skp::header("{40.1.2}")), 0);
    ASSERT_TRUE(newer) << newer.error().display_text();
    EXPECT_EQ(newer->catalog().size(), 1u);
    // Without a thumbnail the preview says so.
    const auto bare = memory(korvel_testkit::skp::package(triangle_root()));
    EXPECT_EQ(sketchup::sketchup_thumbnail(*bare, 0).error().message, "SketchUp file has no thumbnail");
    // Asking for the thumbnail itself fails when there is none, but the preview succeeds with a
    // text and no image, so a caller must test the image pointer.
    const auto none = sketchup::sketchup_preview(*bare, 0, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text, "No embedded preview available");
    EXPECT_FALSE(none->image);
    // A cancel callback that returns true at once gives Cancelled, not the text for a missing
    // thumbnail.
    EXPECT_EQ(sketchup::sketchup_preview(*bare, 0, [] { return true; }).error().kind, ContentErrorKind::Cancelled);
}

TEST(SketchupSource, TitleFromFileName) {
    using korvel_content::lib::display_name;
    // The extension is removed whatever its case. A name that consists of nothing else is kept
    // whole, since removing it would leave an empty title.
    EXPECT_EQ(display_name(SourceKind::SketchUp, "Model.SKP"), "Model");
    EXPECT_EQ(display_name(SourceKind::SketchUp, ".skp"), ".skp");
}

TEST(SketchupPreparation, WorkingAdmission) {
    // The admission is 40 times the file size with a floor of 32 MiB and a cap at the largest
    // 64-bit value. 2000000 bytes give 80000000; 100000 would give 4000000, so the floor of
    // 33554432 applies; the largest length stays at the maximum instead of wrapping to a small
    // number.
    EXPECT_EQ(sketchup::working_admission(2'000'000), 80'000'000u);
    EXPECT_EQ(sketchup::working_admission(100'000), 33'554'432u);
    EXPECT_EQ(sketchup::working_admission(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());

    // A refused admission is returned before a byte is read.
    Ledger small(16 * mib);
    // The 16 MiB ledger is below the 32 MiB floor, so even this tiny model can't be admitted.
    const auto bytes = memory(korvel_testkit::skp::package(triangle_root()));
    const sp::SketchupPrepared holder("21.0.391", true);
    const auto refused = sketchup::prepare_sketchup(*bytes, 0, {}, holder, small.budget, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("Resource allocation needs ")) << refused.error().message;
    EXPECT_EQ(bytes->read_calls(), 0u);

    // With its admission granted, a 70 MiB file fails in the reader, and nothing stays held.
    Ledger large(4096 * mib);
    // 73400320 bytes is 70 MiB, and 40 times that is 2800 MiB, which fits the 4096 MiB ledger. The
    // failure therefore has to come from the reader's own limit of 64 MiB (67108864 bytes).
    const ClaimedSource claimed(korvel_testkit::skp::package(triangle_root()), 73'400'320);
    const auto over = sketchup::prepare_sketchup(claimed, 0, {}, holder, large.budget, {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_EQ(over.error().message, "SketchUp file has 73400320 bytes; the budget is 67108864 bytes");
    // The working reservation is given back when the reader fails, so a refused file doesn't
    // shrink the budget for the next one.
    EXPECT_EQ(large.used(), 0u);
    EXPECT_FALSE(holder.prepared());
}

// Asks the preparation, the thumbnail and the holder for a second model, then asks an unprepared
// holder about the first.
TEST(SketchupPreparation, OneModelAndQuestionsBeforeActivation) {
    Ledger ledger;
    const auto bytes = memory(korvel_testkit::skp::package(triangle_root()));
    const sp::SketchupPrepared holder("21.0.391", true);
    const std::string one = "SketchUp files have one model";
    EXPECT_EQ(sketchup::prepare_sketchup(*bytes, 1, {}, holder, ledger.budget, {}).error().message, one);
    EXPECT_EQ(sketchup::sketchup_thumbnail(*bytes, 1).error().message, one);
    // The holder is unprepared as well, yet the index error wins: the index is checked before the
    // state.
    EXPECT_EQ(holder.element_identities(1).error().message, one);
    EXPECT_EQ(holder.element_facts(1, {}).error().message, one);
    EXPECT_EQ(holder.face_material(1, {}, {}).error().message, one);
    EXPECT_EQ(holder.element_identities(0).error().message, "SketchUp model has not been prepared; activate it first");
    EXPECT_EQ(holder.element_facts(0, {}).error().message, "SketchUp model has not been prepared");
    EXPECT_EQ(holder.face_material(0, {}, {}).error().kind, ContentErrorKind::Missing);
    // The summary has no error to return, so an unprepared holder answers with an empty one.
    EXPECT_EQ(holder.model_summary(), sp::SketchupSummary{});
    // The wrong index was refused before the source was touched.
    EXPECT_EQ(bytes->read_calls(), 0u);
}

// A section is taken over only when exactly one plane is active in the whole model and it lies at
// the top level. Two active planes, or one inside a component, leave the section off, even when
// the top level has an active plane of its own.
TEST(SketchupPreparation, SectionPlane) {
    const struct {
        std::string_view name;
        std::vector<Bytes> top;         // plane lists at the top level
        std::vector<Bytes> components;  // definitions with plane lists
        // The plane is scaled to a unit normal and converted from inches to metres: (0, 0, 2, 10)
        // has length 2, so the normal is (0, 0, 1) and the distance is 10 / 2 * 0.0254 = 0.127.
        sp::SectionPlane expected;
    } cases[] = {
        {"one active plane", {plane_list({{{0, 0, 2, 10}, true}, {{1, 0, 0, 3}}}, 41)}, {}, {true, {0, 0, 1}, 0.127}},
        {"no active plane", {plane_list({{{0, 0, 2, 10}}}, 41)}, {}, {}},
        {"two active top-level planes", {plane_list({{{0, 0, 2, 10}, true}}, 41), plane_list({{{0, 1, 0, 1}, true}}, 51)}, {}, {}},
        {"one active inside a component",
         {plane_list({{{0, 0, 2, 10}, true}}, 41)},
         {definition(60, "Cut", {plane_list({{{1, 0, 0, -5}, true}}, 61)})},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger;
        // Plane lists for the top level go inside the root's box beside the triangle, while
        // component definitions follow as records of their own.
        std::vector<Bytes> records = {triangle_root(c.top)};
        records.insert(records.end(), c.components.begin(), c.components.end());
        const auto p = prepare(cat(records), {}, ledger);
        ASSERT_TRUE(p->result) << p->result.error().display_text();
        const sp::SectionPlane section = p->holder.section();
        EXPECT_EQ(section.active, c.expected.active);
        // Rows without a section are compared too, so an inactive section has to keep the default
        // normal and distance and not the numbers of a rejected plane.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(section.normal[i], c.expected.normal[i], 1e-12);
        EXPECT_NEAR(section.distance, c.expected.distance, 1e-12);
    }
}

std::string material_xml(std::string_view name) {
    // The name is inserted as it is, without escaping, so callers must pass one without XML markup
    // characters.
    return "<materialDocument><material name=\"" + std::string(name) + "\" colorRed=\"1\" colorGreen=\"2\" colorBlue=\"3\"/></materialDocument>";
}

// Reads the tags of a model without layers, then of one with two layers and an unreadable
// environment.
TEST(SketchupPreparation, TagsAndACorruptEnvironment) {
    Ledger ledger;
    // The bare triangle is the baseline: with no layer named anywhere, Layer0 is not made up.
    const auto alone = prepare(triangle_root(), {}, ledger);
    ASSERT_TRUE(alone->result) << alone->result.error().display_text();
    const sp::TagRecord none = alone->holder.tags_snapshot();
    EXPECT_FALSE(none.has_layer0);
    EXPECT_TRUE(none.names.empty());
    EXPECT_TRUE(none.flagged.empty());

    // Layers "Walls" (hidden at start) and "Layer0", and a default environment whose picture is
    // no Radiance image: the model still opens, without it.
    const Bytes environments = rec(528, box(31000, {rec(31002, Bytes{5}), box(31001, {
        box(31500, {rec(1500, rec(1502, Bytes{5})), rec(31501, "Sky")}),
    })}));
    // Only Walls has a layer record. Layer0 appears in the package just as a material file, yet it
    // is expected among the tags, after Walls.
    const Bytes layers = box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, Bytes{2})), rec(15502, {1})})});
    const auto walls = prepare(cat({triangle_root(), layers, environments}),
                               {{"materials/Layer_Walls/material.xml", ascii(material_xml("Layer_Walls"))},
                                {"materials/Layer_Layer0/material.xml", ascii(material_xml("Layer_Layer0"))},
                                {"environments/Sky/environment.xml", ascii(R"(<environment ibl_filename="map.hdr"/>)")},
                                {"environments/Sky/map.hdr", ascii("SKY")}},
                               ledger);
    ASSERT_TRUE(walls->result) << walls->result.error().display_text();
    const sp::TagRecord tags = walls->holder.tags_snapshot();
    EXPECT_EQ(tags.names, (std::vector<std::string>{"Walls", "Layer0"}));
    EXPECT_TRUE(tags.has_layer0);
    EXPECT_EQ(tags.layer0_index, 1u);
    // Flagged tags are given as indexes into names, so 0 is Walls.
    EXPECT_EQ(tags.flagged, std::vector<std::size_t>{0});
    ASSERT_EQ(walls->result->environment_warnings.size(), 1u);
    EXPECT_TRUE(walls->result->environment_warnings[0].starts_with("SketchUp environment Sky is not shown: "))
        << walls->result->environment_warnings[0];
    EXPECT_TRUE(walls->result->environments.empty());
    // The summary lists the environments the file names, including one that couldn't be decoded,
    // while the prepared list holds those that can be shown.
    EXPECT_EQ(walls->holder.model_summary().environments, std::vector<std::string>{"Sky"});
}

// A hand-made scene: one triangle mesh placed twice (once mirrored), two materials, the given
// texture images, elements and face runs.
korvel_skp::SkpScene hand_scene() {
    // Built without the reader, so tests can set up states directly and pass the scene to
    // prepare_scene. Several tests rely on its exact numbers; a change here must be followed in
    // their expectations.
    korvel_skp::SkpScene scene;
    korvel_skp::SkpSceneMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.triangles = {{0, 1, 2}};
    // One triangle from triangle 0 on, with material 1. The resident model sorts its materials, so
    // the same range is later expected with material 0.
    mesh.submeshes = {{0, 1, 1}};
    mesh.mesh_id = {9, 9};
    scene.meshes.push_back(mesh);
    // The group is left at its default, which the resident model shows as element index 0.
    scene.placements.push_back({.mesh = 0, .element = {1, 0}});
    korvel_skp::SkpScenePlacement mirrored{.mesh = 0, .element = {2, 0}, .mirrored = true};
    mirrored.group = 3;
    // Three rows of four numbers, the fourth being the shift, so x becomes 5 - x. This reverses
    // the handedness, which is why the mirrored flag is set beside it; the two must be kept in
    // agreement.
    mirrored.transform = {-1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    scene.placements.push_back(mirrored);
    // The second sorts first by the identity's bytes (00 01 … against 01 00 …), though not by
    // its number.
    scene.materials.push_back({.id = {1, 0}, .color = {1, 0, 0, 1}});
    scene.materials.push_back({.id = {0x100, 0}, .color = {0, 1, 0, 0.5f}});
    // One entry for each material, in the same order. A test that adds textures replaces the whole
    // list with indexes into scene.textures.
    scene.material_textures = {std::nullopt, std::nullopt};
    scene.bounds = {{-5, 0, 0}, {5, 1, 0}};
    scene.visibility.layers = {{"Layer0", false}};
    scene.camera = korvel_skp::ViewCamera{.field_of_view = 0.5, .position = {1, 2, 3}, .direction = {0, 1, 0}};
    scene.warnings = {"SketchUp loose edges and curves are not shown"};
    return scene;
}

// Follows two textured materials through preparation into the resident model, checking what is
// dropped, how indexes are renumbered and who holds the memory at the end.
TEST(SketchupPreparation, TexturesAndTheResidentModel) {
    Ledger ledger;
    korvel_skp::SkpScene scene = hand_scene();
    // Material 0 has an image with an empty range, material 1 a 4×4 PNG.
    scene.textures.push_back({.bytes = {}, .id = {100, 1}, .width = 4, .height = 4});
    scene.textures.push_back({.bytes = png_picture(4), .id = {200, 2}, .width = 4, .height = 4});
    scene.material_textures = {0u, 1u};
    scene.materials[0].double_sided = true;
    const sp::SketchupPrepared holder("21.0.391", true);
    // The caller reserves the working memory and hands it over with the scene, so prepare_scene
    // owns both from then on.
    auto working = ledger.budget.reserve_host(32 * mib);
    ASSERT_TRUE(working);
    auto prepared = sketchup::prepare_scene(std::move(scene), std::move(*working), {}, holder, ledger.budget, {});
    ASSERT_TRUE(prepared) << prepared.error().display_text();
    // The scene's own warnings come first and those of the texture step are appended. An unusable
    // image costs its texture, not the model.
    EXPECT_EQ(prepared->warnings,
              (std::vector<std::string>{"SketchUp loose edges and curves are not shown",
                                        "SketchUp texture omitted; material color shown: Empty encoded image range"}));
    // Still in the scene's material order. The omitted image takes no slot, so material 1, which
    // pointed at image 1, now points at prepared texture 0.
    EXPECT_EQ(prepared->material_assignments, (std::vector<std::optional<std::size_t>>{std::nullopt, 0u}));
    ASSERT_EQ(prepared->textures.textures.size(), 1u);
    ASSERT_TRUE(prepared->lease);
    // On success the 32 MiB working reservation is replaced by a smaller, retained lease for what
    // the model keeps.
    EXPECT_EQ(prepared->lease->lifetime(), korvel_content::reservation::ResourceLifetime::Retained);
    EXPECT_LT(prepared->lease->host_bytes(), 32 * mib);
    EXPECT_TRUE(holder.prepared());

    {
        // Takes over the prepared data with its lease. The enclosing block ends the model's life
        // before the ledger is checked, and without it the last expectation would still see memory
        // in use.
        const auto made = sketchup::resident_model(std::move(*prepared));
        ASSERT_TRUE(made.model && made.record);
        const auto& resident = *made.model;
        EXPECT_EQ(made.record->textures->textures.size(), 1u);
        ASSERT_EQ(resident.definitions.size(), 1u);
        EXPECT_EQ(resident.definitions[0].identity.bytes, (korvel_skp::SkpId{9, 9}.bytes()));
        EXPECT_EQ(resident.definitions[0].triangles.size(), 1u);
        ASSERT_EQ(resident.instances.size(), 2u);
        EXPECT_EQ(resident.instances[1].mirrored, 1);
        // The shift from the scene's flat list of twelve numbers lands in the last column of the
        // first row.
        EXPECT_EQ(resident.instances[1].transform[0][3], 5);
        EXPECT_EQ(resident.instances[1].identity.bytes, (korvel_skp::SkpId{2, 0}.bytes()));
        // Each placement's visibility group is its source for hiding by tag.
        EXPECT_EQ(resident.instances[0].element_index, 0u);
        EXPECT_EQ(resident.instances[1].element_index, 3u);
        // Sorted by identity: the green, half-transparent, textured material comes first.
        ASSERT_EQ(resident.appearance.materials.size(), 2u);
        EXPECT_EQ(resident.appearance.materials[0].identity.bytes, (korvel_skp::SkpId{0x100, 0}.bytes()));
        // Opacity is the fourth component of the scene's color.
        EXPECT_EQ(resident.appearance.materials[0].opacity, 0.5f);
        EXPECT_EQ(resident.appearance.materials[0].texture_binding, 0u);
        // The red material's image was empty, so it has no binding and is shown by its color.
        EXPECT_FALSE(resident.appearance.materials[1].texture_binding);
        // The red material is drawn and picked from both sides.
        EXPECT_FALSE(resident.appearance.materials[0].double_sided);
        EXPECT_TRUE(resident.appearance.materials[1].double_sided);
        // Same triangles as in the scene, with the material index changed from 1 to 0 to follow
        // the sorting. Without that step the mesh would turn red.
        EXPECT_EQ(resident.definitions[0].material_ranges, (std::vector<korvel_vuve::model::MaterialRange>{{0, 1, 0}}));
        ASSERT_EQ(resident.appearance.texture_images.size(), 1u);
        EXPECT_EQ(resident.appearance.texture_images[0]->texture().bytes, (korvel_skp::SkpId{200, 2}.bytes()));
        EXPECT_EQ(resident.bounds.min[0], -5);
        ASSERT_TRUE(resident.home_view);
        EXPECT_EQ(resident.home_view->position, (std::array<double, 3>{1, 2, 3}));
        // Both warnings travel on as notes, the one from the scene and the one about the texture.
        EXPECT_EQ(resident.appearance.notes.size(), 2u);
        EXPECT_TRUE(korvel_content::resident::ledger_lease(resident.lease));
    }
    // Nothing else holds the lease once the model and its record are gone.
    EXPECT_EQ(ledger.used(), 0u);
}

// Prepares three environments, one good, one broken and one with usage 0, and checks how saved
// views refer to what remains.
TEST(SketchupPreparation, EnvironmentsAndViews) {
    // A 2×1 Radiance picture in flat scanlines, and one that is not a picture.
    Bytes hdr = ascii("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n");
    // Two pixels of four bytes each, stored without run-length packing, to match the 2 by 1 size
    // in the header.
    hdr.insert(hdr.end(), {1, 2, 3, 128, 4, 5, 6, 129});
    korvel_skp::SkpScene scene = hand_scene();
    scene.environments.push_back({.name = "Studio", .image = std::make_shared<const Bytes>(hdr), .identifier = 4, .usage = 2});
    scene.environments.push_back({.name = "Broken", .image = std::make_shared<const Bytes>(ascii("no")), .identifier = 5, .usage = 1});
    scene.environments.push_back({.name = "Unused", .image = std::make_shared<const Bytes>(hdr), .identifier = 6, .usage = 0});
    scene.saved_views.push_back({.name = "Front", .environment = std::uint64_t{4}});
    scene.saved_views.push_back({.name = "Back", .environment = std::uint64_t{5}});
    Ledger ledger;
    const sp::SketchupPrepared holder("21.0.391", true);
    auto prepared = sketchup::prepare_scene(std::move(scene), std::move(*ledger.budget.reserve_host(32 * mib)), {}, holder,
                                            ledger.budget, {});
    ASSERT_TRUE(prepared) << prepared.error().display_text();
    // Studio alone is prepared. Broken gives a warning, and Unused is passed over without one
    // although its picture is good.
    ASSERT_EQ(prepared->environments.size(), 1u);
    EXPECT_EQ(prepared->environments[0].name, "Studio");
    EXPECT_EQ(prepared->environments[0].width, 2u);
    // One value for each pixel, so 2 * 1 = 2.
    EXPECT_EQ(prepared->environments[0].value_count, 2u);
    ASSERT_EQ(prepared->environment_warnings.size(), 1u);
    EXPECT_TRUE(prepared->environment_warnings[0].starts_with("SketchUp environment Broken is not shown: "));
    const sp::ViewData views = holder.view_data();
    ASSERT_EQ(views.views.size(), 2u);
    // Views in the scene name an environment by its identifier, but here they hold an index into
    // the prepared list: identifier 4 becomes index 0.
    EXPECT_EQ(views.views[0].environment, 0u);
    // A view whose environment couldn't be prepared is kept and just loses the reference.
    EXPECT_FALSE(views.views[1].environment);
    EXPECT_EQ(views.environments.size(), 1u);
}

// Settings are taken all together or not at all. An angle outside the circle is brought into it,
// so -90 is expected as 270.
TEST(SketchupPreparation, AnEnvironmentKeepsTheSettingsOfItsDescription) {
    struct Case {
        std::string_view settings;
        std::optional<korvel_skp::decode::EnvironmentSettings> kept;
    };
    const Case cases[] = {
        {R"(ibl_enabled="1" skybox_enabled="0" rotation_angle="-90" skybox_gain="2" reflection_gain="0.5")",
         korvel_skp::decode::EnvironmentSettings{true, false, 270.0f, 2.0f, 0.5f}},
        // One value missing: none of them.
        {R"(ibl_enabled="1" skybox_enabled="1" rotation_angle="0" skybox_gain="1")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Ledger ledger;
        const sp::SketchupPrepared holder("21.0.391", true);
        const auto bytes = memory(korvel_testkit::skp::environment_model({200, 19, 19, 129}, c.settings));
        const auto prepared = sketchup::prepare_sketchup(*bytes, 0, {}, holder, ledger.budget, {});
        ASSERT_TRUE(prepared) << prepared.error().display_text();
        // The environment is prepared in every case: incomplete settings don't remove the picture.
        ASSERT_EQ(prepared->environments.size(), 1u);
        const auto& settings = prepared->environments[0].settings;
        ASSERT_EQ(settings.has_value(), c.kept.has_value());
        // Both sides are known to be empty at this point, so there are no values to compare or
        // dereference.
        if (!settings) continue;
        EXPECT_EQ(settings->ibl_enabled, c.kept->ibl_enabled);
        EXPECT_EQ(settings->skybox_enabled, c.kept->skybox_enabled);
        EXPECT_EQ(settings->rotation_angle, c.kept->rotation_angle);
        EXPECT_EQ(settings->skybox_gain, c.kept->skybox_gain);
        EXPECT_EQ(settings->reflection_gain, c.kept->reflection_gain);
        // The holder's view data, which the scene reads, carries them too.
        ASSERT_EQ(holder.view_data().environments.size(), 1u);
        EXPECT_EQ(holder.view_data().environments[0].settings->rotation_angle, c.kept->rotation_angle);
    }
}

TEST(SketchupPreparation, AFailedPreparationLeavesTheHolderAsItWas) {
    korvel_skp::SkpScene scene = hand_scene();
    // Gives the scene an element and an environment, so there is something that could wrongly
    // reach the holder.
    scene.elements.elements[korvel_skp::SkpId{1, 0}.bytes()] = {.name = "Chair"};
    scene.environments.push_back({.name = "Sky", .image = std::make_shared<const Bytes>(ascii("x")), .identifier = 1, .usage = 1});
    Ledger ledger;
    const sp::SketchupPrepared holder("21.0.391", true);
    // The callback asks to stop from its first call on, so the preparation can't finish.
    auto cancelled = sketchup::prepare_scene(std::move(scene), std::move(*ledger.budget.reserve_host(32 * mib)), {}, holder,
                                             ledger.budget, [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(cancelled.error().message, "content preparation canceled");
    EXPECT_FALSE(holder.prepared());
    // The holder must look untouched through each of its answers, not just through prepared(): a
    // half-filled one would mix facts with a model that doesn't exist.
    EXPECT_EQ(holder.model_summary(), sp::SketchupSummary{});
    EXPECT_EQ(holder.element_facts(0, korvel_skp::SkpId{1, 0}.bytes()).error().message, "SketchUp model has not been prepared");
    // The reservation was moved into the call, so the failing call has to release it.
    EXPECT_EQ(ledger.used(), 0u);
}

// Looks up the facts of three elements, then the material of single faces, which comes from the
// face itself, else from the element, else is the default.
TEST(SketchupPreparation, ElementFactsAndFaceMaterials) {
    korvel_skp::SkpScene scene = hand_scene();
    const auto chair = korvel_skp::SkpId{1, 0}.bytes();
    const auto model = korvel_skp::SkpId{2, 0}.bytes();
    const auto plain = korvel_skp::SkpId{3, 0}.bytes();
    // The empty name is deliberate: the facts are expected to fall back to the definition's name,
    // Chair.
    scene.elements.elements[chair] = {.name = "",
                                      .definition_name = "Chair",
                                      .layer_name = "Layer0",
                                      .material_name = "Oak",
                                      .groups = {{"dynamic_attributes", {{"price", "2.5"}}}},
                                      .placements = 3};
    scene.elements.elements[model] = {.name = "Model", .layer_name = "Walls", .placements = 1};
    scene.elements.elements[plain] = {.name = "Box", .definition_name = "Box", .layer_name = "Layer0", .placements = 1};
    using Names = korvel_skp::MaterialNames;
    // Each run holds the front and back names, its first triangle and a side code. The cases below
    // show the code at work: 0 is front only, 1 back only, 2 both. A run lasts until the next one
    // starts, so triangle 3 belongs to the run from 2.
    scene.face_runs[{9, 9}] = {
        {std::make_shared<const Names>(Names{"Red", "Blue"}), 0, 0},
        {std::make_shared<const Names>(Names{std::nullopt, "Green"}), 2, 2},
        {std::make_shared<const Names>(Names{"Grey", std::nullopt}), 4, 1},
    };
    Ledger ledger;
    const sp::SketchupPrepared holder("21.0.391", true);
    ASSERT_TRUE(sketchup::prepare_scene(std::move(scene), std::move(*ledger.budget.reserve_host(32 * mib)), {}, holder,
                                        ledger.budget, {}));

    const auto facts = holder.element_facts(0, chair);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->name, "Chair");
    // Layer0 is shown as an empty tag and not by its name.
    EXPECT_EQ(facts->facts, (std::vector<std::pair<std::string, std::string>>{
                                {"Tag", ""}, {"Definition", "Chair"}, {"Placements", "3"}, {"Material", "Oak"}}));
    ASSERT_EQ(facts->groups.size(), 1u);
    EXPECT_EQ(facts->groups[0].name, "dynamic_attributes");
    // With no definition, no material and a single placement, the tag is the only fact left.
    EXPECT_EQ(holder.element_facts(0, model)->facts, (std::vector<std::pair<std::string, std::string>>{{"Tag", "Walls"}}));
    EXPECT_EQ(holder.element_facts(0, korvel_skp::SkpId{8, 8}.bytes()).error().message, "No SketchUp element with this identity");
    // Counts the scene's three elements, not its two placements.
    EXPECT_EQ(holder.element_identities(0)->size(), 3u);

    using Origin = sp::FaceMaterial::Origin;
    const struct {
        std::string_view name;
        std::array<std::uint8_t, 16> element;
        std::uint64_t triangle;
        // Matters only in a run that covers both sides. In a front or back run the side is fixed,
        // so triangle 1 is Red from behind too.
        bool back;
        sp::FaceMaterial expected;
    } cases[] = {
        {"front run, front", chair, 1, false, {Origin::Face, "Red"}},
        {"front run, looked at from behind", chair, 1, true, {Origin::Face, "Red"}},
        {"both sides, back", chair, 3, true, {Origin::Face, "Green"}},
        {"both sides, front has none", chair, 3, false, {Origin::Inherited, "Oak"}},
        {"back run without a material", chair, 5, false, {Origin::Inherited, "Oak"}},
        {"no material anywhere", plain, 3, false, {Origin::Default, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mesh identity selects the runs, and the element is needed for the fallback: chair
        // passes on Oak, while plain has no material and ends at the default.
        const auto face = holder.face_material(0, c.element, {korvel_skp::SkpId{9, 9}, c.triangle, c.back});
        ASSERT_TRUE(face) << face.error().message;
        EXPECT_EQ(*face, c.expected);
    }
}

// Prepares into the source's own holder and checks that the source then answers from it. Every
// element it lists must have metadata and detail that agree with each other.
TEST(SketchupPreparation, SourceAnswersFromThePreparedModel) {
    const auto bytes = memory(korvel_testkit::skp::package(triangle_root()));
    auto opened = Source::open(bytes, 0);
    ASSERT_TRUE(opened) << opened.error().display_text();
    // The holder and the budget both come from the opened source. Preparing into a separate holder
    // would leave the source's own answers unprepared.
    const auto prepared = sketchup::prepare_sketchup(*opened->byte_source(), 0, {}, *opened->sketchup(), opened->budget(), {});
    ASSERT_TRUE(prepared) << prepared.error().display_text();
    const auto guids = opened->element_guids(0);
    ASSERT_TRUE(guids) << guids.error().display_text();
    ASSERT_FALSE(guids->guids.empty());
    const auto properties = opened->element_metadata(0, guids->guids[0]);
    ASSERT_TRUE(properties) << properties.error().display_text();
    EXPECT_EQ(properties->blocks[0].entries[0].key, "Tag");
    EXPECT_EQ(opened->model_elements().size(), guids->guids.size());
    // Without a face in the question, the detail is about the element alone.
    const auto detail = opened->sketchup_detail({guids->guids[0].bytes, std::nullopt});
    // Two levels are tested: the call can fail, and a successful call can still carry no detail.
    ASSERT_TRUE(detail && *detail);
    EXPECT_EQ((*detail)->facts.name, properties->name);
    EXPECT_EQ(sp::summary(*opened).triangles, 1u);
    EXPECT_EQ(sp::elements(*opened).size(), guids->guids.size());
    // A packaged file keeps its place (the reader's defaults when it names none).
    EXPECT_TRUE(opened->project_info()->coordinates);
    EXPECT_EQ(korvel_content::resident::sketchup_section(*opened), std::nullopt);
}

// An older file names no place (its model dictionaries are not read): it has the reader's
// default one, as a packaged model without dictionaries has, rather than none.
TEST(SketchupPreparation, OlderFileHasTheDefaultPlace) {
    const auto root = korvel_testkit::real_fixtures();
    // The path stays empty without a fixture folder, so the root is never dereferenced when it is
    // missing.
    const auto path = root ? *root / "skp" / "skp-002-skp-v6.skp" : std::filesystem::path();
    // The skip leaves the test here, so machines without the real files don't report a failure.
    if (!root || !std::filesystem::is_regular_file(path))
        GTEST_SKIP() << "real SketchUp files are not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const auto bytes = memory(korvel_testkit::read_file(path));
    auto opened = Source::open(bytes, 0);
    ASSERT_TRUE(opened) << opened.error().display_text();
    // Makes sure the fixture really takes the path for older files; a packaged one would prove
    // nothing here.
    ASSERT_FALSE(opened->sketchup()->packaged());
    const auto prepared = sketchup::prepare_sketchup(*opened->byte_source(), 0, {}, *opened->sketchup(), opened->budget(), {});
    ASSERT_TRUE(prepared) << prepared.error().display_text();
    const auto place = opened->project_info();
    ASSERT_TRUE(place) << place.error().display_text();
    ASSERT_TRUE(place->coordinates);
    // These are the default values themselves, written out so that a change to them shows up in
    // this test.
    EXPECT_EQ(*place->coordinates, (std::pair{40.017, -105.283}));
    EXPECT_EQ(place->north_direction, 90.0);
    EXPECT_EQ(place->city, std::optional<std::string>("Boulder (CO)"));
    EXPECT_EQ(place->utc_offset, std::optional<std::int32_t>(-420));
}

// Goes through the resident layer, which prepares the source and builds the model in one call.
TEST(SketchupPreparation, ResidentModelOfASource) {
    const auto bytes = memory(korvel_testkit::skp::package(triangle_root()));
    auto opened = Source::open(bytes, 0);
    ASSERT_TRUE(opened) << opened.error().display_text();
    EXPECT_EQ(korvel_content::resident::prepare_model(*opened, 1, 0, {}, {}).error().message, "SketchUp files have one model");
    // The refused index must not have prepared the holder on the way.
    EXPECT_FALSE(opened->sketchup()->prepared());
    {
        const auto prepared = korvel_content::resident::prepare_model(*opened, 0, 0, {}, {});
        ASSERT_TRUE(prepared) << prepared.error().display_text();
        ASSERT_TRUE(prepared->model && prepared->record);
        EXPECT_EQ(prepared->model->definitions.size(), 1u);
        EXPECT_EQ(prepared->model->instances.size(), 1u);
        // The lease is looked up through the model, which shows that the model itself keeps its
        // memory accounted for.
        const auto* lease = korvel_content::resident::ledger_lease(prepared->model->lease);
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease->lifetime(), korvel_content::reservation::ResourceLifetime::Retained);
        // The preparation also filled the source's holder, so element questions can be answered
        // from now on.
        EXPECT_TRUE(opened->sketchup()->prepared());
        EXPECT_EQ(opened->model_elements().size(), 1u);
    }
    // A file changed since it was opened is refused before anything is read.
    bytes->set_changed(true);
    EXPECT_EQ(korvel_content::resident::prepare_model(*opened, 0, 0, {}, {}).error().kind, ContentErrorKind::SourceChanged);
}

}  // namespace
}  // namespace sketchup_test
