// model-probe on generated projects, as a shell test would run it, beside the listing of the
// same files.

#include <gtest/gtest.h>

#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
namespace sda = korvel_testkit::sda;
namespace zres = korvel_testkit::zres;

korvel_testkit::ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
    return korvel_testkit::run_process(korvel_testkit::built_program(program), args, {.timeout_seconds = 20});
}

Bytes sda_payload() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.pools.push_back({.id = sda::id(2), .blocked = true});
    sda::MeshSpec first = b.add_geometry(0, sda::square(0));
    sda::MeshSpec second = b.add_geometry(1, sda::square(3));
    first.ranges = {{.material = sda::id(5), .triangle_count = 2}};
    b.objects.push_back({.id = sda::id(3), .meshes = {first, second}, .instances = {{.id = sda::id(4)}}});
    b.textures.push_back({.id = sda::id(6), .variants = {{.pool = sda::id(2)}}});
    b.materials.push_back({.id = sda::id(5), .texture = sda::id(6)});
    return b.build();
}

Bytes legacy_store() {
    zres::StoreBuilder b;
    b.add("Settings.bin", zres::settings_bin());
    b.add("Export.bin", zres::wrapped(Bytes(10'000, 'e')));
    b.add("Offsets.bin", ascii("offsets"));
    return b.build();
}

TEST(ModelProbe, PrintsEachModelOccurrence) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Plan"});
    project.add_model({.title = "Tower", .sda_payload = sda_payload()});
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = legacy_store()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "project.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto probed = run("tools/model-probe/model-probe", {file.string()});
    EXPECT_EQ(probed.exit_code, 0) << probed.err;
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
    EXPECT_EQ(listed.out,
              R"({"entries":[{"format":null,"index":0,"kind":"sheet","parent":null,"title":"Plan"},)"
              R"({"format":"sda","index":1,"kind":"model","parent":null,"title":"Tower"},)"
              R"({"format":"legacy","index":2,"kind":"model","parent":null,"title":"Annex"}],"event":"catalog"})"
              "\n");
}

TEST(ModelProbe, ReportsModelsItCannotRead) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Placeholder"});  // "ADS.model data": shorter than a header
    zres::StoreBuilder broken;
    broken.add("Export.bin", ascii("QLZ\x02zz"));
    project.add_model({.title = "Old", .sda = false, .legacy = true, .legacy_payload = broken.build()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "broken.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto probed = run("tools/model-probe/model-probe", {file.string()});
    EXPECT_EQ(probed.exit_code, 1);
    EXPECT_EQ(probed.out,
              R"({"error":{"kind":"Malformed","message":"SDA member range outside source or truncated header"},"form":"sda","index":0,)"
              R"("member":["00000000-0000-0000-0000-000000000001.sda"]})"
              "\n"
              R"({"error":{"kind":"Unsupported","message":"ZRES resource \"Export.bin\": unsupported QLZ wrapper; need version 1"},)"
              R"("form":"legacy","index":1,"member":["00000000-0000-0000-0000-000000000002.vuve"]})"
              "\n");

    EXPECT_EQ(run("tools/model-probe/model-probe", {}).exit_code, 2);
    const auto missing = run("tools/model-probe/model-probe", {(dir / "none.vuve").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.starts_with("model-probe: ")) << missing.err;
}

}  // namespace
