// The draw-variant warm-up: it draws on a context of its own on the frame thread's renderer, and
// on no other. The driver checks are skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "gl_context.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/warmup.hpp"

namespace {

using korvel_render::gl::DrawWarmup;

TEST(GlDrawWarmup, DrawsTheFinishOnAContextOfItsOwnWhileTheFrameThreadGoesOn) {
    NEED_GL_CONTEXT(c, "warm-up");
    const std::string renderer = korvel_render::gl::context_string(GL_RENDERER);
    auto warmup = DrawWarmup::start(renderer);
    ASSERT_TRUE(warmup);
    // The frame thread's context stays its own while the warm-up draws on another.
    EXPECT_EQ(korvel_render::gl::context_string(GL_RENDERER), renderer);
    EXPECT_EQ(warmup->wait(), std::nullopt);
    // Waiting again says the same.
    EXPECT_EQ(warmup->wait(), std::nullopt);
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
