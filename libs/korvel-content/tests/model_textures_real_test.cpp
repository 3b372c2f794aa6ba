// Real pictures prepared as one-use models on three kinds of device: every PNG of the real
// fixtures and every texture image of the real SketchUp files (read through the scene build).
// Each gives a chain down to 1×1 in the device's encoding (or Rgba8), or the group warning with
// its decoder's text; nothing stays in the ledger afterwards.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "model_texture_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace model_texture_fixtures;
using mt::TextureEncoding;

std::vector<fs::path> files_in(const char* folder, const char* extension) {
    std::vector<fs::path> out;
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !fs::is_directory(*root / folder)) return out;
    for (const auto& entry : fs::directory_iterator(*root / folder))
        if (entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct Device {
    const char* name;
    mt::DeviceFeatures features;
};
const Device devices[] = {{"no compression", {}}, {"bc", {.bc = true}}, {"astc", {.astc = true}}};

// Prepares the one use on the device and checks what comes out.
void prepare_on(const Device& device, const TextureUse& use, const mt::encoded::ColorShiftTable& shifts,
                const std::string& name) {
    {
        const auto support = mt::TextureSupport::from_device_features(device.features);
        Ledger ledger(4096 * mib);
        {
            const auto set =
                mt::encoded::prepare_encoded_textures(std::vector{use}, shifts, support, ledger.budget, {});
            ASSERT_TRUE(set.has_value()) << name << " on " << device.name << ": " << set.error().message;
            if (set->textures.empty()) {
                ASSERT_EQ(set->warnings.size(), 1u) << name;
                const std::string& warning = set->warnings[0];
                EXPECT_TRUE(warning.find(": PNG") != std::string::npos || warning.find(": JPEG") != std::string::npos)
                    << name << " on " << device.name << ": " << warning;
                EXPECT_TRUE(warning.ends_with(". Source color used.")) << warning;
                return;
            }
            ASSERT_EQ(set->textures.size(), 1u) << name;
            const auto& texture = set->textures[0];
            const TextureEncoding expected = support.encoder ? TextureEncoding::encoded(*support.encoder)
                                                             : TextureEncoding::rgba8();
            EXPECT_TRUE(texture.encoding == expected || texture.encoding == TextureEncoding::rgba8())
                << name << " on " << device.name << ": " << mt::encoding_text(texture.encoding);
            const auto count = static_cast<std::size_t>(std::bit_width(std::max(use.extent.width, use.extent.height)));
            ASSERT_EQ(texture.levels.size(), count) << name << " on " << device.name;
            EXPECT_EQ(mt::level_extent(texture.extent, static_cast<std::uint32_t>(count - 1)), (Extent{1, 1}));
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(texture.levels[i].size(),
                          mt::chain_size(texture.encoding, mt::level_extent(texture.extent, static_cast<std::uint32_t>(i)), 1));
        }
        EXPECT_EQ(ledger.used(), 0u) << name << " on " << device.name;
    }
}

// The extent a PNG's header gives.
Extent png_extent(const Bytes& file) {
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    return file.size() >= 24 ? Extent{be32(16), be32(20)} : Extent{1, 1};
}

// One device and one share of the pictures per case, so that each case stays well inside the test
// time limit and the slow encodings run beside each other: a case takes the pictures whose place
// in the sorted list (of files, then of textures within a file) leaves `share` over by `shares`.
struct Case {
    std::size_t device;
    std::size_t share;
    std::size_t shares;
};
void PrintTo(const Case& c, std::ostream* out) {
    *out << "share " << c.share + 1 << " of " << c.shares << " on device " << c.device;
}
const Case cases[] = {{0, 0, 1}, {1, 0, 4}, {1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {2, 0, 2}, {2, 1, 2}};

class ModelTexturesRealFiles : public testing::TestWithParam<Case> {
protected:
    const Device& device() const { return devices[GetParam().device]; }
    bool mine(std::size_t place) const { return place % GetParam().shares == GetParam().share; }
};

TEST_P(ModelTexturesRealFiles, EveryPng) {
    const auto files = files_in("png", ".png");
    if (files.empty()) GTEST_SKIP() << "real PNG files are not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    for (std::size_t place = 0; place < files.size(); ++place) {
        if (!mine(place)) continue;
        const fs::path& path = files[place];
        const Bytes file = korvel_testkit::read_file(path);
        const Extent extent = png_extent(file);
        if (extent.width < 1 || extent.width > 8192 || extent.height < 1 || extent.height > 8192) {
            ADD_FAILURE() << path.filename() << " declares " << extent.width << "x" << extent.height;
            continue;
        }
        prepare_on(device(), picture_use(SourceFormat::Png, file, extent), {}, path.filename().string());
    }
}

TEST_P(ModelTexturesRealFiles, EverySketchUpTexture) {
    const auto files = files_in("skp", ".skp");
    if (files.empty()) GTEST_SKIP() << "real SketchUp files are not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // The shares are taken over the textures of all files rather than over the files: one file's
    // textures made most of the encoding time of its share.
    std::size_t images = 0, models = 0, mine_taken = 0;
    for (std::size_t place = 0; place < files.size(); ++place) {
        const fs::path& path = files[place];
        MemorySource source(korvel_testkit::read_file(path));
        const auto scene = korvel_skp::geometry::build_scene(source, {}, {});
        if (!scene || scene->textures.empty()) continue;
        ++models;
        for (std::size_t i = 0; i < scene->textures.size(); ++i) {
            const auto& image = scene->textures[i];
            if (!mine(images++)) continue;
            ++mine_taken;
            const SourceFormat format = image.jpeg ? SourceFormat::Jpeg : SourceFormat::Png;
            // An image without a usable layout never reaches texture preparation (SketchUp
            // preparation omits it with its own warning).
            if (!MipLayout::encoded({image.width, image.height}, format, 0, image.bytes.size())) continue;
            TextureUse use = picture_use(format, image.bytes, {image.width, image.height}, static_cast<std::uint8_t>(i));
            mt::encoded::ColorShiftTable shifts;
            if (image.colour_shift) shifts.emplace(use.material, *image.colour_shift);
            prepare_on(device(), use, shifts, path.filename().string() + " texture " + std::to_string(i));
        }
    }
    EXPECT_EQ(models, 38u);
    EXPECT_EQ(images, 118u);
    EXPECT_GT(mine_taken, 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ModelTexturesRealFiles, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             std::string name = c.device == 0 ? "NoCompression" : c.device == 1 ? "Bc" : "Astc";
                             if (c.shares > 1) name += std::to_string(c.share + 1) + "of" + std::to_string(c.shares);
                             return name;
                         });

}  // namespace
