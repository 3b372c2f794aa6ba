#pragma once
// Native sheet images: prepared sheet tiles (block-compressed pixel data) turned into GPU
// textures that the user interface can draw. Residency uploads a tile; the next `prepare` creates
// and registers its texture; `acknowledge`, once the device has the texture, marks the image
// ready and stamps its frame marker, which says when the GPU no longer needs the memory.
//
// `Images`, the native sheet host, is one per program and shared behind one poisoning lock; the
// host puts it into the UI's data store under "native-sheet-images" every frame. The ready flag
// and the frame marker of an image are atomics that the tile renderer reads without a lock.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::images {

inline constexpr std::string_view store_id = "native-sheet-images";

namespace limits {
// Uploads waiting for the next `prepare`; bounds the host memory of block data not yet on the GPU.
inline constexpr std::size_t pending_uploads = 32;
// The fixed host bytes counted for each image's record.
inline constexpr std::uint64_t record_bytes = 4'096;
// The largest padded width an upload may have.
inline constexpr std::uint64_t padded_width = (std::uint64_t{1} << 30) - 1;
}  // namespace limits

namespace texts {
inline constexpr std::string_view no_block_format =
    "Detailed sheets require GPU ASTC, BC7 or ETC2 compression; update the graphics driver or use a supported GPU";
inline constexpr std::string_view invalid_upload = "Invalid sheet image upload";
inline constexpr std::string_view host_unavailable = "Native sheet host unavailable";
inline constexpr std::string_view queue_unavailable = "Sheet upload queue unavailable";
inline constexpr std::string_view queue_full = "Sheet upload queue full";
inline constexpr std::string_view format_mismatch = "Sheet image does not match the enabled GPU compression format";
}  // namespace texts

// What the device can sample: its texture-compression capabilities.
struct BlockSupport {
    bool astc = false;  // ASTC LDR
    bool bc = false;    // the whole BC family: S3TC (BC1–BC3), RGTC (BC4, BC5) and BPTC (BC6H, BC7)
    bool etc2 = false;
    bool astc_decoded = false;  // ASTC is offered but held as RGBA8 texels (4 bytes a texel)
    bool operator==(const BlockSupport&) const = default;
};

// The capabilities as the renderer's feature bits; the block format for a device is
// `korvel_render::host::preferred_compression` of them: 0 (ASTC) when it has ASTC, else 2 (BC7)
// with BC, else 1 (ETC2) with ETC2, else 255 (none).
korvel_render::gpu::FeatureBits feature_bits(BlockSupport support);
inline constexpr std::uint8_t no_block_format = 255;

// The UI texture format of a tile block format code (None for a code outside the table).
ui::tk::BlockCompression compression_of(std::uint8_t code);

// One uploaded tile as residency keeps it. Shared: residency and the host hold it; the host
// holds only a weak reference once the texture exists, so dropping residency's share releases
// the texture in the next `prepare`.
class NativeSheetImage {
public:
    explicit NativeSheetImage(korvel_render::completion::GpuCompletion counters) : counters_(std::move(counters)) {}

    // The registered texture; nothing before `prepare` registered it (or when its lock is
    // poisoned).
    std::optional<ui::tk::TextureId> texture_id() const;
    // Set once the GPU texture exists.
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // 0 until acknowledged.
    std::uint64_t frame_marker() const { return marker_.load(std::memory_order_acquire); }
    // The image has a frame marker and the GPU has passed it.
    bool marker_reached() const {
        const std::uint64_t m = frame_marker();
        return m != 0 && counters_.released(m);
    }
    const korvel_render::completion::GpuCompletion& counters() const { return counters_; }

    // For the host only: stores the texture id, and marks the image ready with a fresh marker
    // (once; false when it already was).
    void set_texture_id(ui::tk::TextureId id);
    bool acknowledge();

private:
    korvel_render::completion::GpuCompletion counters_;
    mutable std::mutex texture_mutex_;
    std::optional<ui::tk::TextureId> texture_;
    std::atomic<bool> acknowledged_{false};
    std::atomic<std::uint64_t> marker_{0};
    std::atomic<bool> ready_{false};
};

// What `upload` gives for a tile.
struct UploadResult {
    std::shared_ptr<NativeSheetImage> image;
    // What the device holds: the block data's length, or 4 bytes a padded texel (64 a block)
    // where the device holds the blocks decoded.
    std::uint64_t device_bytes = 0;
    // The block data, a staging copy with rows aligned to 256 bytes and the record:
    // length + 256 × ⌈padded width ÷ 64⌉ × (padded height ÷ 4) + 4,096.
    std::uint64_t host_bytes = 0;
    float uv_scale_x = 1, uv_scale_y = 1;  // width ÷ padded width, height ÷ padded height
    std::uint8_t block_format = 0;
};

// The host bytes of an upload of `tile` (the figure of UploadResult).
std::uint64_t upload_host_bytes(const korvel_content::sheet_image::NativeSheetTile& tile);

// The host's state, behind its lock.
struct HostState {
    struct Pending {
        korvel_content::sheet_image::NativeSheetTile tile;
        std::shared_ptr<NativeSheetImage> image;
    };
    struct InFlight {
        ui::tk::TextureId texture;
        std::weak_ptr<NativeSheetImage> image;
    };
    std::vector<Pending> pending;
    std::vector<InFlight> in_flight;
    std::uint8_t block_format = no_block_format;
    // The device holds textures of `block_format` as RGBA8 texels (BlockSupport::astc_decoded).
    bool decoded = false;
    korvel_render::completion::GpuCompletion counters;
};

// The native sheet host: a shared handle (copies share one host).
class Images {
public:
    explicit Images(korvel_render::completion::GpuCompletion counters);
    korvel_base::PoisonMutex<HostState>& state() const { return *state_; }
    bool same_as(const Images& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<korvel_base::PoisonMutex<HostState>> state_;
};

// The host the data store holds, if any.
std::optional<Images> find(const ui::tk::Context& ctx);

// The device's block format code, or the failure text `texts::no_block_format` (also without a
// host, or when its lock is poisoned).
std::expected<std::uint8_t, std::string> block_format(const ui::tk::Context& ctx);

// The bytes the device holds for each 4-by-4 block of a tile in its block format: 16, or 64 where
// it holds the blocks decoded (also without a host, or when its lock is poisoned: 16).
std::uint64_t device_block_bytes(const ui::tk::Context& ctx);

// Queues `tile` for the next `prepare`; failures are the texts above.
std::expected<UploadResult, std::string> upload(const ui::tk::Context& ctx, korvel_content::sheet_image::NativeSheetTile tile);

// Every frame on the frame loop's thread, before the UI's output is taken: puts the host into
// the data store, sets the block format from `support`, unregisters the textures of images
// nobody holds any more, creates and registers the textures of pending uploads that are still
// wanted, and asks for another frame while a texture is not yet ready.
void prepare(const Images& images, ui::tk::Context& ctx, BlockSupport support);

// Every frame on the render side, after the device took the frame's textures: every in-flight
// image whose texture the device has prepared (`prepared`) and that still exists is marked ready
// with a freshly stamped marker, once. Nothing when `prepared` is empty.
void acknowledge(const Images& images, const std::set<ui::tk::TextureId>& prepared);

// The headless frame step, which has no render side: every in-flight image that still exists is
// marked ready with a stamped marker (once).
void acknowledge_all(const Images& images);

}  // namespace render::sheets::images
