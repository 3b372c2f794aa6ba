// Seeds of the model scene upload target: a triangle with normals and a BC1 texture, a shared
// zone with an outline, a bad index, and a short texture level.

#include <cstring>

#include "seeds.hpp"

namespace korvel_fuzz::seeds::model_scene_upload_seeds {

namespace {

// One triangle; `flags` as the target reads them; then the texture fields.
Bytes scene(std::uint8_t flags, std::uint8_t points, std::uint8_t bad_index, std::uint8_t level_delta) {
    Bytes out{3, 3, flags, points};
    for (int v = 0; v < 3; ++v) {
        out.insert(out.end(), {static_cast<std::uint8_t>(v * 8), static_cast<std::uint8_t>(v == 2 ? 8 : 0), 0});
        if (flags & 1)
            for (float f : {0.0f, 0.0f, 1.0f}) {
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
            }
    }
    out.insert(out.end(), {0, 1, bad_index});
    for (int p = 0; p < points; ++p) out.insert(out.end(), {static_cast<std::uint8_t>(p * 8), 0, 0});
    // BC1, 10×6, three levels, detail 1.
    out.insert(out.end(), {0, 9, 5, 3, 1, 0, 0, level_delta});
    return out;
}

}  // namespace

void add_model_scene_upload_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& seeds = out["model_scene_upload"];
    seeds.emplace_back("triangle_bc1", scene(1 | 2, 0, 2, 0));
    seeds.emplace_back("shared_zone_outline", scene(1 | 16 | 32 | 128, 4, 2, 0));
    seeds.emplace_back("index_past_vertices", scene(1, 0, 7, 0));
    seeds.emplace_back("odd_outline", scene(32, 3, 2, 0));
    seeds.emplace_back("short_level", scene(1, 0, 2, 0xF8));
}

}  // namespace korvel_fuzz::seeds::model_scene_upload_seeds
