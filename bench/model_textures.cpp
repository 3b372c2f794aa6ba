// Model texture preparation speed, each measure beside a floor it is compared with, in turn:
//
// - Native atlas crops: 64 uses of two 1024×1024 atlases (32 block-aligned 128×128 crops of a BC1
//   atlas and 32 of a BC3 atlas, each with its chain down to 4×4) prepared on a BC device, beside
//   a memcpy of the same blocks into fresh level buffers. Counters: prepare_ms, memcpy_ms, ratio.
// - Encoded pictures: two 1024×1024 PNG images prepared on an ASTC device (decoded, levels made
//   in linear light, every level ASTC 4×4 encoded by our block encoder), beside Debian's astcenc
//   command at its medium preset on the same level images, written as PNG files beforehand.
//   Counters: prepare_ms, astcenc_ms, ratio.
// - A real model's textures: skp-042 of the shared fixtures (17 pictures) prepared on an ASTC
//   device as `skp-probe --prepared FILE --astc` prepares them (read, decoded, levels made, every
//   level encoded on every core), beside astcenc at its fast preset with as many threads encoding
//   the same levels, written beforehand as PNG files from the model's own RGBA8 preparation. The
//   command runs once per level; its time is its own "Coding time" summed over the levels
//   (astcenc_ms), which leaves out its start, reading and writing. The model's plain preparation
//   (RGBA8 chains: the reading, decoding and reduction), timed in the same turn, is taken off ours,
//   leaving its encoding. Counters: prepare_ms, plain_ms, encode_ms, astcenc_ms, levels, threads,
//   ratio (encode_ms / astcenc_ms); also the command's process times less its start on one 4×4
//   block taken off each run (astcenc_less_start_ms, astcenc_start_ms, ratio_less_start), a
//   difference of large figures that the start's own spread swamps. Skipped without the fixtures
//   (KORVEL_REAL_FIXTURES) or astcenc.
//
// Run with --benchmark_repetitions=3 on a quiet machine; the first two run on one thread.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "in_turn.hpp"
#include "korvel_content/mips.hpp"
#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_content/sketchup_prepared.hpp"
#include "korvel_vuve/source/file.hpp"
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

// The model's textures prepared for a device with the given features, or why not.
std::expected<korvel_content::sketchup::PreparedSketchup, std::string> prepare_model(const std::filesystem::path& path,
                                                                                  mt::DeviceFeatures device) {
    namespace content = korvel_content;
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(path.string() + " does not open");
    auto identity = korvel_vuve::source::identity_of(fd.get());
    if (!identity) return std::unexpected(identity.error().message);
    auto bytes = std::make_shared<korvel_vuve::source::FileSource>(std::move(fd), *identity);
    auto probed = content::sketchup::probe_sketchup(bytes);
    if (!probed) return std::unexpected(probed.error().message);
    const auto* model = std::get_if<content::sketchup::SketchupDescription>(&*probed);
    if (!model) return std::unexpected(std::string("not a SketchUp model"));
    const content::sketchup_prepared::SketchupPrepared holder(model->version, model->packaged);
    const content::preparation_budget::PreparationBudget budget(content::reservation::ResourceLedger::default_limited());
    auto prepared = content::sketchup::prepare_sketchup(*bytes, 0, mt::TextureSupport::from_device_features(device), holder,
                                                        budget, {});
    if (!prepared) return std::unexpected(prepared.error().message);
    return std::move(*prepared);
}

void BM_RealModelAstc(benchmark::State& state) {
    const auto fixtures = korvel_testkit::real_fixtures();
    const std::filesystem::path model = fixtures ? *fixtures / "skp/skp-042-victorian+terace+shop.skp" : "";
    if (!fixtures || !std::filesystem::exists(model)) return state.SkipWithError("the real fixtures are not here");
    if (!std::filesystem::exists("/usr/bin/astcenc")) return state.SkipWithError("astcenc is not installed (scripts/setup)");
    korvel_testkit::TempDir dir;
    // The levels the preparation encodes, from its RGBA8 chains (the same decoding, colour and
    // reduction), one PNG file each.
    std::vector<std::string> level_files;
    {
        auto plain = prepare_model(model, {});
        if (!plain) return state.SkipWithError(plain.error().c_str());
        for (const auto& texture : plain->textures.textures) {
            if (texture.encoding.kind != mt::TextureEncoding::Kind::Rgba8)
                return state.SkipWithError("the plain preparation did not give RGBA8 chains");
            for (std::size_t level = 0; level < texture.levels.size(); ++level) {
                const std::uint32_t w = std::max(texture.extent.width >> level, 1u), h = std::max(texture.extent.height >> level, 1u);
                if (texture.levels[level].size() != std::size_t{w} * h * 4)
                    return state.SkipWithError("a level's size is not its extent's");
                const std::string name = (dir / ("t" + std::to_string(level_files.size()) + ".png")).string();
                korvel_testkit::write_file(name, png_of(texture.levels[level], w, h));
                level_files.push_back(name);
            }
        }
    }
    const std::string block_file = (dir / "block.png").string();
    korvel_testkit::write_file(block_file, png_of(Bytes(64, 128), 4, 4));
    const std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    std::string failure;
    // The plain preparation's time, taken in the same turn, is what the model's reading,
    // decoding and reduction cost: the rest of the ASTC preparation is its encoding.
    std::vector<double> plain_times;
    const auto prepare = [&] {
        const auto plain_start = std::chrono::steady_clock::now();
        if (!prepare_model(model, {})) {
            failure = "the plain preparation failed";
            return -1.0;
        }
        plain_times.push_back(seconds_since(plain_start));
        const auto start = std::chrono::steady_clock::now();
        const auto set = prepare_model(model, {.astc = true});
        const double took = seconds_since(start);
        if (!set || set->textures.textures.empty() ||
            set->textures.textures[0].encoding != mt::TextureEncoding::encoded(mt::EncodedFormat::Astc)) {
            failure = set ? "the textures were not ASTC encoded" : set.error();
            return -1.0;
        }
        return took;
    };
    const auto astcenc = [&](const std::string& file) {
        return korvel_bench::process_seconds("/usr/bin/astcenc",
                                             {"-cs", file, file + ".astc", "4x4", "-fast", "-j", threads, "-silent"});
    };
    // The command's own account of its coding, summed over the levels: its start, reading and
    // writing left out by the command itself rather than by a difference of process times.
    std::vector<double> codings;
    const auto coding = [&](const std::string& file) {
        const auto r = korvel_testkit::run_process("/usr/bin/astcenc", {"-cs", file, file + ".astc", "4x4", "-fast", "-j", threads});
        const auto at = r.out.find("Coding time:");
        if (r.exit_code != 0 || at == std::string::npos) return -1.0;
        return std::strtod(r.out.c_str() + at + std::strlen("Coding time:"), nullptr);
    };
    std::vector<double> starts;
    const auto command = [&] {
        const double start = astcenc(block_file);
        double total = 0, coded = 0;
        for (const std::string& file : level_files) {
            const double took = astcenc(file);
            const double own = coding(file);
            if (took < 0 || start < 0 || own < 0) {
                failure = "astcenc failed on " + file;
                return -1.0;
            }
            total += took;
            coded += own;
        }
        starts.push_back(start);
        codings.push_back(coded);
        return std::max(0.0, total - start * static_cast<double>(level_files.size()));
    };
    const auto medians = korvel_bench::medians_in_turn(state, prepare, command);
    if (!medians) return state.SkipWithError(failure.c_str());
    const double encode = std::max(0.0, medians->first - korvel_testkit::median(plain_times));
    state.counters["prepare_ms"] = medians->first * 1e3;
    state.counters["plain_ms"] = korvel_testkit::median(plain_times) * 1e3;
    state.counters["encode_ms"] = encode * 1e3;
    const double coded = korvel_testkit::median(codings);
    state.counters["astcenc_ms"] = coded * 1e3;
    state.counters["astcenc_less_start_ms"] = medians->second * 1e3;
    state.counters["astcenc_start_ms"] = korvel_testkit::median(starts) * 1e3;
    state.counters["levels"] = static_cast<double>(level_files.size());
    state.counters["threads"] = std::stod(threads);
    state.counters["ratio"] = coded > 0 ? encode / coded : 0;
    state.counters["ratio_less_start"] = medians->second > 0 ? encode / medians->second : 0;
}
BENCHMARK(BM_RealModelAstc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
