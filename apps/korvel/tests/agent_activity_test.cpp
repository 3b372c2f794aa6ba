// The agents panel's recent activity rows and the start of an agent's export thread.
#include "ui/agents/agents.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "control/exports.hpp"
#include "ui_frames.hpp"

namespace agent_activity_test {
namespace {

using ui::agents::ActivityKind;
using ui::agents::AgentActivity;

// The text without the isolation marks the message formatter puts around placeables.
std::string bare(std::string text) {
    // Each mark is a three-byte UTF-8 sequence, so the erase takes mark.size() bytes and not one.
    // The search resumes at the same offset because the rest of the text has moved left to it;
    // stepping on would miss a second mark standing directly behind the first.
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
    return text;
}

TEST(AgentActivity, RowsSayWhatWasDoneAndWhen) {
    ui_test::Frames f;
    f.in_english();
    // 1,000 seconds, handed to the rows as their present time, so the ages below are exact however
    // long the test takes. The oldest row, 600 seconds back, still falls at a positive instant.
    const korvel_base::Instant now = korvel_base::Instant::from_nanos(1'000'000'000'000);
    const auto ago = [&](int seconds) { return now - std::chrono::seconds(seconds); };
    // The ages stand on the edges of the wording: 59 seconds is still "Just now", 60 becomes "1
    // min ago", 119 is rounded down to the same minute, and 600 / 60 gives 10. An instant 5
    // seconds ahead of now reads "Just now" and not a negative age. Counts 1 and 3 pick "sheet" or
    // "sheets".
    const std::vector<AgentActivity> list = {
        {ago(59), ActivityKind::Export, "Plans.pdf", 1},
        {ago(60), ActivityKind::Export, "All sheets.pdf", 3},
        {ago(119), ActivityKind::Find, "", 1},
        {ago(600), ActivityKind::Open, "Level 2", 0},
        {now + std::chrono::seconds(5), ActivityKind::Render, "", 0},
    };
    f.run([&](ui::tk::Ui& ui) { ui::agents::recent_activity_rows(ui, list, now, ui::theme::palette(ui)); });
    std::vector<std::string> texts;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == ui::tk::Shape::Text) texts.push_back(bare(s.text));
    // Each row lays out its time first, at the right end, and the action in the room left of it.
    EXPECT_EQ(texts, (std::vector<std::string>{"Recent",                                     //
                                               "Just now", "Exported 1 sheet to Plans.pdf",  //
                                               "1 min ago", "Exported 3 sheets to All sheets.pdf",
                                               "1 min ago", "Found 1 element",               //
                                               "10 min ago", "Opened Level 2",               //
                                               "Just now", "Rendered a still"}));
    // The heading in the secondary colour at 12 points; rows 8 points apart.
    const auto& shapes = f.ctx->shapes();
    // The heading holds no placeable, so its raw text matches without bare().
    const auto heading = std::find_if(shapes.begin(), shapes.end(), [](const auto& s) { return s.text == "Recent"; });
    ASSERT_NE(heading, shapes.end());
    EXPECT_EQ(heading->colour, ui::theme::light_palette().text_secondary);
    EXPECT_EQ(heading->format.size, 12);
}

TEST(AgentActivity, EveryKindHasItsDoneForm) {
    ui_test::Frames f;
    f.in_english();
    // These are the kinds the rows test leaves out, plus Find with 4 for its plural. The instants
    // stay empty because the message says what was done and carries no time.
    const std::pair<AgentActivity, const char*> cases[] = {
        {{{}, ActivityKind::Show, "", 0}, "Changed what's shown"},   {{{}, ActivityKind::View, "", 0}, "Changed the view"},
        {{{}, ActivityKind::Measure, "", 0}, "Measured on a drawing"}, {{{}, ActivityKind::Find, "", 4}, "Found 4 elements"},
        {{{}, ActivityKind::Look, "", 0}, "Looked at a drawing"},     {{{}, ActivityKind::Light, "", 0}, "Changed the lighting"},
    };
    for (const auto& [activity, english] : cases) EXPECT_EQ(bare(ui::text(*f.ctx, ui::agents::activity_message(activity))), english);
}

TEST(AgentActivity, StatusDotInTheContainersColours) {
    ui_test::Frames f;
    // Two different colours, so that a fill and stroke passed on in the wrong order would show.
    const ui::tk::Colour fill = ui::tk::Colour::rgb(1, 2, 3), stroke = ui::tk::Colour::rgb(4, 5, 6);
    const auto circles = [&](ui::tk::Rect region) {
        // Copies, so the shapes returned for one region do not depend on what a later frame does
        // to the context.
        std::vector<ui::tk::Shape> out;
        f.run([&](ui::tk::Ui& root) { root.child(region, ui::tk::Direction::TopDown, [&](ui::tk::Ui& ui) { ui::agents::status_dot(ui, fill, stroke); }); });
        for (const auto& s : f.ctx->shapes())
            if (s.kind == ui::tk::Shape::Circle || s.kind == ui::tk::Shape::CircleStroke) out.push_back(s);
        return out;
    };
    const auto shown = circles({{10, 10}, {100, 100}});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].colour, fill);
    EXPECT_EQ(shown[1].colour, stroke);
    EXPECT_EQ(shown[0].radius, 3.5f);
    // The region starts at 10, 10, so the centre lies 4 points in from both edges; a radius of 3.5
    // leaves half a point beside the fill.
    EXPECT_EQ(shown[0].rect.center(), (ui::tk::Vec2{14, 14}));
    // Outside the screen: the space is taken, nothing is painted.
    EXPECT_TRUE(circles({{900, 700}, {1000, 800}}).empty());
}

TEST(AgentExport, ARefusedStartLeavesNoThread) {
    // The spawner answers with EAGAIN, the error a system gives when it can't create another
    // thread, so the failure path runs without exhausting anything.
    korvel_base::RefusingSpawner refusing(EAGAIN);
    control::exports::AgentExportRequest request{
        sheet_export::ExportJob{{}, std::nullopt, korvel_content::sheet_raster::SingleSheet{1, korvel_content::sheet_raster::ExportFormat::Pdf},
                                korvel_content::preparation_budget::PreparationBudget(korvel_content::reservation::ResourceLedger::unbounded())},
        nullptr};
    const auto started = control::exports::start_agent_export(std::move(request), {1, {1}, "/tmp/Plans.pdf", true, false}, refusing);
    ASSERT_FALSE(started);
    // The same text as that errno gives directly: the spawner's error reaches the caller
    // unchanged.
    EXPECT_EQ(started.error().text(), korvel_base::IoError::from_errno(EAGAIN).text());
    // One name in the list means the start was tried once and not repeated after the refusal.
    EXPECT_EQ(refusing.refused(), (std::vector<std::string>{"tavlix-agent-export"}));
    const auto running = korvel_base::running_threads();
    EXPECT_TRUE(std::none_of(running.begin(), running.end(), [](const auto& t) { return t.name == "tavlix-agent-export"; }));
}

}  // namespace
}  // namespace agent_activity_test
