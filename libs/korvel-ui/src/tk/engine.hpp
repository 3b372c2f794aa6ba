#pragma once
// The toolkit engine under the UI layer (private to the kit's tk folder): its context, the font
// atlas with glyphs added as texts need them, and the meshes of a finished frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui::tk {

namespace limits {
// Characters beyond the always-present ranges that the atlas takes in over a context's life.
inline constexpr std::size_t extra_glyphs = 32'768;
}

// Builds an atlas whose glyphs measure and place exactly as the FreeType builder's, with no
// glyph pixels: for a context without a renderer.
const ImFontBuilderIO* metrics_only_builder();

// The family a text style draws with.
FontFamily family_of(TextStyle style);

// The text colour of a widget in a look: the style's override or the look's foreground, halved
// when disabled.
inline Colour widget_text_colour(const Style& style, const WidgetVisuals& visuals, bool enabled) {
    const Colour c = style.text_override.value_or(visuals.foreground.colour);
    return enabled ? c : c.gamma_multiply(0.5f);
}

struct Context::Engine {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Makes this engine's toolkit context the current one for a scope.
    struct Current {
        explicit Current(Engine& e) : previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(e.imgui); }
        ~Current() { ImGui::SetCurrentContext(previous); }
        ImGuiContext* previous;
    };

    void build_fonts(const FontDefinitions& definitions, float pixels_per_point, const Style& style);
    // Records the characters of `text` that the atlas lacks; the next frame's atlas has them.
    void note_text(std::string_view text);
    Vec2 text_size(std::string_view text, TextStyle style, float size) const;
    ImFont* font(TextStyle style) const;
    // The built font of `family` (the proportional one for a family that has none) whose size is
    // nearest to `points`; the engine scales it to that size.
    ImFont* font_for(const FontFamily& family, float points) const;
    void collect_meshes(std::vector<Mesh>& meshes, Vec2 origin);
    // A vertex colour of the engine (straight alpha) as the UI pipeline blends it.
    static ImU32 premultiply(ImU32 colour);

    ImGuiContext* imgui = nullptr;
    double last_time = 0;
    float built_ppp = 0;
    std::uint64_t font_builds = 0;  // atlas builds so far: kept text is stale after another
    // Vertices of this frame's draw lists that are premultiplied already (kept paint shown
    // again), as [first, end) per list; `collect_meshes` leaves them and then forgets them.
    std::vector<std::pair<const ImDrawList*, std::pair<int, int>>> premultiplied;
    bool glyphs_dirty = false;
    std::set<std::uint32_t> wanted;  // characters beyond the base ranges, asked for by texts
    std::set<std::uint32_t> known;   // base ranges and wanted, as last built
    ImFont* fonts[6] = {};
    struct Built {
        FontFamily family;
        float points;
        ImFont* font;
    };
    std::vector<Built> built_fonts;  // every built font with its family and size in points
    std::shared_ptr<const ImageData> font_image;  // a rebuilt atlas waiting to go to the GPU
    struct Coverage;
    std::unique_ptr<Coverage> coverage;
    std::vector<std::vector<ImWchar>> ranges;  // glyph ranges the atlas configuration points into
    // Font files the atlas borrows from installed definitions, held while the atlas may read them.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> pinned;
    bool rendering = true;  // a renderer takes the atlas image and the meshes
};

// The pointer as the frame's events left it, with the press and click history.
struct Context::PointerState {
    std::optional<Vec2> pos;
    bool down[3] = {};
    bool pressed_now[3] = {};
    bool released_now[3] = {};
    bool click_now[3] = {};
    Vec2 press_origin{};
    double press_time = 0;
    bool press_this_frame = false;  // press_time still waits for the end of the press's frame
    bool moved_far = false;  // the held press has turned into a drag
    bool drag_began_now = false;
    double last_click_time = -1e9;
    int click_count = 0;     // clicks in a quick row, counted on release
    std::optional<Id> active;    // the widget that the press started on
    int active_button = 0;       // the button of that press (0 primary, 1 secondary, 2 middle)
    bool active_seen = false;
    Vec2 previous_pos{};
};

}  // namespace ui::tk
