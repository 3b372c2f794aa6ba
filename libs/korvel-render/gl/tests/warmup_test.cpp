// The draw-variant warm-up: it draws on a context of its own on the frame thread's renderer, and
// on no other, with the frame thread's kept programs. The driver checks are skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <filesystem>

#include "gl_context.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/program_binaries.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/warmup.hpp"

namespace {

using korvel_render::gl::DrawWarmup;

TEST(GlDrawWarmup, DrawsTheFinishAndALitModelFrameOnAContextOfItsOwnWhileTheFrameThreadGoesOn) {
    NEED_GL_CONTEXT(c, "warm-up");
    korvel_testkit::TempDir dir;
    const std::string renderer = korvel_render::gl::context_string(GL_RENDERER);
    auto warmup = DrawWarmup::start(renderer, dir / "programs");
    ASSERT_TRUE(warmup);
    // The frame thread's context stays its own while the warm-up draws on another.
    EXPECT_EQ(korvel_render::gl::context_string(GL_RENDERER), renderer);
    EXPECT_EQ(warmup->wait(), std::nullopt);
    // Waiting again says the same.
    EXPECT_EQ(warmup->wait(), std::nullopt);
    // The lit frame's draws, drawn beside the finish, are given to the rehearsal once both end.
    const auto drawn = warmup->drawn()();
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->empty());
    // The forward program it drew with is kept where the frame thread keeps its own, so that both
    // draw it as made from the same binary.
    const korvel_render::gl::ProgramBinaries binaries(dir / "programs");
    if (!binaries.usable()) GTEST_SKIP() << "the driver offers no program binaries";
    const auto forward = korvel_render::engine::shading::forward_pipeline();
    EXPECT_TRUE(std::filesystem::exists(dir / "programs" / (binaries.key({forward.label, forward.vertex, forward.fragment}) + ".bin")));
}

TEST(GlDrawWarmup, WarmsNothingForAnotherRenderer) {
    NEED_GL_CONTEXT(c, "warm-up elsewhere");
    auto warmup = DrawWarmup::start("a renderer of another device");
    ASSERT_TRUE(warmup);
    const auto why = warmup->wait();
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("not on a renderer of another device"), std::string::npos) << *why;
}

}  // namespace
