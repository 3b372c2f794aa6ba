// The home page's project facts: each fact in its row, "Not available" where one is missing.
#include "ui/home/facts.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace home_facts_test {
namespace {

using namespace ui_test;

TEST(HomeFacts, ShowNotAvailableWhereMissing) {
    Frames f;
    f.in_english();
    f.run([&](Ui& ui) {
        ui.vertical([&](Ui& col) {
            ui::home::project_facts(col, std::nullopt, std::string("Harbour Hall"), std::string("R. Mason"));
        });
    });
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"Title", "Not available", "Project Name", "Harbour Hall", "Author", "R. Mason"}));
    // No spacing between the fact rows.
    const auto title = f.node("Title"), name = f.node("Project Name");
    ASSERT_TRUE(title && name);
    EXPECT_GT(name->rect.min.y, title->rect.min.y);
}

}  // namespace
}  // namespace home_facts_test
