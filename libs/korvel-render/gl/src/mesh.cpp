// Mesh buffers and their vertex array.
#include "korvel_render/gl/mesh.hpp"

#include <algorithm>

#include "gl.hpp"

namespace korvel_render::gl {

struct Mesh::State {
    detail::Buffer vertices, indices;
    detail::VertexArray array;
    std::uint64_t vertex_count = 0, index_count = 0;
};

Mesh::Mesh(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mesh::Mesh(Mesh&&) noexcept = default;
Mesh& Mesh::operator=(Mesh&&) noexcept = default;
Mesh::~Mesh() = default;

std::expected<Mesh, std::string> Mesh::upload(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    if (positions.size() % 3 != 0) return std::unexpected(std::string("mesh positions are not whole vertices"));
    const std::uint64_t vertex_count = positions.size() / 3;
    if (vertex_count == 0) return std::unexpected(std::string("mesh has no vertices"));
    if (vertex_count > limits::mesh_vertices || indices.size() > limits::mesh_indices)
        return std::unexpected(std::string("mesh exceeds the vertex or index limit"));
    // The GPU would read past the vertex buffer for an index outside it.
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= vertex_count; }))
        return std::unexpected(std::string("mesh index outside its vertices"));
    while (glGetError() != GL_NO_ERROR) {
    }
    auto s = std::make_unique<State>();
    s->vertex_count = vertex_count;
    s->index_count = indices.size();
    GLuint name = 0;
    glCreateBuffers(1, &name);
    s->vertices = detail::Buffer(name);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(positions.size_bytes()), positions.data(), 0);
    glCreateVertexArrays(1, &name);
    s->array = detail::VertexArray(name);
    glVertexArrayVertexBuffer(name, 0, s->vertices.get(), 0, 3 * sizeof(float));
    glEnableVertexArrayAttrib(name, 0);
    glVertexArrayAttribFormat(name, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(name, 0, 0);
    if (!indices.empty()) {
        GLuint index_buffer = 0;
        glCreateBuffers(1, &index_buffer);
        s->indices = detail::Buffer(index_buffer);
        glNamedBufferStorage(index_buffer, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(), 0);
        glVertexArrayElementBuffer(name, index_buffer);
    }
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the mesh"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the mesh (GL error " + std::to_string(e) + ")");
    return Mesh(std::move(s));
}

bool Mesh::indexed() const { return state_->index_count > 0; }

std::uint64_t Mesh::device_bytes() const { return state_->vertex_count * 3 * sizeof(float) + state_->index_count * sizeof(std::uint32_t); }

void Mesh::draw() const {
    glBindVertexArray(state_->array.get());
    if (state_->index_count > 0)
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(state_->index_count), GL_UNSIGNED_INT, nullptr);
    else
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(state_->vertex_count));
    glBindVertexArray(0);
}

}  // namespace korvel_render::gl
