// The opened model drawn where its triangles fall, as a user sees it under the virtual X server:
// `tavlix --json-events --model 0 FILE` on the real SketchUp cube and house and on a generated project (a
// red box before a blue box, a zone, a textured face turned to the starting camera). The test
// loads the same scene the program's way, projects its triangles with the starting camera at the
// view's size into a mask and holds the window's picture of the view against it: the mask shrunk
// by 2 pixels is drawn (97 %), what lies beyond it grown by 2 is the background (at most 1 %
// drawn); the red box is red where it is seen, over the blue one where they overlap; the
// textured face shows its picture; the zone,
// whose model publishes no room volumes as shown, is not drawn; the real models' faces of one
// material show at least two differently lit shades. With the edge smoothing set to "off",
// "smaa" and "taa" in the settings, the cube still matches its mask, and its outline is a
// staircase of the colours on either side or lined with colours between them. Pixels under the
// floating panels are left out. The
// pictures stay in the build tree's testing folder. Skipped without Xvfb.
#include <gtest/gtest.h>

// The model fixtures reach the project readers' headers, which the X headers' macros would break.
#include "korvel_app/camera.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "mask.hpp"
#include "runtime/catalog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace sda = korvel_testkit::sda;
namespace scene_ns = korvel_app::model::scene;
using namespace window_check;

// ---- The generated project ----------------------------------------------------------------------

using Vec = std::array<float, 3>;
Vec add(Vec a, Vec b, float k = 1) { return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]}; }

// The starting camera's directions in model axes (z up): from the model towards the eye, and to
// the right of the view. The renderer's frame is (x, z, −y) of the model's.
struct Directions {
    Vec back, right, up;
};
Directions starting_directions() {
    const auto view = korvel_app::camera::default_view();
    const float cp = std::cos(view.pitch);
    const Vec back_r{std::sin(view.yaw) * cp, std::sin(view.pitch), std::cos(view.yaw) * cp};
    const Vec right_r{std::cos(view.yaw), 0, -std::sin(view.yaw)};
    const auto model = [](Vec r) { return Vec{r[0], -r[2], r[1]}; };
    Directions d{model(back_r), model(right_r), {}};
    const Vec& b = d.back;
    const Vec& r = d.right;
    d.up = korvel_base::vecmath::cross(b, r);
    return d;
}

// A closed axis-aligned box of side `side` about `centre`: four vertices a face with its outward
// normal, each face's two triangles counter-clockwise seen from outside, and its twelve edges
// (each face's four, so the shared ones twice).
sda::Geometry box(Vec centre, float side) {
    const Vec low = add(centre, {1, 1, 1}, -side / 2), high = add(centre, {1, 1, 1}, side / 2);
    sda::Geometry g;
    for (int axis = 0; axis < 3; ++axis)
        for (int s = 0; s < 2; ++s) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint32_t>(g.positions.size());
            const std::array<std::array<int, 2>, 4> corners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
            for (const auto& [cu, cv] : corners) {
                Vec p{};
                p[axis] = s ? high[axis] : low[axis];
                p[u] = (s ? cu : cv) ? high[u] : low[u];
                p[v] = (s ? cv : cu) ? high[v] : low[v];
                g.positions.push_back(p);
                std::array<std::uint8_t, 8> a{128, 128, 128, 0, 0, 0, 0, 0};
                a[axis] = s ? 255 : 0;
                g.attributes.push_back(a);
            }
            g.triangles.push_back({first, first + 1, first + 2});
            g.triangles.push_back({first, first + 2, first + 3});
            for (std::uint32_t k = 0; k < 4; ++k) g.edges.push_back({first + k, first + (k + 1) % 4});
        }
    return g;
}

// A square of side `side` about `centre` spanned by `right` and `up` (facing along their cross
// product), with texture coordinates at its corners (half floats 0 and 1).
sda::Geometry face(Vec centre, Vec right, Vec up, float side, Vec normal) {
    sda::Geometry g;
    const std::array<std::array<float, 2>, 4> corners = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    const std::array<std::array<std::uint16_t, 2>, 4> uv = {{{0, 0}, {0x3C00, 0}, {0x3C00, 0x3C00}, {0, 0x3C00}}};
    for (std::size_t i = 0; i < 4; ++i) {
        g.positions.push_back(add(add(centre, right, corners[i][0] * side / 2), up, corners[i][1] * side / 2));
        std::array<std::uint8_t, 8> a{};
        for (int k = 0; k < 3; ++k) a[k] = static_cast<std::uint8_t>(std::lround(127.5f + 127.5f * normal[k]));
        a[4] = static_cast<std::uint8_t>(uv[i][0] & 0xFF);
        a[5] = static_cast<std::uint8_t>(uv[i][0] >> 8);
        a[6] = static_cast<std::uint8_t>(uv[i][1] & 0xFF);
        a[7] = static_cast<std::uint8_t>(uv[i][1] >> 8);
        g.attributes.push_back(a);
    }
    g.triangles = {{0, 1, 2}, {0, 2, 3}};
    return g;
}

// 8 × 8 RGBA pixels of a yellow and magenta checker, one level.
korvel_testkit::Bytes checker() {
    korvel_testkit::Bytes out;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool odd = ((x / 2) + (y / 2)) % 2;
            out.insert(out.end(), {std::uint8_t(230), std::uint8_t(odd ? 40 : 210), std::uint8_t(odd ? 200 : 30), 255});
        }
    return out;
}

constexpr std::uint64_t zone_instance = 62;

// The red box before the blue one (seen from the starting camera, shifted apart so that the red
// covers part of the blue), a green zone to the right and a textured face to the left turned to
// the camera.
fs::path boxes_project(const fs::path& folder) {
    const Directions d = starting_directions();
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    b.pools.push_back({.id = sda::id(2), .data = checker()});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material, std::uint64_t instance) {
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
        std::array<float, 6> bounds{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
        for (const auto& p : g.positions)
            for (int k = 0; k < 3; ++k) {
                bounds[k] = std::min(bounds[k], p[k]);
                bounds[3 + k] = std::max(bounds[3 + k], p[k]);
            }
        b.objects.push_back({.id = sda::id(id), .bounds = bounds, .meshes = {mesh}, .instances = {{.id = sda::id(instance)}}});
    };
    const Vec origin{0, 0, 0};
    object(10, box(add(add(origin, d.back, 0.9f), d.right, 0.35f), 1.0f), 30, 60);
    object(11, box(add(add(origin, d.back, -0.9f), d.right, -0.35f), 1.0f), 31, 61);
    object(12, box(add(origin, d.right, 2.0f), 0.8f), 32, zone_instance);
    object(13, face(add(origin, d.right, -2.0f), d.right, d.up, 0.9f, d.back), 33, 63);
    sda::MaterialSpec red{.id = sda::id(30)}, blue{.id = sda::id(31)}, green{.id = sda::id(32)};
    red.values[0] = 0.9f;
    blue.values[2] = 0.9f;
    green.values[1] = 0.8f;
    b.materials = {red, blue, green, korvel_testkit::resident::textured_material(sda::id(33), sda::id(40))};
    b.textures.push_back({.id = sda::id(40), .width = 8, .height = 8,
                          .variants = {{.encoding = korvel_testkit::resident::encoding(5, 1), .pool = sda::id(2)}}});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Boxes", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::MdpBuilder package;
                           package.model({.id = id, .background = "2"});
                           package.element({.id = korvel_testkit::vuve::guid_text(zone_instance), .type = "ROOM"});
                           return package.build();
                       }});
    const fs::path file = folder / "boxes.vuve";
    korvel_testkit::write_file(file, project.build());
    return file;
}

// ---- The scene and its mask ---------------------------------------------------------------------

// The file's model 0 loaded as the program loads it (textures kept as plain pixels).
std::shared_ptr<const scene_ns::Scene> load_scene(const fs::path& file) {
    namespace reader = korvel_app::reader;
    auto document = runtime::open_catalog(file.string());
    if (!document) return nullptr;
    const reader::ModelSteps steps = reader::default_model_steps();
    const std::atomic<bool> cancel{false};
    const reader::loading::ProgressHandle progress{reader::loading::make_progress_state(), 0};
    const reader::ModelOptions options{korvel_content::resident::model_option_for_block_format(0xFF), 0xFF};
    auto prepared = reader::loading::prepare_model_in_session(*document, 0, cancel, progress, options, steps);
    if (!prepared) return nullptr;
    auto scene = reader::loading::load_model_steps(std::move(*prepared), cancel, progress, steps);
    if (!scene) return nullptr;
    return *scene;
}

using Matrix = korvel_render::engine::device::Matrix;

// The model camera's view-projection at the starting camera for a view of width × height: the
// renderer's pose, its rigid transform inverted, and the reverse-Z perspective without a far plane.
Matrix view_projection(const scene_ns::Scene& scene, std::uint32_t width, std::uint32_t height) {
    korvel_render::model::bridge::ModelBridge bridge{korvel_content::reservation::ResourceLedger::unbounded()};
    bridge.viewport = {width, height};
    bridge.camera = scene.home_camera;
    const auto pose = korvel_render::model::upload::camera_pose(bridge, scene);
    const Matrix& m = pose.transform.matrix;
    Matrix view{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view[c * 4 + r] = m[r * 4 + c];
    for (int r = 0; r < 3; ++r) view[12 + r] = -(view[r] * m[12] + view[4 + r] * m[13] + view[8 + r] * m[14]);
    view[15] = 1;
    const float f = 1.0f / std::tan(pose.projection.fov_y / 2.0f);
    const Matrix projection{f / pose.aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, -1, 0, 0, pose.projection.near, 0};
    return korvel_render::engine::device::multiply(projection, view);
}

struct Mask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool at(int x, int y, std::uint8_t least) const {
        return x >= 0 && y >= 0 && x < width && y < height && pixels[std::size_t(y) * width + x] >= least;
    }
};

// The mask of the scene's batches that `keep` holds.
Mask mask_of(const scene_ns::Scene& scene, const Matrix& vp, int width, int height,
             const std::function<bool(const scene_ns::SceneBatch&)>& keep) {
    scene_ns::Scene part = scene;
    std::vector<scene_ns::SceneBatch> batches;
    for (const auto& batch : *scene.instances)
        if (keep(batch)) batches.push_back(batch);
    part.instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    // Zones count as see-through here; `keep` says whether they are wanted.
    return {width, height, model_probe::scene_mask(part, vp, std::uint32_t(width), std::uint32_t(height), std::nullopt, true)};
}

// Pixels of at least `least` grown (any within `radius` rows and columns) or shrunk (all of them).
std::vector<bool> morphed(const Mask& m, std::uint8_t least, int radius, bool grow) {
    std::vector<bool> out(m.pixels.size());
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            bool v = !grow;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // The picture's edge neither grows nor eats the mask.
                    const bool in = sx < 0 || sy < 0 || sx >= m.width || sy >= m.height ? !grow : m.at(sx, sy, least);
                    v = grow ? (v || in) : (v && in);
                }
            out[std::size_t(y) * m.width + x] = v;
        }
    return out;
}

// ---- The window ---------------------------------------------------------------------------------

// The view's background where nothing but the model is drawn: the plain gray one (sRGB 0.5),
// which the generated project publishes and the real cube is given from the Appearance page, as
// no part of the window around the view has that colour.
constexpr std::array<int, 3> background{127, 127, 127};

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The model view's rectangle: the bounding box of the background's pixels within the area
// below the top bar, above the status line and right of the content browser.
std::optional<Rect> view_rect(const Pixels& s, const std::vector<Record>& records) {
    Rect area{0, 0, s.width, s.height};
    for (const Record& r : records) {
        if (r.label == "Menu") area.y0 = static_cast<int>(r.y1);
        if (r.role == "label" && r.label.starts_with("1.") && r.y0 > 600) area.y1 = static_cast<int>(r.y0);
        if (r.label == "List" || r.label == "Thumbnails") area.x0 = std::max(area.x0, static_cast<int>(r.x1));
    }
    Rect found{s.width, s.height, 0, 0};
    for (int y = area.y0; y < std::min(area.y1, s.height); ++y)
        for (int x = area.x0; x < s.width; ++x)
            if (near(s.at(x, y), background, 1)) {
                found.x0 = std::min(found.x0, x);
                found.y0 = std::min(found.y0, y);
                found.x1 = std::max(found.x1, x + 1);
                found.y1 = std::max(found.y1, y + 1);
            }
    if (found.width() < 200 || found.height() < 200) return std::nullopt;
    return found;
}


class WindowModelMask : public ProgramWindow {
protected:
    // `edge_smoothing`, when given, is the setting's word in settings.json.
    bool open(const fs::path& file, std::string_view edge_smoothing = {}) {
        out_ = state_ / "stdout.txt";
        // Without enhanced shading the view is not graded or tone-mapped, so the chosen background
        // reads as its own colour around the model.
        const fs::path settings = state_ / "Tavlix" / "settings.json";
        fs::create_directories(settings.parent_path());
        const std::string edge = edge_smoothing.empty() ? "" : R"(,"edge_smoothing":")" + std::string(edge_smoothing) + "\"";
        korvel_testkit::write_file(settings, R"({"data":{"navigation_help":{"automatic":false},"enhanced_shading":false)" + edge +
                                                 R"(},"schema_version":1,"store":"settings"})");
        const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ProgramWindow::start({"--json-events", "--model", "0", file.string()}, {}, fd);
        ::close(fd);
        if (!child_->started()) return false;
        return eventually([&] {
            if (!window_) window_ = find_window(display_, "Tavlix");
            return window_ && read_text(out_).find('\n') != std::string::npos;
        });
    }
    // Presses `label` once and waits for `then` to show.
    bool press_until(std::string_view label, std::string_view then) {
        return press(label) && eventually([&] { return shown(then).has_value(); });
    }
    // Picks `name` as the view's background on the Appearance page, as a user does, and closes
    // the panel again so that it covers nothing of the view; says which step failed.
    std::string choose_background(std::string_view current, std::string_view name) {
        if (!press_until("Light & appearance", "Appearance")) return "the Light & appearance panel does not open";
        if (!press_until("Appearance", "Background")) return "the Appearance page does not open";
        // The choice reads the chosen background once the click has taken.
        const auto reads = [&](std::string_view label) {
            const auto r = records();
            return std::any_of(r.begin(), r.end(), [&](const Record& x) { return x.role == "combo-box" && x.label == label; });
        };
        if (!press_until(current, name)) return "the background choice does not open";
        if (!press(name)) return "no background choice " + std::string(name);
        if (!eventually([&] { return reads(name); })) return "the background stays " + std::string(current);
        // One press closes the panel. The pointer then rests over the content browser, where no
        // tooltip covers the view.
        if (!press("Light & appearance")) return "the panel does not close";
        const bool closed = eventually([&] { return !shown("Background"); });
        point(180, 400);
        return closed ? "" : "the panel stays open";
    }
    int close() {
        close_window(display_, *window_);
        return child_->wait(20s).exit_code;
    }
    std::string line() const { return read_text(out_); }

    fs::path out_;
};

bool drawn(const std::array<int, 3>& p, const std::array<int, 3>& bg) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(p[k] - bg[k]) > 3) return true;
    return false;
}

struct Shown {
    Pixels picture;
    Rect view;
    std::vector<Record> records;
};

// What the window shows of the opened model once it has settled, without further input.
std::optional<Shown> settled_view(const std::function<Pixels()>& grab,
                                  const std::function<std::vector<std::string>()>& lines) {
    std::optional<Shown> shown;
    std::optional<Rect> last;
    int steady = 0;
    for (int attempt = 0; attempt < 120 && steady < 3; ++attempt) {
        std::this_thread::sleep_for(250ms);
        const auto l = lines();
        if (l.empty()) continue;
        Shown now{grab(), {}, parse_records(l.back())};
        const auto rect = view_rect(now.picture, now.records);
        if (!rect) continue;
        now.view = *rect;
        steady = last && last->x0 == rect->x0 && last->y0 == rect->y0 && last->x1 == rect->x1 && last->y1 == rect->y1 &&
                         shown && shown->picture.rgb == now.picture.rgb
                     ? steady + 1
                     : 0;
        last = rect;
        shown = std::move(now);
    }
    if (steady < 3) return std::nullopt;
    return shown;
}

// Whether the pixel lies under a floating panel (a record's rectangle grown by 20 pixels, which
// takes in the panels' frames and shadows).
bool under_panel(const std::vector<Record>& records, int x, int y) {
    return std::any_of(records.begin(), records.end(), [&](const Record& r) {
        return x >= r.x0 - 20 && x < r.x1 + 20 && y >= r.y0 - 20 && y < r.y1 + 20;
    });
}

struct Counts {
    std::size_t inside = 0, inside_drawn = 0, outside = 0, outside_drawn = 0;
};

// The picture of the view held against the scene's mask.
Counts coverage(const Shown& s, const Mask& mask) {
    const auto inside = morphed(mask, 255, 2, false), grown = morphed(mask, 1, 2, true);
    Counts c;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const int px = s.view.x0 + x, py = s.view.y0 + y;
            if (under_panel(s.records, px, py)) continue;
            const std::size_t i = std::size_t(y) * mask.width + x;
            const bool d = drawn(s.picture.at(px, py), background);
            if (inside[i]) {
                ++c.inside;
                c.inside_drawn += d;
            } else if (!grown[i]) {
                ++c.outside;
                c.outside_drawn += d;
            }
        }
    return c;
}

void expect_coverage(const std::string& name, const Counts& c) {
    EXPECT_GT(c.inside, 500u) << name << ": the model covers part of the view";
    EXPECT_GT(c.outside, 10'000u) << name << ": the background the rest";
    EXPECT_GE(c.inside_drawn, c.inside * 97 / 100) << name << ": " << c.inside_drawn << " of " << c.inside
                                                  << " pixels inside the mask are drawn";
    EXPECT_LE(c.outside_drawn, c.outside / 100) << name << ": " << c.outside_drawn << " of " << c.outside
                                               << " pixels outside the mask are drawn";
    std::printf("%s: %zu/%zu inside drawn, %zu/%zu outside drawn\n", name.c_str(), c.inside_drawn, c.inside,
                c.outside_drawn, c.outside);
}

const korvel_vuve::model::ModelMaterial* material_of(const scene_ns::Scene& scene, const scene_ns::SceneBatch& batch) {
    if (batch.material_flag != 1 || !scene.appearance || batch.material >= scene.appearance->materials.size()) return nullptr;
    return &scene.appearance->materials[batch.material];
}

// ---- The tests ----------------------------------------------------------------------------------

// The surface nearest the eye at each pixel of the view, found by projecting every triangle of
// the scene with a depth test: its material (−1 without one) and its normal in the renderer
// frame, rounded to a twentieth so that a flat face is one shade key; −1 where no triangle lies.
struct Surfaces {
    int width = 0, height = 0;
    std::vector<int> key;                                     // per pixel, into `kinds`
    std::vector<std::pair<std::int64_t, std::array<int, 3>>> kinds;  // material, rounded normal
};
Surfaces nearest_surfaces(const scene_ns::Scene& scene, const Matrix& vp, int width, int height) {
    Surfaces out{width, height, std::vector<int>(std::size_t(width) * height, -1), {}};
    std::vector<double> nearness(out.key.size(), 0);  // 1 / w: larger is nearer
    std::map<std::pair<std::int64_t, std::array<int, 3>>, int> index;
    for (const auto& batch : *scene.instances) {
        const std::int64_t material = batch.material_flag == 1 ? std::int64_t(batch.material) : -1;
        for (std::uint64_t n = 0; n < scene_ns::triangle_count(batch); ++n) {
            const auto t = scene_ns::world_triangle(batch, n);
            if (!t) continue;
            const auto& [a, b, c] = *t;
            const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            std::array<double, 3> normal = korvel_base::vecmath::cross(u, v);
            const double length = std::hypot(normal[0], normal[1], normal[2]);
            if (!(length > 0)) continue;
            std::array<int, 3> rounded{};
            for (int k = 0; k < 3; ++k) rounded[k] = int(std::lround(20 * normal[k] / length));
            // Both sides of a face are one shade: the normal turned to a fixed half-space.
            if (rounded[0] < 0 || (rounded[0] == 0 && (rounded[1] < 0 || (rounded[1] == 0 && rounded[2] < 0))))
                for (int& r : rounded) r = -r;
            const auto kind = std::pair{material, rounded};
            auto found = index.find(kind);
            if (found == index.end()) {
                found = index.emplace(kind, int(out.kinds.size())).first;
                out.kinds.push_back(kind);
            }
            // The corners on the screen, each in front of the eye.
            std::array<std::array<double, 3>, 3> s{};  // x, y, 1 / w
            bool in_front = true;
            for (std::size_t i = 0; i < 3; ++i) {
                const auto& p = (*t)[i];
                std::array<double, 4> clip{};
                for (int r = 0; r < 4; ++r) clip[r] = vp[r] * p[0] + vp[4 + r] * p[1] + vp[8 + r] * p[2] + vp[12 + r];
                if (!(clip[3] > 1e-6)) in_front = false;
                s[i] = {(clip[0] / clip[3] * 0.5 + 0.5) * width, (0.5 - clip[1] / clip[3] * 0.5) * height, 1 / clip[3]};
            }
            if (!in_front) continue;
            const double area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0]);
            if (area == 0 || !std::isfinite(area)) continue;
            const int x0 = std::max(0, int(std::floor(std::min({s[0][0], s[1][0], s[2][0]}))));
            const int x1 = std::min(width - 1, int(std::ceil(std::max({s[0][0], s[1][0], s[2][0]}))));
            const int y0 = std::max(0, int(std::floor(std::min({s[0][1], s[1][1], s[2][1]}))));
            const int y1 = std::min(height - 1, int(std::ceil(std::max({s[0][1], s[1][1], s[2][1]}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    std::array<double, 3> w{};
                    for (std::size_t i = 0; i < 3; ++i) {
                        const auto& p = s[(i + 1) % 3];
                        const auto& q = s[(i + 2) % 3];
                        w[i] = ((q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])) / area;
                    }
                    if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
                    const double near = w[0] * s[0][2] + w[1] * s[1][2] + w[2] * s[2][2];
                    const std::size_t i = std::size_t(y) * width + x;
                    if (near > nearness[i]) {
                        nearness[i] = near;
                        out.key[i] = found->second;
                    }
                }
        }
    }
    return out;
}

// The shades of the view's lit faces: for each material, the median luminance of the pixels of
// each face direction nearest the eye (2 pixels clear of any other surface and of the panels,
// at least 150 pixels); true when one material shows two directions at least 10 levels apart.
bool two_lit_shades(const std::string& name, const Shown& shown, const Surfaces& surfaces) {
    std::map<int, std::vector<double>> by_kind;
    for (int y = 2; y + 2 < surfaces.height; ++y)
        for (int x = 2; x + 2 < surfaces.width; ++x) {
            const int key = surfaces.key[std::size_t(y) * surfaces.width + x];
            if (key < 0 || under_panel(shown.records, shown.view.x0 + x, shown.view.y0 + y)) continue;
            bool alone = true;
            for (int dy = -2; dy <= 2 && alone; ++dy)
                for (int dx = -2; dx <= 2 && alone; ++dx) alone = surfaces.key[std::size_t(y + dy) * surfaces.width + x + dx] == key;
            if (!alone) continue;
            const auto p = shown.picture.at(shown.view.x0 + x, shown.view.y0 + y);
            by_kind[key].push_back(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
        }
    std::map<std::int64_t, std::vector<std::pair<double, std::size_t>>> shades;  // material: (median, pixels)
    for (auto& [key, values] : by_kind) {
        if (values.size() < 150) continue;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        shades[surfaces.kinds[key].first].push_back({values[values.size() / 2], values.size()});
    }
    bool two = false;
    for (const auto& [material, faces] : shades) {
        auto [low, high] = std::minmax_element(faces.begin(), faces.end());
        std::printf("%s: material %lld, %zu face directions seen, medians %.0f to %.0f\n", name.c_str(),
                    static_cast<long long>(material), faces.size(), low->first, high->first);
        two = two || high->first - low->first >= 10;
    }
    return two;
}

// The real SketchUp files as a user opens them, before the gray background: the view matches
// the scene's mask, and the sun lights the faces of one material in at least two shades.
class WindowModelMaskReal : public WindowModelMask, public testing::WithParamInterface<const char*> {};

TEST_P(WindowModelMaskReal, TheRealModelIsDrawnWhereItsTrianglesFallInTwoLitShades) {
    const std::string stem = GetParam();
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !fs::exists(*root / "skp" / (stem + ".skp"))) GTEST_SKIP() << "no real SketchUp file " << stem;
    const fs::path file = *root / "skp" / (stem + ".skp");
    const auto scene = load_scene(file);
    ASSERT_TRUE(scene && scene->instances) << "the model loads";
    ASSERT_TRUE(open(file)) << errors() << line();
    ASSERT_NE(line().find(R"("event":"ready","kind":"model")"), std::string::npos) << line();
    // The file publishes no background, so the view opens on white, like the window around it.
    ASSERT_EQ(choose_background("White", "Gray"), "") << errors();
    const auto shown = settled_view([&] { return grab(); }, [&] { return last_lines(records_, 1); });
    ASSERT_TRUE(shown) << "the view settles";
    const fs::path png = save(shown->picture, "window-model-mask-" + stem + ".png");
    const int w = shown->view.width(), h = shown->view.height();
    const Matrix vp = view_projection(*scene, w, h);
    const Mask mask = mask_of(*scene, vp, w, h, [](const auto&) { return true; });
    SCOPED_TRACE(png.string());
    expect_coverage(stem, coverage(*shown, mask));
    EXPECT_TRUE(two_lit_shades(stem, *shown, nearest_surfaces(*scene, vp, w, h)))
        << "no material shows two differently lit faces";
    EXPECT_EQ(close(), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(RealFiles, WindowModelMaskReal, testing::Values("skp-017-cube", "skp-012-2house"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The model's outline in the picture: the mask's contour pixels (covered, with an uncovered
// neighbour), and how many of them have, within the 2-pixel band along the contour (a pixel
// either way), a pixel strictly between the colours on either side: the background and the
// model's colour next to it (that of the nearest pixel at least 2 pixels inside the mask, where
// it is that of the face further in as well).
struct Lining {
    std::size_t contour = 0, lined = 0;
};
Lining lining(const Shown& s, const Mask& mask) {
    const auto deep = morphed(mask, 255, 2, false), deeper = morphed(mask, 255, 4, false);
    const auto colour = [&](int x, int y) { return s.picture.at(s.view.x0 + x, s.view.y0 + y); };
    // The colour of the nearest pixel of `in` within 8 pixels, if any.
    const auto nearest = [&](const std::vector<bool>& in, int x, int y) {
        std::optional<std::array<int, 3>> found;
        for (int r = 1; r <= 8 && !found; ++r)
            for (int dy = -r; dy <= r && !found; ++dy)
                for (int dx = -r; dx <= r && !found; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < mask.width && sy < mask.height && in[std::size_t(sy) * mask.width + sx])
                        found = colour(sx, sy);
                }
        return found;
    };
    Lining l;
    for (int y = 3; y + 3 < mask.height; ++y)
        for (int x = 3; x + 3 < mask.width; ++x) {
            if (!mask.at(x, y, 1) || under_panel(s.records, s.view.x0 + x, s.view.y0 + y)) continue;
            bool contour = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) contour = contour || !mask.at(x + dx, y + dy, 1);
            if (!contour) continue;
            const auto inside = nearest(deep, x, y), further = nearest(deeper, x, y);
            if (!inside || !further) continue;
            // The channel in which the two sides differ most; too little contrast tells nothing.
            int c = 0;
            for (int k = 1; k < 3; ++k)
                if (std::abs((*inside)[k] - background[k]) > std::abs((*inside)[c] - background[c])) c = k;
            const int lo = std::min((*inside)[c], background[c]), hi = std::max((*inside)[c], background[c]);
            // Where the face's shading changes towards its edge, its colour there is no side.
            if (hi - lo < 30 || std::abs((*inside)[c] - (*further)[c]) > 4) continue;
            ++l.contour;
            bool lined = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int v = colour(x + dx, y + dy)[c];
                    lined = lined || (v > lo + 6 && v < hi - 6);
                }
            l.lined += lined;
        }
    return l;
}

// The real cube under each edge smoothing: the mask check holds, and the outline is a staircase
// of the two sides' colours without smoothing and lined with intermediate colours with SMAA and
// temporal anti-aliasing, once the view has settled (temporal anti-aliasing draws frames until
// its history has settled, then the picture stays).
class WindowModelEdges : public WindowModelMask {
public:
    void check(std::string_view setting, bool smoothed) {
        const auto root = korvel_testkit::real_fixtures();
        if (!root || !fs::exists(*root / "skp" / "skp-017-cube.skp")) GTEST_SKIP() << "no real SketchUp cube";
        const fs::path file = *root / "skp" / "skp-017-cube.skp";
        const auto scene = load_scene(file);
        ASSERT_TRUE(scene && scene->instances) << "the cube loads";
        ASSERT_TRUE(open(file, setting)) << errors() << line();
        ASSERT_NE(line().find(R"("event":"ready","kind":"model")"), std::string::npos) << line();
        ASSERT_EQ(choose_background("White", "Gray"), "") << errors();
        const auto shown = settled_view([&] { return grab(); }, [&] { return last_lines(records_, 1); });
        ASSERT_TRUE(shown) << "the view settles";
        const fs::path png = save(shown->picture, "window-model-edges-" + std::string(setting) + ".png");
        SCOPED_TRACE(png.string());
        const Mask mask = mask_of(*scene, view_projection(*scene, shown->view.width(), shown->view.height()),
                                  shown->view.width(), shown->view.height(), [](const auto&) { return true; });
        expect_coverage(std::string(setting), coverage(*shown, mask));
        const Lining l = lining(*shown, mask);
        std::printf("%s: %zu of %zu outline pixels lined with intermediate colours\n", std::string(setting).c_str(), l.lined,
                    l.contour);
        EXPECT_GT(l.contour, 300u) << "the cube's outline is seen";
        if (smoothed)
            EXPECT_GE(l.lined, l.contour * 3 / 4) << l.lined << " of " << l.contour << " outline pixels are lined";
        else
            EXPECT_LE(l.lined, l.contour / 20) << l.lined << " of " << l.contour << " outline pixels are lined";
        EXPECT_EQ(close(), 0) << errors();
    }
};

TEST_F(WindowModelEdges, WithoutEdgeSmoothingTheCubesOutlineIsAStaircase) { check("off", false); }
TEST_F(WindowModelEdges, SmaaLinesTheCubesOutlineWithIntermediateColours) { check("smaa", true); }
TEST_F(WindowModelEdges, TemporalAntiAliasingLinesTheCubesOutlineOnceSettled) { check("taa", true); }

TEST_F(WindowModelMask, TheGeneratedBoxesAndFaceAreDrawnWhereTheirTrianglesFallAndTheZoneStaysHidden) {
    const fs::path file = boxes_project(state_.path());
    const auto scene = load_scene(file);
    ASSERT_TRUE(scene && scene->instances && scene->zones) << "the project loads";
    ASSERT_TRUE(open(file)) << errors() << line();
    ASSERT_NE(line().find(R"("event":"ready","kind":"model")"), std::string::npos) << line();
    const auto shown = settled_view([&] { return grab(); }, [&] { return last_lines(records_, 1); });
    ASSERT_TRUE(shown) << "the view settles";
    const fs::path png = save(shown->picture, "window-model-mask-generated.png");
    SCOPED_TRACE(png.string());
    const int w = shown->view.width(), h = shown->view.height();
    const Matrix vp = view_projection(*scene, w, h);

    // The whole scene but its zone: room volumes show as the model publishes them, and this one
    // publishes none as shown, so the zone is not drawn.
    const auto is_zone = [&](const scene_ns::SceneBatch& b) {
        return scene_ns::instance_lookup(scene->zones->identities, b.element_identity);
    };
    const Mask all = mask_of(*scene, vp, w, h, [&](const auto& b) { return !is_zone(b); });
    expect_coverage("generated", coverage(*shown, all));

    // The red box: red where it is seen, over the blue box where the two overlap; the blue box
    // blue where it is alone.
    const auto coloured = [&](int channel) {
        return [&, channel](const scene_ns::SceneBatch& b) {
            const auto* m = material_of(*scene, b);
            return m && !m->texture_binding && m->color[channel] > 0.5f &&
                   !scene_ns::instance_lookup(scene->zones->identities, b.element_identity);
        };
    };
    const Mask red = mask_of(*scene, vp, w, h, coloured(0)), blue = mask_of(*scene, vp, w, h, coloured(2));
    const auto red_in = morphed(red, 255, 2, false), red_grown = morphed(red, 1, 2, true);
    const auto blue_in = morphed(blue, 255, 2, false);
    std::size_t red_seen = 0, red_dominant = 0, overlap = 0, overlap_red = 0, blue_alone = 0, blue_dominant = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = shown->view.x0 + x, py = shown->view.y0 + y;
            if (under_panel(shown->records, px, py)) continue;
            const std::size_t i = std::size_t(y) * w + x;
            const auto p = shown->picture.at(px, py);
            const bool is_red = p[0] > std::max(p[1], p[2]) + 16;
            if (red_in[i]) {
                ++red_seen;
                red_dominant += is_red;
                if (blue_in[i]) {
                    ++overlap;
                    overlap_red += is_red;
                }
            } else if (blue_in[i] && !red_grown[i]) {
                ++blue_alone;
                blue_dominant += p[2] > std::max(p[0], p[1]) + 16;
            }
        }
    EXPECT_GT(overlap, 100u) << "the red box covers part of the blue one";
    EXPECT_GE(red_dominant, red_seen * 97 / 100) << red_dominant << " of " << red_seen << " red box pixels are red";
    EXPECT_GE(overlap_red, overlap * 97 / 100) << overlap_red << " of " << overlap << " overlapping pixels are red";
    EXPECT_GT(blue_alone, 100u);
    EXPECT_GE(blue_dominant, blue_alone * 97 / 100) << blue_dominant << " of " << blue_alone << " blue box pixels are blue";

    // The textured face shows its picture (magenta and yellow spots), not a plain colour.
    const Mask face = mask_of(*scene, vp, w, h, [&](const scene_ns::SceneBatch& b) {
        return scene_ns::triangle_count(b) == 2;  // the face: the one square of two triangles
    });
    const auto face_in = morphed(face, 1, 2, false);  // its picture has alpha: the mask marks it see-through
    std::size_t face_seen = 0, magenta = 0, yellow = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!face_in[std::size_t(y) * w + x] || under_panel(shown->records, shown->view.x0 + x, shown->view.y0 + y)) continue;
            ++face_seen;
            const auto p = shown->picture.at(shown->view.x0 + x, shown->view.y0 + y);
            magenta += p[2] > p[1] + 40;
            yellow += p[1] > p[2] + 40;
        }
    EXPECT_GT(face_seen, 500u) << "the textured face is seen";
    EXPECT_GT(magenta, face_seen / 20) << "of " << face_seen << " face pixels";
    EXPECT_GT(yellow, face_seen / 20) << "of " << face_seen << " face pixels";

    // The zone: where nothing else lies, its pixels keep the background (neither its fill nor
    // its outline is drawn).
    ASSERT_FALSE(scene->zones->outlines.empty()) << "the zone has an outline";
    const auto others_grown = morphed(all, 1, 3, true);
    const Mask zone = mask_of(*scene, vp, w, h, is_zone);
    const auto zone_grown = morphed(zone, 1, 3, true);
    std::size_t zone_seen = 0, zone_drawn = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (!zone_grown[i] || others_grown[i] || under_panel(shown->records, shown->view.x0 + x, shown->view.y0 + y)) continue;
            ++zone_seen;
            zone_drawn += drawn(shown->picture.at(shown->view.x0 + x, shown->view.y0 + y), background);
        }
    EXPECT_GT(zone_seen, 200u) << "the zone's place is seen";
    EXPECT_LE(zone_drawn, zone_seen / 100) << zone_drawn << " of " << zone_seen << " pixels of the hidden zone are drawn";
    std::printf("generated: red %zu/%zu, overlap %zu/%zu, blue %zu/%zu, hidden zone %zu/%zu drawn\n", red_dominant,
                red_seen, overlap_red, overlap, blue_dominant, blue_alone, zone_drawn, zone_seen);
    EXPECT_EQ(close(), 0) << errors();
}

}  // namespace
