// The tile index reader of a BXCN raster level on one "TL" stream held as a direct member between
// guard bytes; the first byte picks the level.
//
// Invariants: a failure has a text; the source is read only inside the member; the tiles keep the
// tile and grid limits, lie in the stream behind the index, do not overlap, and are named by the
// member's path and their address.

#include <map>
#include <string>

#include "fuzz_check.hpp"
#include "guarded_source.hpp"
#include "korvel_vuve/raster/bxcn.hpp"

namespace limits = korvel_vuve::raster::bxcn::limits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 4);
    const korvel_fuzz::GuardedSource source(input.data, input.size);
    korvel_vuve::BxpkMember member;
    member.path = {"00000000-0000-0000-0000-000000000001", "TL0"};
    member.offset = source.start();
    member.length = input.size;
    auto tiles = korvel_vuve::raster::bxcn::read_tile_index(source, member, input.choice);
    if (!tiles) {
        FUZZ_CHECK(!tiles.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(!tiles->empty() && tiles->size() <= limits::tiles);
    const std::uint64_t index_end = 4 + limits::entry_bytes * tiles->size();
    std::map<std::uint64_t, std::uint64_t> ranges;
    for (const auto& [address, tile] : *tiles) {
        FUZZ_CHECK(address.level == input.choice && address.x <= limits::max_column && address.y <= limits::max_row);
        FUZZ_CHECK(tile.path.size() == 3 && tile.path[0] == member.path[0] && tile.path[1] == member.path[1]);
        FUZZ_CHECK(tile.path[2] == "tile-" + std::to_string(address.level) + "-" + std::to_string(address.x) + "-" +
                                       std::to_string(address.y));
        FUZZ_CHECK(tile.length >= 1 && tile.length <= limits::tile_bytes);
        FUZZ_CHECK(tile.offset >= source.start() + index_end && tile.offset + tile.length <= source.end());
        FUZZ_CHECK(ranges.emplace(tile.offset, tile.offset + tile.length).second);
    }
    std::uint64_t previous_end = 0;
    for (const auto& [start, end] : ranges) {
        FUZZ_CHECK_MSG(start >= previous_end, "overlapping tiles");
        previous_end = end;
    }
    return 0;
}
