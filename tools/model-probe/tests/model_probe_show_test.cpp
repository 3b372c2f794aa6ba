// model-probe show under the virtual X server with Mesa's software OpenGL: its usage errors and
// refusals, and every real SketchUp file (../shared/fixtures/real/skp) either drawn by the model
// renderer or refused with the reader's text. For a drawn one the picture is held against the
// mask the probe writes beside it (the scene's triangles projected by the matrix the renderer
// drew with): the pixels well inside the mask of opaque triangles are the model's, the pixels
// well outside every triangle the view's background. Textured and translucent triangles may let
// the background through, so they only widen the outside. The pictures and masks stay in the build tree (testing/model-probe-show/)
// for a person to look at. A drawing placed in a generated model is checked against its own
// projected outline: its picture's two halves inside, neither of them outside. A generated
// model's glass pane is named as the mirror plane with its capture size. One generated model of
// every kind of surface (a slab, boxes, a pane, a zone and a placed drawing) is checked in two
// pictures for its light, its shadows, its cut and its drawing. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "show_run.hpp"

namespace model_probe_show_test {
namespace {

namespace fs = std::filesystem;
using korvel_testkit::ProcessResult;
using korvel_testkit::VirtualDisplay;

using model_probe_show_run::add_object;
using model_probe_show_run::json_line;

// The largest real file takes about 2 s.
ProcessResult show(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    // The mask checks read the background as one colour: without a choice of their own they show
    // the model before the plain gray one rather than the sky's gradient.
    const bool masked = std::find(args.begin(), args.end(), "--mask") != args.end();
    if (masked && std::find(args.begin(), args.end(), "--background") == args.end()) all.insert(all.end(), {"--background", "gray"});
    return model_probe_show_run::show(all);
}

fs::path output_folder(const std::string& name) { return model_probe_show_run::output_folder("model-probe-show", name); }

TEST(ModelProbeShow, UsageErrorsAndRefusals) {
    const std::string file = "/no/such/folder/model.skp";
    const std::vector<std::vector<std::string>> usage = {
        {},
        {file},
        {file, "first"},
        {file, "0", "1"},
        {file, "0", "--size", "0x600"},
        {file, "0", "--size", "16385x600"},
        {file, "0", "--size", "800"},
        {file, "0", "--camera", "1,2"},
        {file, "0", "--transparency", "256"},
        {file, "0", "--drawing", "first"},
        {file, "0", "--screenshot"},
        {file, "0", "--mask"},  // a mask lies beside a screenshot
        {file, "0", "--unknown"},
        {file, "0", "--section", "1,0,0"},
        {file, "0", "--section", "0,0,0,1"},  // no normal
        {file, "0", "--section", "1,0,0,nan"},
        {file, "0", "--highlight", "first"},
        {file, "0", "--background", "pink"},
        {file, "0", "--enhanced", "maybe"},
        {file, "0", "--background"},
    };
    for (const auto& args : usage) {
        const auto r = show(args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(args) << r.out;
        EXPECT_NE(r.err.find("usage: model-probe"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--mask"), std::string::npos) << r.err;
    }
    // A file that is not there is refused before any window opens.
    const auto missing = show({file, "0"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "source.unavailable: model.skp: No such file or directory (os error 2)\n");

    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    // A model index the file does not have: a sheet, and an entry past the catalog's end.
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Plan"});
    const fs::path dir = output_folder("refusals");
    const fs::path vuve = dir / "sheet.vuve";
    korvel_testkit::write_file(vuve, project.build());
    const std::pair<const char*, const char*> refused[] = {
        {"0", "content.unsupported: Plan: Unsupported: publishing entry is not a 3D model\n"},
        {"7", "content.damaged: Missing: publishing occurrence does not exist\n"},
    };
    for (const auto& [index, text] : refused) {
        const auto r = show({vuve.string(), index, "--screenshot", (dir / index).string()});
        EXPECT_EQ(r.exit_code, 1) << index << r.err;
        EXPECT_EQ(r.out, text) << index;
        EXPECT_FALSE(fs::exists(dir / index / "model.png")) << index;
    }
}

// The probe's mask: a binary PGM, one byte per pixel, rows top to bottom.
struct Mask {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

std::optional<Mask> read_pgm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Mask m;
    unsigned maximum = 0;
    if (!(in >> magic >> m.width >> m.height >> maximum) || magic != "P5" || maximum != 255) return std::nullopt;
    in.get();
    m.pixels.resize(std::size_t{m.width} * m.height);
    if (!in.read(reinterpret_cast<char*>(m.pixels.data()), static_cast<std::streamsize>(m.pixels.size()))) return std::nullopt;
    return m;
}

// The mask's pixels of at least `least`, grown (any pixel within `radius` rows and columns set)
// or shrunk (all of them set).
std::vector<bool> morphed(const Mask& m, std::uint8_t least, int radius, bool grow) {
    const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
    auto at = [&](const std::vector<bool>& v, int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return !grow;  // the picture's edge neither grows nor eats the mask
        return bool(v[std::size_t(y) * w + x]);
    };
    std::vector<bool> in(m.pixels.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = m.pixels[i] >= least;
    std::vector<bool> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool v = !grow;
            for (int d = -radius; d <= radius; ++d) v = grow ? (v || at(in, x + d, y)) : (v && at(in, x + d, y));
            rows[std::size_t(y) * w + x] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool v = !grow;
            for (int d = -radius; d <= radius; ++d) v = grow ? (v || at(rows, x, y + d)) : (v && at(rows, x, y + d));
            out[std::size_t(y) * w + x] = v;
        }
    return out;
}

struct Coverage {
    std::size_t inside = 0, inside_drawn = 0;    // pixels of the mask shrunk by 2, and those not the background
    std::size_t outside = 0, outside_drawn = 0;  // pixels beyond the mask grown by 2, and those not the background
    std::size_t see_through = 0, see_through_drawn = 0;  // pixels only see-through triangles cover, shrunk by 2
    std::array<std::uint8_t, 3> background{};
    std::string problem;
};

// The background is the colour most pixels beyond the grown mask have; a pixel is drawn when a
// channel differs from it by more than 3.
Coverage coverage(const korvel_testkit::png::Image& picture, const Mask& mask) {
    Coverage c;
    if (picture.width != mask.width || picture.height != mask.height) {
        c.problem = "the mask is " + std::to_string(mask.width) + "×" + std::to_string(mask.height) + ", the picture " +
                    std::to_string(picture.width) + "×" + std::to_string(picture.height);
        return c;
    }
    // Inside: where opaque triangles fall; outside: beyond every triangle, see-through ones too.
    const auto inside = morphed(mask, 255, 2, false), grown = morphed(mask, 1, 2, true);
    const auto covered = morphed(mask, 1, 2, false);
    std::map<std::uint32_t, std::size_t> colours;
    for (std::size_t i = 0; i < grown.size(); ++i)
        if (!grown[i]) {
            const auto* p = &picture.rgba[i * 4];
            ++colours[std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]];
        }
    if (colours.empty()) {
        c.problem = "the mask covers the whole picture";
        return c;
    }
    const auto most = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) { return a.second < b.second; });
    c.background = {std::uint8_t(most->first >> 16), std::uint8_t(most->first >> 8), std::uint8_t(most->first)};
    for (std::size_t i = 0; i < grown.size(); ++i) {
        const auto* p = &picture.rgba[i * 4];
        bool drawn = false;
        for (int k = 0; k < 3; ++k) drawn = drawn || std::abs(int(p[k]) - int(c.background[k])) > 3;
        if (inside[i]) {
            ++c.inside;
            c.inside_drawn += drawn;
        } else if (!grown[i]) {
            ++c.outside;
            c.outside_drawn += drawn;
        } else if (covered[i]) {
            ++c.see_through;
            c.see_through_drawn += drawn;
        }
    }
    return c;
}

// Checks one presented picture against its mask; `name` labels the messages.
void check_picture(const std::string& name, const korvel_base::json::Value& line) {
    const auto* picture_path = line.get("screenshot") ? line.get("screenshot")->if_string() : nullptr;
    const auto* mask_path = line.get("mask") ? line.get("mask")->if_string() : nullptr;
    ASSERT_TRUE(picture_path && mask_path) << name;
    const auto* viewport = line.get("viewport")->if_array();
    ASSERT_TRUE(viewport && viewport->size() == 2) << name;
    EXPECT_EQ(line.get("view_projection")->if_array()->size(), 16u) << name;
    const auto picture = korvel_testkit::png::read_rgba(*picture_path);
    ASSERT_TRUE(picture) << name << ": " << picture.error();
    EXPECT_EQ(picture->width, (*viewport)[0].if_number()->as_u64()) << name;
    EXPECT_EQ(picture->height, (*viewport)[1].if_number()->as_u64()) << name;
    const auto mask = read_pgm(*mask_path);
    ASSERT_TRUE(mask) << name << ": " << *mask_path;
    const Coverage c = coverage(*picture, *mask);
    ASSERT_EQ(c.problem, "") << name;
    EXPECT_GE(c.inside_drawn, c.inside * 97 / 100) << name << ": " << c.inside_drawn << " of " << c.inside
                                                  << " pixels inside the mask are drawn";
    EXPECT_LE(c.outside_drawn, c.outside / 100) << name << ": " << c.outside_drawn << " of " << c.outside
                                               << " pixels outside the mask are drawn";
    std::printf("%s: %zu/%zu inside drawn, %zu/%zu outside drawn, %zu/%zu see-through drawn, background %u,%u,%u\n",
                name.c_str(), c.inside_drawn, c.inside, c.outside_drawn, c.outside, c.see_through_drawn, c.see_through,
                c.background[0], c.background[1], c.background[2]);
}

// Every real SketchUp file, four at a time: `show FILE 0 --size 480x300 --screenshot DIR --mask`
// (a small view: the full size made this the suite's costliest check) presents it and
// the picture matches the mask, or it fails as the reader fails (what `skp-probe --scene` gives:
// the reader's kind and message, and for a file that is no SketchUp file at all the refusal of
// it as a project file). Never a crash or a hang.
TEST(ModelProbeShow, EveryRealSketchUpFileDrawnOrRefusedAsTheReaderRefusesIt) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::atomic<std::size_t> next = 0, presented = 0, refused = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();) {
                const fs::path& path = files[i];
                const std::string name = path.stem().string();
                SCOPED_TRACE(name);
                const fs::path dir = output_folder(name);
                const auto r = show({path.string(), "0", "--size", "480x300", "--screenshot", dir.string(), "--mask"});
                ASSERT_FALSE(r.timed_out) << name;
                ASSERT_EQ(r.signal, 0) << name << r.err;
                ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << name << r.out << r.err;
                const auto read = korvel_testkit::run_process(korvel_testkit::built_program("tools/skp-probe/skp-probe"),
                                                              {"--scene", path.string()}, {.timeout_seconds = 120});
                const auto scene = json_line(read.out);
                ASSERT_TRUE(scene) << name << read.out;
                if (const auto* failure = scene->get("failure")) {
                    const std::string kind = *failure->get("kind")->if_string();
                    const std::string text = kind == "NotSketchUp"
                                                 ? "content.unsupported: Unsupported: unsupported VUVe container signature"
                                                 : "content.damaged: SketchUp: " + kind + ": " + *failure->get("message")->if_string();
                    EXPECT_EQ(r.exit_code, 1) << name;
                    EXPECT_EQ(r.out, text + "\n") << name;
                    ++refused;
                    continue;
                }
                ASSERT_EQ(r.exit_code, 0) << name << ": " << r.out << r.err;
                const auto line = json_line(r.out);
                ASSERT_TRUE(line) << name << r.out;
                check_picture(name, *line);
                ++presented;
            }
        });
    for (auto& w : workers) w.join();
    std::printf("%zu presented, %zu refused\n", presented.load(), refused.load());
    EXPECT_GT(presented.load(), 0u);
}

// The cube of the real files before a white, a black and a gray background without enhanced
// shading: beyond the cube's mask the picture is that background (255, 0 and 128, within 1), and
// before black and gray the picture matches the mask. The cube's faces are white and drawn unlit,
// so before white nothing tells them from the background until the model is lit.
TEST(ModelProbeShow, TheCubeStandsBeforeThePlainBackgrounds) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const fs::path cube = *root / "skp" / "skp-017-cube.skp";
    if (!fs::exists(cube)) GTEST_SKIP() << "no " << cube;
    for (const auto& [name, value] : {std::pair{"white", 255}, {"black", 0}, {"gray", 128}}) {
        SCOPED_TRACE(name);
        const fs::path dir = output_folder(std::string("cube-") + name);
        const auto r = show({cube.string(), "0", "--enhanced", "off", "--background", name, "--screenshot", dir.string(), "--mask"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto line = json_line(r.out);
        ASSERT_TRUE(line) << r.out;
        const auto picture = korvel_testkit::png::read_rgba(*line->get("screenshot")->if_string());
        const auto mask = read_pgm(*line->get("mask")->if_string());
        ASSERT_TRUE(picture && mask);
        const auto grown = morphed(*mask, 1, 2, true);
        std::size_t outside = 0, off = 0;
        for (std::size_t i = 0; i < grown.size(); ++i) {
            if (grown[i]) continue;
            ++outside;
            for (int k = 0; k < 3; ++k) off += std::abs(int(picture->rgba[i * 4 + k]) - value) > 1;
        }
        EXPECT_GT(outside, 0u);
        EXPECT_EQ(off, 0u) << off << " channels of " << outside << " pixels outside the cube differ from " << value;
        if (value != 255) check_picture(std::string("cube-") + name, *line);
    }
}

namespace sda = korvel_testkit::sda;

// A generated project's SDA model, a box of one untextured material placed twice (the second
// turned, halved and moved), drawn where its mask says, at the default size and at a small one.
TEST(ModelProbeShow, AGeneratedModelIsDrawnWhereItsMaskSays) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({0, 0, 0}, {2, 1, 1.5f}));
    mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
    b.objects.push_back({.id = sda::id(3), .meshes = {mesh}, .instances = {{.id = sda::id(4)},
                                       {.id = sda::id(6), .values = korvel_testkit::resident::placement({0.5f, 0.5f, 0.5f}, {0, 0, 40}, {4, 1, 0})}}});
    b.materials.push_back({.id = sda::id(5)});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Boxes", .sda_payload = b.build()});
    const fs::path dir = output_folder("generated");
    const fs::path file = dir / "tower.vuve";
    korvel_testkit::write_file(file, project.build());
    for (const char* size : {"1280x800", "320x200"}) {
        SCOPED_TRACE(size);
        const fs::path out = dir / size;
        const auto r = show({file.string(), "0", "--size", size, "--screenshot", out.string(), "--mask"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto line = json_line(r.out);
        ASSERT_TRUE(line) << r.out;
        EXPECT_EQ(korvel_base::json::to_text(*line->get("viewport")),
                  std::string(size) == "320x200" ? "[320,200]" : "[1280,800]");
        check_picture(std::string("generated ") + size, *line);
    }
}

// 65 small boxes of one material, each its own object placed once by translation alone, all in
// one 16-unit cell of the renderer's frame: the upload merges them into a draw of 64 and one of
// 1, and the merged draws land where the mask says. The scene is centred on the model's bounds,
// which two vertices of the first box that no triangle uses stretch to (0, 0, 0)–(20, 20, 20), so
// that the boxes, at 2 to 9.6 along x, 2 to 4.8 along y and 2 to 2.4 up, keep to one cell.
TEST(ModelProbeShow, AGeneratedModelOfSmallBoxesIsDrawnAsRegionalGroups) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.materials.push_back({.id = sda::id(5)});
    for (std::uint64_t i = 0; i < 65; ++i) {
        sda::Geometry g = sda::closed_box({0, 0, 0}, {0.4f, 0.4f, 0.4f});
        const std::array<float, 3> at{2 + 0.6f * static_cast<float>(i % 13), 2 + 0.6f * static_cast<float>(i / 13), 2};
        if (i == 0) {
            g.positions.push_back({-at[0], -at[1], -at[2]});
            g.positions.push_back({20 - at[0], 20 - at[1], 20 - at[2]});
            g.attributes.resize(g.positions.size(), {128, 128, 255, 0, 0, 0, 0, 0});
        }
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
        b.objects.push_back({.id = sda::id(100 + i),
                             .meshes = {mesh},
                             .instances = {{.id = sda::id(1'000 + i),
                                            .values = korvel_testkit::resident::placement({1, 1, 1}, {0, 0, 0}, at)}}});
    }
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Small boxes", .sda_payload = b.build()});
    const fs::path dir = output_folder("regional");
    const fs::path file = dir / "boxes.vuve";
    korvel_testkit::write_file(file, project.build());
    const auto r = show({file.string(), "0", "--screenshot", (dir / "shown").string(), "--mask"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto line = json_line(r.out);
    ASSERT_TRUE(line) << r.out;
    ASSERT_TRUE(line->get("regional_groups")) << r.out;
    EXPECT_EQ(korvel_base::json::to_text(*line->get("regional_groups")), "2") << r.out;
    check_picture("regional groups", *line);
}

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

// The probe's view-projection (column-major) taking a point of the renderer frame into the
// picture: pixel coordinates, y down.
struct Projection {
    std::array<double, 16> m{};
    double width = 0, height = 0;
    Point2 operator()(const Point3& p) const {
        std::array<double, 4> clip{};
        for (std::size_t r = 0; r < 4; ++r) clip[r] = m[0 + r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        return {(clip[0] / clip[3] * 0.5 + 0.5) * width, (0.5 - clip[1] / clip[3] * 0.5) * height};
    }
};

std::optional<Projection> projection_of(const korvel_base::json::Value& line, std::uint32_t width, std::uint32_t height) {
    const auto* matrix = line.get("view_projection") ? line.get("view_projection")->if_array() : nullptr;
    if (!matrix || matrix->size() != 16) return std::nullopt;
    Projection out{.width = double(width), .height = double(height)};
    for (std::size_t i = 0; i < 16; ++i) out.m[i] = (*matrix)[i].if_number()->as_f64();
    return out;
}

// The drawing's four picture corners as the probe prints them: bottom left, bottom right, top
// right, top left.
std::optional<std::array<Point3, 4>> drawing_corners(const korvel_base::json::Value& line) {
    const auto* corners = line.get("drawing_corners") ? line.get("drawing_corners")->if_array() : nullptr;
    if (!corners || corners->size() != 12) return std::nullopt;
    std::array<Point3, 4> out{};
    for (std::size_t i = 0; i < 12; ++i) out[i / 3][i % 3] = (*corners)[i].if_number()->as_f64();
    return out;
}

// The distance of p from the line through a and b, positive on the side of `inner`.
double side(const Point2& a, const Point2& b, const Point2& p, const Point2& inner) {
    const auto cross = [&](const Point2& q) { return korvel_base::vecmath::cross_2d(b[0] - a[0], b[1] - a[1], q[0] - a[0], q[1] - a[1]); };
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    return (cross(inner) >= 0 ? 1 : -1) * cross(p) / length;
}

// An sRGB byte in linear light, and back.
double linear(double byte) {
    const double v = byte / 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encoded(double light) {
    const double v = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return v * 255;
}

// The drawing `line` names against its projected outline in `picture`: inside the outline shrunk
// by 2 pixels its left half shows `halves[0]` and its right half `halves[1]` (3 pixels either
// side of the split left out for filtering), each at `opacity` over `background`, mixed in linear
// light as the sRGB target blends (within 8 when opaque, else 4), on more than `least` pixels
// each; beyond the outline grown by 2 pixels, neither colour.
void check_drawing_halves(const std::string& name, const korvel_base::json::Value& line,
                          const korvel_testkit::png::Image& picture, const std::array<std::uint8_t, 3>& background,
                          double opacity, const std::array<std::array<std::uint8_t, 3>, 2>& halves, std::size_t least) {
    const auto project = projection_of(line, picture.width, picture.height);
    const auto world = drawing_corners(line);
    ASSERT_TRUE(project && world) << name << ": " << korvel_base::json::to_text(line);
    std::array<Point2, 4> c{};
    Point2 middle{0, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        c[i] = (*project)((*world)[i]);
        middle = {middle[0] + c[i][0] / 4, middle[1] + c[i][1] / 4};
    }
    // The split runs through the middles of the bottom and top edges, taken in the model.
    Point3 bottom{}, top{};
    for (std::size_t k = 0; k < 3; ++k) {
        bottom[k] = ((*world)[0][k] + (*world)[1][k]) / 2;
        top[k] = ((*world)[3][k] + (*world)[2][k]) / 2;
    }
    const Point2 split_bottom = (*project)(bottom), split_top = (*project)(top);
    // Face-on: the picture's left edge (c0, c3) is left on the screen, its bottom (c0, c1) below.
    EXPECT_LT(c[0][0], c[1][0]) << name;
    EXPECT_GT(c[0][1], c[3][1]) << name;

    // What each half should show: its colour over the background at the drawing's opacity.
    std::array<std::array<double, 3>, 2> expected{};
    for (std::size_t h = 0; h < 2; ++h)
        for (std::size_t k = 0; k < 3; ++k)
            expected[h][k] = encoded(opacity * linear(halves[h][k]) + (1 - opacity) * linear(background[k]));
    const int tolerance = opacity == 1 ? 8 : 4;
    const auto near = [&](const std::uint8_t* p, const std::array<double, 3>& want, int within) {
        for (std::size_t k = 0; k < 3; ++k)
            if (std::fabs(p[k] - want[k]) > within) return false;
        return true;
    };
    std::array<std::size_t, 2> inside{}, matching{};
    std::size_t outside = 0, outside_like = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const Point2 p{x + 0.5, y + 0.5};
            double nearest = INFINITY;
            for (std::size_t e = 0; e < 4; ++e) nearest = std::min(nearest, side(c[e], c[(e + 1) % 4], p, middle));
            const std::uint8_t* pixel = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
            if (nearest >= 2) {
                const double across = side(split_bottom, split_top, p, c[0]);
                if (std::fabs(across) < 3) continue;
                const std::size_t half = across > 0 ? 0 : 1;
                ++inside[half];
                if (near(pixel, expected[half], tolerance)) ++matching[half];
                else if (inside[half] - matching[half] <= 3)
                    ADD_FAILURE() << name << ": pixel " << x << "," << y << " of the " << (half ? "right" : "left")
                                  << " half is " << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2])
                                  << ", not " << expected[half][0] << "," << expected[half][1] << ","
                                  << expected[half][2];
            } else if (nearest <= -2) {
                ++outside;
                if (near(pixel, expected[0], 8) || near(pixel, expected[1], 8)) ++outside_like;
            }
        }
    EXPECT_GT(inside[0], least) << name;
    EXPECT_GT(inside[1], least) << name;
    EXPECT_EQ(matching[0], inside[0]) << name << ": left half";
    EXPECT_EQ(matching[1], inside[1]) << name << ": right half";
    EXPECT_EQ(outside_like, 0u) << name << ": of " << outside << " pixels outside the drawing";
    std::printf("%s: %zu + %zu pixels inside, %zu outside; background %u,%u,%u\n", name.c_str(), inside[0], inside[1],
                outside, background[0], background[1], background[2]);
}

// A generated project whose sheet (its picture red on the left half, blue on the right) lies as a
// 5 × 3 section standing upright between two pillars, a quarter unit in front of their middle
// and half a unit right of it, seen face-on from in front (yaw 0, pitch 0). Inside the quad's
// projected outline, shrunk by 2 pixels, the left half is red and the right half blue within 8
// (3 pixels either side of the split left out for filtering); beyond the outline grown by 2
// pixels, neither colour. At transparency 50 the drawing is half opaque over the clear colour,
// mixed in linear light as the sRGB target blends (within 4). The mask, with the drawing's quad,
// matches the picture as for every model. A sheet that offers the model no drawing is refused.
TEST(ModelProbeShow, ADrawingPlacedInAGeneratedModelShowsItsPictureInItsOutline) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    namespace writer = korvel_testkit::raster_sheet;
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({0, 0, 0}, {1, 1, 3}));
    mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
    b.objects.push_back({.id = sda::id(3), .meshes = {mesh}, .instances = {
        {.id = sda::id(4), .values = korvel_testkit::resident::placement({1, 1, 1}, {0, 0, 0}, {-5, -0.5f, 0})},
        {.id = sda::id(6), .values = korvel_testkit::resident::placement({1, 1, 1}, {0, 0, 0}, {4, -0.5f, 0})}}});
    b.materials.push_back({.id = sda::id(5)});
    const std::array<std::uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255};
    // A page of 10 × 6 inches at 100 and 50 dpi.
    writer::Sheet sheet{.title = "Sections", .halves = {{red, blue}}};
    sheet.layout =
        writer::placed_drawing_layout({.centre = {0.5, -0.25, 1.5}, .half_right = {2.5, 0, 0}, .half_up = {0, 0, 1.5}});
    const fs::path dir = output_folder("drawing");
    const fs::path file = dir / "section.vuve";
    korvel_testkit::write_file(file, writer::bxpk_project({sheet}, {{.title = "Pillars", .sda_payload = b.build()}}));

    for (const int transparency : {0, 50}) {
        const std::string name = "drawing at transparency " + std::to_string(transparency);
        SCOPED_TRACE(name);
        const fs::path out = dir / std::to_string(transparency);
        // Without enhanced shading the picture is not graded or tone-mapped, so its colours read as drawn.
        const auto r = show({file.string(), "1", "--drawing", "0", "--camera", "0,0,1.2", "--size", "640x400", "--enhanced",
                             "off", "--transparency", std::to_string(transparency), "--screenshot", out.string(), "--mask"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto line = json_line(r.out);
        ASSERT_TRUE(line) << r.out;
        // The corners relative to the pillars' centre (0, 0, 1.5) in the renderer's axes (x, z, −y):
        // from (−2, −1.5, 0.25) at the bottom left round to (−2, 1.5, 0.25) at the top left.
        EXPECT_EQ(korvel_base::json::to_text(*line->get("drawing_corners")),
                  "[-2.0,-1.5,0.25,3.0,-1.5,0.25,3.0,1.5,0.25,-2.0,1.5,0.25]");
        check_picture(name, *line);
        const auto picture = korvel_testkit::png::read_rgba(*line->get("screenshot")->if_string());
        ASSERT_TRUE(picture) << picture.error();
        const auto mask = read_pgm(*line->get("mask")->if_string());
        ASSERT_TRUE(mask);
        check_drawing_halves(name, *line, *picture, coverage(*picture, *mask).background, 1 - transparency / 100.0, {red, blue},
                             10'000);
    }
    // A catalog entry whose sheet offers the model no drawing (the model itself) is refused.
    const auto refused = show({file.string(), "1", "--drawing", "1", "--screenshot", (dir / "refused").string()});
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_EQ(refused.out, "Drawing choice unavailable\n");
    EXPECT_FALSE(fs::exists(dir / "refused" / "model.png"));
}

// Two pictures of one view: the pixels where they differ by more than 3 in a channel.
std::vector<bool> changed(const korvel_testkit::png::Image& a, const korvel_testkit::png::Image& b) {
    std::vector<bool> out(std::size_t{a.width} * a.height);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 3; ++k) out[i] = out[i] || std::abs(int(a.rgba[i * 4 + k]) - int(b.rgba[i * 4 + k])) > 3;
    return out;
}

struct Shown {
    korvel_base::json::Value line;
    korvel_testkit::png::Image picture;
    Mask mask;
};

// `show` with a screenshot and its mask into `out`, checked against the mask.
std::optional<Shown> shown(const std::string& name, std::vector<std::string> args, const fs::path& out) {
    args.insert(args.end(), {"--screenshot", out.string(), "--mask"});
    const auto r = show(args);
    EXPECT_EQ(r.exit_code, 0) << name << r.out << r.err;
    auto line = json_line(r.out);
    if (r.exit_code != 0 || !line) return std::nullopt;
    check_picture(name, *line);
    auto picture = korvel_testkit::png::read_rgba(*line->get("screenshot")->if_string());
    auto mask = read_pgm(*line->get("mask")->if_string());
    if (!picture || !mask) return std::nullopt;
    return Shown{std::move(*line), std::move(*picture), std::move(*mask)};
}

// A generated project of two boxes, each its own object, one either side of the plane x = 0 of
// the renderer frame (model x is renderer x), far enough apart to sit in groups of their own.
// With --section 1,0,0,0 the box on the negative side is hidden: its pixels turn to the clear
// colour while the kept box still matches its mask, and with the plane beyond both boxes nothing
// changes. --highlight of one box's element (as "elements" lists them) adds green and blue
// against red on exactly that box's pixels.
TEST(ModelProbeShow, TheSectionPlaneHidesTheRemovedBoxAndTheHighlightTintsOneBox) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.materials.push_back({.id = sda::id(5)});
    for (std::uint64_t i = 0; i < 2; ++i) {
        const float x = i == 0 ? -28.0f : 20.0f;
        sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({x, 0, 0}, {x + 8, 8, 8}));
        mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
        b.objects.push_back({.id = sda::id(10 + i), .meshes = {mesh}, .instances = {{.id = sda::id(20 + i)}}});
    }
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Two boxes", .sda_payload = b.build()});
    const fs::path dir = output_folder("section");
    const fs::path file = dir / "boxes.vuve";
    korvel_testkit::write_file(file, project.build());
    const std::vector<std::string> base{file.string(), "0", "--size", "640x400"};
    auto with = [&](std::vector<std::string> more) {
        auto args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    const auto whole = shown("both boxes", base, dir / "whole");
    const auto cut = shown("the kept box", with({"--section", "1,0,0,0"}), dir / "cut");
    const auto other = shown("the other box", with({"--section", "-1,0,0,0"}), dir / "other");
    const auto beyond = shown("plane beyond both", with({"--section", "1,0,0,100"}), dir / "beyond");
    ASSERT_TRUE(whole && cut && other && beyond);
    const auto background = coverage(whole->picture, whole->mask).background;
    // Each box's pixels: opaque in the whole mask and in the mask of its own side only.
    const std::size_t n = whole->mask.pixels.size();
    std::size_t removed = 0, removed_clear = 0, kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (whole->mask.pixels[i] != 255) continue;
        if (other->mask.pixels[i] == 255 && cut->mask.pixels[i] == 0) {
            ++removed;
            bool clear = true;
            for (int k = 0; k < 3; ++k) clear = clear && std::abs(int(cut->picture.rgba[i * 4 + k]) - int(background[k])) <= 3;
            removed_clear += clear;
        }
        kept += cut->mask.pixels[i] == 255;
    }
    EXPECT_GT(removed, 500u);
    EXPECT_GT(kept, 500u);
    EXPECT_GE(removed_clear, removed * 99 / 100) << removed_clear << " of " << removed << " removed pixels are the clear colour";
    const auto moved = changed(whole->picture, beyond->picture);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), true), 0) << "a plane beyond both boxes changes nothing";

    // The highlight of the first listed element.
    const auto* elements = whole->line.get("elements")->if_array();
    ASSERT_TRUE(elements && elements->size() == 2) << korvel_base::json::to_text(whole->line);
    const auto lit = shown("highlighted", with({"--highlight", *(*elements)[0].if_string()}), dir / "highlight");
    ASSERT_TRUE(lit);
    const auto tinted = changed(whole->picture, lit->picture);
    // Which box changed: the one whose own-side mask holds the changed pixels.
    std::size_t in_cut = 0, in_other = 0, elsewhere = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!tinted[i]) continue;
        if (cut->mask.pixels[i]) ++in_cut;
        else if (other->mask.pixels[i]) ++in_other;
        else ++elsewhere;
    }
    const Mask& box_mask = in_cut >= in_other ? cut->mask : other->mask;
    const Mask& rest_mask = in_cut >= in_other ? other->mask : cut->mask;
    const auto inner = morphed(box_mask, 255, 2, false), rest = morphed(rest_mask, 1, 2, true),
               near_box = morphed(box_mask, 1, 2, true);
    std::size_t inside = 0, warmer = 0, rest_changed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto* was = &whole->picture.rgba[i * 4];
        const auto* now = &lit->picture.rgba[i * 4];
        if (inner[i]) {
            ++inside;
            warmer += (int(now[1]) - int(now[0])) - (int(was[1]) - int(was[0])) >= 10 &&
                      (int(now[2]) - int(now[0])) - (int(was[2]) - int(was[0])) >= 10;
        } else if (rest[i] || !near_box[i]) {
            rest_changed += tinted[i];
        }
    }
    EXPECT_GT(inside, 500u);
    EXPECT_GE(warmer, inside * 97 / 100) << warmer << " of " << inside << " pixels gained green and blue";
    EXPECT_EQ(rest_changed, 0u) << "the other box and the background stay as they were";
    std::printf("section: %zu removed (%zu clear), %zu kept; highlight %zu/%zu tinted, %zu elsewhere\n", removed,
                removed_clear, kept, warmer, inside, elsewhere);
}

// A generated project of a box held above a wide slab, in the sun: with shadows on, part of the
// slab darkens where the box shades it (and nothing brightens); with shadows off the picture is
// the unshadowed one, whichever quality is named.
TEST(ModelProbeShow, TheBoxShadesTheSlabOnlyWithShadowsOn) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    sda::MaterialSpec grey{.id = sda::id(5)};
    grey.values[0] = grey.values[1] = grey.values[2] = 0.7f;
    b.materials.push_back(grey);
    const std::array<sda::Geometry, 2> parts{sda::closed_box({-20, -20, -1}, {20, 20, 0}), sda::closed_box({-3, -3, 4}, {3, 3, 10})};
    for (std::uint64_t i = 0; i < parts.size(); ++i) {
        sda::MeshSpec mesh = b.add_geometry(0, parts[i]);
        mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
        b.objects.push_back({.id = sda::id(10 + i), .meshes = {mesh}, .instances = {{.id = sda::id(20 + i)}}});
    }
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Box over a slab", .sda_payload = b.build()});
    const fs::path dir = output_folder("shadows");
    const fs::path file = dir / "slab.vuve";
    korvel_testkit::write_file(file, project.build());
    const std::vector<std::string> base{file.string(), "0", "--size", "640x400", "--enhanced", "off"};
    auto with = [&](const char* quality) {
        auto args = base;
        args.insert(args.end(), {"--shadows", quality});
        return args;
    };
    const auto on = shown("shadows on", with("medium"), dir / "on");
    const auto off = shown("shadows off", with("off"), dir / "off");
    ASSERT_TRUE(on && off);
    std::size_t darker = 0, brighter = 0;
    for (std::size_t i = 0; i < on->mask.pixels.size(); ++i) {
        int change = 0;
        for (int k = 0; k < 3; ++k) change += int(on->picture.rgba[i * 4 + k]) - int(off->picture.rgba[i * 4 + k]);
        darker += change <= -60;
        brighter += change >= 15;
    }
    EXPECT_GT(darker, 1000u) << "the box's shadow on the slab";
    EXPECT_LT(brighter, 20u);
    std::printf("shadows: %zu pixels darker, %zu brighter\n", darker, brighter);
}

// A generated project of a red box before a bigger blue box, seen along model +y (renderer −z).
// With --section 0,0,-1,1 the plane renderer z = 1 cuts the red box in its middle and keeps the
// half away from the camera: the cap over the cut shows the --fill colour (±8) where the box was,
// only within the CPU-clipped mask, and hides the blue box behind it; without --fill it is black.
TEST(ModelProbeShow, TheCapOverTheCutShowsTheFillColourWithinTheClippedMask) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material) {
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
        b.objects.push_back({.id = sda::id(id), .meshes = {mesh}, .instances = {{.id = sda::id(id + 10)}}});
    };
    object(1, sda::closed_box({-0.6f, -1.6f, -0.6f}, {0.6f, -0.4f, 0.6f}), 31);
    object(2, sda::closed_box({-1.5f, 0.5f, -1.2f}, {1.5f, 1.5f, 1.2f}), 32);
    sda::MaterialSpec red{.id = sda::id(31)}, deep_blue{.id = sda::id(32)};
    red.values[0] = 0.9f;
    deep_blue.values[2] = 0.9f;
    b.materials = {red, deep_blue};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Cut", .sda_payload = b.build()});
    const fs::path dir = output_folder("section-cap");
    const fs::path file = dir / "cut.vuve";
    korvel_testkit::write_file(file, project.build());
    // Without enhanced shading the cap's colour is written as chosen (not graded or tone-mapped).
    const std::vector<std::string> base{file.string(), "0",     "--size",       "480x320", "--camera", "0,0,1",
                                        "--background", "white", "--enhanced", "off"};
    auto with = [&](std::vector<std::string> more) {
        auto args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::array<int, 3> fill{40, 200, 120};
    const auto cut = shown("the cut red box", with({"--section", "0,0,-1,1", "--fill", "40,200,120"}), dir / "cut");
    const auto black = shown("the black cap", with({"--section", "0,0,-1,1"}), dir / "black");
    ASSERT_TRUE(cut && black);
    const auto is = [](const std::uint8_t* p, const std::array<int, 3>& c) {
        return std::abs(int(p[0]) - c[0]) <= 8 && std::abs(int(p[1]) - c[1]) <= 8 && std::abs(int(p[2]) - c[2]) <= 8;
    };
    const std::size_t n = cut->mask.pixels.size();
    std::size_t cap = 0, cap_outside = 0, black_cap = 0, blue = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto* p = &cut->picture.rgba[i * 4];
        if (is(p, fill)) {
            ++cap;
            if (cut->mask.pixels[i] != 255) ++cap_outside;
        }
        if (int(p[2]) > int(p[0]) + 40 && int(p[2]) > int(p[1]) + 40) ++blue;
        if (is(&black->picture.rgba[i * 4], {0, 0, 0})) ++black_cap;
    }
    const std::size_t centre = (std::size_t{160} * 480 + 240) * 4;
    EXPECT_TRUE(is(&cut->picture.rgba[centre], fill)) << "the cap covers the middle of the cut box";
    EXPECT_GT(cap, 3000u);
    EXPECT_EQ(cap_outside, 0u) << "the cap lies within the clipped mask";
    EXPECT_GT(blue, 3000u) << "the blue box shows around the cap";
    EXPECT_GT(black_cap, cap * 9 / 10) << "without a fill colour the cap is black";
    std::printf("cap: %zu pixels of the fill colour, %zu blue around it, %zu black without --fill\n", cap, blue, black_cap);
}

// A generated project of a glass pane (a window element of opacity 0.3) in the plane y = 1 facing
// the camera at yaw 0 and pitch 0, a red box between them and a grey slab behind the pane. With
// --glass-reflections the pane's plane is chosen, turned to the camera (renderer +z), with the
// capture of half the view; with a section plane or without enhanced shading there is no
// capture, and the line says why.
TEST(ModelProbeShow, GlassReflectionsNameThePanesPlaneOrWhyThereIsNone) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material, std::uint64_t instance) {
        add_object(b, id, g, material, instance);
    };
    sda::Geometry pane;
    pane.positions = {{-2, 1, -1.5f}, {2, 1, -1.5f}, {2, 1, 1.5f}, {-2, 1, 1.5f}};
    pane.attributes.assign(4, {128, 0, 128, 0, 0, 0, 0, 0});
    pane.triangles = {{0, 1, 2}, {0, 2, 3}};
    object(10, pane, 30, 71);
    object(11, sda::closed_box({-0.3f, -1.3f, -0.3f}, {0.3f, -0.7f, 0.3f}), 31, 72);
    object(12, sda::closed_box({-3, 2, -2}, {3, 2.3f, 2}), 32, 73);
    sda::MaterialSpec glass{.id = sda::id(30)}, red{.id = sda::id(31)}, grey{.id = sda::id(32)};
    glass.values[0] = glass.values[1] = glass.values[2] = 0.8f;
    glass.values[12] = 0.7f;  // transparency: opacity 0.3
    red.values[0] = 0.9f;
    grey.values[0] = grey.values[1] = grey.values[2] = 0.5f;
    b.materials = {glass, red, grey};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Glass", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::MdpBuilder package;
                           package.model({.id = id});
                           package.element({.id = korvel_testkit::vuve::guid_text(71), .type = "WIND"});
                           return package.build();
                       }});
    const fs::path dir = output_folder("glass");
    const fs::path file = dir / "glass.vuve";
    korvel_testkit::write_file(file, project.build());
    const std::vector<std::string> base{file.string(), "0", "--size", "640x400", "--camera", "0,0,1", "--glass-reflections"};
    const struct {
        const char* name;
        std::vector<std::string> more;
        const char* off;  // none: a capture
    } cases[] = {
        {"reflections on", {}, nullptr},
        {"a section plane", {"--section", "0,1,0,100"}, "section plane"},
        {"no enhanced shading", {"--enhanced", "off"}, "no HDR allowance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = base;
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto r = show(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const auto line = json_line(r.out);
        ASSERT_TRUE(line) << r.out;
        const auto* reflection = line->get("reflection");
        ASSERT_TRUE(reflection && reflection->if_object()) << r.out;
        if (c.off) {
            ASSERT_TRUE(reflection->get("off")) << r.out;
            EXPECT_EQ(*reflection->get("off")->if_string(), c.off);
            EXPECT_FALSE(reflection->get("capture"));
            continue;
        }
        ASSERT_TRUE(reflection->get("capture")) << r.out;
        EXPECT_EQ(korvel_base::json::to_text(*reflection->get("capture")), "[320,200]") << "half of 640 × 400";
        EXPECT_EQ(korvel_base::json::to_text(*reflection->get("planes")), "1") << "only the pane is glass";
        const auto* plane = reflection->get("plane")->if_array();
        ASSERT_TRUE(plane && plane->size() == 4);
        const std::array<double, 3> normal{(*plane)[0].if_number()->as_f64(), (*plane)[1].if_number()->as_f64(),
                                           (*plane)[2].if_number()->as_f64()};
        EXPECT_NEAR(normal[0], 0, 1e-5);
        EXPECT_NEAR(normal[1], 0, 1e-5);
        EXPECT_NEAR(normal[2], 1, 1e-5) << "model −y, towards the camera, is renderer +z";
        std::printf("glass: %s\n", korvel_base::json::to_text(*reflection).c_str());
    }
}

// The real cube: a plane with the whole cube on its removed side leaves only the clear colour,
// one with the cube wholly kept changes nothing.
TEST(ModelProbeShow, TheSectionPlaneOverTheRealCube) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const fs::path cube = *root / "skp" / "skp-017-cube.skp";
    if (!fs::exists(cube)) GTEST_SKIP() << "no " << cube;
    const fs::path dir = output_folder("section-cube");
    const auto whole = shown("cube", {cube.string(), "0", "--size", "640x400"}, dir / "whole");
    const auto gone = shown("cube removed", {cube.string(), "0", "--size", "640x400", "--section", "1,0,0,-100000"},
                            dir / "gone");
    const auto kept = shown("cube kept", {cube.string(), "0", "--size", "640x400", "--section", "1,0,0,100000"},
                            dir / "kept");
    ASSERT_TRUE(whole && gone && kept);
    const auto background = coverage(whole->picture, whole->mask).background;
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < gone->mask.pixels.size(); ++i) {
        EXPECT_EQ(gone->mask.pixels[i], 0) << "the mask leaves the cube out";
        bool clear = true;
        // The enhanced picture's dither moves a flat colour by at most one step.
        for (int k = 0; k < 3; ++k) clear = clear && std::abs(int(gone->picture.rgba[i * 4 + k]) - int(background[k])) <= 1;
        drawn += !clear;
        if (gone->mask.pixels[i] != 0) break;
    }
    EXPECT_EQ(drawn, 0u) << "only the clear colour";
    const auto moved = changed(whole->picture, kept->picture);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), true), 0);
}

// ---- One generated scene of every kind of surface ----------------------------------------------

// An axis-aligned box in the renderer frame.
struct Box {
    Point3 low{}, high{};
    std::vector<Point3> corners() const {
        std::vector<Point3> out;
        for (int i = 0; i < 8; ++i) out.push_back({i & 1 ? high[0] : low[0], i & 2 ? high[1] : low[1], i & 4 ? high[2] : low[2]});
        return out;
    }
    // The face on the `high` (or low) side along `axis`, its corners in order round it.
    std::vector<Point3> face(int axis, bool high_side) const {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        std::vector<Point3> out;
        for (const auto& [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            Point3 p{};
            p[axis] = high_side ? high[axis] : low[axis];
            p[u] = a ? high[u] : low[u];
            p[v] = b ? high[v] : low[v];
            out.push_back(p);
        }
        return out;
    }
};

// A box of the model (z up) from `low` to `high`, in the renderer frame (x, z, −y) about `centre`.
Box renderer_box(const Point3& low, const Point3& high, const Point3& centre) {
    return {{low[0] - centre[0], low[2] - centre[2], -(high[1] - centre[1])},
            {high[0] - centre[0], high[2] - centre[2], -(low[1] - centre[1])}};
}

// A convex outline on the screen: a pixel's distance inside it (negative outside).
struct Outline {
    std::vector<Point2> corners;  // the convex hull, in order
    double inside_by(const Point2& p) const {
        if (corners.size() < 3) return -INFINITY;
        Point2 middle{0, 0};
        for (const auto& c : corners) middle = {middle[0] + c[0] / corners.size(), middle[1] + c[1] / corners.size()};
        double nearest = INFINITY;
        for (std::size_t e = 0; e < corners.size(); ++e)
            nearest = std::min(nearest, side(corners[e], corners[(e + 1) % corners.size()], p, middle));
        return nearest;
    }
};

// The convex hull of the points' projections (all in front of the camera).
Outline outline_of(const Projection& project, const std::vector<Point3>& points) {
    std::vector<Point2> p;
    for (const auto& q : points) p.push_back(project(q));
    std::sort(p.begin(), p.end());
    const auto turn = [](const Point2& o, const Point2& a, const Point2& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Point2> hull(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return {hull};
}

// Where the sun casts the points onto the level y = `floor`, the light travelling against `sun`.
std::vector<Point3> cast_onto(const std::vector<Point3>& points, const Point3& sun, double floor) {
    std::vector<Point3> out;
    for (const auto& p : points) {
        const double t = (p[1] - floor) / sun[1];
        out.push_back({p[0] - t * sun[0], floor, p[2] - t * sun[2]});
    }
    return out;
}

// The eye of the probe's perspective: the point the view-projection takes to w = 0 on the axis.
Point3 eye_of(const Projection& project) {
    const auto& m = project.m;
    // Rows x, y and w of the matrix: m[c·4 + r] · (p, 1) = 0.
    const std::array<int, 3> rows{0, 1, 3};
    std::array<std::array<double, 4>, 3> a{};
    for (std::size_t i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) a[i][c] = m[c * 4 + rows[i]];
    const auto det = [](const std::array<Point3, 3>& r) {
        return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    };
    std::array<Point3, 3> base{};
    for (std::size_t i = 0; i < 3; ++i) base[i] = {a[i][0], a[i][1], a[i][2]};
    const double d = det(base);
    Point3 eye{};
    for (std::size_t k = 0; k < 3; ++k) {
        auto replaced = base;
        for (std::size_t i = 0; i < 3; ++i) replaced[i][k] = -a[i][3];
        eye[k] = det(replaced) / d;
    }
    return eye;
}

double luminance(const std::uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// One generated project (model 1 of the catalog, its sheet 0 placing a section drawing in it) of
// a grey slab bearing a red box before a bigger blue box, a glass pane (a window element of
// opacity 0.3) and a green zone (a room volume), with the drawing standing upright above the
// slab's far edge; the camera is fixed, turned right of the model's front and looking down, and
// without enhanced shading the colours read as drawn. Two pictures of it:
// - with shadows, the zones shown and the drawing: beyond the mask the picture is the gray
//   background and the picture matches its mask; the red box's front face is red where it lies
//   before the blue box; of each box, every face turned towards the sun is brighter than every
//   face turned away; the slab is seen through the pane, unlike the background through it; the
//   zone tints the slab green; the slab is darker inside the red box's shadow (its corners cast
//   along the sun onto the slab) than outside every shadow; the drawing shows its two halves in
//   its outline as the drawings check has it;
// - without shadows, cut by a plane through the red box that keeps the side away from the camera,
//   with a fill colour: the picture matches the mask of the clipped scene, red lies only within
//   the clipped red box, the cap over the cut shows the fill colour (±8), and the slab is as bright
//   in the red box's shadow as outside it.
TEST(ModelProbeShow, OneGeneratedSceneOfEverySurfaceIsLitShadowedAndCut) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    namespace writer = korvel_testkit::raster_sheet;
    // The model in its own axes (z up, the camera in front at −y).
    const Point3 slab_low{-6, -4, -0.3}, slab_high{6, 8.5, 0};
    const Point3 red_low{-1, -1, 0}, red_high{1, 1, 3.2};
    const Point3 blue_low{-4, 5.8, 0}, blue_high{1.5, 7.3, 3.5};
    const Point3 zone_low{-5.5, -2.5, 0}, zone_high{-3, 1, 1.8};
    const double pane_y = 0.5, pane_x0 = 2.5, pane_x1 = 5, pane_top = 4;
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material, std::uint64_t instance) {
        add_object(b, id, g, material, instance);
    };
    const auto f = [](const Point3& p) { return std::array<float, 3>{float(p[0]), float(p[1]), float(p[2])}; };
    sda::Geometry pane;
    pane.positions = {{float(pane_x0), float(pane_y), 0}, {float(pane_x1), float(pane_y), 0},
                      {float(pane_x1), float(pane_y), float(pane_top)}, {float(pane_x0), float(pane_y), float(pane_top)}};
    pane.attributes.assign(4, {128, 0, 128, 0, 0, 0, 0, 0});
    pane.triangles = {{0, 1, 2}, {0, 2, 3}};
    object(10, pane, 30, 71);
    object(11, sda::closed_box(f(red_low), f(red_high)), 31, 72);
    object(12, sda::closed_box(f(slab_low), f(slab_high)), 32, 73);
    object(13, sda::closed_box(f(blue_low), f(blue_high)), 33, 74);
    object(14, sda::closed_box(f(zone_low), f(zone_high)), 34, 75);
    sda::MaterialSpec glass{.id = sda::id(30)}, red{.id = sda::id(31)}, grey{.id = sda::id(32)}, blue{.id = sda::id(33)},
        green{.id = sda::id(34)};
    glass.values[0] = glass.values[1] = glass.values[2] = 0.8f;
    glass.values[12] = 0.7f;  // transparency: opacity 0.3
    red.values[0] = 0.9f;
    grey.values[0] = grey.values[1] = grey.values[2] = 0.7f;
    blue.values[2] = 0.9f;
    green.values[1] = 0.8f;
    b.materials = {glass, red, grey, blue, green};
    const std::array<std::uint8_t, 3> yellow{255, 255, 0}, magenta{255, 0, 255};
    writer::Sheet sheet{.title = "Sections", .halves = {{yellow, magenta}}};
    sheet.layout =
        writer::placed_drawing_layout({.centre = {-2, 8.5, 6}, .half_right = {2.5, 0, 0}, .half_up = {0, 0, 1.5}});
    const fs::path dir = output_folder("combined");
    const fs::path file = dir / "combined.vuve";
    korvel_testkit::write_file(
        file, writer::bxpk_project({sheet}, {{.title = "Every surface", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                                                  korvel_testkit::mdp::MdpBuilder package;
                                                  package.model({.id = id});
                                                  package.element({.id = korvel_testkit::vuve::guid_text(71), .type = "WIND"});
                                                  package.element({.id = korvel_testkit::vuve::guid_text(75), .type = "ROOM"});
                                                  return package.build();
                                              }}}));

    // The scene is centred on the model's bounds: the slab's and the pane's.
    const Point3 centre{0, 2.25, (slab_low[2] + pane_top) / 2};
    const Box slab = renderer_box(slab_low, slab_high, centre), red_box = renderer_box(red_low, red_high, centre),
              blue_box = renderer_box(blue_low, blue_high, centre), zone = renderer_box(zone_low, zone_high, centre);
    const Box pane_box = renderer_box({pane_x0, pane_y, 0}, {pane_x1, pane_y, pane_top}, centre);
    // The cut: the plane z = the red box's middle of the renderer frame, keeping the far side.
    const double cut_z = (red_box.low[2] + red_box.high[2]) / 2;
    const std::string plane = "0,0,-1," + std::to_string(cut_z);

    const std::vector<std::string> base{file.string(), "1", "--camera", "0.35,0.25,1.25", "--size", "480x300", "--enhanced", "off"};
    auto with = [&](std::vector<std::string> more) {
        auto args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::array<int, 3> fill{40, 200, 120};
    const auto lit = shown("every surface", with({"--drawing", "0", "--shadows", "medium", "--zones"}), dir / "lit");
    const auto cut = shown("every surface cut", with({"--shadows", "off", "--section", plane, "--fill", "40,200,120"}), dir / "cut");
    ASSERT_TRUE(lit && cut);
    const auto& picture = lit->picture;
    const std::uint32_t w = picture.width, h = picture.height;
    const auto project = projection_of(lit->line, w, h);
    ASSERT_TRUE(project);
    const auto* sun_array = lit->line.get("sun") ? lit->line.get("sun")->if_array() : nullptr;
    ASSERT_TRUE(sun_array && sun_array->size() == 3) << korvel_base::json::to_text(lit->line);
    const Point3 sun{(*sun_array)[0].if_number()->as_f64(), (*sun_array)[1].if_number()->as_f64(),
                     (*sun_array)[2].if_number()->as_f64()};
    ASSERT_GT(sun[1], 0.1) << "the sun stands above the slab";
    const Point3 eye = eye_of(*project);
    const auto pixel = [&](const korvel_testkit::png::Image& image, std::uint32_t x, std::uint32_t y) {
        return &image.rgba[(std::size_t{y} * w + x) * 4];
    };
    const auto each_pixel = [&](auto visit) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) visit(x, y, Point2{x + 0.5, y + 0.5});
    };

    // Beyond the mask grown by 2 pixels, the gray background as chosen (128, within 1).
    {
        const auto grown = morphed(lit->mask, 1, 2, true);
        std::size_t outside = 0, off = 0;
        for (std::size_t i = 0; i < grown.size(); ++i) {
            if (grown[i]) continue;
            ++outside;
            for (int k = 0; k < 3; ++k) off += std::abs(int(picture.rgba[i * 4 + k]) - 128) > 1;
        }
        EXPECT_GT(outside, std::size_t{w} * h / 10);
        EXPECT_EQ(off, 0u) << off << " channels of " << outside << " background pixels differ from 128";
    }

    const Outline red_outline = outline_of(*project, red_box.corners()), blue_outline = outline_of(*project, blue_box.corners()),
                  zone_outline = outline_of(*project, zone.corners()), pane_outline = outline_of(*project, pane_box.corners()),
                  slab_outline = outline_of(*project, slab.corners()),
                  slab_top = outline_of(*project, slab.face(1, true));
    const auto corners = drawing_corners(lit->line);
    ASSERT_TRUE(corners);
    const Outline drawing_outline = outline_of(*project, {corners->begin(), corners->end()});

    // The red box's front face: red, and before the blue box where the two overlap.
    {
        const Outline front = outline_of(*project, red_box.face(2, true));
        std::size_t seen = 0, red_dominant = 0, over_blue = 0, blue_seen = 0;
        each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
            if (front.inside_by(p) < 2) return;
            const auto* c = pixel(picture, x, y);
            ++seen;
            red_dominant += c[0] > c[1] + 40 && c[0] > c[2] + 40;
            if (blue_outline.inside_by(p) >= 2) {
                ++over_blue;
                blue_seen += c[2] > c[0];
            }
        });
        EXPECT_GT(over_blue, 300u) << "the red box stands before the blue one";
        EXPECT_GE(red_dominant, seen * 99 / 100) << red_dominant << " of " << seen << " front face pixels are red";
        EXPECT_EQ(blue_seen, 0u) << "the blue box shows through the red one";
    }

    // The boxes' faces turned to the camera (each read in its own colour's channel, as bright in
    // both): every face towards the sun brighter than every face away from it.
    {
        double darkest_towards = INFINITY, brightest_away = -INFINITY;
        std::size_t towards = 0, away = 0;
        for (const auto& [name, box, channel] : {std::tuple{"red", red_box, 0}, {"blue", blue_box, 2}})
            for (int axis = 0; axis < 3; ++axis)
                for (const bool high_side : {false, true}) {
                    const double sign = high_side ? 1 : -1;
                    const double plane_at = high_side ? box.high[axis] : box.low[axis];
                    if (sign * (eye[axis] - plane_at) <= 0) continue;  // turned away from the camera
                    const Outline face = outline_of(*project, box.face(axis, high_side));
                    std::vector<double> values;
                    each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
                        if (face.inside_by(p) < 2) return;
                        // Only where nothing lies before it: the red box and the pane stand before the blue one.
                        if (channel == 2 && (red_outline.inside_by(p) > -3 || pane_outline.inside_by(p) > -3)) return;
                        values.push_back(pixel(picture, x, y)[channel]);
                    });
                    if (values.size() < 100) continue;
                    const double value = median(values);
                    if (sign * sun[axis] > 0) {
                        ++towards;
                        darkest_towards = std::min(darkest_towards, value);
                    } else {
                        ++away;
                        brightest_away = std::max(brightest_away, value);
                    }
                    std::printf("%s face %c%c: n·sun %.2f, median %.0f of %zu pixels\n", name, high_side ? '+' : '-',
                                "xyz"[axis], sign * sun[axis], value, values.size());
                }
        EXPECT_GE(towards, 2u);
        EXPECT_GE(away, 1u);
        EXPECT_GT(darkest_towards, brightest_away + 20);
    }

    // The slab's top where nothing else lies before it (and away from the drawing, which casts
    // nothing).
    const auto clear_slab = [&](const Point2& p, const Outline& top) {
        if (top.inside_by(p) < 3) return false;
        for (const Outline* o : {&red_outline, &blue_outline, &zone_outline, &pane_outline, &drawing_outline})
            if (o->inside_by(p) > -3) return false;
        return true;
    };
    const Outline red_shadow = outline_of(*project, cast_onto(red_box.corners(), sun, slab.high[1]));
    const Outline blue_shadow = outline_of(*project, cast_onto(blue_box.corners(), sun, slab.high[1]));
    // The slab's brightness inside the red box's shadow and outside every shadow, 4 pixels clear
    // of their edges, which the filtered lookup softens.
    const auto shade = [&](const korvel_testkit::png::Image& image, const Outline& top) {
        std::vector<double> in, out;
        each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
            if (!clear_slab(p, top)) return;
            const double l = luminance(pixel(image, x, y));
            if (red_shadow.inside_by(p) >= 4) in.push_back(l);
            else if (red_shadow.inside_by(p) <= -4 && blue_shadow.inside_by(p) <= -4) out.push_back(l);
        });
        return std::tuple{median(in), median(out), in.size(), out.size()};
    };
    {
        const auto [in, out, in_count, out_count] = shade(picture, slab_top);
        EXPECT_GT(in_count, 500u);
        EXPECT_GT(out_count, 500u);
        EXPECT_LT(in, out - 20) << "the red box shades the slab";
        std::printf("shadow on: slab %.0f in the red box's shadow (%zu pixels), %.0f outside (%zu)\n", in, in_count, out, out_count);
    }

    // Through the pane: the slab, unlike the background through its top.
    {
        std::vector<double> over_slab, over_background, bare;
        each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
            const double l = luminance(pixel(picture, x, y));
            if (clear_slab(p, slab_top) && red_shadow.inside_by(p) <= -4) bare.push_back(l);
            if (pane_outline.inside_by(p) < 3) return;
            for (const Outline* o : {&red_outline, &blue_outline, &zone_outline, &drawing_outline})
                if (o->inside_by(p) > -3) return;
            if (slab_top.inside_by(p) >= 3 && red_shadow.inside_by(p) <= -4) over_slab.push_back(l);
            else if (slab_outline.inside_by(p) <= -3) over_background.push_back(l);
        });
        EXPECT_GT(over_slab.size(), 300u);
        EXPECT_GT(over_background.size(), 100u);
        const double slab_through = median(over_slab), background_through = median(over_background), slab_bare = median(bare);
        EXPECT_GT(std::fabs(slab_through - background_through), 15) << "the pane shows what lies behind it";
        EXPECT_LT(std::fabs(slab_through - slab_bare), std::fabs(background_through - slab_bare))
            << "through the pane the slab is nearer the slab's own shade than the background is";
        std::printf("pane: slab through it %.0f, background through it %.0f, bare slab %.0f\n", slab_through,
                    background_through, slab_bare);
    }

    // The zone over the slab: greener than the bare slab.
    {
        std::vector<double> tinted, bare;
        each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
            const auto* c = pixel(picture, x, y);
            const double greener = double(c[1]) - (double(c[0]) + double(c[2])) / 2;
            if (zone_outline.inside_by(p) >= 3 && slab_top.inside_by(p) >= 3 && red_outline.inside_by(p) < -3 &&
                blue_outline.inside_by(p) < -3 && blue_shadow.inside_by(p) < -4)
                tinted.push_back(greener);
            else if (clear_slab(p, slab_top) && red_shadow.inside_by(p) <= -4 && blue_shadow.inside_by(p) <= -4)
                bare.push_back(greener);
        });
        EXPECT_GT(tinted.size(), 300u);
        EXPECT_GT(median(tinted), median(bare) + 8) << "the zone tints what lies behind it";
        std::printf("zone: %.0f greener than the slab through it, %.0f beside it\n", median(tinted), median(bare));
    }

    check_drawing_halves("the drawing among every surface", lit->line, picture, {128, 128, 128}, 1, {yellow, magenta}, 1'000);

    // The cut picture: red only within the clipped red box, its cap in the fill colour.
    {
        Box kept_red = red_box;
        kept_red.high[2] = cut_z;
        const Outline kept_outline = outline_of(*project, kept_red.corners());
        const Outline cap = outline_of(*project, kept_red.face(2, true));
        const auto is_fill = [&](const std::uint8_t* c) {
            return std::abs(int(c[0]) - fill[0]) <= 8 && std::abs(int(c[1]) - fill[1]) <= 8 && std::abs(int(c[2]) - fill[2]) <= 8;
        };
        std::size_t cap_seen = 0, cap_filled = 0, red_beyond = 0, filled = 0, filled_outside = 0;
        each_pixel([&](std::uint32_t x, std::uint32_t y, const Point2& p) {
            const auto* c = pixel(cut->picture, x, y);
            if (cap.inside_by(p) >= 2) {
                ++cap_seen;
                cap_filled += is_fill(c);
            }
            if (c[0] > c[1] + 40 && c[0] > c[2] + 40 && kept_outline.inside_by(p) < -2) ++red_beyond;
            if (is_fill(c)) {
                ++filled;
                filled_outside += cut->mask.pixels[std::size_t{y} * w + x] != 255;
            }
        });
        EXPECT_GT(cap_seen, 500u);
        EXPECT_GE(cap_filled, cap_seen * 99 / 100) << cap_filled << " of " << cap_seen << " pixels of the cap are the fill colour";
        EXPECT_EQ(filled_outside, 0u) << "of " << filled << " pixels of the fill colour";
        EXPECT_EQ(red_beyond, 0u) << "red pixels beyond the clipped red box";
        // Without shadows the slab is as bright where the red box would shade it as elsewhere.
        Box kept_slab = slab;
        kept_slab.high[2] = std::min(slab.high[2], cut_z);
        const auto [in, out, in_count, out_count] = shade(cut->picture, outline_of(*project, kept_slab.face(1, true)));
        EXPECT_GT(in_count, 500u);
        EXPECT_GT(out_count, 500u);
        EXPECT_LT(std::fabs(in - out), 4) << "no shadow without shadows";
        std::printf("cut: cap %zu/%zu filled, %zu fill pixels; shadow off: slab %.0f in, %.0f out\n", cap_filled, cap_seen,
                    filled, in, out);
    }
}

}  // namespace
}  // namespace model_probe_show_test
