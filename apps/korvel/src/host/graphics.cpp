/*
 * Holds the UI's shader sources with a CPU counterpart of the fragment maths, keeps a run's first
 * graphics failure, and rates adapters for a starting render scale. The GPU callbacks build a
 * text, put it in the shared cell and wake the loop. The frame loop then finds the text through
 * `read_slot` and asks for exit, and the same text becomes the run's error.
 */
#include "host/graphics.hpp"

#include <algorithm>
#include <cmath>

#include "platform/words.hpp"

namespace host {

namespace state {

// The test and the store share one guard, so of two callbacks racing on different threads only the
// first leaves its text.
void take_slot(GraphicsFailureCell& cell, std::string text) {
    auto guard = cell.lock();
    if (!guard) return;
    if (!guard->get()) guard->get() = std::move(text);
}

// Reading leaves the text in place: the loop checks the cell in its frames and the run's end reads
// it again.
std::optional<std::string> read_slot(GraphicsFailureCell& cell) {
    auto guard = cell.lock();
    if (!guard) return std::nullopt;
    return guard->get();
}

}  // namespace state

namespace graphics {

const std::string_view ui_vertex_shader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform vec2 scale;
uniform vec2 translation;
out vec2 v_uv;
out vec4 v_color;
void main() {
    gl_Position = vec4(position * scale + translation, 0.0, 1.0);
    // Passed through unchanged: the colour is interpolated in gamma space, as the UI expects.
    v_uv = uv;
    v_color = color;
}
)";

// `ui_fragment_colour` repeats this maths on the CPU, so a change to either belongs in both.
const std::string_view ui_fragment_shader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D image_texture;
out vec4 out_color;
vec3 gamma_from_linear(vec3 c) {
    vec3 lower = c * 12.92;
    vec3 higher = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(higher, lower, vec3(lessThan(c, vec3(0.0031308))));
}
vec3 linear_from_gamma(vec3 c) {
    vec3 lower = c / 12.92;
    vec3 higher = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(higher, lower, vec3(lessThan(c, vec3(0.04045))));
}
void main() {
    vec4 texel = texture(image_texture, v_uv);
    // Text only looks right when colours are multiplied in gamma space.
    vec4 gamma = vec4(gamma_from_linear(texel.rgb), texel.a) * v_color;
    if (gamma.a > 0.0) {
        // Linearising the straight colour, not the premultiplied one, keeps translucent edges
        // (where sheet detail levels overlap) at full brightness.
        out_color = vec4(linear_from_gamma(gamma.rgb / gamma.a) * gamma.a, gamma.a);
    } else {
        out_color = vec4(linear_from_gamma(gamma.rgb), 0.0);
    }
}
)";

// The two branch limits belong together: 0.0031308 * 12.92 is about 0.04045, where
// `linear_from_gamma` switches, so each function undoes the other.
float gamma_from_linear(float c) { return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }
float linear_from_gamma(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

std::array<float, 4> ui_fragment_colour(std::array<float, 4> texel, std::array<std::uint8_t, 4> vertex) {
    std::array<float, 4> g;
    for (int i = 0; i < 3; ++i) g[i] = gamma_from_linear(texel[i]) * (vertex[i] / 255.0f);
    g[3] = texel[3] * (vertex[3] / 255.0f);
    std::array<float, 4> out;
    if (g[3] > 0) {
        for (int i = 0; i < 3; ++i) out[i] = linear_from_gamma(g[i] / g[3]) * g[3];
        out[3] = g[3];
    } else {
        // Zero alpha cannot be divided by, yet the colour may be non-zero: a white texel under
        // {255, 0, 0, 0} gives {1, 0, 0, 0}.
        for (int i = 0; i < 3; ++i) out[i] = linear_from_gamma(g[i]);
        out[3] = 0;
    }
    return out;
}

std::string rendering_failure_text(std::string_view description) {
    return std::string(platform::words::graphics_backend) + " rendering failed: " + std::string(description) +
           ". Restart Tavlix; check the graphics driver.";
}

std::string device_lost_text(std::string_view message) {
    return std::string(platform::words::graphics_backend) + " device lost: " + std::string(message) +
           ". Restart Tavlix; check the graphics driver.";
}

// The text is stored before the wake, so the frame it brings can find it. An empty `wake` is
// allowed.
void on_uncaptured_error(GraphicsFailureCell& cell, std::string_view description, const std::function<void()>& wake) {
    state::take_slot(cell, rendering_failure_text(description));
    if (wake) wake();
}

void on_device_lost(GraphicsFailureCell& cell, LostReason reason, std::string_view message, const std::function<void()>& wake) {
    // A stored text ends the run with an error, so a destroyed device must leave the cell
    // untouched.
    if (reason == LostReason::Destroyed) return;
    state::take_slot(cell, device_lost_text(message));
    if (wake) wake();
}

}  // namespace graphics

namespace services {

// The CPU flag outranks the name, and words match anywhere in it: "V3D 4.2" becomes "v3d 4.2",
// class 4, for which `start_scale` gives 0.5.
std::uint8_t gpu_class(bool device_is_cpu, std::string_view adapter_name) {
    if (device_is_cpu) return 4;
    std::string name(adapter_name);
    // Lowers ASCII letters only, whatever the locale; the words below must therefore be lower
    // case.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return name.find(w) != std::string::npos; });
    };
    if (any({"llvmpipe", "lavapipe", "softpipe", "swiftshader", "v3d", "videocore"})) return 4;
    if (any({"mali", "powervr", "vivante", "adreno"})) return 3;
    return 2;
}

float start_scale(std::uint8_t adapter_class) {
    switch (adapter_class) {
    case 3: return 0.75f;
    case 4: return 0.5f;
    default: return 1.0f;
    }
}

}  // namespace services

}  // namespace host
