#include "ui/model/preparing_view.hpp"

#include <algorithm>

#include "korvel_app/settings/quality_tier.hpp"
#include "ui/model/panel_pieces.hpp"
#include "ui/shell/shell.hpp"

namespace ui::model {

tk::Id viewport_id() { return tk::Id::from("model-viewport"); }

tk::Response preparing_view(tk::Ui& ui, const ViewBody& body) {
    tk::Rect area = ui.max_rect();
    // Each side at least 1 point.
    area.max.x = std::max(area.max.x, area.min.x + 1);
    area.max.y = std::max(area.max.y, area.min.y + 1);
    const float ppp = ui.ctx().pixels_per_point();
    float scale = 1.0f;
    if (body.app) {
        korvel_app::settings::apply_automatic_quality_tier(*body.app, body.app->automatic_quality_tier);
        const auto& settings = body.app->settings;
        const auto setting = static_cast<std::uint8_t>(settings.render_scale);
        float adaptive = 1.0f;
        if (body.scale) {
            // The automatic resolution follows the camera's motion; the adaptive state asks for
            // the frame that brings the resting view back to full resolution.
            if (settings.render_scale == korvel_app::settings::RenderScale::Automatic)
                if (auto delay = host::services::update_render_scale(*body.scale, body.app->camera, body.now))
                    ui.ctx().request_repaint_after(*delay);
            adaptive = body.scale->current;
        }
        if (body.target_size) *body.target_size = shell::render_target_size(area.size(), ppp, setting, adaptive);
        scale = shell::render_scale_factor(setting, adaptive);
    }
    tk::Sense sense = tk::Sense::click_and_drag();
    sense.any_button = true;
    const tk::Response response = ui.interact(area, viewport_id(), sense);
    if (body.presents_current && body.image) {
        // The target is drawn from the area's corner at its own size in view pixels: the viewport
        // fit keeps it at the area's size, and a target that is still catching up shows
        // unstretched by the change.
        const float per_point = ppp * (scale > 0 ? scale : 1.0f);
        const tk::Vec2 size{static_cast<float>(body.image_size.first) / per_point,
                            static_cast<float>(body.image_size.second) / per_point};
        ui.painter().image(*body.image, tk::Rect::from_min_size(area.min, size), tk::Rect{{0, 0}, {1, 1}},
                           tk::Colour::rgb(255, 255, 255));
    } else if (body.text) {
        ui.label(*body.text);
    } else {
        preparing_view_host(ui.ctx(), area);
        ui.ctx().request_repaint();
    }
    return response;
}

}  // namespace ui::model
