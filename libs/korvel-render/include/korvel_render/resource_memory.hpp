#pragma once
// Mesh memory accounting: every byte the renderer puts on the GPU for meshes is charged to the
// resource ledger. Admission leases a generous estimate; once the mesh allocator has placed the
// mesh, `reconcile` replaces it by one lease per shared slab, one per buffer of its own and one
// small lease per mesh, and retires the leases of slabs and meshes the allocator has freed.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::resource_memory {

using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceLedger;

namespace limits {
inline constexpr std::uint64_t slab_bytes = 4'194'304;          // every shared slab is 4 MiB
inline constexpr std::uint64_t slab_host_bytes = 5'242'880;     // a slab's charge on the host side
inline constexpr std::uint64_t own_buffer_host_bytes = 4'096;
inline constexpr std::uint64_t mesh_host_bytes = 4'096;
inline constexpr std::uint64_t base_host_bytes = 65'536;
inline constexpr std::size_t pending_meshes = 128;
inline constexpr std::uint32_t max_vertex_stride = 256;
inline constexpr std::uint64_t retire_delay = 2;
}  // namespace limits

namespace texts {
inline constexpr std::string_view unavailable = "Mesh memory accounting unavailable";
inline constexpr std::string_view queue_full = "Mesh allocation admission queue is full";
inline constexpr std::string_view stride = "Stream mesh vertex stride exceeds admitted layout";
inline constexpr std::string_view size_overflow = "Mesh allocation size overflow";
inline constexpr std::string_view empty = "Stream mesh cannot allocate empty data";
inline constexpr std::string_view buffer_overflow = "Mesh buffer overflow";
inline constexpr std::string_view host_overflow = "Mesh host allocation overflow";
inline constexpr std::string_view device_overflow = "Mesh device allocation overflow";
inline constexpr std::string_view upload_overflow = "Mesh upload size overflow";
inline constexpr std::string_view alignment_overflow = "Upload staging alignment overflow";
inline constexpr std::string_view allocation_overflow = "Upload allocation size overflow";
inline constexpr std::string_view metadata_overflow = "Upload metadata overflow";
inline constexpr std::string_view pending_index = "Mesh pending index is inconsistent";
inline constexpr std::string_view image_layout = "Stream image exceeds admitted 2D mip layout";
inline constexpr std::string_view image_format = "Unsupported stream texture format";
inline constexpr std::string_view image_overflow = "Image allocation overflow";
inline constexpr std::string_view image_staging_overflow = "Image staging allocation overflow";
inline constexpr std::string_view image_payload = "Stream image payload does not match allocation";
}  // namespace texts

struct Estimate {
    std::uint64_t host = 0;
    std::uint64_t device = 0;
    bool operator==(const Estimate&) const = default;
};

// The estimate of one vertex or index block of `bytes`.
std::expected<Estimate, std::string> buffer_estimate(std::uint64_t bytes);
std::expected<Estimate, std::string> add_estimate(Estimate total, Estimate addition);
// A lease of category 5 for an upload of `bytes` through staging memory.
std::expected<Lease, std::string> staging_lease(const ResourceLedger& ledger, std::uint64_t bytes);

struct PendingMesh {
    gpu::AssetId mesh;
    Lease lease;
};

struct MeshMemoryState {
    std::vector<PendingMesh> pending;
    std::map<std::uint32_t, Lease> slabs;
    std::map<gpu::AssetId, Lease> meshes;
    model::target::fixed_memory::RetiringQueue retiring;
    std::optional<std::string> failure;  // once set, admissions fail with it
    std::optional<Lease> base;
};

// A handle on the one shared state; copies share it.
struct MeshMemory {
    std::shared_ptr<korvel_base::PoisonMutex<MeshMemoryState>> state =
        std::make_shared<korvel_base::PoisonMutex<MeshMemoryState>>();
};

struct AdmittedMesh {
    Lease mesh;     // the estimate, category 3
    Lease staging;  // category 5
};

// Admits a mesh of `vertex_count` vertices of `stride` bytes and `index_bytes` of indices (0: drawn
// without indices) for upload.
std::expected<AdmittedMesh, std::string> admit_stream_mesh(const MeshMemory& memory, const ResourceLedger& ledger,
                                                           std::uint32_t stride, std::uint64_t vertex_count,
                                                           std::uint64_t index_bytes);
// Records an admitted mesh as pending until the allocator places it.
std::expected<void, std::string> record_pending(const MeshMemory& memory, gpu::AssetId mesh, Lease lease);

// The texel formats a stream image may name. Depth-stencil has no block layout a stream image
// can be uploaded in; it is refused like a format the device cannot sample.
enum class TextureFormat : std::uint8_t {
    Rgba8Srgb,
    Bc1Srgb,
    Bc3Srgb,
    Bc4,
    Bc7Srgb,
    Etc2Rgb8Srgb,
    Etc2Rgba8Srgb,
    Astc4x4Srgb,
    Depth24Stencil8,
    Rgba16Float,  // four 16-bit float channels: render targets that hold values, not colours
    R8Unorm,      // one linear 8-bit channel
};
enum class TextureDimension : std::uint8_t { D1, D2, D3 };

struct TextureDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 1;  // depth or array layers
    std::uint32_t levels = 1;
    std::uint32_t samples = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Srgb;
};

// A format's blocks: width and height in texels and bytes per block; none without a block layout.
struct BlockLayout {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t bytes = 4;
};
std::optional<BlockLayout> block_layout(TextureFormat format);
// The device feature a format needs to be sampled (0: every device samples it).
gpu::FeatureBits required_features(TextureFormat format);

struct AdmittedImage {
    Lease image;    // category 4: 4,096 host bytes and the payload's device bytes
    Lease staging;  // category 5: the upload's rows, each padded to 256 bytes
};

// Admits a 2D image of `description` with its tightly packed mip levels (`payload_bytes`) for
// upload. A format the device's `features` cannot sample is refused like an unknown one.
std::expected<AdmittedImage, std::string> admit_stream_image(const ResourceLedger& ledger,
                                                             const TextureDescription& description,
                                                             std::uint64_t payload_bytes,
                                                             gpu::FeatureBits features = ~gpu::FeatureBits{0});

// Every frame after the allocator has allocated and freed its slabs.
void reconcile(const MeshMemory& memory, const gpu::MeshAllocator& allocator, const completion::GpuCompletion& clock);

}  // namespace korvel_render::resource_memory
