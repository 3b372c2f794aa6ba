// What the model's panels share: the tool headings by index and the notice over the model view.
#include "ui/model/panels.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace {

using namespace ui_test;

bool shows(const Frames& f, std::string_view text) {
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Text && s.text == text) return true;
    return false;
}

TEST(ModelPanels, ToolHeadingsByIndex) {
    Frames f;
    f.in_english();
    for (auto [tool, text] : {std::pair{0, "Inspect"}, {1, "Element info"}, {2, "Appearance"}, {3, "Drawing & section"}, {4, "Tags"}}) {
        f.run([&](Ui& ui) { ui::tool_heading(ui, static_cast<std::uint8_t>(tool)); });
        EXPECT_TRUE(shows(f, text)) << tool;
    }
    f.run([&](Ui& ui) { ui::tool_heading(ui, 5); });
    EXPECT_TRUE(f.ctx->shapes().empty());
}

TEST(ModelPanels, PreparingViewHostCentresTheNotice) {
    Frames f;
    f.in_english();
    const Rect view = Rect::from_min_size({100, 50}, {600, 400});
    f.run([&](Ui& ui) { ui::model::preparing_view_host(ui.ctx(), view); });
    std::optional<Shape> notice;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Text && s.text == "Preparing 3D view\u2026") notice = s;
    ASSERT_TRUE(notice);
    EXPECT_NEAR(notice->rect.center().x, view.center().x, 1);
    EXPECT_NEAR(notice->rect.center().y, view.center().y, 1);
    bool foreground = false;
    for (const auto& [spec, id] : f.ctx->areas())
        if (spec.name == "preparing-3d-view") foreground = spec.layer == Layer::Foreground && spec.rect == view;
    EXPECT_TRUE(foreground);
}

}  // namespace
