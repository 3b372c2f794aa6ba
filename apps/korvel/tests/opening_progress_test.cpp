// The opening-progress card: the progress memory of one opening, the renderer's count of admitted
// draws, the compact grace period, the card's frame and bars, and Cancel in the shell.
#include "ui/shell/opening_progress.hpp"

#include <gtest/gtest.h>

#include "korvel_base/clock.hpp"
#include "shell_frames.hpp"
#include "ui_frames.hpp"

namespace opening_progress_test {
namespace {

using korvel_app::application::OpeningProgress;
using namespace ui::opening_progress;
namespace json = korvel_base::json;

using Ms = std::chrono::milliseconds;

// The renderer's diagnostics as a test sets them.
struct ScriptedRenderer final : RendererDiagnostics {
    // Empty until a test sets it, which stands for a renderer that has nothing to report yet.
    // Requests for other names get nothing in either case.
    std::optional<json::Value> whole_model;
    std::optional<json::Value> value(std::string_view name) const override {
        return name == "whole_model" ? whole_model : std::nullopt;
    }
    // Builds the object that the progress code reads, under its two expected keys, and replaces
    // the earlier one.
    void draws(std::uint64_t admitted, std::uint64_t total) {
        json::Object o;
        o.insert_or_assign("admitted_draws", admitted);
        o.insert_or_assign("draws_total", total);
        whole_model = json::Value(std::move(o));
    }
};

// A tile renderer stand-in that counts its resets.
struct CountingTilesForCancel final : ui::shell::SheetTiles {
    // The only thing recorded; the remaining overrides do nothing or report an idle renderer, so
    // the shell can run its frames.
    int resets = 0;
    void reset(bool) override { ++resets; }
    void trim() override {}
    void set_pause(bool) override {}
    void set_ring_count(std::uint8_t) override {}
    bool work_pending() const override { return false; }
    std::size_t resident_count() const override { return 0; }
    std::optional<ui::status::SheetStatus> status() const override { return std::nullopt; }
    bool warning() const override { return false; }
};

// Works on a copy, so one progress value can be used both in full and in compact form.
OpeningProgress compact(OpeningProgress p) {
    p.compact = true;
    return p;
}

// One opening driven frame by frame. Memory and feed persist between calls, so what a frame shows
// depends on the frames before it.
struct Opening {
    Memory memory;
    Feed feed;
    Opening() { feed.generation = 1, feed.now = korvel_base::Instant::from_nanos(5'000'000'000); }
    // The delay is added to the clock before advance runs, and delays add up: 399 ms followed by 1
    // ms puts the second frame 400 ms after the start.
    Shown frame(std::optional<OpeningProgress> published, Ms later = Ms(0)) {
        feed.published = published;
        feed.now += later;
        return advance(memory, feed);
    }
};

TEST(OpeningProgressCard, AnEarlierPhaseIsIgnored) {
    Opening o;
    const auto uploading = OpeningProgress::with_count(4, 5, 90);
    EXPECT_EQ(o.frame(uploading).progress, uploading);
    // Phase 2 comes after phase 4 within the same generation, so the remembered value is shown
    // again, count included.
    const Shown after = o.frame(OpeningProgress::with_count(2, 10, 40));
    EXPECT_EQ(after.progress, uploading);
    EXPECT_EQ(after.presentation, Presentation::FullRow);
    // A new opening starts afresh.
    o.feed.generation = 2;
    // The same value that was ignored above is accepted now, because the changed generation clears
    // what was remembered.
    EXPECT_EQ(o.frame(OpeningProgress::with_count(2, 10, 40)).progress, OpeningProgress::with_count(2, 10, 40));
    // No progress published: nothing to show yet, the memory's value stays.
    EXPECT_EQ(o.frame(std::nullopt).progress, OpeningProgress::with_count(2, 10, 40));
}

TEST(OpeningProgressCard, TheRendererCountsAdmittedDraws) {
    Opening o;
    ScriptedRenderer renderer;
    // From here on the published phase 1 no longer shows: the model's progress comes from the
    // renderer, or is phase 4 without a count while the renderer gives none.
    o.feed.model = true;
    // Before the renderer exists the model's progress is the upload without counts.
    EXPECT_EQ(o.frame(OpeningProgress::with_count(1, 3, 9)).progress, OpeningProgress::without_count(4));
    o.feed.renderer = &renderer;
    // Diagnostics of the wrong shape are treated like missing ones and do not fail the frame.
    renderer.whole_model = json::Value("not an object");
    EXPECT_EQ(o.frame(OpeningProgress::with_count(1, 3, 9)).progress, OpeningProgress::without_count(4));
    renderer.draws(12, 40);
    EXPECT_EQ(o.frame(OpeningProgress::with_count(1, 3, 9)).progress, OpeningProgress::with_count(4, 12, 40));
    renderer.draws(39, 40);
    EXPECT_EQ(o.frame(OpeningProgress::with_count(1, 3, 9)).progress, OpeningProgress::with_count(4, 39, 40));
    // With all draws admitted, 40 of 40, the progress moves on to phase 5, which has no count and
    // so no fraction; 39 of 40 was still phase 4.
    renderer.draws(40, 40);
    const Shown all = o.frame(OpeningProgress::with_count(1, 3, 9));
    EXPECT_EQ(all.progress, OpeningProgress::without_count(5));
    EXPECT_EQ(all.progress->fraction(), std::nullopt);
    // Counts above 32 bits saturate; a total of 0 is no count.
    EXPECT_EQ(renderer_progress(json::Value([] {
                  json::Object o;
                  o.insert_or_assign("admitted_draws", std::uint64_t{1} << 40);
                  o.insert_or_assign("draws_total", std::uint64_t{1} << 41);
                  return o;
              }())),
              OpeningProgress::with_count(4, 0xFFFF'FFFF, 0xFFFF'FFFF));
    // A compact opening keeps its own progress.
    Opening sheet;
    sheet.feed.model = true;
    sheet.feed.renderer = &renderer;
    sheet.frame(compact(OpeningProgress::with_count(6, 1, 3)));
    // The renderer still reports 40 of 40, which would give phase 5 in a full opening. The compact
    // flag on the published progress takes precedence over the model.
    EXPECT_EQ(sheet.frame(compact(OpeningProgress::with_count(6, 1, 3)), Ms(500)).progress, compact(OpeningProgress::with_count(6, 1, 3)));
}

TEST(OpeningProgressCard, CompactProgressWaitsForItsGracePeriod) {
    Opening o;
    const auto sheet = compact(OpeningProgress::with_count(6, 1, 3));
    EXPECT_EQ(o.frame(sheet).presentation, Presentation::None);
    EXPECT_EQ(o.frame(sheet, Ms(399)).presentation, Presentation::None);
    // The bar appears at exactly 400 ms after the first compact frame, so the limit itself counts
    // as waited.
    EXPECT_EQ(o.frame(sheet, Ms(1)).presentation, Presentation::ThinBar);
    // A full progress shows at once, in a new opening.
    o.feed.generation = 9;
    EXPECT_EQ(o.frame(OpeningProgress::with_count(0, 1, 2)).presentation, Presentation::FullRow);
    // The grace period restarts with the opening.
    o.feed.generation = 10;
    // The clock now stands 500 ms after the first compact frame of generation 1. Nothing shows,
    // because the wait is measured from the first frame of this generation.
    EXPECT_EQ(o.frame(sheet, Ms(100)).presentation, Presentation::None);
}

TEST(OpeningProgressCard, FrameAndBars) {
    ui_test::Frames f;
    f.in_english();
    // Pairs of area width and expected card width. The three results fit the area's width less 64,
    // held between 160 and 380: 400 gives 336, while 200 and 2000 meet the limits.
    for (auto [area_width, card] : {std::pair{200.0f, 160.0f}, std::pair{2000.0f, 380.0f}, std::pair{400.0f, 336.0f}}) {
        f.screen = {{0, 0}, {area_width, 600}};
        Memory memory;
        Feed feed;
        feed.title = "Loading Tower…";
        feed.published = OpeningProgress::with_count(2, 10, 40);
        // Show appends the card's rectangle here, so the list is made anew for each width to hold
        // just one.
        std::vector<ui::tk::Rect> overlays;
        f.run([&](ui::tk::Ui& ui) { show(ui, ui.max_rect(), memory, feed, overlays); });
        ASSERT_EQ(overlays.size(), 1u);
        EXPECT_FLOAT_EQ(overlays[0].width(), card) << area_width;
        EXPECT_FLOAT_EQ(overlays[0].center().x, area_width / 2);
    }

    // The full row: the texts twice, clipped to the track and to the fill.
    const auto& p = ui::theme::light_palette();
    // The track is 400 wide and starts at 10, so a fill of 10 / 40 ends at 10 + 100 = 110, the
    // edge on which the clip checks below rest.
    const ui::tk::Rect row{{10, 10}, {410, 38}};
    f.screen = {{0, 0}, {800, 600}};
    f.run([&](ui::tk::Ui& ui) { full_row(ui, row, OpeningProgress::with_count(2, 10, 40)); });
    std::vector<ui::tk::Shape> phase, count;
    for (const auto& s : f.ctx->shapes()) {
        if (s.kind == ui::tk::Shape::Text && s.text == "Loading textures") phase.push_back(s);
        // The numbers are wrapped in Unicode isolate marks, U+2068 and U+2069, and the search text
        // needs them to match.
        if (s.kind == ui::tk::Shape::Text && s.text == "\u206810\u2069 / \u206840\u2069") count.push_back(s);
        if (s.kind == ui::tk::Shape::RectFilled && s.colour == p.accent) EXPECT_FLOAT_EQ(s.rect.max.x, 110) << "the fill ends at a quarter";
    }
    ASSERT_EQ(phase.size(), 2u);
    ASSERT_EQ(count.size(), 2u);
    // The first copy has the normal colour and is clipped to start at 110; the second has the
    // on-accent colour and is clipped to end there. Together they read as one text that changes
    // colour at the fill's edge.
    EXPECT_EQ(phase[0].colour, p.text);
    EXPECT_FLOAT_EQ(phase[0].clip.min.x, 110);
    EXPECT_EQ(phase[1].colour, p.on_accent);
    EXPECT_FLOAT_EQ(phase[1].clip.max.x, 110);
    // The phase text starts 10 inside the track's left edge, and the count ends 10 inside its
    // right edge at 410.
    EXPECT_FLOAT_EQ(phase[0].rect.min.x, 20);
    EXPECT_FLOAT_EQ(count[0].rect.max.x, 400);

    // The indeterminate segment: 35 % of the bar, moving with a period of 1.4 seconds.
    const ui::tk::Rect bar{{0, 0}, {100, 4}};
    std::vector<float> lefts;
    // The segment is 35 wide and can travel 65. It is halfway at a quarter period (32.5), at the
    // far end at half a period, and back at 0 after a full one.
    for (double t : {0.0, 0.35, 0.7, 1.4}) {
        // Starts after ten whole periods, so the position has to depend on the time within the
        // period and not on the total time.
        f.time = 10 * 1.4 + t;
        f.run([&](ui::tk::Ui& ui) { thin_bar(ui, bar, std::nullopt); });
        for (const auto& s : f.ctx->shapes())
            if (s.kind == ui::tk::Shape::RectFilled && s.colour == p.accent) {
                EXPECT_NEAR(s.rect.width(), 35, 1e-3);
                lefts.push_back(s.rect.min.x);
            }
    }
    ASSERT_EQ(lefts.size(), 4u);
    EXPECT_NEAR(lefts[0], 0, 1e-2);
    EXPECT_NEAR(lefts[1], 32.5, 1e-2);
    EXPECT_NEAR(lefts[2], 65, 1e-2);
    EXPECT_NEAR(lefts[3], 0, 1e-2);
}

TEST(OpeningProgressCard, CancelStopsTheOpening) {
    using namespace shell_test;
    ShellFrames f;
    auto tiles = std::make_shared<CountingTilesForCancel>();
    f.host.tiles = tiles;
    auto clock = std::make_shared<korvel_base::FakeClock>();
    f.host.clock = clock;
    f.app().execute(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
    korvel_app::application::progress::publish(*f.reader->progress_cell,
                                               korvel_app::application::opening_progress::encode(OpeningProgress::with_count(0, 1, 2)));
    f.run();
    ASSERT_TRUE(f.text_shape("Loading \u2068tower.vuve\u2069…")) << "the loading label as title";
    EXPECT_TRUE(f.text_shape("Opening project"));
    EXPECT_TRUE(f.text_shape("\u20681\u2069 / \u20682\u2069"));
    const auto cancel = f.node("Cancel");
    ASSERT_TRUE(cancel);
    ASSERT_EQ(f.host.shell.floating_rects.size(), 1u);

    // An open file dialog request is planted so that the check below can see Cancel clear it.
    f.host.shell.picker_request = platform::picker::OpenDialogRequest{"Open", "Files"};
    f.run();
    const int resets_per_frame = tiles->resets;
    f.run();
    // An ordinary frame may reset the tiles too, so one frame without input is measured first and
    // taken off; the click has to add exactly one reset.
    const int per_frame = tiles->resets - resets_per_frame;
    const int before = tiles->resets;
    f.run(click(cancel->rect.center()));
    EXPECT_EQ(f.reader->cancels, 1u);
    EXPECT_FALSE(f.host.shell.picker_request);
    EXPECT_EQ(tiles->resets - before, per_frame + 1);
}

// The opening-progress card in the container's width less 24: the row's fill is a quarter of it
// at 10 of 40, and Cancel is reported.
TEST(PanelPieces, ProgressCardAreaTakesTheContainersWidthLess24) {
    using namespace ui::tk;
    using korvel_app::application::OpeningProgress;
    ui_test::Frames f;
    f.in_english();
    // Built by hand, without a memory or a feed, so only the drawing and its Cancel answer are
    // tested.
    const ui::opening_progress::Shown shown{OpeningProgress::with_count(2, 10, 40), ui::opening_progress::Presentation::FullRow};
    bool cancelled = false;
    const auto frame = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& root) {
            root.child(Rect{{0, 0}, {700, 500}}, Direction::TopDown, [&](Ui& ui) {
                // The result is assigned anew in each frame, so it tells of a click in that frame
                // only.
                cancelled = ui::pieces::progress_card_area(ui, 300, ui.layout("Loading", TextFormat{14, FontFamily::proportional()}), shown);
            });
        });
    };
    // A first frame without input lays the card out, which gives the Cancel node a rectangle to
    // click in the next.
    frame({});
    const auto& accent = ui::theme::light_palette().accent;
    const auto fill = std::find_if(f.ctx->shapes().begin(), f.ctx->shapes().end(),
                                   [&](const Shape& s) { return s.kind == Shape::RectFilled && s.colour == accent; });
    ASSERT_NE(fill, f.ctx->shapes().end());
    // The container is 300 wide although the parent is 700: 300 - 24 = 276, and a quarter of that
    // is 69.
    EXPECT_FLOAT_EQ(fill->rect.width(), 276.0f / 4);
    EXPECT_FALSE(cancelled);
    const auto cancel = f.node("Cancel");
    ASSERT_TRUE(cancel);
    frame(ui_test::click(cancel->rect.center()));
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace opening_progress_test
