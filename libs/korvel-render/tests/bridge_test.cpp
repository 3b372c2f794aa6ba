// The bridge update and the report hand-over between the application host and the renderer.
#include <gtest/gtest.h>

#include "korvel_render/model/bridge.hpp"

namespace bridge_test {
namespace {

namespace bridge = korvel_render::model::bridge;

// Both updates go to the same bridge, so the second call shows what an update overwrites as well
// as what it sets.
TEST(BridgeUpdate, TakesTheWholeViewStateAndASkyPreviewBelowTen) {
    bridge::ModelBridge b(korvel_content::reservation::ResourceLedger::unbounded());
    // A new bridge starts with a side of 8'192 and no BC support. These values differ from both
    // defaults, so an update that reset the device fields would fail the checks below.
    b.max_texture_side = 16'384;
    b.bc_compression = true;
    bridge::BridgeUpdate update;
    update.scene = std::make_shared<bridge::Scene>();
    update.hidden_sources = {1, 0};
    update.viewport = {1024, 768};
    update.transition_trace = true;
    update.sky_preview = 9;
    bridge::host_flag_a(b, update);
    EXPECT_EQ(b.scene, update.scene);
    EXPECT_EQ(b.hidden_sources, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(b.viewport, (bridge::Viewport{1024, 768}));
    EXPECT_TRUE(b.transition_trace);
    EXPECT_EQ(b.sky_preview, 9);
    EXPECT_EQ(b.max_texture_side, 16'384u) << "the device facts stay";
    EXPECT_TRUE(b.bc_compression);
    // 9 was the largest preview to pass. 10 leaves the bridge with no preview at all: it is not
    // clamped to 9, and the 9 from the first update does not linger.
    update.sky_preview = 10;
    update.scene = nullptr;
    bridge::host_flag_a(b, update);
    EXPECT_EQ(b.sky_preview, std::nullopt);
    EXPECT_EQ(b.scene, nullptr) << "the previous scene is let go";
}

// One report runs through every step, so each block starts from what the last call left in it.
// host_flag_b changes the report as it reads it, and the order of the blocks matters.
TEST(ReportHandOver, PauseFailureAndPresentationInTurn) {
    using bridge::HandOver;
    bridge::ModelReport report;
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{}));
    report.presented_generation = 4;
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{bridge::ReportedPresentation{4}}));
    EXPECT_EQ(report.presented_generation, std::nullopt) << "taken out";

    report.failure = "Model texture upload failed";
    report.failure_generation = 5;
    // Failure and presentation share generation 5. The failure wins, and the presentation is
    // dropped rather than queued for the next call.
    report.presented_generation = 5;
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{bridge::ReportedFailure{"Model texture upload failed", 5}}));
    EXPECT_EQ(report.presented_generation, std::nullopt);
    EXPECT_EQ(report.last_reported, "Model texture upload failed");

    // A failure that arrives while the viewport is paused is kept and reported when the pause
    // clears.
    report.pause = "Model viewport paused: waiting for fixed GPU resources to retire";
    report.failure = "Model mesh upload failed";
    report.failure_generation = 6;
    // The pause text goes out under the failure's generation. That generation has to survive the
    // call, because 6 is reported again once the pause is reset.
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{bridge::ReportedFailure{*report.pause, 6}}));
    EXPECT_EQ(report.failure, "Model mesh upload failed");
    report.pause.reset();
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{bridge::ReportedFailure{"Model mesh upload failed", 6}}));
    EXPECT_EQ(report.failure, std::nullopt);

    // A pause without a failure generation reports nothing, yet holds a presentation back.
    report.pause = "Model shadows paused: fixed shadow storage cannot fit the current memory budget";
    // The last hand-over used up generation 6, so the pause has none to go out under. Generation 7
    // is lost, yet the pause text is still recorded as last reported.
    report.presented_generation = 7;
    EXPECT_EQ(bridge::host_flag_b(report), (HandOver{}));
    EXPECT_EQ(report.presented_generation, std::nullopt);
    EXPECT_EQ(report.last_reported, report.pause);
}

}  // namespace
}  // namespace bridge_test
