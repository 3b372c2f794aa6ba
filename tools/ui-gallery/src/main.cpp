// ui-gallery --page NAME --out FILE.png: draws the page in a light and a dark half through the
// window's OpenGL device, reads the frame back and writes it as a PNG. On standard output it
// lists the page's probe points, one "probe NAME X Y" line each, in pixels.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/gpu.hpp"
#include "host/record.hpp"
#include "screenshot.hpp"
#include "ui_gallery/pages.hpp"
#include "window.hpp"

namespace {

// Frames drawn before the one that is kept: glyphs that a text asks for join the atlas in the
// next frame.
constexpr int frames = 3;

// Returns 2, which tells a wrong command line apart from the 1 that the later failures in main
// give.
int usage(const char* why) {
    std::fprintf(stderr, "ui-gallery: %s\nusage: ui-gallery --page NAME --out FILE.png\npages:", why);
    // The names are string_views, which need not end in a zero byte, so the length goes in as the
    // precision.
    for (auto name : ui_gallery::page_names()) std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string page, out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only with a value after it: a trailing --out fails the i + 1 test and
        // is reported as unexpected. Given twice, the later value wins.
        if ((arg == "--page" || arg == "--out") && i + 1 < argc)
            (arg == "--page" ? page : out) = argv[++i];
        else
            return usage(("unexpected argument " + arg).c_str());
    }
    if (page.empty() || out.empty()) return usage("--page and --out are required");
    // Checked before SDL starts, so a mistyped name opens no window and draw_frame is only given a
    // name it knows.
    if (!ui_gallery::has_page(page)) return usage(("no page " + page).c_str());

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "ui-gallery: %s\n", SDL_GetError());
        return 1;
    }
    probe_screenshot::Window sdl;
    // Attributes apply to contexts created after they are set, so the request for a 3.3 core
    // context comes first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const int w = static_cast<int>(ui_gallery::frame_width), h = static_cast<int>(ui_gallery::frame_height);
    sdl.window = SDL_CreateWindow("Tavlix UI gallery", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (sdl.window) sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (!sdl.window || !sdl.gl) {
        std::fprintf(stderr, "ui-gallery: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    // The drawable's size in pixels can differ from the window's in points. Rendering, reading
    // back and the PNG use dw and dh; the layout uses points.
    int dw = w, dh = h;
    SDL_GL_GetDrawableSize(sdl.window, &dw, &dh);
    auto device = host::gpu::make_gl_device(false);
    if (!device) {
        std::fprintf(stderr, "ui-gallery: %s\n", device.error().c_str());
        return 1;
    }
    auto ctx = ui::tk::Context::create();
    if (auto app = host::ui::prepare_context(*ctx); !app) {
        std::fprintf(stderr, "ui-gallery: %s\n", app.error().c_str());
        return 1;
    }
    // The pages ask for text by message key, so the catalogs have to be stored before the first
    // frame.
    if (!ui_gallery::install_english(*ctx)) {
        std::fprintf(stderr, "ui-gallery: the message catalogs could not be loaded\n");
        return 1;
    }
    ui_gallery::Probes probes;
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < frames; ++i) {
        SDL_Event e;
        // Empties the queue and drops the events: raw carries only size, scale and time, so no
        // input reaches a page.
        while (SDL_PollEvent(&e)) {
        }
        ui::tk::RawInput raw;
        raw.screen_rect = ui::tk::Rect{{0, 0}, {ui_gallery::frame_width, ui_gallery::frame_height}};
        raw.native_pixels_per_point = static_cast<float>(dw) / static_cast<float>(w);
        // A fixed step of a sixtieth of a second in place of the clock, so each run gives the page
        // the same times.
        raw.time = i / 60.0;
        ctx->begin_frame(std::move(raw));
        // draw_frame appends, so without this the list would hold the points of all three frames.
        probes.clear();
        ui_gallery::draw_frame(*ctx, page, probes);
        const auto output = ctx->end_frame();
        (*device)->render(output, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
        // Read before the swap, after which the back buffer's contents are undefined.
        if (i + 1 == frames) pixels = host::gpu::read_back(static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
        SDL_GL_SwapWindow(sdl.window);
    }
    if (!probe_screenshot::write_png(out, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh), pixels)) {
        std::fprintf(stderr, "ui-gallery: cannot write %s\n", out.c_str());
        return 1;
    }
    // Probes are in points, the PNG in pixels: at scale 2, x = 100.5 becomes pixel 201; at scale
    // 1, floor gives 100.
    const float scale = static_cast<float>(dw) / static_cast<float>(w);
    for (const auto& [name, at] : probes)
        std::printf("probe %s %d %d\n", name.c_str(), static_cast<int>(std::floor(at.x * scale)), static_cast<int>(std::floor(at.y * scale)));
    return 0;
}
