// Seeds of the model texture preparation target: a use of each kind of source the preparation
// takes, laid out as the target reads its input.

#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::model_texture_seeds {

namespace {

struct UseSeed {
    std::uint8_t format = 0;
    std::uint8_t support = 0;
    std::uint16_t source_width = 4, source_height = 4;
    std::uint8_t levels = 1;
    std::uint16_t width = 4, height = 4;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> origins{{0, 0}};
    Bytes bytes;
};

void put16(Bytes& out, std::uint16_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }

Bytes write(const UseSeed& s) {
    Bytes out{s.format, s.support};
    put16(out, s.source_width);
    put16(out, s.source_height);
    out.push_back(s.levels);
    put16(out, s.width);
    put16(out, s.height);
    out.push_back(static_cast<std::uint8_t>(s.origins.size()));
    for (auto [x, y] : s.origins) put16(out, x), put16(out, y);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

Bytes repeat(const Bytes& unit, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

}  // namespace

void add_model_texture_seeds(std::map<std::string, SeedSet>& out) {
    namespace texture = korvel_testkit::texture;
    namespace png = korvel_testkit::png;
    SeedSet& seeds = out["model_textures"];
    // A 16×16 BC1 atlas of 5 levels and an 8×8 crop at (2, 4) down 4 levels, on a BC device.
    seeds.emplace_back("bc1_atlas_crop", write({.format = 2, .support = 1, .source_width = 16, .source_height = 16,
                                                .levels = 5, .width = 8, .height = 8,
                                                .origins = {{2, 4}, {1, 2}, {0, 1}, {0, 0}},
                                                .bytes = repeat(texture::bc1_solid(0x1234), 16 + 4 + 1 + 1 + 1)}));
    // BC3 blocks encoded to BC7, and through an encoder of the wrong length.
    const Bytes bc3 = repeat(texture::bc3_solid(0x7BEF, 128), 4 + 1 + 1);
    seeds.emplace_back("bc3_to_bc7", write({.format = 3, .support = 3 << 2, .source_width = 8, .source_height = 8,
                                            .levels = 3, .width = 8, .height = 8,
                                            .origins = {{0, 0}, {0, 0}, {0, 0}}, .bytes = bc3}));
    seeds.emplace_back("bc3_bad_encoder", write({.format = 3, .support = 16 | 1 << 2, .source_width = 8,
                                                 .source_height = 8, .levels = 3, .width = 8, .height = 8,
                                                 .origins = {{0, 0}, {0, 0}, {0, 0}}, .bytes = bc3}));
    // An RGBA chain without an encoder, and a UASTC source transcoded whole.
    seeds.emplace_back("rgba_chain", write({.format = 0, .source_width = 4, .source_height = 2, .levels = 3,
                                            .width = 2, .height = 2, .origins = {{2, 0}, {1, 0}},
                                            .bytes = repeat({10, 20, 30, 200}, 8 + 2 + 1)}));
    seeds.emplace_back("uastc_whole", write({.format = 6, .support = 2 << 2, .source_width = 8, .source_height = 8,
                                             .levels = 2, .width = 8, .height = 8, .origins = {{0, 0}, {0, 0}},
                                             .bytes = repeat(texture::uastc_solid(9, 8, 7, 255), 4 + 1)}));
    const Bytes picture = png::write({.width = 3, .height = 2, .colour_type = png::colour::rgba,
                                      .samples = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}});
    seeds.emplace_back("png", write({.format = 7, .support = 1 << 2, .source_width = 3, .source_height = 2,
                                     .width = 3, .height = 2, .bytes = picture}));
    // A use whose origin runs off its source.
    seeds.emplace_back("origin_outside", write({.format = 0, .source_width = 4, .source_height = 4, .width = 4,
                                                .height = 4, .origins = {{0xFFFF, 0}}, .bytes = Bytes(64, 255)}));
}

}  // namespace korvel_fuzz::seeds::model_texture_seeds
