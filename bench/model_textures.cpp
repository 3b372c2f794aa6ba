// Model texture preparation speed, each measure beside a floor it is compared with, in turn:
//
// - Native atlas crops: 64 uses of two 1024×1024 atlases (32 block-aligned 128×128 crops of a BC1
//   atlas and 32 of a BC3 atlas, each with its chain down to 4×4) prepared on a BC device, beside
//   a memcpy of the same blocks into fresh level buffers. Counters: prepare_ms, memcpy_ms, ratio.
// - Encoded pictures: two 1024×1024 PNG images prepared on an ASTC device (decoded, levels made
//   in linear light, every level ASTC 4×4 encoded by our block encoder), beside Debian's astcenc
//   command at its medium preset on the same level images, written as PNG files beforehand.
//   Counters: prepare_ms, astcenc_ms, ratio.
//
// Run with --benchmark_repetitions=3 on a quiet machine; both sides run on one thread.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "in_turn.hpp"
#include "korvel_content/mips.hpp"
#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/texture_writers.hpp"

namespace {

using korvel_testkit::Bytes;
using korvel_texture::Extent;
using korvel_texture::MipLayout;
using korvel_texture::SourceFormat;
using korvel_texture::TextureUse;
namespace mt = korvel_content::model_textures;
namespace writers = korvel_testkit::texture;
namespace png = korvel_testkit::png;

constexpr std::uint32_t atlas_side = 1024, crop_side = 128, crop_levels = 6;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 1024×1024 chain of 11 levels whose blocks differ, so that nothing is trivially the same.
std::shared_ptr<const Bytes> atlas(SourceFormat format) {
    Bytes bytes;
    std::uint16_t colour = 1;
    for (std::uint32_t i = 0; i < 11; ++i) {
        const std::uint32_t side = std::max(atlas_side >> i, 1u), blocks = (side + 3) / 4;
        for (std::uint32_t b = 0; b < blocks * blocks; ++b, colour = static_cast<std::uint16_t>(colour * 33 + 7)) {
            const Bytes block = format == SourceFormat::Bc1 ? writers::bc1_block(colour, colour ^ 0x5555, colour * 2654435761u)
                                                            : writers::bc3_block(255, 200, colour * 11400714819323198485ull,
                                                                                 colour, colour ^ 0x5555, colour * 2654435761u);
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
    }
    return std::make_shared<const Bytes>(std::move(bytes));
}

std::vector<TextureUse> atlas_uses() {
    std::vector<TextureUse> uses;
    std::uint8_t id = 0;
    for (SourceFormat format : {SourceFormat::Bc1, SourceFormat::Bc3}) {
        const auto bytes = atlas(format);
        const MipLayout layout = *MipLayout::stored({atlas_side, atlas_side}, 11, format, 0, bytes->size());
        for (std::uint32_t c = 0; c < 32; ++c) {
            TextureUse use;
            use.layout = layout;
            use.bytes = bytes;
            use.extent = {crop_side, crop_side};
            const std::uint32_t x = c % 8 * crop_side, y = c / 8 * crop_side;
            for (std::uint32_t i = 0; i < crop_levels; ++i) use.origins.emplace_back(x >> i, y >> i);
            use.material[0] = ++id;
            use.texture[0] = format == SourceFormat::Bc1 ? 1 : 2;
            uses.push_back(std::move(use));
        }
    }
    return uses;
}

// The blocks each use's texture holds, copied with one memcpy per block row.
double memcpy_seconds(const std::vector<TextureUse>& uses) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (const TextureUse& use : uses) {
        const std::size_t block = use.layout.format == SourceFormat::Bc1 ? 8 : 16;
        std::vector<Bytes> levels;
        for (std::uint32_t i = 0; i < crop_levels; ++i) {
            const std::size_t level_side = atlas_side >> i, crop = crop_side >> i;
            const std::size_t pitch = level_side / 4 * block, row = crop / 4 * block;
            const std::uint8_t* base = use.bytes->data() + use.layout.levels[i].start;
            Bytes out(row * (crop / 4));
            for (std::size_t r = 0; r < crop / 4; ++r)
                std::memcpy(out.data() + r * row, base + (use.origins[i].second / 4 + r) * pitch + use.origins[i].first / 4 * block, row);
            total += out.size();
            levels.push_back(std::move(out));
        }
        benchmark::DoNotOptimize(levels.data());
    }
    benchmark::DoNotOptimize(total);
    return seconds_since(start);
}

void BM_NativeAtlasCrops(benchmark::State& state) {
    const std::vector<TextureUse> uses = atlas_uses();
    const mt::TextureSupport support = mt::TextureSupport::from_device_features({.bc = true});
    korvel_content::reservation::ResourceLedger ledger(4ull << 30, 0, false);
    const korvel_content::preparation_budget::PreparationBudget budget(ledger);
    std::string failure;
    const auto prepare = [&] {
        const auto start = std::chrono::steady_clock::now();
        const auto set = mt::encoded::prepare_encoded_textures(uses, {}, support, budget, {});
        const double took = seconds_since(start);
        if (!set || set->textures.size() != uses.size() || set->textures[0].encoding != mt::TextureEncoding::bc1()) {
            failure = set ? "the crops were not copied natively" : set.error().message;
            return -1.0;
        }
        return took;
    };
    const auto medians = korvel_bench::medians_in_turn(state, prepare, [&] { return memcpy_seconds(uses); });
    if (!medians) return state.SkipWithError(failure.c_str());
    state.counters["prepare_ms"] = medians->first * 1e3;
    state.counters["memcpy_ms"] = medians->second * 1e3;
    state.counters["ratio"] = medians->second > 0 ? medians->first / medians->second : 0;
}
BENCHMARK(BM_NativeAtlasCrops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A 1024×1024 picture with shading and detail.
Bytes picture_pixels(std::uint32_t seed) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < atlas_side; ++y)
        for (std::uint32_t x = 0; x < atlas_side; ++x) {
            const std::uint32_t noise = (x * 73856093u ^ y * 19349663u ^ seed * 83492791u) >> 27;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x / 4 + noise), static_cast<std::uint8_t>(y / 4 + seed * 40),
                                     static_cast<std::uint8_t>((x + y) / 8 + ((x / 32 + y / 32) % 2) * 60), 255});
        }
    return rgba;
}

Bytes png_of(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
    return png::write({.width = w, .height = h, .colour_type = png::colour::rgba,
                       .samples = std::vector<std::uint16_t>(rgba.begin(), rgba.end())});
}

void BM_EncodedPictures(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    std::vector<TextureUse> uses;
    std::vector<std::string> level_files;
    for (std::uint32_t p = 0; p < 2; ++p) {
        Bytes rgba = picture_pixels(p);
        const Bytes file = png_of(rgba, atlas_side, atlas_side);
        TextureUse use;
        use.layout = *MipLayout::encoded({atlas_side, atlas_side}, SourceFormat::Png, 0, file.size());
        use.bytes = std::make_shared<const Bytes>(file);
        use.extent = {atlas_side, atlas_side};
        use.origins = {{0, 0}};
        use.material[0] = static_cast<std::uint8_t>(p + 1);
        use.texture[0] = static_cast<std::uint8_t>(p + 1);
        uses.push_back(std::move(use));
        // The same levels the preparation makes, as files for the command.
        Extent size{atlas_side, atlas_side};
        for (std::uint32_t level = 0;; ++level) {
            const std::string name = (dir / ("p" + std::to_string(p) + "_" + std::to_string(level) + ".png")).string();
            korvel_testkit::write_file(name, png_of(rgba, size.width, size.height));
            level_files.push_back(name);
            if (size.width == 1 && size.height == 1) break;
            const Extent next{std::max(size.width / 2, 1u), std::max(size.height / 2, 1u)};
            rgba = *korvel_content::mips::resample_rgba(rgba, {size.width, size.height}, {next.width, next.height}, {});
            size = next;
        }
    }
    const mt::TextureSupport support = mt::TextureSupport::from_device_features({.astc = true});
    korvel_content::reservation::ResourceLedger ledger(4ull << 30, 0, false);
    const korvel_content::preparation_budget::PreparationBudget budget(ledger);
    std::string failure;
    const auto prepare = [&] {
        const auto start = std::chrono::steady_clock::now();
        const auto set = mt::encoded::prepare_encoded_textures(uses, {}, support, budget, {});
        const double took = seconds_since(start);
        if (!set || set->textures.size() != uses.size() ||
            set->textures[0].encoding != mt::TextureEncoding::encoded(mt::EncodedFormat::Astc)) {
            failure = set ? "the pictures were not ASTC encoded" : set.error().message;
            return -1.0;
        }
        return took;
    };
    const auto command = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : level_files) {
            const auto r = korvel_testkit::run_process("/usr/bin/astcenc", {"-cs", file, file + ".astc", "4x4", "-medium", "-j", "1", "-silent"});
            if (r.exit_code != 0) {
                failure = "astcenc: " + r.err + r.out;
                return -1.0;
            }
        }
        return seconds_since(start);
    };
    if (!std::filesystem::exists("/usr/bin/astcenc")) return state.SkipWithError("astcenc is not installed (scripts/setup)");
    const auto medians = korvel_bench::medians_in_turn(state, prepare, command);
    if (!medians) return state.SkipWithError(failure.c_str());
    state.counters["prepare_ms"] = medians->first * 1e3;
    state.counters["astcenc_ms"] = medians->second * 1e3;
    state.counters["ratio"] = medians->second > 0 ? medians->first / medians->second : 0;
}
BENCHMARK(BM_EncodedPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
