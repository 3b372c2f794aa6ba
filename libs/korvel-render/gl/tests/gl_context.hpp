#pragma once
// The OpenGL checks' context: 4.5 core in a hidden 64 × 64 window on the test kit's virtual
// display, as the windowed host asks first, with what the driver offers. A check that needs it
// starts with NEED_GL_CONTEXT, which skips the check when no window can be made or the driver
// cannot draw the model view.
#include <gtest/gtest.h>

#include <string>

#include "korvel_render/gl/capabilities.hpp"
#include "korvel_testkit/gl_window.hpp"

namespace korvel_render::gl::testing {

class Context {
public:
    explicit Context(const char* title) : window_(title, 64, {{4, 5}}) {
        if (window_.ok()) caps_ = probe();
    }
    bool ok() const { return window_.ok(); }
    const std::string& why() const { return window_.why(); }
    const Capabilities& caps() const { return caps_; }

private:
    korvel_testkit::GlWindow window_;
    Capabilities caps_;
};

}  // namespace korvel_render::gl::testing

// Declares the context `c` in a window titled `title`, or skips the check.
#define NEED_GL_CONTEXT(c, title)                                             \
    ::korvel_render::gl::testing::Context c{title};                           \
    if (!c.ok()) GTEST_SKIP() << "no OpenGL window: " << c.why();             \
    if (!c.caps().model_view()) GTEST_SKIP() << "the driver offers " << c.caps().version
