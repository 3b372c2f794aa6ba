#pragma once
// The GPU side as the renderer's memory and completion steps see it: narrow interfaces that the
// host implements over its device (and tests over fakes).
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel_render::gpu {

// The device's portable feature bits that the renderer reads.
using FeatureBits = std::uint64_t;
namespace features {
// BC1–BC7: the device samples S3TC, RGTC and BPTC textures.
inline constexpr FeatureBits texture_compression_bc = 1u << 2;
inline constexpr FeatureBits texture_compression_etc2 = 1u << 3;
inline constexpr FeatureBits texture_compression_astc = 1u << 4;
}  // namespace features

// The render queue: a one-shot callback run once all work submitted before its registration has
// finished on the GPU, on whichever thread observes that; and a poll that never waits, during
// which callbacks of work already finished run.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void on_submitted_work_done(std::function<void()> done) = 0;
    virtual void poll() = 0;
};

// The render pipeline cache: how many pipelines it still waits for, and the error text of the
// first pipeline in a failed state.
class PipelineCache {
public:
    virtual ~PipelineCache() = default;
    virtual std::uint64_t waiting() const = 0;
    virtual std::optional<std::string> first_failure() const = 0;
};

// An asset identifier: a form tag and either an index form (index, generation) or a 128-bit
// identifier (high, low).
struct AssetId {
    std::uint8_t form = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const AssetId&) const = default;
    static AssetId index(std::uint32_t index, std::uint32_t generation) { return {0, index, generation}; }
};

// Meshes and images the GPU side has prepared.
class PreparedMeshes {
public:
    virtual ~PreparedMeshes() = default;
    // None: not prepared; else whether the mesh is drawn with indices.
    virtual std::optional<bool> indexed(const AssetId& mesh) const = 0;
};
class PreparedImages {
public:
    virtual ~PreparedImages() = default;
    virtual bool prepared(const AssetId& image) const = 0;
};

// A slab of the mesh allocator.
struct Slab {
    bool large = false;                       // holds one large block (a buffer of its own)
    std::optional<std::uint64_t> buffer_size;  // none until its GPU buffer exists
};

// Where the allocator placed a mesh's data: the vertex slab (none until placed) and up to three
// slabs of its other data classes, the index data among them.
struct MeshSlabs {
    std::optional<std::uint32_t> vertex;
    std::optional<std::uint32_t> index;
    std::vector<std::uint32_t> others;  // besides vertex and index, at most two
};

class MeshAllocator {
public:
    virtual ~MeshAllocator() = default;
    virtual MeshSlabs slabs_of(const AssetId& mesh) const = 0;
    // Whether the allocator holds the mesh at all.
    virtual bool holds(const AssetId& mesh) const = 0;
    // None when the allocator no longer has the slab.
    virtual std::optional<Slab> slab(std::uint32_t id) const = 0;
};

}  // namespace korvel_render::gpu
