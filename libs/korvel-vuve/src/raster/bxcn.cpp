/*
 * Turns the index at the head of one BXCN tile stream into a table from tile address to byte
 * range. The entry count is read and bounded first, then the entries are fetched in a single read.
 * An entry is accepted once it passes the page, range and grid checks and overlaps no tile
 * accepted before it. Offsets are relative to the stream until they are stored, when they become
 * absolute source offsets. One bad entry fails the call, so no partial table comes back.
 */
#include "korvel_vuve/raster/bxcn.hpp"

#include <string>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace korvel_vuve::raster::bxcn {

namespace {

using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

}  // namespace

VuveResult<TileTable> read_tile_index(const source::ByteSource& source, const BxpkMember& member, std::uint64_t level) {
    const SourceRange range = TRY(korvel_vuve::bxcn::member_range(source, member));
    // The count is read from the stream alone, never from bytes after it.
    const std::uint64_t count_end = range.end < range.start ? range.start : std::min(range.end, range.start + 4);
    // The end is clipped to the stream, so a stream of two bytes yields a short head and the
    // truncation error below. An inverted range becomes an empty read with the same outcome.
    const source::Bytes head = TRY(source::read_range(source, range.start, count_end, 4));
    if (head.size() < 4) return fail(VuveErrorKind::Malformed, "truncated BXCN tile index");
    const std::uint32_t count = le32(head, 0);
    const std::uint64_t stream_length = range.size();
    // Counted from the stream start and including the four count bytes, this is also the lowest
    // offset a tile may have. With 24-byte entries, two of them end at 4 + 48 = 52.
    const std::uint64_t index_end = 4 + limits::entry_bytes * count;
    if (count == 0 || count > limits::tiles || index_end > stream_length)
        return fail(VuveErrorKind::ResourceLimit, "BXCN tile index limit exceeded");
    const source::Bytes entries = TRY(source::read_range(source, range.start + 4, range.start + index_end,
                                                         limits::entries_bytes));

    TileTable table;
    std::map<std::uint64_t, std::uint64_t> taken;  // start → end, relative to the stream; disjoint
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * limits::entry_bytes;
        const std::uint32_t page = le32(entries, at);
        const std::uint32_t x = le32(entries, at + 4);
        const std::uint32_t y = le32(entries, at + 8);
        const std::uint64_t offset = le64(entries, at + 12);
        const std::uint32_t length = le32(entries, at + 20);
        if (page != 0) return fail(VuveErrorKind::Unsupported, "BXCN multipage tile tables are unsupported");
        // Tested before the sum is formed, so `end` cannot wrap and slip under the stream length.
        if (length > UINT64_MAX - offset) return fail(VuveErrorKind::Malformed, "BXCN tile range overflow");
        const std::uint64_t end = offset + length;
        if (end > stream_length || x > limits::max_column || y > limits::max_row || length == 0 ||
            length > limits::tile_bytes || offset < index_end)
            return fail(VuveErrorKind::Malformed, "BXCN tile outside stream/grid limits");
        // The accepted ranges are disjoint, so only the last one starting before `end` can reach in.
        const auto after = taken.lower_bound(end);
        // With 100 to 200 taken, a tile from 150 to 250 fails because 200 > 150, while one from
        // 200 to 300 passes: ends are exclusive. A repeated start is caught here too, since
        // lengths are above zero.
        if (after != taken.begin() && std::prev(after)->second > offset)
            return fail(VuveErrorKind::Malformed, "overlapping BXCN tiles");
        taken.emplace_hint(after, offset, end);

        BxpkMember tile;
        tile.path = member.path.child("tile-" + std::to_string(level) + "-" + std::to_string(x) + "-" + std::to_string(y));
        tile.location = MemberLocation::direct();
        tile.offset = range.start + offset;
        tile.length = length;
        tile.kind = BxpkMemberKind::Png;
        if (!table.emplace(RasterTileAddress{level, x, y}, std::move(tile)).second)
            return fail(VuveErrorKind::Ambiguous, "duplicate BXCN tile address");
    }
    return table;
}

}  // namespace korvel_vuve::raster::bxcn
