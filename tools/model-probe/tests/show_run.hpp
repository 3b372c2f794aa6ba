#pragma once
// What the model-probe show checks share: the probe run under the virtual X server with Mesa's
// software OpenGL, a clean folder for its pictures in the build tree, the first line it prints
// read as JSON, and a generated project's object of one mesh and one instance.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace model_probe_show_run {

// `model-probe show ARGS…`. The time limit only catches a probe that hangs.
inline korvel_testkit::ProcessResult show(const std::vector<std::string>& args) {
    korvel_testkit::ProcessOptions options;
    options.env = {{"DISPLAY", korvel_testkit::VirtualDisplay::shared().name()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout_seconds = 120;
    std::vector<std::string> all{"show"};
    all.insert(all.end(), args.begin(), args.end());
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/model-probe/model-probe"), all, options);
}

// testing/<suite>/<name>/ under the build tree, emptied, where the pictures stay for a person to
// look at.
inline std::filesystem::path output_folder(const std::string& suite, const std::string& name) {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(built ? built : ".") / "testing" / suite / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The first line of the probe's output, the presented line, as JSON.
inline std::optional<korvel_base::json::Value> json_line(const std::string& out) {
    auto v = korvel_base::json::parse(out.substr(0, out.find('\n')));
    if (!v) return std::nullopt;
    return std::move(*v);
}

// An object `id` of one mesh of `g` in `material`, placed once as `instance`.
inline void add_object(korvel_testkit::sda::PayloadBuilder& b, std::uint64_t id, const korvel_testkit::sda::Geometry& g,
                       std::uint64_t material, std::uint64_t instance) {
    namespace sda = korvel_testkit::sda;
    sda::MeshSpec mesh = b.add_geometry(0, g);
    mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
    b.objects.push_back({.id = sda::id(id), .meshes = {mesh}, .instances = {{.id = sda::id(instance)}}});
}

}  // namespace model_probe_show_run
