// Native sheet images: the frame cost of a full upload queue. `UploadAndPrepare` queues 32 full
// 258 × 258 tiles and runs the prepare step that registers their textures, then drops them and
// runs the step that releases them; `CopyBlocks` copies the same block data in a plain loop, the
// least any upload path has to do. Under Xvfb (`xvfb-run -a build/bench/bench_native_images`)
// `GlTextures` hands the 32 textures to the OpenGL device and frees them again, once as ASTC
// blocks, once as BC7 and once as ETC2 blocks, and once as the RGBA8 pixels they stand for
// (argument 0: ASTC, 1: RGBA8, 2: BC7, 3: ETC2).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "host/gpu.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"

namespace {

namespace images = render::sheets::images;
using korvel_content::sheet_image::NativeSheetTile;

constexpr int tiles_per_frame = 32;

NativeSheetTile full_tile() { return NativeSheetTile{std::vector<std::uint8_t>(260 * 260, 0x33), 258, 258, 260, 260, 0}; }

void BM_UploadAndPrepare(benchmark::State& state) {
    auto ctx = ui::tk::Context::create();
    ctx->set_renderer(false);
    korvel_render::completion::GpuCompletion completion;
    images::Images host{completion};
    const images::BlockSupport astc{true, false, false};
    const NativeSheetTile tile = full_tile();
    auto frame = [&](const std::function<void()>& body) {
        ctx->begin_frame({});
        body();
        images::prepare(host, *ctx, astc);
        return ctx->end_frame();
    };
    frame([] {});
    std::vector<images::UploadResult> held;
    held.reserve(tiles_per_frame);
    for (auto _ : state) {
        auto out = frame([&] {
            for (int i = 0; i < tiles_per_frame; ++i) held.push_back(*images::upload(*ctx, tile));
        });
        benchmark::DoNotOptimize(out.textures.set.data());
        images::acknowledge_all(host);
        held.clear();
        out = frame([] {});
        benchmark::DoNotOptimize(out.textures.free.data());
    }
    state.SetBytesProcessed(state.iterations() * tiles_per_frame * std::int64_t{tile.data.size()});
}
BENCHMARK(BM_UploadAndPrepare)->Unit(benchmark::kMicrosecond);

void BM_CopyBlocks(benchmark::State& state) {
    const NativeSheetTile tile = full_tile();
    std::vector<std::vector<std::uint8_t>> copies;
    copies.reserve(tiles_per_frame);
    for (auto _ : state) {
        for (int i = 0; i < tiles_per_frame; ++i) copies.push_back(tile.data);
        benchmark::DoNotOptimize(copies.data());
        copies.clear();
    }
    state.SetBytesProcessed(state.iterations() * tiles_per_frame * std::int64_t{tile.data.size()});
}
BENCHMARK(BM_CopyBlocks)->Unit(benchmark::kMicrosecond);

// One hidden window with its OpenGL device for the whole run: the windowing layer is started
// once and never stopped, since starting it again after stopping it is not reliable.
host::gpu::Device* gl_device(std::string& why) {
    static std::string failure;
    static host::gpu::Device* device = [] () -> host::gpu::Device* {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return failure = "no DISPLAY: run under xvfb-run", nullptr;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return failure = SDL_GetError(), nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* window = SDL_CreateWindow("native images", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !SDL_GL_CreateContext(window)) return failure = SDL_GetError(), nullptr;
        auto made = host::gpu::make_gl_device(false);
        if (!made) return failure = made.error(), nullptr;
        return made->release();  // lives as long as the process
    }();
    why = failure;
    return device;
}

void BM_GlTextures(benchmark::State& state) {
    std::string why;
    host::gpu::Device* device = gl_device(why);
    if (!device) {
        state.SkipWithError(why.c_str());
        return;
    }
    const ui::tk::BlockCompression formats[] = {ui::tk::BlockCompression::Astc4x4Srgb, ui::tk::BlockCompression::None,
                                                ui::tk::BlockCompression::Bc7Srgb, ui::tk::BlockCompression::Etc2Rgba8Srgb};
    const auto format = formats[state.range(0)];
    const bool rgba = format == ui::tk::BlockCompression::None;
    // A real tile of a drawing-like picture in each format (the RGBA8 one is its pixels).
    std::vector<std::uint8_t> rgb(258 * 258 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i % 774) / 3 % 7 == 0 ? 30 : 240 - (i / 774) % 64);
    std::vector<std::uint8_t> data;
    if (rgba) {
        auto padded = korvel_content::sheet_image::expand_rgba({258, 258, rgb});
        data = std::move(*padded);
    } else {
        const std::uint8_t code = format == ui::tk::BlockCompression::Astc4x4Srgb ? 0 : format == ui::tk::BlockCompression::Bc7Srgb ? 2 : 1;
        auto tile = korvel_content::sheet_image::encode_tile({258, 258, rgb}, code);
        if (!tile) {
            state.SkipWithError(tile.error().message.c_str());
            return;
        }
        data = std::move(tile->data);
    }
    auto image = std::make_shared<const ui::tk::ImageData>(ui::tk::ImageData{260, 260, std::move(data), {}, format});
    static std::uint64_t next = 1;
    for (auto _ : state) {
        ui::tk::FullOutput take, free;
        for (int i = 0; i < tiles_per_frame; ++i) {
            take.textures.set.emplace_back(ui::tk::TextureId{next}, image);
            free.textures.free.push_back(ui::tk::TextureId{next++});
        }
        device->render(take, 64, 64);
        device->render(free, 64, 64);
    }
}
BENCHMARK(BM_GlTextures)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
