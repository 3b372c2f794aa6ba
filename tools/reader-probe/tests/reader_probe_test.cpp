// reader-probe as a process: the lines of a session on generated projects, models on view, a sheet
// that cannot be read, every real file that is no VUVe project and does not list against the
// listing's outcome, and the real SketchUp models on view.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace reader_probe_test {
namespace {

using korvel_testkit::built_program;
using korvel_testkit::run_process;
namespace writer = korvel_testkit::raster_sheet;

korvel_testkit::ProcessResult probe(const std::vector<std::string>& args,
                                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return run_process(built_program("tools/reader-probe/reader-probe"), args,
                       {.close_stdin = false, .env = env, .timeout_seconds = 30});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line without its "turns" member, which depends on the machine.
std::string without_turns(std::string line) {
    const auto at = line.find(",\"turns\":");
    if (at == std::string::npos) return line;
    const auto end = line.find(',', at + 1);
    return line.erase(at, end - at);
}

constexpr std::string_view rows =
    R"({"catalog":[{"failed":false,"group":false,"model":false,"parent":null,"sheet":true,"title":"Plan"},)"
    R"({"failed":false,"group":false,"model":false,"parent":null,"sheet":true,"title":"Elevation"}],)";

TEST(ReaderProbe, PrintsALinePerStep) {
    korvel_testkit::TempDir dir;
    const writer::Sheet elevation{.title = "Elevation", .paper_width = 8};
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{.title = "Plan"}, elevation}));
    korvel_testkit::write_file(dir / "plan.bxcn", writer::bxcn_project({writer::Sheet{.title = "Plan"}, elevation}));
    for (const std::string file : {"plan.vuve", "plan.bxcn"}) {
        SCOPED_TRACE(file);
        const auto r = probe({(dir / file).string(), "open", "next", "previous", "cancel"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        const std::string plan = R"("view":{"height":600,"index":0,"kind":"sheet","width":1000}})";
        EXPECT_EQ(without_turns(lines[0]), std::string(rows) +
                                               R"("last_failure":null,"status":"Plan / 1000 x 600 source px / )"
                                               R"(progressive detail","step":"open",)" + plan);
        EXPECT_EQ(without_turns(lines[1]), std::string(rows) +
                                               R"("last_failure":null,"status":"Plan / 800 x 600 source px / )"
                                               R"(progressive detail","step":"next",)"
                                               R"("view":{"height":600,"index":1,"kind":"sheet","width":800}})");
        EXPECT_NE(lines[2].find(R"("step":"previous")"), std::string::npos);
        EXPECT_NE(lines[2].find(plan), std::string::npos);
        EXPECT_NE(lines[3].find(R"("status":"Canceled / current view retained","step":"cancel")"), std::string::npos);
    }
}

// Reading sheets as agents do: the one on view costs nothing, two others are read, and the first
// of them again comes from the reads kept.
TEST(ReaderProbe, ReadSheetSaysWhatServedIt) {
    korvel_testkit::TempDir dir;
    writer::Sheet damaged{.title = "Damaged"};
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    korvel_testkit::write_file(dir / "plan.vuve",
                               writer::bxpk_project({writer::Sheet{.title = "Plan"},
                                                     writer::Sheet{.title = "Elevation", .paper_width = 8},
                                                     writer::Sheet{.title = "Section", .paper_width = 6}, damaged}));
    const auto r = probe({(dir / "plan.vuve").string(), "open", "read-sheet", "0", "read-sheet", "1", "read-sheet",
                          "2", "read-sheet", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const std::string_view reads[] = {
        R"("read":{"height":600,"served":"view","width":1000})",
        R"("read":{"height":600,"served":"new","width":800})",
        R"("read":{"height":600,"served":"new","width":600})",
        R"("read":{"height":600,"served":"cache","width":800})",
    };
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(lines[i + 1].find(reads[i]), std::string::npos) << lines[i + 1];
    EXPECT_NE(lines[4].find(R"("step":"read-sheet 1")"), std::string::npos) << lines[4];
    // The sheet on view stays the plan.
    EXPECT_NE(lines[4].find(R"("view":{"height":600,"index":0,"kind":"sheet","width":1000})"), std::string::npos);

    const auto broken = probe({(dir / "plan.vuve").string(), "open", "read-sheet", "3"});
    EXPECT_EQ(broken.exit_code, 1) << broken.out;
    EXPECT_NE(broken.out.find(R"("read":{"failure":"content.damaged: Malformed: )"), std::string::npos) << broken.out;
}

// The number after `"key":` in a JSON line, or none.
std::optional<std::uint64_t> number_after(const std::string& line, std::string_view key) {
    const std::string marker = "\"" + std::string(key) + "\":";
    const auto at = line.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(line.substr(at + marker.size()));
}

// Models of a generated project open in the program: activated, each is on view with the batches
// and triangles the scene builder gives it in model-probe, its materials, prepared textures,
// bounds and notes.
TEST(ReaderProbe, ModelsOpenOnView) {
    namespace lx = korvel_testkit::legacy_export;
    lx::ExportSpec legacy;
    legacy.materials = {lx::Material{1}, lx::Material{2}};
    legacy.materials[0].texture = 7;
    legacy.textures = {lx::Texture{7, korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(8, 8, 4, "DXT1")), 1}};
    legacy.elements[0].meshes = {lx::triangle(1), lx::triangle(2, 1)};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    project.add_model({.title = "Annex", .sda = false, .legacy = true, .legacy_payload = lx::store(lx::write(legacy), true)});
    korvel_testkit::TempDir dir;
    const auto file = dir / "models.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto r = probe({file.string(), "open", "activate", "0", "activate", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (std::uint64_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const std::string& line = lines[1 + index];
        EXPECT_NE(line.find(R"("last_failure":null)"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("kind":"model")"), std::string::npos) << line;
        EXPECT_EQ(number_after(line, "index"), index) << line;
        EXPECT_NE(line.find(R"("failed":false,"group":false,"model":true,"parent":null,"sheet":false,"title":")" +
                            std::string(index == 0 ? "Tower" : "Annex") + "\""),
                  std::string::npos)
            << line;
        const auto scene = run_process(built_program("tools/model-probe/model-probe"),
                                       {file.string(), "--scene", std::to_string(index)}, {.timeout_seconds = 30});
        ASSERT_EQ(scene.exit_code, 0) << scene.out;
        for (const char* key : {"batches", "triangles"}) {
            ASSERT_TRUE(number_after(line, key)) << key << " in " << line;
            EXPECT_EQ(number_after(line, key), number_after(scene.out, key)) << key << " in " << line << "\n" << scene.out;
        }
        EXPECT_EQ(number_after(line, "materials"), 2u) << line;
        EXPECT_EQ(number_after(line, "textures"), 1u) << line;
        EXPECT_NE(line.find(R"("bounds":[[)"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("notes":[)"), std::string::npos) << line;
    }
}

TEST(ReaderProbe, ASheetThatCannotBeReadExitsOne) {
    korvel_testkit::TempDir dir;
    writer::Sheet damaged{.title = "Damaged"};
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    korvel_testkit::write_file(dir / "damaged.vuve", writer::bxpk_project({damaged}));
    const auto r = probe({(dir / "damaged.vuve").string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(R"("last_failure":"content.damaged: Damaged: Malformed: )"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("view":null)"), std::string::npos) << r.out;

    const auto usage = probe({(dir / "damaged.vuve").string(), "activate"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_TRUE(usage.err.starts_with("usage: reader-probe")) << usage.err;
}

// A file that is no project fails to open as the listing fails on it. Both are given a PDF
// library that is not there: the probe has no page helper beside it, so neither opens PDFs.
TEST(ReaderProbe, RealFilesFailAsTheListingDoes) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real fixtures folder (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const std::map<std::string, std::optional<std::string>> no_engine = {
        {"KORVEL_PDFIUM_LIBRARY", (*root / "none" / "libpdfium.so").string()}};
    std::size_t seen = 0;
    for (const std::string kind : {"pdf", "skp", "png"}) {
        if (!std::filesystem::is_directory(*root / kind)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(*root / kind)) {
            const std::string file = entry.path().string();
            SCOPED_TRACE(file);
            ++seen;
            const auto listing =
                run_process(built_program("apps/korvel/tavlix"), {"--list", file}, {.close_stdin = false, .env = no_engine});
            const std::string prefix = "Tavlix: cannot list project: ";
            // SketchUp files list as one model; the two that are none fail like the rest.
            if (kind == "skp" && listing.exit_code == 0) continue;
            ASSERT_EQ(listing.exit_code, 1) << listing.out;
            ASSERT_TRUE(listing.err.starts_with(prefix)) << listing.err;
            const std::string text = listing.err.substr(prefix.size(), listing.err.size() - prefix.size() - 1);
            const auto r = probe({file}, no_engine);
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_NE(r.out.find("\"last_failure\":\"" + text + "\""), std::string::npos) << r.out << "\n" << text;
        }
    }
    EXPECT_GT(seen, 0u);
}

// The corners of a bounds value: [[min], [max]] as reader-probe prints them, or {"min", "max"}
// as skp-probe does.
std::vector<double> corners(const korvel_base::json::Value& bounds) {
    std::vector<double> out;
    auto add = [&](const korvel_base::json::Value* corner) {
        if (!corner || !corner->if_array()) return;
        for (const auto& v : *corner->if_array()) out.push_back(v.if_number()->as_f64());
    };
    if (const auto* list = bounds.if_array()) {
        for (const auto& corner : *list) add(&corner);
    } else {
        add(bounds.get("min"));
        add(bounds.get("max"));
    }
    return out;
}

// Every real SketchUp file opens on its one model: the model on view has the bounds of its scene
// and the triangles of every placement of its meshes; a file whose scene cannot be read fails
// with its reading text.
TEST(ReaderProbe, RealSketchUpModelsOnView) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "skp"))
        GTEST_SKIP() << "no real SketchUp files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::size_t shown = 0, failed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        if (entry.path().extension() != ".skp") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        const auto prepared = run_process(built_program("tools/skp-probe/skp-probe"), {"--prepared", file}, {.timeout_seconds = 60});
        const auto p = korvel_base::json::parse(lines_of(prepared.out).at(0));
        ASSERT_TRUE(p);
        if (const auto* failure = p->get("failure")) {
            if (*failure->get("message")->if_string() == "not a SketchUp model") continue;
            const auto r = probe({file});
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_NE(r.out.find(*failure->get("message")->if_string()), std::string::npos) << r.out;
            ++failed;
            continue;
        }
        const auto r = probe({file});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const auto line = korvel_base::json::parse(lines_of(r.out).at(0));
        ASSERT_TRUE(line);
        const auto* view = line->get("view");
        ASSERT_TRUE(view && view->get("kind")) << r.out;
        EXPECT_EQ(*view->get("kind")->if_string(), "model");
        const auto* resident = p->get("prepared")->get("resident");
        EXPECT_EQ(view->get("triangles")->if_number()->as_u64(), resident->get("triangles")->if_number()->as_u64());
        const auto ours = corners(*view->get("bounds"));
        const auto scene = corners(*resident->get("bounds"));
        ASSERT_EQ(ours.size(), 6u);
        ASSERT_EQ(scene.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(ours[i], scene[i], 1e-9 * (1 + std::abs(scene[i]))) << i;
        ++shown;
    }
    EXPECT_EQ(shown, 86u);
    EXPECT_EQ(failed, 1u);
}

}  // namespace
}  // namespace reader_probe_test
