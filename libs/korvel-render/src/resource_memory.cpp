/*
 * Charges a ledger for meshes and images before their upload, then matches the mesh charges to
 * what the allocator really holds. Admission estimates sizes and reserves two leases, one for the
 * resource and one for its staging copy. A mesh's lease goes on to record_pending, and once the
 * allocator has placed the mesh, reconcile splits it into slab and mesh leases. Leases of dropped
 * slabs and meshes move to a retiring queue under a submission marker. The mesh path shares one
 * locked state, where a failure noted by reconcile blocks later mesh admissions; images touch only
 * the ledger.
 */
#include "korvel_render/resource_memory.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "korvel_content/preparation_budget.hpp"

namespace korvel_render::resource_memory {

namespace {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;
// Overflow checks subtract from this bound, as in a > largest - b, because testing a + b would
// already have wrapped.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
constexpr auto staging_category = static_cast<ResourceCategory>(5);

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<Lease, std::string> reserve(const ResourceLedger& ledger, ResourceCategory category, std::uint64_t host,
                                          std::uint64_t device) {
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(category, host, device);
    if (!lease) return std::unexpected(lease.error().message);
    return std::move(*lease);
}

// Moves the lease to its retiring stage and queues it two submissions ahead.
std::optional<std::string> retire(MeshMemoryState& s, Lease lease, const completion::GpuCompletion& clock) {
    // The stage changes before anything is queued, so a refused change leaves the queue and the
    // clock's wake mark untouched.
    if (auto moved = lease.advance(ResourceLifetime::PendingRelease); !moved) return moved.error().message;
    const std::uint64_t marker = completion::saturating_add(clock.submitted->load(), limits::retire_delay);
    clock.raise_wake(marker);
    s.retiring.push_back({marker, std::move(lease)});
    return std::nullopt;
}

// Splits a resident lease of (host, device) off `from`.
std::expected<Lease, std::string> split(Lease& from, std::uint64_t host, std::uint64_t device) {
    auto part = from.partition(host, device, ResourceCategory::ModelScene);
    if (!part) return std::unexpected(part.error().message);
    // The part is handed out only once it is Retained; `from` has shrunk by then, even if this
    // step fails.
    if (auto moved = part->advance(ResourceLifetime::Retained); !moved) return std::unexpected(moved.error().message);
    return std::move(*part);
}

}  // namespace

// Below slab_bytes a buffer is charged as a whole slab, however small, since it may be the one
// that makes the allocator open a new slab. From slab_bytes up it is charged its own size plus
// 1,024 device bytes.
std::expected<Estimate, std::string> buffer_estimate(std::uint64_t bytes) {
    if (bytes == 0) return fail(texts::empty);
    if (bytes < limits::slab_bytes) return Estimate{limits::slab_host_bytes, limits::slab_host_bytes};
    if (bytes > largest - 1'024) return fail(texts::buffer_overflow);
    return Estimate{limits::own_buffer_host_bytes, bytes + 1'024};
}

// Both sums are checked before either is formed, so a refused addition yields no partly added
// total.
std::expected<Estimate, std::string> add_estimate(Estimate total, Estimate addition) {
    if (total.host > largest - addition.host) return fail(texts::host_overflow);
    if (total.device > largest - addition.device) return fail(texts::device_overflow);
    return Estimate{total.host + addition.host, total.device + addition.device};
}

// Rounds up to 256 and reserves three times that on the host and once on the device, plus 4,096
// each. For 1,000 bytes, aligned is 1,024, so the host share is 7,168 and the device share 5,120.
std::expected<Lease, std::string> staging_lease(const ResourceLedger& ledger, std::uint64_t bytes) {
    if (bytes > largest - 255) return fail(texts::alignment_overflow);
    const std::uint64_t aligned = (bytes + 255) / 256 * 256;
    if (aligned > (largest - 4'095) / 3) return fail(texts::allocation_overflow);
    if (bytes > largest - 4'351) return fail(texts::metadata_overflow);
    return reserve(ledger, staging_category, 3 * aligned + 4'096, aligned + 4'096);
}

std::expected<AdmittedMesh, std::string> admit_stream_mesh(const MeshMemory& memory, const ResourceLedger& ledger,
                                                           std::uint32_t stride, std::uint64_t vertex_count,
                                                           std::uint64_t index_bytes) {
    // 1.
    auto guard = memory.state->lock();
    if (!guard) return fail(texts::unavailable);
    MeshMemoryState& s = **guard;
    if (s.failure) return std::unexpected(*s.failure);
    // Refusing here avoids reserving memory for a mesh that record_pending would turn away. The
    // lock is dropped between the two calls, so record_pending has to check again.
    if (s.pending.size() >= limits::pending_meshes) return fail(texts::queue_full);
    // 2.
    if (!s.base) {
        // Reserved once, by the first mesh to get this far, and kept in the shared state even if
        // that mesh is refused below.
        auto base = reserve(ledger, ResourceCategory::ModelInstances, limits::base_host_bytes, 0);
        if (!base) return std::unexpected(std::move(base).error());
        s.base = std::move(*base);
    }
    // 3.
    if (stride < 1 || stride > limits::max_vertex_stride) return fail(texts::stride);
    std::uint64_t vertex_bytes = 0;
    // The product is checked because vertex_count is a full 64-bit input; a wrapped size would
    // reserve far too little. A count of zero passes here and is refused on the next line.
    if (__builtin_mul_overflow(std::uint64_t{stride}, vertex_count, &vertex_bytes)) return fail(texts::size_overflow);
    if (vertex_bytes == 0) return fail(texts::empty);
    // 4. A mesh drawn without indices has no index block to estimate.
    auto total = buffer_estimate(vertex_bytes);
    if (!total) return std::unexpected(std::move(total).error());
    if (index_bytes > 0) {
        auto index = buffer_estimate(index_bytes);
        if (!index) return std::unexpected(std::move(index).error());
        total = add_estimate(*total, *index);
        if (!total) return std::unexpected(std::move(total).error());
    }
    // The mesh_host_bytes added here are what reconcile later splits off as the mesh's own lease,
    // and the slab on top is headroom. The total has to cover every new slab the mesh causes, or a
    // split in reconcile fails.
    for (Estimate extra : {Estimate{limits::slab_host_bytes, limits::slab_host_bytes}, Estimate{limits::mesh_host_bytes, 0}}) {
        total = add_estimate(*total, extra);
        if (!total) return std::unexpected(std::move(total).error());
    }
    auto mesh = reserve(ledger, ResourceCategory::ModelScene, total->host, total->device);
    if (!mesh) return std::unexpected(std::move(mesh).error());
    // 5.
    if (vertex_bytes > largest - index_bytes) return fail(texts::upload_overflow);
    // Vertices and indices share one staging lease. With stride 32, 1,000 vertices and 6,000 index
    // bytes, 38,000 bytes are staged, which staging_lease rounds to 38,144.
    auto staging = staging_lease(ledger, vertex_bytes + index_bytes);
    if (!staging) return std::unexpected(std::move(staging).error());
    return AdmittedMesh{std::move(*mesh), std::move(*staging)};
}

// Gives block width, block height and bytes per block; uncompressed formats count as 1 by 1
// blocks. No layout means the format can't be streamed, so admit_stream_image refuses it.
std::optional<BlockLayout> block_layout(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Srgb: return BlockLayout{1, 1, 4};
        case TextureFormat::Bc1Srgb:
        case TextureFormat::Bc4:
        case TextureFormat::Etc2Rgb8Srgb: return BlockLayout{4, 4, 8};
        case TextureFormat::Bc3Srgb:
        case TextureFormat::Bc7Srgb:
        case TextureFormat::Etc2Rgba8Srgb:
        case TextureFormat::Astc4x4Srgb: return BlockLayout{4, 4, 16};
        case TextureFormat::Depth24Stencil8: return std::nullopt;
        case TextureFormat::Rgba16Float: return BlockLayout{1, 1, 8};
        case TextureFormat::R8Unorm: return BlockLayout{1, 1, 1};
    }
    return std::nullopt;
}

// Returns a mask whose bits must all be present in the device's features. Zero asks for nothing,
// so the caller's test passes on any device.
gpu::FeatureBits required_features(TextureFormat format) {
    switch (format) {
        case TextureFormat::Bc1Srgb:
        case TextureFormat::Bc3Srgb:
        case TextureFormat::Bc4:
        case TextureFormat::Bc7Srgb: return gpu::features::texture_compression_bc;
        case TextureFormat::Etc2Rgb8Srgb:
        case TextureFormat::Etc2Rgba8Srgb: return gpu::features::texture_compression_etc2;
        case TextureFormat::Astc4x4Srgb: return gpu::features::texture_compression_astc;
        default: return 0;
    }
}

// Computes the exact payload size and the padded staging size level by level. A 10 by 10 Bc1Srgb
// image with two levels has 3 by 3 and 2 by 2 blocks: 72 + 32 = 104 tight bytes, but 768 + 512 =
// 1,280 staged, as each row of blocks is padded to 256.
std::expected<AdmittedImage, std::string> admit_stream_image(const ResourceLedger& ledger,
                                                             const TextureDescription& d,
                                                             std::uint64_t payload_bytes, gpu::FeatureBits features) {
    // 1.
    if (d.dimension != TextureDimension::D2 || d.layers != 1 || d.samples != 1 || d.width == 0 || d.height == 0 ||
        d.levels >= 33)
        return fail(texts::image_layout);
    // 2.
    const auto block = block_layout(d.format);
    if (!block || (features & required_features(d.format)) != required_features(d.format)) return fail(texts::image_format);
    // 3.
    std::uint64_t tight = 0;
    std::uint64_t staged = 0;
    for (std::uint32_t i = 0; i < d.levels; ++i) {
        // Small levels stop at one texel per side, so a long narrow image keeps a size of at least
        // 1. The limit on levels keeps the shift at 31 or less.
        const std::uint64_t w = std::max<std::uint64_t>(d.width >> i, 1);
        const std::uint64_t h = std::max<std::uint64_t>(d.height >> i, 1);
        const std::uint64_t row = std::uint64_t{block->bytes} * ((w + block->width - 1) / block->width);
        const std::uint64_t rows = (h + block->height - 1) / block->height;
        std::uint64_t level = 0;
        if (__builtin_mul_overflow(row, rows, &level) || __builtin_add_overflow(tight, level, &tight))
            return fail(texts::image_overflow);
        const std::uint64_t padded = (row + 255) / 256 * 256;  // row ≤ 16 × 2^30, never near the top
        std::uint64_t staged_level = 0;
        if (__builtin_mul_overflow(padded, rows, &staged_level) || __builtin_add_overflow(staged, staged_level, &staged))
            return fail(texts::image_staging_overflow);
    }
    // 4.
    if (tight == 0 || payload_bytes != tight) return fail(texts::image_payload);
    // 5.
    auto image = reserve(ledger, ResourceCategory::ModelTextures, 4'096, payload_bytes);
    if (!image) return std::unexpected(std::move(image).error());
    // 6.
    auto staging = staging_lease(ledger, staged);
    if (!staging) {
        // The image reservation is given back at once, since without staging memory the upload
        // can't go ahead.
        image->release();
        return std::unexpected(std::move(staging).error());
    }
    // 7.
    return AdmittedImage{std::move(*image), std::move(*staging)};
}

// Takes over the mesh lease from admit_stream_mesh; reconcile finds the record by its mesh id. A
// mesh that never gets a vertex slab keeps both its lease and its place in the queue.
std::expected<void, std::string> record_pending(const MeshMemory& memory, gpu::AssetId mesh, Lease lease) {
    auto guard = memory.state->lock();
    if (!guard) return fail(texts::unavailable);
    if ((*guard)->pending.size() >= limits::pending_meshes) return fail(texts::queue_full);
    (*guard)->pending.push_back({mesh, std::move(lease)});
    return {};
}

void reconcile(const MeshMemory& memory, const gpu::MeshAllocator& allocator, const completion::GpuCompletion& clock) {
    // 1.
    auto guard = memory.state->lock();
    // Without the lock nothing is changed, and the work is left to a later call.
    if (!guard) return;
    MeshMemoryState& s = **guard;
    auto stop = [&](std::string text) { s.failure = std::move(text); };
    // 2.
    model::target::fixed_memory::retire_completed(s.retiring, clock);
    // 3. Slabs the allocator dropped.
    std::vector<std::uint32_t> stale_slabs;
    for (const auto& [id, lease] : s.slabs)
        if (!allocator.slab(id)) stale_slabs.push_back(id);
    // The ids were collected first because erasing from the map while looping over it would
    // invalidate the iterator.
    for (std::uint32_t id : stale_slabs) {
        Lease lease = std::move(s.slabs.at(id));
        s.slabs.erase(id);
        if (auto failed = retire(s, std::move(lease), clock)) return stop(std::move(*failed));
    }
    // 4.
    if (s.retiring.capacity() > 128 && s.retiring.capacity() > 2 * s.retiring.size()) {
        // Rebuilds the queue when more than half its room is idle, so a burst of releases doesn't
        // hold memory for good. At capacity 256, 100 entries trigger it and 128 don't.
        model::target::fixed_memory::RetiringQueue exact;
        exact.reserve(s.retiring.size());
        for (auto& entry : s.retiring) exact.push_back(std::move(entry));
        s.retiring = std::move(exact);
    }
    // 5. Meshes the allocator no longer holds.
    std::vector<gpu::AssetId> stale_meshes;
    for (const auto& [id, lease] : s.meshes)
        if (!allocator.holds(id)) stale_meshes.push_back(id);
    for (const auto& id : stale_meshes) {
        Lease lease = std::move(s.meshes.at(id));
        s.meshes.erase(id);
        if (auto failed = retire(s, std::move(lease), clock)) return stop(std::move(*failed));
    }
    // 6. Pending meshes the allocator has placed.
    std::size_t i = 0;
    while (i < s.pending.size()) {
        const gpu::MeshSlabs placed = allocator.slabs_of(s.pending[i].mesh);
        if (!placed.vertex) {
            ++i;
            continue;
        }
        std::vector<std::uint32_t> slabs{*placed.vertex};
        if (placed.index) slabs.push_back(*placed.index);
        slabs.insert(slabs.end(), placed.others.begin(), placed.others.end());
        // Every new slab needs its GPU buffer before the record is converted.
        std::vector<std::pair<std::uint32_t, gpu::Slab>> fresh;
        bool complete = true;
        for (std::uint32_t id : slabs) {
            // Slabs are shared, so one that already has a lease isn't charged again. The search in
            // `fresh` covers a mesh whose vertices and indices lie in the same slab.
            if (s.slabs.contains(id) || std::any_of(fresh.begin(), fresh.end(), [&](const auto& f) { return f.first == id; }))
                continue;
            auto slab = allocator.slab(id);
            if (!slab || !slab->buffer_size) {
                complete = false;
                break;
            }
            fresh.emplace_back(id, *slab);
        }
        // Nothing has been split yet, so the record waits whole for a later call.
        if (!complete) {
            ++i;
            continue;
        }
        if (i >= s.pending.size()) return stop(std::string(texts::pending_index));
        PendingMesh& record = s.pending[i];
        for (const auto& [id, slab] : fresh) {
            // The host share follows the same two cases as buffer_estimate, while the device share
            // is the buffer's real size.
            const std::uint64_t host = slab.large ? limits::own_buffer_host_bytes : limits::slab_host_bytes;
            auto lease = split(record.lease, host, *slab.buffer_size);
            if (!lease) return stop(std::move(lease).error());
            s.slabs.insert_or_assign(id, std::move(*lease));
        }
        auto own = split(record.lease, limits::mesh_host_bytes, 0);
        if (!own) return stop(std::move(own).error());
        s.meshes.insert_or_assign(record.mesh, std::move(*own));
        // The last record takes this one's place and is examined next.
        PendingMesh done = std::move(s.pending[i]);
        if (i + 1 != s.pending.size()) s.pending[i] = std::move(s.pending.back());
        s.pending.pop_back();
        // Returns what the estimate held beyond real use. A small mesh without indices reserves
        // two slabs plus mesh_host_bytes; if its slab was already charged, both slab shares go
        // back.
        done.lease.release();
    }
}

}  // namespace korvel_render::resource_memory
