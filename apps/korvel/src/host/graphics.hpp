#pragma once
// What the host decides about drawing its UI: the premultiplied-alpha UI shader, the graphics
// failure texts and the lock-guarded cell that holds the first graphics failure of a run.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/poison_mutex.hpp"

namespace host {

// The first graphics failure of the run; shared with the GPU layer's callbacks.
using GraphicsFailureCell = korvel_base::PoisonMutex<std::optional<std::string>>;

namespace state {
// Stores `text` when the cell is empty; a poisoned cell drops it.
void take_slot(GraphicsFailureCell& cell, std::string text);
// A copy of the cell's text; none when the cell is empty or poisoned.
std::optional<std::string> read_slot(GraphicsFailureCell& cell);
}  // namespace state

namespace graphics {

// The UI shader (GLSL 3.30 core): positions in points, colours sRGB-encoded and premultiplied.
extern const std::string_view ui_vertex_shader;
extern const std::string_view ui_fragment_shader;

// The fragment stage's colour maths: a linear texel times a premultiplied gamma vertex colour
// (bytes), giving the linear premultiplied output.
std::array<float, 4> ui_fragment_colour(std::array<float, 4> texel, std::array<std::uint8_t, 4> vertex);
float linear_from_gamma(float c);
float gamma_from_linear(float c);

// "{backend} rendering failed: {description}. Restart Tavlix; check the graphics driver."
std::string rendering_failure_text(std::string_view description);
// "{backend} device lost: {message}. Restart Tavlix; check the graphics driver."
std::string device_lost_text(std::string_view message);

// The callbacks the GPU layer reports through: both keep the first failure and wake the loop.
void on_uncaptured_error(GraphicsFailureCell& cell, std::string_view description, const std::function<void()>& wake);
enum class LostReason : std::uint8_t { Destroyed, Unknown };
void on_device_lost(GraphicsFailureCell& cell, LostReason reason, std::string_view message, const std::function<void()>& wake);

}  // namespace graphics

namespace services {
// Adapter class: 2 ordinary, 3 mobile, 4 software.
std::uint8_t gpu_class(bool device_is_cpu, std::string_view adapter_name);
// The start scale of the model view's adaptive render scale for an adapter class.
float start_scale(std::uint8_t adapter_class);
}  // namespace services

}  // namespace host
