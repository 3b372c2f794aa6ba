// Native sheet tiles prepared from a generated two-level VUVe sheet (1,000 × 600 at 100 dpi,
// 500 × 300 at 50 dpi), with an in-memory tile store; and the batch thread that serves them.

#include "korvel_content/display/tiles.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "korvel_content/sheet_image/worker.hpp"
#include "korvel_testkit/box_filter_reference.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace display_tiles_test {
namespace {

namespace display = korvel_content::display;
namespace si = korvel_content::sheet_image;
using display::NativeSheetAddress;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::Source;
using korvel_content::lib::TileStoreKey;
using korvel_testkit::MemorySource;
using si::NativeSheetTile;
namespace writer = korvel_testkit::raster_sheet;

constexpr std::uint8_t astc = si::astc_4x4_srgb, etc2 = si::etc2_rgba8_srgb, bc7 = si::bc7_srgb;

// Replaces the store on disk with a map and counts the calls made to it. The tile overrides lock
// because a worker thread calls them too. The tests read the counters and the map without the
// lock, so they must do that only while no worker is running.
class MemoryTileStore final : public korvel_content::lib::TileStore {
public:
    std::optional<NativeSheetTile> load(const TileStoreKey& key, std::uint8_t code) override {
        std::lock_guard lock(mutex);
        ++loads;
        // The hook runs with the mutex held, so it must not call back into this store: std::mutex
        // is not recursive.
        if (on_load) on_load();
        // The lookup goes by the requested code and ignores the tile's own block_format, so a test
        // can leave a tile of another format under this key and see whether the caller notices.
        const auto found = tiles.find({key, code});
        if (found == tiles.end()) return std::nullopt;
        return found->second;
    }
    void store(const TileStoreKey& key, std::uint8_t code, const NativeSheetTile& tile) override {
        std::lock_guard lock(mutex);
        ++stores;
        tiles[{key, code}] = tile;
    }
    bool has_room(std::uint64_t bytes) override {
        std::lock_guard lock(mutex);
        asked_room = bytes;
        return room;
    }
    bool store_reporting(const TileStoreKey& key, const NativeSheetTile& tile) override {
        std::lock_guard lock(mutex);
        ++stores;
        if (refuse) return false;
        tiles[{key, tile.block_format}] = tile;
        return true;
    }
    std::optional<std::vector<std::uint8_t>> load_thumbnail(std::uint64_t) override { return std::nullopt; }
    void store_thumbnail(std::uint64_t, std::span<const std::uint8_t>) override {}

    std::mutex mutex;
    std::map<std::pair<TileStoreKey, std::uint8_t>, NativeSheetTile> tiles;
    std::function<void()> on_load;
    int loads = 0, stores = 0;
    bool room = true, refuse = false;
    std::uint64_t asked_room = 0;
};

struct Fixture {
    std::shared_ptr<MemorySource> file = std::make_shared<MemorySource>(writer::bxpk_project({writer::Sheet{}}, 1));
    std::shared_ptr<MemoryTileStore> store = std::make_shared<MemoryTileStore>();
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> resource_limit = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<display::TileSession> session;

    // Store and ledger are attached before the session takes the source, because each step
    // consumes the source and returns a new one. Without a ledger the source keeps the budget it
    // was opened with.
    explicit Fixture(bool with_store = true, std::optional<korvel_content::reservation::ResourceLedger> ledger = {}) {
        auto opened = Source::open(file, 25'165'824);
        EXPECT_TRUE(opened) << opened.error().display_text();
        Source source = std::move(*opened);
        if (with_store) source = std::move(source).with_disk_store(store);
        if (ledger) source = std::move(source).with_budget(*ledger);
        session = std::make_shared<display::TileSession>(std::move(source));
    }
    // Jobs share the fixture's session and both flags, so setting cancel reaches a job already
    // running on a worker, and a flag raised by a job can be read back here.
    display::JobContext job(std::uint64_t sheet = 0) const { return {session, sheet, cancel, resource_limit}; }
    std::uint64_t identity() { return (*(*session->lock())->sheet_description(0))->identity; }
};

// The whole picture of one resolution, from its decoded source tiles.
std::vector<std::uint8_t> whole_source(const Source& source, std::uint64_t resolution, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 3);
    for (std::uint32_t row = 0; row * 512 < h; ++row)
        for (std::uint32_t column = 0; column * 512 < w; ++column) {
            const auto tile = source.read_raster_tile(0, {resolution, column, row});
            EXPECT_TRUE(tile);
            // Rows are copied one at a time because the strides differ: tile->width * 3 bytes in
            // the tile, w * 3 in the picture. For column 1, row 1 of 1,000 × 600 the first byte
            // lands at (512 × 1,000 + 512) × 3 = 1,537,536. The tile must come cropped to the
            // picture, here to 488 × 88, or the copy would run into the next row and past the end.
            for (std::uint32_t y = 0; y < tile->height; ++y)
                std::copy_n(tile->pixels.begin() + std::ptrdiff_t{y} * tile->width * 3, tile->width * 3,
                            out.begin() + static_cast<std::ptrdiff_t>((std::size_t{row * 512 + y} * w + column * 512) * 3));
        }
    return out;
}

// Each prepared tile is the encoding of the reference filter's pixels: level 0 and 1 are their
// resolutions' own pixels, level 2 (250 × 150) is filtered from the 50 dpi resolution, and the
// levels below it too.
TEST(SheetTiles, PreparedFromTheCoarsestCoveringResolution) {
    Fixture fixture(false);
    const struct {
        NativeSheetAddress address;
        std::uint8_t code;
        std::uint64_t resolution;
        // sw × sh is the size of the resolution read, lw × lh that of the level. Level sizes round
        // up: level 5 has 1,000 / 32 = 31.25, so 32 columns of pixels, and 600 / 32 = 18.75, so 19
        // rows.
        std::uint32_t sw, sh, lw, lh;
        // The tile's part of the level, in level pixels. Tiles step by 256 and carry one extra
        // pixel on a side that has a neighbour: column 1 starts at 255 and is 258 wide, while
        // column 3 runs from 767 to the edge at 1,000 and is 233 wide.
        display::TileRect rect;
    } cases[] = {
        {{0, 1, 1}, astc, 0, 1000, 600, 1000, 600, {255, 255, 258, 258}},
        {{0, 3, 2}, etc2, 0, 1000, 600, 1000, 600, {767, 511, 233, 89}},
        {{1, 1, 0}, bc7, 1, 500, 300, 500, 300, {255, 0, 245, 257}},
        {{2, 0, 0}, astc, 1, 500, 300, 250, 150, {0, 0, 250, 150}},
        {{5, 0, 0}, bc7, 1, 500, 300, 32, 19, {0, 0, 32, 19}},
    };
    std::map<std::uint64_t, std::vector<std::uint8_t>> sources;
    {
        // The guard is confined to this block because prepare_tile takes the session's lock
        // itself, on this same thread.
        const auto guard = fixture.session->lock();
        sources[0] = whole_source(**guard, 0, 1000, 600);
        sources[1] = whole_source(**guard, 1, 500, 300);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address.level << "," << c.address.column << "," << c.address.row);
        const auto tile = display::prepare_tile(fixture.job(), c.address, c.code);
        ASSERT_TRUE(tile) << tile.error().display_text();
        const auto pixels = korvel_testkit::box_filter::reference(sources[c.resolution], c.sw, c.sh, c.lw, c.lh, c.rect.x,
                                                                  c.rect.y, c.rect.width, c.rect.height);
        // The expected pixels go through the same encoder, so a mismatch points to the chosen
        // resolution, the filter or the crop and says nothing about the quality of the encoding.
        const auto expected = si::encode_tile({c.rect.width, c.rect.height, pixels}, c.code);
        ASSERT_TRUE(expected);
        EXPECT_EQ(*tile, *expected);
    }
}

TEST(SheetTiles, Failures) {
    Fixture fixture(false);
    const struct {
        std::string_view name;
        std::uint64_t sheet;
        // The first two cases sit one past the grid: at level 0, 1,000 pixels make columns 0 to 3
        // and 600 pixels make rows 0 to 2.
        NativeSheetAddress address;
        ContentError failure;
    } cases[] = {
        {"a column beyond the level", 0, {0, 4, 0}, {ContentErrorKind::Malformed, "Invalid native sheet address"}},
        {"a row beyond the level", 0, {0, 0, 3}, {ContentErrorKind::Malformed, "Invalid native sheet address"}},
        {"column 16,777,216", 0, {40, 0x100'0000, 0}, {ContentErrorKind::Malformed, "Invalid native sheet address"}},
        {"a model is no sheet", 1, {0, 0, 0}, {ContentErrorKind::Unsupported, "publishing entry is not a 2D sheet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = display::prepare_tile(fixture.job(c.sheet), c.address, astc);
        ASSERT_FALSE(tile);
        EXPECT_EQ(tile.error(), c.failure);
    }
    // Levels past 32 are level 32: one pixel.
    const auto speck = display::prepare_tile(fixture.job(), {40, 0, 0}, astc);
    ASSERT_TRUE(speck);
    EXPECT_EQ(speck->width, 1u);

    fixture.cancel->store(true);
    EXPECT_EQ(display::prepare_tile(fixture.job(), {0, 0, 0}, astc).error(),
              ContentError(ContentErrorKind::Cancelled, "content preparation canceled"));
    EXPECT_FALSE(fixture.resource_limit->load());

    // Cancel is still set here, yet the lock error is what comes back: a poisoned session is
    // reported ahead of a cancellation.
    fixture.session->poison();
    EXPECT_EQ(display::prepare_tile(fixture.job(), {0, 0, 0}, astc).error(),
              ContentError(ContentErrorKind::Malformed,
                           "Tile session unavailable: poisoned lock: another task failed inside"));
}

TEST(SheetTiles, AResourceLimitRaisesTheJobsFlag) {
    // Too small for the encoder's working memory.
    Fixture fixture(false, korvel_content::reservation::ResourceLedger(1'048'576, 0, true));
    const auto tile = display::prepare_tile(fixture.job(), {0, 0, 0}, bc7);
    ASSERT_FALSE(tile);
    EXPECT_EQ(tile.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_TRUE(fixture.resource_limit->load());
    // The encoding's lease went back.
    const auto snapshot = (*fixture.session->lock())->budget().ledger().snapshot(false);
    EXPECT_EQ(snapshot->host_used, 0u);
}

TEST(SheetTiles, TheTileStoreIsUsedWhileItsTilesFit) {
    Fixture fixture;
    const TileStoreKey key{fixture.identity(), {0, 1, 0}};
    const auto made = display::prepare_tile(fixture.job(), key.address, etc2);
    ASSERT_TRUE(made);
    EXPECT_EQ(fixture.store->stores, 1);
    EXPECT_EQ(fixture.store->tiles.at({key, etc2}), *made);

    // A stored tile that fits is handed out without reading a source pixel.
    fixture.file->reset_counters();
    EXPECT_EQ(display::prepare_tile(fixture.job(), key.address, etc2), made);
    EXPECT_EQ(fixture.file->bytes_read(), 0u);
    EXPECT_EQ(fixture.store->stores, 1);

    const struct {
        std::string_view name;
        // Edits the stored entry in place. BC7 and ETC2 RGBA8 both use 16 bytes for a 4 × 4 block,
        // so changing the format leaves the data length right. The smaller size, 254 instead of
        // 258 and 256 instead of 260 padded, resizes the data to match at one byte a pixel, so
        // only the size gives it away. The last case leaves the data one byte short.
        std::function<void(NativeSheetTile&)> spoil;
    } spoiled[] = {
        {"another block format", [](NativeSheetTile& t) { t.block_format = bc7; }},
        {"another size", [](NativeSheetTile& t) { t.width -= 4; t.padded_width -= 4; t.data.resize(t.padded_width * t.padded_height); }},
        {"unsound block data", [](NativeSheetTile& t) { t.data.pop_back(); }},
    };
    for (const auto& s : spoiled) {
        SCOPED_TRACE(s.name);
        s.spoil(fixture.store->tiles.at({key, etc2}));
        const int stores = fixture.store->stores;
        EXPECT_EQ(display::prepare_tile(fixture.job(), key.address, etc2), made);
        // A rejected entry is no error: the tile is prepared anew and stored once more, over the
        // spoiled one.
        EXPECT_EQ(fixture.store->stores, stores + 1);
        EXPECT_EQ(fixture.store->tiles.at({key, etc2}), *made);
    }
}

TEST(SheetTiles, StoringAhead) {
    Fixture fixture;
    const std::atomic<bool> go{false}, stop{true};
    const auto ahead = [&](NativeSheetAddress address, const std::atomic<bool>& cancel = std::atomic<bool>{false}) {
        const auto guard = fixture.session->lock();
        // Takes the locked source instead of a job, so here the caller holds the session's lock,
        // unlike with prepare_tile.
        return display::store_tile_ahead(**guard, 0, address, bc7, cancel);
    };
    EXPECT_EQ(ahead({0, 1, 1}), true);
    // 258 pixels round up to 65 blocks of 4 on a side, at 16 bytes a block: 67,600 bytes, and 512
    // on top make 68,112.
    EXPECT_EQ(fixture.store->asked_room, 16u * 65 * 65 + 512);
    EXPECT_EQ(fixture.store->tiles.size(), 1u);
    // Already there: nothing is prepared.
    fixture.store->room = false;
    // This is true even with room switched off, which shows that a stored tile is looked for
    // before room counts.
    EXPECT_EQ(ahead({0, 1, 1}), true);
    EXPECT_EQ(fixture.store->stores, 1);
    // No room, or refused.
    EXPECT_EQ(ahead({0, 2, 1}), false);
    fixture.store->room = true;
    fixture.store->refuse = true;
    EXPECT_EQ(ahead({0, 2, 1}), false);
    EXPECT_EQ(ahead({0, 9, 9}).error(), ContentError(ContentErrorKind::Malformed, "Invalid native sheet address"));
    EXPECT_EQ(ahead({0, 0, 0}, stop).error().kind, ContentErrorKind::Cancelled);

    Fixture without(false);
    const auto guard = without.session->lock();
    EXPECT_EQ(display::store_tile_ahead(**guard, 0, {0, 0, 0}, bc7, go), false);
}

// The tiles of a batch share their decoded source tiles: every reply is the tile prepared alone,
// a source tile is read once while the batch's later tiles need it, and nothing is kept after the
// last tile. A failure in between lets everything kept go.
TEST(SheetTileBatches, RepliesAreTheTilesAloneAndSourceTilesAreReadOnce) {
    Fixture fixture(false);
    const std::vector<NativeSheetAddress> addresses = {
        {0, 1, 1}, {0, 2, 1}, {0, 1, 0}, {0, 3, 2},  // level 0 reads the four source tiles of 1,000 × 600
        {0, 9, 9},                                   // outside the grid
        {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {2, 0, 0},  // level 1 and 2 read the one of 500 × 300
    };
    // Built from the whole list, so it can tell which source tiles later addresses still need. {0,
    // 1, 1} covers pixels 255 to 512 both ways and so touches all four tiles of 1,000 × 600.
    // Alone, the addresses before the failure read 4 + 4 + 2 + 2 and those after it 1 + 1 + 4 + 1,
    // together 19. The batch reads 4, drops them at {0, 9, 9}, then reads 1 and 4, together 9.
    display::BatchSourceTiles shared(addresses);
    std::uint64_t alone_reads = 0;
    for (const auto& address : addresses) {
        SCOPED_TRACE(testing::Message() << address.level << "," << address.column << "," << address.row);
        fixture.file->reset_counters();
        const auto alone = display::prepare_tile(fixture.job(), address, bc7);
        alone_reads += fixture.file->bytes_read();
        EXPECT_EQ(display::prepare_tile(fixture.job(), address, bc7, shared), alone);
        // After each address, failed or not, the ledger holds exactly what the batch keeps, so the
        // encoding's own charge has gone back by then.
        const auto snapshot = (*fixture.session->lock())->budget().ledger().snapshot(false);
        EXPECT_EQ(snapshot->host_used, shared.kept_bytes());
    }
    // 19 source tiles read alone; in the batch 4, then 1 and 4 again after the failure.
    EXPECT_EQ(shared.read_tiles(), 9u);
    EXPECT_EQ(shared.kept_tiles(), 0u);
    EXPECT_GT(alone_reads, 0u);
    for (const std::uint8_t code : {astc, etc2}) {
        // A fresh object for each format, because the one above has worked through its list and
        // keeps nothing for a second pass.
        display::BatchSourceTiles again(addresses);
        for (const auto& address : addresses)
            EXPECT_EQ(display::prepare_tile(fixture.job(), address, code, again), display::prepare_tile(fixture.job(), address, code));
    }
}

// What the batch keeps is charged to the preparation budget, and let go when a tile's encoding
// needs the room: with a budget that holds the encoding or the kept tiles but not both, every
// tile is still prepared.
TEST(SheetTileBatches, KeptTilesGiveWayToTheEncoding) {
    // A BC7 tile of 258 × 258 needs 4,391,936 bytes; four kept source tiles 3,145,728.
    Fixture fixture(false, korvel_content::reservation::ResourceLedger(5'242'880, 0, true));
    // Kept tiles and encoding together would take 7,537,664 bytes of the 5,242,880 allowed, though
    // either fits alone. {0, 1, 1} and {0, 2, 1} both need all four source tiles, so the second
    // has to read again what the first had to let go.
    const std::vector<NativeSheetAddress> addresses = {{0, 1, 1}, {0, 2, 1}, {0, 1, 0}};
    display::BatchSourceTiles shared(addresses);
    for (const auto& address : addresses) {
        const auto tile = display::prepare_tile(fixture.job(), address, bc7, shared);
        ASSERT_TRUE(tile) << tile.error().display_text();
        EXPECT_EQ(tile, display::prepare_tile(fixture.job(), address, bc7));
    }
    EXPECT_FALSE(fixture.resource_limit->load());
    EXPECT_EQ((*fixture.session->lock())->budget().ledger().snapshot(false)->host_used, 0u);
}

// A batch on its own thread: collects the replies and the repaint requests.
struct Batch {
    std::vector<display::Reply> replies;
    int repaints = 0;
    std::string thread_name;
};

// Starts the worker, takes replies until the channel closes, then joins. The loop ends only once
// the worker has let go of its sender; a worker that held on to it would hang the test.
Batch run_batch(Fixture& fixture, std::vector<NativeSheetAddress> addresses, std::uint8_t code,
                std::function<void()> on_repaint = {}) {
    auto [tx, rx] = korvel_base::Channel<display::Reply>::unbounded();
    auto batch = std::make_shared<Batch>();
    auto handle = si::start_worker(std::move(addresses), fixture.job(), code, std::move(tx), [batch, on_repaint] {
        ++batch->repaints;
        batch->thread_name = korvel_base::current_thread_name().value_or("");
        if (on_repaint) on_repaint();
    });
    EXPECT_TRUE(handle) << handle.error();
    while (auto reply = rx.recv()) batch->replies.push_back(std::move(*reply));
    // The callback writes to batch on the worker thread without a lock, so the result may be read
    // only after this join. The last repaint can still be under way when the last reply arrives.
    EXPECT_TRUE(handle->join());
    return *batch;
}

TEST(SheetImageWorker, ABatchServesAtMost32AddressesInOrder) {
    Fixture fixture(false);
    std::vector<NativeSheetAddress> addresses;
    // Six addresses repeat, with level k % 3 and column k % 2. k = 5 gives level 2, column 1,
    // which a level 250 pixels wide does not have, so every sixth address fails without ending the
    // batch.
    for (std::uint32_t k = 0; k < 40; ++k) addresses.push_back({k % 3, k % 2, 0});
    const Batch batch = run_batch(fixture, addresses, bc7);
    ASSERT_EQ(batch.replies.size(), 32u);
    EXPECT_EQ(batch.repaints, 32);
    EXPECT_EQ(batch.thread_name, "korvel-sheet-image");
    // Indexed by level and column. Column 0 has a neighbour on one side, hence 257; column 1 of
    // level 1 runs from 255 to 500, hence 245. Level 2 is a single tile, so its second entry is
    // never read.
    const std::uint32_t widths[3][2] = {{257, 258}, {257, 245}, {250, 0}};
    for (std::size_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        const NativeSheetAddress a = addresses[k];
        if (a.level == 2 && a.column == 1) {
            ASSERT_FALSE(batch.replies[k]);
            EXPECT_EQ(batch.replies[k].error().message, "Invalid native sheet address");
        } else {
            ASSERT_TRUE(batch.replies[k]) << batch.replies[k].error().display_text();
            EXPECT_EQ(batch.replies[k]->width, widths[a.level][a.column]);
        }
    }
}

TEST(SheetImageWorker, CancellingMidTileEndsTheBatch) {
    Fixture fixture;
    // The job is cancelled while the first tile is being prepared.
    fixture.store->on_load = [&] { fixture.cancel->store(true); };
    // The hook fires inside load on the worker, so the cancellation is noticed between the empty
    // lookup and the store. The first address gets the error as its reply, and the other two get
    // no reply at all.
    const Batch batch = run_batch(fixture, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, astc);
    ASSERT_EQ(batch.replies.size(), 1u);
    EXPECT_EQ(batch.replies[0].error(), ContentError(ContentErrorKind::Cancelled, "content preparation canceled"));
    EXPECT_EQ(batch.repaints, 1);
    EXPECT_EQ(fixture.store->stores, 0);
}

TEST(SheetImageWorker, AFileChangedMidBatchFailsTheLaterTiles) {
    Fixture fixture;
    // The first repaint changes the file, on the worker thread. All three addresses are valid and
    // use the one source tile of 500 × 300, so the later two must fail although its pixels were
    // already decoded. Unlike a cancellation, this does not end the batch.
    const Batch batch = run_batch(fixture, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, etc2, [&] { fixture.file->set_changed(true); });
    ASSERT_EQ(batch.replies.size(), 3u);
    EXPECT_TRUE(batch.replies[0]);
    for (std::size_t k = 1; k < 3; ++k) EXPECT_EQ(batch.replies[k].error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(fixture.store->stores, 1);
    const auto figures = (*fixture.session->lock())->cache_figures();
    EXPECT_EQ(figures.tile_entries + figures.second_entries, 0u);
}

TEST(SheetImageWorker, StartFailuresAndAGoneReceiver) {
    Fixture fixture;
    korvel_base::RefusingSpawner refusing(EAGAIN);
    auto [tx, rx] = korvel_base::Channel<display::Reply>::unbounded();
    const auto refused = si::start_worker({{0, 0, 0}}, fixture.job(), astc, std::move(tx), {}, refusing);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Cannot start sheet image worker: ")) << refused.error();
    EXPECT_GT(refused.error().size(), std::string_view("Cannot start sheet image worker: ").size());
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"korvel-sheet-image"});
    // Nothing ran, and the sender went with the thread that never was.
    EXPECT_EQ(rx.recv().error(), korvel_base::RecvError::Disconnected);
    EXPECT_EQ(fixture.store->loads, 0);

    // Nobody takes the replies: the thread ends after its first tile.
    auto [tx2, rx2] = korvel_base::Channel<display::Reply>::unbounded();
    { auto dropped = std::move(rx2); }
    // The receiver is already destroyed, which the worker finds out only when it sends, so one
    // tile is still prepared.
    auto handle = si::start_worker({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, fixture.job(), bc7, std::move(tx2), {});
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->join());
    EXPECT_EQ(fixture.store->loads, 1);
}

}  // namespace
}  // namespace display_tiles_test
