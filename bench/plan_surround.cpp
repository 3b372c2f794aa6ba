// The plan canvas's surroundings: generating the embossed page (the Lanczos-3 resize of the
// 1792 × 2000 mask, the grain and the two blended copies) at 1120 × 1250 and 2048 × 2048, beside
// ImageMagick's Lanczos resize of the same mask to the same size; and the canvas's CPU time per
// frame at fit (backdrop, grain, shadow, picture) with a renderer that paints resident tiles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvel_ui/theme.hpp"
#include "ui/sheet/plan_canvas.hpp"
#include "ui/sheet/plan_surround.hpp"

namespace {

namespace surround = ui::plan_surround;

const surround::Materials& materials() {
    static const surround::Materials m = [] {
        auto shared = surround::builtin_materials();
        if (!shared) {
            std::fprintf(stderr, "%s\n", shared.error().c_str());
            std::exit(1);
        }
        return (**(*shared)->lock()).materials;
    }();
    return m;
}

void BM_EmbossGenerate(benchmark::State& state) {
    const auto w = static_cast<std::uint16_t>(state.range(0)), h = static_cast<std::uint16_t>(state.range(1));
    const surround::EmbossKey key{{12, 7}, {w, h}, {0x2D, 0x31, 0x35, 255}, {560, 625}};
    const surround::Materials& decoded = materials();  // decoded once, outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(surround::generate(decoded, key));
}
BENCHMARK(BM_EmbossGenerate)->Args({1120, 1250})->Args({2048, 2048})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick's Lanczos resize of the same mask, as a grey PGM, to the same size (its start-up
// and file reading included).
void BM_MagickLanczos(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "tavlix-bench-plan-surround";
    std::filesystem::create_directories(dir);
    const auto mask = dir / "mask.pgm";
    {
        std::ofstream out(mask, std::ios::binary);
        out << "P5\n" << materials().mask_width << " " << materials().mask_height << "\n255\n";
        out.write(reinterpret_cast<const char*>(materials().mask.data()), static_cast<std::streamsize>(materials().mask.size()));
    }
    // Debian's program, ahead of any other of that name on the path.
    const std::string program = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    const std::string command = program + " " + mask.string() + " -filter Lanczos -resize " + std::to_string(state.range(0)) + "x" +
                                std::to_string(state.range(1)) + "! " + (dir / "out.pgm").string();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed (is imagemagick installed?)");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MagickLanczos)->Args({1120, 1250})->Args({2048, 2048})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A renderer whose every tile is resident: it paints a 256-point grid of tiles over the image.
struct ResidentTiles final : ui::plan_canvas::TileRenderer {
    std::optional<std::string> update(ui::tk::Context&, const ui::plan_canvas::SheetTileView&) override { return std::nullopt; }
    void draw(ui::tk::Context&, const ui::tk::Painter& painter, const ui::plan_canvas::SheetTileView& view) override {
        const float side = 256 * view.zoom;  // points per 256-pixel tile at one pixel per point
        for (float y = view.image.min.y; y < view.image.max.y; y += side)
            for (float x = view.image.min.x; x < view.image.max.x; x += side)
                painter.image(ui::tk::TextureId{9}, ui::tk::Rect::from_min_size({x, y}, {side, side}), {{0, 0}, {1, 1}},
                              ui::tk::Colour::rgb(255, 255, 255));
    }
};

void BM_CanvasFrameAtFit(benchmark::State& state) {
    auto ctx = ui::tk::Context::create();
    ctx->set_renderer(true);
    ui::theme::install_palette(*ctx, ui::tk::Theme::Light);
    korvel_app::sheet::view::SheetView view;
    korvel_app::settings::Settings settings;
    ui::plan_canvas::SheetPicture picture{ui::tk::TextureId{8}, {7016, 4961}};
    ResidentTiles tiles;
    std::atomic<bool> stopped{false};
    double time = 1;
    for (auto _ : state) {
        ui::plan_canvas::CanvasContext context{view, settings};
        context.issue = [](korvel_app::application::Command) {};
        context.picture = &picture;
        context.tiles = &tiles;
        context.tiles_stopped = &stopped;
        ui::tk::RawInput raw;
        raw.screen_rect = {{0, 0}, {1280, 800}};
        raw.time = time += 0.016;
        ctx->begin_frame(std::move(raw));
        ctx->root("bench", [&](ui::tk::Ui& ui) { ui::plan_canvas::show(context, ui, ui::tk::Rect{{0, 48}, {1280, 800}}); });
        benchmark::DoNotOptimize(ctx->end_frame());
    }
}
BENCHMARK(BM_CanvasFrameAtFit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
