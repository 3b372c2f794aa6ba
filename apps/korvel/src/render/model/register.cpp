/*
 * Keeps one UI texture id pointed at the renderer's target image and draws the model view from it.
 * register_view decides what the view shows and writes it to the Shown record, follow_target swaps
 * the GPU texture behind the id without touching that record, and model_view_body reads the record
 * when the UI is built. ModelViewport holds the state that is compared from call to call.
 */
#include "render/model/register.hpp"

#include "host/gpu.hpp"
#include "host/record.hpp"
#include "ui/model/preparing_view.hpp"
#include "ui/shell/shell.hpp"

namespace render::model {

namespace tk = ::ui::tk;

DeviceTextures::DeviceTextures(host::gpu::Device& device) : device_(&device), next_(host::gpu::user_texture_base) {}

tk::TextureId DeviceTextures::add(std::optional<NativeTexture> texture) {
    const tk::TextureId id{next_++};
    device_->set_user_texture(id, texture);
    return id;
}

void DeviceTextures::update(tk::TextureId id, std::optional<NativeTexture> texture) { device_->set_user_texture(id, texture); }

void DeviceTextures::remove(tk::TextureId id) { device_->set_user_texture(id, std::nullopt); }

void register_view(const korvel_render::model::bridge::ModelReport& report, ModelViewport& viewport, UserTextures& textures,
                   std::optional<NativeTexture> native) {
    // 2. Strong handles compare by index and generation, identities by their bytes; a strong
    // handle and an identity never match.
    if (report.image != viewport.image) {
        // The id is released before it is forgotten: once viewport.texture is reset, nothing here
        // could name the entry to remove.
        if (viewport.texture) textures.remove(*viewport.texture);
        viewport.texture.reset();
        viewport.image.reset();
        viewport.native.reset();
        // 3.
        if (report.image) {
            // An id is allotted even when native is empty; the GPU texture then arrives through
            // the update branch of a later call.
            viewport.texture = textures.add(native);
            viewport.image = report.image;
            viewport.native = native;
        }
    } else if (viewport.texture && native != viewport.native) {
        // The same image resized: its GPU texture may be a new one.
        textures.update(*viewport.texture, native);
        viewport.native = native;
    }
    Shown& shown = *viewport.shown;
    // An id without a GPU texture counts as nothing to show: the size becomes 0 × 0 and a text is
    // chosen, a pipeline failure before a plain failure before a pause.
    shown.texture = viewport.native ? viewport.texture : std::nullopt;
    shown.size = viewport.native ? std::pair{viewport.native->width, viewport.native->height} : std::pair{0u, 0u};
    if (shown.texture)
        shown.text.reset();
    else if (report.pipeline_failure)
        shown.text = report.pipeline_failure;
    else if (report.failure)
        shown.text = report.failure;
    else
        shown.text = report.pause;
}

void follow_target(ModelViewport& viewport, UserTextures& textures, std::optional<NativeTexture> native) {
    if (!viewport.texture || native == viewport.native) return;
    textures.update(*viewport.texture, native);
    // Recording the texture here lets the next register_view see no difference and skip a second
    // update.
    viewport.native = native;
}

void model_view_body(const std::shared_ptr<const Shown>& shown, tk::Ui& ui, host::HostUi& host) {
    ::ui::model::ViewBody body;
    if (shown) {
        body.image = shown->texture;
        body.image_size = shown->size;
        body.text = shown->text;
    }
    body.presents_current = true;
    if (host.app) {
        auto& record = *host.app;
        body.app = &record.app;
        // The image counts once the renderer presented the current model (or no model is current).
        body.presents_current = !record.app.model_on_view() || host::services::report_state(record.model_view, record.app).state == 1;
        body.scale = &record.render_scale;
        body.now = host.clock->now();
        body.target_size = &host.shell.render_target_size;
    }
    host.shell.viewer_response = ::ui::model::preparing_view(ui, body);
}

}  // namespace render::model
