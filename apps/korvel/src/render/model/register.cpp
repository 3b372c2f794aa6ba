#include "render/model/register.hpp"

#include "host/gpu.hpp"
#include "host/record.hpp"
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
        if (viewport.texture) textures.remove(*viewport.texture);
        viewport.texture.reset();
        viewport.image.reset();
        viewport.native.reset();
        // 3.
        if (report.image) {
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
    viewport.native = native;
}

void model_view_body(const std::shared_ptr<const Shown>& shown, tk::Ui& ui, host::HostUi& host) {
    const tk::Rect area = ui.max_rect();
    const float ppp = ui.ctx().pixels_per_point();
    // A target rendered below the view's resolution is stretched back to it: each of its pixels
    // covers 1 / scale of the view's.
    float scale = 1.0f;
    if (host.app) {
        auto& record = *host.app;
        // The automatic resolution follows the camera's motion; the adaptive state asks for the
        // frame that brings the resting view back to full resolution.
        if (record.app.settings.render_scale == korvel_app::settings::RenderScale::Automatic)
            if (auto delay = host::services::update_render_scale(record.render_scale, record.app.camera, host.clock->now()))
                ui.ctx().request_repaint_after(*delay);
        const auto setting = static_cast<std::uint8_t>(record.app.settings.render_scale);
        host.shell.render_target_size =
            ::ui::shell::render_target_size(area.size(), ppp, setting, record.render_scale.current);
        scale = ::ui::shell::render_scale_factor(setting, record.render_scale.current);
    }
    if (shown && shown->texture) {
        // The target is drawn from the area's corner at its own size in view pixels: the viewport
        // fit keeps it at the area's size, and a target that is still catching up shows unstretched
        // by the change.
        const float per_point = ppp * (scale > 0 ? scale : 1.0f);
        const tk::Vec2 size{static_cast<float>(shown->size.first) / per_point,
                            static_cast<float>(shown->size.second) / per_point};
        ui.painter().image(*shown->texture, tk::Rect::from_min_size(area.min, size), tk::Rect{{0, 0}, {1, 1}},
                           tk::Colour::rgb(255, 255, 255));
        return;
    }
    if (shown && shown->text) ui.label(*shown->text);
}

}  // namespace render::model
