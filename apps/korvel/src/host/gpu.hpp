#pragma once
// The GPU device as the host sees it: adapter information, limits and features, multisample
// support, the error and device-lost callbacks, and drawing one frame of UI output. The windowed
// host uses OpenGL 3.3 core; runs without a window use the null device.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/graphics.hpp"
#include "korvel_render/engine/device.hpp"
#include "host/services.hpp"
#include "korvel_ui/tk.hpp"

namespace host::gpu {

struct AdapterInfo {
    std::string backend = "Noop";  // "Noop", "Gl", …
    std::string name;
    std::string driver;
    std::string driver_info;
    bool is_cpu = false;
};

struct Limits {
    std::uint32_t max_texture_dimension_2d = 8192;
};

struct Features {
    std::vector<std::string> names;
};

// The block-compressed texture formats the device samples (4×4 blocks in sRGB).
struct BlockCompressionSupport {
    bool astc = false;  // ASTC LDR
    bool bc = false;    // the whole BC family: S3TC (BC1–BC3), RGTC (BC4, BC5) and BPTC (BC6H, BC7)
    bool etc2 = false;
    // The device offers ASTC but does not sample it: it holds each ASTC texture as RGBA8
    // texels, 4 bytes a texel, four times the blocks' length.
    bool astc_decoded = false;
    bool operator==(const BlockCompressionSupport&) const = default;
};

// The device answers the adapter's per-format multisample query.
class Device : public services::FormatFeatures {
public:
    virtual ~Device() = default;
    virtual AdapterInfo adapter() const = 0;
    virtual Limits limits() const = 0;
    virtual Features features() const = 0;
    // Installs the callbacks through which the device reports an error nobody handled and the
    // loss of the device; they may run on any thread.
    virtual void set_callbacks(std::function<void(std::string)> uncaptured,
                               std::function<void(graphics::LostReason, std::string)> lost) = 0;
    // Draws the frame's UI output into a drawable of `width` × `height` pixels. False: the frame
    // shows exactly what the drawable already holds, so nothing was drawn and the window keeps
    // its picture (no buffer swap is needed).
    virtual bool render(const ::ui::tk::FullOutput& output, std::uint32_t width, std::uint32_t height) = 0;
    // The window lost its picture (exposed, shown again, resized): the next frame is drawn.
    virtual void invalidate() {}
    // The frame just drawn into the drawable of `width` × `height` pixels, before it is shown:
    // 8-bit RGBA rows from the top, opaque as the window shows them; none when the device keeps
    // no picture.
    virtual std::optional<std::vector<std::uint8_t>> read_frame(std::uint32_t width, std::uint32_t height) {
        (void)width;
        (void)height;
        return std::nullopt;
    }

    virtual BlockCompressionSupport block_compression() const = 0;
    // The UI textures that exist on the GPU (taken from the frames' output so far).
    virtual const std::set<::ui::tk::TextureId>& prepared_textures() const = 0;
    // Marks the end of frame `frame`'s GPU work (after its render), to be polled later.
    virtual void fence_frame(std::uint64_t frame) = 0;
    // The last fenced frame whose GPU work has finished, asked without waiting; nothing when
    // none has finished since the last answer.
    virtual std::optional<std::uint64_t> poll_completed() = 0;

    // The model renderer's device over this device's context, made once; the text says why
    // there is none (the renderer then reports the model view as failed, sheets keep working).
    virtual std::expected<std::shared_ptr<korvel_render::engine::device::Device>, std::string> model_device() {
        return std::unexpected(std::string("This device cannot draw the model view"));
    }
    // Makes the UI draw `texture` (the model target's colour image) wherever an image shape names
    // `id`; none forgets it. `id` is one of `user_texture_base`'s range, which the UI's own
    // registry never hands out. The texture is not owned: its device keeps it alive while set.
    virtual void set_user_texture(::ui::tk::TextureId id, std::optional<korvel_render::engine::device::NativeTexture> texture) {
        (void)id;
        (void)texture;
    }
};

// UI texture ids from here on name textures set with `Device::set_user_texture`.
inline constexpr std::uint64_t user_texture_base = std::uint64_t{1} << 62;

// The null device takes the frames' textures and finishes every frame at once. It offers ASTC
// unless told otherwise.
std::unique_ptr<Device> make_null_device(BlockCompressionSupport support = {true, false, false});

// An OpenGL device over the current context. `inject_error` makes the first frame issue an
// invalid call, so that the error path can be seen working. With `warm_model_draws` the model
// device, once made, warms the draw variants of the first model frame on a thread of its own
// (korvel_render/gl/warmup.hpp).
std::expected<std::unique_ptr<Device>, std::string> make_gl_device(bool inject_error, bool warm_model_draws = false);

// Reads the drawn frame back as RGBA8, rows top to bottom.
std::vector<std::uint8_t> read_back(std::uint32_t width, std::uint32_t height);

}  // namespace host::gpu
