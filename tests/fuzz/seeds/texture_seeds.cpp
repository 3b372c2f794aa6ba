// Seeds of the texture targets, written by the test kit's texture, PNG and JPEG writers: Basis
// files of the accepted profile and of refused ones, DDS chains of both encodings and a refused
// one, PNG and JPEG sources of the profiles the decoders expand, and Radiance HDR images with
// flat and run-length scanlines, one wide enough to be halved. The UASTC seeds are blocks the
// reference encoder and transcoder made and refused (libs/korvel-texture/tests/uastc_reference):
// one block of every mode, one refused block, and the levels of a real picture crop and of a
// mip chain.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::texture_seeds {

namespace {

// The Basis way of texture_containers: the expected extent, then the file.
Bytes basis_seed(std::uint16_t width, std::uint16_t height, const Bytes& file) {
    Bytes input{static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
    input.insert(input.end(), file.begin(), file.end());
    return with_choice(0, input);
}

const std::filesystem::path uastc_reference =
    std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "libs/korvel-texture/tests/uastc_reference";

// The blocks of a reference case's levels, after its slice table (the cases pack their levels
// back to back).
Bytes uastc_reference_blocks(const std::string& name) {
    const Bytes file = korvel_testkit::read_file(uastc_reference / (name + ".basis"));
    const std::size_t slices = file[14] | file[15] << 8 | file[16] << 16;
    const std::size_t start = 77 + 23 * slices;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
}

// The level way of uastc_blocks: extent, level count, blocks.
Bytes uastc_level_seed(std::uint16_t width, std::uint16_t height, std::uint8_t levels, const Bytes& blocks) {
    Bytes input{static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                static_cast<std::uint8_t>(levels - 1)};
    input.insert(input.end(), blocks.begin(), blocks.end());
    return with_choice(1, input);
}

}  // namespace

void add_texture_seeds(std::map<std::string, SeedSet>& out) {
    namespace texture = korvel_testkit::texture;
    namespace png = korvel_testkit::png;
    namespace jpeg = korvel_testkit::jpeg;

    SeedSet& containers = out["texture_containers"];
    containers.emplace_back("basis_16x8", basis_seed(16, 8, texture::write(texture::uastc_basis(16, 8, 4))));
    containers.emplace_back("basis_4x4", basis_seed(4, 4, texture::write(texture::uastc_basis(4, 4, 1))));
    texture::BasisFile gaps = texture::uastc_basis(8, 8, 2);
    gaps.slices[1].file_offset += 16;
    containers.emplace_back("basis_gaps", basis_seed(8, 8, texture::write(gaps)));
    texture::BasisFile etc1s = texture::uastc_basis(8, 8, 1);
    etc1s.texture_format = 0;
    containers.emplace_back("basis_etc1s", basis_seed(8, 8, texture::write(etc1s)));
    containers.emplace_back("dds_dxt1", with_choice(1, texture::write(texture::dds_blocks(16, 8, 5, "DXT1"))));
    containers.emplace_back("dds_dxt5", with_choice(1, texture::write(texture::dds_blocks(8, 8, 4, "DXT5"))));
    containers.emplace_back("dds_dxt3", with_choice(1, texture::write(texture::dds_blocks(4, 4, 1, "DXT3"))));

    SeedSet& uastc = out["uastc_blocks"];
    for (int mode = 0; mode < 19; ++mode) {
        const std::string name = (mode < 10 ? "mode_0" : "mode_") + std::to_string(mode);
        const Bytes blocks = uastc_reference_blocks(name);
        uastc.emplace_back(name, with_choice(0, Bytes(blocks.begin(), blocks.begin() + 16)));
    }
    const Bytes refused = korvel_testkit::read_file(uastc_reference / "malformed.blocks");
    uastc.emplace_back("refused", with_choice(0, Bytes(refused.begin(), refused.begin() + 16)));
    uastc.emplace_back("level_real_32x32", uastc_level_seed(32, 32, 1, uastc_reference_blocks("real_png007")));
    uastc.emplace_back("chain_37x29", uastc_level_seed(37, 29, 4, uastc_reference_blocks("gradient_mips")));

    SeedSet& images = out["texture_images"];
    png::Picture grey16 = png::pattern(png::colour::grey, 16, 7, 5);
    grey16.transparency = Bytes{0, 0};
    images.emplace_back("png_grey16_trns", with_choice(0, png::write(grey16)));
    png::Picture rgba = png::pattern(png::colour::rgba, 8, 9, 9);
    rgba.interlaced = true;
    images.emplace_back("png_rgba_adam7", with_choice(0, png::write(rgba)));
    png::Picture indexed = png::pattern(png::colour::indexed, 2, 11, 3);
    indexed.transparency = Bytes{0, 255};
    images.emplace_back("png_indexed_trns", with_choice(0, png::write(indexed)));
    images.emplace_back("png_rgb16", with_choice(0, png::write(png::pattern(png::colour::rgb, 16, 5, 4))));
    images.emplace_back("jpeg_rgb", with_choice(1, jpeg::write(jpeg::pattern(33, 17))));
    images.emplace_back("jpeg_grey", with_choice(1, jpeg::write(jpeg::pattern(16, 16, 1))));
    jpeg::Picture progressive = jpeg::pattern(24, 16);
    progressive.progressive = true;
    images.emplace_back("jpeg_progressive", with_choice(1, jpeg::write(progressive)));
    images.emplace_back("jpeg_cmyk", with_choice(1, jpeg::write(jpeg::pattern(8, 8, 4))));

    SeedSet& hdr = out["radiance_hdr"];
    const auto texels = [](std::uint32_t count) {
        std::vector<std::uint32_t> t;
        for (std::uint32_t i = 0; i < count; ++i) t.push_back(0x8000'0000u + i * 0x0103'05u);
        return t;
    };
    hdr.emplace_back("flat_3x2", texture::write(texture::HdrFile{.width = 3, .height = 2, .texels = texels(6)}));
    hdr.emplace_back("rle_16x3", texture::write(texture::HdrFile{.width = 16, .height = 3, .texels = texels(48),
                                                                 .scanlines = texture::Scanlines::RunLength}));
    hdr.emplace_back("rle_2050x2_halved",
                     texture::write(texture::HdrFile{.width = 2050, .height = 2, .texels = texels(4100),
                                                     .scanlines = texture::Scanlines::RunLength}));
    hdr.emplace_back("crlf_no_format", texture::write(texture::HdrFile{.header = {}, .line_end = "\r\n"}));
    hdr.emplace_back("orientation_plus_y", texture::write(texture::HdrFile{.resolution = "+Y 1 +X 1"}));

    // The model environment: the sides, the rotation and the words as they stand (choice 0), or
    // a Radiance picture (choice 1). Whole, short, empty and of sides 0.
    SeedSet& environment = out["model_environment"];
    const auto raw = [&](std::uint16_t width, std::uint16_t height, float rotation, std::uint32_t words) {
        Bytes b{0};
        std::uint8_t r[4];
        std::memcpy(r, &rotation, 4);
        b.insert(b.end(), r, r + 4);
        b.insert(b.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)});
        for (std::uint32_t t : texels(words))
            b.insert(b.end(), {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                               static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 24)});
        return b;
    };
    environment.emplace_back("whole_8x4", raw(8, 4, 0, 32));
    environment.emplace_back("rotated_4x2", raw(4, 2, 90, 8));
    environment.emplace_back("short_4x4", raw(4, 4, 0, 3));
    environment.emplace_back("empty_4x4", raw(4, 4, 0, 0));
    environment.emplace_back("sides_zero_one_word", raw(0, 0, 0, 1));
    Bytes radiance{1, 0, 0, 0x34, 0x42};  // rotation 45°
    const Bytes file = texture::write(texture::HdrFile{.width = 16, .height = 3, .texels = texels(48),
                                                       .scanlines = texture::Scanlines::RunLength});
    radiance.insert(radiance.end(), file.begin(), file.end());
    environment.emplace_back("radiance_16x3", radiance);
}

}  // namespace korvel_fuzz::seeds::texture_seeds
