/*
 * Carries block-compressed sheet tiles from their producer to UI textures and tracks when each may
 * be used. prepare publishes the shared state in the UI context and chooses the block format;
 * upload then queues tiles of that format, and the next prepare turns the queue into textures.
 * Acknowledging an in-flight texture marks its image ready. The shared HostState is used under its
 * lock, and an image lives only as long as somebody outside the lists holds it.
 */
#include "render/sheets/images/native.hpp"

#include <algorithm>

#include "korvel_render/host.hpp"

#include "ui/sheet/sheet_store.hpp"

namespace render::sheets::images {

namespace {

using korvel_content::sheet_image::NativeSheetTile;

constexpr std::string_view texture_name = "native-sheet-tile";

}  // namespace

korvel_render::gpu::FeatureBits feature_bits(BlockSupport support) {
    namespace features = korvel_render::gpu::features;
    korvel_render::gpu::FeatureBits bits = 0;
    if (support.astc) bits |= features::texture_compression_astc;
    if (support.bc) bits |= features::texture_compression_bc;
    if (support.etc2) bits |= features::texture_compression_etc2;
    return bits;
}

// The renderer's format codes are the tile block formats.
static_assert(korvel_render::host::format::astc == korvel_content::sheet_image::astc_4x4_srgb);
static_assert(korvel_render::host::format::bc == korvel_content::sheet_image::bc7_srgb);
static_assert(korvel_render::host::format::etc2 == korvel_content::sheet_image::etc2_rgba8_srgb);
static_assert(korvel_render::host::format::none == no_block_format);

// A code outside the three block formats gives None rather than an error; upload has already
// turned away tiles whose code differs from the host's.
ui::tk::BlockCompression compression_of(std::uint8_t code) {
    switch (code) {
    case korvel_content::sheet_image::astc_4x4_srgb: return ui::tk::BlockCompression::Astc4x4Srgb;
    case korvel_content::sheet_image::etc2_rgba8_srgb: return ui::tk::BlockCompression::Etc2Rgba8Srgb;
    case korvel_content::sheet_image::bc7_srgb: return ui::tk::BlockCompression::Bc7Srgb;
    default: return ui::tk::BlockCompression::None;
    }
}

std::optional<ui::tk::TextureId> NativeSheetImage::texture_id() const {
    std::lock_guard lock(texture_mutex_);
    return texture_;
}

void NativeSheetImage::set_texture_id(ui::tk::TextureId id) {
    std::lock_guard lock(texture_mutex_);
    texture_ = id;
}

bool NativeSheetImage::acknowledge() {
    // The exchange lets only the first caller through, so a repeated acknowledgement cannot move
    // the marker to a later serial.
    if (acknowledged_.exchange(true, std::memory_order_acq_rel)) return false;
    // The marker is in place before the image reads as ready.
    marker_.store(counters_.retire_serial(), std::memory_order_release);
    // The release order means that a reader who sees true through an acquiring load also sees the
    // marker stored before it.
    ready_.store(true, std::memory_order_release);
    return true;
}

std::uint64_t upload_host_bytes(const NativeSheetTile& tile) {
    // Rows of blocks are rounded up to 256 bytes: 64 pixels are 16 blocks of 16 bytes. A padded
    // tile of 100 × 100 takes 2 × 256 bytes for each of 25 block rows, 12,800 in all, though its
    // blocks fill only 10,000.
    const std::uint64_t staging = 256 * ((std::uint64_t{tile.padded_width} + 63) / 64) * (std::uint64_t{tile.padded_height} / 4);
    return tile.data.size() + staging + limits::record_bytes;
}

// The state starts without a block format, so upload refuses every tile until prepare has chosen
// one.
Images::Images(korvel_render::completion::GpuCompletion counters)
    : state_(std::make_shared<korvel_base::PoisonMutex<HostState>>(HostState{{}, {}, no_block_format, false, std::move(counters)})) {}

std::optional<Images> find(const ui::tk::Context& ctx) { return ui::native_sheet_images(ctx); }

std::expected<std::uint8_t, std::string> block_format(const ui::tk::Context& ctx) {
    auto images = find(ctx);
    if (!images) return std::unexpected(std::string(texts::no_block_format));
    auto guard = images->state().lock();
    if (!guard || (*guard)->block_format == no_block_format) return std::unexpected(std::string(texts::no_block_format));
    return (*guard)->block_format;
}

std::uint64_t device_block_bytes(const ui::tk::Context& ctx) {
    auto images = find(ctx);
    if (!images) return 16;
    auto guard = images->state().lock();
    // A 4 × 4 block takes 16 bytes compressed, or 64 once decoded to four bytes per pixel. The
    // compressed figure is also the answer when the state cannot be reached.
    return guard && (*guard)->decoded ? 64 : 16;
}

std::expected<UploadResult, std::string> upload(const ui::tk::Context& ctx, NativeSheetTile tile) {
    if (!korvel_content::sheet_image::is_valid_tile(tile)) return std::unexpected(std::string(texts::invalid_upload));
    auto images = find(ctx);
    if (!images) return std::unexpected(std::string(texts::host_unavailable));
    auto guard = images->state().lock();
    if (!guard) return std::unexpected(std::string(texts::queue_unavailable));
    HostState& host = **guard;
    // The queue is emptied only by prepare, so without this limit it would grow for as long as no
    // frame runs.
    if (host.pending.size() >= limits::pending_uploads) return std::unexpected(std::string(texts::queue_full));
    auto image = std::make_shared<NativeSheetImage>(host.counters);
    if (host.block_format == no_block_format || host.block_format != tile.block_format)
        return std::unexpected(std::string(texts::format_mismatch));
    UploadResult result;
    result.image = image;
    // Decoding turns each 16-byte block into 64 bytes, hence the factor 4.
    result.device_bytes = host.decoded ? tile.data.size() * 4 : tile.data.size();
    result.host_bytes = upload_host_bytes(tile);
    // The part of the padded texture that holds the picture: a width of 250 padded to 252 gives
    // about 0.992, so drawing leaves the padding out.
    result.uv_scale_x = static_cast<float>(tile.width) / static_cast<float>(tile.padded_width);
    result.uv_scale_y = static_cast<float>(tile.height) / static_cast<float>(tile.padded_height);
    result.block_format = tile.block_format;
    // The tile is moved last because the sizes above are read from it. The caller's result and the
    // queue now share the image, which is how prepare can tell whether the caller let go.
    host.pending.push_back({std::move(tile), std::move(image)});
    return result;
}

void prepare(const Images& images, ui::tk::Context& ctx, BlockSupport support) {
    // Comes first because find, and through it upload and block_format, reach the state through
    // the context.
    ui::store_native_sheet_images(ctx, images);
    auto guard = images.state().lock();
    if (!guard) return;
    HostState& host = **guard;
    // The renderer's code is stored without conversion; the assertions above guarantee that it can
    // be compared with a tile's block_format.
    host.block_format = korvel_render::host::preferred_compression(feature_bits(support));
    host.decoded = support.astc_decoded && host.block_format == korvel_content::sheet_image::astc_4x4_srgb;
    // Textures of images nobody holds any more go.
    std::erase_if(host.in_flight, [&](const HostState::InFlight& entry) {
        // The entry does not own its image, so an expired one is the sign that the texture can be
        // freed; this entry is the record of its id here.
        if (!entry.image.expired()) return false;
        ctx.textures().free(entry.texture);
        return true;
    });
    // Takes the whole queue at once, so a tile skipped below is dropped and not tried again in the
    // next frame.
    std::vector<HostState::Pending> pending = std::exchange(host.pending, {});
    for (auto& upload : pending) {
        // The pending list's own share is the only one left: the tile is no longer wanted.
        if (upload.image.use_count() <= 1) continue;
        const auto compression = compression_of(upload.tile.block_format);
        auto id = ctx.textures().add_blocks(texture_name, ui::tk::ImageData{upload.tile.padded_width, upload.tile.padded_height,
                                                                             std::move(upload.tile.data),
                                                                             ui::tk::TextureOptions{true, true, false}, compression});
        // upload() let only valid tiles of a known format through.
        if (!id) continue;
        upload.image->set_texture_id(*id);
        host.in_flight.push_back({*id, upload.image});
    }
    // Another frame is requested while a live image still waits for its acknowledgement; otherwise
    // an idle interface might not draw again to show it.
    const bool waiting = std::any_of(host.in_flight.begin(), host.in_flight.end(), [](const HostState::InFlight& entry) {
        auto image = entry.image.lock();
        return image && !image->ready();
    });
    if (waiting) ctx.request_repaint();
}

void acknowledge(const Images& images, const std::set<ui::tk::TextureId>& prepared) {
    auto guard = images.state().lock();
    if (!guard || prepared.empty()) return;
    for (const auto& entry : (*guard)->in_flight) {
        // Only textures named in the set count. Entries stay listed after they are acknowledged,
        // and meeting them again does nothing.
        if (!prepared.contains(entry.texture)) continue;
        if (auto image = entry.image.lock()) image->acknowledge();
    }
}

// The variant without a set: every in-flight image that is still held becomes ready, whichever
// texture it has.
void acknowledge_all(const Images& images) {
    auto guard = images.state().lock();
    if (!guard) return;
    for (const auto& entry : (*guard)->in_flight)
        if (auto image = entry.image.lock()) image->acknowledge();
}

}  // namespace render::sheets::images
