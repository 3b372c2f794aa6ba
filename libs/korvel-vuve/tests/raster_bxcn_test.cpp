// The tile index of a BXCN raster level: its limits, the checks of every entry, and the tile
// members it yields, over streams written by the fixture writer.
#include <gtest/gtest.h>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/raster/bxcn.hpp"

namespace raster_bxcn_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::bxcn::TileEntry;
using korvel_testkit::bxcn::tile_index_stream;
using namespace korvel_vuve;
namespace writer = korvel_testkit::bxcn;
using Path = std::vector<std::string>;

// A non-zero start keeps offsets inside the stream apart from offsets in the source. A reader that
// forgot to add the member's offset would land in the 0xAA filler instead of the index.
constexpr std::uint64_t stream_start = 1000;

// `stream` at offset 1000 of a source with bytes on both sides, as a direct member.
struct Placed {
    MemorySource source;
    BxpkMember member;
};

// The stream gets 1000 bytes of 0xAA before it and 64 bytes of 0xBB after it. Reading past the
// stream's end would therefore still find bytes, so the limit has to come from the member's length
// and not from the end of the source.
std::unique_ptr<Placed> place(const Bytes& stream) {
    Bytes file(stream_start, 0xAA);
    file.insert(file.end(), stream.begin(), stream.end());
    file.resize(file.size() + 64, 0xBB);
    BxpkMember member;
    member.path = {"sheet-id", "TL2"};
    member.offset = stream_start;
    // Taken from the stream and not from the padded file, so the filler stays outside the member.
    member.length = stream.size();
    return std::unique_ptr<Placed>(new Placed{MemorySource(std::move(file)), std::move(member)});
}

// The source is gone once this returns, so it suits tests that look only at the table or the
// error. Tests that go on to read tile bytes call place() themselves and keep its result.
VuveResult<raster::bxcn::TileTable> read(const Bytes& stream, std::uint64_t level = 2) {
    auto placed = place(stream);
    return raster::bxcn::read_tile_index(placed->source, placed->member, level);
}

// Every byte of the tile is x + y, so content read back can be matched to its address: tile(3, 7,
// 5) is five bytes of 10.
TileEntry tile(std::uint32_t x, std::uint32_t y, std::size_t size = 10) {
    return {.x = x, .y = y, .bytes = Bytes(size, static_cast<std::uint8_t>(x + y))};
}

// A stream with a count and `n` zero entries (not all valid), cut to `length`.
Bytes counted(std::uint32_t count, std::size_t length) {
    Bytes out;
    writer::put_u32(out, count);
    // The zeros after the count read as entries whose offset and length are 0. With length 28
    // there is room for the 4-byte count and exactly one 24-byte entry.
    out.resize(length, 0);
    return out;
}

// The tiles go in with the higher address first, which lets the test tell the table's order from
// the order of the entries.
TEST(BxcnTileIndex, MembersOfTheTiles) {
    const Bytes stream = tile_index_stream({tile(3, 7, 5), tile(0, 0, 9)});
    auto placed = place(stream);
    // Level 1 is passed although the member's path ends in TL2. The addresses and the tile names
    // below carry the 1, so the level comes from the argument and not from the path.
    auto table = raster::bxcn::read_tile_index(placed->source, placed->member, 1);
    ASSERT_TRUE(table) << table.error().message;
    ASSERT_EQ(table->size(), 2u);
    // Ordered by level, column and row, not by entry.
    EXPECT_EQ(table->begin()->first, (RasterTileAddress{1, 0, 0}));
    const BxpkMember& t = table->at(RasterTileAddress{1, 3, 7});
    EXPECT_EQ(t.path, (Path{"sheet-id", "TL2", "tile-1-3-7"}));
    EXPECT_TRUE(t.location.is_direct());
    // The tile bytes follow the 4-byte count and two 24-byte entries: 1000 + 4 + 48 = 1052 in the
    // source. The second entry's tile starts five bytes later, at 1057.
    EXPECT_EQ(t.offset, stream_start + 4 + 48);
    EXPECT_EQ(t.length, 5u);
    EXPECT_EQ(t.kind, BxpkMemberKind::Png);
    EXPECT_TRUE(t.problems.empty());
    EXPECT_EQ(source::read_member_bytes(placed->source, t, 16).value(), Bytes(5, 10));
    EXPECT_EQ(table->at(RasterTileAddress{1, 0, 0}).offset, stream_start + 4 + 48 + 5);
}

// The limits on the count and on the stream's size. Each refused stream is picked to meet one
// particular check, and the message tells which one answered.
TEST(BxcnTileIndex, Limits) {
    std::vector<TileEntry> full;
    // Column i % 64 and row i / 64 give 4,096 different addresses, for example (1, 1) for i = 65,
    // so no duplicate gets in the way of the count.
    for (std::uint32_t i = 0; i < 4096; ++i) full.push_back(tile(i % 64, i / 64, 1));
    std::vector<TileEntry> over = full;
    // Column 4000 is inside the grid and not used yet, which leaves the count as the only thing to
    // refuse.
    over.push_back(tile(4000, 0, 1));
    // Three entries need 4 + 3 × 24 = 76 bytes, so 75 is one too few and counts as a limit
    // failure. One entry fits exactly in 28 bytes, so that stream gets past the count and fails on
    // the entry itself.
    const struct {
        std::string_view name;
        Bytes stream;
        VuveErrorKind kind;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {"4,096 entries", tile_index_stream(full), {}, ""},
        {"4,097 entries", tile_index_stream(over), VuveErrorKind::ResourceLimit, "BXCN tile index limit exceeded"},
        {"count 0", counted(0, 100), VuveErrorKind::ResourceLimit, "BXCN tile index limit exceeded"},
        {"count 3 in 75 bytes", counted(3, 75), VuveErrorKind::ResourceLimit, "BXCN tile index limit exceeded"},
        {"count 1 in 28 bytes, no room for the tile", counted(1, 28), VuveErrorKind::Malformed,
         "BXCN tile outside stream/grid limits"},
        {"largest count", counted(UINT32_MAX, 100), VuveErrorKind::ResourceLimit, "BXCN tile index limit exceeded"},
        {"three bytes", Bytes{1, 0, 0}, VuveErrorKind::Malformed, "truncated BXCN tile index"},
        {"empty stream", Bytes{}, VuveErrorKind::Malformed, "truncated BXCN tile index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = read(c.stream);
        if (c.error.empty()) {
            ASSERT_TRUE(table) << table.error().message;
            EXPECT_EQ(table->size(), 4096u);
        } else {
            ASSERT_FALSE(table);
            EXPECT_EQ(table.error().kind, c.kind);
            EXPECT_EQ(table.error().message, c.error);
        }
    }
}

// The checks of a single entry and of entries against each other, with values on both sides of
// each boundary.
TEST(BxcnTileIndex, Entries) {
    // Gives the entry at least one byte of content, so that a case which sets only one field has
    // no empty tile as a second reason to fail.
    auto with = [](TileEntry entry) {
        entry.bytes.resize(std::max<std::size_t>(entry.bytes.size(), 1));
        return std::vector<TileEntry>{entry};
    };
    // One entry: the index takes 28 bytes, so tile bytes may start at 28.
    const Bytes big(2'097'153, 1);
    using K = VuveErrorKind;
    // Offset 2^64 - 8 plus length 16 wraps round to 8, which would look like a range inside the
    // stream, so the overflow has its own message. Ranges are half-open: 100 to 200 and 200 to 300
    // touch, while a start at 199 shares one byte. The page is judged before the other fields, as
    // the case with everything wrong shows.
    const struct {
        std::string_view name;
        std::vector<TileEntry> tiles;
        K kind;
        std::string_view error;
    } cases[] = {
        {"page 1", with({.page = 1}), K::Unsupported, "BXCN multipage tile tables are unsupported"},
        {"page 1 and every other field wrong", with({.x = 9999, .page = 1, .offset = 0, .length = 0}), K::Unsupported,
         "BXCN multipage tile tables are unsupported"},
        {"offset 27", with({.offset = 27}), K::Malformed, "BXCN tile outside stream/grid limits"},
        {"offset 28", with({.offset = 28}), {}, ""},
        {"length 0", with({.length = 0}), K::Malformed, "BXCN tile outside stream/grid limits"},
        {"length 2 MiB", {{.bytes = Bytes(big.begin(), big.end() - 1)}}, {}, ""},
        {"length 2 MiB + 1", {{.bytes = big}}, K::Malformed, "BXCN tile outside stream/grid limits"},
        {"x 4095", with({.x = 4095}), {}, ""},
        {"x 4096", with({.x = 4096}), K::Malformed, "BXCN tile outside stream/grid limits"},
        {"y 4095", with({.y = 4095}), {}, ""},
        {"y 4096", with({.y = 4096}), K::Malformed, "BXCN tile outside stream/grid limits"},
        {"one byte past the stream", with({.length = 2}), K::Malformed, "BXCN tile outside stream/grid limits"},
        {"offset 2^64 - 8, length 16", with({.offset = UINT64_MAX - 7, .length = 16}), K::Malformed,
         "BXCN tile range overflow"},
        {"touching ranges", {{.x = 0, .offset = 100, .length = 100}, {.x = 1, .bytes = Bytes(300, 0), .offset = 200, .length = 100}},
         {}, ""},
        {"overlap, the lower first",
         {{.x = 0, .offset = 100, .length = 100}, {.x = 1, .bytes = Bytes(300, 0), .offset = 199, .length = 101}},
         K::Malformed, "overlapping BXCN tiles"},
        {"overlap, the higher first",
         {{.x = 1, .bytes = Bytes(300, 0), .offset = 199, .length = 101}, {.x = 0, .offset = 100, .length = 100}},
         K::Malformed, "overlapping BXCN tiles"},
        {"one inside another",
         {{.x = 0, .bytes = Bytes(300, 0), .offset = 100, .length = 200}, {.x = 1, .offset = 150, .length = 10}},
         K::Malformed, "overlapping BXCN tiles"},
        {"same address, disjoint ranges", {tile(5, 6), tile(5, 6)}, K::Ambiguous, "duplicate BXCN tile address"},
        {"same column, other rows", {tile(5, 6), tile(5, 7)}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = read(tile_index_stream(c.tiles));
        if (c.error.empty()) {
            ASSERT_TRUE(table) << table.error().message;
            // An accepted index has to yield one member per entry, with none dropped.
            EXPECT_EQ(table->size(), c.tiles.size());
        } else {
            ASSERT_FALSE(table);
            EXPECT_EQ(table.error().kind, c.kind);
            EXPECT_EQ(table.error().message, c.error);
        }
    }
}

// The same reading when the level stream lies in a container and is not one direct range of the
// source. The stream is 4 + 48 + 700 + 3 = 755 bytes, longer than the 512 given to the builder.
TEST(BxcnTileIndex, LevelStreamOfAContainer) {
    writer::BxcnBuilder b(512);
    const auto id = writer::guid("0000000a-0000-0000-0000-000000000001");
    korvel_testkit::bxcn::MtdBuilder mtd;
    mtd.title("S", "");
    b.add_item({.id = id,
                .members = {{.tag = "MTD", .bytes = mtd.build()},
                            {.tag = "TL0", .bytes = tile_index_stream({tile(0, 0, 700), tile(1, 0, 3)})}}});
    MemorySource source(b.finish());
    const OpenedSource opened = bxcn::read_container(source).value();
    const BxpkMember& level = opened.members.at(2);
    ASSERT_EQ(level.path, (Path{writer::guid_text(id), "TL0"}));
    // Guards the purpose of the test: a direct level would only repeat what MembersOfTheTiles
    // covers.
    ASSERT_FALSE(level.location.is_direct());

    auto table = raster::bxcn::read_tile_index(source, level, 0);
    ASSERT_TRUE(table) << table.error().message;
    const BxpkMember& second = table->at(RasterTileAddress{0, 1, 0});
    EXPECT_EQ(second.path, (Path{writer::guid_text(id), "TL0", "tile-0-1-0"}));
    // This tile starts at byte 752 of the level stream, after the index and the 700-byte tile, so
    // its three bytes of 1 show that offsets are followed through the container.
    EXPECT_EQ(source::read_member_bytes(source, second, 16).value(), Bytes(3, 1));
    EXPECT_EQ(source::read_member_bytes(source, table->at(RasterTileAddress{0, 0, 0}), 1024).value(), Bytes(700, 0));

    // A level member that cannot be located fails as the locating does.
    BxpkMember broken = level;
    // Changed on a copy, so the level in the opened container stays as it was. 1000 is not a power
    // of two.
    broken.location.page_size = 1000;
    auto refused = raster::bxcn::read_tile_index(source, broken, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unsupported BXCN page size or file alignment");
}

}  // namespace
}  // namespace raster_bxcn_test
