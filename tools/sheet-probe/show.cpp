// `sheet-probe show FILE ROW [--steps LIST] [--screenshot DIR]`: one sheet in a window through
// the host's OpenGL device and the UI layer, drawn with the real tile renderer. The sheet starts
// fitted into the 1,280 × 800 window; each step of LIST (comma-separated: "fit", "1:1", "in",
// "out"; default "fit,1:1,in,in,out") sets the view, and once every visible tile is ready the
// frame is read back and, with DIR, saved as DIR/NN-STEP.png. One JSON line per step: its name,
// the scale, where the sheet lies in window pixels, the frames it took, whether the tiles were
// ready, the cache status, the device's block format code and the screenshot's path.
#include "show.hpp"

#include <SDL.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/gpu.hpp"
#include "host/record.hpp"
#include "host/sheet_images.hpp"
#include "korvel_base/json_write.hpp"
#include "screenshot.hpp"
#include "window.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/tiles.hpp"
#include "runtime/catalog.hpp"

namespace sheet_probe {

namespace {

namespace json = korvel_base::json;
namespace tiles = render::sheets::tiles;
namespace images = render::sheets::images;

// The window size is in points. The fit scale, the view's placement and the UI's screen rectangle
// are all worked out from it, so they change together.
constexpr int window_width = 1280, window_height = 800;
// Free space in points on each side of the sheet at the fit scale; it is subtracted twice from the
// width and from the height.
constexpr float margin = 24;
// The most frames one step may take before its screenshot is taken as it is.
constexpr int step_frames = 3'000;

// The sheet at `scale` with the sheet point `centre` (level-0 pixels) in the window's middle,
// placed on whole points so that 1:1 puts each texel on one pixel.
tiles::TileView view_of(float scale, std::array<double, 2> centre) {
    // Leaves sheet_max unset, because the sheet's size is not known here; the caller has to fill
    // it in before the view is used.
    tiles::TileView v;
    // A centre on a half pixel would put the sheet between two pixels and blur 1:1. For a sheet
    // 2,001 wide at scale 1 the centre is 1000.5, and 640 - 1000.5 = -360.5 becomes -361.
    const double x = std::floor(window_width / 2.0 - centre[0] * scale);
    const double y = std::floor(window_height / 2.0 - centre[1] * scale);
    v.sheet_min = {static_cast<float>(x), static_cast<float>(y)};
    v.visible_min = {0, 0};
    v.visible_max = {window_width, window_height};
    v.scale = scale;
    return v;
}

}  // namespace

// Gives 2 for bad arguments, 1 when opening, drawing or saving fails, and 0 once every step has
// been reported. The arguments are checked in full before the file or a window is opened.
int show(const std::vector<std::string_view>& args) {
    std::string file, steps = "fit,1:1,in,in,out";
    std::optional<std::string> out;
    std::optional<std::uint64_t> row;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--steps" && i + 1 < args.size())
            steps = std::string(args[++i]);
        else if (args[i] == "--screenshot" && i + 1 < args.size())
            out = std::string(args[++i]);
        else if (file.empty())
            file = std::string(args[i]);
        else if (!row) {
            std::uint64_t value = 0;
            const auto text = args[i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The number has to use up the whole argument, so "12x" is refused as well as "-1" and
            // a value too large for 64 bits.
            if (error != std::errc{} || end != text.data() + text.size()) return 2;
            row = value;
        } else {
            return 2;
        }
    }
    if (file.empty() || !row) return 2;
    std::vector<std::string> list;
    // The condition is <= so that an empty last piece is kept: "fit," gives "fit" and "", and the
    // check below refuses the empty one. With no comma left, find gives npos, which min turns into
    // the end of the text.
    for (std::size_t start = 0; start <= steps.size();) {
        const std::size_t comma = std::min(steps.find(',', start), steps.size());
        list.push_back(steps.substr(start, comma - start));
        start = comma + 1;
    }
    for (const auto& step : list)
        if (step != "fit" && step != "1:1" && step != "in" && step != "out") return 2;

    auto document = runtime::open_catalog(file);
    if (!document) {
        std::printf("%s\n", document.error().fmt().c_str());
        return 1;
    }
    // Has to come before the document is moved into the session below.
    auto description = document->sheet_description(*row);
    if (!description) {
        std::printf("%s\n", korvel_app::failure::Failure::from_content_error(description.error()).fmt().c_str());
        return 1;
    }
    // The first level is the full-size one, so scale 1 means one level-0 pixel per window point.
    const auto [sheet_w, sheet_h] = std::pair((*description)->levels.front().width, (*description)->levels.front().height);
    auto session = std::make_shared<korvel_content::display::TileSession>(std::move(*document));
    const tiles::SheetTarget target{session, *description, 1, *row};

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("Cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    probe_screenshot::Window sdl;
    // SDL takes these attributes into account when the window and the context are created, so they
    // are set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdl.window = SDL_CreateWindow("Tavlix sheet", 0, 0, window_width, window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (sdl.window) sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (!sdl.window || !sdl.gl) {
        std::printf("Cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    // Swaps do not wait for the display's refresh; the loop below sets its own pace.
    SDL_GL_SetSwapInterval(0);
    int dw = window_width, dh = window_height;
    // The drawable size is in pixels and may differ from the size in points. Rendering and reading
    // back use dw and dh, and dw over the window width becomes the UI's pixels per point.
    SDL_GL_GetDrawableSize(sdl.window, &dw, &dh);
    auto device = host::gpu::make_gl_device(false);
    if (!device) {
        std::printf("%s\n", device.error().c_str());
        return 1;
    }
    auto ctx = ui::tk::Context::create();
    if (auto prepared = host::ui::prepare_context(*ctx); !prepared) {
        std::printf("%s\n", prepared.error().c_str());
        return 1;
    }
    // The same completion is handed to the images, to the tile state and to finish_frame, so all
    // three follow the same GPU work.
    korvel_render::completion::GpuCompletion gpu;
    host::sheet_images::DeviceQueue::Pending fences;
    korvel_render::host::SubmissionLog submissions;
    images::Images host_images(gpu);
    const auto caps = (*device)->block_compression();
    const images::BlockSupport support{caps.astc, caps.bc, caps.etc2};
    tiles::SheetTiles state = tiles::SheetTiles::create(korvel_base::system_clock()->now());
    state.completion = gpu;
    const auto started = std::chrono::steady_clock::now();

    // The tighter side decides. A 2,000 × 1,200 sheet gives 1232 / 2000 = 0.616 and 752 / 1200 =
    // 0.627, so 0.616 is taken. There is no cap at 1: a small sheet is enlarged.
    float scale = std::min((window_width - 2 * margin) / static_cast<float>(sheet_w),
                           (window_height - 2 * margin) / static_cast<float>(sheet_h));
    std::array<double, 2> centre{sheet_w / 2.0, sheet_h / 2.0};
    const float fit = scale;
    if (out) std::filesystem::create_directories(*out);

    int number = 0;
    for (const std::string& step : list) {
        ++number;
        // "fit" and "1:1" set the scale outright, while "in" and "out" work on the one before.
        // With a fit of 0.616 the default list gives 0.616, 1, 2, 4 and 2. The centre stays the
        // sheet's middle throughout.
        if (step == "fit") scale = fit;
        if (step == "1:1") scale = 1;
        if (step == "in") scale *= 2;
        if (step == "out") scale /= 2;
        tiles::TileView view = view_of(scale, centre);
        view.sheet_max = {view.sheet_min[0] + sheet_w * scale, view.sheet_min[1] + sheet_h * scale};
        int frames = 0;
        bool ready = false, shot = false;
        std::optional<std::string> failure;
        std::vector<std::uint8_t> pixels;
        // Each pass is one complete frame. The loop ends when a frame has been read back, when the
        // tiles report a failure, or when the frames run out; in the last two cases no pixels are
        // taken.
        while (frames < step_frames) {
            ++frames;
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            ui::tk::RawInput raw;
            raw.screen_rect = ui::tk::Rect{{0, 0}, {static_cast<float>(window_width), static_cast<float>(window_height)}};
            raw.native_pixels_per_point = static_cast<float>(dw) / static_cast<float>(window_width);
            raw.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            ctx->begin_frame(std::move(raw));
            images::prepare(host_images, *ctx, support);
            ctx->set_clear_colour(ui::tk::Colour::rgb(40, 40, 40));
            // Remembers the result of the previous frame. As ready starts out false for each step,
            // a step takes at least two frames: one to find the tiles ready and one to draw them.
            const bool was_ready = ready;
            ctx->root("sheet", [&](ui::tk::Ui& ui) {
                // The update comes before the draw so that the frame shows the tiles the update
                // has just taken in. The failure is kept outside the lambda and acted on only
                // after the frame has been ended and rendered.
                failure = tiles::background::update(state, *ctx, target, view);
                tiles::presentation::draw(state, *ctx, ui.painter(), target, view);
            });
            tiles::trim(state);
            const auto output = ctx->end_frame();
            (*device)->render(output, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
            host::sheet_images::finish_frame(host_images, **device, fences, gpu, nullptr, submissions);
            if (failure) break;
            // The frame after the one that found every tile ready has drawn them all.
            if (was_ready) {
                // Read before the swap, since the contents of the back buffer are undefined after
                // it.
                pixels = host::gpu::read_back(static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
                shot = true;
            }
            SDL_GL_SwapWindow(sdl.window);
            if (shot) break;
            ready = tiles::visible_ready(state);
            // Gives the background work time between frames; a step whose tiles never become ready
            // thus waits about three seconds or more before it gives up.
            if (!ready) SDL_Delay(1);
        }
        json::Object line;
        line.insert_or_assign("step", step);
        line.insert_or_assign("scale", json::Number::from_f64(scale));
        json::Array rect;
        for (float v : {view.sheet_min[0], view.sheet_min[1], view.sheet_max[0], view.sheet_max[1]})
            rect.push_back(json::Number::from_f64(v));
        line.insert_or_assign("sheet", std::move(rect));
        line.insert_or_assign("frames", frames);
        // Reports whether a frame was read back, not merely whether the tiles were ready at the
        // end.
        line.insert_or_assign("ready", shot);
        line.insert_or_assign("status", std::string(state.cache_status));
        line.insert_or_assign("visible", static_cast<std::uint64_t>(state.visible.size()));
        if (auto code = images::block_format(*ctx)) line.insert_or_assign("format", static_cast<std::uint64_t>(*code));
        if (failure) line.insert_or_assign("failure", *failure);
        json::Value screenshot = nullptr;
        // A step that ran out of frames has no picture, so its "screenshot" stays null.
        if (out && shot) {
            char name[64];
            // The number keeps repeated steps apart, as in 03-in.png and 04-in.png. The colon of
            // "1:1" is replaced because some file systems do not allow it.
            std::snprintf(name, sizeof name, "%02d-%s.png", number, step == "1:1" ? "1to1" : step.c_str());
            const std::string path = (std::filesystem::path(*out) / name).string();
            if (!probe_screenshot::write_png(path, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh), pixels)) {
                std::printf("Cannot write %s\n", path.c_str());
                return 1;
            }
            screenshot = path;
        }
        line.insert_or_assign("screenshot", std::move(screenshot));
        std::printf("%s\n", json::to_text(line).c_str());
        // Flushed so that a program reading through a pipe gets each line as its step ends.
        std::fflush(stdout);
        // Comes after the output, so the line that explains the failure is still printed.
        if (failure) return 1;
    }
    return 0;
}

}  // namespace sheet_probe
