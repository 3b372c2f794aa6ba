// skp-probe run as a program: over generated files, and over every real .skp file when the
// folder of real files is present, checked against the manifest and the Info-ZIP tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "korvel_base/json_reader.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace {

using korvel_testkit::Bytes;
using korvel_testkit::ProcessResult;
namespace fs = std::filesystem;

ProcessResult probe(const std::vector<std::string>& args) {
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/skp-probe/skp-probe"), args,
                                       {.close_stdin = false, .timeout_seconds = 30});
}

ProcessResult shell(const std::string& line, const fs::path& file, const std::string& extra = "") {
    return korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", file.string(), extra},
                                       {.close_stdin = false, .timeout_seconds = 30});
}

const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a0000000d4948445200000001");

TEST(SkpProbe, GeneratedPackage) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "model.skp";
    korvel_testkit::write_file(
        file, korvel_testkit::skp::packaged(korvel_testkit::zip::build(
                  {{.name = "meta/model_thumbnail.png", .data = png},
                   {.name = "styles/", .data = {}},
                   {.name = "model.dat", .data = Bytes(5000, 1), .storage = korvel_testkit::zip::Storage::Deflated}})));
    auto r = probe({"--header", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"header":{"header_length":56,"is_vff":true,"length":)" +
                         std::to_string(fs::file_size(file)) + R"(,"major":21,"version":"21.0.391"}})" "\n");
    r = probe({"--members", file.string()});
    EXPECT_EQ(r.out, R"({"members":["meta/model_thumbnail.png","model.dat"]})" "\n");
    r = probe({"--decoded", file.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, R"({"failure":{"kind":"Malformed","message":"SketchUp 21.0.391: Invalid VFF model records: )"
                     R"(VFF record payload exceeds its container | stage=tlv_walk"}})" "\n");
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"thumbnail":{"bytes":20,"format":"png"}})" "\n");
    EXPECT_EQ(korvel_testkit::read_file(dir / "t.png"), png);
    // An existing output file is never replaced.
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(R"({"failure":{"kind":"Io","message":)"), std::string::npos) << r.out;
}

TEST(SkpProbe, FailuresAndUsage) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "text.skp", std::string_view("I'm not a SketchUp file"));
    auto r = probe({"--header", (dir / "text.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
    EXPECT_EQ(r.err, "skp-probe: not a SketchUp model: missing Unicode string marker\n");
    r = probe({"--members", (dir / "missing.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(R"("kind":"Io")"), std::string::npos) << r.out;
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--header"}, {"--thumbnail", "x"}, {"--nope", "f"}}) {
        r = probe(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.rfind("usage: skp-probe --header FILE\n", 0), 0u);
    }
}

// What the manifest says of each file: its version text, or that it is not a SketchUp file, and
// for packaged ones the number of ZIP entries.
struct Stated {
    std::optional<std::string> version;
    bool packaged = false;
    std::size_t entries = 0;
};

std::map<std::string, Stated> manifest(const fs::path& root) {
    std::map<std::string, Stated> out;
    std::ifstream in(root / "MANIFEST.md");
    const std::regex row(R"(^\| skp \| `skp/([^`]+)` \| \d+ \| ([^|]*)\|)");
    const std::regex version(R"(^\{([^}]*)\} (object archive|ZIP \((\d+) entries\)))");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        Stated stated;
        const std::string format = m[2];
        std::smatch v;
        if (std::regex_search(format, v, version)) {
            stated.version = v[1];
            stated.packaged = v[3].matched;
            if (stated.packaged) stated.entries = std::stoul(v[3]);
        }
        out[m[1]] = stated;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

korvel_base::json::Value parse(const std::string& line) {
    auto value = korvel_base::json::parse(line);
    EXPECT_TRUE(value) << line;
    return value ? *value : korvel_base::json::Value();
}

void check_real_file(const fs::path& path, const std::map<std::string, Stated>& stated, std::atomic<std::size_t>& packaged) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(stated.contains(name)) << "not in MANIFEST.md";
    const Stated& facts = stated.at(name);
    korvel_testkit::TempDir dir;

    const auto header = probe({"--header", path.string()});
    const auto members = probe({"--members", path.string()});
    const auto thumbnail = probe({"--thumbnail", (dir / "thumbnail").string(), path.string()});
    for (const auto* r : {&header, &members, &thumbnail}) {
        ASSERT_EQ(r->signal, 0) << r->err;
        ASSERT_TRUE(r->exit_code == 0 || r->exit_code == 1) << r->err;
    }
    if (!facts.version) {
        for (const auto* r : {&header, &members, &thumbnail})
            EXPECT_EQ(r->out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
        return;
    }
    const auto h = parse(header.out);
    ASSERT_EQ(header.exit_code, 0) << header.err;
    const std::string version = *h.get("header")->get("version")->if_string();
    EXPECT_EQ(version, *facts.version);
    const auto major = h.get("header")->get("major")->if_number()->as_u64().value();
    EXPECT_EQ(std::to_string(major), version.substr(0, version.find('.')));
    EXPECT_EQ(*h.get("header")->get("is_vff")->if_bool(), facts.packaged || major >= 21);

    if (!facts.packaged) {
        EXPECT_EQ(members.exit_code, 1);
        EXPECT_EQ(members.out, R"({"failure":{"kind":")" + std::string(major >= 27 ? "Unsupported" : "Malformed") +
                                   R"(","message":"SketchUp )" + version +
                                   R"(: No ZIP container found | stage=zip_extract"}})" "\n");
        if (major < 21) EXPECT_EQ(thumbnail.out, R"({"thumbnail":null})" "\n");
        else EXPECT_EQ(thumbnail.out, R"({"failure":{"kind":"Malformed","message":"SketchUp thumbnail: no ZIP container found"}})" "\n");
        return;
    }
    ++packaged;
    // Info-ZIP lists every entry; the reader's members are the ones that are not folders.
    const auto listed = shell("zipinfo -1 -- \"$1\" 2>/dev/null", path);
    std::vector<std::string> expected;
    const auto all = lines_of(listed.out);
    EXPECT_EQ(all.size(), facts.entries);
    for (const auto& line : all)
        if (!line.ends_with("/")) expected.push_back(line);
    ASSERT_EQ(members.exit_code, 0) << members.err;
    const auto member_line = parse(members.out);
    const auto* listed_members = member_line.get("members")->if_array();
    ASSERT_EQ(listed_members->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& ours = *(*listed_members)[i].if_string();
        // Names stored without the UTF-8 flag are shown by zipinfo through a DOS code page.
        if (is_ascii(expected[i]) || is_ascii(ours)) EXPECT_EQ(ours, expected[i]);
        else EXPECT_FALSE(is_ascii(ours));
    }

    // Every member extracts to what unzip -p gives for the whole archive, in directory order.
    const Bytes file = korvel_testkit::read_file(path);
    const auto parsed = korvel_skp::header::read_header(file).value();
    auto container = korvel_skp::zip::find_container(parsed);
    ASSERT_TRUE(container) << container.error()->text();
    korvel_skp::zip::ExtractionBudget budget{{}, std::uint64_t{1} << 30};
    std::string ours;
    for (std::uint32_t i = 0; i < container->archive.entry_count(); ++i) {
        auto bytes = korvel_skp::zip::extract_entry(container->archive, i, budget);
        ASSERT_TRUE(bytes) << i << ": " << korvel_skp::text_of(bytes.error());
        ours.append(bytes->begin(), bytes->end());
    }
    const auto unzipped = shell("unzip -p -- \"$1\"", path);
    EXPECT_TRUE(unzipped.exit_code == 0 || unzipped.exit_code == 1) << unzipped.err;
    EXPECT_EQ(ours.size(), unzipped.out.size());
    EXPECT_TRUE(ours == unzipped.out);

    ASSERT_EQ(thumbnail.exit_code, 0) << thumbnail.err;
    const auto picture = shell("unzip -p -- \"$1\" meta/model_thumbnail.png", path);
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(dir / "thumbnail")), picture.out);
}

template <class Each>
void for_each_parallel(const std::vector<fs::path>& items, std::size_t threads, Each each) {
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < items.size();) each(items[i]);
        });
    for (auto& w : workers) w.join();
}

TEST(SkpProbe, EveryRealFile) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const auto stated = manifest(*root);
    ASSERT_FALSE(stated.empty());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::atomic<std::size_t> packaged = 0;
    // Each file is checked on its own; four at a time keep the run short.
    for_each_parallel(files, 4, [&](const fs::path& path) { check_real_file(path, stated, packaged); });
    EXPECT_GT(packaged.load(), 0u);
}

// What `--decoded` gives for each real file: a summary of the decoded model, or the failure.
// A file missing from this table, or a changed outcome, fails the test.
const std::map<std::string, std::string> decoded_outcomes = {
    {"skp-001-railing.skp", "Unsupported: SketchUp 5.0.295: older SketchUp files are not read in this build"},
    {"skp-002-skp-v6.skp", "Unsupported: SketchUp 6.0.1: older SketchUp files are not read in this build"},
    {"skp-004-screentext.skp", "Unsupported: SketchUp 6.0.1: older SketchUp files are not read in this build"},
    {"skp-006-6.skp", "Unsupported: SketchUp 6.4.112: older SketchUp files are not read in this build"},
    {"skp-007-phone2.skp", "Unsupported: SketchUp 6.4.112: older SketchUp files are not read in this build"},
    {"skp-008-Wall_Raillings.skp", "Unsupported: SketchUp 6.4.112: older SketchUp files are not read in this build"},
    {"skp-010-pmb_100_stand_ext.skp", "Unsupported: SketchUp 7.1.6860: older SketchUp files are not read in this build"},
    {"skp-012-2house.skp", "Unsupported: SketchUp 8.0.4811: older SketchUp files are not read in this build"},
    {"skp-014-Lincoln_Memorial.skp", "Unsupported: SketchUp 8.0.4811: older SketchUp files are not read in this build"},
    {"skp-015-house.skp", "Unsupported: SketchUp 8.0.11752: older SketchUp files are not read in this build"},
    {"skp-016-house.skp", "Unsupported: SketchUp 8.0.15158: older SketchUp files are not read in this build"},
    {"skp-017-cube.skp", "Unsupported: SketchUp 8.0.16845: older SketchUp files are not read in this build"},
    {"skp-018-Test.skp", "Unsupported: SketchUp 8.0.16846: older SketchUp files are not read in this build"},
    {"skp-020-floorplan.skp", "Unsupported: SketchUp 8.0.16846: older SketchUp files are not read in this build"},
    {"skp-022-Super_Awesome_Overengineered_Workbench.skp", "Unsupported: SketchUp 13.0.4812: older SketchUp files are not read in this build"},
    {"skp-025-test.skp", "Unsupported: SketchUp 14.0.1: older SketchUp files are not read in this build"},
    {"skp-027-glued_groups.skp", "Unsupported: SketchUp 14.0.1: older SketchUp files are not read in this build"},
    {"skp-028-glued_images.skp", "Unsupported: SketchUp 14.0.1: older SketchUp files are not read in this build"},
    {"skp-029-house.skp", "Unsupported: SketchUp 14.0.4899: older SketchUp files are not read in this build"},
    {"skp-030-Home_Schematic.skp", "Unsupported: SketchUp 14.0.4900: older SketchUp files are not read in this build"},
    {"skp-031-turtle_tank_3.0.skp", "Unsupported: SketchUp 14.0.4900: older SketchUp files are not read in this build"},
    {"skp-032-MultipleClassifications.skp", "Unsupported: SketchUp 15.0.0: older SketchUp files are not read in this build"},
    {"skp-033-MultipleClassifications.skp", "Unsupported: SketchUp 15.0.0: older SketchUp files are not read in this build"},
    {"skp-034-MaterialTests.skp", "Unsupported: SketchUp 15.0.0: older SketchUp files are not read in this build"},
    {"skp-036-footballfield_old_sketchup.skp", "Unsupported: SketchUp 15.0.1: older SketchUp files are not read in this build"},
    {"skp-037-TestModel.skp", "Unsupported: SketchUp 15.0.1: older SketchUp files are not read in this build"},
    {"skp-038-Plan_House.skp", "Unsupported: SketchUp 15.0.9350: older SketchUp files are not read in this build"},
    {"skp-040-garage-addition.skp", "Unsupported: SketchUp 15.2.686: older SketchUp files are not read in this build"},
    {"skp-041-TestModel~.skp", "Unsupported: SketchUp 15.3.329: older SketchUp files are not read in this build"},
    {"skp-042-victorian+terace+shop.skp", "Unsupported: SketchUp 15.3.331: older SketchUp files are not read in this build"},
    {"skp-044-S-Joint_v3.4.skp", "Unsupported: SketchUp 15.3.331: older SketchUp files are not read in this build"},
    {"skp-045-NewFile.skp", "Unsupported: SketchUp 16.0.1: older SketchUp files are not read in this build"},
    {"skp-046-Überß.skp", "Unsupported: SketchUp 16.0.1: older SketchUp files are not read in this build"},
    {"skp-048-footballfield.skp", "Unsupported: SketchUp 16.1.1449: older SketchUp files are not read in this build"},
    {"skp-050-other_face.skp", "Unsupported: SketchUp 17.0.1: older SketchUp files are not read in this build"},
    {"skp-051-SU17.skp", "Unsupported: SketchUp 17.0.1: older SketchUp files are not read in this build"},
    {"skp-053-test.skp", "Unsupported: SketchUp 17.0.18899: older SketchUp files are not read in this build"},
    {"skp-054-model.skp", "Unsupported: SketchUp 17.1.174: older SketchUp files are not read in this build"},
    {"skp-055-Geometry.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-056-CONCEPCION_MODEL.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-058-technical_enviromental.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-060-table_2017.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-061-example.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-062-Empty.skp", "Unsupported: SketchUp 17.2.2555: older SketchUp files are not read in this build"},
    {"skp-064-deleted.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-065-empty.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-067-illum_group.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-068-location.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-069-location~.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-071-options.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-072-options~.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-073-photosensors.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-074-photosensors~.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-076-small_square_illum.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-077-small_square_window.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-080-task_udi.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-081-task_udi~.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-082-ugly_workplane.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-085-window_group.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-086-workplane_group.skp", "Unsupported: SketchUp 17.3.116: older SketchUp files are not read in this build"},
    {"skp-087-MyHome.skp", "Unsupported: SketchUp 18.0.16975: older SketchUp files are not read in this build"},
    {"skp-089-model.skp", "Unsupported: SketchUp 18.0.16976: older SketchUp files are not read in this build"},
    {"skp-090-demo.skp", "Unsupported: SketchUp 20.0.1: older SketchUp files are not read in this build"},
    {"skp-091-2020.skp", "Unsupported: SketchUp 20.2.160: older SketchUp files are not read in this build"},
    {"skp-092-stakan.skp", "Unsupported: SketchUp 20.2.172: older SketchUp files are not read in this build"},
    {"skp-094-LiveComponent.skp", "Malformed: SketchUp 21.0.0: No ZIP container found | stage=zip_extract"},
    {"skp-095-group60.skp", "defs 11 faces 4265 instances 15 materials 6/3 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-096-skp-vff-hard-block.skp", "defs 1 faces 64 instances 1 materials 9/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-100-circle.skp", "defs 1 faces 628 instances 0 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-101-missing_material.skp", "defs 1 faces 1 instances 1 materials 2/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-102-house.skp", "defs 1 faces 1803 instances 0 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-105-uv_tile_at_variations.skp", "defs 0 faces 24 instances 0 materials 3/1 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-106-EndOfTheLine.skp", "defs 15 faces 4346 instances 35 materials 48/14 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-107-чертеж_квартира.skp", "defs 54 faces 6205 instances 335 materials 23/9 layers 1 styles 2 scenes 0 dimensions 194"},
    {"skp-108-SKEXT-3298.skp", "defs 0 faces 1 instances 0 materials 3/1 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-110-final.skp", "defs 122 faces 5529 instances 165 materials 84/51 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-111-Untitled.skp", "defs 0 faces 120 instances 0 materials 3/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-113-interior_room.skp", "defs 39 faces 5155 instances 43 materials 40/8 layers 1 styles 3 scenes 4 dimensions 0"},
    {"skp-114-kitchen.skp", "defs 32 faces 27734 instances 36 materials 25/0 layers 2 styles 3 scenes 1 dimensions 0"},
    {"skp-115-Untitled.skp", "defs 0 faces 14 instances 0 materials 2/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-116-Assembly_Manual_Template.skp", "defs 121 faces 18764 instances 210 materials 38/7 layers 1 styles 8 scenes 1 dimensions 0"},
    {"skp-118-test_export.skp", "defs 53 faces 1441 instances 55 materials 1/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-120-playground.skp", "defs 57 faces 1016 instances 101 materials 16/3 layers 5 styles 2 scenes 4 dimensions 0"},
    {"skp-121-busstopv1.skp", "defs 1 faces 30 instances 1 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-122-planta_74_furnished.skp", "defs 347 faces 1926 instances 347 materials 114/12 layers 8 styles 2 scenes 0 dimensions 0"},
    {"skp-123-planta_74.skp", "defs 75 faces 417 instances 75 materials 40/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-125-SU99.skp", "Unsupported: SketchUp 99.1.0: No ZIP container found | stage=zip_extract"},
    {"skp-126-._dunbar.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
    {"skp-127-invalid.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
};

std::string outcome_of(const ProcessResult& r) {
    const auto value = parse(lines_of(r.out).at(0));
    if (const auto* failure = value.get("failure"))
        return *failure->get("kind")->if_string() + ": " + *failure->get("message")->if_string();
    const auto* d = value.get("decoded");
    std::uint64_t faces = d->get("root")->get("faces")->if_number()->as_u64().value();
    std::uint64_t instances = d->get("root")->get("instances")->if_number()->as_u64().value();
    const auto& definitions = *d->get("definitions")->if_array();
    for (const auto& definition : definitions) {
        faces += definition.get("faces")->if_number()->as_u64().value();
        instances += definition.get("instances")->if_number()->as_u64().value();
    }
    const auto& materials = *d->get("materials")->if_array();
    std::size_t textured = 0;
    for (const auto& m : materials) textured += m.get("texture_bytes")->if_number()->as_u64().value() > 0;
    return "defs " + std::to_string(definitions.size()) + " faces " + std::to_string(faces) + " instances " +
           std::to_string(instances) + " materials " + std::to_string(materials.size()) + "/" + std::to_string(textured) +
           " layers " + std::to_string(d->get("layers")->if_array()->size()) + " styles " +
           std::to_string(d->get("styles")->if_array()->size()) + " scenes " +
           std::to_string(d->get("scenes")->if_array()->size()) + " dimensions " +
           std::to_string(d->get("dimensions")->if_number()->as_u64().value());
}

TEST(SkpProbe, EveryRealFileDecoded) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for_each_parallel(files, 4, [&](const fs::path& path) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto r = probe({"--decoded", path.string()});
        ASSERT_EQ(r.signal, 0) << r.err;
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
        ASSERT_TRUE(decoded_outcomes.contains(name)) << "no outcome recorded; now: " << outcome_of(r);
        EXPECT_EQ(outcome_of(r), decoded_outcomes.at(name));
    });
}

// The facts the manifest states of skp-123: eight groups Floor_Group_r000 to r007, whose
// definitions hold one face each.
TEST(SkpProbe, PlantaFloorGroups) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const Bytes file = korvel_testkit::read_file(*root / "skp" / "skp-123-planta_74.skp");
    const auto header = korvel_skp::header::read_header(file).value();
    const auto model = korvel_skp::geometry::decode_checked(header, std::uint64_t{1} << 28, {});
    ASSERT_TRUE(model) << model.error().message;
    std::map<std::string, std::size_t> floor_faces;
    auto visit = [&](const korvel_skp::decode::EntitySet& set) {
        for (const auto& instance : set.instances)
            if (instance.name.starts_with("Floor_Group_r") && instance.definition_ref)
                floor_faces[instance.name] = model->definitions.at(*instance.definition_ref).entities.faces.size();
    };
    visit(model->root.entities);
    for (const auto& [id, definition] : model->definitions) visit(definition.entities);
    std::map<std::string, std::size_t> expected;
    for (int i = 0; i < 8; ++i) expected["Floor_Group_r00" + std::to_string(i)] = 1;
    EXPECT_EQ(floor_faces, expected);
}

}  // namespace
