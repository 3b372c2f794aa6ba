#pragma once
// The model viewport's body: sizes the render target, paints the renderer's image of the current
// model, or shows "Preparing 3D view…" until the renderer presents it; either way the viewport's
// response (clicks, drags with any button, keyboard focus) goes back to the shell.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/services/model_view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model {

// The model viewport's widget.
tk::Id viewport_id();

struct ViewBody {
    // The application (none: a body drawn without one, which only paints).
    korvel_app::application::Application* app = nullptr;
    // The renderer's latest report presents the current model, or no model is current.
    bool presents_current = false;
    // The renderer's image and its size in pixels; the failure or pause text without one.
    std::optional<tk::TextureId> image;
    std::pair<std::uint32_t, std::uint32_t> image_size{0, 0};
    std::optional<std::string> text;
    // The adaptive render scale and the instant of this step (none: the scale is left alone).
    host::services::RenderScale* scale = nullptr;
    korvel_base::Instant now;
    // Written every frame: the render target in pixels.
    std::pair<std::uint32_t, std::uint32_t>* target_size = nullptr;
};

tk::Response preparing_view(tk::Ui& ui, const ViewBody& body);

}  // namespace ui::model
