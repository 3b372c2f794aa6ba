// The tile renderer of the shown sheet, frame by frame, over a generated three-level VUVe sheet
// (1,000 × 600 at 100 dpi, 500 × 300 at 50 dpi, 250 × 150 at 25 dpi): the batch, validation and
// disk threads run to their end before they return, the UI time is the frame input's, and the
// native sheet host is the headless one (ASTC, images ready right after `prepare`).

#include "render/sheets/tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "korvel_base/clock.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "memory_tile_store.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/tiles/renderer.hpp"
#include "ui/dialogs/information/information.hpp"

namespace sheet_tiles_test {
namespace {

namespace tiles = render::sheets::tiles;
namespace images = render::sheets::images;
namespace probe = platform::memory_probe;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::Source;
using korvel_content::lib::TileStoreKey;
using korvel_content::sheet_image::NativeSheetTile;
using korvel_content::model_textures::TileFailure;
using tiles::TileKey;
using tiles::TileView;
namespace writer = korvel_testkit::raster_sheet;
using namespace std::chrono_literals;

using tile_stores::MemoryTileStore;

writer::Sheet three_levels() {
    writer::Sheet sheet;
    sheet.levels = {{100}, {50}, {25}};
    return sheet;
}

// The whole sheet drawn at `scale` points per level-0 pixel from (0, 0), seen through a
// 1,280 × 800 canvas, moved right by `pan` points.
TileView view_at(float scale, float pan = 0) {
    TileView v;
    v.sheet_min = {pan, 0};
    v.sheet_max = {pan + 1000 * scale, 600 * scale};
    v.visible_min = {0, 0};
    v.visible_max = {1280, 800};
    v.scale = scale;
    return v;
}

struct Frame {
    std::optional<std::string> text;
    std::vector<ui::tk::Shape> images;  // the textured rectangles painted, in order
    std::optional<ui::tk::Duration> repaint;
};

struct Harness {
    std::shared_ptr<korvel_testkit::MemorySource> file;
    std::shared_ptr<MemoryTileStore> store = std::make_shared<MemoryTileStore>();
    std::shared_ptr<korvel_content::display::TileSession> session;
    tiles::SheetTarget target;
    std::shared_ptr<ui::tk::Context> ctx = ui::tk::Context::create();
    korvel_render::completion::GpuCompletion gpu;
    images::Images host{gpu};
    images::BlockSupport support{.astc = true};
    std::shared_ptr<korvel_base::SynchronousSpawner> spawner = std::make_shared<korvel_base::SynchronousSpawner>();
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    tiles::SheetTiles state = tiles::SheetTiles::create(clock->now(), spawner, clock);
    double time = 1;

    explicit Harness(bool with_store = false, const writer::Sheet& sheet = three_levels())
        : file(std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project({sheet}))) {
        auto opened = Source::open(file, 25'165'824);
        EXPECT_TRUE(opened) << opened.error().display_text();
        Source source = std::move(*opened);
        if (with_store) source = std::move(source).with_disk_store(store);
        auto description = source.sheet_description(0);
        EXPECT_TRUE(description);
        session = std::make_shared<korvel_content::display::TileSession>(std::move(source));
        target = {session, *description, 7, 0};
        ctx->set_renderer(false);
    }

    // One frame: the host's preparation and the headless acknowledgement, then the driver and
    // the drawing; the GPU finishes the frame at once.
    Frame frame(const TileView& view, double step = 0.05) {
        ui::tk::RawInput raw;
        raw.time = time += step;
        ctx->begin_frame(std::move(raw));
        images::prepare(host, *ctx, support);
        images::acknowledge_all(host);
        Frame out;
        ctx->root("sheet", [&](ui::tk::Ui& ui) {
            out.text = tiles::background::update(state, *ctx, target, view);
            tiles::presentation::draw(state, *ctx, ui.painter(), target, view);
            for (const ui::tk::Shape& s : ctx->shapes())
                if (s.kind == ui::tk::Shape::Image) out.images.push_back(s);
        });
        out.repaint = ctx->end_frame().repaint_delay;
        gpu.advance_finished_turn();
        return out;
    }

    // Frames until the view is fully cached with every visible tile ready (at most `limit`).
    int settle(const TileView& view, int limit = 400) {
        for (int n = 1; n <= limit; ++n) {
            auto f = frame(view);
            EXPECT_FALSE(f.text) << *f.text;
            if (state.cache_status == tiles::texts::fully_cached && tiles::visible_ready(state) && !state.tile_job)
                return n;
        }
        return -1;
    }

    TileKey key(std::uint32_t level, std::uint32_t column, std::uint32_t row) const {
        return {target.generation, target.description->identity, {level, column, row}};
    }
    std::optional<TileKey> key_of_texture(ui::tk::TextureId id) const {
        for (const auto& [k, tile] : state.resident)
            if (tile.texture && tile.texture->texture_id() == id) return k;
        return std::nullopt;
    }
    std::size_t started(std::string_view name) const {
        auto names = spawner->started();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), std::string(name)));
    }
};

// A full 258 × 258 ASTC tile as the worker would hand it over.
NativeSheetTile full_tile() { return {std::vector<std::uint8_t>(67'600, 7), 258, 258, 260, 260, 0}; }

TEST(SheetTileFrames, ReachFullyCachedWithEveryVisibleTileReady) {
    Harness h;
    const TileView fit = view_at(0.8f);
    const int frames = h.settle(fit);
    ASSERT_GT(frames, 0) << "status " << h.state.cache_status;
    ASSERT_FALSE(h.state.visible.empty());
    for (const TileKey& k : h.state.visible) {
        ASSERT_TRUE(h.state.resident.contains(k));
        EXPECT_TRUE(h.state.resident.at(k).texture->ready());
    }
    EXPECT_EQ(tiles::coverage_state(h.state).kind, tiles::CoverageKind::Complete);
    EXPECT_FALSE(tiles::status_text(h.state));
    // At 0.8 level 0 is drawn whole: its 4 × 3 cells and nothing fading.
    auto f = h.frame(fit);
    EXPECT_EQ(f.images.size(), h.state.visible.size());
    for (const auto& shape : f.images) EXPECT_EQ(shape.colour.a, 255);
    EXPECT_EQ(h.started("korvel-sheet-image") > 0, true);
    // The resident bytes are the sum of the blocks, and the coverage counts them.
    std::uint64_t sum = 0;
    for (const auto& [k, tile] : h.state.resident) sum += tile.device_bytes;
    EXPECT_EQ(h.state.resident_device_bytes, sum);
    ASSERT_TRUE(h.state.coverage);
    EXPECT_EQ((*h.state.coverage)[0], (*h.state.coverage)[1]);
    const auto report = tiles::memory::report(h.state);
    EXPECT_EQ(report.cache_status, "Fully cached");
    EXPECT_EQ(report.resident_device_bytes, sum);
    EXPECT_EQ(report.shown, (std::pair<std::uint64_t, std::uint64_t>{7, h.target.description->identity}));
    EXPECT_EQ(report.missing_ring_keys, 0u);
    EXPECT_EQ(report.tile_job_keys, 0u);
}

TEST(SheetTileFrames, CoarsestFirstAndLevelZeroFadesOnlyOverReadyLevelOne) {
    Harness h;
    const TileView half = view_at(0.5f);
    ASSERT_GT(h.settle(half), 0);
    auto f = h.frame(half);
    ASSERT_FALSE(f.images.empty());
    std::vector<TileKey> order;
    for (const auto& s : f.images) order.push_back(*h.key_of_texture(s.texture));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](const TileKey& a, const TileKey& b) { return a.address.level > b.address.level; }));
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(f.images[i].colour.a, order[i].address.level == 0 ? 89 : 255)
            << order[i].address.level << " " << order[i].address.column << "," << order[i].address.row;

    // Without the level-1 tile at (0, 0), the level-0 tiles it covered are opaque again.
    tiles::evict(h.state, h.key(1, 0, 0));
    const ui::tk::Rect gap{{0, 0}, {256, 256}};
    f = h.frame(half);
    int opaque = 0;
    for (const auto& s : f.images) {
        const TileKey k = *h.key_of_texture(s.texture);
        if (k.address.level != 0) continue;
        const bool inside = s.rect.max.x <= gap.max.x && s.rect.max.y <= gap.max.y;
        EXPECT_EQ(s.colour.a, inside ? 255 : 89) << k.address.column << "," << k.address.row;
        opaque += inside;
    }
    EXPECT_EQ(opaque, 4);
}

TEST(SheetTileFrames, TexturesCoverTheirCellsOnly) {
    Harness h;
    const TileView one = view_at(1);
    ASSERT_GT(h.settle(one), 0);
    auto f = h.frame(one);
    for (const auto& s : f.images) {
        const TileKey k = *h.key_of_texture(s.texture);
        // Cell (1, 1) of level 0 lies at 256..512 with an apron pixel on each side of a
        // 258-pixel tile padded to 260.
        if (k.address.column == 1 && k.address.row == 1 && k.address.level == 0) {
            EXPECT_EQ(s.rect, (ui::tk::Rect{{256, 256}, {512, 512}}));
            EXPECT_FLOAT_EQ(s.uv.min.x, 1.0f / 258 * 258 / 260);
            EXPECT_FLOAT_EQ(s.uv.max.x, 257.0f / 258 * 258 / 260);
        }
    }
}

TEST(TileRetries, DelaysDoubleFromOneSecondUpToThirty) {
    Harness h;
    h.frame(view_at(0.8f));
    const TileKey key = h.state.visible.front();
    const double expected[] = {1, 2, 4, 8, 16, 30, 30};
    for (double delay : expected) {
        ui::tk::RawInput raw;
        raw.time = h.time;
        h.ctx->begin_frame(std::move(raw));
        TileFailure failure;
        failure.retry = true;
        failure.message = "Io: gone";
        tiles::retry::schedule(h.state, *h.ctx, key, failure);
        const auto out = h.ctx->end_frame();
        EXPECT_DOUBLE_EQ(h.state.failures.at(key).delay, delay);
        EXPECT_DOUBLE_EQ(h.state.failures.at(key).retry_at, h.time + delay);
        ASSERT_TRUE(out.repaint_delay);
        EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(*out.repaint_delay),
                  std::chrono::milliseconds(static_cast<int>(delay * 1000)));
    }
    // A final failure is stored as it is and asks for no frame.
    ui::tk::RawInput raw;
    raw.time = h.time;
    h.ctx->begin_frame(std::move(raw));
    tiles::retry::schedule(h.state, *h.ctx, key, korvel_content::model_textures::tile_helper({ContentErrorKind::Malformed, "bad"}));
    EXPECT_FALSE(h.ctx->end_frame().repaint_delay);
    EXPECT_EQ(h.state.failures.at(key), (TileFailure{false, 0, "Malformed: bad", 0, ContentErrorKind::Malformed}));
}

TEST(TileRetries, ContentFailuresBecomeTileFailures) {
    const struct {
        ContentErrorKind kind;
        bool retry;
    } cases[] = {{ContentErrorKind::Cancelled, true}, {ContentErrorKind::Io, true}, {ContentErrorKind::ResourceLimit, true},
                 {ContentErrorKind::Malformed, false}, {ContentErrorKind::SourceChanged, false}, {ContentErrorKind::WorkLimit, false}};
    for (const auto& c : cases) {
        auto f = korvel_content::model_textures::tile_helper({c.kind, "why"});
        EXPECT_EQ(f.retry, c.retry);
        EXPECT_EQ(f.message, std::string(korvel_content::kind_name(c.kind)) + ": why");
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.delay, 0);
    }
}

TEST(SheetTileFrames, AFailedSourceCheckIsReturnedUntilANewGeneration) {
    Harness h;
    const TileView v = view_at(0.8f);
    ASSERT_GT(h.settle(v), 0);
    h.file->set_changed(true);
    h.clock->advance(2s);
    h.frame(v);  // the check runs now and answers at once
    EXPECT_EQ(h.started("korvel-validate"), 1u);
    auto failed = h.frame(v);
    ASSERT_TRUE(failed.text);
    EXPECT_NE(failed.text->find("SourceChanged"), std::string::npos) << *failed.text;
    EXPECT_TRUE(h.state.resident.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.frame(v).text, failed.text);
    h.target.generation += 1;
    EXPECT_FALSE(h.frame(v).text);
}

TEST(SheetTileResidency, AVisibleTileThatCannotFitIsRecordedAndReported) {
    Harness h;
    h.frame(view_at(0.8f));
    ASSERT_GE(h.state.visible.size(), 2u);
    const TileKey a = h.state.visible[0], b = h.state.visible[1];
    tiles::reset(h.state);
    h.state.visible = {a, b};
    h.state.device_budget = 67'600;
    const std::set<TileKey> demand{a, b};
    {
        auto first = tiles::residency::accept(h.state, *h.ctx, a, full_tile(), demand);
        EXPECT_FALSE(first) << *first;
    }
    EXPECT_EQ(tiles::residency::accept(h.state, *h.ctx, b, full_tile(), demand),
              std::optional<std::string>("Visible tile residency exceeds GPU budget"));
    EXPECT_TRUE(h.state.resident.contains(a));
    ASSERT_TRUE(h.state.failures.contains(b));
    EXPECT_TRUE(h.state.failures.at(b).retry);
    EXPECT_EQ(h.state.failures.at(b).message, "Reduced detail: memory budget cannot hold visible tiles; waiting for memory");
    // The same tile again replaces the resident one, counted once.
    h.state.device_budget = 2 * 67'600;
    {
        auto first = tiles::residency::accept(h.state, *h.ctx, a, full_tile(), demand);
        EXPECT_FALSE(first) << *first;
    }
    EXPECT_EQ(h.state.resident_device_bytes, 67'600u);
    // An arrival nobody wants any more is dropped.
    EXPECT_FALSE(tiles::residency::accept(h.state, *h.ctx, h.key(2, 0, 0), full_tile(), demand));
    EXPECT_FALSE(h.state.resident.contains(h.key(2, 0, 0)));
}

TEST(SheetTileResidency, VictimsByStampThenKeyNeverVisibleOrFallback) {
    tiles::SheetTiles state = tiles::SheetTiles::create({});
    auto k = [](std::uint32_t level, std::uint32_t column) { return TileKey{1, 2, {level, column, 0}}; };
    const struct {
        std::vector<std::pair<TileKey, std::uint64_t>> resident;  // key, stamp
        std::vector<TileKey> visible, fallback, demand;
        std::optional<TileKey> worker, residency;
    } cases[] = {
        {{{k(0, 0), 5}, {k(0, 1), 3}, {k(1, 0), 4}}, {}, {}, {}, k(0, 1), k(0, 1)},
        {{{k(0, 2), 3}, {k(0, 1), 3}, {k(1, 0), 3}}, {}, {}, {}, k(0, 1), k(0, 1)},
        {{{k(0, 0), 1}, {k(0, 1), 2}, {k(1, 0), 9}}, {k(0, 0)}, {k(0, 1)}, {k(1, 0)}, k(1, 0), k(0, 0)},
        {{{k(0, 0), 1}, {k(0, 1), 2}}, {k(0, 0)}, {k(0, 1)}, {k(0, 0)}, std::nullopt, std::nullopt},
        {{{k(0, 0), 1}}, {k(0, 0)}, {}, {}, std::nullopt, k(0, 0)},
    };
    for (const auto& c : cases) {
        state.resident.clear();
        for (const auto& [key, stamp] : c.resident) state.resident[key] = tiles::ResidentTile{stamp};
        state.visible = c.visible;
        state.fallback = std::set<TileKey>(c.fallback.begin(), c.fallback.end());
        EXPECT_EQ(tiles::worker::pick_victim(state), c.worker);
        EXPECT_EQ(tiles::residency::pick_victim(state, std::set<TileKey>(c.demand.begin(), c.demand.end())), c.residency);
    }
}

TEST(SheetTileWorker, BatchesHoldOnlyMissingDueKeysOnceAndOneWithoutSpeculation) {
    Harness h;
    const TileView v = view_at(0.8f);
    h.frame(v);
    ASSERT_TRUE(h.state.tile_job);
    const auto& first = h.state.tile_job->queue;
    EXPECT_LE(first.size(), 32u);
    EXPECT_GT(first.size(), 1u);
    EXPECT_EQ(std::set<TileKey>(first.begin(), first.end()).size(), first.size());

    // One visible tile resident and another waiting for its retry: neither joins a batch.
    Harness w;
    w.state.paused = true;
    w.frame(v);
    ASSERT_FALSE(w.state.tile_job);
    ASSERT_GE(w.state.visible.size(), 3u);
    const TileKey held = w.state.visible[0], waiting = w.state.visible[1];
    ASSERT_FALSE(tiles::residency::accept(w.state, *w.ctx, held, full_tile(), {held}));
    w.state.failures[waiting] = TileFailure{true, w.time + 100, "Io: later", 1, ContentErrorKind::Io};
    w.state.paused = false;
    w.frame(v);
    ASSERT_TRUE(w.state.tile_job);
    for (const TileKey& k : w.state.tile_job->queue) {
        EXPECT_NE(k, held);
        EXPECT_NE(k, waiting);
    }
    EXPECT_LE(w.state.tile_job->queue.size(), 32u);
    const auto& q = w.state.tile_job->queue;
    EXPECT_EQ(std::set<TileKey>(q.begin(), q.end()).size(), q.size());

    // Without speculation every batch holds one key.
    Harness one;
    one.state.speculate = false;
    int jobs = 0;
    for (int i = 0; i < 6; ++i) {
        one.frame(v);
        if (one.state.tile_job && one.state.tile_job->queue.size() == 1) ++jobs;
        if (one.state.tile_job) {
            EXPECT_LE(one.state.tile_job->queue.size(), 1u);
        }
    }
    EXPECT_GT(jobs, 0);
}

TEST(SheetTileMemory, CriticalPressurePausesAndCancelsBothJobs) {
    Harness h(true);
    const TileView v = view_at(0.8f);
    h.frame(v);
    ASSERT_TRUE(h.state.tile_job);
    // A disk job as the sweep would have started it.
    auto job = tiles::disk_thread(*h.ctx, h.session, 0, {2, 0, 0}, 1, *h.spawner);
    ASSERT_TRUE(job) << job.error();
    h.state.disk_job.emplace(std::move(*job));
    h.state.warm_queue.push_back(h.key(0, 0, 0));
    h.state.disk_queue.push_back(h.key(0, 0, 0));
    probe::ProbeSnapshot snapshot;
    snapshot.observation.pressure = korvel_content::preparation_budget::MemoryPressure::Critical;
    snapshot.decision.limits = {201'326'592, 67'108'864};
    tiles::memory::apply_decision(h.state, h.clock->now(), snapshot, nullptr);
    EXPECT_TRUE(h.state.paused);
    EXPECT_TRUE(h.state.tile_job->cancel->load());
    EXPECT_TRUE(h.state.disk_job->cancel->load());
    EXPECT_TRUE(h.state.warm_queue.empty());
    EXPECT_TRUE(h.state.disk_queue.empty());
    // Paused: no new job starts, and the driver looks again after 50 ms.
    const std::size_t before = h.started("korvel-sheet-image");
    for (int i = 0; i < 3; ++i) h.frame(v);
    EXPECT_EQ(h.started("korvel-sheet-image"), before);
}

TEST(SheetTileMemory, APressureDecisionEvictsUnneededTilesAndHoldsSpeculationOff) {
    Harness h;
    const TileView v = view_at(0.8f);
    ASSERT_GT(h.settle(v), 0);
    ASSERT_GT(h.state.resident.size(), h.state.visible.size());
    probe::ProbeSnapshot snapshot;
    snapshot.decision = {{201'326'592, 67'108'864}, probe::MemoryPolicyState::Pressure, false};
    tiles::memory::apply_decision(h.state, h.clock->now(), snapshot, nullptr);
    EXPECT_EQ(h.state.resident.size(), h.state.visible.size());
    EXPECT_FALSE(h.state.speculate);
    snapshot.decision.state = probe::MemoryPolicyState::Conservative;
    h.clock->advance(29s);
    tiles::memory::apply_decision(h.state, h.clock->now(), snapshot, nullptr);
    EXPECT_FALSE(h.state.speculate);
    h.clock->advance(2s);
    tiles::memory::apply_decision(h.state, h.clock->now(), snapshot, nullptr);
    EXPECT_TRUE(h.state.speculate);
    EXPECT_EQ(h.state.device_budget, 67'108'864u);
    EXPECT_EQ(h.state.host_budget, 201'326'592u);
}

// Allowances the host's reservation step sized already leave out the host memory lent to the
// source's caches: a job takes no second reserve from them, or a spare larger than the allowance
// would hold every tile back for good.
TEST(SheetTileMemory, AllowancesSizedByTheHostAreNotReservedTwice) {
    Harness h;
    const TileView v = view_at(0.8f);
    h.state.host_budget = 201'326'592;  // the local decision's host ceiling: a spare of ~185 MiB
    // What the step grants a steady view with one 6.6 MiB preparation and a 64 MiB device.
    tiles::memory::store_reservations(h.state, 141'294'240, 67'108'864, true);
    h.frame(v);
    ASSERT_TRUE(h.state.tile_job) << "the first tile starts within the granted allowance";
    EXPECT_GT(h.settle(v), 0);
}

TEST(SheetTileFrames, TheDiskSweepWaitsForTheViewToSettle) {
    Harness h(true);
    // Panning by a point every frame: tiles are prepared, the disk sweep never starts.
    for (int i = 0; i < 200; ++i) {
        auto f = h.frame(view_at(0.8f, static_cast<float>(i % 2)));
        ASSERT_FALSE(f.text) << *f.text;
    }
    ASSERT_TRUE(tiles::visible_ready(h.state));
    EXPECT_EQ(h.started("korvel-sheet-disk"), 0u);
    // Held still, the sweep starts once 0.2 s have passed since the last change.
    const double changed = h.time;
    for (int i = 0; i < 20 && h.started("korvel-sheet-disk") == 0; ++i) h.frame(view_at(0.8f, 1), 0.03);
    EXPECT_EQ(h.started("korvel-sheet-disk"), 1u);
    EXPECT_GE(h.time, changed + 0.2 - 1e-9);
    EXPECT_LT(h.time, changed + 0.2 + 0.031);
    // It goes on through the sheet and stores its tiles in the disk tile cache.
    for (int i = 0; i < 100; ++i) h.frame(view_at(0.8f, 1));
    EXPECT_GT(h.store->size(), 0u);
}

// A still view of a sheet whose warming sweep does not fit (3,000 × 2,000 at level 0), with the
// GPU's completion counters as the host gives them, at the GPU ceiling (room for 40 full tiles)
// and at a smaller allowance granted by the host (30): warming fills the room it may use and
// stops, the disk sweep runs through the sheet once, and then the state is settled and "Fully
// cached": frame after frame no thread starts, no tile is uploaded or evicted and no repaint is
// asked for. Once the view's own tiles are resident, none of them is ever evicted.
TEST(SheetTileFrames, AStillViewAtItsMemoryLimitSettles) {
  for (const std::uint64_t allowance : {std::uint64_t{UINT64_MAX}, 30 * tiles::limits::full_tile}) {
    SCOPED_TRACE("device allowance " + std::to_string(allowance));
    writer::Sheet large = three_levels();
    large.paper_width = 30;
    large.paper_height = 20;
    Harness h(true, large);
    h.state.completion = h.gpu;
    h.state.device_budget = 40 * tiles::limits::full_tile;
    h.state.device_allowance = allowance;
    TileView v;
    v.sheet_min = {-200, -100};
    v.sheet_max = {2800, 1900};
    v.visible_min = {0, 0};
    v.visible_max = {1280, 800};
    v.scale = 1;

    int quiet = 0, frames = 0;
    bool view_resident = false;
    std::size_t threads = 0;
    std::map<TileKey, std::shared_ptr<images::NativeSheetImage>> before;
    for (; frames < 3000 && quiet < 60; ++frames) {
        const Frame f = h.frame(v);
        ASSERT_FALSE(f.text) << *f.text;
        std::map<TileKey, std::shared_ptr<images::NativeSheetImage>> now;
        for (const auto& [k, tile] : h.state.resident) now.emplace(k, tile.texture);
        const std::size_t started = h.spawner->started().size();
        const bool still = now == before && started == threads && !f.repaint;
        quiet = still ? quiet + 1 : 0;
        before = std::move(now);
        threads = started;
        if (view_resident)
            for (const TileKey& k : h.state.visible) ASSERT_TRUE(h.state.resident.contains(k)) << "frame " << frames;
        view_resident = view_resident || tiles::visible_ready(h.state);
    }
    ASSERT_EQ(quiet, 60) << "still working after " << frames << " frames: " << h.state.cache_status << ", "
                         << h.state.resident.size() << " resident, tile job " << h.state.tile_job.has_value()
                         << ", disk job " << h.state.disk_job.has_value() << ", parked " << h.state.parked.has_value();
    EXPECT_TRUE(tiles::visible_ready(h.state));
    EXPECT_EQ(h.state.cache_status, tiles::texts::fully_cached);
    EXPECT_TRUE(h.state.speculate);
    EXPECT_LE(h.state.resident_device_bytes, h.state.device_budget);
    // Warming went beyond the view, and the disk sweep stored more of the sheet than the GPU holds.
    EXPECT_GT(h.state.resident.size(), h.state.visible.size());
    EXPECT_GT(h.store->size(), h.state.resident.size());
    EXPECT_GT(h.started("korvel-sheet-disk"), 0u);
    EXPECT_LE(h.state.resident_device_bytes, h.state.device_allowance);
  }
}

// A device that holds its ASTC textures decoded (4 bytes a texel) counts every tile at four
// times its blocks, in admission, residency and eviction alike, so that the same device budget
// bounds what it really holds: fewer tiles stay resident, and the view is still shown whole.
TEST(SheetTileMemory, ADeviceHoldingDecodedBlocksCountsWhatItHolds) {
    std::map<TileKey, std::uint64_t> blocks;  // each tile's bytes where the device holds its blocks
    std::size_t plain_resident = 0;
    for (const std::uint64_t per_block : {std::uint64_t{16}, std::uint64_t{64}}) {
        SCOPED_TRACE("device bytes per block " + std::to_string(per_block));
        Harness h(true);
        h.support.astc_decoded = per_block == 64;
        h.target.device_block_bytes = per_block;
        // The view's twelve tiles fit decoded; the whole sheet, as blocks only.
        h.state.device_budget = 45 * tiles::limits::full_tile;
        const TileView fit = view_at(0.8f);
        // Decoded, the ring around the view does not fit: the view is whole, the sheet not.
        int frames = 0;
        while (frames++ < 400 && !(tiles::visible_ready(h.state) && !h.state.tile_job)) h.frame(fit);
        ASSERT_LT(frames, 400) << h.state.cache_status;
        EXPECT_EQ(images::device_block_bytes(*h.ctx), per_block);
        for (int i = 0; i < 30; ++i) h.frame(fit);
        for (const TileKey& k : h.state.visible) ASSERT_TRUE(h.state.resident.contains(k));
        std::uint64_t sum = 0;
        for (const auto& [k, tile] : h.state.resident) {
            sum += tile.device_bytes;
            if (per_block == 16) blocks[k] = tile.device_bytes;
            else if (blocks.contains(k)) EXPECT_EQ(tile.device_bytes, 4 * blocks.at(k));
        }
        EXPECT_EQ(h.state.resident_device_bytes, sum);
        EXPECT_LE(h.state.resident_device_bytes, h.state.device_budget);
        if (per_block == 16) plain_resident = h.state.resident.size();
        else EXPECT_LT(h.state.resident.size(), plain_resident);
        // Evicting gives back what was counted, to the byte.
        while (!h.state.resident.empty()) tiles::evict(h.state, h.state.resident.begin()->first);
        EXPECT_EQ(h.state.resident_device_bytes, 0u);
    }
}

TEST(SheetTileFrames, NoRingsMeansNoWarmingAndNoDiskSweep) {
    Harness h(true);
    h.state.ring_count = 0;
    ASSERT_GT(h.settle(view_at(0.8f)), 0);
    for (int i = 0; i < 20; ++i) h.frame(view_at(0.8f));
    EXPECT_TRUE(h.state.rings.empty());
    EXPECT_TRUE(h.state.warm_queue.empty());
    EXPECT_EQ(h.started("korvel-sheet-disk"), 0u);
    EXPECT_EQ(h.state.resident.size(), h.state.visible.size());
}

TEST(SheetTileMemory, EvictedTexturesCountUntilTheGpuPassesTheirMarker) {
    Harness h;
    h.state.completion = h.gpu;
    const TileView v = view_at(0.8f);
    ASSERT_GT(h.settle(v), 0);
    for (int i = 0; i < 3; ++i) h.frame(v);
    const TileKey gone = h.state.resident.begin()->first;
    const std::uint64_t bytes = h.state.resident.at(gone).device_bytes;
    const std::uint64_t before = h.state.resident_device_bytes;
    tiles::evict(h.state, gone);
    ASSERT_EQ(h.state.releases.size(), 1u);
    EXPECT_EQ(h.state.releases[0].marker, h.gpu.submitted->load() + 2);
    // Acknowledged and passed: the record's fixed 4,096 bytes are what the release still holds.
    EXPECT_EQ(h.state.releases[0].host_bytes, 4'096u);
    auto owned = tiles::memory::ownership(h.state, nullptr);
    EXPECT_EQ(owned.pending_release.gpu, bytes);
    EXPECT_EQ(owned.retained.gpu, before - bytes);
    tiles::trim(h.state);
    EXPECT_EQ(h.state.releases.size(), 1u);  // the GPU has not passed it yet
    h.gpu.advance_finished_turn();
    h.gpu.advance_finished_turn();
    h.gpu.advance_finished_turn();
    tiles::trim(h.state);
    EXPECT_TRUE(h.state.releases.empty());
}

// With the GPU's completion counters, an arrival that would fit only by counting memory the GPU
// may still read waits (parked) until the frames in flight have passed, and no tile job starts
// meanwhile.
TEST(SheetTileMemory, AnArrivalWaitsForMemoryTheGpuStillHolds) {
    Harness h;
    h.state.completion = h.gpu;
    h.state.device_budget = 200'000;
    const TileView far = view_at(0.1f);  // level 2 blending into level 3: two small visible tiles
    h.state.paused = true;
    h.frame(far);
    ASSERT_EQ(h.state.visible.size(), 2u);
    const TileKey a = h.state.visible[0], b = h.state.visible[1];
    const std::set<TileKey> both{a, b};
    ASSERT_FALSE(tiles::residency::accept(h.state, *h.ctx, a, full_tile(), both));
    ASSERT_FALSE(tiles::residency::accept(h.state, *h.ctx, b, full_tile(), both));
    tiles::evict(h.state, b);
    ASSERT_EQ(h.state.releases.size(), 1u);
    // 67,600 resident + 67,600 still held by the GPU + 67,600 arriving exceed 200,000.
    EXPECT_FALSE(tiles::residency::accept(h.state, *h.ctx, b, full_tile(), both));
    ASSERT_TRUE(h.state.parked);
    EXPECT_FALSE(h.state.resident.contains(b));
    EXPECT_EQ(tiles::memory::ownership(h.state, nullptr).working.cpu, 67'600u);

    h.state.paused = false;
    int frames = 0;
    while (h.state.parked && frames < 10) {
        EXPECT_FALSE(h.frame(far).text);
        if (h.state.parked) EXPECT_FALSE(h.state.tile_job);
        ++frames;
    }
    EXPECT_FALSE(h.state.parked);
    EXPECT_TRUE(h.state.resident.contains(b));
    EXPECT_TRUE(h.state.releases.empty());
    EXPECT_GE(frames, 2);
}

TEST(SheetTileState, QueriesOfAnEmptyState) {
    tiles::SheetTiles state = tiles::SheetTiles::create({});
    EXPECT_FALSE(tiles::visible_ready(state));
    EXPECT_FALSE(tiles::status_text(state));
    EXPECT_EQ(tiles::coverage_state(state).kind, tiles::CoverageKind::Complete);
    EXPECT_EQ(state.cache_status, "Preparing");
    EXPECT_EQ(state.device_budget, 67'108'864u);
    EXPECT_EQ(state.host_budget, 16'777'216u);
    EXPECT_EQ(state.ring_count, 2);
    state.visible.push_back({});
    EXPECT_EQ(tiles::status_text(state), std::optional<std::string>("Loading plan detail…"));
    EXPECT_EQ(tiles::coverage_state(state).kind, tiles::CoverageKind::Loading);
    state.memory_limited = true;
    EXPECT_EQ(tiles::status_text(state),
              std::optional<std::string>("Reduced detail / memory budget limited; coarser coverage retained"));
    EXPECT_TRUE(tiles::is_degraded(state));
}

}  // namespace

namespace cache_figures {

// The renderer's figures for the memory report follow its tile state.
TEST(SheetTileRenderer, CacheFiguresFromTheTileState) {
    namespace tiles = render::sheets::tiles;
    tiles::Renderer renderer(tiles::SheetTiles::create(korvel_base::Instant::from_nanos(0)));
    auto figures = renderer.cache_figures();
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->source, "none");
    EXPECT_EQ(figures->state, "Preparing");
    EXPECT_EQ(figures->gpu_budget_bytes, tiles::limits::initial_device_budget);
    EXPECT_EQ(figures->ram_budget_bytes, tiles::limits::initial_host_budget);
    EXPECT_FALSE(figures->required_tiles);
    EXPECT_TRUE(figures->rings_enabled);
    EXPECT_TRUE(figures->speculate);
    EXPECT_EQ(figures->policy, ui::information::MemoryPolicy::Conservative);

    auto& state = renderer.state();
    state.shown = std::pair<std::uint64_t, std::uint64_t>{7, 42};
    state.coverage = std::array<std::uint64_t, 3>{12, 5, 5 * 266256};
    state.resident_device_bytes = 9 * 266256;
    state.target_device_bytes = 48 * 266256;
    state.cache_status = tiles::texts::fully_cached;
    state.policy_state = platform::memory_probe::MemoryPolicyState::Pressure;
    renderer.set_ring_count(0);
    figures = renderer.cache_figures();
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->source, "sheet content 42 of document 7");
    EXPECT_EQ(figures->state, "Fully cached");
    EXPECT_EQ(figures->required_tiles, std::optional<std::uint64_t>(12));
    EXPECT_EQ(figures->active_tiles, 5u);
    EXPECT_EQ(figures->active_gpu_bytes, 5u * 266256);
    EXPECT_EQ(figures->total_gpu_bytes, 9u * 266256);
    EXPECT_EQ(figures->complete_sheet_gpu_bytes, std::optional<std::uint64_t>(48 * 266256));
    EXPECT_FALSE(figures->rings_enabled);
    EXPECT_EQ(figures->policy, ui::information::MemoryPolicy::Pressure);
    EXPECT_EQ(ui::information::residency_text(*figures), "Speculation disabled (zero rings)");
}

}  // namespace cache_figures
}  // namespace sheet_tiles_test
