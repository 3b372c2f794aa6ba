// Every program the model device can be asked for, each stage checked by glslangValidator as
// OpenGL GLSL 4.50: the forward and unlit programs, the sky, every key of the section programs,
// the winding count, the fill's two programs, the placed drawing's, the sky background's, and
// the edge smoothing's two passes and the temporal resolve. No display is needed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/atmosphere.hpp"
#include "../src/environment_filter.hpp"
#include "../src/skybox.hpp"
#include "korvel_render/engine/antialiasing.hpp"
#include "korvel_render/engine/bloom.hpp"
#include "korvel_render/engine/occlusion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/model/drawing.hpp"
#include "korvel_render/model/section/programs.hpp"
#include "korvel_render/model/sky_render.hpp"

namespace {

namespace ed = korvel_render::engine::device;

// The validator on the search path, or none.
std::optional<std::filesystem::path> validator() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / "glslangValidator";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the validator on one stage; the empty text when it accepts, else its output.
std::string check(const std::filesystem::path& tool, const std::filesystem::path& dir, const std::string& name,
                  const std::string& source) {
    const auto file = dir / name;
    std::ofstream(file) << source;
    const auto log = dir / (name + ".log");
    const std::string command = "'" + tool.string() + "' '" + file.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    if (status == 0) return {};
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? std::string("exit status ") + std::to_string(status) : text;
}

TEST(ShaderVariants, EveryProgramOfTheDeviceCompilesWithTheReferenceCompiler) {
    const auto tool = validator();
    if (!tool) GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    std::vector<ed::PipelineDesc> programs{korvel_render::engine::shading::forward_pipeline(),
                                           korvel_render::engine::unlit_pipeline(), korvel_render::gl::SkyboxPass::pipeline(),
                                           korvel_render::model::drawing::sampling::pipeline()};
    for (auto& p : korvel_render::model::section::programs::variants()) programs.push_back(std::move(p));
    namespace aa = korvel_render::engine::antialiasing;
    for (auto p : {aa::edges_pipeline(), aa::edges_and_copy_pipeline(), aa::smoothing_pipeline(), aa::resolve_pipeline(),
                   aa::edges_and_copy_pipeline(true), aa::smoothing_pipeline(true), aa::smoothing_pipeline(true, true)})
        programs.push_back(std::move(p));
    EXPECT_EQ(programs.size(), 4u + 16u + 3u + 7u);
    // The sky background's keys differ in their labels alone: one of them stands for all.
    programs.push_back(korvel_render::model::sky::render::variants().front());
    const auto dir = std::filesystem::temp_directory_path() / ("korvel-shader-variants-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const auto& p = programs[i];
        EXPECT_EQ(check(*tool, dir, std::to_string(i) + ".vert", p.vertex), "") << p.label << " (vertex)";
        EXPECT_EQ(check(*tool, dir, std::to_string(i) + ".frag", p.fragment), "") << p.label << " (fragment)";
    }
    // The screen-space effects' compute programs.
    const std::vector<std::pair<std::string, std::string>> compute{
        {"occlusion", korvel_render::engine::occlusion::raw_source()},
        {"occlusion-blur", korvel_render::engine::occlusion::blur_source()},
        {"occlusion-depth-halving", korvel_render::engine::occlusion::depth_halving_source(false)},
        {"occlusion-depth-halving-multisampled", korvel_render::engine::occlusion::depth_halving_source(true)},
        {"occlusion-upsample", korvel_render::engine::occlusion::upsample_source(false)},
        {"occlusion-upsample-multisampled", korvel_render::engine::occlusion::upsample_source(true)},
        {"occlusion-first-sample", korvel_render::engine::occlusion::first_sample_source()},
        {"bloom-first", korvel_render::engine::bloom::first_level_source(true)},
        {"bloom-first-without-threshold", korvel_render::engine::bloom::first_level_source(false)},
        {"bloom-halving", korvel_render::engine::bloom::halving_source()},
        {"bloom-halving-pair", korvel_render::engine::bloom::halving_pair_source()},
        {"bloom-halving-pair-small-levels", korvel_render::engine::bloom::halving_pair_source(true)},
        {"bloom-up-pair", korvel_render::engine::bloom::up_pair_source()},
        {"bloom-up", korvel_render::engine::bloom::up_source()},
        {"bloom-small-levels", korvel_render::engine::bloom::small_levels_source()},
        {"bloom-spread", korvel_render::engine::bloom::spread_source()},
        {"bloom-tent", korvel_render::engine::bloom::tent_source()},
        {"bloom-tented-spread", korvel_render::engine::bloom::tented_spread_source()}};
    for (const auto& [name, source] : compute) EXPECT_EQ(check(*tool, dir, name + ".comp", source), "") << name;
    // Labels name the pipelines in the cache: every variant has its own.
    for (std::size_t i = 0; i < programs.size(); ++i)
        for (std::size_t j = i + 1; j < programs.size(); ++j) EXPECT_NE(programs[i].label, programs[j].label);
    std::filesystem::remove_all(dir);
}

// The environment filter's programs and the atmosphere's (the picture's sky as one program or as its
// grid's, one for each part of the procedural sky it may leave out, and march's, its aerial
// perspective single-sampled and multisampled, the cube's, and the two that make the sky's grid).
TEST(ShaderVariants, TheEnvironmentFilterAndAtmosphereProgramsCompileWithTheReferenceCompiler) {
    const auto tool = validator();
    if (!tool) GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    const auto dir = std::filesystem::temp_directory_path() / ("korvel-environment-programs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto programs = korvel_render::gl::environment_programs();
    EXPECT_EQ(programs.size(), 8u) << "four passes, drawn a face at a time or a level at a time";
    namespace atmosphere = korvel_render::gl::atmosphere;
    for (auto& p : atmosphere::screen_pipelines()) programs.push_back(std::move(p));
    programs.push_back(atmosphere::cube_pipeline());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const auto& p = programs[i];
        EXPECT_EQ(check(*tool, dir, std::to_string(i) + ".vert", p.vertex), "") << p.label << " (vertex)";
        EXPECT_EQ(check(*tool, dir, std::to_string(i) + ".frag", p.fragment), "") << p.label << " (fragment)";
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(programs[j].label, p.label);
    }
    int n = 0;
    for (const auto& source : atmosphere::sky_grid_sources())
        EXPECT_EQ(check(*tool, dir, "sky" + std::to_string(n++) + ".comp", source), "") << "the sky grid's program " << n;
    std::filesystem::remove_all(dir);
}

// The validator is what the check trusts: a stage it must refuse is refused.
TEST(ShaderVariants, TheReferenceCompilerRefusesABrokenStage) {
    const auto tool = validator();
    if (!tool) GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    const auto dir = std::filesystem::temp_directory_path() / ("korvel-shader-broken-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_NE(check(*tool, dir, "broken.frag", "#version 450 core\nvoid main() { undeclared = 1.0; }\n"), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
