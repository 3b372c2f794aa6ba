// model-probe on generated projects, as a shell test would run it, beside the listing of the
// same files.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace model_probe_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
namespace sda = korvel_testkit::sda;
namespace zres = korvel_testkit::zres;

// Each call starts a new process of the named built program and hands back its exit code and
// captured output, so nothing carries over between calls but the files on disk. The 20 seconds
// bound a program that hangs.
korvel_testkit::ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
    return korvel_testkit::run_process(korvel_testkit::built_program(program), args, {.timeout_seconds = 20});
}

// Two squares in two pools, one of them blocked, so that a probe must read both kinds to get its
// totals. Each square brings 4 vertices and 2 triangles, which is where the 8 and 4 of the
// expected line come from.
Bytes sda_payload() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.pools.push_back({.id = sda::id(2), .blocked = true});
    sda::MeshSpec first = b.add_geometry(0, sda::square(0));
    sda::MeshSpec second = b.add_geometry(1, sda::square(3));
    // Changes the local copy, so it has to happen before `first` is copied into the object's
    // meshes below. The range covers the whole square, and the ids then lead from mesh to material
    // 5, to texture 6, to pool 2.
    first.ranges = {{.material = sda::id(5), .triangle_count = 2}};
    b.objects.push_back({.id = sda::id(3), .meshes = {first, second}, .instances = {{.id = sda::id(4)}}});
    b.textures.push_back({.id = sda::id(6), .variants = {{.pool = sda::id(2)}}});
    b.materials.push_back({.id = sda::id(5), .texture = sda::id(6)});
    return b.build();
}

// Holds plain resources beside a wrapped one, so that decoded and encoded sizes differ for
// Export.bin alone. That resource is 10,000 letters and no geometry: its directory can be listed,
// while the tests that load this model expect a failure.
Bytes legacy_store() {
    zres::StoreBuilder b;
    b.add("Settings.bin", zres::settings_bin());
    b.add("Export.bin", zres::wrapped(Bytes(10'000, 'e')));
    b.add("Offsets.bin", ascii("offsets"));
    return b.build();
}

// Indexes count the project's entries, sheets included: the sheet takes 0 and gets no line from
// the probe, so the models print as 1 and 2. The member names in these projects run one ahead of
// the index, hence ...002 for entry 1.
TEST(ModelProbe, PrintsEachModelOccurrence) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Plan"});
    project.add_model({.title = "Tower", .sda_payload = sda_payload()});
    // Switches the SDA form off and the legacy one on, so this entry must be reported as "legacy"
    // with its resources instead of mesh counts.
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = legacy_store()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "project.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto probed = run("tools/model-probe/model-probe", {file.string()});
    EXPECT_EQ(probed.exit_code, 0) << probed.err;
    // The text is compared byte for byte: one JSON object per model, keys in alphabetical order, a
    // newline after each. Instances stay at 1 although there are two meshes, since both belong to
    // one object placed once. The wrapped size is taken by wrapping the same bytes again, so a
    // change in the wrapper's packing does not break the expectation.
    EXPECT_EQ(probed.out,
              R"({"form":"sda","index":1,"instances":1,"materials":1,"member":["00000000-0000-0000-0000-000000000002.sda"],)"
              R"("meshes":2,"objects":1,"pools":2,"textures":1,"triangles":4,"vertices":8})"
              "\n"
              R"({"form":"legacy","index":2,"member":["00000000-0000-0000-0000-000000000003.vuve"],"resources":[)"
              R"({"decoded":104,"encoded":104,"kind":"settings","name":"Settings.bin","wrapped":false},)"
              R"({"decoded":10000,"encoded":)" +
                  std::to_string(zres::wrapped(Bytes(10'000, 'e')).size()) +
                  R"(,"kind":"export","name":"Export.bin","wrapped":true},)"
                  R"({"decoded":7,"encoded":7,"kind":"offsets","name":"Offsets.bin","wrapped":false}]})"
                  "\n");

    // The listing of the same file is what it was before the model stores could be read.
    const auto listed = run("apps/korvel/tavlix", {"--list", file.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // The application lists the sheet too, and its indexes agree with the probe's, which is what
    // lets an index from this listing be passed to the probe.
    EXPECT_EQ(listed.out,
              R"({"entries":[{"format":null,"index":0,"kind":"sheet","parent":null,"title":"Plan"},)"
              R"({"format":"sda","index":1,"kind":"model","parent":null,"title":"Tower"},)"
              R"({"format":"legacy","index":2,"kind":"model","parent":null,"title":"Annex"}],"event":"catalog"})"
              "\n");
}

// A model that cannot be read becomes an error line in the output and does not stop the next one:
// both models here are broken in different ways, and both must be reported.
TEST(ModelProbe, ReportsModelsItCannotRead) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Placeholder"});  // "ADS.model data": shorter than a header
    zres::StoreBuilder broken;
    // The fourth byte is the wrapper's version, 2 where the reader needs 1. The escape ends before
    // the "z" because that is no hexadecimal digit.
    broken.add("Export.bin", ascii("QLZ\x02zz"));
    project.add_model({.title = "Old", .sda = false, .legacy = true, .legacy_payload = broken.build()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "broken.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto probed = run("tools/model-probe/model-probe", {file.string()});
    // Exit code 1 tells of a model that failed, yet the details are on standard output as JSON, in
    // the same place as a successful line.
    EXPECT_EQ(probed.exit_code, 1);
    EXPECT_EQ(probed.out,
              R"({"error":{"kind":"Malformed","message":"SDA member range outside source or truncated header"},"form":"sda","index":0,)"
              R"("member":["00000000-0000-0000-0000-000000000001.sda"]})"
              "\n"
              R"({"error":{"kind":"Unsupported","message":"ZRES resource \"Export.bin\": unsupported QLZ wrapper; need version 1"},)"
              R"("form":"legacy","index":1,"member":["00000000-0000-0000-0000-000000000002.vuve"]})"
              "\n");

    // Code 2 is for a wrong command line, 1 for a file or model that fails.
    EXPECT_EQ(run("tools/model-probe/model-probe", {}).exit_code, 2);
    const auto missing = run("tools/model-probe/model-probe", {(dir / "none.vuve").string()});
    EXPECT_EQ(missing.exit_code, 1);
    // A project that cannot be opened has no entry to attach an error to, so the message goes to
    // standard error behind the program's name.
    EXPECT_TRUE(missing.err.starts_with("model-probe: ")) << missing.err;
}

// A reference case of the UASTC decoder's tests: the Basis file and the reference transcoder's
// RGBA of its levels.
struct Reference {
    Bytes basis;
    // Level 0 has to come first: pixels_entry indexes from byte 0 and reads width × height × 4
    // bytes, leaving whatever follows alone.
    Bytes rgba;
};
// `name` is the stem shared by the two files. They are read from the source tree, so the test
// needs that tree present when it runs.
Reference reference(const std::string& name) {
    const auto folder = std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "libs/korvel-texture/tests/uastc_reference";
    return {korvel_testkit::read_file(folder / (name + ".basis")), korvel_testkit::read_file(folder / (name + ".rgba"))};
}

// The probe's entry for a texture whose level 0 is `rgba`, from the reference's pixels.
std::string pixels_entry(const std::string& id, std::uint16_t encoding, std::uint32_t width, std::uint32_t height,
                         std::size_t levels, const Bytes& rgba) {
    // Rows follow one another without padding, four bytes to a texel. In the 37 × 29 picture the
    // last texel (36, 28) is at (28 × 37 + 36) × 4 = 4288, four bytes before the level's end at
    // 4292. Width and height must be at least 1, or the corner coordinates below wrap around.
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t at = (std::size_t{y} * width + x) * 4;
        return "[" + std::to_string(rgba[at]) + "," + std::to_string(rgba[at + 1]) + "," + std::to_string(rgba[at + 2]) +
               "," + std::to_string(rgba[at + 3]) + "]";
    };
    std::array<std::uint64_t, 4> sum{};
    // The remainder by 4 picks the channel, since the bytes run R, G, B, A. The bound stops at the
    // end of level 0, so smaller levels do not enter the mean.
    for (std::size_t i = 0; i < std::size_t{width} * height * 4; ++i) sum[i % 4] += rgba[i];
    const std::uint64_t count = std::uint64_t{width} * height;
    std::string mean = "[";
    // Adding half the count before the integer division rounds to the nearest value, halves
    // upwards. With 1024 texels a sum of 1536 (a mean of 1.5) gives (1536 + 512) / 1024 = 2, while
    // 1535 gives 1. The probe must round alike for the texts to match.
    for (int c = 0; c < 4; ++c) mean += std::to_string((sum[c] + count / 2) / count) + (c < 3 ? "," : "]");
    // Corners go along the first row and then the last one. The keys are written in alphabetical
    // order because the result is compared as text with the probe's line.
    return R"({"corners":[)" + texel(0, 0) + "," + texel(width - 1, 0) + "," + texel(0, height - 1) + "," +
           texel(width - 1, height - 1) + R"(],"encoding":)" + std::to_string(encoding) + R"(,"height":)" +
           std::to_string(height) + R"(,"id":")" + id + R"(","levels":)" + std::to_string(levels) + R"(,"mean":)" + mean +
           R"(,"width":)" + std::to_string(width) + "}";
}

TEST(ModelProbe, TexturesStoredAsBasisFilesShowTheirDecodedColours) {
    // A real picture's crop and a made-up mip chain, as the reference encoder made them, in a
    // blocked pool; a texture of another encoding is not listed, and one whose Basis data runs
    // past its pool is reported.
    const Reference logo = reference("real_png007");
    // The 37 × 29 chain has six levels, 37, 18, 9, 4, 2 and 1 texels wide, which is the count
    // expected in its entry.
    const Reference chain = reference("gradient_mips");
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    Bytes textures = logo.basis;
    textures.insert(textures.end(), chain.basis.begin(), chain.basis.end());
    // The cut copy must stay last in the pool. With more bytes behind it, a read past its 40 bytes
    // would land in other data instead of running off the end.
    textures.insert(textures.end(), logo.basis.begin(), logo.basis.begin() + 40);
    b.pools.push_back({.id = sda::id(2), .blocked = true, .data = textures});
    sda::MeshSpec mesh = b.add_geometry(0, sda::square(0));
    mesh.ranges = {{.material = sda::id(5), .triangle_count = 2}};
    b.objects.push_back({.id = sda::id(3), .meshes = {mesh}, .instances = {{.id = sda::id(4)}}});
    // Offsets count bytes of `textures` as put together above, although the pool is stored
    // blocked. They must follow the order of the three inserts: logo at 0, the chain behind it,
    // the cut copy behind both.
    const std::uint64_t chain_at = logo.basis.size(), cut_at = chain_at + chain.basis.size();
    // Names no offset because the logo's file is the first thing in the pool.
    b.textures.push_back({.id = sda::id(6), .width = 32, .height = 32, .variants = {{.encoding = 30, .pool = sda::id(2)}}});
    // The first variant has an encoding the probe does not show, the second a Basis file. The
    // expected entry carries encoding 28, so the probe must look past the first variant.
    b.textures.push_back({.id = sda::id(7), .width = 37, .height = 29,
                          .variants = {{.encoding = 5, .pool = sda::id(1)}, {.encoding = 28, .pool = sda::id(2), .pool_offset = chain_at}}});
    // Has no Basis variant at all: it is left out of "texture_pixels" but still counts in
    // "textures":4.
    b.textures.push_back({.id = sda::id(8), .width = 4, .height = 4, .variants = {{.encoding = 5, .pool = sda::id(1)}}});
    // Declares the same size and encoding as texture 6, so the offset of the cut copy is what
    // makes the difference between pixels and an error.
    b.textures.push_back({.id = sda::id(9), .width = 32, .height = 32,
                          .variants = {{.encoding = 30, .pool = sda::id(2), .pool_offset = cut_at}}});
    // The one material uses texture 6 alone. Textures 7 and 9 are expected in the output all the
    // same, so the pixel list does not depend on a material's use.
    b.materials.push_back({.id = sda::id(5), .texture = sda::id(6)});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Textured", .sda_payload = b.build()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "textured.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto probed = run("tools/model-probe/model-probe", {"--textures", file.string()});
    // Unlike a model that cannot be read, a texture that cannot be decoded leaves the exit code at
    // 0; its error stands in the texture's own entry.
    EXPECT_EQ(probed.exit_code, 0) << probed.err;
    // Entries keep the order in which the payload lists its textures, 6, 7, 9, with the error in
    // its place among them.
    const std::string pixels =
        R"("texture_pixels":[)" + pixels_entry("00000000-0000-0000-0000-000000000006", 30, 32, 32, 1, logo.rgba) + "," +
        pixels_entry("00000000-0000-0000-0000-000000000007", 28, 37, 29, 6, chain.rgba) + "," +
        R"({"error":{"kind":"Malformed","message":"Truncated texture payload"},"id":"00000000-0000-0000-0000-000000000009"}])";
    EXPECT_EQ(probed.out, R"({"form":"sda","index":0,"instances":1,"materials":1,"member":["00000000-0000-0000-0000-000000000001.sda"],)"
                          R"("meshes":1,"objects":1,"pools":2,)" + pixels + R"(,"textures":4,"triangles":2,"vertices":4})" "\n");

    // Without the option the line is as before.
    const auto plain = run("tools/model-probe/model-probe", {file.string()});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(plain.out.find("texture_pixels"), std::string::npos);
    // The option does not stand in for the file: without a path this is a wrong command line, as
    // is the unknown option below.
    EXPECT_EQ(run("tools/model-probe/model-probe", {"--textures"}).exit_code, 2);
    EXPECT_EQ(run("tools/model-probe/model-probe", {"--pixels", file.string()}).exit_code, 2);
}

// Loads one entry by its index and compares the printed totals. Tower and Bare share one payload
// and differ in the metadata package, so the differences between their lines show what that
// package contributes.
TEST(ModelProbe, LoadsResidentModels) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Plan"});
    // A mirrored instance, a texture through an alias, a room whose object keeps its edges.
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    // Without the package the geometry figures stay the same, while classes, rooms and room edges
    // drop to 0 and the lease is 160 bytes smaller.
    project.add_model({.title = "Bare", .mdp = false, .sda_payload = korvel_testkit::resident::standard_payload().build()});
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = legacy_store()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "models.vuve";
    korvel_testkit::write_file(file, project.build());
    // Takes the index as text, as the command line does.
    const auto load = [&file](std::string index) { return run("tools/model-probe/model-probe", {file.string(), "--load", index}); };

    const auto tower = load("1");
    EXPECT_EQ(tower.exit_code, 0) << tower.err;
    // Triangles are counted per definition, not per placement: 4 for two definitions, although
    // there are three instances. The signs of zeros matter too, since "-0.0" and "0.0" are
    // different texts.
    EXPECT_EQ(tower.out,
              R"({"bounds":[[0.0,-1.0,0.0],[6.0,1.0,1.0]],"classes":1,"definitions":2,)"
              R"("environment":{"background":"black","notes":[]},"form":"sda",)"
              R"("home_view":{"direction":[-0.0,1.0,0.0],"position":[1.0,2.0,3.0]},"index":1,"instances":3,)"
              R"("lease_bytes":7940,"materials":2,"notes":[],"room_edges":1,"rooms":1,"textures":1,)"
              R"("triangles":4,"vertices":8})"
              "\n");

    const std::string unavailable = "Model metadata unavailable or ambiguous";
    const auto bare = load("2");
    // Missing metadata is not a failure: the model loads, and notes say what could not be found.
    EXPECT_EQ(bare.exit_code, 0) << bare.err;
    // "home_view_note" takes the place of "home_view", so a reader can tell an absent view from a
    // view at the origin.
    EXPECT_EQ(bare.out,
              R"({"bounds":[[0.0,-1.0,0.0],[6.0,1.0,1.0]],"classes":0,"definitions":2,)"
              R"("environment":{"background":null,"notes":["Environment unavailable: )" + unavailable + R"("]},)"
              R"("form":"sda","home_view_note":")" + unavailable + R"(","index":2,"instances":3,)"
              R"("lease_bytes":7780,"materials":2,"notes":[],"room_edges":0,"rooms":0,"textures":1,)"
              R"("triangles":4,"vertices":8})"
              "\n");

    // PrintsEachModelOccurrence lists the same store without an error. Loading goes further and
    // parses the unwrapped Export.bin as geometry, where the run of letters fails.
    const auto annex = load("3");
    EXPECT_EQ(annex.exit_code, 1);
    EXPECT_EQ(annex.out,
              R"({"error":{"kind":"Malformed","message":"00000000-0000-0000-0000-000000000004.vuve: truncated legacy geometry record"},"form":"legacy","index":3})"
              "\n");
    // Index 0 exists but is a sheet. That counts as a failed load with code 1, and the line has no
    // "form" because the entry is no model.
    const auto sheet = load("0");
    EXPECT_EQ(sheet.exit_code, 1);
    EXPECT_EQ(sheet.out,
              R"({"error":{"kind":"Unsupported","message":"publishing entry is not a 3D model"},"index":0})"
              "\n");
    EXPECT_EQ(run("tools/model-probe/model-probe", {file.string(), "--load", "x"}).exit_code, 2);

    const auto listed = run("apps/korvel/tavlix", {"--list", file.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              R"({"entries":[{"format":null,"index":0,"kind":"sheet","parent":null,"title":"Plan"},)"
              R"({"format":"sda","index":1,"kind":"model","parent":null,"title":"Tower"},)"
              R"({"format":"sda","index":2,"kind":"model","parent":null,"title":"Bare"},)"
              R"({"format":"legacy","index":3,"kind":"model","parent":null,"title":"Annex"}],"event":"catalog"})"
              "\n");
}

// Legacy models of profiles 228 and 229, standalone and as a project member: two elements (one
// a room) with three meshes, two materials of which one shows a texture.
TEST(ModelProbe, LoadsLegacyModels) {
    namespace lx = korvel_testkit::legacy_export;
    // Both rounds of the loop write into this one folder, hence the profile in the file names.
    korvel_testkit::TempDir dir;
    for (std::uint8_t profile : {std::uint8_t{228}, std::uint8_t{229}}) {
        lx::ExportSpec spec;
        spec.profile_byte = profile;
        spec.materials = {lx::Material{1}, lx::Material{2}};
        // Ties the second material to the texture numbered 7 below; the first keeps no such link,
        // so the expected line has two materials and one texture.
        spec.materials[1].texture = 7;
        spec.textures = {lx::Texture{7, korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, "DXT1")), 1}};
        // Fills the element a new spec already holds; the room is appended after it. Three meshes
        // of one triangle make the 3 definitions, 3 triangles and 9 vertices expected below.
        spec.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1)};
        lx::Element room;
        room.guid = "10112233-4455-6677-8899-aabbccddeeff";
        room.kind = 17;
        room.meshes = {lx::triangle(1, 4)};
        spec.elements.push_back(room);
        // Changing the eye for one profile covers both outcomes of the home view: a note for 228
        // and a direction for 229.
        if (profile == 228) spec.eye = {0, 0, 9};  // straight down at the target
        const Bytes store = lx::store(lx::write(spec), true, zres::settings_bin());

        const std::string tag = std::to_string(profile);
        const auto standalone = dir / ("standalone-" + tag + ".vuve");
        const auto member = dir / ("member-" + tag + ".vuve");
        korvel_testkit::write_file(standalone, store);
        // The same store twice, once as the file itself and once inside a project, so that any
        // difference in the load comes from the container.
        korvel_testkit::write_file(member, lx::project(store));

        const std::string notes = profile == 228
            ? R"(["Legacy VBE 228: element identities are local record ordinals, not published GUIDs"])"
            : "[]";
        // The direction is a unit vector. From (0, -10, 5) towards the origin it is (0, 10, -5)
        // divided by √125 ≈ 11.18, which gives the 0.894 and -0.447 here.
        const std::string home = profile == 228
            ? R"("home_view_note":"Published legacy Home pole pose is unsupported",)"
            : R"("home_view":{"direction":[0.0,0.8944271909999159,-0.4472135954999579],"position":[0.0,-10.0,5.0]},)";
        // The two containers differ in one text, the reason why no environment is found: a
        // standalone file has no identity to look up, a member has one but no metadata for it.
        const std::pair<std::filesystem::path, std::string> cases[] = {
            {standalone, "Missing model occurrence identity"},
            {member, "Missing model metadata XML for 00000000-0000-0000-0000-000000000001"},
        };
        for (const auto& [file, unavailable] : cases) {
            // In the lease expected below, 2,099,544 bytes, 2 MiB account for 2,097,152, which
            // leaves 2,392 for the model's tables.
            const auto loaded = run("tools/model-probe/model-probe", {file.string(), "--load", "0"});
            EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
            // The load's lease for a span of 1,300 bytes (2,600 + 360 × 21 + 2 MiB) is shrunk to the
            // tables the model holds and 2 MiB; its texture's leases lie beside it.
            EXPECT_EQ(loaded.out,
                      R"({"bounds":[[0.0,-4.0,0.0],[1.0,-0.0,1.0]],"classes":0,"definitions":3,)"
                      R"("environment":{"background":"white","notes":["Environment unavailable: )" + unavailable +
                          R"("]},"form":"legacy",)" + home + R"("index":0,"instances":0,"lease_bytes":2099544,)"
                          R"("materials":2,"notes":)" + notes +
                          R"(,"room_edges":0,"rooms":1,"textures":1,"triangles":3,"vertices":9})"
                          "\n")
                << file;
            // A legacy model has no placements: each of its three one-triangle definitions is one
            // batch, the room's among them as the scene's one zone.
            const auto scene = run("tools/model-probe/model-probe", {file.string(), "--scene", "0"});
            EXPECT_EQ(scene.exit_code, 0) << scene.err;
            // Looks for fragments instead of the whole line. The comma after each number keeps a 3
            // from matching the start of 30, and the zones' own count of 1 cannot be taken for the
            // scene's 3 batches.
            for (const char* part : {R"("batches":3,)", R"("triangles":3,)", R"("form":"legacy",)",
                                     R"("zones":{"all_zones":false,"batches":1,"identities":1,)"})
                EXPECT_NE(scene.out.find(part), std::string::npos) << part << " in " << scene.out;
        }
        // The spec sets no title, so these are the names the listing gives an untitled model in
        // each container.
        const std::pair<std::filesystem::path, std::string> listings[] = {
            {standalone, "Standalone model"},
            {member, "Model"},
        };
        for (const auto& [file, title] : listings) {
            const auto listed = run("apps/korvel/tavlix", {"--list", file.string()});
            EXPECT_EQ(listed.exit_code, 0) << listed.err;
            EXPECT_EQ(listed.out, R"({"entries":[{"format":"legacy","index":0,"kind":"model","parent":null,"title":")" +
                                      title + R"("}],"event":"catalog"})" + std::string("\n"));
        }
    }
}

}  // namespace

// Follows a model from its load to the scene built of it, and checks the scene's 6 triangles
// against the figures of the load's line.
TEST(ModelProbe, BuildsScenesOfResidentModels) {
    korvel_testkit::vuve::ProjectBuilder project;
    // Two placements of one definition (one of them mirrored) and one of another, a room.
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = legacy_store()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "models.vuve";
    korvel_testkit::write_file(file, project.build());
    const auto probe = [&file](std::string flag, std::string index) {
        return run("tools/model-probe/model-probe", {file.string(), flag, index});
    };

    const auto tower = probe("--scene", "0");
    // The camera's target is in other axes and units than the bounds. The eye less the centre is
    // (-2, 2, 2.5); turned to (x, z, -y) that is (-2, 2.5, -2), and divided by the radius 3.2016
    // it is (-0.625, 0.781, -0.625). One unit along the view, +y and so -z here, gives the -1.625.
    // The instance bounds are turned and centred likewise, but not scaled.
    EXPECT_EQ(tower.exit_code, 0) << tower.err;
    // The bounds' centre is (3, 0, 0.5) and the radius √41 / 2; the published eye (1, 2, 3) looks
    // along +y without a projection.
    EXPECT_EQ(tower.out,
              R"({"batches":3,"bounds":[[0.0,-1.0,0.0],[6.0,1.0,1.0]],"element_indices":0,"form":"sda",)"
              R"("home_camera":{"angles":[0.0,-0.0],"diagonal_fov":null,"distance":1.0,)"
              R"("target":[-0.6246950626373291,0.7808687686920166,-1.624695062637329],"zoom":1.0},)"
              R"("home_note":"Published projection missing; viewer 60° vertical FOV","index":0,)"
              R"("instance_bounds":[[-3.0,-0.5,-1.0],[3.0,0.5,1.0]],"lease_bytes":3770,"meshes":3,"notes":[],)"
              R"("radius":3.2015621662139893,)"
              R"("sky":{"cell":0.25,"cells":[27,3,11],"enclosed":0,"open":397,"partly_open":440,"solid":54},)"
              R"("tree":{"depth":1,"leaves":1,"nodes":1},"triangles":6,)"
              R"("zones":{"all_zones":false,"batches":1,"identities":1,"outline_segments":4}})"
              "\n");
    // Batch triangles: each definition's triangles times its placements, from the load's line
    // (two definitions of two triangles, the first placed twice: 2 × 2 + 2 = 6).
    const auto loaded = probe("--load", "0");
    EXPECT_NE(loaded.out.find(R"("definitions":2,)"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find(R"("instances":3,)"), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find(R"("triangles":4,)"), std::string::npos) << loaded.out;

    // The stand-in store holds no real legacy geometry: the legacy loader says so.
    const auto annex = probe("--scene", "1");
    EXPECT_EQ(annex.exit_code, 1);
    EXPECT_EQ(annex.out,
              R"({"error":{"kind":"Malformed","message":"00000000-0000-0000-0000-000000000002.vuve: truncated legacy geometry record"},"form":"legacy","index":1})"
              "\n");
    // A negative index is refused as a wrong command line, not looked up as an entry that does not
    // exist.
    EXPECT_EQ(probe("--scene", "-1").exit_code, 2);

    const auto listed = run("apps/korvel/tavlix", {"--list", file.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              R"({"entries":[{"format":"sda","index":0,"kind":"model","parent":null,"title":"Tower"},)"
              R"({"format":"legacy","index":1,"kind":"model","parent":null,"title":"Annex"}],"event":"catalog"})"
              "\n");
}

namespace {

// A closed box of 10 × 10 × 10 units, or one without its +x side (the opening).
sda::Geometry box(bool opening) {
    sda::Geometry g;
    // The bits of i choose the corner: bit 0 is x, bit 1 y, bit 2 z. Corner 5, binary 101, is (10,
    // 0, 10).
    for (int i = 0; i < 8; ++i) g.positions.push_back({i & 1 ? 10.0f : 0.0f, i & 2 ? 10.0f : 0.0f, i & 4 ? 10.0f : 0.0f});
    // Two triangles per side, in the order -z, +z, -y, +y, -x, +x, all wound so that their normals
    // point outwards. The +x side must stay last, because the loop below drops it by its position.
    const std::array<std::array<std::uint32_t, 3>, 12> faces{{{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                              {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                                              {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}};
    // Faces 10 and 11 are the +x side. The positions stay as they are: the four corners of that
    // side still belong to its neighbours, so no index has to change.
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (!(opening && f >= 10)) g.triangles.push_back(faces[f]);
    return g;
}

// Wraps one geometry in the smallest project that yields a scene: one pool, one object, one
// instance, no material. The pool comes before the geometry that is put into it. The model is the
// sole entry, hence index 0.
korvel_testkit::ProcessResult scene_of(const sda::Geometry& geometry) {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .blocked = true});
    b.objects.push_back({.id = sda::id(3), .meshes = {b.add_geometry(0, geometry)}, .instances = {{.id = sda::id(4)}}});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Room", .sda_payload = b.build()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "room.vuve";
    korvel_testkit::write_file(file, project.build());
    return run("tools/model-probe/model-probe", {file.string(), "--scene", "0"});
}

// Cuts the object value of `name` out of a line without parsing it. It ends at the first closing
// brace, so the value may hold arrays but no nested object. A name that does not occur gives an
// empty string, which then fails the comparison.
std::string field_of(const std::string& line, const std::string& name) {
    const auto at = line.find("\"" + name + "\":");
    if (at == std::string::npos) return "";
    // Skips the name, its two quotes and the colon: for "sky" the value starts 6 characters after
    // the match.
    const auto start = at + name.size() + 3;
    return line.substr(start, line.find('}', start) + 1 - start);
}

TEST(ModelProbe, SceneSkyVolumeAndCollisionTree) {
    // Cells of a quarter unit: 40 across the box plus three. The 39³ cells inside the box see no
    // sky at all, nor do the cells under its floor that no direction leaves sideways; cells above
    // the roof see all of it.
    const auto closed = scene_of(box(false));
    // Stops the test here if the probe failed, since the fields below would then be empty and hide
    // the cause.
    ASSERT_EQ(closed.exit_code, 0) << closed.err;
    // The four counts add up to all 43³ = 79,507 cells. The 39³ = 59,319 inside leave 820 enclosed
    // cells under the floor, and the 1,849 open ones are a single layer of 43 × 43.
    EXPECT_EQ(field_of(closed.out, "sky"),
              R"({"cell":0.25,"cells":[43,43,43],"enclosed":60139,"open":1849,"partly_open":7114,"solid":10405})");
    // The surface-area split takes one end face off first: a face's two triangles have a small
    // box, the other ten need another split.
    EXPECT_EQ(field_of(closed.out, "tree"), R"({"depth":3,"leaves":3,"nodes":5})");

    // The opening (the +x side gone) lets some sky into every cell of the room: only cells under
    // the floor see none, and the side's cells are no longer solid.
    const auto open = scene_of(box(true));
    ASSERT_EQ(open.exit_code, 0) << open.err;
    // Without the side, 10,405 - 8,884 = 1,521 cells are no longer solid, which is 39 × 39, the
    // area of the opening in cells. The sum is still 79,507.
    EXPECT_EQ(field_of(open.out, "sky"),
              R"({"cell":0.25,"cells":[43,43,43],"enclosed":1834,"open":1849,"partly_open":66940,"solid":8884})");
    // Ten triangles now need one split instead of two. In each of these trees the nodes are twice
    // the leaves less one, as every split makes two children.
    EXPECT_EQ(field_of(open.out, "tree"), R"({"depth":2,"leaves":2,"nodes":3})");

    // A flat model gets three cells upwards.
    const auto flat = scene_of(sda::square(0));
    ASSERT_EQ(flat.exit_code, 0) << flat.err;
    // Sideways the box's rule holds, four quarter-unit cells and three more making 7.
    EXPECT_NE(field_of(flat.out, "sky").find(R"("cells":[7,3,7])"), std::string::npos) << flat.out;
    // Two triangles fit in one leaf, and a tree that is just its root has depth 1, not 0.
    EXPECT_EQ(field_of(flat.out, "tree"), R"({"depth":1,"leaves":1,"nodes":1})");
}

}  // namespace
}  // namespace model_probe_test
