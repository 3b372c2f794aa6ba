#pragma once
// A mesh on the GPU: positions (three floats each) with optional 32-bit indices, in buffers of
// its own, and the vertex array that draws it.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace korvel_render::gl {

namespace limits {
// Vertices and indices of one mesh (a 4 GiB buffer is far past what one placed mesh holds).
inline constexpr std::uint64_t mesh_vertices = 1ull << 28;
inline constexpr std::uint64_t mesh_indices = 1ull << 30;
}  // namespace limits

class Mesh {
public:
    // Uploads `positions` (x, y, z per vertex) and `indices` (none: the vertices in order, as
    // triangles). Fails for a position count that is not a multiple of three, counts past the
    // limits, an index outside the vertices, and when the device has no memory for it.
    static std::expected<Mesh, std::string> upload(std::span<const float> positions, std::span<const std::uint32_t> indices);
    Mesh(Mesh&&) noexcept;
    Mesh& operator=(Mesh&&) noexcept;
    ~Mesh();

    bool indexed() const;
    std::uint64_t device_bytes() const;
    // Binds the vertex array and draws its triangles with the bound program.
    void draw() const;

private:
    struct State;
    explicit Mesh(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korvel_render::gl
