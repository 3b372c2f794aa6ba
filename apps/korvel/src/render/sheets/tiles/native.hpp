#pragma once
// What the tile renderer asks of the native sheet host and of the GPU's completion clock, in the
// few words it uses: the device's block format, uploading a prepared tile, and a tile texture's
// readiness, frame marker and texture id.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "korvel_content/sheet_image.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::tiles {

using NativeSheetImage = images::NativeSheetImage;
using GpuCounters = korvel_render::completion::GpuCompletion;

namespace native {

struct Upload {
    std::shared_ptr<NativeSheetImage> image;
    std::uint64_t device_bytes = 0;
    std::uint64_t host_bytes = 0;
    std::array<float, 2> uv_scale{1, 1};
    std::uint8_t format = 0;
};

inline std::expected<std::uint8_t, std::string> block_format(ui::tk::Context& ctx) { return images::block_format(ctx); }

// What the device will hold for the tile's blocks once uploaded (Upload::device_bytes).
inline std::uint64_t device_bytes(const ui::tk::Context& ctx, const korvel_content::sheet_image::NativeSheetTile& tile) {
    return tile.data.size() / 16 * images::device_block_bytes(ctx);
}

inline std::expected<Upload, std::string> upload(ui::tk::Context& ctx, korvel_content::sheet_image::NativeSheetTile tile) {
    auto done = images::upload(ctx, std::move(tile));
    if (!done) return std::unexpected(std::move(done).error());
    return Upload{std::move(done->image), done->device_bytes, done->host_bytes, {done->uv_scale_x, done->uv_scale_y},
                  done->block_format};
}

inline bool ready(const NativeSheetImage& image) { return image.ready(); }
// The image has been acknowledged and the GPU has passed its marker.
inline bool marker_reached(const NativeSheetImage& image) { return image.marker_reached(); }
inline std::optional<ui::tk::TextureId> texture_id(const NativeSheetImage& image) { return image.texture_id(); }

// A retire serial two submissions ahead (saturating); the clock wakes the host when the GPU
// completes it.
inline std::uint64_t stamp(const GpuCounters& counters) { return counters.retire_serial(); }
inline bool reached(const GpuCounters& counters, std::uint64_t marker) { return counters.released(marker); }

}  // namespace native
}  // namespace render::sheets::tiles
