// Program binaries kept across runs: a program linked once is made from its kept binary on the
// next start, with the same interface; a kept file that is damaged or of another driver is
// removed and the program compiled (and kept) again; the model device keeps its pipelines'
// programs. Skipped when no display can be made or the driver offers no binaries.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/program_binaries.hpp"
#include "korvel_testkit/testkit.hpp"
#include "gl_context.hpp"
#include "gl_pipeline.hpp"

namespace program_binaries_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;

#undef NEED_CONTEXT
#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "program binaries")

gl::ProgramSource forward() {
    const ed::PipelineDesc desc = korvel_render::engine::shading::forward_pipeline();
    return {desc.label, desc.vertex, desc.fragment};
}

// The active uniforms' names and locations, which the device sets values by.
std::vector<std::pair<std::string, GLint>> interface_of(GLuint program) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    std::vector<std::pair<std::string, GLint>> out;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        glGetProgramResourceName(program, GL_UNIFORM, static_cast<GLuint>(i), sizeof name, nullptr, name);
        out.emplace_back(name, glGetProgramResourceLocation(program, GL_UNIFORM, name));
    }
    return out;
}

gl::Program linked(const gl::ProgramSource& source, gl::ProgramBinaries& binaries) {
    gl::Program program = gl::Program::start(source, &binaries);
    while (program.poll(false) == gl::ProgramState::Creating) {
    }
    return program;
}

TEST(GlProgramBinaries, AKeptProgramIsMadeFromItsBinaryAndADamagedOneIsCompiledAgain) {
    NEED_CONTEXT(c);
    korvel_testkit::TempDir dir;
    const gl::ProgramSource source = forward();
    gl::ProgramBinaries first(dir / "programs");
    if (!first.usable()) GTEST_SKIP() << "the driver offers no program binaries";
    const std::filesystem::path file = dir / "programs" / (first.key(source) + ".bin");

    const gl::Program compiled = linked(source, first);
    ASSERT_EQ(compiled.state(), gl::ProgramState::Ok) << compiled.error();
    EXPECT_EQ(first.stored(), 1u);
    EXPECT_EQ(first.loaded(), 0u);
    ASSERT_TRUE(std::filesystem::exists(file));

    // The next start: the binary, with the interface the compiled program has.
    gl::ProgramBinaries second(dir / "programs");
    const gl::Program kept = linked(source, second);
    ASSERT_EQ(kept.state(), gl::ProgramState::Ok) << kept.error();
    EXPECT_EQ(second.loaded(), 1u);
    EXPECT_EQ(second.stored(), 0u);
    EXPECT_EQ(interface_of(kept.id()), interface_of(compiled.id()));
    // Another source is another program, compiled.
    gl::ProgramSource changed = source;
    changed.fragment += "\n// changed\n";
    EXPECT_NE(second.key(changed), second.key(source));

    // Damaged files (a flipped payload byte, a cut one, a foreign one): compiled again and kept anew.
    const auto whole = std::filesystem::file_size(file);
    for (int damage = 0; damage < 3; ++damage) {
        SCOPED_TRACE("damage " + std::to_string(damage));
        {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            if (damage == 0) {
                f.seekp(static_cast<std::streamoff>(whole - 1));
                f.put('\x5A');
            } else if (damage == 2) {
                f.seekp(0);
                f.write("NOTOURS!", 8);
            }
        }
        if (damage == 1) std::filesystem::resize_file(file, whole / 2);
        gl::ProgramBinaries again(dir / "programs");
        const gl::Program recompiled = linked(source, again);
        ASSERT_EQ(recompiled.state(), gl::ProgramState::Ok) << recompiled.error();
        EXPECT_EQ(again.loaded(), 0u);
        EXPECT_EQ(again.stored(), 1u);
        EXPECT_EQ(std::filesystem::file_size(file), whole);
    }
    // No half-written files are left beside the kept ones.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "programs"))
        EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();
}

TEST(GlProgramBinaries, TheModelDeviceKeepsItsPipelinesPrograms) {
    NEED_CONTEXT(c);
    korvel_testkit::TempDir dir;
    for (int start = 0; start < 2; ++start) {
        gl::ModelDevice device(c.caps());
        device.keep_program_binaries(dir / "programs");
        if (!device.program_binaries()->usable()) GTEST_SKIP() << "the driver offers no program binaries";
        const auto id = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
        ASSERT_TRUE(id) << id.error();
        ASSERT_EQ(gl::testing::settled(device, *id).state, ed::PipelineState::Ok);
        EXPECT_EQ(device.program_binaries()->stored(), start == 0 ? 1u : 0u) << "start " << start;
        EXPECT_EQ(device.program_binaries()->loaded(), start == 0 ? 0u : 1u) << "start " << start;
    }
}

}  // namespace
}  // namespace program_binaries_test
