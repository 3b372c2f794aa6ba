// Seeds of the stream image admission target: an admitted image of a few formats, and one
// description of each kind the admission refuses.

#include "seeds.hpp"

namespace korvel_fuzz::seeds::stream_image_seeds {

namespace {

Bytes description(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::uint32_t levels,
                  std::uint8_t format, std::uint8_t ledger, std::size_t payload) {
    Bytes out;
    for (std::uint32_t v : {width, height, layers, levels, 1u})
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    out.insert(out.end(), {1, format, 7, ledger});
    out.resize(out.size() + payload, 0x5a);
    return out;
}

}  // namespace

void add_stream_image_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& seeds = out["stream_image_admission"];
    seeds.emplace_back("rgba8_4x2_chain", description(4, 2, 1, 3, 0, 0, 32 + 8 + 4));
    seeds.emplace_back("bc7_8x8_chain", description(8, 8, 1, 4, 4, 0, 7 * 16));
    seeds.emplace_back("astc_5x3", description(5, 3, 1, 1, 7, 1, 2 * 16));
    seeds.emplace_back("short_payload", description(4, 4, 1, 1, 0, 0, 63));
    seeds.emplace_back("array_layers", description(4, 4, 2, 1, 0, 0, 64));
    seeds.emplace_back("depth_stencil", description(4, 4, 1, 1, 8, 0, 64));
    // A payload length given in eight bytes: 4 MiB, beyond the bounded ledger.
    Bytes over = description(1024, 1024, 1, 1, 0, 3, 0);
    for (int k = 0; k < 8; ++k) over.push_back(static_cast<std::uint8_t>((std::uint64_t{4} << 20) >> (8 * k)));
    seeds.emplace_back("over_budget", over);
}

}  // namespace korvel_fuzz::seeds::stream_image_seeds
