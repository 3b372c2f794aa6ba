#pragma once
// The OpenGL declarations of the backend, and the owner of one GL object name.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <utility>

namespace korvel_render::gl::detail {

// One GL object name, deleted with its owner; moves hand the name on.
template <void (*Delete)(GLuint)>
class Name {
public:
    Name() = default;
    explicit Name(GLuint name) : name_(name) {}
    Name(Name&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    Name& operator=(Name&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    ~Name() { reset(); }
    GLuint get() const { return name_; }
    // Hands the name on to an owner of its own.
    [[nodiscard]] GLuint release() { return std::exchange(name_, 0); }
    void reset() {
        if (name_) Delete(name_);
        name_ = 0;
    }

private:
    GLuint name_ = 0;
};

inline void delete_texture(GLuint n) { glDeleteTextures(1, &n); }
inline void delete_renderbuffer(GLuint n) { glDeleteRenderbuffers(1, &n); }
inline void delete_framebuffer(GLuint n) { glDeleteFramebuffers(1, &n); }
inline void delete_buffer(GLuint n) { glDeleteBuffers(1, &n); }
inline void delete_vertex_array(GLuint n) { glDeleteVertexArrays(1, &n); }
inline void delete_program(GLuint n) { glDeleteProgram(n); }
inline void delete_shader(GLuint n) { glDeleteShader(n); }
inline void delete_sampler(GLuint n) { glDeleteSamplers(1, &n); }

using Texture = Name<&delete_texture>;
using Renderbuffer = Name<&delete_renderbuffer>;
using Framebuffer = Name<&delete_framebuffer>;
using Buffer = Name<&delete_buffer>;
using VertexArray = Name<&delete_vertex_array>;
using ProgramName = Name<&delete_program>;
using Shader = Name<&delete_shader>;
using Sampler = Name<&delete_sampler>;

// A single-level image clamped at its edges, filtered alike when minified and magnified.
inline Texture clamped_texture(GLenum format, GLsizei w, GLsizei h, GLint filter) {
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, 1, format, w, h);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return Texture(name);
}

// `count` vertices (of each of `instances`) drawn as `mode` with no attributes: the program's
// vertex stage makes them from gl_VertexID (and gl_InstanceID).
inline void draw_without_attributes(GLenum mode, GLsizei count, GLsizei instances = 1) {
    GLuint array = 0;
    glCreateVertexArrays(1, &array);
    VertexArray empty(array);
    glBindVertexArray(array);
    if (instances == 1)
        glDrawArrays(mode, 0, count);
    else
        glDrawArraysInstanced(mode, 0, count, instances);
    glBindVertexArray(0);
}

// One triangle over the whole view, its corners made by the vertex stage from gl_VertexID (the
// programs of the passes that cover the picture read no attributes).
inline void draw_full_view_triangle() { draw_without_attributes(GL_TRIANGLES, 3); }

}  // namespace korvel_render::gl::detail
