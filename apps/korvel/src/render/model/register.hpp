#pragma once
// The model view in the UI: the renderer's target image registered as a UI user texture, and
// the model view's body, which shows that texture or the report's failure or pause text.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_ui/tk.hpp"

namespace host {
struct HostUi;
namespace gpu {
class Device;
}
}  // namespace host

namespace render::model {

using ImageHandle = korvel_render::engine::Handle<korvel_render::engine::Image>;
using korvel_render::engine::device::NativeTexture;

// The UI's user textures: GPU textures that the UI draws by id. Ids are never handed out twice.
class UserTextures {
public:
    virtual ~UserTextures() = default;
    virtual ::ui::tk::TextureId add(std::optional<NativeTexture> texture) = 0;
    virtual void update(::ui::tk::TextureId id, std::optional<NativeTexture> texture) = 0;
    virtual void remove(::ui::tk::TextureId id) = 0;
};

// User textures drawn by the host's device.
class DeviceTextures final : public UserTextures {
public:
    explicit DeviceTextures(host::gpu::Device& device);
    ::ui::tk::TextureId add(std::optional<NativeTexture> texture) override;
    void update(::ui::tk::TextureId id, std::optional<NativeTexture> texture) override;
    void remove(::ui::tk::TextureId id) override;

private:
    host::gpu::Device* device_;
    std::uint64_t next_;
};

// What the model view body shows; written after the presentation, read in the next UI pass.
struct Shown {
    std::optional<::ui::tk::TextureId> texture;
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};  // the texture's pixels
    std::optional<std::string> text;                     // the failure or pause text without a texture
};

// The model view's registration: the UI texture id (none until registered), the target image it
// was registered for, and the GPU texture last given to the UI under that id.
struct ModelViewport {
    std::optional<::ui::tk::TextureId> texture;
    std::optional<ImageHandle> image;
    std::optional<NativeTexture> native;
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
};

// Every frame after the presentation: follows the report's image (registering a new image under a
// new id, forgetting a removed one) and gives the UI the target's current GPU texture.
void register_view(const korvel_render::model::bridge::ModelReport& report, ModelViewport& viewport, UserTextures& textures,
                   std::optional<NativeTexture> native);

// After the render world's frame, before the UI is drawn: the registered texture follows the
// target's GPU texture, which the frame may have made anew (a resized target), so that the UI
// never samples a texture the frame deleted.
void follow_target(ModelViewport& viewport, UserTextures& textures, std::optional<NativeTexture> native);

// The model view's body: the texture over the central area at the render target's size, else
// the text.
void model_view_body(const std::shared_ptr<const Shown>& shown, ::ui::tk::Ui& ui, host::HostUi& host);

}  // namespace render::model
