// model-probe show's physical daylight under the virtual X server with Mesa's software OpenGL: a
// generated project of a wide low slab seen nearly level, over the sky background with enhanced
// shading. With the sun high the sky above the horizon is blue-dominant; with the sun 3° up, in
// front of the camera, the sky round the sun is warm; both times the printed "shading" record shows
// physical daylight and ambient occlusion in effect (the software driver offers both). The pictures
// stay in the build tree (testing/model-probe-sky/). Skipped without Xvfb, and where the probe does
// not place the sun.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "show_run.hpp"

namespace model_probe_sky_test {
namespace {

namespace fs = std::filesystem;
namespace sda = korvel_testkit::sda;
using korvel_testkit::VirtualDisplay;

using model_probe_show_run::show;

fs::path output_folder(const std::string& name) { return model_probe_show_run::output_folder("model-probe-sky", name); }

// The mask the probe writes (binary PGM, one byte a pixel): nonzero where the model lies.
std::vector<std::uint8_t> read_mask(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P5" || w != width || h != height) return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return in ? pixels : std::vector<std::uint8_t>{};
}

struct Shown {
    korvel_testkit::png::Image picture;
    std::vector<std::uint8_t> mask;
    std::array<float, 16> view_projection{};
    korvel_base::json::Value shading;
};

// Whether the "shading" record holds `key` as true.
bool in_effect(const korvel_base::json::Value& shading, const char* key) {
    const auto* value = shading.get(key);
    const bool* on = value ? value->if_bool() : nullptr;
    return on && *on;
}

constexpr std::uint32_t width = 200, height = 120;

// The slab seen level from the side (yaw 0 looks along renderer −z), the sun as given.
std::optional<Shown> shown(const fs::path& file, const std::string& sun, const fs::path& dir) {
    const auto r = show({file.string(), "0", "--size", std::to_string(width) + "x" + std::to_string(height), "--camera",
                         "0,0.04,1", "--background", "sky", "--sun", sun, "--screenshot", dir.string(), "--mask"});
    EXPECT_EQ(r.exit_code, 0) << sun << ": " << r.out << r.err;
    if (r.exit_code != 0) return std::nullopt;
    auto line = model_probe_show_run::json_line(r.out);
    const auto* matrix = line && line->get("view_projection") ? line->get("view_projection")->if_array() : nullptr;
    if (!matrix || matrix->size() != 16) {
        ADD_FAILURE() << "no view_projection in " << r.out;
        return std::nullopt;
    }
    Shown s;
    if (const auto* shading = line->get("shading")) s.shading = *shading;
    EXPECT_TRUE(in_effect(s.shading, "physical_daylight")) << sun << ": " << r.out;
    EXPECT_TRUE(in_effect(s.shading, "ambient_occlusion")) << sun << ": " << r.out;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto* n = (*matrix)[i].if_number();
        s.view_projection[i] = n ? static_cast<float>(n->as_f64()) : 0.0f;
    }
    auto picture = korvel_testkit::png::read_rgba(dir / "model.png");
    if (!picture || picture->width != width || picture->height != height) {
        ADD_FAILURE() << "no picture of " << width << " × " << height << " in " << dir;
        return std::nullopt;
    }
    s.picture = std::move(*picture);
    s.mask = read_mask(dir / "mask.pgm", width, height);
    if (s.mask.empty()) {
        ADD_FAILURE() << "no mask in " << dir;
        return std::nullopt;
    }
    return s;
}

TEST(ModelProbeSky, BlueAboveTheHorizonAtNoonAndWarmRoundALowSun) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const auto usage = show({"/no/such/model.vuve", "0", "--sun", "90,30"});
    if (usage.exit_code == 2) GTEST_SKIP() << "the probe does not place the sun: " << usage.err;
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    sda::MaterialSpec grey{.id = sda::id(5)};
    grey.values[0] = grey.values[1] = grey.values[2] = 0.5f;
    b.materials.push_back(grey);
    sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({-20, -20, -1}, {20, 20, 0}));
    mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
    b.objects.push_back({.id = sda::id(10), .meshes = {mesh}, .instances = {{.id = sda::id(20)}}});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Slab", .sda_payload = b.build()});
    const fs::path dir = output_folder("daylight");
    const fs::path file = dir / "slab.vuve";
    korvel_testkit::write_file(file, project.build());

    // Noon: of the sky pixels in the picture's top quarter, nearly all are blue-dominant.
    const auto noon = shown(file, "90,70", dir / "noon");
    ASSERT_TRUE(noon);
    std::size_t sky = 0, blue = 0;
    for (std::uint32_t y = 0; y < height / 4; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (noon->mask[i] != 0) continue;
            const auto* p = &noon->picture.rgba[i * 4];
            ++sky;
            blue += p[2] > p[0] && p[2] > p[1];
        }
    ASSERT_GT(sky, width * height / 8) << "the sky fills the top of the picture";
    EXPECT_GE(blue * 10, sky * 9) << blue << " of " << sky << " sky pixels blue-dominant";

    // 3° up in front of the camera: round the sun's pixel (where the matrix puts the direction
    // towards it) the sky is warm, red over blue.
    const auto low = shown(file, "90,3", dir / "low");
    ASSERT_TRUE(low);
    const float alt = 3.0f * 3.14159265f / 180.0f;
    // Azimuth 90° lies along −z; a direction is the point at infinity (w = 0).
    const std::array<float, 4> towards{0.0f, std::sin(alt), -std::cos(alt), 0.0f};
    std::array<float, 4> clip{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) clip[row] += low->view_projection[k * 4 + row] * towards[k];
    ASSERT_GT(clip[3], 0.0f) << "the sun lies in front of the camera";
    const float sx = (clip[0] / clip[3] + 1.0f) * 0.5f * width, sy = (1.0f - clip[1] / clip[3]) * 0.5f * height;
    ASSERT_TRUE(sx > 10 && sx < width - 10 && sy > 4 && sy < height - 4) << "the sun at " << sx << ", " << sy;
    std::size_t near = 0, warm = 0;
    for (int dy = -8; dy <= 0; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const int x = static_cast<int>(sx) + dx, y = static_cast<int>(sy) + dy;
            if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
            const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
            if (low->mask[i] != 0) continue;
            const auto* p = &low->picture.rgba[i * 4];
            ++near;
            warm += p[0] > p[2];
        }
    ASSERT_GT(near, 20u) << "sky round the sun";
    EXPECT_GE(warm * 10, near * 8) << warm << " of " << near << " pixels round the sun warm";
    std::printf("sky: %zu of %zu blue at noon; %zu of %zu warm round the sun at 3°\n", blue, sky, warm, near);
}

}  // namespace
}  // namespace model_probe_sky_test
