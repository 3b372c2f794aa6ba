// reader-probe's element steps as a process: a generated one-box model (its element read,
// picked, found, summarised and its links listed) and every real SketchUp model, whose prepared
// elements are found and picked or whose steps print their failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace element_steps_test {
namespace {

using korvel_testkit::built_program;
using korvel_testkit::run_process;
namespace sda = korvel_testkit::sda;
namespace mdp = korvel_testkit::mdp;

// Runs the built reader-probe as a child process and checks its exit code and the JSON line it
// prints for each step. The one-box test builds geometry, wraps it in a payload, adds a matching
// element document and writes the project to a temporary folder before the process starts. Output
// is split at newlines, with no empty entry after the last one, so a step's position in the
// arguments is its index in the result. The expected JSON is matched as exact substrings, which
// makes member order and spacing part of each check.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A closed unit box around the origin, every face lit along its outward normal.
sda::Geometry box() {
    // Corners are not shared between faces, because each vertex carries its own face's normal: six
    // faces give 24 positions, 12 triangles and 24 edges.
    sda::Geometry g;
    const auto face = [&](std::array<std::array<float, 3>, 4> corners, std::array<std::uint8_t, 3> normal) {
        // Read before the corners are added, so that it indexes this face's first one. The second
        // face gets base 4, hence triangles 4,5,6 and 4,6,7.
        const auto base = static_cast<std::uint32_t>(g.positions.size());
        for (const auto& c : corners) {
            g.positions.push_back(c);
            g.attributes.push_back({normal[0], normal[1], normal[2], 0, 0, 0, 0, 0});
        }
        g.triangles.push_back({base, base + 1, base + 2});
        g.triangles.push_back({base, base + 2, base + 3});
        // The modulo closes the outline: at i = 3 the edge runs from base + 3 back to base.
        for (std::uint32_t i = 0; i < 4; ++i) g.edges.push_back({base + i, base + (i + 1) % 4});
    };
    const float l = -0.5f, h = 0.5f;
    // Normals are bytes centred on 128, with 255 for +1 and 1 for -1, so this face points along
    // +z. The corners run counterclockwise seen from outside; reversing them would turn the
    // winding against the normal.
    face({{{l, l, h}, {h, l, h}, {h, h, h}, {l, h, h}}}, {128, 128, 255});
    face({{{l, l, l}, {l, h, l}, {h, h, l}, {h, l, l}}}, {128, 128, 1});
    face({{{h, l, l}, {h, h, l}, {h, h, h}, {h, l, h}}}, {255, 128, 128});
    face({{{l, l, l}, {l, l, h}, {l, h, h}, {l, h, l}}}, {1, 128, 128});
    face({{{l, h, l}, {l, h, h}, {h, h, h}, {h, h, l}}}, {128, 255, 128});
    face({{{l, l, l}, {h, l, l}, {h, l, h}, {l, l, h}}}, {128, 1, 128});
    return g;
}

korvel_testkit::Bytes box_payload() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .blocked = true});
    sda::MeshSpec mesh = b.add_geometry(0, box());
    // One range covers the whole mesh: 6 faces of 2 triangles. The count has to follow any change
    // to box(), as do the bounds below.
    mesh.ranges = {{.material = sda::id(31), .triangle_count = 12}};
    b.objects.push_back({.id = sda::id(10), .bounds = {-0.5, -0.5, -0.5, 0.5, 0.5, 0.5}, .meshes = {mesh},
                         .instances = {{.id = sda::id(20)}}});
    b.materials.push_back({.id = sda::id(31)});
    return b.build();
}

TEST(ReaderProbeElements, AOneBoxModel) {
    // The same number, 20, identifies the payload's instance and the element document. That shared
    // id is what lets a pick on the geometry answer with the name Box.
    const std::string element = korvel_testkit::vuve::guid_text(20);
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Box", .sda_payload = box_payload(), .mdp_payload = [&](const std::string& id) {
                           mdp::ElementDocument doc{.id = element, .name = "Box"};
                           // Two links in one value, one web address and one with another scheme,
                           // so that the links step has to tell them apart.
                           doc.blocks = {{"Links", {{"Plan", "See [the plan](https://example.com/plan) and [x](ftp://y)", ""}}}};
                           return mdp::MdpBuilder().model({.id = id}).element(doc).build();
                       }});
    korvel_testkit::TempDir dir;
    const auto file = dir / "box.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto r = run_process(built_program("tools/reader-probe/reader-probe"),
                               {file.string(), "open", "activate", "0", "pick", "0.5", "0.5", "pick", "0", "0", "element",
                                element, "find", "summarize", "links", element},
                               {.close_stdin = false, .timeout_seconds = 60});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    const auto lines = lines_of(r.out);
    // Fatal, because the checks below index up to lines[7].
    ASSERT_EQ(lines.size(), 8u) << r.out << r.err;
    EXPECT_NE(lines[2].find(R"("step":"pick 0.5 0.5")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(R"("pick":{"element":")" + element + R"(","facts":[],"groups":1,"guid":")" + element +
                            R"(","name":"Box","properties":1,"reply":"found","type":"WAL2"})"),
              std::string::npos)
        << lines[2];
    // The pick at 0 0 misses the box. A miss is an answer and not a failed step, so the exit code
    // above is still 0.
    EXPECT_NE(lines[3].find(R"("pick":{"element":null,"reply":"nothing"})"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(R"("element":{"facts":[],"groups":1,"guid":")" + element + R"(","name":"Box")"),
              std::string::npos)
        << lines[4];
    EXPECT_NE(lines[5].find(R"("find":{"complete":true,"count":1,"elements":[[")" + element + R"(","Box"]],)"
                            R"("not_elements":1,"scanned":1,"unreadable":0})"),
              std::string::npos)
        << lines[5];
    EXPECT_NE(lines[6].find(R"("summarize":{"complete":true,"groups":[["WAL2",1]],"groups_found":1,)"),
              std::string::npos)
        << lines[6];
    EXPECT_NE(lines[7].find(R"("links":{"links":[{"address":"https://example.com/plan","label":"the plan","target":"web"},)"
                            R"({"address":"ftp://y","label":"x","target":"Not a web address or a VUVe action"}]})"),
              std::string::npos)
        << lines[7];
}

// A project with only a sheet opens, but find needs a model: the failure is printed as that step's
// JSON and the exit code is 1. Wrong arguments are told apart by exit code 2.
TEST(ReaderProbeElements, StepsWithoutAModelOnViewFail) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({});
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", project.build());
    const auto r = run_process(built_program("tools/reader-probe/reader-probe"), {(dir / "plan.vuve").string(), "open", "find"},
                               {.close_stdin = false, .timeout_seconds = 30});
    EXPECT_EQ(r.exit_code, 1) << r.err << r.out;
    EXPECT_NE(r.out.find(R"("find":{"failure":"no model on view"})"), std::string::npos) << r.out;
    // pick takes two numbers and gets one here. The test writes no x.vuve, as only the usage error
    // matters.
    const auto usage = run_process(built_program("tools/reader-probe/reader-probe"), {"x.vuve", "pick", "0.5"},
                                   {.close_stdin = false, .timeout_seconds = 30});
    EXPECT_EQ(usage.exit_code, 2);
}

// Every real SketchUp model: `find` lists the prepared model's elements and `pick` names one or
// nothing, or the step prints its failure; nothing crashes.
TEST(ReaderProbeElements, RealSketchUpModels) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "skp"))
        GTEST_SKIP() << "no real SketchUp fixtures (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::size_t seen = 0, found = 0, picked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        // Skipped before counting, so seen holds .skp files only.
        if (entry.path().extension() != ".skp") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        ++seen;
        const auto r = run_process(built_program("tools/reader-probe/reader-probe"),
                                   {file, "open", "activate", "0", "find", "pick", "0.5", "0.5"},
                                   {.close_stdin = false, .timeout_seconds = 180});
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.err;
        const auto lines = lines_of(r.out);
        // A failed step still prints its line, so four are expected even with exit code 1. A
        // mismatch ends the whole test at this file, while the EXPECT checks below let the loop go
        // on.
        ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
        const bool listed = lines[2].find(R"("find":{"complete":)") != std::string::npos;
        EXPECT_TRUE(listed || lines[2].find(R"("find":{"failure":")") != std::string::npos) << lines[2];
        // The quote after the colon matters: a hit has a string there, whereas a miss has null.
        const bool hit = lines[3].find(R"("pick":{"element":")") != std::string::npos;
        EXPECT_TRUE(hit || lines[3].find(R"("pick":{"element":null,"reply":"nothing"})") != std::string::npos ||
                    lines[3].find(R"("pick":{"failure":")") != std::string::npos)
            << lines[3];
        found += listed;
        picked += hit;
    }
    // Without this, a folder holding no .skp file would pass unnoticed. The found and picked
    // totals are only printed, not checked.
    EXPECT_GT(seen, 0u);
    std::printf("%zu of %zu real SketchUp models listed their elements, %zu picked one\n", found, seen, picked);
}

}  // namespace
}  // namespace element_steps_test
