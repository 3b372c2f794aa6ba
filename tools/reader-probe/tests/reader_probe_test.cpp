// reader-probe as a process: the lines of a session on generated projects, models on view and
// their walking collision worlds, a sheet that cannot be read, every real file that is no VUVe
// project and does not list against the listing's outcome, and the real SketchUp models on view.

#include <gtest/gtest.h>

#include <cmath>

#ifdef KORVEL_HAVE_LIBNOVA
#include <libnova/precession.h>
#include <libnova/solar.h>
#include <libnova/transform.h>
#endif

#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/skp_writer.hpp"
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

// A room: a 4 × 4 floor (instance 20) and a glass wall of opacity 0.3 standing at x = 3
// (instance 22), in model space (z up).
korvel_testkit::Bytes room_payload() {
    namespace sda = korvel_testkit::sda;
    namespace resident = korvel_testkit::resident;
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .blocked = true});
    sda::MeshSpec floor = b.add_geometry(0, resident::lit_square(0));
    floor.ranges = {{.material = sda::id(31), .triangle_count = 2}};
    sda::Geometry pane = resident::lit_square(0);
    for (auto& p : pane.positions) p = {3, 4 * p[0], 3 * p[1]};
    for (auto& a : pane.attributes) a[0] = 0, a[1] = 128, a[2] = 128;  // facing −x
    sda::MeshSpec wall = b.add_geometry(0, pane);
    wall.ranges = {{.material = sda::id(32), .triangle_count = 2}};
    b.objects.push_back({.id = sda::id(10),
                         .bounds = {0, 0, 0, 4, 4, 0},
                         .meshes = {floor},
                         .instances = {{.id = sda::id(20), .values = resident::placement({4, 4, 1}, {}, {0, 0, 0})}}});
    b.objects.push_back({.id = sda::id(11), .bounds = {3, 0, 0, 3, 4, 3}, .meshes = {wall}, .instances = {{.id = sda::id(22)}}});
    b.materials.push_back({.id = sda::id(31)});
    sda::MaterialSpec glass{.id = sda::id(32)};
    glass.values[12] = 0.7f;  // transparency
    b.materials.push_back(glass);
    return b.build();
}

// A sheet "Sections" with one section drawing placed in the model and one without geometry.
korvel_testkit::vuve::SheetSpec sections_sheet() {
    namespace layout = korvel_testkit::layout;
    layout::Drawing placed;
    placed.id = "00000000-0000-0000-0000-00000000d001";
    placed.name = "Section A";
    placed.views[0].transformation = layout::Transformation{};
    // A frame of 10 × 10 paper units at 0.01 paper units per model unit: its half-width of 5
    // stands for 500 model units, the length of the drawing's axes.
    placed.views[0].geometry = layout::Geometry{.rows = {"500,0,0,0", "0,500,0,0", "0,0,1,0", "0,0,0,1"}};
    placed.transformation = layout::Transformation{{"0.01,0,0,0", "0,0.01,0,0", "0,0,1,0"}};
    layout::Drawing notes;
    notes.name = "Notes";
    layout::Layout sheet;
    sheet.drawings = {placed, notes};
    return layout::sheet_spec(sheet, "Sections");
}

// The walking world of a room: the glass wall keeps none of its upright triangles, so the world
// holds the floor's two; both instances name their element, and the ray cast down from above the
// room meets the floor's front. The model lists the sheet's drawings.
TEST(ReaderProbe, CollisionWorldOfAGeneratedRoom) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet(sections_sheet());
    project.add_model({.title = "Room", .sda_payload = room_payload()});
    korvel_testkit::TempDir dir;
    const auto file = dir / "room.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto r = probe({file.string(), "open", "activate", "1", "collision"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::string& line = lines[2];
    EXPECT_NE(line.find(R"("kind":"model")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("drawings":[{"available":true,"label":"Sections / Section A"},)"
                        R"({"available":false,"label":"Sections / Notes"}])"),
              std::string::npos)
        << line;
    const auto at = line.find(R"("collision":{)");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string collision = line.substr(at);
    EXPECT_NE(collision.find(R"("triangles":2)"), std::string::npos) << collision;
    EXPECT_NE(collision.find(R"("elements":2)"), std::string::npos) << collision;
    EXPECT_NE(collision.find(R"("element":"00000000-0000-0000-0000-000000000014","front":true})"), std::string::npos)
        << collision;
    // The ray starts 1.03 above the top of the 3-unit-high room, whose floor is its bottom.
    const auto distance = collision.find(R"("distance":)");
    ASSERT_NE(distance, std::string::npos) << collision;
    EXPECT_NEAR(std::stod(collision.substr(distance + 11)), 4.03, 1e-5) << collision;
}

TEST(ReaderProbe, CollisionWithoutAModelOnView) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", writer::bxpk_project({writer::Sheet{.title = "Plan"}}));
    const auto r = probe({(dir / "plan.vuve").string(), "open", "collision"});
    EXPECT_EQ(r.exit_code, 1) << r.err << r.out;  // the step failed
    EXPECT_NE(r.out.find(R"("collision":{"failure":"no model on view"})"), std::string::npos) << r.out;
}

// Every real SketchUp model that opens builds its world or prints the failure's rendering; one
// that does not open says so, and none crashes.
TEST(ReaderProbe, CollisionOfRealSketchUpModels) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "skp"))
        GTEST_SKIP() << "no real SketchUp fixtures (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::size_t seen = 0, built = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        ++seen;
        const auto r = run_process(built_program("tools/reader-probe/reader-probe"), {file, "open", "activate", "0", "collision"},
                                   {.close_stdin = false, .timeout_seconds = 120});
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out << r.err;
        const std::string& line = lines[2];
        ASSERT_NE(line.find(R"("collision":{)"), std::string::npos) << line;
        if (line.find(R"("kind":"model")") == std::string::npos) {
            EXPECT_NE(line.find(R"("collision":{"failure":"no model on view"})"), std::string::npos) << line;
            continue;
        }
        const bool world = line.find(R"("collision":{"down":)") != std::string::npos;
        const bool failure = line.find(R"("collision":{"failure":")") != std::string::npos;
        EXPECT_TRUE(world || failure) << line;
        built += world;
    }
    EXPECT_GT(seen, 0u);
    std::printf("%zu of %zu real SketchUp models built a walking world\n", built, seen);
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

#ifdef KORVEL_HAVE_LIBNOVA
// The sun where libnova puts it: true azimuth (from north) and geometric altitude, degrees.
std::pair<double, double> libnova_sun(std::int64_t t, double latitude, double longitude) {
    const double jd = static_cast<double>(t) / 86400.0 + 2440587.5;
    ln_equ_posn j2000{}, of_date{};
    ln_get_solar_equ_coords(jd, &j2000);
    ln_get_equ_prec(&j2000, jd, &of_date);
    ln_lnlat_posn observer{longitude, latitude};
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&of_date, &observer, jd, &hrz);
    return {std::fmod(hrz.az + 180.0, 360.0), hrz.alt};  // libnova counts azimuths from the south
}
#endif

// The number after `"key":` in `text` from `from` on, as a real.
std::optional<double> real_after(const std::string& text, std::string_view key, std::size_t from = 0) {
    const std::string marker = "\"" + std::string(key) + "\":";
    const auto at = text.find(marker, from);
    if (at == std::string::npos) return std::nullopt;
    try {
        return std::stod(text.substr(at + marker.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A generated project whose model lies in Zurich (UTC+1, north 20°): the site sun of a local
// time, the lighting turned by the published north, and a date the calendar refuses.
TEST(ReaderProbe, TheSiteSunOfAPublishedPlace) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Tower",
                       .sda_payload = korvel_testkit::resident::standard_payload().build(),
                       .mdp_payload = korvel_testkit::resident::standard_package()});
    project.index().before_hyper_document =
        R"(<ProjectInfo><Place coordinates="47.37,8.54" northDirection="20" timeZone="60" summerTime="false"/></ProjectInfo>)";
    korvel_testkit::TempDir dir;
    const auto file = dir / "sited.vuve";
    korvel_testkit::write_file(file, project.build());

    const auto r = probe({file.string(), "open", "activate", "0", "sunlight", "local", "2024-06-21T12:00", "sunlight",
                          "local", "1900-12-31T12:00", "sunlight", "noon"});
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.err << r.out;
    ASSERT_NE(lines[1].find(R"("kind":"model")"), std::string::npos) << lines[1];
    const std::string& sun = lines[2];
    ASSERT_NE(sun.find(R"("issue":null)"), std::string::npos) << sun;
    EXPECT_EQ(real_after(sun, "instant"), 1718967600.0) << "12:00 at UTC+1";
    const auto site = sun.find(R"("sun":{)");
    ASSERT_NE(site, std::string::npos) << sun;
    const auto true_azimuth = real_after(sun, "azimuth", site), altitude = real_after(sun, "altitude", site);
    ASSERT_TRUE(true_azimuth && altitude) << sun;
    const auto model_view = sun.find(R"("model_view":{)");
    const auto lighting_azimuth = real_after(sun, "azimuth", model_view);
    ASSERT_TRUE(lighting_azimuth) << sun;
    EXPECT_NEAR(*lighting_azimuth, std::fmod(20 - *true_azimuth + 360, 360), 1e-3) << "turned by the published north";
#ifdef KORVEL_HAVE_LIBNOVA
    const auto [az, alt] = libnova_sun(1718967600, 47.37, 8.54);
    EXPECT_NEAR(*true_azimuth, az, 0.05);
    EXPECT_NEAR(*altitude, alt, 0.05);
#endif
    EXPECT_NE(lines[3].find(R"("issue":"sun.date_unusable")"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(R"("instant":1718967600)"), std::string::npos) << "the study keeps its instant";
    EXPECT_NE(lines[4].find(R"("issue":null)"), std::string::npos) << lines[4];
}

// A generated SketchUp model placed in Zurich with two saved views and the layer "Walls" (tag 0)
// hidden at the start: each view applied brings its own camera and hidden layers (North hides
// Walls, South none) and is then the browser's current view; hiding the layer keeps it; the site
// gives the sun of a local time and refuses a date the calendar cannot place.
TEST(ReaderProbe, TheSavedViewsAndTagsOfAGeneratedSketchUpModel) {
    korvel_testkit::TempDir dir;
    const auto file = dir / "viewed.skp";
    korvel_testkit::write_file(file, korvel_testkit::skp::viewed_model());
    const auto r = probe({file.string(), "open", "activate", "0", "view", "0", "view", "1", "tag", "0", "off", "view", "2",
                          "sunlight", "local", "2024-06-21T12:00", "sunlight", "local", "1900-12-31T12:00"});
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.err << r.out;
    ASSERT_NE(lines[1].find(R"("kind":"model")"), std::string::npos) << lines[1];
    const std::string &north = lines[2], &south = lines[3];
    EXPECT_NE(north.find(R"("hidden_tags":[0])"), std::string::npos) << north;
    EXPECT_NE(north.find(R"("view":0)"), std::string::npos) << north;
    EXPECT_NE(south.find(R"("hidden_tags":[])"), std::string::npos) << south;
    EXPECT_NE(south.find(R"("view":1)"), std::string::npos) << south;
    // North looks along +y from (5, -100, 50) inches, South along -y from (5, 110, 50), both down
    // at atan(50 / 105).
    const double pitch = std::atan2(50.0, 105.0);
    const auto north_yaw = real_after(north, "yaw"), south_yaw = real_after(south, "yaw");
    ASSERT_TRUE(north_yaw && south_yaw) << north << south;
    EXPECT_NEAR(std::remainder(*north_yaw, 2 * std::numbers::pi), 0.0, 1e-4) << north;
    EXPECT_NEAR(*south_yaw, std::numbers::pi, 1e-4) << south;
    EXPECT_NEAR(real_after(north, "pitch").value_or(0), pitch, 1e-4) << north;
    EXPECT_NEAR(real_after(south, "pitch").value_or(0), pitch, 1e-4) << south;
    // Hiding the layer: the camera untouched, so the view is still current.
    EXPECT_NE(lines[4].find(R"("hidden_tags":[0])"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(R"("view":1)"), std::string::npos) << lines[4];
    // A view the model does not publish changes nothing.
    EXPECT_NE(lines[5].find(R"("hidden_tags":[0])"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find(R"("view":1)"), std::string::npos) << lines[5];

    const std::string& sun = lines[6];
    ASSERT_NE(sun.find(R"("issue":null)"), std::string::npos) << sun;
    EXPECT_EQ(real_after(sun, "instant"), 1718967600.0) << "12:00 at UTC+1";
#ifdef KORVEL_HAVE_LIBNOVA
    const auto site = sun.find(R"("sun":{)");
    ASSERT_NE(site, std::string::npos) << sun;
    const auto [az, alt] = libnova_sun(1718967600, 47.37, 8.54);
    EXPECT_NEAR(real_after(sun, "azimuth", site).value_or(-1), az, 0.05) << sun;
    EXPECT_NEAR(real_after(sun, "altitude", site).value_or(-1), alt, 0.05) << sun;
#endif
    EXPECT_NE(lines[7].find(R"("issue":"sun.date_unusable")"), std::string::npos) << lines[7];
}

// The sun of every real SketchUp file: a site sun when the model is shown with a usable site,
// otherwise the failure that the project has none; never a crash.
TEST(ReaderProbe, SunlightNowOnRealSketchUpFiles) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "skp"))
        GTEST_SKIP() << "no real SketchUp fixtures (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        ++seen;
        const auto r = probe({file, "open", "activate", "0", "sunlight", "now"});
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        const std::string& last = lines.back();
        const bool sun = last.find(R"("issue":null)") != std::string::npos && last.find(R"("sun":{)") != std::string::npos;
        const bool missing = last.find(R"("issue":"sun.data_missing")") != std::string::npos;
        EXPECT_TRUE(sun || missing) << last;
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
    std::size_t shown = 0, failed = 0, with_views = 0;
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
        // A file with saved views lists them: its last one applied is the browser's current view.
        if (const std::uint64_t views = p->get("prepared")->get("tags")->get("scenes")->if_number()->as_u64().value_or(0); views > 0) {
            const std::string last = std::to_string(views - 1);
            const auto applied = probe({file, "open", "view", last});
            EXPECT_NE(lines_of(applied.out).back().find(R"("view":)" + last + "},"), std::string::npos) << applied.out;
            ++with_views;
        }
        ++shown;
    }
    EXPECT_EQ(shown, 87u);
    EXPECT_GT(with_views, 0u);
    EXPECT_EQ(failed, 0u);
}

}  // namespace
}  // namespace reader_probe_test
