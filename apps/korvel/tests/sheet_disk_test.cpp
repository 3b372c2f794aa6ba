// The tile renderer's disk job: one tile stored ahead of need on its own thread, which answers
// once, asks for another frame and ends; the refusals before any thread starts; a poisoned tile
// session; a tile already in the store answered without preparing it again.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "korvel_base/thread.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/lib/stores.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/tiles/disk.hpp"
#include "memory_tile_store.hpp"

namespace sheet_disk_test {
namespace {

namespace images = render::sheets::images;
namespace tiles = render::sheets::tiles;
using korvel_content::lib::Source;
using korvel_content::lib::TileStoreKey;
using korvel_content::sheet_image::NativeSheetTile;

using CountingStore = tile_stores::MemoryTileStore;

// Owns what a disk job draws on: the tile session over a sheet project held in memory, the UI
// context and the image host. Members are initialised in declaration order, so clock must stay
// ahead of host, which is built from it.
struct Fixture {
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
    std::shared_ptr<korvel_content::display::TileSession> session;
    std::shared_ptr<ui::tk::Context> ctx = ui::tk::Context::create();
    korvel_render::completion::GpuCompletion clock;
    images::Images host{clock};

    explicit Fixture(bool with_store) {
        korvel_testkit::raster_sheet::Sheet sheet;
        sheet.levels = {{100}, {50}};
        auto file = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project({sheet}));
        auto opened = Source::open(file, 25'165'824);
        EXPECT_TRUE(opened) << opened.error().display_text();
        Source source = std::move(*opened);
        // The fixture keeps its own pointer to the store, so a test can still count stored tiles
        // after the source has moved into the session.
        if (with_store) source = std::move(source).with_disk_store(store);
        session = std::make_shared<korvel_content::display::TileSession>(std::move(source));
        ctx->set_renderer(false);
    }
    // Must run before start can succeed: without it, or with the three support flags false, start
    // answers no_block_format.
    void install(images::BlockSupport support = {true, false, false}) {
        ctx->begin_frame({});
        images::prepare(host, *ctx, support);
        (void)ctx->end_frame();
    }
    // Asks for the same tile on each call, so a second start on one fixture meets the tile that
    // the first job stored.
    std::expected<tiles::DiskJob, std::string> start(korvel_base::Spawner& spawner) {
        return tiles::disk_thread(*ctx, session, 0, {1, 0, 0}, 1'234, spawner);
    }
};

tiles::DiskResult finish(tiles::DiskJob& job) {
    auto result = job.result.recv();
    EXPECT_TRUE(result) << "the thread sends one result";
    // The thread ends right after its one result.
    while (!job.ended()) std::this_thread::yield();
    (void)job.thread.join();
    // The EXPECT above does not leave the function, so a missing result still needs a value to
    // return; this one is a success holding false.
    return result ? std::move(*result) : tiles::DiskResult(false);
}

TEST(SheetDiskJob, StoresOneTileAndThenFindsItThere) {
    Fixture f(true);
    f.install();
    auto job = f.start(*korvel_base::system_spawner());
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ(job->working_bytes, 1'234u);
    EXPECT_FALSE(job->cancel->load());
    auto result = finish(*job);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(*result);
    EXPECT_EQ(f.store->stored(), 1);

    auto again = f.start(*korvel_base::system_spawner());
    ASSERT_TRUE(again);
    auto second = finish(*again);
    ASSERT_TRUE(second);
    // True again although nothing was prepared: the answer says that the tile is in the store, not
    // that this job put it there.
    EXPECT_TRUE(*second);
    EXPECT_EQ(f.store->stored(), 1) << "a tile already in the store is not prepared again";

    // The thread asked for another frame.
    f.ctx->begin_frame({});
    // The request was made on the worker thread and shows up as a repaint delay when the next
    // frame ends.
    EXPECT_TRUE(f.ctx->end_frame().repaint_delay.has_value());
}

TEST(SheetDiskJob, WithoutATileStoreTheAnswerIsFalse) {
    Fixture f(false);
    f.install();
    auto job = f.start(*korvel_base::system_spawner());
    ASSERT_TRUE(job);
    auto result = finish(*job);
    // Having no store is not an error: the result holds a value, and that value is false.
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST(SheetDiskJob, RefusalsAndAPoisonedSession) {
    Fixture f(true);
    // Turns down threads and records the names asked for, so an empty list shows that start gave
    // up before it reached the spawner.
    korvel_base::RefusingSpawner refuse_all;
    EXPECT_EQ(f.start(refuse_all).error(), images::texts::no_block_format) << "no native sheet host yet";
    f.install({false, false, false});
    EXPECT_EQ(f.start(refuse_all).error(), images::texts::no_block_format);
    EXPECT_TRUE(refuse_all.refused().empty()) << "no thread is asked for without a block format";
    // With a block format available, start gets as far as the spawner, and its refusal becomes the
    // error text.
    f.install();
    auto refused = f.start(refuse_all);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_EQ(refuse_all.refused(), std::vector<std::string>{"korvel-sheet-disk"});

    f.session->poison();
    // A poisoned session does not stop the thread from starting; the error arrives through the
    // job's result, and nothing is stored.
    auto job = f.start(*korvel_base::system_spawner());
    ASSERT_TRUE(job);
    auto result = finish(*job);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, korvel_content::poisoned_lock_text);
    EXPECT_EQ(f.store->stored(), 0);
}

}  // namespace
}  // namespace sheet_disk_test
